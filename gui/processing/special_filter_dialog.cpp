/*
 * Holds the special-filter dialog and its command. The dialog shows one radio button per mask
 * type, restores the choice from the settings and saves it back on OK. Its preview runs the mask
 * filter on the cut-out, and the command writes the filtered whole picture into a new document.
 * When the filter's divisor is 0, both the preview and the document get a display centred on 0,
 * taken from the source's display.
 */
#include "gui/processing/special_filter_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/processing/conversions.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "core/processing/result_documents.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

CSpecialFilterDlg::CSpecialFilterDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask,
                                     QWidget* parent)
    : CProcessingDlg(view, settings, layerMask, parent) {
    setWindowTitle("Spezialfilter");
    auto* group = new QGroupBox("Filter:", this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(this);
    for (int t = 0; t < kSpecialFilterTypes; ++t) {
        auto* b = new QRadioButton(SpecialFilterName(t), group);
        // The button id is the type index, which Type returns and SpecialFilterMask receives.
        buttons->addButton(b, t);
        groupLayout->addWidget(b);
        m_types << b;
    }
    // A stored type out of range is clamped to the nearest valid type.
    m_types[std::clamp(settings.m_Reg_nSpecial_nType, 0, kSpecialFilterTypes - 1)]->setChecked(true);
    // idToggled fires both for the button turned off and for the one turned on; only the second
    // re-renders, so one switch renders once.
    connect(buttons, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) ParametersChanged();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(MakePreviewButton());
    row->addWidget(MakeLayerButton());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel());
}

int CSpecialFilterDlg::Type() const {
    for (int t = 0; t < m_types.size(); ++t)
        if (m_types[t]->isChecked()) return t;
    // This is reached only when no button is checked.
    return 0;
}

std::unique_ptr<PreviewResult> CSpecialFilterDlg::BuildPreview(const CPicture& cutOut,
                                                               const CPictureDisplay& cutOutDisplay) {
    // The request is derived from the cut-out, in the same way the command derives it from the
    // whole picture.
    auto result = NewPreviewResult(SpecialFilterResult(cutOut).request, cutOutDisplay);
    if (!result) return nullptr;
    // MaskFilter returns the divisor it used; a divisor of 0 makes the preview take the centred
    // display from the cut-out's display, just as the command does for the document.
    if (MaskFilter(result->picture, cutOut, SpecialFilterMask(Type()).data(), m_layerMask) == 0.0f)
        ApplyCentredDisplay(result->display, cutOutDisplay);
    return result;
}

void CSpecialFilterDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    m_settings.m_Reg_nSpecial_nType = Type();
    // The base accept ends in the overridden done, which closes the preview.
    CProcessingDlg::accept();
}

namespace ProcessingCommands {

void SpecialFilterCommand(CMainFrame* frame, CWinVeloriumView* view) {
    // Pictures smaller than kMinSizeSmallFilters in either direction are not filtered.
    if (!PictureAtLeast(view, kMinSizeSmallFilters)) return;
    // The dialog edits the application's layer mask directly, and the command reads that same mask
    // after OK.
    CSpecialFilterDlg dlg(view, App().Settings(), App().FilterLayerMask(), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    // The dialog object still exists after exec, so the chosen type is read from it below.
    const CPicture& source = view->Document()->Picture();
    const ResultDocument r = SpecialFilterResult(source);
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    // Nothing is filtered when the new document cannot be created.
    if (!doc) return;
    float divisor = 0.0f;
    {
        // The wait cursor lasts only for the filtering; it is gone before the views are refreshed.
        WaitCursor wait;
        divisor = MaskFilter(doc->Picture(), source, SpecialFilterMask(dlg.Type()).data(), App().FilterLayerMask());
    }
    // Positive and negative responses both visible: the source's contrast centred on 0.
    if (divisor == 0.0f) ApplyCentredDisplay(doc->Views().first()->Display(), view->Display());
    doc->RefreshViews(false);
}

}  // namespace ProcessingCommands
