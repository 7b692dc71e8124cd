#pragma once
// "Unscharfe Maske": the blur mask (weak … strong), the factors of original
// and mask, "stärker" / "schwächer", the layer choice and the preview.

#include "gui/processing/processing_dialog.h"

class QLineEdit;
class QSlider;

class CUnsharpMaskDlg : public CProcessingDlg {
    Q_OBJECT
public:
    CUnsharpMaskDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask, QWidget* parent);
    void accept() override;
    std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) override;

    int MaskIndex() const;
    float Original() const { return m_original; }
    float MaskFactor() const { return m_mask; }
    QSlider* Slider() const { return m_slider; }
    QLineEdit* OriginalEdit() const { return m_originalEdit; }
    QLineEdit* MaskEdit() const { return m_maskEdit; }
    void Stronger();
    void Weaker();

private:
    void ShowFactors();
    // Takes an edited factor over when it is a number in 0 … 1000.
    void TakeFactor(QLineEdit* edit, float* factor);
    QSlider* m_slider;
    QLineEdit* m_originalEdit;
    QLineEdit* m_maskEdit;
    float m_original = 3.0f;
    float m_mask = 2.0f;
};
