/*
 * Measures one pixel position of the followed view photometrically. It shows the screen colour,
 * aperture statistics from ApertureStatistics, colour ratios, total brightness and a magnitude
 * derived from the picture's coefficient, next to a magnified rendering with marks. The position
 * and aperture geometry live in m_geometry: SetPosition and the geometry edits write into it, and
 * Refresh clamps it to the picture, writes it back into the fields and recomputes everything else.
 * The reference buttons and the coefficient edit change the picture's photometric calibration and
 * then call Refresh. Every field is looked up by the object name given in the constructor, so
 * those names act as keys.
 */
#include "gui/display/photometry_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <cstring>

#include "core/display/photometry_picture.h"
#include "gui/display/win_velorium_view.h"
#include "gui/widgets/range_check.h"

namespace {
QLineEdit* ValueEdit(QWidget* parent, const char* name, int width = 48, bool readOnly = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignRight);
    e->setReadOnly(readOnly);
    // Read-only fields also take no focus, so Tab skips them and SetField never finds them
    // focused.
    if (readOnly) e->setFocusPolicy(Qt::NoFocus);
    return e;
}
}  // namespace

CPhotometryDlg::CPhotometryDlg(std::uint32_t& windowPoint, QWidget* parent)
    : CToolWindow("Photometrische Eigenschaften", windowPoint, parent) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    auto label = [this](const QString& t) { return new QLabel(t, this); };
    // Position and screen colour.
    grid->addWidget(label("Pixel: x="), 0, 0);
    grid->addWidget(ValueEdit(this, "x", 40), 0, 1);
    grid->addWidget(label("y="), 0, 2, Qt::AlignRight);
    grid->addWidget(ValueEdit(this, "y", 40), 0, 3);
    m_fixed = new QCheckBox("Position fixiert", this);
    grid->addWidget(m_fixed, 1, 1, 1, 3);
    grid->addWidget(label("Angezeigter Farbwert\n(R, G, B):"), 2, 0);
    auto* colours = new QHBoxLayout;
    colours->setSpacing(2);
    for (const char* n : {"screenR", "screenG", "screenB"}) colours->addWidget(ValueEdit(this, n, 34, true));
    grid->addLayout(colours, 2, 1, 1, 3);
    // Geometry.
    grid->addWidget(label("Messelipse:"), 3, 0);
    grid->addWidget(ValueEdit(this, "apertureW", 40), 3, 1);
    grid->addWidget(label("x"), 3, 2, Qt::AlignCenter);
    grid->addWidget(ValueEdit(this, "apertureH", 40), 3, 3);
    grid->addWidget(label("Referenz-\n   Rand:"), 4, 0);
    grid->addWidget(ValueEdit(this, "ringX", 40), 4, 1);
    grid->addWidget(label("x"), 4, 2, Qt::AlignCenter);
    grid->addWidget(ValueEdit(this, "ringY", 40), 4, 3);

    m_area = new CToolPictureArea(QSize(130, 130), this);
    connect(m_area, &CToolPictureArea::painting, this, &CPhotometryDlg::PaintArea);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setMinimumSize(340, 130);
    // Tab stops at 60 and 107 dialog units, then every 40 from 147.
    const double unit = fontMetrics().averageCharWidth() / 4.0;
    QTextOption option = m_text->document()->defaultTextOption();
    QList<QTextOption::Tab> tabs{QTextOption::Tab(60 * unit, QTextOption::LeftTab),
                                 QTextOption::Tab(107 * unit, QTextOption::LeftTab)};
    // 32 further stops, the last at 147 + 40·31 = 1387 units.
    for (int i = 0; i < 32; ++i) tabs << QTextOption::Tab((147 + 40 * i) * unit, QTextOption::LeftTab);
    option.setTabs(tabs);
    m_text->document()->setDefaultTextOption(option);

    auto* results = new QGridLayout;
    results->addWidget(label("Farbverhältnis (R:G:B):"), 0, 0);
    auto* ratios = new QHBoxLayout;
    ratios->setSpacing(2);
    for (const char* n : {"ratioR", "ratioG", "ratioB"}) ratios->addWidget(ValueEdit(this, n, 46, true));
    results->addLayout(ratios, 0, 1, 1, 3);
    results->addWidget(label("Gesamthelligheit ="), 1, 0);
    results->addWidget(ValueEdit(this, "total", 70, true), 1, 1);
    results->addWidget(label("Entspr. mag ="), 1, 2);
    results->addWidget(ValueEdit(this, "magnitude", 52, true), 1, 3);
    results->addWidget(label("mag-Vorgabe ="), 2, 0);
    results->addWidget(ValueEdit(this, "magPreset", 70), 2, 1);
    results->addWidget(label("Koeffizient ="), 2, 2);
    results->addWidget(ValueEdit(this, "coefficient", 80), 2, 3);
    results->addWidget(label("Anzahl Referenzen ="), 3, 0);
    results->addWidget(ValueEdit(this, "count", 36, true), 3, 1);
    auto* add = new QPushButton("Referenzwert hinzu", this);
    auto* reset = new QPushButton("Reset", this);
    for (QPushButton* b : {add, reset}) b->setAutoDefault(false);
    results->addWidget(add, 3, 2);
    results->addWidget(reset, 3, 3);
    connect(add, &QPushButton::clicked, this, &CPhotometryDlg::OnAddReference);
    connect(reset, &QPushButton::clicked, this, &CPhotometryDlg::OnResetReference);

    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addWidget(m_area);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(m_text);
    layout->addLayout(results);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Edit("magPreset")->setText("12");
    // All six geometry edits share one handler, which rereads all six fields.
    for (const char* n : {"x", "y", "apertureW", "apertureH", "ringX", "ringY"})
        connect(Edit(n), &QLineEdit::editingFinished, this, &CPhotometryDlg::OnGeometryEdited);
    connect(Edit("magPreset"), &QLineEdit::editingFinished, this, [this] { Refresh(); });
    connect(Edit("coefficient"), &QLineEdit::editingFinished, this, &CPhotometryDlg::OnCoefficientEdited);
    Attach(nullptr);
}

