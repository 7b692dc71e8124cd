/*
 * Builds a dialog with two line edits filled with the current artefact-rejection limit and the
 * per-picture undo limit, and on OK checks both ranges before storing them for Value and
 * UndoValue.
 */
#include "gui/app/memory_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/widgets/range_check.h"
#include "gui/widgets/dialog_buttons.h"

MemoryDialog::MemoryDialog(int megabytes, int undoMegabytes, QWidget* parent)
    : QDialog(parent), m_value(megabytes), m_undoValue(undoMegabytes) {
    setWindowTitle("Speicherausnutzung");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Für \"Artefakte entfernen\" verwendeter, maximaler Speicher (MB):", this));
    m_edit = new QLineEdit(QString::number(megabytes), this);
    layout->addWidget(m_edit);
    layout->addWidget(new QLabel("Für \"Rückgängig\" je Bild verwendeter, maximaler Speicher (MB):", this));
    m_undoEdit = new QLineEdit(QString::number(undoMegabytes), this);
    layout->addWidget(m_undoEdit);
    auto* buttons = MakeOkCancelButtons(this);
    layout->addWidget(buttons);
}

// Both fields are checked before either is stored, so a failed check (say an undo entry of 0)
// returns with the dialog still open and Value and UndoValue unchanged.
void MemoryDialog::accept() {
    if (!FocusOnOkFirst(this)) return;
    int v = 0;
    if (!CheckIntRange(m_edit, 10, 1024, &v)) return;
    int undo = 0;
    if (!CheckIntRange(m_undoEdit, 1, 65536, &undo)) return;
    m_value = v;
    m_undoValue = undo;
    QDialog::accept();
}
