/*
 * Collects calibration frames, a master kind, combination options and optional bias and dark
 * masters, then builds the master on a worker thread and opens it as a new document. The
 * constructor builds the widgets and restores the last session through LoadSettings. accept checks
 * the input, stores the settings, loads the subtraction masters and calls Run. Run swaps in a
 * ThreadProgress sink and polls it from a modal progress dialog until BuildMaster returns.
 * OpenResult then copies the finished picture into a document created by the main frame, and
 * MasterCommand reuses one dialog per main frame by its object name, so the frame list survives
 * between runs.
 */
#include "gui/compositing/master_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <future>
#include <mutex>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"
#include "core/processing/result_documents.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/qt_settings_store.h"
#include "gui/app/velorium_app.h"
#include "gui/compositing/combine_options_box.h"
#include "gui/formats/doc_manager_ex.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/file_field.h"

namespace {

// The reports of the background run, handed to the progress dialog: the
// core's progress calls come from the worker, the dialog reads them on a timer.
class ThreadProgress : public ProgressSink {
public:
    // Called on the worker thread; every member access holds the mutex because Read runs on the
    // GUI thread at the same time. The range is kept at least 1 so Read never divides by zero.
    void Begin(const std::string& label, int range, int, int) override {
        std::lock_guard lock(m_mutex);
        m_label = label;
        m_range = std::max(range, 1);
        m_position = 0;
    }
    void Advance(const std::string& label, int position) override {
        std::lock_guard lock(m_mutex);
        m_label = label;
        m_position = position;
    }
    void End() override {}
    // The label and the position in percent.
    std::pair<QString, int> Read() {
        std::lock_guard lock(m_mutex);
        // The product is taken in 64 bits because a position of 30,000,000 times 100 would
        // overflow int. Example: range 200 and position 50 give 25 percent.
        return {QString::fromStdString(m_label).trimmed(), int(100LL * m_position / m_range)};
    }

private:
    std::mutex m_mutex;
    std::string m_label;
    int m_range = 1, m_position = 0;
};

// Title of the new document: "Master-Dunkelbild" …
QString MasterTitle(MasterKind kind) { return QString("Master-") + MasterKindName(kind); }

}  // namespace

