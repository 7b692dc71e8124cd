#pragma once
// "Neues Bilddokument erstellen:": size, type, layer count and overlay of a
// new blank picture, with the pixel count and memory shown as they change.
// On OK the values are stored in the settings the dialog starts from.

#include <QDialog>

struct AppSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class CNewPictureDlg : public QDialog {
    Q_OBJECT
public:
    CNewPictureDlg(AppSettings& settings, QWidget* parent);
    void accept() override;

    // For tests: the shown figures.
    QString PixelText() const;
    QString MemoryText() const;

private:
    void Recompute();
    AppSettings& m_settings;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QSpinBox* m_layers;
    QComboBox* m_type;
    QCheckBox* m_overlay;
    QLabel* m_pixels;
    QLabel* m_memory;
};
