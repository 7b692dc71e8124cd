/*
 * Base of the processing dialogs. It owns a preview window that is created on first use and whose
 * builder calls the subclass's BuildPreview. It passes parameter changes on to the window while
 * the window is visible, and it closes the window when the dialog finishes. It also makes the
 * shared preview, layer and OK/Abbrechen/help buttons that each dialog puts into its layout.
 */
#include "gui/processing/processing_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include "gui/app/help_window.h"
#include "core/processing/layer_selection.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/layer_select_dialog.h"
#include "gui/widgets/dialog_buttons.h"

CProcessingDlg::CProcessingDlg(CWinVeloriumView* view, AppSettings& settings, std::uint32_t& layerMask,
                               QWidget* parent)
    : QDialog(parent), m_view(view), m_settings(settings), m_layerMask(layerMask) {}

// m_preview is a QPointer, so this deletes nothing once the window has already been destroyed.
CProcessingDlg::~CProcessingDlg() { delete m_preview; }

// The window is created once and then reused; it is this dialog's child, and its builder lambda
// captures this dialog.
void CProcessingDlg::OpenPreview() {
    if (!m_preview) {
        m_preview = new CPreviewWnd(
            m_view,
            [this](const CPicture& cut, const CPictureDisplay& display) { return BuildPreview(cut, display); },
            m_settings, this);
    }
    // Calling raise as well brings an already open window back to the front.
    m_preview->show();
    m_preview->raise();
}

// A hidden preview is not re-rendered.
void CProcessingDlg::ParametersChanged() {
    if (m_preview && m_preview->isVisible()) m_preview->UpdatePreview();
}

// The preview is modeless, so it has to be closed here along with the dialog.
void CProcessingDlg::done(int result) {
    if (m_preview) m_preview->close();
    QDialog::done(result);
}

QPushButton* CProcessingDlg::MakePreviewButton() {
    auto* b = new QPushButton("Vorschau...", this);
    // With autoDefault off, this button never becomes the default when it has focus, so Enter
    // keeps going to the dialog's default button.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, &CProcessingDlg::OpenPreview);
    return b;
}

QPushButton* CProcessingDlg::MakeLayerButton() {
    m_layerButton = new QPushButton(LayerButtonCaption(m_layerMask), this);
    m_layerButton->setAutoDefault(false);
    // The selection dialog works on the shared layer mask; the caption and the preview are
    // refreshed only when that dialog is accepted.
    connect(m_layerButton, &QPushButton::clicked, this, [this] {
        CLayerSelectDlg select(m_view->Document()->Picture(), m_layerMask, this);
        if (select.exec() != QDialog::Accepted) return;
        m_layerButton->setText(LayerButtonCaption(m_layerMask));
        ParametersChanged();
    });
    return m_layerButton;
}

QDialogButtonBox* CProcessingDlg::MakeOkCancel() {
    auto* buttons = MakeOkCancelButtons(this);
    AddHelpButton(buttons, this, kHelpProcessing);
    return buttons;
}