CMasterDlg::CMasterDlg(CMainFrame* frame) : QDialog(frame), m_frame(frame) {
    // This object name is what MasterCommand searches for when it reuses the dialog.
    setObjectName("MasterDialog");
    setWindowTitle("Masterbild erstellen");
    m_files = new QListWidget(this);
    m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_files->setMinimumSize(460, 180);
    auto* add = new QPushButton("Bilder &hinzufügen...", this);
    auto* remove = new QPushButton("&Entfernen", this);
    auto* clear = new QPushButton("&Alle entfernen", this);
    // With auto-default off, these helper buttons do not take over Enter when focused, so Enter
    // stays with the Create button.
    for (QPushButton* b : {add, remove, clear}) b->setAutoDefault(false);
    remove->setShortcut(QKeySequence::Delete);
    connect(add, &QPushButton::clicked, this, &CMasterDlg::OnAdd);
    connect(remove, &QPushButton::clicked, this, &CMasterDlg::OnRemove);
    connect(clear, &QPushButton::clicked, m_files, &QListWidget::clear);

    m_kind = new QComboBox(this);
    for (MasterKind k : {MasterKind::Bias, MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat})
        m_kind->addItem(MasterKindName(k));
    // The combo index is cast to MasterKind and back, so the items must be added in enum order.
    // The kind is set and its defaults loaded before the signal is connected, so this first
    // selection does not call OnKindChanged.
    m_kind->setCurrentIndex(int(MasterKind::Dark));
    m_combine = new CCombineOptionsBox(this, false);
    m_combine->Load(MasterCombineDefaults(MasterKind::Dark));
    connect(m_kind, &QComboBox::currentIndexChanged, this, &CMasterDlg::OnKindChanged);

    m_useBias = new QCheckBox("&Bias abziehen:", this);
    m_bias = new QLineEdit(this);
    m_useDark = new QCheckBox("&Dunkelbild abziehen:", this);
    m_dark = new QLineEdit(this);
    m_scale = new QCheckBox("Dunkelbild auf die Belichtungszeit der Bilder &skalieren", this);
    auto* chooseBias = new QPushButton("Datei wählen...", this);
    auto* chooseDark = new QPushButton("Datei wählen...", this);
    for (QPushButton* b : {chooseBias, chooseDark}) b->setAutoDefault(false);
    connect(chooseBias, &QPushButton::clicked, this, [this] { ChooseMaster(m_bias, m_useBias); });
    connect(chooseDark, &QPushButton::clicked, this, [this] { ChooseMaster(m_dark, m_useDark); });

    auto* fileButtons = new QVBoxLayout;
    fileButtons->addWidget(add);
    fileButtons->addWidget(remove);
    fileButtons->addWidget(clear);
    fileButtons->addStretch();
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_files, 1);
    fileRow->addLayout(fileButtons);
    auto* kindRow = new QHBoxLayout;
    auto* kindLabel = new QLabel("&Art des Masterbilds:", this);
    kindLabel->setBuddy(m_kind);
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(m_kind);
    kindRow->addStretch();
    auto* subtract = new QGroupBox("Vorher abziehen (Masterbilder)", this);
    auto* grid = new QGridLayout(subtract);
    grid->addWidget(m_useBias, 0, 0);
    grid->addWidget(m_bias, 0, 1);
    grid->addWidget(chooseBias, 0, 2);
    grid->addWidget(m_useDark, 1, 0);
    grid->addWidget(m_dark, 1, 1);
    grid->addWidget(chooseDark, 1, 2);
    grid->addWidget(m_scale, 2, 0, 1, 3);

    auto* buttons = MakeOkCancelButtons(this);
    buttons->button(QDialogButtonBox::Ok)->setText("&Erstellen");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Einzelbilder (alle gleich groß, vom selben Typ):", this));
    layout->addLayout(fileRow);
    layout->addLayout(kindRow);
    layout->addWidget(m_combine);
    layout->addWidget(subtract);
    layout->addWidget(buttons);
    // Runs last because it sets every widget and calls OnKindChanged.
    LoadSettings();
}

void CMasterDlg::LoadSettings() {
    // Without a store, m_settings keeps the values it was constructed with.
    if (QtSettingsStore* store = App().Store()) m_settings.Read(*store);
    // setCurrentIndex emits only when the index actually changes, so the call below is what
    // applies the enabling for the stored kind in every case.
    m_kind->setCurrentIndex(int(m_settings.kind));
    OnKindChanged();  // the kind's defaults, then what was used last
    m_combine->Load(m_settings.combine);
    m_useBias->setChecked(m_settings.useBias);
    m_bias->setText(QString::fromStdString(m_settings.biasPath));
    m_useDark->setChecked(m_settings.useDark);
    m_dark->setText(QString::fromStdString(m_settings.darkPath));
    m_scale->setChecked(m_settings.scaleDark);
}

void CMasterDlg::StoreSettings(const CombineOptions& combine) {
    m_settings.kind = MasterKind(m_kind->currentIndex());
    m_settings.combine = combine;
    m_settings.useBias = m_useBias->isChecked();
    // Paths are stored trimmed, the same way accept reads them.
    m_settings.biasPath = m_bias->text().trimmed().toStdString();
    m_settings.useDark = m_useDark->isChecked();
    m_settings.darkPath = m_dark->text().trimmed().toStdString();
    m_settings.scaleDark = m_scale->isChecked();
    // Without a store, the values live only in this dialog for the session.
    if (QtSettingsStore* store = App().Store()) {
        m_settings.Write(*store);
        store->Sync();
    }
}

void CMasterDlg::AddFiles(const QStringList& files) {
    // Every chosen path becomes one row, duplicates included, and accept passes the rows in list
    // order.
    for (const QString& f : files) m_files->addItem(f);
}

