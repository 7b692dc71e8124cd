#pragma once
// "Hochpassfilter (schärfung)" and "Tiefpassfilter (glättung)": strength and
// mask size of the fixed mask tables, the layer choice and the preview.

#include "gui/processing/processing_dialog.h"

class QLabel;
class QSlider;

class CMaskFilterDlg : public CProcessingDlg {
    Q_OBJECT
public:
    CMaskFilterDlg(CWinVeloriumView* view, bool highpass, AppSettings& settings, std::uint32_t& layerMask,
                   QWidget* parent);
    void accept() override;
    std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) override;

    int SizeIndex() const;
    int StrengthIndex() const;
    // The chosen mask (slot size · 4 + strength of the filter's table).
    const float* Mask() const;
    QSlider* StrengthSlider() const { return m_strength; }
    QSlider* SizeSlider() const { return m_size; }

private:
    void ShowValues();
    bool m_highpass;
    QSlider* m_strength;
    QSlider* m_size;
    QLabel* m_strengthValue;
    QLabel* m_sizeValue;
};
