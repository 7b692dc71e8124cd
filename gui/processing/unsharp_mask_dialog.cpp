/*
 * Holds the unsharp-mask dialog and its command. A slider picks one of kUnsharpMasks masks, two
 * edits hold the factors of the original and of the mask, and two buttons step both factors
 * together. The factors live in m_original and m_mask: the edits feed them through TakeFactor, the
 * buttons through Stronger and Weaker, and ShowFactors writes them back to the edits. Each change
 * re-renders an open preview. OK checks the edits again and stores the slider and the factors in
 * the settings; the command then writes the result into a new document.
 */
#include "gui/processing/unsharp_mask_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "core/processing/filter_masks.h"
#include "core/processing/result_documents.h"
#include "core/processing/unsharp_mask.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

namespace {
// This is the upper limit of both factors, applied when reading the settings, on each edit and on
// OK.
constexpr double kMaxFactor = 1000.0;
// The C locale with up to 6 significant digits always uses a point as the separator: 2.5 shows as
// "2.5" and 1000 as "1000".
QString FactorText(float v) { return QLocale::c().toString(double(v), 'g', 6); }
}  // namespace

CUnsharpMaskDlg::CUnsharpMaskDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask,
                                 QWidget* parent)
    : CProcessingDlg(view, settings, layerMask, parent) {
    setWindowTitle("Unscharfe Maske");
    // Stored factors outside 0..1000 are clamped, so a negative value becomes 0.
    m_original = std::clamp(settings.m_Reg_nUnsharpMask_nOriginal, 0.0f, float(kMaxFactor));
    m_mask = std::clamp(settings.m_Reg_nUnsharpMask_nMask, 0.0f, float(kMaxFactor));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kUnsharpMasks - 1);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTracking(false);  // the preview follows when the thumb is let go
    m_slider->setMinimumWidth(200);
    m_slider->setValue(std::clamp(settings.m_Reg_nUnsharpMask_nMaskStrength, 0, kUnsharpMasks - 1));
    m_originalEdit = new QLineEdit(this);
    m_maskEdit = new QLineEdit(this);
    for (QLineEdit* e : {m_originalEdit, m_maskEdit}) e->setMaximumWidth(80);
    auto* stronger = new QPushButton("stärker", this);
    auto* weaker = new QPushButton("schwächer", this);
    // Neither step button becomes the default when it has focus, so Enter keeps going to the
    // dialog's default button.
    for (QPushButton* b : {stronger, weaker}) b->setAutoDefault(false);

    auto* sliderBox = new QGroupBox("Filter für die Maske:", this);
    auto* sliderGrid = new QGridLayout(sliderBox);
    sliderGrid->addWidget(m_slider, 0, 0, 1, 2);
    sliderGrid->addWidget(new QLabel("schwach", this), 1, 0, Qt::AlignLeft);
    sliderGrid->addWidget(new QLabel("stark", this), 1, 1, Qt::AlignRight);
    auto* factorBox = new QGroupBox("Wirkungsverhältnis:", this);
    auto* factorGrid = new QGridLayout(factorBox);
    factorGrid->addWidget(new QLabel("Original  x", this), 0, 0);
    factorGrid->addWidget(m_originalEdit, 0, 1);
    factorGrid->addWidget(stronger, 0, 2);
    factorGrid->addWidget(new QLabel("-  Maske  x", this), 1, 0);
    factorGrid->addWidget(m_maskEdit, 1, 1);
    factorGrid->addWidget(weaker, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(MakePreviewButton());
    row->addWidget(MakeLayerButton());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sliderBox);
    layout->addWidget(factorBox);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel());

    // These connections are made only after the widgets are filled, so setting the stored values
    // above renders nothing.
    connect(m_slider, &QSlider::valueChanged, this, &CUnsharpMaskDlg::ParametersChanged);
    connect(stronger, &QPushButton::clicked, this, &CUnsharpMaskDlg::Stronger);
    connect(weaker, &QPushButton::clicked, this, &CUnsharpMaskDlg::Weaker);
    connect(m_originalEdit, &QLineEdit::editingFinished, this, [this] { TakeFactor(m_originalEdit, &m_original); });
    connect(m_maskEdit, &QLineEdit::editingFinished, this, [this] { TakeFactor(m_maskEdit, &m_mask); });
    // Fills the edits from the clamped factors.
    ShowFactors();
}

