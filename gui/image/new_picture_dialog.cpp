/*
 * Builds the new-picture dialog from the stored settings, clamping each value into the range its
 * control allows. The pixel count and memory are recomputed on every change of size, type, layer
 * count or overlay. On OK, FocusOnOkFirst is checked first, and then the values are written back
 * to the same settings object.
 */
#include "gui/image/new_picture_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/image/new_document_request.h"
#include "core/settings/app_settings.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/dialog_buttons.h"

CNewPictureDlg::CNewPictureDlg(AppSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
    setWindowTitle("Neues Bilddokument erstellen:");
    auto* form = new QFormLayout;
    m_width = new QSpinBox(this);
    m_height = new QSpinBox(this);
    for (QSpinBox* s : {m_width, m_height}) s->setRange(kMinPictureSize, kMaxPictureSize);
    m_width->setValue(std::clamp(settings.m_Reg_nNewPicture_nSizeX, kMinPictureSize, kMaxPictureSize));
    m_height->setValue(std::clamp(settings.m_Reg_nNewPicture_nSizeY, kMinPictureSize, kMaxPictureSize));
    m_layers = new QSpinBox(this);
    m_layers->setRange(1, kMaxUserLayers);
    m_layers->setValue(std::clamp(settings.m_Reg_nNewPicture_nLayers, 1, kMaxUserLayers));
    m_type = new QComboBox(this);
    // There is one entry per image type from BW_IMAGE to USERDEFINED_IMAGE, so the combo index is
    // the type value minus one; Recompute and accept both rely on this.
    for (ImageType t = BW_IMAGE; t <= USERDEFINED_IMAGE; ++t) {
        std::string name;
        GetTypeName(&name, &t, nullptr, nullptr);
        m_type->addItem(QString::fromStdString(name));
    }
    // A stored type outside 1..5 is clamped; e.g. 0 selects the first entry and 9 the fifth.
    m_type->setCurrentIndex(std::clamp(settings.m_Reg_nNewPicture_nType, 1, 5) - 1);
    m_overlay = new QCheckBox("+ Beschriftungsebene", this);
    m_overlay->setChecked(settings.m_Reg_nNewPicture_bOverlay != 0);
    m_pixels = new QLabel(this);
    m_memory = new QLabel(this);
    form->addRow("X-Größe:", m_width);
    form->addRow("Y-Größe:", m_height);
    form->addRow("Format:", m_type);
    form->addRow("Ebenen:", m_layers);
    form->addRow("", m_overlay);
    form->addRow("Pixelzahl:", m_pixels);
    form->addRow("Speicher (kB):", m_memory);

    auto* buttons = MakeOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    for (QSpinBox* s : {m_width, m_height, m_layers})
        connect(s, &QSpinBox::valueChanged, this, &CNewPictureDlg::Recompute);
    connect(m_type, &QComboBox::currentIndexChanged, this, &CNewPictureDlg::Recompute);
    connect(m_overlay, &QCheckBox::toggled, this, &CNewPictureDlg::Recompute);
    // Called once so the labels and the layer count are filled before the dialog is shown.
    Recompute();
}

void CNewPictureDlg::Recompute() {
    const ImageType type = static_cast<ImageType>(m_type->currentIndex() + 1);
    const NewPictureFigures f =
        ComputeNewPictureFigures(type, m_width->value(), m_height->value(), m_layers->value(), m_overlay->isChecked());
    // Without the blocker, setting the layer spin box would fire valueChanged and call Recompute
    // again.
    const QSignalBlocker block(m_layers);
    m_layers->setValue(f.layers);
    // Only the user-defined type lets the user choose the layer count; for other types the value
    // comes from ComputeNewPictureFigures.
    m_layers->setEnabled(type == USERDEFINED_IMAGE);
    m_pixels->setText(QString::number(f.pixels));
    m_memory->setText(QString::number(f.kilobytes));
}

QString CNewPictureDlg::PixelText() const { return m_pixels->text(); }
QString CNewPictureDlg::MemoryText() const { return m_memory->text(); }

void CNewPictureDlg::accept() {
    // When FocusOnOkFirst answers false, the dialog stays open and the settings are left
    // untouched.
    if (!FocusOnOkFirst(this)) return;
    m_settings.m_Reg_nNewPicture_nSizeX = m_width->value();
    m_settings.m_Reg_nNewPicture_nSizeY = m_height->value();
    m_settings.m_Reg_nNewPicture_nLayers = m_layers->value();
    m_settings.m_Reg_nNewPicture_nType = m_type->currentIndex() + 1;
    m_settings.m_Reg_nNewPicture_bOverlay = m_overlay->isChecked() ? 1 : 0;
    QDialog::accept();
}
