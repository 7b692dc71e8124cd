/*
 * Shows one document's picture in an MDI sub-window as a scrollable, zoomable view rendered
 * through a CPictureDisplay, and handles the mouse and keys over it. paintEvent sets the display's
 * visible rectangle from the scroll bars and the centring offset, renders only the repainted area
 * into a reused 32-bit bitmap, then draws the animated selection outline, the reference markers
 * and the overlays, and finally tells the tool manager. A zoom change goes through the display and
 * then Refresh, which recentres, lays out the scroll bars and repaints. The view adds itself to
 * its document on construction and removes itself, after telling the tools, on destruction.
 */
#include "gui/display/win_velorium_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <cmath>

#include "gui/app/main_frame.h"
#include "gui/app/tool_manager.h"
#include "gui/display/view_overlay.h"
#include "gui/image/win_velorium_doc.h"

namespace {
constexpr const char* kOutsideMessage = "Sie haben eine Position außerhalb des Bildes gewählt!";

QImage WrapBitmap(const Bitmap& bitmap) {
    // The QImage shares the bitmap's memory, so it must be drawn before the bitmap is recreated or
    // freed.
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_RGB32);
}
}  // namespace

CWinVeloriumView::CWinVeloriumView(CWinVeloriumDoc* doc, CMainFrame* frame) : m_doc(doc), m_frame(frame) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every 100 ms the dash offset steps on and only the selection outline, widened by 2 pixels,
    // is repainted; m_antsUpdate records that rectangle so that paintEvent can recognise an
    // outline-only repaint.
    m_antsTimer.setInterval(100);
    connect(&m_antsTimer, &QTimer::timeout, this, [this] {
        // Offsets 0 to 7 cover one period of the 4-on, 4-off dash pattern.
        m_dashStep = (m_dashStep + 1) % 8;
        if (!m_selection.isValid()) return;
        m_antsUpdate = SelectionClientRect().adjusted(-2, -2, 2, 2);
        viewport()->update(m_antsUpdate);
    });
    m_doc->AddView(this);
}

CWinVeloriumView::~CWinVeloriumView() {
    // The tools drop this view first, then the picture's current-view pointer is cleared if it
    // still points here, so nothing keeps pointing at the destroyed view.
    if (CToolManager* tools = m_frame->ToolManager()) tools->ViewClosing(this);
    if (m_doc->Picture().currentView == this) m_doc->Picture().currentView = nullptr;
    m_doc->RemoveView(this);
}

bool CWinVeloriumView::InitialUpdate() {
    CPicture& picture = m_doc->Picture();
    // When Create returns 2, InitialUpdate returns false and m_created stays false, so paintEvent
    // and resizeEvent do nothing for this view.
    if (m_display.Create(&picture, this) == 2) return false;
    auto* model = static_cast<CWinVeloriumView*>(picture.currentView);
    // A further view of the same picture starts from the display state of the picture's current
    // view, but only if that view finished its own InitialUpdate; otherwise InitFrom gets null.
    const bool fromModel = model && model != this && model->m_created;
    m_display.InitFrom(fromModel ? &model->m_display : nullptr);
    if (m_display.Zoom() <= 0.0f) m_display.SetZoom(1.0f);
    m_created = true;
    // This view becomes the model for the next view opened on the same picture.
    picture.currentView = this;
    UpdateScrollRanges(true);
    UpdateTitle();
    return true;
}

void CWinVeloriumView::Redraw() {
    viewport()->update();
    m_frame->UpdateActions();
}

void CWinVeloriumView::Closing() {
    m_closing = true;
    if (CToolManager* tools = m_frame->ToolManager()) tools->ViewClosing(this);
}

QMdiSubWindow* CWinVeloriumView::SubWindow() const {
    // Walks up the parent chain, because the view may sit inside other widgets within its
    // QMdiSubWindow; returns null before the view is put into one.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub;
    return nullptr;
}

QString CWinVeloriumView::FrameTitle() const {
    const PictureHeader& h = m_doc->Picture().Header();
    std::string type;
    GetTypeName(&type, &h.type, nullptr, nullptr);
    // A document titled "Bild1" at zoom 0.5 reads "Bild1 @ 50% (type name)", with " + Overlay"
    // before the closing bracket when the header has an overlay.
    QString title = m_doc->Title() + QString::asprintf(" @ %.0f%% (", double(m_display.Zoom()) * 100.0) +
                    QString::fromStdString(type);
    if (h.hasOverlay) title += " + Overlay";
    title += ")";
    return title;
}

