#pragma once
// "Speicherausnutzung": the memory limit for the artefact rejection of
// composites, 10 … 1024 MB, and the memory each picture may keep for undoing
// its in-place commands, 1 … 65536 MB.

#include <QDialog>

class QLineEdit;

class MemoryDialog : public QDialog {
public:
    MemoryDialog(int megabytes, int undoMegabytes, QWidget* parent);
    int Value() const { return m_value; }
    int UndoValue() const { return m_undoValue; }
    void accept() override;

private:
    QLineEdit* m_edit;
    QLineEdit* m_undoEdit;
    int m_value;
    int m_undoValue;
};
