#pragma once
// The dialogs' range checks: on OK every field is read and checked; a value
// outside its range gives a German message naming the range, and the focus
// goes back into the field.

#include <QString>

class QDialog;
class QLineEdit;

bool CheckIntRange(QLineEdit* edit, int low, int high, int* value);
bool CheckDoubleRange(QLineEdit* edit, double low, double high, double* value);
bool CheckTextLength(QLineEdit* edit, int maxLength, QString* value);

// Enter in an edit field first moves the focus to the OK button (so that the
// field's own update runs); a second Enter or a click confirms. Returns true
// when the dialog may confirm now.
bool FocusOnOkFirst(QDialog* dialog);
