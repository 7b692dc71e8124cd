/*
 * Reads and checks the text of dialog edit fields. Each Check function parses or measures the
 * field, writes the out value only on success, and otherwise hands a German message to Refuse.
 * Refuse shows a warning titled like the field's window, puts the focus back into the field with
 * its text selected, and returns false. FocusOnOkFirst decides whether Enter may confirm the
 * dialog now or must first move the focus to the OK button.
 */
#include "gui/widgets/range_check.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Always returns false, so a check can return its result directly.
bool Refuse(QLineEdit* edit, const QString& message) {
    QMessageBox::warning(edit->window(), edit->window()->windowTitle(), message);
    edit->setFocus();
    edit->selectAll();
    return false;
}

// Accepts a decimal point or a decimal comma.
bool ParseDouble(const QString& text, double* value) {
    bool ok = false;
    QString t = text.trimmed();
    // Turning commas into points and then parsing with the C locale reads "2,5" and "2.5" both as
    // 2.5, whatever the system locale is.
    t.replace(',', '.');
    *value = QLocale::c().toDouble(t, &ok);
    return ok;
}

}  // namespace

bool CheckIntRange(QLineEdit* edit, int low, int high, int* value) {
    bool ok = false;
    // toInt refuses fractions, so "2.5" fails instead of being cut to 2. The bounds low and high
    // are both allowed.
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) return Refuse(edit, "Geben Sie eine ganze Zahl ein.");
    if (v < low || v > high) return Refuse(edit, QString("Geben Sie eine ganze Zahl zwischen %1 und %2 ein.").arg(low).arg(high));
    *value = v;
    return true;
}

bool CheckDoubleRange(QLineEdit* edit, double low, double high, double* value) {
    double v = 0;
    if (!ParseDouble(edit->text(), &v)) return Refuse(edit, "Geben Sie eine Zahl ein.");
    if (v < low || v > high)
        return Refuse(edit, QString("Geben Sie eine Zahl zwischen %1 und %2 ein.").arg(low).arg(high));
    *value = v;
    return true;
}

bool CheckTextLength(QLineEdit* edit, int maxLength, QString* value) {
    if (edit->text().size() > maxLength)
        return Refuse(edit, QString("Geben Sie nicht mehr als %1 Zeichen ein.").arg(maxLength));
    *value = edit->text();
    return true;
}

bool FocusOnOkFirst(QDialog* dialog) {
    QWidget* focus = dialog->focusWidget();
    // When the focus is on anything other than an edit or spin box, such as a button, the dialog
    // may confirm at once.
    if (!qobject_cast<QLineEdit*>(focus) && !qobject_cast<QAbstractSpinBox*>(focus)) return true;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        // The default button, or else any button labelled OK, takes the focus. Returning false
        // holds back this confirmation.
        if (b->isDefault() || b->text() == "OK") {
            b->setFocus();
            return false;
        }
    }
    // No such button was found, so the dialog confirms anyway.
    return true;
}
