#pragma once
// "Zu Graubild konvertieren": the weights of red, green and blue, whether the
// view's colour weights count as well, and the preview.

#include "core/processing/conversions.h"
#include "gui/processing/processing_dialog.h"

class QCheckBox;
class QLineEdit;

class CGrayDlg : public CProcessingDlg {
    Q_OBJECT
public:
    CGrayDlg(CWinVeloriumView* view, AppSettings& settings, QWidget* parent);
    void accept() override;
    std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) override;

    const GrayWeights& Weights() const { return m_weights; }
    bool UseDisplayWeights() const;
    QLineEdit* WeightEdit(int channel) const { return m_edits[channel]; }
    QCheckBox* DisplayWeightsBox() const { return m_useDisplay; }
    void SetNatural();
    void ForceSumOne();

private:
    void ShowWeights();
    void TakeWeight(int channel);
    GrayWeights m_weights{};
    QLineEdit* m_edits[3];
    QCheckBox* m_useDisplay;
};