void CWinVeloriumView::UpdateTitle() {
    if (QMdiSubWindow* sub = SubWindow()) sub->setWindowTitle(FrameTitle());
}

QString CWinVeloriumView::ZoomText() const { return QString::asprintf("%.0f%%", double(m_display.Zoom()) * 100.0); }

// --- geometry -------------------------------------------------------------

QPoint CWinVeloriumView::CentringOffset() const {
    // When the picture is smaller than the viewport the offset is minus half the spare room,
    // otherwise zero: a 400-pixel-wide picture in a 600-pixel viewport gives dx = −200 and an
    // offset of −100, so the picture starts 100 pixels in from the left.
    const QSize client = viewport()->size();
    const int dx = m_totalSize.width() - client.width();
    const int dy = m_totalSize.height() - client.height();
    return {dx < 0 ? dx / 2 : 0, dy < 0 ? dy / 2 : 0};
}

void CWinVeloriumView::UpdateScrollRanges(bool zoomChanged) {
    const PictureHeader& h = m_doc->Picture().Header();
    const float z = m_display.Zoom();
    // The zoomed size in viewport pixels is truncated: 1001 pixels at zoom 0.5 gives 500.
    m_totalSize = QSize(int(h.width * z), int(h.height * z));
    // Decide on the scroll bars from the room without them, so that bars shown
    // once do not keep themselves alive by taking room.
    const QSize room = maximumViewportSize();
    const int barW = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool needH = m_totalSize.width() > room.width();
    bool needV = m_totalSize.height() > room.height();
    // One bar can make the other necessary. With a room of 800 × 600, a bar of 16 and a picture of
    // 1000 × 590, only the width needs a bar at first, but that bar leaves 584 rows, so the
    // vertical bar is needed too.
    if (needH && !needV) needV = m_totalSize.height() > room.height() - barW;
    if (needV && !needH) needH = m_totalSize.width() > room.width() - barW;
    const QSize client(room.width() - (needV ? barW : 0), room.height() - (needH ? barW : 0));
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    // The range is the part of the picture that does not fit; it is zero when the picture fits,
    // which hides an as-needed bar.
    hb->setRange(0, std::max(0, m_totalSize.width() - client.width()));
    vb->setRange(0, std::max(0, m_totalSize.height() - client.height()));
    // The steps are set only when the zoom changed or the client size differs from the current
    // page steps; a line step is 1/32 of the client, at least 1 pixel.
    if (zoomChanged || hb->pageStep() != client.width() || vb->pageStep() != client.height()) {
        hb->setPageStep(client.width());
        hb->setSingleStep(std::max(1, client.width() / 32));
        vb->setPageStep(client.height());
        vb->setSingleStep(std::max(1, client.height() / 32));
    }
    // Refresh compares against this to tell whether the zoom moved since the last layout.
    m_lastLayoutZoom = z;
}

bool CWinVeloriumView::ClientToPicture(const QPoint& client, int* x, int* y) const {
    // The renderer's visible rectangle holds the scroll position and the centring offset.
    const ImagePoint p = m_display.ClientToImage(client.x(), client.y());
    *x = int(std::floor(p.fx));
    *y = int(std::floor(p.fy));
    const PictureHeader& h = m_doc->Picture().Header();
    // Flooring keeps positions just left of or above the picture negative (−0.3 gives −1, not 0),
    // so they count as outside; x and y are written even when false is returned.
    return *x >= 0 && *y >= 0 && *x < h.width && *y < h.height;
}

// --- refresh and zoom -------------------------------------------------------

