/*
 * Grey conversion dialog and command: three weights for red, green and blue, an option to include
 * the view's display weights, and a preview of the cut-out. On OK the weights are saved to the
 * settings. An edit takes effect on editingFinished through TakeWeight, which ignores unusable
 * text and leaves the error report to the range check in accept. GrayCommand creates a new grey
 * document and converts from the view's display, with black and white points computed from the
 * same effective weights as the preview.
 */
#include "gui/processing/gray_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/processing/result_documents.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

namespace {
// Weights beyond this would only clamp every pixel.
constexpr double kMaxWeight = 100.0;
std::uint32_t g_noMask = 0;  // the grey conversion has no layer choice
}  // namespace

CGrayDlg::CGrayDlg(CWinVeloriumView* view, AppSettings& settings, QWidget* parent)
    : CProcessingDlg(view, settings, g_noMask, parent) {
    setWindowTitle("Zu Graubild konvertieren");
    // Starts from the saved weights; ShowWeights fills the edits at the end of the constructor.
    m_weights = {settings.m_Reg_nGraypic_Red, settings.m_Reg_nGraypic_Green, settings.m_Reg_nGraypic_Blue};
    auto* form = new QFormLayout;
    const char* labels[3] = {"Rotanteil:", "Grünanteil:", "Blauanteil:"};
    for (int k = 0; k < 3; ++k) {
        m_edits[k] = new QLineEdit(this);
        m_edits[k]->setMaximumWidth(90);
        form->addRow(labels[k], m_edits[k]);
        // Capturing k ties each edit to its own channel.
        connect(m_edits[k], &QLineEdit::editingFinished, this, [this, k] { TakeWeight(k); });
    }
    m_useDisplay = new QCheckBox("Farbgewichtung berücksichtigen", this);
    m_useDisplay->setChecked(settings.m_Reg_nGraypic_bWeight != 0);
    // Toggling the display-weight option calls ParametersChanged, just as a weight change does.
    connect(m_useDisplay, &QCheckBox::clicked, this, &CGrayDlg::ParametersChanged);
    auto* natural = new QPushButton("Natürliches Verhältnis", this);
    auto* sumOne = new QPushButton("Summe = 1 erzwingen", this);
    for (QPushButton* b : {natural, sumOne}) b->setAutoDefault(false);
    connect(natural, &QPushButton::clicked, this, &CGrayDlg::SetNatural);
    connect(sumOne, &QPushButton::clicked, this, &CGrayDlg::ForceSumOne);

    auto* side = new QVBoxLayout;
    side->addWidget(natural);
    side->addWidget(sumOne);
    side->addWidget(MakePreviewButton());
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(form);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_useDisplay);
    layout->addWidget(MakeOkCancel());
    ShowWeights();
}

bool CGrayDlg::UseDisplayWeights() const { return m_useDisplay->isChecked(); }

void CGrayDlg::ShowWeights() {
    for (int k = 0; k < 3; ++k) m_edits[k]->setText(QLocale::c().toString(double(m_weights[k]), 'g', 6));
}

void CGrayDlg::TakeWeight(int channel) {
    QString text = m_edits[channel]->text().trimmed();
    text.replace(',', '.');
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    // An unchanged value is also ignored, which avoids a needless ParametersChanged; for example,
    // typing 150 leaves the old weight in place.
    if (!ok || v < -kMaxWeight || v > kMaxWeight || float(v) == m_weights[channel]) return;  // OK reports it
    m_weights[channel] = float(v);
    ParametersChanged();
}

void CGrayDlg::SetNatural() {
    m_weights = kNaturalGrayWeights;
    ShowWeights();
    ParametersChanged();
}

void CGrayDlg::ForceSumOne() {
    // Takes any pending text first, so weights typed but not yet confirmed are included in the
    // normalisation.
    for (int k = 0; k < 3; ++k) TakeWeight(k);
    m_weights = ForceWeightSumOne(m_weights);
    ShowWeights();
    ParametersChanged();
}

// Follows the same order as GrayCommand: effective weights, then black and white points for the
// grey display, then conversion of the cut-out. It returns null when no preview result could be
// made.
std::unique_ptr<PreviewResult> CGrayDlg::BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) {
    auto result = NewPreviewResult(GrayResult(cutOut).request, cutOutDisplay);
    if (!result) return nullptr;
    const GrayWeights w = EffectiveGrayWeights(m_weights, UseDisplayWeights(), cutOutDisplay);
    const auto [black, white] = GrayBlackWhite(cutOutDisplay, w);
    ApplyGreyDisplay(result->display, black, white);
    ConvertToGray(result->picture, cutOutDisplay, w[0], w[1], w[2]);
    return result;
}

void CGrayDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    // The first weight that fails the range check stops OK before any setting is written.
    for (int k = 0; k < 3; ++k) {
        double v = 0;
        if (!CheckDoubleRange(m_edits[k], -kMaxWeight, kMaxWeight, &v)) return;
        m_weights[k] = float(v);
    }
    m_settings.m_Reg_nGraypic_Red = m_weights[0];
    m_settings.m_Reg_nGraypic_Green = m_weights[1];
    m_settings.m_Reg_nGraypic_Blue = m_weights[2];
    m_settings.m_Reg_nGraypic_bWeight = UseDisplayWeights() ? 1 : 0;
    CProcessingDlg::accept();
}

namespace ProcessingCommands {

void GrayCommand(CMainFrame* frame, CWinVeloriumView* view) {
    // Pictures that are already BW_IMAGE are left alone.
    if (!view || view->Document()->Picture().Header().type == BW_IMAGE) return;
    CGrayDlg dlg(view, App().Settings(), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    const CPicture& source = view->Document()->Picture();
    // Uses the weights that accept has just refreshed from the edits, together with the source
    // view's display.
    const GrayWeights w = EffectiveGrayWeights(dlg.Weights(), dlg.UseDisplayWeights(), view->Display());
    const auto [black, white] = GrayBlackWhite(view->Display(), w);
    const ResultDocument r = GrayResult(source);
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    if (!doc) return;
    // The first view of the new document gets the grey black and white points before the
    // conversion.
    ApplyGreyDisplay(doc->Views().first()->Display(), black, white);
    {
        WaitCursor wait;
        // The source is passed as the view's display, the same way as in BuildPreview.
        ConvertToGray(doc->Picture(), view->Display(), w[0], w[1], w[2]);
    }
    doc->RefreshViews(false);
}

}  // namespace ProcessingCommands
