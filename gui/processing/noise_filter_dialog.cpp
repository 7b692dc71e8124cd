/*
 * Sets up a noise filter, with a neighbourhood mask, a filter type and a threshold, and shows a
 * preview. OK stores the choice in the settings, and the command runs the filter into a new
 * document. The three masks are chosen by radio buttons showing their 3 × 3 pattern, the four
 * types by a second group, and each button's id is its index. m_threshold is the only value kept
 * outside the widgets: the edit updates it only on a valid change, accept checks it when the
 * threshold type is chosen, and NoiseFilterCommand reads it through Threshold().
 */
#include "gui/processing/noise_filter_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/processing/noise_filter.h"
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
// The 3 × 3 patterns shown on the mask buttons, row by row. Each index is the button id and the
// value MaskIndex hands to NoiseFilterMask.
const char* const kMaskTexts[3] = {"0 1 0\n1 1 1\n0 1 0", "1 0 1\n0 1 0\n1 0 1", "1 1 1\n1 1 1\n1 1 1"};
// Each text's index is its button id and the value FilterType passes to NoiseFilter, so this order
// fixes which type each button selects.
const char* const kTypeTexts[4] = {"Maximalfilter", "Minimalfilter", "Medianfilter", "Schwellwertfilter"};
}  // namespace

CNoiseFilterDlg::CNoiseFilterDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask,
                                 QWidget* parent)
    : CProcessingDlg(view, settings, layerMask, parent) {
    setWindowTitle("Rauschfilter");
    // The stored names are crossed against their contents: nMask holds the type, nType the mask.
    const int type = std::clamp(settings.m_Reg_nNoise_nMask, 0, 3);
    const int mask = std::clamp(settings.m_Reg_nNoise_nType, 0, 2);
    // Clamped to the 16-bit range that the value is cast to when NoiseFilter is called.
    m_threshold = std::clamp(settings.m_Reg_nNoise_nLimit, 0, 65535);

    auto* maskGroup = new QGroupBox("Maske:", this);
    auto* maskLayout = new QHBoxLayout(maskGroup);
    auto* maskButtons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(kMaskTexts[i], maskGroup);
        // A fixed-pitch font keeps the columns of the patterns aligned.
        b->setFont(QFont("Monospace"));
        maskButtons->addButton(b, i);
        maskLayout->addWidget(b);
        m_masks << b;
    }
    auto* typeGroup = new QGroupBox("Filterart:", this);
    auto* typeLayout = new QVBoxLayout(typeGroup);
    auto* typeButtons = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(kTypeTexts[i], typeGroup);
        typeButtons->addButton(b, i);
        typeLayout->addWidget(b);
        m_types << b;
    }
    m_thresholdEdit = new QLineEdit(QString::number(m_threshold), this);
    m_thresholdEdit->setMaximumWidth(80);
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(new QLabel("Schwellwert:", this));
    thresholdRow->addWidget(m_thresholdEdit);
    thresholdRow->addStretch();
    typeLayout->addLayout(thresholdRow);
    // The buttons are checked before any signal is connected, so restoring the settings starts no
    // preview.
    m_masks[mask]->setChecked(true);
    m_types[type]->setChecked(true);
    // The threshold can be edited only while the threshold filter is chosen; the type handler
    // below keeps this in step.
    m_thresholdEdit->setEnabled(type == NOISE_THRESHOLD);

    // idToggled fires for both the button turned off and the one turned on. Reacting only to "on"
    // gives one preview update per change.
    connect(maskButtons, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) ParametersChanged();
    });
    connect(typeButtons, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on) return;
        m_thresholdEdit->setEnabled(id == NOISE_THRESHOLD);
        ParametersChanged();
    });
    connect(m_thresholdEdit, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const int v = m_thresholdEdit->text().trimmed().toInt(&ok);
        // An unchanged value also returns early, so leaving the field without editing starts no
        // preview.
        if (!ok || v < 0 || v > 65535 || v == m_threshold) return;  // OK reports a bad value
        m_threshold = v;
        ParametersChanged();
    });

    auto* row = new QHBoxLayout;
    row->addWidget(MakePreviewButton());
    row->addWidget(MakeLayerButton());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(maskGroup);
    layout->addWidget(typeGroup);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel());
}

int CNoiseFilterDlg::MaskIndex() const {
    for (int i = 0; i < m_masks.size(); ++i)
        if (m_masks[i]->isChecked()) return i;
    // With no button checked, index 2 (the all-ones pattern) is used.
    return 2;
}

int CNoiseFilterDlg::FilterType() const {
    for (int i = 0; i < m_types.size(); ++i)
        if (m_types[i]->isChecked()) return i;
    // Likewise, the median is the fallback type.
    return NOISE_MEDIAN;
}

std::unique_ptr<PreviewResult> CNoiseFilterDlg::BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) {
    auto result = NewPreviewResult(NoiseFilterResult(cutOut).request, cutOutDisplay);
    if (result)
        NoiseFilter(result->picture, cutOut, NoiseFilterMask(MaskIndex()).data(), std::uint8_t(FilterType()),
                    std::uint16_t(m_threshold), m_layerMask);
    return result;
}

void CNoiseFilterDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    // The threshold is checked only for the threshold filter. For other types, the last valid
    // m_threshold is stored as it is.
    if (FilterType() == NOISE_THRESHOLD && !CheckIntRange(m_thresholdEdit, 0, 65535, &m_threshold)) return;
    m_settings.m_Reg_nNoise_nMask = FilterType();
    m_settings.m_Reg_nNoise_nType = MaskIndex();
    m_settings.m_Reg_nNoise_nLimit = m_threshold;
    CProcessingDlg::accept();
}

namespace ProcessingCommands {

void NoiseFilterCommand(CMainFrame* frame, CWinVeloriumView* view) {
    if (!PictureAtLeast(view, kMinSizeSmallFilters)) return;
    CNoiseFilterDlg dlg(view, App().Settings(), App().FilterLayerMask(), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    const CPicture& source = view->Document()->Picture();
    const ResultDocument r = NoiseFilterResult(source);
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    if (!doc) return;
    // NoiseFilter's return value is kept and is reported only for the threshold filter, through
    // NoiseReplacedMessage.
    std::uint32_t count = 0;
    {
        WaitCursor wait;
        // These are the same accessors the preview uses, read after exec, so the document gets the
        // settings that were accepted.
        count = NoiseFilter(doc->Picture(), source, NoiseFilterMask(dlg.MaskIndex()).data(),
                            std::uint8_t(dlg.FilterType()), std::uint16_t(dlg.Threshold()), App().FilterLayerMask());
    }
    doc->RefreshViews(false);
    if (dlg.FilterType() == NOISE_THRESHOLD)
        QMessageBox::information(frame, "VeloriumXP", QString::fromStdString(NoiseReplacedMessage(count)));
}

}  // namespace ProcessingCommands