int CUnsharpMaskDlg::MaskIndex() const { return m_slider->value(); }

void CUnsharpMaskDlg::ShowFactors() {
    m_originalEdit->setText(FactorText(m_original));
    m_maskEdit->setText(FactorText(m_mask));
}

void CUnsharpMaskDlg::TakeFactor(QLineEdit* edit, float* factor) {
    // A comma is accepted as the decimal separator, so "1,5" is read as 1.5.
    QString text = edit->text().trimmed();
    text.replace(',', '.');
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    // An unchanged value skips re-rendering; rejected text stays in the edit while the factor
    // keeps its old value.
    if (!ok || v < 0.0 || v > kMaxFactor || float(v) == *factor) return;  // OK reports a bad value
    *factor = float(v);
    ParametersChanged();
}

// o − m stays 1, so flat areas keep their level.
void CUnsharpMaskDlg::Stronger() {
    // The mask factor stops climbing at 20, e.g. m 3 becomes 4 with o 5; at 20 or more only o is
    // reset, so m 50 gives o 51.
    if (m_mask < 20.0f) m_mask += 1.0f;
    m_original = m_mask + 1.0f;
    ShowFactors();
    ParametersChanged();
}

void CUnsharpMaskDlg::Weaker() {
    // The mask factor never steps below 1: m 1 stays 1 with o 2, and a fractional m such as 2.5
    // becomes 1.5 with o 2.5.
    if (m_mask > 1.0f) m_mask -= 1.0f;
    m_original = m_mask + 1.0f;
    ShowFactors();
    ParametersChanged();
}

std::unique_ptr<PreviewResult> CUnsharpMaskDlg::BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) {
    auto result = NewPreviewResult(UnsharpMaskResult(cutOut, MaskIndex()).request, cutOutDisplay);
    // A null result is returned as it is, which the preview takes as "cannot build"; the mask
    // factor is passed before the original factor.
    if (result) UnsharpMask(result->picture, cutOut, std::uint16_t(MaskIndex()), m_mask, m_original, m_layerMask);
    return result;
}

void CUnsharpMaskDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    // The edits are parsed again here, so text that TakeFactor rejected makes CheckDoubleRange
    // fail and OK does not go through.
    double o = 0, m = 0;
    if (!CheckDoubleRange(m_originalEdit, 0.0, kMaxFactor, &o) || !CheckDoubleRange(m_maskEdit, 0.0, kMaxFactor, &m))
        return;
    m_original = float(o);
    m_mask = float(m);
    m_settings.m_Reg_nUnsharpMask_nMaskStrength = MaskIndex();
    m_settings.m_Reg_nUnsharpMask_nOriginal = m_original;
    m_settings.m_Reg_nUnsharpMask_nMask = m_mask;
    // The base accept ends in the overridden done, which closes the preview.
    CProcessingDlg::accept();
}

namespace ProcessingCommands {

void UnsharpMaskCommand(CMainFrame* frame, CWinVeloriumView* view) {
    // Pictures smaller than kMinSizeMaskFilters in either direction are not filtered.
    if (!PictureAtLeast(view, kMinSizeMaskFilters)) return;
    CUnsharpMaskDlg dlg(view, App().Settings(), App().FilterLayerMask(), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    const CPicture& source = view->Document()->Picture();
    // The dialog object still holds the slider value and the factors after exec, so the command
    // reads them from it.
    const ResultDocument r = UnsharpMaskResult(source, dlg.MaskIndex());
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    if (!doc) return;
    {
        WaitCursor wait;
        // The arguments follow the preview's order: mask index, mask factor, original factor,
        // layer mask.
        UnsharpMask(doc->Picture(), source, std::uint16_t(dlg.MaskIndex()), dlg.MaskFactor(), dlg.Original(),
                    App().FilterLayerMask());
    }
    // This runs after the wait cursor's scope, so the normal cursor is back before the views
    // refresh.
    doc->RefreshViews(false);
}

}  // namespace ProcessingCommands
