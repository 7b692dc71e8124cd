#pragma once
// "Overlayeigenschaften": how an overlay image is painted into a composite's
// overlay — which colours count as inactive, whether painted colours add to
// the image, and the inversion of the image's window (applied at once).

#include <QDialog>

struct AppSettings;
class CWinVeloriumView;
class QCheckBox;
class QRadioButton;

class COverlayPropsDlg : public QDialog {
    Q_OBJECT
public:
    // `view` may be null (the image has no window): "Invertiert" is then off.
    COverlayPropsDlg(AppSettings& settings, CWinVeloriumView* view, QWidget* parent);
    void accept() override;

    int Filter() const;  // 0 white … 3 black
    bool Transparent() const;
    QCheckBox* InvertBox() const { return m_invert; }
    QCheckBox* TransparentBox() const { return m_transparent; }
    QRadioButton* FilterButton(int i) const { return m_filter[i]; }

private:
    AppSettings& m_settings;
    CWinVeloriumView* m_view;
    QCheckBox* m_invert;
    QCheckBox* m_transparent;
    QRadioButton* m_filter[4];
};
