#pragma once
// "Druck-Seite Einrichten" and its "Druckereigenschaften und
// Spezialeinstellungen" dialog: placement, size, tiles and colour output of a
// printed picture.

#include <QDialog>

#include "core/display/print_layout.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPrinter;
class QRadioButton;

class CPrintSetupDlg : public QDialog {
    Q_OBJECT
public:
    // What the user chose besides OK and cancel.
    enum Result { Cancelled = 0, Ok = 1, Preview = 2, Print = 3 };
    CPrintSetupDlg(const PrintSettings& settings, QPrinter& printer, QWidget* parent);
    PrintSettings Settings() const { return m_settings; }
    // Validates and takes the fields; false (message shown) when one is out of range.
    bool TakeFields();
    QLineEdit* Field(const char* name) const;

private:
    void Fill();
    void UpdateEnabled();
    void Finish(int result);

    PrintSettings m_settings;
    QPrinter& m_printer;
    QLabel* m_printerName = nullptr;
    QButtonGroup* m_placement = nullptr;
    QButtonGroup* m_grid = nullptr;
    QButtonGroup* m_size = nullptr;
};

class CPrintAdvancedDlg : public QDialog {
    Q_OBJECT
public:
    CPrintAdvancedDlg(const PrintSettings& settings, const QPrinter& printer, QWidget* parent);
    PrintSettings Settings() const { return m_settings; }
    bool TakeFields();
    QLineEdit* Field(const char* name) const;

private:
    PrintSettings m_settings;
    QButtonGroup* m_colour = nullptr;
    QButtonGroup* m_scale = nullptr;
};
