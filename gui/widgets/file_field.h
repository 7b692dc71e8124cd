#pragma once
// A file name field with its "Datei wählen..." button: the file dialog starts
// in the folder of the name already entered (else the working folder), and a
// chosen file fills the field and ticks the switch that uses it.

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "gui/app/velorium_app.h"

inline void ChooseFileInto(QWidget* parent, QLineEdit* edit, QCheckBox* box, const QString& title,
                           const QString& filter) {
    const QString start = edit->text().isEmpty() ? App().WorkingFolder() : QFileInfo(edit->text()).absolutePath();
    const QString file = QFileDialog::getOpenFileName(parent, title, start, filter);
    if (file.isEmpty()) return;
    edit->setText(file);
    if (box) box->setChecked(true);
}
