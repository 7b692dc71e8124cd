/*
 * A dialog that runs automatic star registration over a composite job and shows one table row per
 * exposure. The constructor fills its fields from options kept for the whole session. Run checks
 * the fields and stores them as those options. It then calls RegisterJob with a RunReporter, which
 * collects messages and drives a progress window through Cancelled. Fill turns the JobRegistration
 * into the table. m_registered becomes true only after a run that was neither cancelled nor
 * failed.
 */
#include "gui/analysis/auto_register_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

namespace {

// The options of the last run in this session.
RegisterOptions& LastOptions() {
    // A function-local static, so values entered in one dialog appear as defaults in the next for
    // the rest of the process.
    static RegisterOptions options;
    return options;
}

// The run's messages, gathered, and its progress window: the registration
// asks Cancelled before each exposure, which is where its "Abbrechen" counts
// and the bar moves on.
class RunReporter : public CompositeReporter {
public:
    RunReporter(QWidget* parent, int exposures)
        : m_progress("Sterne suchen und zuordnen …", "Abbrechen", 0, std::max(1, exposures), parent) {
        m_progress.setWindowTitle("Automatisch registrieren");
        m_progress.setWindowModality(Qt::WindowModal);
        m_progress.setMinimumDuration(400);
        // Without this, reaching the maximum would reset the dialog before the registration
        // returns and Run closes it.
        m_progress.setAutoReset(false);
        m_progress.setValue(0);
    }
    QStringList lines;
    void Message(const std::string& text) override { lines << QString::fromStdString(text); }
    bool Cancelled() override {
        // Each call is one exposure begun. m_done is clamped to the maximum so extra calls do not
        // push the value past it.
        m_progress.setValue(std::min(m_done++, m_progress.maximum()));
        // Lets the window repaint and the cancel button be pressed while the registration runs on
        // this thread.
        QCoreApplication::processEvents();
        return m_progress.wasCanceled();
    }
    QProgressDialog& Progress() { return m_progress; }

private:
    QProgressDialog m_progress;
    int m_done = 0;
};

// The exposures a run registers: every enabled entry but the reference.
int ExposureCount(const CompositeJob& job) {
    int n = 0;
    // Lists from 0 up to and including OverallList(), bounded by the list count, plus enabled
    // overlay entries. For example, 5 and 3 enabled entries and 1 overlay give 9 − 1 = 8.
    for (int l = 0; l <= job.OverallList() && l < int(job.lists.size()); ++l)
        for (const CompositeEntry& e : job.lists[l].entries) n += e.enabled;
    for (const OverlayEntry& e : job.overlay) n += e.enabled;
    return std::max(0, n - 1);
}

QString Number(double v, int decimals) { return QString::number(v, 'f', decimals); }

}  // namespace