void CWinVeloriumView::Refresh(bool fitFrame) {
    const PictureHeader& h = m_doc->Picture().Header();
    const float zoom = m_display.Zoom();
    const bool zoomMoved = zoom != m_lastLayoutZoom;
    // This runs only when the display reports RectSeen but not ZoomSeen and an earlier layout
    // exists. The old centre is taken to picture pixels through m_totalSize, which still holds the
    // previous size, then back with the current zoom: a picture 1000 wide, old total 500 and
    // centre 250 give px 500, and at zoom 2 in a 400-wide window the left edge becomes 1000 − 200
    // = 800.
    if (m_display.RectSeen() && !m_display.ZoomSeen() && m_totalSize.width() > 0 && m_totalSize.height() > 0) {
        // Keep the same picture point in the middle of the window.
        const auto& r = m_display.VisibleRect();
        const double cx = (r[0] + r[2]) / 2.0, cy = (r[1] + r[3]) / 2.0;
        const double px = cx / m_totalSize.width() * h.width, py = cy / m_totalSize.height() * h.height;
        const int w = r[2] - r[0], hgt = r[3] - r[1];
        const int left = int(px * zoom - w / 2.0), top = int(py * zoom - hgt / 2.0);
        m_display.SetVisibleRect({left, top, left + w, top + hgt});
    }
    if (fitFrame) FitFrame();
    // zoomMoved was taken before FitFrame and this layout, so the page steps are reset whenever
    // the zoom differs from the last layout's.
    UpdateScrollRanges(zoomMoved);
    const auto& r = m_display.VisibleRect();
    const QSize client = viewport()->size();
    // A rectangle starting left of 0, or a picture narrower than the viewport, scrolls to 0, where
    // CentringOffset places the picture instead.
    horizontalScrollBar()->setValue(r[0] < 0 || m_totalSize.width() <= client.width() ? 0 : r[0]);
    verticalScrollBar()->setValue(r[1] < 0 || m_totalSize.height() <= client.height() ? 0 : r[1]);
    // repaint, unlike update, paints at once, so paintEvent has already set the display's visible
    // rectangle from the new scroll values when zoomChanged is emitted.
    viewport()->repaint();
    UpdateTitle();
    emit zoomChanged();
}

void CWinVeloriumView::OnPictureChanged(bool refit) {
    // Overlays of this view that describe the old picture, such as star marks, are dropped; the
    // shared overlays are not touched.
    std::erase_if(m_overlays, [](const auto& o) { return !o->KeepsOnPictureChange(); });
    if (refit) {
        m_display.SetZoom(m_display.Zoom());  // clamps to the new size's limits
        m_display.SetThumbnailValid(false);
        Refresh(false);
    } else {
        // Without a refit the zoom and scroll position stay; the display's thumbnail is marked
        // invalid and the view is repainted.
        m_display.SetThumbnailValid(false);
        viewport()->update();
        UpdateTitle();
    }
}

void CWinVeloriumView::ZoomIn() {
    m_display.ZoomIn();
    Refresh(false);
}

void CWinVeloriumView::ZoomOut() {
    m_display.ZoomOut();
    Refresh(false);
}

void CWinVeloriumView::ZoomActualSize() {
    m_display.SetZoom(1.0f);
    Refresh(false);
}

void CWinVeloriumView::ZoomOptimal(bool fullScreen) {
    // Does nothing outside an MDI sub-window, because the room is taken from the MDI area.
    if (!SubWindow()) return;
    const QSize area = m_frame->MdiArea()->viewport()->size();
    const QSize room = fullScreen ? area : area - FrameBorders();
    const PictureHeader& h = m_doc->Picture().Header();
    // The smaller ratio makes the whole picture fit: 2000 × 1000 pixels in a room of 1000 × 800
    // gives min(0.5, 0.8) = 0.5.
    m_display.SetZoom(std::min(float(room.width()) / h.width, float(room.height()) / h.height));
    const QSize shown = PlaceFrame(fullScreen);
    // Once the frame is sized, the visible rectangle starts at the picture's top-left and spans
    // the size PlaceFrame returns.
    m_display.SetVisibleRect({0, 0, shown.width(), shown.height()});
    Refresh(false);
}

void CWinVeloriumView::FitFrame() {
    // In full screen the frame is left as it is.
    if (SubWindow() && !m_fullScreen) PlaceFrame(false);
}

QSize CWinVeloriumView::FrameBorders() const {
    // What the sub-window and the view's frame add around the picture, plus 4 pixels.
    const QMdiSubWindow* sub = SubWindow();
    // SubWindow must not be null here. A sub-window 20 wider and 30 taller than its contents with
    // a frame width of 1 gives 26 × 36.
    return sub->size() - sub->contentsRect().size() + QSize(2 * frameWidth() + 4, 2 * frameWidth() + 4);
}