void CMasterDlg::OnAdd() {
    const QStringList files = QFileDialog::getOpenFileNames(this, "Bilder hinzufügen", App().WorkingFolder(),
                                                            CDocManagerEx::OpenFilterTexts().join(";;"));
    // Cancelling the file dialog returns an empty list and changes nothing, the working folder
    // included.
    if (files.isEmpty()) return;
    App().SetWorkingFolder(QFileInfo(files.first()).absolutePath());
    AddFiles(files);
}

// Deleting a QListWidgetItem removes it from its list, so this drops every selected row; with
// nothing selected it does nothing.
void CMasterDlg::OnRemove() { qDeleteAll(m_files->selectedItems()); }

void CMasterDlg::OnKindChanged() {
    const auto kind = MasterKind(m_kind->currentIndex());
    // A bias has nothing to subtract; the others propose their usual combination.
    const bool bias = kind == MasterKind::Bias;
    // For a bias, all five subtraction widgets are greyed out, and accept ignores them for that
    // kind even if they hold values.
    for (QWidget* w : std::initializer_list<QWidget*>{m_useBias, m_bias, m_useDark, m_dark, m_scale})
        w->setEnabled(!bias);
    // Any combination the user set is replaced by the new kind's defaults on every kind change.
    m_combine->Load(MasterCombineDefaults(kind));
    m_useDark->setText(kind == MasterKind::Flat ? "&Dunkelbild der Flatfields abziehen:" : "&Dunkelbild abziehen:");
}

void CMasterDlg::ChooseMaster(QLineEdit* edit, QCheckBox* box) {
    ChooseFileInto(this, edit, box, "Öffnen", CDocManagerEx::OpenFilterTexts().join(";;"));
}

// BuildMaster runs on a std::async thread while the GUI thread runs a modal progress dialog. sink,
// cancel and o are locals captured by reference, and they stay valid because work.get() below
// waits for the worker before this function returns.
std::unique_ptr<CPicture> CMasterDlg::Run(const MasterOptions& options) {
    ThreadProgress sink;
    std::atomic<bool> cancel{false};
    MasterOptions o = options;
    o.cancelled = [&cancel] { return cancel.load(); };
    // The core's progress calls go to sink for the run. The previous sink is put back only after
    // get(), when the worker can no longer report.
    ProgressSink* previous = SetProgressSink(&sink);
    auto work = std::async(std::launch::async, [&o] { return BuildMaster(o); });
    QProgressDialog progress("Masterbild wird erstellt...", "Abbrechen", 0, 100, this);
    progress.setWindowTitle("Masterbild erstellen");
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only if the run takes longer than 300 ms.
    progress.setMinimumDuration(300);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &progress, [&] {
        const auto [label, percent] = sink.Read();
        if (!label.isEmpty()) progress.setLabelText(label);
        // The value is held at 99 so that reaching the maximum cannot end the dialog, and only the
        // finished future closes it, via done(0). The timer fires only while exec() runs its event
        // loop.
        progress.setValue(std::min(percent, 99));
        if (work.wait_for(std::chrono::seconds(0)) == std::future_status::ready) progress.done(0);
    });
    // Cancel only raises the flag that o.cancelled reports. The worker decides when to stop, and
    // get() below blocks until it has.
    connect(&progress, &QProgressDialog::canceled, this, [&] { cancel = true; });
    poll.start(50);
    // A run that finishes within 20 ms never shows the dialog or enters exec().
    if (work.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) progress.exec();
    poll.stop();
    std::unique_ptr<CPicture> master;
    QString failure;
    try {
        // get() rethrows what BuildMaster threw. The two caught kinds become a message; failure
        // stays empty unless one of them was caught.
        master = work.get();
    } catch (const CTextException& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        failure = "Nicht genügend Speicherplatz vorhanden!";
    }
    SetProgressSink(previous);
    if (!failure.isEmpty()) QMessageBox::warning(this, "VeloriumXP", failure);
    return master;
}

