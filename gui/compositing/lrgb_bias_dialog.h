#pragma once
// "LRGB Bias-Werte": the four background levels (L, R, G, B) a view of an
// LRGB picture subtracts before it forms the colours — the current ones, the
// new ones to edit, the automatic determination and a preview.

#include <QDialog>
#include <QPointer>
#include <array>
#include <cstdint>

class CPreviewWnd;
class CWinVeloriumView;
class QLineEdit;
struct AppSettings;

class CLrgbBiasDlg : public QDialog {
    Q_OBJECT
public:
    // `preset`: the new values filled in by the caller (else the view's current ones).
    CLrgbBiasDlg(CWinVeloriumView* view, AppSettings& settings, QWidget* parent,
                 const std::array<std::int16_t, 4>* preset = nullptr);
    ~CLrgbBiasDlg() override;
    void accept() override;

    // "Automatisch ermitteln", "Übernehmen", "Vorschau...".
    void OnAutomatic();
    bool OnApply();
    void OnPreview();

    QLineEdit* OldEdit(int i) const { return m_old[i]; }
    QLineEdit* NewEdit(int i) const { return m_new[i]; }
    CPreviewWnd* Preview() const { return m_preview; }

private:
    // The new fields, checked; false (message shown) when one is out of range.
    bool ReadNew(std::array<std::int16_t, 4>* values);
    std::array<std::int16_t, 4> NewValuesOrOld() const;

    CWinVeloriumView* m_view;
    AppSettings& m_settings;
    QLineEdit* m_old[4];
    QLineEdit* m_new[4];
    CPreviewWnd* m_preview = nullptr;  // a child of the dialog
};

// The view commands "LRGB-Bias Werte setzen..." and, with atMenuPoint, "&LRGB
// Bias hier ermitteln..." (the sky level around the clicked point is preset).
// OK marks the document modified and redraws its views.
void LrgbBiasCommand(CWinVeloriumView* view, bool atMenuPoint);