QSize CWinVeloriumView::PlaceFrame(bool fullScreen) {
    QMdiSubWindow* sub = SubWindow();
    const QSize area = m_frame->MdiArea()->viewport()->size();
    const QSize borders = FrameBorders();
    const int availW = fullScreen ? area.width() : area.width() - borders.width();
    const int availH = fullScreen ? area.height() : area.height() - borders.height();
    const PictureHeader& h = m_doc->Picture().Header();
    const float z = m_display.Zoom();
    int zw = int(h.width * z), zh = int(h.height * z);
    // When the width does not fit, 16 pixels are added to the height for a scroll bar, and
    // likewise the other way round. With room 800 × 600 and a zoomed picture of 1000 × 590, zw
    // becomes 800 and zh 606, then zh 600 and zw 816, which the next line clamps back to 800.
    if (zw > availW) { zw = availW; zh += 16; }  // room for a scroll bar
    if (zh > availH) { zh = availH; zw += 16; }
    zw = std::min(zw, availW);
    if (sub->isMaximized()) sub->showNormal();
    // The frame is the shown size plus the borders minus the 4 spare pixels FrameBorders adds,
    // centred in the MDI area; in full screen it fills the whole area.
    const QSize frameSize = fullScreen ? area : QSize(zw + borders.width() - 4, zh + borders.height() - 4);
    sub->resize(frameSize);
    sub->move((area.width() - frameSize.width()) / 2, (area.height() - frameSize.height()) / 2);
    return {zw, zh};
}

void CWinVeloriumView::ApplyZoomText(const QString& text) {
    const QString t = text.trimmed();
    // Any text starting with o or O selects the optimal zoom.
    if (!t.isEmpty() && t.at(0).toLower() == 'o') {
        ZoomOptimal();
        return;
    }
    // Leading digits with an optional decimal point.
    QString number;
    bool point = false;
    // Digits are collected up to the first other character, and the first dot or comma becomes a
    // decimal point: "12,5 %" gives 12.5, while "abc" gives an empty string and the value 0.
    for (QChar c : t) {
        if (c.isDigit()) number += c;
        else if ((c == '.' || c == ',') && !point) { number += '.'; point = true; }
        else break;
    }
    const double value = number.toDouble();
    // Zero or no number leaves the zoom alone; "150" asks for 1.5, and Refresh runs only when the
    // zoom in effect actually changed.
    if (value > 0) {
        const float before = m_display.Zoom();
        m_display.SetZoom(float(value / 100.0));
        if (m_display.Zoom() != before) Refresh(false);
    }
    emit zoomChanged();  // shows the zoom in effect (restores a bad entry)
}

void CWinVeloriumView::ToggleOverlay() {
    m_display.SetOverlayVisible(!m_display.OverlayVisible());
    Refresh(false);
}

// --- painting -----------------------------------------------------------

void CWinVeloriumView::paintEvent(QPaintEvent* event) {
    // The title is set on every paint, before the early return, so it follows zoom and overlay
    // changes from any path.
    UpdateTitle();
    QPainter painter(viewport());
    const QRect clip = event->rect();
    // Until InitialUpdate succeeds nothing is drawn; the viewport paints opaquely, so Qt does not
    // clear it first.
    if (clip.isEmpty() || !m_created) return;
    const QPoint offset = CentringOffset();
    // origin is the viewport's top-left in zoomed picture pixels; the centring offset makes it
    // negative for a picture smaller than the viewport.
    const QPoint origin(horizontalScrollBar()->value() + offset.x(), verticalScrollBar()->value() + offset.y());
    const QSize client = viewport()->size();
    // The display's visible rectangle follows the scroll bars here, so ClientToPicture and
    // ImageToClient use the scroll position of the last paint.
    m_display.SetVisibleRect({origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()});

    const QRect source = clip.translated(origin);
    // The bitmap is recreated only when the repainted area changes size, so repeated outline
    // repaints of the same rectangle reuse it.
    if (m_bitmap.Width() != clip.width() || m_bitmap.Height() != clip.height() ||
        m_bitmap.GetFormat() != Bitmap::Format::Rgb32)
        m_bitmap.Create(clip.width(), clip.height(), Bitmap::Format::Rgb32);
    // Only the clip, shifted by origin, is rendered and drawn at the clip's position; if rendering
    // fails the area is left unpainted.
    if (!m_bitmap.IsNull() &&
        m_display.Render(source.left(), source.top(), source.right() + 1, source.bottom() + 1, m_display.Zoom(),
                         &m_bitmap, m_display.OverlayVisible(), false, 0.0f, 0x000000) == RENDER_OK)
        painter.drawImage(clip.topLeft(), WrapBitmap(m_bitmap));

    // In marking mode the selection is hidden. The outline is a white line under a black 4-on,
    // 4-off dash whose offset moves with the timer, so it shows on any background.
    if (m_markerCount == 0 && m_selection.isValid()) {
        const QRect r = SelectionClientRect();
        QPen white(Qt::white, 1);
        painter.setPen(white);
        painter.drawRect(r);
        QPen dashes(Qt::black, 1, Qt::CustomDashLine);
        dashes.setDashPattern({4, 4});
        dashes.setDashOffset(m_dashStep);
        painter.setPen(dashes);
        painter.drawRect(r);
    }
    if (m_markerCount > 0) DrawReferenceMarkers(painter);
    // Overlays get the same origin as the bitmap, so a picture point (x, y) lands at (x +
    // 0.5)·zoom − origin; the view's own overlays are drawn first and the shared ones on top.
    if (!m_overlays.empty() || !ViewOverlay::Shared().empty()) {
        painter.setClipRect(clip);
        const QPointF at(origin);
        for (const auto& overlay : m_overlays) overlay->Paint(*this, painter, m_display.Zoom(), at, clip);
        for (ViewOverlay* overlay : ViewOverlay::Shared()) overlay->Paint(*this, painter, m_display.Zoom(), at, clip);
    }
    m_display.SetSeen();
    // The tools that follow this view show what changed, unless only the
    // selection outline moved on.
    const bool outlineOnly = !m_antsUpdate.isNull() && m_antsUpdate.contains(clip);
    m_antsUpdate = QRect();
    if (!outlineOnly)
        if (CToolManager* tools = m_frame->ToolManager()) tools->ViewPainted(this);
}

