/*
 * Shows the followed view's histogram picture and lets the user pick which channels and which part
 * of the sample range it covers. Attach copies the view's display state (channel flags, range,
 * zero point) into the check boxes, scroll bar and edits, and asks for a repaint unless the
 * picture on screen already matches. PaintArea draws from the view's CPictureDisplay, and queues
 * the histogram count the first time it is missing. Each control handler writes into the display
 * first and then calls Attach again, so the controls always show the stored state. m_shownView
 * records which view the last paint came from; Attach compares against it to skip needless
 * repaints.
 */
#include "gui/display/histogram_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/display/histogram.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

CHistogramDlg::CHistogramDlg(std::uint32_t& windowPoint, QWidget* parent)
    : CToolWindow("Histogramm", windowPoint, parent) {
    m_area = new CToolPictureArea(QSize(300, 170), this);
    connect(m_area, &CToolPictureArea::painting, this, &CHistogramDlg::PaintArea);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    connect(m_scroll, &QScrollBar::actionTriggered, this, &CHistogramDlg::OnScrollAction);

    auto* controls = new QHBoxLayout;
    const char* names[3] = {"R", "G", "B"};
    for (int k = 0; k < 3; ++k) {
        m_channels[k] = new QCheckBox(names[k], this);
        // k is captured by value, so each box reports its own channel index.
        connect(m_channels[k], &QCheckBox::clicked, this, [this, k] { OnChannelClicked(k); });
        controls->addWidget(m_channels[k]);
    }
    controls->addSpacing(8);
    m_minus = new QPushButton("-", this);
    m_plus = new QPushButton("+", this);
    for (QPushButton* b : {m_minus, m_plus}) {
        b->setFixedWidth(28);
        b->setAutoDefault(false);
        controls->addWidget(b);
    }
    m_minus->setToolTip("Wertebereich vergrößern");
    m_plus->setToolTip("Wertebereich verkleinern");
    connect(m_plus, &QPushButton::clicked, this, &CHistogramDlg::OnZoomIn);
    connect(m_minus, &QPushButton::clicked, this, &CHistogramDlg::OnZoomOut);
    controls->addStretch();
    m_low = new QLineEdit(this);
    m_high = new QLineEdit(this);
    for (QLineEdit* e : {m_low, m_high}) {
        e->setFixedWidth(60);
        e->setAlignment(Qt::AlignRight);
    }
    connect(m_low, &QLineEdit::editingFinished, this, [this] { OnEditFinished(true); });
    connect(m_high, &QLineEdit::editingFinished, this, [this] { OnEditFinished(false); });
    controls->addWidget(m_low);
    controls->addWidget(new QLabel("…", this));
    controls->addWidget(m_high);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(m_area);
    layout->addWidget(m_scroll);
    layout->addLayout(controls);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Starting detached disables every control and lets the first paint fill the area black.
    Attach(nullptr);
}

QWidget* CHistogramDlg::PictureArea() const { return m_area; }

void CHistogramDlg::Attach(CWinVeloriumView* view) {
    // Only the same non-null view that was last painted counts; a null view never takes the early
    // return below.
    const bool sameView = view == m_shownView && view != nullptr;
    m_view = view;
    const bool enabled = view != nullptr;
    if (view) {
        CPictureDisplay& d = view->Display();
        // For a grey image all three flags are forced on and written back into the display, and
        // the boxes are disabled so they cannot be changed.
        const bool grey = d.Picture()->Header().type == BW_IMAGE;
        bool flags[3];
        for (int k = 0; k < 3; ++k) flags[k] = grey || d.ChannelFlag(k);
        // A nullopt argument leaves that flag as it is, as OnChannelClicked also relies on.
        d.SetChannelFlags(flags[0], flags[1], flags[2], std::nullopt);
        for (int k = 0; k < 3; ++k) {
            m_channels[k]->setChecked(flags[k]);
            m_channels[k]->setEnabled(!grey);
        }
        const int low = d.HistogramLow(), high = d.HistogramHigh(), span = high - low;
        // Blocks the scroll bar's signals while its range, steps and value are set from code.
        const QSignalBlocker block(m_scroll);
        // The thumb covers the shown span of the 0…65535 range, so the largest position is 65535 −
        // span. Example: low 1000, high 5000 gives span 4000, range 0…61535, page step 4000 and
        // single step 500.
        m_scroll->setRange(0, std::max(0, 65535 - span));
        m_scroll->setPageStep(span);
        m_scroll->setSingleStep(std::max(1, span / 8));
        m_scroll->setValue(HistogramScrollPosition(low));
        // The range is shown in physical values (sample + zero point).
        const int zero = d.Picture()->ZeroPoint();
        // An edit the user is typing in is not overwritten.
        if (!m_low->hasFocus()) m_low->setText(QString::number(low + zero));
        if (!m_high->hasFocus()) m_high->setText(QString::number(high + zero));
    } else {
        for (QCheckBox* c : m_channels) c->setEnabled(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_low, m_high, m_scroll, m_plus, m_minus}) w->setEnabled(enabled);
    // Repaint only when the pictures on screen no longer show the view's state.
    if (sameView) {
        const CPictureDisplay& d = view->Display();
        const Bitmap& bars = d.HistogramBars();
        // All three display caches are valid and the bars match the area's size, so the screen
        // already shows this view's state.
        if (d.HistogramValid() && d.HistogramPictureValid() && d.CurveValid() && bars.Width() == m_area->width() &&
            bars.Height() == m_area->height())
            return;
    }
    // Without a view, black is already on screen once a paint has happened; before the first paint
    // m_paintCount is 0 and the update still goes out.
    if (!view && !m_shownView && m_paintCount > 0) return;
    m_area->update();
}

