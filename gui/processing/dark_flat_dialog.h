#pragma once
// "Dunkelstrom- / Flatfieldkorrektur": dark and flat files, their switches,
// the dark divisor, the flat factor (or the flat's mean) and the addend.

#include <QDialog>

#include "core/processing/dark_flat.h"

struct AppSettings;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CDarkFlatDlg : public QDialog {
    Q_OBJECT
public:
    CDarkFlatDlg(AppSettings& settings, QWidget* parent);
    void accept() override;

    // The parameters confirmed with OK (flat factor 0 when automatic).
    DarkFlatParams Params() const;
    QString DarkFile() const;
    QString FlatFile() const;

    QCheckBox* DarkBox() const { return m_useDark; }
    QCheckBox* FlatBox() const { return m_useFlat; }
    QCheckBox* AutoFactorBox() const { return m_autoFactor; }
    QLineEdit* DarkFileEdit() const { return m_darkFile; }
    QLineEdit* FlatFileEdit() const { return m_flatFile; }
    QLineEdit* DivisorEdit() const { return m_divisor; }
    QLineEdit* FactorEdit() const { return m_factor; }
    QLineEdit* AddendEdit() const { return m_addend; }

    // The correction can also take a bias off first and scale the dark to
    // each picture's exposure time: this adds the bias file and the switch
    // (from and to the settings). With either, the dark divisor does not apply.
    void ShowBiasAndScaling();
    bool UseBias() const;
    QString BiasFile() const;
    bool ScaleDark() const;
    QCheckBox* BiasBox() const { return m_useBias; }
    QLineEdit* BiasFileEdit() const { return m_biasFile; }
    QCheckBox* ScaleDarkBox() const { return m_scaleDark; }

    // The composite's lists also replace the pixels of a defect map: this
    // adds the row "Fehlerpixel ersetzen" with the map's file.
    void ShowDefectMap(bool use, const QString& path);
    bool UseDefectMap() const;
    QString DefectMapFile() const;
    QCheckBox* DefectMapBox() const { return m_useDefects; }
    QLineEdit* DefectMapEdit() const { return m_defects; }

private:
    void ChooseFile(QLineEdit* edit, QCheckBox* box);
    AppSettings& m_settings;
    QCheckBox* m_useDark;
    QCheckBox* m_useFlat;
    QCheckBox* m_autoFactor;
    QLineEdit* m_darkFile;
    QLineEdit* m_flatFile;
    QLineEdit* m_divisor;
    QLineEdit* m_factor;
    QLineEdit* m_addend;
    void UpdateDivisor();
    QGroupBox* m_darkGroup = nullptr;
    QGroupBox* m_flatGroup = nullptr;
    QCheckBox* m_useBias = nullptr;
    QLineEdit* m_biasFile = nullptr;
    QCheckBox* m_scaleDark = nullptr;
    QLabel* m_biasFormula = nullptr;
    QCheckBox* m_useDefects = nullptr;
    QLineEdit* m_defects = nullptr;
    float m_divisorValue = 1.0f;
    float m_factorValue = 10000.0f;
    int m_addendValue = 0;
};