// Each marker is four framed bars around its point, in the colour of its
// number, so that the points can be told apart on any background; the centre
// line of each arm inverts what lies below. The point itself and the three
// pixels around it stay free.
void CWinVeloriumView::DrawReferenceMarkers(QPainter& painter) {
    static const QColor kColours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 63, 255), QColor(160, 160, 0)};
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < m_markerCount; ++i) {
        const auto [x, y] = m_display.ImageToClient(0, 0, float(m_markers[i].x()), float(m_markers[i].y()));
        // Right, left, below and above, each 12 × 3 pixels (or 3 × 12).
        const QRect bars[4] = {QRect(x + 4, y - 1, 12, 3), QRect(x - 15, y - 1, 12, 3), QRect(x - 1, y + 4, 3, 12),
                               QRect(x - 1, y - 15, 3, 12)};
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(kColours[i], 1));
        // A 1-pixel pen draws a rectangle one pixel wider and taller than its QRect, so shrinking
        // by one makes each outline cover exactly 12 × 3 pixels.
        for (const QRect& bar : bars) painter.drawRect(bar.adjusted(0, 0, -1, -1));
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(x + 3, y, x + 15, y);
        painter.drawLine(x - 15, y, x - 3, y);
        painter.drawLine(x, y + 3, x, y + 15);
        painter.drawLine(x, y - 15, x, y - 3);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(kColours[i]);
        // The marker's number is drawn above and to the right of the point, over the right-hand
        // bar.
        painter.drawText(QPoint(x + 9, y - 6), QString::number(i + 1));
    }
    painter.restore();
}

QRect CWinVeloriumView::SelectionClientRect() const {
    const QRect s = Selection();
    // The client position of picture pixel right() + 1 lies just past the selection, so
    // subtracting 1 ends the rectangle on its last covered client pixel; a 10-pixel-wide selection
    // at zoom 2 becomes 20 client pixels wide.
    const auto tl = m_display.ImageToClient(s.left(), s.top());
    const auto br = m_display.ImageToClient(s.right() + 1, s.bottom() + 1);
    return QRect(QPoint(tl.first, tl.second), QPoint(br.first - 1, br.second - 1));
}

void CWinVeloriumView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only after InitialUpdate; the zoom has not changed, so the page steps are reset only if the
    // client size did.
    if (m_created) UpdateScrollRanges(false);
}

// Scrolling repaints the whole viewport, and paintEvent reads the new scroll values, so nothing is
// shifted here.
void CWinVeloriumView::scrollContentsBy(int, int) { viewport()->update(); }

bool CWinVeloriumView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) m_frame->ClearPixelReadout();
    return QAbstractScrollArea::viewportEvent(event);
}

// --- selection ------------------------------------------------------------

QRect CWinVeloriumView::Selection() const { return m_selection.isValid() ? m_selection.normalized() : QRect(); }

