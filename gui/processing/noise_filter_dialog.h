/*
 * Declares the noise filter dialog. The options live in two radio button lists and a threshold
 * edit, and are read back through MaskIndex, FilterType and Threshold; the button accessors give
 * direct access to the widgets.
 */
#pragma once
// "Rauschfilter": neighbourhood shape, filter type (maximum, minimum, median,
// threshold), the threshold, the layer choice and the preview.

#include <QList>

#include "gui/processing/processing_dialog.h"

class QLineEdit;
class QRadioButton;

class CNoiseFilterDlg : public CProcessingDlg {
    Q_OBJECT
public:
    CNoiseFilterDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask, QWidget* parent);
    void accept() override;
    std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) override;

    int MaskIndex() const;
    int FilterType() const;
    int Threshold() const { return m_threshold; }
    // Valid indexes are 0 to 2 for masks and 0 to 3 for types, matching the buttons the
    // constructor creates.
    QRadioButton* MaskButton(int i) const { return m_masks[i]; }
    QRadioButton* TypeButton(int i) const { return m_types[i]; }
    QLineEdit* ThresholdEdit() const { return m_thresholdEdit; }

private:
    QList<QRadioButton*> m_masks;
    QList<QRadioButton*> m_types;
    QLineEdit* m_thresholdEdit;
    // Replaced from the settings in the constructor. After that it changes only to a threshold
    // that passed a range check.
    int m_threshold = 100;
};