// findChild returns null for an unknown name; callers only pass names set in the constructor.
QLineEdit* CPhotometryDlg::Edit(const char* name) const { return findChild<QLineEdit*>(name); }
QString CPhotometryDlg::Field(const char* name) const { return Edit(name)->text(); }
QString CPhotometryDlg::StatisticsText() const { return m_text->toPlainText(); }
bool CPhotometryDlg::IsFixed() const { return m_fixed->isChecked(); }

void CPhotometryDlg::SetField(const char* name, const QString& text) {
    QLineEdit* e = Edit(name);
    // Identical text is not set again, since setText would also clear the modified flag and move
    // the cursor.
    if (e->hasFocus() && e->isModified()) return;  // the user is typing
    if (e->text() != text) e->setText(text);
}

// Changing the view keeps m_geometry; Refresh clamps it to the new picture.
void CPhotometryDlg::Attach(CWinVeloriumView* view) {
    m_view = view;
    Refresh();
}

void CPhotometryDlg::SetPosition(CWinVeloriumView* view, int x, int y, bool fix) {
    // Unfixed updates (fix false) are ignored while the position is fixed on a followed view. Note
    // that view is dereferenced below, so it must not be null.
    if (!fix && m_fixed->isChecked() && m_view) return;
    if (fix) m_fixed->setChecked(true);
    bool changed = false;
    if (view != m_view) {
        m_view = view;
        // An unfixed update that switches views releases the fix.
        if (!fix) m_fixed->setChecked(false);
        changed = true;
    }
    const PictureHeader& h = view->Display().Picture()->Header();
    // Positions outside the picture are dropped, but a view change alone still triggers Refresh.
    if (x >= 0 && y >= 0 && x < h.width && y < h.height && (x != m_geometry.x || y != m_geometry.y)) {
        m_geometry.x = x;
        m_geometry.y = y;
        changed = true;
    }
    if (changed) Refresh();
}

void CPhotometryDlg::OnGeometryEdited() {
    int values[6];
    const char* names[6] = {"x", "y", "apertureW", "apertureH", "ringX", "ringY"};
    // Ranges: x and y 0…13999, aperture 1…121, ring 1…61. One invalid field aborts the whole
    // update and m_geometry stays as it was.
    const int low[6] = {0, 0, 1, 1, 1, 1}, high[6] = {13999, 13999, 121, 121, 61, 61};
    for (int i = 0; i < 6; ++i)
        if (!CheckIntRange(Edit(names[i]), low[i], high[i], &values[i])) return;
    m_geometry = {values[0], values[1], values[2], values[3], values[4], values[5]};
    Refresh();
}

void CPhotometryDlg::OnCoefficientEdited() {
    // editingFinished also fires on losing focus without typing; Refresh's setText clears the
    // modified flag, so only user input is applied.
    if (!m_view || !Edit("coefficient")->isModified()) return;
    double v = 0;
    if (!CheckDoubleRange(Edit("coefficient"), 0, 99999997952.0, &v)) return;
    // Cleared before applying, so a later focus loss without typing does not apply the same value
    // again.
    Edit("coefficient")->setModified(false);
    ApplyCoefficientEdit(*m_view->Display().Picture(), float(v));
    Refresh();
}

void CPhotometryDlg::OnAddReference() {
    if (!m_view) return;
    double magnitude = 0;
    if (!CheckDoubleRange(Edit("magPreset"), -20, 30, &magnitude)) return;
    Refresh();  // the brightness at the current position
    // Uses m_totalBrightness from the Refresh just above; the second Refresh shows the new
    // coefficient and reference count.
    AddPhotometricReference(*m_view->Display().Picture(), m_totalBrightness, float(magnitude));
    Refresh();
}