// rect is stored as given; Selection normalises it when read, and an invalid rect means no
// selection.
void CWinVeloriumView::SetSelection(const QRect& rect) {
    m_selection = rect;
    viewport()->update();
    m_frame->UpdateActions();
}

bool CWinVeloriumView::HasSelectionAtLeast(int size) const {
    const QRect s = Selection();
    // A 12 × 9 selection fails HasSelectionAtLeast(10), because both sides must reach the size.
    return s.isValid() && s.width() >= size && s.height() >= size;
}

// --- mouse and keys -------------------------------------------------------

void CWinVeloriumView::ShowPixelValues(const QPoint& client) {
    int x = 0, y = 0;
    if (!ClientToPicture(client, &x, &y)) {
        m_frame->ClearPixelReadout();
        return;
    }
    PictureHeader header;
    if (m_doc->Picture().GetHeader(&header) != PR_OK) return;
    std::int16_t linear[3] = {0, 0, 0};
    m_display.ComposePixel(x, y, header, false, linear, 1, 1);
    // Shown as physical values: a channel is a layer's sample (or a mix of
    // samples that sums to one) on the picture's zero point.
    const int zero = m_doc->Picture().ZeroPoint();
    // A linear value of 100 on a zero point of 1000 is shown as 1100.
    m_frame->SetPixelReadout(linear[0] + zero, linear[1] + zero, linear[2] + zero, x, y);
}

