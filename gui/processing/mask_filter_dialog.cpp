/*
 * Lets the user pick strength and mask size for a high-pass or low-pass filter, previews it, and
 * runs it into a new document. The two sliders hold indexes (strength 0 to 3, size 0 to 2), which
 * OK stores in separate high-pass or low-pass settings. Mask looks up the float table for that
 * pair. BuildPreview filters the preview cut-out into a picture sized by HighpassResult or
 * LowpassResult. After the dialog is accepted, MaskFilterCommand does the same on the whole
 * picture, using the dialog's indexes and the shared filter layer mask.
 */
#include "gui/processing/mask_filter_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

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

CMaskFilterDlg::CMaskFilterDlg(CWinVeloriumView* view, bool highpass, AppSettings& settings,
                               std::uint32_t& layerMask, QWidget* parent)
    : CProcessingDlg(view, settings, layerMask, parent), m_highpass(highpass) {
    setWindowTitle(highpass ? "Hochpassfilter (schärfung)" : "Tiefpassfilter (glättung)");
    m_strength = new QSlider(Qt::Horizontal, this);
    m_strength->setRange(0, 3);
    m_strength->setPageStep(1);
    m_strength->setTickPosition(QSlider::TicksBelow);
    m_size = new QSlider(Qt::Horizontal, this);
    m_size->setRange(0, 2);
    m_size->setPageStep(1);
    m_size->setTickPosition(QSlider::TicksBelow);
    for (QSlider* s : {m_strength, m_size}) {
        s->setTracking(false);  // the preview follows when the thumb is let go
        s->setMinimumWidth(200);
    }
    // Stored values are clamped to the slider ranges, so an out-of-range setting still yields a
    // valid index.
    m_strength->setValue(std::clamp(highpass ? settings.m_Reg_nHighpass_nStrength : settings.m_Reg_nLowpass_nStrength, 0, 3));
    m_size->setValue(std::clamp(highpass ? settings.m_Reg_nHighpass_nSize : settings.m_Reg_nLowpass_nSize, 0, 2));
    m_strengthValue = new QLabel(this);
    m_sizeValue = new QLabel(this);
    for (QLabel* l : {m_strengthValue, m_sizeValue}) l->setMinimumWidth(30);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Stärke (1...4):", this), 0, 0, 1, 2);
    grid->addWidget(m_strength, 1, 0);
    grid->addWidget(m_strengthValue, 1, 1);
    grid->addWidget(new QLabel("Größe der Maske (3x3 ... 7x7):", this), 2, 0, 1, 2);
    grid->addWidget(m_size, 3, 0);
    grid->addWidget(m_sizeValue, 3, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(MakePreviewButton());
    row->addWidget(MakeLayerButton());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel());

    for (QSlider* s : {m_strength, m_size}) {
        // With tracking off, valueChanged arrives only on release, so this connection keeps the
        // labels current during a drag without rebuilding the preview.
        connect(s, &QSlider::sliderMoved, this, &CMaskFilterDlg::ShowValues);  // shown while dragging
        connect(s, &QSlider::valueChanged, this, [this] {
            ShowValues();
            ParametersChanged();
        });
    }
    ShowValues();
}

void CMaskFilterDlg::ShowValues() {
    // While the thumb is held, value() still holds the old index, so the position is read instead.
    // For example, size position 1 shows "5x5" and strength position 3 shows "4".
    const int strength = m_strength->isSliderDown() ? m_strength->sliderPosition() : m_strength->value();
    const int size = m_size->isSliderDown() ? m_size->sliderPosition() : m_size->value();
    m_strengthValue->setText(QString::number(strength + 1));
    m_sizeValue->setText(QString("%1x%1").arg(3 + 2 * size));
}

int CMaskFilterDlg::SizeIndex() const { return m_size->value(); }
int CMaskFilterDlg::StrengthIndex() const { return m_strength->value(); }

const float* CMaskFilterDlg::Mask() const {
    // The filter type chooses between HighpassMask and LowpassMask. Both are indexed by the same
    // size and strength values that the sliders hold.
    return m_highpass ? HighpassMask(SizeIndex(), StrengthIndex()).data() : LowpassMask(SizeIndex(), StrengthIndex()).data();
}

std::unique_ptr<PreviewResult> CMaskFilterDlg::BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) {
    // The result request takes the size index, so its dimensions may differ from the cut-out's.
    // The preview window centres a smaller result.
    const ResultDocument r = m_highpass ? HighpassResult(cutOut, SizeIndex()) : LowpassResult(cutOut, SizeIndex());
    auto result = NewPreviewResult(r.request, cutOutDisplay);
    // If no preview picture can be built, the null result is passed on and the after pane stays
    // empty.
    if (result) MaskFilter(result->picture, cutOut, Mask(), m_layerMask);
    return result;
}

void CMaskFilterDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    (m_highpass ? m_settings.m_Reg_nHighpass_nSize : m_settings.m_Reg_nLowpass_nSize) = SizeIndex();
    (m_highpass ? m_settings.m_Reg_nHighpass_nStrength : m_settings.m_Reg_nLowpass_nStrength) = StrengthIndex();
    CProcessingDlg::accept();
}

namespace ProcessingCommands {

bool PictureAtLeast(const CWinVeloriumView* view, int size) {
    if (!view) return false;
    const PictureHeader& h = view->Document()->Picture().Header();
    // Both sides must reach the minimum. With a minimum of 7, a 7 × 100 picture passes and a 6 ×
    // 100 one does not.
    return h.width >= size && h.height >= size;
}

void MaskFilterCommand(CMainFrame* frame, CWinVeloriumView* view, bool highpass) {
    if (!PictureAtLeast(view, kMinSizeMaskFilters)) return;
    // The dialog and the filtering below both use App().FilterLayerMask(), so a layer choice made
    // in the dialog applies to the final run.
    CMaskFilterDlg dlg(view, highpass, App().Settings(), App().FilterLayerMask(), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    const CPicture& source = view->Document()->Picture();
    // The same result function as in the preview gives the new document its size, again from the
    // size index.
    const ResultDocument r = highpass ? HighpassResult(source, dlg.SizeIndex()) : LowpassResult(source, dlg.SizeIndex());
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    if (!doc) return;
    {
        // The wait cursor covers only the filtering; the views refresh after it is gone.
        WaitCursor wait;
        MaskFilter(doc->Picture(), source, dlg.Mask(), App().FilterLayerMask());
    }
    doc->RefreshViews(false);
}

}  // namespace ProcessingCommands
