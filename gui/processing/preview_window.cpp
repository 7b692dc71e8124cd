/*
 * Shows a before-and-after preview of a processing step on a cut-out of the current picture.
 * UpdatePreview crops the visible part at the current zoom and scroll position into m_cutOut and
 * renders it into the left pane. It then hands the cut-out and its renderer to the builder, whose
 * PreviewResult is rendered into the right pane. Zoom changes go through LimitPreviewZoom and keep
 * the scroll position through PreviewRescaledScroll, and every scroll triggers a rebuild. The
 * window's position is saved to the settings when it hides and pulled back onto the screen when it
 * shows.
 */
#include "gui/processing/preview_window.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "core/image/new_document_request.h"
#include "core/processing/crop.h"
#include "core/processing/result_documents.h"
#include "core/settings/app_settings.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/preview_zoom.h"

// One pane: a grey field with a rendered picture centred on it.
class PreviewPane : public QWidget {
public:
    explicit PreviewPane(QWidget* parent) : QWidget(parent) {
        // Both panes keep one fixed square size, which the scroll ranges and the cut-out extent
        // are computed from.
        setFixedSize(CPreviewWnd::kPaneSize, CPreviewWnd::kPaneSize);
    }
    void Show(const QImage& image, QPoint offset) {
        m_image = image;
        m_offset = offset;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        // A null image leaves only the grey field and the frame.
        if (!m_image.isNull()) p.drawImage(m_offset, m_image);
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QImage m_image;
    QPoint m_offset;
};

namespace {

// The picture shown by `display` at the zoom, as a QImage of its own.
QImage RenderPicture(const CPictureDisplay& display, float zoom) {
    const PictureHeader& h = display.Picture()->Header();
    // Each side is at least one pixel. For example, a 100 × 3 picture at zoom 0.25 gives 25 × 1.
    const int w = std::max(1, int(float(h.width) * zoom)), ht = std::max(1, int(float(h.height) * zoom));
    Bitmap bitmap;
    if (!bitmap.Create(w, ht, Bitmap::Format::Rgb32)) return {};
    // Any failure to create or render gives a null image, which the pane shows as plain grey.
    if (display.Render(0, 0, w, ht, zoom, &bitmap, display.OverlayVisible(), false, 0.0f, 0x808080) != RENDER_OK)
        return {};
    // A QImage built on external bits does not own them, so copy() gives the returned image its
    // own data, separate from the local bitmap.
    return QImage(bitmap.Bits(), w, ht, bitmap.Stride(), QImage::Format_RGB32).copy();
}

}  // namespace

std::unique_ptr<PreviewResult> NewPreviewResult(NewDocumentRequest request, const CPictureDisplay& model) {
    request.modelView = nullptr;  // a temporary picture belongs to no view
    auto result = std::make_unique<PreviewResult>();
    if (BuildNewPicture(request, result->picture) != NewPictureResult::Ok) return nullptr;
    // InitFrom receives the model display, so the result's renderer starts from the source's
    // display state.
    if (result->display.Create(&result->picture, nullptr) == 2) return nullptr;
    result->display.InitFrom(&model);
    return result;
}

CPreviewWnd::CPreviewWnd(CWinVeloriumView* view, PreviewBuilder builder, AppSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_view(view), m_builder(std::move(builder)), m_settings(settings) {
    setWindowTitle("Vorschau");
    // Closing does not delete the window; hideEvent still saves its position.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_before = new PreviewPane(this);
    m_after = new PreviewPane(this);
    m_hScroll = new QScrollBar(Qt::Horizontal, this);
    m_vScroll = new QScrollBar(Qt::Vertical, this);
    m_zoomEdit = new QLineEdit(this);
    m_zoomEdit->setMaximumWidth(60);
    m_zoomEdit->setAlignment(Qt::AlignRight);
    auto* minus = new QPushButton("-", this);
    auto* plus = new QPushButton("+", this);
    for (QPushButton* b : {minus, plus}) {
        b->setAutoDefault(false);
        b->setFixedWidth(32);
    }

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Ausschnitt vom aktuellen Bild", this), 0, 0);
    grid->addWidget(new QLabel("Ausschnitt nach der Bearbeitung", this), 0, 2);
    grid->addWidget(m_before, 1, 0);
    grid->addWidget(m_vScroll, 1, 1);
    grid->addWidget(m_after, 1, 2);
    grid->addWidget(m_hScroll, 2, 0);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel("Zoom:", this));
    zoomRow->addWidget(m_zoomEdit);
    zoomRow->addWidget(new QLabel("%", this));
    zoomRow->addWidget(minus);
    zoomRow->addWidget(plus);
    zoomRow->addStretch();
    grid->addLayout(zoomRow, 3, 0, 1, 3);
    // With a fixed size constraint, the window takes its layout's size and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(minus, &QPushButton::clicked, this, &CPreviewWnd::ZoomOut);
    connect(plus, &QPushButton::clicked, this, &CPreviewWnd::ZoomIn);
    connect(m_zoomEdit, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const float p = m_zoomEdit->text().remove('%').trimmed().toFloat(&ok);
        if (ok && p > 0.0f) SetZoomPercent(p);
        else m_zoomEdit->setText(QString::number(int(m_zoom + 0.5f)));
    });
    // Every scroll change rebuilds the cut-out, the renderer and the result.
    connect(m_hScroll, &QScrollBar::valueChanged, this, &CPreviewWnd::UpdatePreview);
    connect(m_vScroll, &QScrollBar::valueChanged, this, &CPreviewWnd::UpdatePreview);