void CWinVeloriumView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The pixel readout and the tools' mouse position change only while the pointer is inside the
    // viewport; during a drag it may be outside.
    if (viewport()->rect().contains(pos)) {
        ShowPixelValues(pos);
        int x = 0, y = 0;
        if (ClientToPicture(pos, &x, &y)) m_frame->Tools().MouseMoved(this, x, y);
    }
    // Holding Ctrl pauses a drag: no scrolling and no change to the selection.
    if (m_drag != Drag::None && !(event->modifiers() & Qt::ControlModifier)) {
        // Outside the window while dragging: scroll one line toward that side.
        const QRect client = viewport()->rect();
        if (pos.x() < 0) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        if (pos.x() > client.right()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (pos.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        if (pos.y() > client.bottom()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        const ImagePoint p = m_display.ClientToImage(pos.x(), pos.y());
        const QPoint now(int(std::floor(p.fx)), int(std::floor(p.fy)));
        // A press becomes a drag once the pointer has moved at least 2 pixels (Manhattan distance)
        // from the press, and it stays one until release; before that the selection set at the
        // press is kept.
        if ((pos - m_pressClient).manhattanLength() >= 2) m_dragged = true;
        if (!m_dragged) return;
        const PictureHeader& h = m_doc->Picture().Header();
        const QRect bounds(0, 0, h.width, h.height);
        // A new selection spans the press pixel and the current pixel, normalised for any drag
        // direction and cut to the picture. A moved one keeps its size and is clamped inside: in a
        // picture 100 wide, a 30-wide selection dragged to left 85 stops at 70.
        if (m_drag == Drag::Create) {
            QRect r = QRect(m_pressPicture, now).normalized();
            m_selection = r.intersected(bounds);
        } else {
            QRect r = m_selectionAtPress.translated(now - m_pressPicture);
            r.moveLeft(std::clamp(r.left(), 0, std::max(0, h.width - r.width())));
            r.moveTop(std::clamp(r.top(), 0, std::max(0, h.height - r.height())));
            m_selection = r;
        }
        viewport()->update();
    } else if (m_selection.isValid()) {
        int x = 0, y = 0;
        ClientToPicture(pos, &x, &y);
        viewport()->setCursor(Selection().contains(x, y) ? Qt::SizeAllCursor : Qt::CrossCursor);
    }
}

void CWinVeloriumView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Ctrl with the left button picks the white point and Ctrl with the right button the black
    // point, before any overlay or selection handling.
    if (event->button() == Qt::LeftButton && ctrl) {
        PickPoint(pos, true);
        return;
    }
    if (event->button() == Qt::RightButton && ctrl) {
        PickPoint(pos, false);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    {
        const float zoom = m_display.Zoom();
        const QPoint offset = CentringOffset();
        // This is the overlays' Paint mapping in reverse and is not floored: at zoom 2 with origin
        // 0, client 7 gives 7 / 2 − 0.5 = 3.0, the centre of pixel 3.
        const double px = (pos.x() + horizontalScrollBar()->value() + offset.x()) / zoom - 0.5;
        const double py = (pos.y() + verticalScrollBar()->value() + offset.y()) / zoom - 0.5;
        // The topmost overlay that wants the click takes it.
        for (auto it = ViewOverlay::Shared().rbegin(); it != ViewOverlay::Shared().rend(); ++it)
            if ((*it)->Click(*this, px, py)) return;
        for (auto it = m_overlays.rbegin(); it != m_overlays.rend(); ++it)
            if ((*it)->Click(*this, px, py)) return;
    }
    // While reference points are placed the view only marks: no selection.
    if (m_markerCount > 0) return;
    int x = 0, y = 0;
    ClientToPicture(pos, &x, &y);
    const PictureHeader& h = m_doc->Picture().Header();
    // The press point is clamped into the picture, so a press just beside it starts at the nearest
    // edge pixel.
    m_pressPicture = QPoint(std::clamp(x, 0, h.width - 1), std::clamp(y, 0, h.height - 1));
    m_pressClient = pos;
    m_dragged = false;
    m_selectionAtPress = Selection();
    // A press inside the existing selection moves it; anywhere else a new 1 × 1 selection starts
    // at the pressed pixel.
    m_drag = m_selectionAtPress.isValid() && m_selectionAtPress.contains(m_pressPicture) ? Drag::Move : Drag::Create;
    if (m_drag == Drag::Create) m_selection = QRect(m_pressPicture, QSize(1, 1));
}

void CWinVeloriumView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release that ends a press-started drag or click acts here.
    if (event->button() != Qt::LeftButton || m_drag == Drag::None) return;
    if (!m_dragged) m_selection = QRect();  // a click without a drag removes the selection
    m_drag = Drag::None;
    viewport()->update();
    m_frame->UpdateActions();
}

void CWinVeloriumView::PickPoint(const QPoint& client, bool white) {
    int x = 0, y = 0;
    // The black point averages a disk of radius 5, so a pick just beside the
    // picture still finds samples; only the white point needs the pixel itself.
    if (!ClientToPicture(client, &x, &y) && white) {
        QMessageBox::information(this, "VeloriumXP", kOutsideMessage);
        return;
    }
    // For a black pick beside the picture the floored coordinates, which may be negative, are
    // still passed on; a result of 1 shows the same message as a white pick outside.
    const DisplayResult r = white ? m_display.SetWhitePointAt(x, y) : m_display.SetBlackPointAt(x, y);
    if (r == 1) QMessageBox::information(this, "VeloriumXP", kOutsideMessage);
}

void CWinVeloriumView::SetBlackPointAtClient(const QPoint& client) { PickPoint(client, false); }
void CWinVeloriumView::SetWhitePointAtClient(const QPoint& client) { PickPoint(client, true); }

void CWinVeloriumView::SetReferenceMarkerCount(int count) {
    // The count is clamped to 0..4, matching the four marker colours; 0 ends marking mode.
    m_markerCount = std::clamp(count, 0, 4);
    // Marking mode has no selection: the old one goes with its outline.
    if (m_markerCount > 0) {
        m_selection = QRect();
        m_drag = Drag::None;
    }
    viewport()->update();
    m_frame->UpdateActions();
}

void CWinVeloriumView::SetReferenceMarker(int index, float x, float y) {
    // Indices outside 0..3 are ignored; a marker is drawn only while its index is below
    // m_markerCount.
    if (index < 0 || index >= 4) return;
    m_markers[index] = QPointF(x, y);
    viewport()->update();
}

// The view owns its overlays, and later ones are drawn over earlier ones.
void CWinVeloriumView::AddOverlay(std::unique_ptr<ViewOverlay> overlay) {
    m_overlays.push_back(std::move(overlay));
    viewport()->update();
}

void CWinVeloriumView::RemoveOverlay(const ViewOverlay* overlay) {
    // The matching overlay is destroyed with its unique_ptr; a pointer that is not in the list
    // changes nothing but still repaints.
    std::erase_if(m_overlays, [&](const auto& o) { return o.get() == overlay; });
    viewport()->update();
}

void CWinVeloriumView::contextMenuEvent(QContextMenuEvent* event) {
    // Ctrl with the right button picks the black point (mousePressEvent): no menu.
    if (event->reason() == QContextMenuEvent::Mouse && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        return;
    }
    // A menu opened from the keyboard has no mouse position, so the point falls back to the
    // viewport centre; the point is kept in m_menuPoint.
    m_menuPoint = viewport()->mapFrom(this, event->pos());
    if (event->reason() != QContextMenuEvent::Mouse) m_menuPoint = viewport()->rect().center();
    m_frame->UpdateActions();
    QMenu menu(this);
    // Entries are looked up by their exact action text and empty strings become separators; a text
    // the frame does not know is left out without notice, so renaming an action drops it from this
    // menu.
    for (const char* text : {"ver&größern", "ver&kleinern", "Pi&xelgröße (100%)", "&Optimal", "", "Overlay an&zeigen",
                             "", "&Schwarzpunkt", "&Weißpunkt", "&Photometrie hier fixieren", "",
                             "LRGB-Bias Werte setzen...", "&LRGB Bias hier ermitteln...", "Abbildungs&vorschrift bearbeiten...", "",
                             "&Kopieren", "&Gesamtbild Kopieren", "", "Tools &ausblenden",
                             "&Vollbildansicht beenden"}) {
        if (!*text) {
            menu.addSeparator();
        } else if (QAction* a = m_frame->FindAction(text)) {
            menu.addAction(a);
        }
    }
    // The reference position actions are added only in marking mode, one for each number from 1 to
    // 4.
    if (m_markerCount > 0) {
        menu.addSeparator();
        for (int i = 1; i <= 4; ++i)
            if (QAction* a = m_frame->FindAction(QString("Referenzposition %1 hier setzen/suchen").arg(i)))
                menu.addAction(a);
    }
    menu.exec(event->globalPos());
}

void CWinVeloriumView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Escape:
        // Esc only ends full screen; otherwise the key goes nowhere.
        if (m_fullScreen) m_frame->EndFullScreen();
        return;
    // Page Up and Page Down page the horizontal bar; Home and End move both bars to their ends.
    case Qt::Key_PageUp: hb->triggerAction(QAbstractSlider::SliderPageStepSub); return;
    case Qt::Key_PageDown: hb->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
    case Qt::Key_Home:
        hb->setValue(0);
        vb->setValue(0);
        return;
    case Qt::Key_End:
        hb->setValue(hb->maximum());
        vb->setValue(vb->maximum());
        return;
    case Qt::Key_Left: hb->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Right: hb->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    case Qt::Key_Up: vb->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Down: vb->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

void CWinVeloriumView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The outline animation runs only in the focused view; gaining focus also makes this view the
    // picture's current view and attaches every tool to it.
    m_antsTimer.start();
    m_doc->Picture().currentView = this;
    m_frame->Tools().AttachAll(this);
    emit zoomChanged();
}

