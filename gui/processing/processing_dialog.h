#pragma once
// The common frame of the processing dialogs: OK / Abbrechen, the
// "Vorschau..." button with its preview window, and the layer button of the
// filters ("Ebenen: Alle" / "Ebenen: Benutzerdefiniert"). A dialog builds its
// controls, says how its operation runs on a preview cut-out, and calls
// ParametersChanged when a control changed.

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QPointer>
#include <cstdint>

#include "gui/processing/preview_window.h"

struct AppSettings;
class CWinVeloriumView;
class QDialogButtonBox;
class QPushButton;

class CProcessingDlg : public QDialog {
    Q_OBJECT
public:
    CProcessingDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask, QWidget* parent);
    ~CProcessingDlg() override;

    // The dialog's operation on a preview cut-out, with its current parameters.
    virtual std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) = 0;

    void OpenPreview();
    CPreviewWnd* Preview() const { return m_preview; }
    QPushButton* LayerButton() const { return m_layerButton; }
    // Closes the preview with the dialog (OK or Abbrechen).
    void done(int result) override;

protected:
    // Re-renders an open preview.
    void ParametersChanged();
    QPushButton* MakePreviewButton();
    // The layer button; opens the layer selection on the view's picture.
    QPushButton* MakeLayerButton();
    QDialogButtonBox* MakeOkCancel();

    CWinVeloriumView* m_view;
    AppSettings& m_settings;
    std::uint32_t& m_layerMask;

private:
    QPointer<CPreviewWnd> m_preview;
    QPushButton* m_layerButton = nullptr;
};