CAutoRegisterDlg::CAutoRegisterDlg(QWidget* parent, CompositeJob& job) : QDialog(parent), m_job(job) {
    setWindowTitle("Automatisch registrieren");
    const RegisterOptions& last = LastOptions();
    // The fields start from the last session values, shown with the same decimals the range checks
    // below accept.
    m_sigma = new QLineEdit(Number(last.detection.sigma, 1), this);
    m_minMatches = new QLineEdit(QString::number(last.matching.minMatches), this);
    m_keep = new QLineEdit(Number(last.keepBestPercent, 0), this);
    m_maxFwhm = new QLineEdit(Number(last.maxFwhm, 1), this);
    for (QLineEdit* e : {m_sigma, m_minMatches, m_keep, m_maxFwhm}) e->setMaximumWidth(80);
    auto* form = new QFormLayout;
    form->addRow("Schwelle (Vielfaches des Rauschens):", m_sigma);
    form->addRow("Mindestzahl gemeinsamer Sterne:", m_minMatches);
    form->addRow("Nur die besten Bilder behalten (% nach FWHM):", m_keep);
    form->addRow("Größte FWHM in Pixel (0 = keine Grenze):", m_maxFwhm);

    m_summary = new QLabel(QString("Die Referenzpunkte aller Bilder der Listen werden aus den Sternen bestimmt, "
                                   "mit %1 Referenzpunkt(en) wie im Komposit eingestellt.")
                               .arg(job.referencePoints),
                           this);
    m_summary->setWordWrap(true);
    m_table = new QTableWidget(0, 8, this);
    m_table->setHorizontalHeaderLabels({"Liste", "Nr.", "Datei", "Sterne", "Paare", "RMS", "FWHM", "Ergebnis"});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setMinimumSize(720, 240);
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_run = new QPushButton("Registrieren", this);
    m_run->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_run, QDialogButtonBox::ActionRole);
    buttons->addButton("Schließen", QDialogButtonBox::RejectRole);
    connect(m_run, &QPushButton::clicked, this, [this] { Run(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
}

bool CAutoRegisterDlg::Run() {
    double sigma = 0, keep = 0, maxFwhm = 0;
    int minMatches = 0;
    // If any field is out of range, Run returns false before the session options or the table are
    // touched.
    if (!CheckDoubleRange(m_sigma, 0.5, 1000.0, &sigma) || !CheckIntRange(m_minMatches, 3, 100000, &minMatches) ||
        !CheckDoubleRange(m_keep, 1.0, 100.0, &keep) || !CheckDoubleRange(m_maxFwhm, 0.0, 1000.0, &maxFwhm))
        return false;
    // The options are stored before the run, so they are kept even when it is cancelled or fails.
    RegisterOptions& options = LastOptions();
    options.detection.sigma = float(sigma);
    options.matching.minMatches = minMatches;
    options.keepBestPercent = float(keep);
    options.maxFwhm = float(maxFwhm);

    RunReporter messages(this, ExposureCount(m_job));
    JobRegistration result;
    {
        // The wait cursor is scoped to RegisterJob alone and is gone before any message box
        // appears.
        WaitCursor wait;
        result = RegisterJob(m_job, options, messages);
    }
    messages.Progress().close();
    if (result.cancelled) {
        m_table->setRowCount(0);
        m_summary->setText("Abgebrochen: die Referenzpunkte sind unverändert.");
        return false;
    }
    // The table is filled even for a failed run, so each row's error can be seen next to the
    // collected messages.
    Fill(result);
    if (!result.ok) {
        QMessageBox::information(this, "Automatisch registrieren",
                                 messages.lines.isEmpty() ? QString("Es wurde kein Bild registriert!")
                                                          : messages.lines.join("\n"));
        return false;
    }
    int good = 0;
    // Counts exposures that registered and were not rejected, leaving out the reference; the
    // divisor below also leaves out one entry for it.
    for (const EntryRegistration& e : result.entries) good += e.result.ok && !e.rejected && !e.reference;
    m_summary->setText(QString("%1 von %2 Bildern registriert. Mit „Alle Referenzpunkte setzen“ lassen sich die "
                               "gefundenen Punkte Bild für Bild prüfen.")
                           .arg(good)
                           .arg(int(result.entries.size()) - 1));
    m_registered = true;
    return true;
}

void CAutoRegisterDlg::Fill(const JobRegistration& result) {
    m_table->setRowCount(int(result.entries.size()));
    int row = 0;
    for (const EntryRegistration& e : result.entries) {
        const ExposureQuality& q = e.result.quality;
        // Rejected entries count as failed here even when their own result is ok; their whole row
        // is drawn in red.
        const bool ok = e.result.ok && !e.rejected;
        QString outcome = ok ? (e.reference ? "Referenzbild" : "registriert") : QString::fromStdString(e.result.error);
        // m_listName, if set, names the list; otherwise the list and entry numbers are shown
        // starting at 1.
        const QStringList cells = {m_listName ? m_listName(e.list) : QString::number(e.list + 1),
                                   QString::number(e.index + 1),
                                   QString::fromStdString(e.name),
                                   QString::number(q.stars),
                                   e.reference ? QString() : QString::number(q.matched),
                                   e.reference || !e.result.ok ? QString() : Number(q.rms, 3),
                                   Number(q.fwhm, 2),
                                   outcome};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (!ok) item->setForeground(QColor(180, 0, 0));
            m_table->setItem(row, c, item);
        }
        ++row;
    }
    m_table->resizeColumnsToContents();
}