void CWinVeloriumView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_antsTimer.stop();
}

// --- full screen ----------------------------------------------------------

void CWinVeloriumView::EnterFullScreen() {
    if (m_fullScreen) return;
    // Zoom and visible rectangle, and below the sub-window's geometry, are saved only on entry, so
    // a second call keeps the first saved state.
    m_savedZoom = m_display.Zoom();
    m_savedRect = m_display.VisibleRect();
    m_fullScreen = true;
    // The picture alone: the window loses its title bar and borders for the time.
    if (QMdiSubWindow* sub = SubWindow()) {
        m_savedFrame = sub->geometry();
        sub->setWindowFlag(Qt::FramelessWindowHint, true);
        setFrameShape(QFrame::NoFrame);
        // Maximising after the frameless flag is set fills the MDI area; ZoomOptimal(true) then
        // uses the whole area without borders.
        sub->showMaximized();
    }
    ZoomOptimal(true);
}

void CWinVeloriumView::LeaveFullScreen() {
    if (!m_fullScreen) return;
    m_fullScreen = false;
    if (QMdiSubWindow* sub = SubWindow()) {
        sub->setWindowFlag(Qt::FramelessWindowHint, false);
        setFrameShape(QFrame::StyledPanel);
        sub->showNormal();
        // The geometry is restored only if one was saved on entry, which needs a sub-window at
        // that time.
        if (m_savedFrame.isValid()) sub->setGeometry(m_savedFrame);
    }
    m_display.SetZoom(m_savedZoom);
    m_display.SetVisibleRect(m_savedRect);
    // The saved zoom and rectangle are restored; Refresh(false) keeps the restored sub-window
    // geometry instead of fitting the frame again.
    Refresh(false);
}
