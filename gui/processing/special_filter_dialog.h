#pragma once
// "Spezialfilter": the seven edge masks (Laplace, Prewitt, Sobel), the layer
// choice and the preview. The result is shown centred on 0.

#include <QList>

#include "gui/processing/processing_dialog.h"

class QRadioButton;

class CSpecialFilterDlg : public CProcessingDlg {
    Q_OBJECT
public:
    CSpecialFilterDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask, QWidget* parent);
    void accept() override;
    std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) override;
    int Type() const;
    QRadioButton* TypeButton(int type) const { return m_types[type]; }

private:
    QList<QRadioButton*> m_types;
};
