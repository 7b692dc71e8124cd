#pragma once
// "Speicherausnutzung": the memory limit for the artefact rejection of
// composites, 10 … 1024 MB.

#include <QDialog>

class QLineEdit;

class MemoryDialog : public QDialog {
public:
    MemoryDialog(int megabytes, QWidget* parent);
    int Value() const { return m_value; }
    void accept() override;

private:
    QLineEdit* m_edit;
    int m_value;
};