    // Start at 100 % (as far as the limits allow) with the cut-out centred on the picture.
    const PictureHeader& h = m_view->Document()->Picture().Header();
    // The starting zoom is 100 % limited by the pane size, the picture size and the view's maximum
    // zoom.
    m_zoom = LimitPreviewZoom(100.0f, {kPaneSize, kPaneSize, h.width, h.height, m_view->Display().MaxZoom()});
    UpdateScrollRanges();
    {
        // Signals are blocked while the bars are centred, so the preview is built only once,
        // below. A maximum of 600 starts the bar at 300.
        const QSignalBlocker bh(m_hScroll), bv(m_vScroll);
        m_hScroll->setValue(m_hScroll->maximum() / 2);
        m_vScroll->setValue(m_vScroll->maximum() / 2);
    }
    // Without a stored point the window stays where Qt places it; showEvent moves it onto the
    // screen in either case.
    if (m_settings.m_Reg_nPreview_WindowPoint != kNoWindowPoint)
        move(WindowPointX(m_settings.m_Reg_nPreview_WindowPoint), WindowPointY(m_settings.m_Reg_nPreview_WindowPoint));
    UpdatePreview();
}

CPreviewWnd::~CPreviewWnd() {
    // The renderers go before the pictures they show.
    m_result.reset();
    m_cutDisplay.reset();
}

void CPreviewWnd::UpdateScrollRanges() {
    const PictureHeader& h = m_view->Document()->Picture().Header();
    // m_zoom is in percent and f is the scale. The scroll range is how far the zoomed picture
    // exceeds a pane; a width of 1000 at 150 % gives 1500 minus kPaneSize, and never less than 0.
    const float f = m_zoom / 100.0f;
    const QSignalBlocker bh(m_hScroll), bv(m_vScroll);
    m_hScroll->setRange(0, std::max(0, int(float(h.width) * f) - kPaneSize));
    m_vScroll->setRange(0, std::max(0, int(float(h.height) * f) - kPaneSize));
    m_hScroll->setPageStep(kPaneSize);
    m_vScroll->setPageStep(kPaneSize);
    // One single step is one scaled source pixel, at least 1.
    m_hScroll->setSingleStep(std::max(1, int(f)));
    m_vScroll->setSingleStep(std::max(1, int(f)));
    m_zoomEdit->setText(QString::number(int(m_zoom + 0.5f)));
}

void CPreviewWnd::SetZoomPercent(float percent) {
    const PictureHeader& h = m_view->Document()->Picture().Header();
    const float zoom = LimitPreviewZoom(percent, {kPaneSize, kPaneSize, h.width, h.height, m_view->Display().MaxZoom()});
    // New scroll positions are computed from the old values and both zooms before m_zoom changes.
    // They are then set with signals blocked, so UpdatePreview runs only once.
    const int x = PreviewRescaledScroll(m_hScroll->value(), kPaneSize, m_zoom, zoom);
    const int y = PreviewRescaledScroll(m_vScroll->value(), kPaneSize, m_zoom, zoom);
    m_zoom = zoom;
    UpdateScrollRanges();
    {
        const QSignalBlocker bh(m_hScroll), bv(m_vScroll);
        m_hScroll->setValue(x);
        m_vScroll->setValue(y);
    }
    UpdatePreview();
}