void CMasterDlg::OpenResult(CPicture& master, MasterKind kind) {
    const PictureHeader& h = master.Header();
    CWinVeloriumDoc* doc = m_frame->CreateNewDocument(RequestFromSource(master, h.width, h.height), MasterTitle(kind));
    if (!doc) {
        QMessageBox::warning(this, "VeloriumXP", "Das Masterbild konnte nicht als neues Bild geöffnet werden!");
        return;
    }
    CPicture& picture = doc->Picture();
    // Pixels are copied row by row for each layer, since each layer is reached through row
    // pointers. The document's picture must have the master's layer count and size.
    for (int l = 0; l < h.layerCount; ++l)
        for (int y = 0; y < h.height; ++y) std::copy_n(h.layers[l][y], h.width, picture.Layer(l)[y]);
    picture.SetBayer(master.Bayer());
    picture.StoredParams() = master.StoredParams();
    // The pixels were written directly, so the cached histogram is marked stale before the views
    // redraw.
    picture.InvalidateHistogram();
    doc->RefreshViews(true);
}

void CMasterDlg::accept() {
    MasterOptions o;
    o.kind = MasterKind(m_kind->currentIndex());
    // An invalid combination keeps the dialog open. The settings are stored after this check but
    // before the file list is checked, so they are kept even when the list is empty.
    if (!m_combine->Store(o.combine)) return;
    StoreSettings(o.combine);
    for (int i = 0; i < m_files->count(); ++i) o.files.push_back(m_files->item(i)->text().toStdString());
    if (o.files.empty()) {
        QMessageBox::information(this, "VeloriumXP", "Bitte fügen Sie zuerst die Einzelbilder hinzu.");
        return;
    }
    // The memory budget is the configured RAM setting, never less than 16 MB.
    o.memoryMB = std::max(App().Settings().m_Reg_nSettings_Ram, 16);
    CPicture bias, dark;
    const bool subtract = o.kind != MasterKind::Bias;
    // Returns true without loading when the box is unchecked or the path is blank, which leaves
    // the picture unallocated. A file that fails to open shows the message, focuses its path and
    // stops accept.
    auto load = [this](QCheckBox* box, QLineEdit* edit, CPicture& picture, const char* what) -> bool {
        if (!box->isChecked() || edit->text().trimmed().isEmpty()) return true;
        try {
            OpenPictureFile(edit->text().trimmed().toStdString(), picture);
        } catch (const CTextException& e) {
            QMessageBox::warning(this, "VeloriumXP",
                                 QString("%1 konnte nicht geladen werden:\n%2").arg(what, QString::fromUtf8(e.what())));
            edit->setFocus();
            return false;
        }
        return true;
    };
    if (subtract) {
        if (!load(m_useBias, m_bias, bias, "Das Biasbild") || !load(m_useDark, m_dark, dark, "Das Dunkelstrombild"))
            return;
        // Only loaded masters are passed. bias and dark are locals that outlive the build, because
        // Run returns only after BuildMaster has finished.
        if (bias.IsAllocated()) o.bias = &bias;
        if (dark.IsAllocated()) o.dark = &dark;
        // Scaling needs a dark, so it is dropped when none was loaded. For a bias master, o keeps
        // its defaults for all three.
        o.scaleDark = o.dark && m_scale->isChecked();
    }
    std::unique_ptr<CPicture> master = Run(o);
    if (!master) return;  // the list and settings stay for another try
    OpenResult(*master, o.kind);
    QDialog::accept();
}

namespace MasterCommands {

void MasterCommand(CMainFrame* frame) {
    // The dialog is found by the object name set in the constructor. Being parented to the frame,
    // it is reused with its file list for as long as the frame exists.
    CMasterDlg* dlg = frame->findChild<CMasterDlg*>("MasterDialog");
    if (!dlg) dlg = new CMasterDlg(frame);
    // open() shows the dialog window-modal and returns at once.
    dlg->open();
}

}  // namespace MasterCommands
