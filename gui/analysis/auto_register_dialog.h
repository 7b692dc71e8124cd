#pragma once
// "Automatisch registrieren": finds the reference points of every listed
// exposure from its stars. The options (threshold, minimum of common stars,
// rejection of poor exposures) sit above a table that shows per entry the
// stars found, the stars matched, the residual of the fit and the median
// FWHM, or why the entry could not be registered and was switched off.

#include <QDialog>
#include <functional>

#include "core/analysis/auto_register.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CAutoRegisterDlg : public QDialog {
    Q_OBJECT
public:
    // Works on `job` in place (the composite dialog's lists).
    CAutoRegisterDlg(QWidget* parent, CompositeJob& job);

    // Reads and checks the options, registers, fills the table. False when
    // an option is out of range or nothing could be registered.
    bool Run();
    bool Registered() const { return m_registered; }
    // The list name shown for list `list` (−1: the overlay list).
    void SetListNames(std::function<QString(int)> names) { m_listName = std::move(names); }

    QTableWidget* Table() const { return m_table; }
    QLineEdit* SigmaEdit() const { return m_sigma; }
    QLineEdit* MinMatchesEdit() const { return m_minMatches; }
    QLineEdit* KeepEdit() const { return m_keep; }
    QLineEdit* MaxFwhmEdit() const { return m_maxFwhm; }

private:
    void Fill(const JobRegistration& result);

    CompositeJob& m_job;
    bool m_registered = false;
    std::function<QString(int)> m_listName;
    QLineEdit* m_sigma;
    QLineEdit* m_minMatches;
    QLineEdit* m_keep;
    QLineEdit* m_maxFwhm;
    QLabel* m_summary;
    QTableWidget* m_table;
    QPushButton* m_run;
};