void CPreviewWnd::ZoomIn() { SetZoomPercent(PreviewZoomIn(m_zoom)); }
void CPreviewWnd::ZoomOut() { SetZoomPercent(PreviewZoomOut(m_zoom)); }

void CPreviewWnd::UpdatePreview() {
    const CPicture& source = m_view->Document()->Picture();
    const PictureHeader& h = source.Header();
    // The cut-out is what one pane shows at this zoom, but never larger than the picture. The
    // clamps keep it inside the picture, so a picture smaller than a pane is cut whole from 0,0.
    const int w = std::min<int>(h.width, PreviewCutOutExtent(kPaneSize, m_zoom));
    const int ht = std::min<int>(h.height, PreviewCutOutExtent(kPaneSize, m_zoom));
    const int left = std::clamp(PreviewCutOutOrigin(m_hScroll->value(), m_zoom), 0, h.width - w);
    const int top = std::clamp(PreviewCutOutOrigin(m_vScroll->value(), m_zoom), 0, h.height - ht);
    // The result and the cut-out's renderer are dropped before m_cutOut is released, as the
    // destructor also does.
    m_result.reset();
    m_cutDisplay.reset();
    m_cutOut.Release();
    m_cutRect = QRect();
    NewDocumentRequest request = RequestFromSource(source, std::uint16_t(w), std::uint16_t(ht));
    request.modelView = nullptr;
    // If the cut-out picture cannot be built, both panes are emptied and m_cutRect stays empty.
    if (BuildNewPicture(request, m_cutOut) != NewPictureResult::Ok) {
        m_before->Show({}, {});
        m_after->Show({}, {});
        return;
    }
    Crop(m_cutOut, std::uint16_t(left), std::uint16_t(top), source);
    m_cutRect = QRect(left, top, w, ht);
    m_cutDisplay = std::make_unique<CPictureDisplay>();
    if (m_cutDisplay->Create(&m_cutOut, nullptr) == 2) return;
    m_cutDisplay->InitFrom(&m_view->Display());

    const float f = m_zoom / 100.0f;
    m_before->Show(RenderPicture(*m_cutDisplay, f), {});
    // Without a builder, or with a null result, the right pane is emptied.
    m_result = m_builder ? m_builder(m_cutOut, *m_cutDisplay) : nullptr;
    if (!m_result) {
        m_after->Show({}, {});
        return;
    }
    // A smaller result (a filter's valid region) sits centred on the cut-out.
    const PictureHeader& r = m_result->picture.Header();
    // The difference is halved in integers before scaling. A 500-wide cut-out with a 494-wide
    // result gives 3, which is 6 pane pixels at f = 2.
    const QPoint offset(int(float((w - r.width) / 2) * f), int(float((ht - r.height) / 2) * f));
    m_after->Show(RenderPicture(m_result->display, f), offset);
}

void CPreviewWnd::StorePosition() {
    const QPoint p = pos();
    // Coordinates are clamped to 0 to 65535 to fit the two 16-bit values packed; a negative
    // position is stored as 0.
    m_settings.m_Reg_nPreview_WindowPoint =
        PackWindowPoint(std::uint16_t(std::clamp(p.x(), 0, 65535)), std::uint16_t(std::clamp(p.y(), 0, 65535)));
}

void CPreviewWnd::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A stored or default position may leave part of the window off the screen.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // The upper bound is the last left edge that keeps the frame inside the screen. The max with
    // room.left() puts a window wider than the screen at the left edge. With a room of 0 to 1919,
    // a frame 800 wide at left 1500 moves to 1120.
    const int x = std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
    const int y = std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top()) move(x, y);
}

void CPreviewWnd::hideEvent(QHideEvent* event) {
    // Saving on hide covers both closing and hiding the window.
    StorePosition();
    QDialog::hideEvent(event);
}