void CPhotometryDlg::OnResetReference() {
    if (!m_view) return;
    ResetPhotometricReference(*m_view->Display().Picture());
    Refresh();
}

void CPhotometryDlg::Refresh() {
    const bool enabled = m_view != nullptr;
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setEnabled(enabled);
    for (QPushButton* b : findChildren<QPushButton*>()) b->setEnabled(enabled);
    m_fixed->setEnabled(enabled);
    if (!m_view) {
        // Without a view the magnified picture is dropped and the area repainted black.
        if (m_magnifiedValid || m_magnified.IsNull()) {
            m_magnifiedValid = false;
            m_magnified.Clear();
            m_area->update();
        }
        return;
    }
    // While hidden, nothing is computed and the fields keep their old texts until a Refresh on a
    // visible dialog.
    if (!isVisible()) return;
    const CPictureDisplay& d = m_view->Display();
    const CPicture& picture = *d.Picture();
    const PictureHeader& h = picture.Header();
    // Brings the stored geometry inside the picture, e.g. after switching to a smaller picture.
    m_geometry = ClampPhotometryGeometry(m_geometry, h.width, h.height);
    const PhotometryGeometry& g = m_geometry;
    SetField("x", QString::number(g.x));
    SetField("y", QString::number(g.y));
    SetField("apertureW", QString::number(g.apertureWidth));
    SetField("apertureH", QString::number(g.apertureHeight));
    SetField("ringX", QString::number(g.ringX));
    SetField("ringY", QString::number(g.ringY));
    const auto colour = ScreenColourTexts(d, g.x, g.y);
    SetField("screenR", QString::fromStdString(colour[0]));
    SetField("screenG", QString::fromStdString(colour[1]));
    SetField("screenB", QString::fromStdString(colour[2]));

    std::int32_t total = 0;
    float ratios[3] = {-1.0f, -1.0f, -1.0f};
    const std::string text =
        ApertureStatistics(picture, g.x, g.y, g.ringX, g.ringY, g.apertureWidth, g.apertureHeight, &d, &total, ratios);
    // Kept for OnAddReference, which passes it as the measured brightness.
    m_totalBrightness = total;
    QString shown = QString::fromStdString(text);
    // Removes carriage returns so the text compares equal to what the edit holds and lines break
    // once.
    shown.remove('\r');
    // Replacing the text only when it changed keeps its scroll position otherwise.
    if (m_text->toPlainText() != shown) m_text->setPlainText(shown);
    SetField("total", QString::number(total));
    const auto ratioTexts = FormatRatios(ratios);
    SetField("ratioR", QString::fromStdString(ratioTexts[0]));
    SetField("ratioG", QString::fromStdString(ratioTexts[1]));
    SetField("ratioB", QString::fromStdString(ratioTexts[2]));
    // A negative coefficient is shown, and used for the magnitude, as 0.
    const float coefficient = std::max(0.0f, picture.photometricCoefficient);
    SetField("coefficient", QString::number(double(coefficient), 'g', 7));
    SetField("count", QString::number(picture.photometricReferenceCount));
    SetField("magnitude", QString::fromStdString(FormatMagnitude(coefficient, total)));

    // The magnified picture: repainted only when its pixels changed.
    Bitmap next;
    // If the bitmap cannot be created, or the rendering below fails, the previous magnified
    // picture stays on screen.
    if (!next.Create(m_area->width(), m_area->height(), Bitmap::Format::Rgb32)) return;
    // The magnification factor m follows from the geometry and the area size; the source rectangle
    // is the part of the picture that fills the area at that factor.
    const int m = PhotometryMagnification(g, m_area->width(), m_area->height());
    const auto src = PhotometrySourceRect(g, m, m_area->width(), m_area->height());
    if (d.Render(src[0], src[1], src[2], src[3], float(m), &next, false, false, 0.0f, 0x000000) != RENDER_OK) return;
    DrawPhotometryMarks(next, g, m);
    // Compares the pixel bytes, stride times height, so an unchanged magnification causes no
    // repaint.
    const bool same = m_magnifiedValid && m_magnified.Width() == next.Width() && m_magnified.Height() == next.Height() &&
                      std::memcmp(m_magnified.Bits(), next.Bits(), std::size_t(next.Stride()) * next.Height()) == 0;
    if (same) return;
    m_magnified = std::move(next);
    m_magnifiedValid = true;
    m_area->update();
}

void CPhotometryDlg::PaintArea(QPainter& painter) {
    // Black while no view is followed or no magnified picture has been rendered.
    if (!m_view || !m_magnifiedValid) {
        painter.fillRect(m_area->rect(), Qt::black);
        return;
    }
    painter.drawImage(0, 0, BitmapImage(m_magnified));
}
