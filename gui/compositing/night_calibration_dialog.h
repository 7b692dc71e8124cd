#pragma once
// "Kalibrierung der Nacht": where the composite finds the bias, dark, flat
// and dark-flat frames of the lights (folders, patterns or master files),
// how each kind is combined into its master, the cosmetic correction, dark
// scaling and the folder the masters are kept in.

#include <QDialog>

#include "core/compositing/night_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CNightCalibrationDlg : public QDialog {
    Q_OBJECT
public:
    CNightCalibrationDlg(NightCalibrationSettings& settings, QWidget* parent);
    void accept() override;

    QCheckBox* ActiveBox() const { return m_active; }
    QLineEdit* SourceEdit(int kind) const { return m_sources[kind]; }
    QComboBox* MethodBox(int kind) const { return m_methods[kind]; }
    QCheckBox* CosmeticBox() const { return m_cosmetic; }
    QCheckBox* ScaleDarkBox() const { return m_scaleDark; }
    QCheckBox* RegisterBox() const { return m_register; }
    QLineEdit* MastersEdit() const { return m_masters; }

private:
    void ChooseFolder(QLineEdit* edit);
    void ChooseFiles(QLineEdit* edit);

    NightCalibrationSettings& m_settings;
    QCheckBox* m_active;
    QLineEdit* m_sources[NightCalibrationSettings::KindCount];
    QComboBox* m_methods[NightCalibrationSettings::KindCount];
    QCheckBox* m_cosmetic;
    QCheckBox* m_scaleDark;
    QCheckBox* m_register;
    QLineEdit* m_masters;
};
