#pragma once
// "Ebene auswählen": one layer of a picture, or all of them, for the repairs.

#include <QDialog>

struct AppSettings;
class CPicture;
class QComboBox;

class CSingleLayerDlg : public QDialog {
    Q_OBJECT
public:
    CSingleLayerDlg(const CPicture& picture, AppSettings& settings, QWidget* parent);
    void accept() override;
    // The chosen entry: a layer index, or the layer count for "<Alle Ebenen>".
    int Layer() const;
    QComboBox* Combo() const { return m_combo; }

private:
    AppSettings& m_settings;
    QComboBox* m_combo;
};
