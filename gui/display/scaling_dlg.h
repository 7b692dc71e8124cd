/*
 * Declares the scaling tool window, which follows one view as a CToolWindow and holds its
 * controls: black, white and weight edits for each of three channels, the exponent, the lookup
 * type with its stretch parameter, the presets, a reset button and six step buttons. Attach fills
 * the controls from the followed view, and the handlers act on it.
 */
#pragma once
// "Skalierung": black and white values, weights, exponent and lookup-table
// options of the followed view, the automatic-scaling presets and the step
// buttons for brightness, contrast and gamma.

#include "gui/display/tool_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
enum class ScalingStep;

class CScalingDlg : public CToolWindow {
    Q_OBJECT
public:
    CScalingDlg(std::uint32_t& windowPoint, QWidget* parent);
    void Attach(CWinVeloriumView* view) override;
    // Re-attaching to the same view reads every value again after each repaint; m_view is a
    // QPointer, so once the view is destroyed this passes null.
    void ViewPainted() override { Attach(m_view); }

    // Handlers (also driven by the tests).
    void OnBlackWhiteEdited(int channel, bool black);
    void OnWeightEdited();
    void OnExponentEdited();
    void OnPreset(int index);
    void OnStep(ScalingStep step);
    void OnReset();
    void OnLookupType(int index);
    void OnStretchParameterEdited();

    QLineEdit* BlackEdit(int channel) const { return m_black[channel]; }
    QLineEdit* WhiteEdit(int channel) const { return m_white[channel]; }
    QLineEdit* WeightEdit(int channel) const { return m_weight[channel]; }
    QLineEdit* ExponentEdit() const { return m_exponent; }
    QComboBox* PresetList() const { return m_preset; }
    QComboBox* LookupTypeList() const { return m_levelMode; }
    QLineEdit* StretchParameterEdit() const { return m_stretchParameter; }
    QPushButton* StepButton(ScalingStep step) const;

private:
    void SetText(QLineEdit* edit, const QString& text);
    void RedrawView();

    QLineEdit* m_black[3] = {};
    QLineEdit* m_white[3] = {};
    QLineEdit* m_weight[3] = {};
    QLineEdit* m_exponent = nullptr;
    QCheckBox* m_keepRatio = nullptr;
    QCheckBox* m_overlay = nullptr;
    QComboBox* m_levelMode = nullptr;
    QLineEdit* m_stretchParameter = nullptr;
    QLabel* m_stretchLabel = nullptr;
    QCheckBox* m_invert = nullptr;
    QCheckBox* m_periodic = nullptr;
    QComboBox* m_palette = nullptr;
    QComboBox* m_preset = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_steps[6] = {};
    bool m_filling = false;
};