void CHistogramDlg::PaintArea(QPainter& painter) {
    ++m_paintCount;
    const QRect r = m_area->rect();
    // Recorded here, so Attach learns which view the visible pixels belong to.
    m_shownView = m_view;
    if (!m_view) {
        painter.fillRect(r, Qt::black);
        return;
    }
    CPictureDisplay& d = m_view->Display();
    if (!d.HistogramValid()) {
        painter.fillRect(r, Qt::black);
        QFont font("Arial");
        font.setPixelSize(20);
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignCenter, "Histogramm wird berechnet...");
        // The counts are computed after this text is on the screen.
        if (!m_computeQueued) {
            m_computeQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_computeQueued = false;
                // The view may have been detached while the call was waiting in the event loop.
                if (!m_view) return;
                WaitCursor wait;
                if (m_view->Display().ComputeHistogram() == 0) m_area->update();
            });
        }
        return;
    }
    // If either drawing step returns nonzero, nothing is drawn in this paint.
    if (d.DrawHistogramPicture(r.width(), r.height()) != 0 || d.DrawHistogramCurves() != 0) return;
    painter.drawImage(0, 0, BitmapImage(d.HistogramPicture()));
}

void CHistogramDlg::SetRange(std::pair<int, int> range) {
    if (!m_view) return;
    m_view->Display().SetHistogramRange(range.first, range.second);
    Attach(m_view);
}

void CHistogramDlg::OnChannelClicked(int channel) {
    if (!m_view) return;
    // Only the clicked channel gets a value; the other two stay nullopt and keep their flags.
    std::optional<bool> f[3];
    f[channel] = m_channels[channel]->isChecked();
    m_view->Display().SetChannelFlags(f[0], f[1], f[2], std::nullopt);
    Attach(m_view);
}

void CHistogramDlg::OnZoomIn() {
    if (m_view) SetRange(HistogramZoomInRange(m_view->Display().HistogramLow(), m_view->Display().HistogramHigh()));
}

void CHistogramDlg::OnZoomOut() {
    if (m_view) SetRange(HistogramZoomOutRange(m_view->Display().HistogramLow(), m_view->Display().HistogramHigh()));
}

void CHistogramDlg::OnEditFinished(bool lowEdit) {
    if (!m_view) return;
    int value = 0;
    const int zero = m_view->Display().Picture()->ZeroPoint();
    // The limits are physical values, i.e. raw samples −32768…32767 plus the zero point; a zero
    // point of 100 accepts −32668…32867. Input outside them leaves the range unchanged.
    if (!CheckIntRange(lowEdit ? m_low : m_high, -32768 + zero, 32767 + zero, &value)) return;
    const CPictureDisplay& d = m_view->Display();
    // HistogramEditRange combines the edited bound, converted back to a raw sample, with the
    // current other bound.
    SetRange(HistogramEditRange(lowEdit, value - zero, d.HistogramLow(), d.HistogramHigh()));
    // Show the stored range also in the edit that still has the focus.
    m_low->setText(QString::number(m_view->Display().HistogramLow() + zero));
    m_high->setText(QString::number(m_view->Display().HistogramHigh() + zero));
}

void CHistogramDlg::OnScrollAction(int action) {
    if (!m_view) return;
    HistogramScroll kind;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: kind = HistogramScroll::LineLeft; break;
    case QAbstractSlider::SliderSingleStepAdd: kind = HistogramScroll::LineRight; break;
    case QAbstractSlider::SliderPageStepSub: kind = HistogramScroll::PageLeft; break;
    case QAbstractSlider::SliderPageStepAdd: kind = HistogramScroll::PageRight; break;
    case QAbstractSlider::SliderMove: kind = HistogramScroll::Thumb; break;
    default: return;
    }
    const CPictureDisplay& d = m_view->Display();
    // When actionTriggered fires, sliderPosition already holds the position the action leads to,
    // while value has not changed yet.
    const auto range = HistogramScrollRange(d.HistogramLow(), d.HistogramHigh(), kind, m_scroll->sliderPosition());
    m_view->Display().SetHistogramRange(range.first, range.second);
    // Snaps the slider to where the stored low bound belongs, which overrides the position the
    // action proposed.
    m_scroll->setSliderPosition(HistogramScrollPosition(m_view->Display().HistogramLow()));
    // Attach is deferred until the slider has applied the action, so its setValue comes last.
    QTimer::singleShot(0, this, [this] { Attach(m_view); });
}
