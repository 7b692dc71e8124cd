/*
 * Implements the composite dialog, which edits one CompositeJob: a list per channel, an overall
 * list and an overlay list of entries with factors and reference points, plus the run options. The
 * table shows one list at a time. ShowGrid writes the selected list from m_job into the table and
 * StoreGrid reads the edits back, so actions that change the selection or the lists call StoreGrid
 * first and ShowGrid last; otherwise typed values would be lost or shown for the wrong entries.
 * Prepare keeps or renews the job and loads its options from the settings, and accept validates
 * the fields and writes them to both the job and the settings. Entries taken from open windows are
 * watched, so they vanish when their document closes.
 */
#include "gui/compositing/composite_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/common/text_exception.h"
#include "core/compositing/file_patterns.h"
#include "core/settings/app_settings.h"
#include "gui/app/qt_settings_store.h"
#include "gui/compositing/night_calibration_dialog.h"
#include "gui/analysis/auto_register_dialog.h"
#include "gui/app/main_frame.h"
#include "gui/compositing/combine_options_box.h"
#include "gui/app/velorium_app.h"
#include "gui/compositing/ref_point_dialog.h"
#include "gui/display/win_velorium_view.h"
#include "gui/formats/doc_manager_ex.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/dark_flat_dialog.h"
#include "gui/widgets/range_check.h"

namespace {

// Factor columns start at index 4; the reference-point columns follow the factors.
constexpr int kFixedColumns = 4;  // number, enabled box, open-view mark, file name
// Bits of the packed dark/flat setting; see OnDarkFlat.
constexpr int kDarkBit = 256, kFlatBit = 16, kAutoBit = 1;

QString TypeName(ImageType type) {
    std::string name;
    GetTypeName(&name, &type, nullptr, nullptr);
    return QString::fromStdString(name);
}

QString LayerName(ImageType type, int layer) {
    std::string name;
    const std::uint16_t l = std::uint16_t(layer);
    GetTypeName(&name, &type, &l, nullptr);
    return QString::fromStdString(name);
}

// Accepts a decimal point or comma; 0 for text that is no number.
float ParseFloat(const QString& text) {
    QString t = text.trimmed();
    t.replace(',', '.');
    // The comma becomes a point and the C locale parses the result, so input does not depend on
    // the system locale. Example: " 2,25 " gives 2.25.
    return QLocale::c().toFloat(t);
}

QString Format(float v, int decimals) { return QString::asprintf("%.*f", decimals, double(v)); }

// "Liste aller Ansichten": the open image windows, several may be chosen.
QList<CWinVeloriumView*> ChooseViews(CMainFrame* frame, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setWindowTitle("Liste aller Ansichten");
    auto* list = new QListWidget(&dlg);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QList<CWinVeloriumView*> views;
    for (CWinVeloriumDoc* doc : frame->Documents())
        for (CWinVeloriumView* v : doc->Views()) {
            // Views and list rows are appended in the same order, so row i stands for views[i].
            views << v;
            list->addItem(v->FrameTitle());
        }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QList<CWinVeloriumView*> chosen;
    // Cancel returns an empty list, and AddViews then adds nothing.
    if (dlg.exec() != QDialog::Accepted) return chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) chosen << views[i];
    return chosen;
}

}  // namespace

CCompositeDlg::CCompositeDlg(CMainFrame* frame, AppSettings& settings)
    : QDialog(frame), m_frame(frame), m_settings(settings) {
    setWindowTitle("Komposit / Summenbild erstellen");
    m_listBox = new QComboBox(this);
    m_rule = new QLabel(this);
    m_grid = new QTableWidget(this);
    m_grid->setObjectName("GRID");
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setMinimumSize(760, 220);
    m_refPoints = new QLineEdit(this);
    m_size = new QLineEdit(this);
    m_setAll = new QLineEdit(this);
    // Three edits for the red, green and blue weights, in that order.
    for (QLineEdit*& e : m_ratio) e = new QLineEdit(this);
    for (QLineEdit* e : {m_refPoints, m_size, m_setAll, m_ratio[0], m_ratio[1], m_ratio[2]}) e->setMaximumWidth(70);
    m_average = new QCheckBox("Bilder mitteln (=Alle Faktoren ignorieren)", this);
    m_artefacts = new QCheckBox("Artefakte entfernen", this);
    m_borders = new QCheckBox("Ränder automatisch entfernen", this);
    m_darkFlat = new QPushButton("Dunkel- und Flatfieldkorrektur: Aus", this);
    m_combine = new CCombineOptionsBox(this);
    m_debayer = new QComboBox(this);
    m_debayer->addItems({"Rohdaten einer Farbkamera: nicht entwickeln", "Rohdaten nach D&F entwickeln: RCD",
                         "Rohdaten nach D&F entwickeln: Bilinear", "Rohdaten nach D&F entwickeln: Superpixel"});
    m_debayer->setToolTip("Nur RGB: jedes Bild (Bayer-Matrix) wird nach der Dunkel- und Flatfieldkorrektur\n"
                          "zum Farbbild entwickelt; die Bilder stehen dann alle in der Gesamtbild-Liste.");

    auto button = [this](const QString& text, void (CCompositeDlg::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    QPushButton* addFile = button("Bild aus Datei hinzufügen", &CCompositeDlg::OnAddFiles);
    QPushButton* addView = button("Geöffnetes Bild hinzufügen", &CCompositeDlg::OnAddViews);
    QPushButton* addFolder = button("Ordner/Muster hinzufügen...", &CCompositeDlg::OnAddFolder);
    addFolder->setToolTip("Alle Bilder eines Ordners oder eines Musters (z. B. lights/*.fits), nach Namen sortiert");
    m_calibration = button("Kalibrierung: Aus", &CCompositeDlg::OnCalibration);
    m_calibration->setToolTip("Bias, Dunkelbilder und Flatfields der Nacht: Masterbilder erstellen und jedes Bild\n"
                              "vor dem Registrieren und Stapeln kalibrieren");
    // The night calibration settings come from the persistent store when there is one; otherwise
    // they keep their defaults.
    if (QtSettingsStore* store = App().Store()) m_night.Read(*store);
    QPushButton* setRefs = button("Alle Referenzpunkte setzen", &CCompositeDlg::OnSetAllReferencePoints);
    QPushButton* autoRefs = button("Automatisch registrieren...", &CCompositeDlg::OnRegisterAutomatically);
    QPushButton* setAll = button("Alle Faktoren dieser Liste setzen auf:", &CCompositeDlg::OnSetAllFactors);
    QPushButton* clear = button("Alle Listen Löschen", &CCompositeDlg::OnClearAll);
    QPushButton* forAll = button("...D&&F Einstellungen für alle Ebenen übernehmen", &CCompositeDlg::OnDarkFlatForAll);
    m_darkFlat->setAutoDefault(false);
    connect(m_darkFlat, &QPushButton::clicked, this, &CCompositeDlg::OnDarkFlat);
    m_ok = new QPushButton("Verarbeitung starten", this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CCompositeDlg::accept);
    auto* cancel = new QPushButton("Abbrechen", this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CCompositeDlg::reject);

    // activated fires only on a user choice, not on setCurrentIndex. The programmatic index
    // changes in Prepare and ShowLists therefore do not trigger SelectList and its StoreGrid.
    connect(m_listBox, &QComboBox::activated, this, [this](int index) { SelectList(index); });
    connect(m_refPoints, &QLineEdit::editingFinished, this, &CCompositeDlg::OnRefPointsEdited);
    // Del removes the chosen entries from the list.
    auto* remove = new QShortcut(QKeySequence::Delete, m_grid, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &CCompositeDlg::RemoveSelectedEntries);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Liste aller Bilder der Zilebene:", this));
    top->addWidget(m_listBox, 1);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(addFile);
    fileButtons->addWidget(addView);
    fileButtons->addWidget(addFolder);
    fileButtons->addWidget(setRefs);
    fileButtons->addWidget(autoRefs);
    fileButtons->addWidget(clear);
    fileButtons->addStretch();

    auto* options = new QGridLayout;
    options->addWidget(new QLabel("Anzahl der Referenzpunkte:", this), 0, 0);
    options->addWidget(m_refPoints, 0, 1);
    options->addWidget(new QLabel("Größenfaktor:", this), 1, 0);
    options->addWidget(m_size, 1, 1);
    options->addWidget(setAll, 2, 0);
    options->addWidget(m_setAll, 2, 1);
    options->addWidget(m_average, 0, 2);
    options->addWidget(m_artefacts, 1, 2);
    options->addWidget(m_borders, 2, 2);
    auto* ratios = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
        if (k) ratios->addWidget(new QLabel(":", this));
        ratios->addWidget(m_ratio[k]);
    }
    ratios->addStretch();
    options->addWidget(new QLabel("R:G:B-Gewichtungsverhältnis der Einzelbilder (nur RGB und LRGB):", this), 3, 0, 1, 2);
    options->addLayout(ratios, 3, 2);
    auto* darkFlatRow = new QHBoxLayout;
    darkFlatRow->addWidget(m_darkFlat);
    darkFlatRow->addWidget(forAll);
    darkFlatRow->addWidget(m_calibration);
    darkFlatRow->addWidget(m_debayer);
    darkFlatRow->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_ok);
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_rule);
    layout->addWidget(m_grid, 1);
    layout->addLayout(fileButtons);
    layout->addLayout(options);
    layout->addWidget(m_combine);
    layout->addLayout(darkFlatRow);
    layout->addLayout(bottom);
}

// Finds a child button by its exact text, mnemonic '&' included; null when none matches.
QPushButton* CCompositeDlg::Button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void CCompositeDlg::Prepare(ImageType type, std::uint16_t userLayers) {
    CompositeJob fresh = NewCompositeJob(type, userLayers, m_settings);
    // The first call always takes the fresh job. Later calls keep the current job, with its lists,
    // when type and channel count are unchanged; any other type replaces it.
    if (!m_prepared || fresh.type != m_job.type || fresh.channels != m_job.channels) {
        m_job = std::move(fresh);
        m_prepared = true;
    }
    // The options are reloaded from the settings every time, even for a kept job, and so is the
    // selected list.
    LoadOptions();
    // Clears any reference run chosen during the previous showing.
    m_refRunList = kNoReferenceRun;

    m_listBox->clear();
    for (int l = 0; l < ListCount(); ++l) m_listBox->addItem(ListName(l));
    // A stored selection that does not fit this job's lists falls back to 0. Example: 5 for a job
    // with 3 lists.
    if (m_selected < 0 || m_selected >= ListCount()) m_selected = 0;
    m_listBox->setCurrentIndex(m_selected);

    m_refPoints->setText(QString::number(m_job.referencePoints));
    m_size->setText(Format(m_job.sizeFactor, 2));
    m_setAll->setText(Format(m_setAllValue, 3));
    const float ratios[3] = {m_job.redRatio, m_job.greenRatio, m_job.blueRatio};
    for (int k = 0; k < 3; ++k) {
        m_ratio[k]->setText(Format(ratios[k], 3));
        m_ratio[k]->setEnabled(type == RGB_IMAGE || type == LRGB_IMAGE);  // only these weigh colours
    }
    m_average->setChecked(m_job.average);
    m_artefacts->setChecked(m_job.removeArtefacts);
    m_borders->setChecked(m_job.removeBorders);
    m_combine->Load(m_job.combine);
    m_debayer->setEnabled(type == RGB_IMAGE);
    // Maps the debayer options to a combo index: none 0, RCD 1, bilinear 2, any other method 3.
    // accept maps them back.
    m_debayer->setCurrentIndex(!m_job.debayer ? 0
                               : m_job.debayer->method == DebayerMethod::Rcd      ? 1
                               : m_job.debayer->method == DebayerMethod::Bilinear ? 2
                                                                                   : 3);
    ShowGrid();
    // The start button takes focus, so Enter starts the run.
    m_ok->setFocus();
}

void CCompositeDlg::ShowLists() {
    // Keeps job and options as they are and only redraws the selected list.
    if (m_selected < 0 || m_selected >= ListCount()) m_selected = 0;
    m_listBox->setCurrentIndex(m_selected);
    ShowGrid();
}

void CCompositeDlg::LoadOptions() {
    const AppSettings& s = m_settings;
    // Bit 1 means average, bit 2 artefacts and bit 4 borders. Example: 5 means average and
    // borders. accept packs the same bits.
    const int flags = s.m_Reg_nComposite_bBorders_bErrors_bAverage;
    m_job.average = flags & 1;
    m_job.removeArtefacts = flags & 2;
    m_job.removeBorders = flags & 4;
    m_job.referencePoints = std::clamp(s.m_Reg_nComposite_nRefPoints, 1, 4);
    m_job.sizeFactor = std::clamp(s.m_Reg_nComposite_nSizeFactor, 0.01f, 100.0f);
    m_setAllValue = std::clamp(s.m_Reg_nComposite_nSetAllFactors, -100.0f, 100.0f);
    m_job.redRatio = s.m_Reg_nComposite_nRed;
    m_job.greenRatio = s.m_Reg_nComposite_nGreen;
    m_job.blueRatio = s.m_Reg_nComposite_nBlue;
    m_job.memoryMB = s.m_Reg_nSettings_Ram;
    m_selected = s.m_Reg_nComposite_nInsertionType;
}

// --- the lists ---------------------------------------------------------------

int CCompositeDlg::EntryCount(int list) const {
    // The overlay list has its own index, OverlayList(); every other index addresses m_job.lists.
    return list == OverlayList() ? int(m_job.overlay.size()) : int(m_job.lists[list].entries.size());
}

CompositeEntry& CCompositeDlg::EntryAt(int list, int index) {
    // Overlay entries are returned through their CompositeEntry part.
    if (list == OverlayList()) return m_job.overlay[index];
    return m_job.lists[list].entries[index];
}

void CCompositeDlg::RemoveEntry(int list, int index) {
    if (list == OverlayList())
        m_job.overlay.erase(m_job.overlay.begin() + index);
    else
        m_job.lists[list].entries.erase(m_job.lists[list].entries.begin() + index);
}

// An image window closed: entries made from it go.
void CCompositeDlg::RemoveEntriesOf(const CPicture* picture) {
    // While the dialog is shown, the table is saved before the removal and redrawn after it.
    if (isVisible()) StoreGrid();
    for (int l = 0; l < ListCount(); ++l)
        for (int i = EntryCount(l) - 1; i >= 0; --i)
            if (EntryAt(l, i).picture == picture) {
                RemoveEntry(l, i);
                emit entryRemoved(l, i);
            }
    if (isVisible()) ShowGrid();
}

QString CCompositeDlg::ListName(int list) const {
    if (list == OverlayList()) return "Overlay";
    if (list == m_job.OverallList()) return "Gesamtbild: " + TypeName(m_job.type);
    return "Farbkanal: " + LayerName(m_job.type, list);
}

QString CCompositeDlg::ListTypeText(int list) const {
    if (list == OverlayList()) return "Overlay";
    if (list == m_job.OverallList()) return TypeName(m_job.type);
    return LayerName(m_job.type, list);
}

int CCompositeDlg::FirstPointColumn(int list) const {
    // The overlay always has one factor column, the other lists FactorCount(list). Example: a list
    // with 3 factors starts its reference points at column 7.
    return kFixedColumns + (list == OverlayList() ? 1 : m_job.FactorCount(list));
}

QStringList CCompositeDlg::ColumnHeaders(int list) const {
    QStringList h{"Lfd. Nr.", "", "", "Dateiname"};
    // Several factors get one header per layer; a single factor gets just "Faktor".
    if (list != OverlayList() && m_job.FactorCount(list) > 1) {
        for (int k = 0; k < m_job.FactorCount(list); ++k) h << "Faktor: " + LayerName(m_job.type, k);
    } else {
        h << "Faktor";
    }
    // Two columns per reference point, X before Y.
    for (int i = 1; i <= m_job.referencePoints; ++i) h << QString("Ref %1: X").arg(i) << QString("Ref %1: Y").arg(i);
    return h;
}

void CCompositeDlg::ShowGrid() {
    const int list = m_selected;
    const QStringList headers = ColumnHeaders(list);
    // clear() drops items and headers alike, so both are rebuilt from m_job.
    m_grid->clear();
    m_grid->setColumnCount(int(headers.size()));
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->setRowCount(EntryCount(list));
    const int firstPoint = FirstPointColumn(list);
    for (int r = 0; r < EntryCount(list); ++r) {
        const CompositeEntry& e = EntryAt(list, r);
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setFlags(Qt::ItemIsEnabled);
        m_grid->setItem(r, 0, number);
        auto* enabled = new QTableWidgetItem;
        enabled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        enabled->setCheckState(e.enabled ? Qt::Checked : Qt::Unchecked);
        m_grid->setItem(r, 1, enabled);
        // Entries of open windows are marked and show the window's title.
        auto* mark = new QTableWidgetItem(e.picture ? "*" : "");
        mark->setFlags(Qt::ItemIsEnabled);
        m_grid->setItem(r, 2, mark);
        QString name = QString::fromStdString(e.file);
        if (e.picture)
            for (CWinVeloriumDoc* doc : m_frame->Documents())
                if (&doc->Picture() == e.picture) name = doc->Title();
        auto* file = new QTableWidgetItem(name);
        // Window entries lose ItemIsEditable, so their shown title cannot be typed over. StoreGrid
        // does not read the name back for them.
        if (e.picture) file->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_grid->setItem(r, 3, file);
        for (int k = 0; k < firstPoint - kFixedColumns; ++k)
            m_grid->setItem(r, kFixedColumns + k,
                            new QTableWidgetItem(Format(k < int(e.factors.size()) ? e.factors[k] : 1.0f, 3)));
        for (int i = 0; i < m_job.referencePoints; ++i) {
            m_grid->setItem(r, firstPoint + 2 * i, new QTableWidgetItem(Format(e.x[i], 2)));
            m_grid->setItem(r, firstPoint + 2 * i + 1, new QTableWidgetItem(Format(e.y[i], 2)));
        }
    }
    m_grid->resizeColumnsToContents();
    // The file-name column is at least 220 px wide.
    m_grid->setColumnWidth(3, std::max(m_grid->columnWidth(3), 220));

    if (list == OverlayList())
        m_rule->setText("In diese Liste können beliebige Bildtypen eingefügt werden.");
    else if (list == m_job.OverallList())
        m_rule->setText("In diese Liste nur Bilder des Typs " + TypeName(m_job.type) + " einfügen!");
    else
        m_rule->setText("In diese Liste nur Bilder des Typs " + TypeName(BW_IMAGE) + " einfügen!");
    UpdateDarkFlatButton();
}

void CCompositeDlg::StoreGrid() {
    const int list = m_selected;
    // When the row count differs from the list's entry count, nothing is read, so table rows are
    // never written into entries they do not belong to.
    if (m_grid->rowCount() != EntryCount(list)) return;
    const int firstPoint = FirstPointColumn(list);
    const auto text = [this](int r, int c) {
        const QTableWidgetItem* item = m_grid->item(r, c);
        return item ? item->text() : QString();
    };
    for (int r = 0; r < EntryCount(list); ++r) {
        CompositeEntry& e = EntryAt(list, r);
        if (const QTableWidgetItem* box = m_grid->item(r, 1)) e.enabled = box->checkState() == Qt::Checked;
        if (!e.picture) e.file = text(r, 3).trimmed().toStdString();
        // Only factors the entry already has are written; extra columns are ignored. Text that is
        // no number stores 0.
        for (int k = 0; k < int(e.factors.size()) && kFixedColumns + k < firstPoint; ++k)
            e.factors[k] = ParseFloat(text(r, kFixedColumns + k));
        // Reference points are read only while their columns exist in the table.
        for (int i = 0; i < m_job.referencePoints && firstPoint + 2 * i + 1 < m_grid->columnCount(); ++i) {
            e.x[i] = ParseFloat(text(r, firstPoint + 2 * i));
            e.y[i] = ParseFloat(text(r, firstPoint + 2 * i + 1));
        }
    }
}

void CCompositeDlg::SelectList(int list) {
    StoreGrid();
    // Clamped so an index outside the lists still selects a valid one.
    m_selected = std::clamp(list, 0, ListCount() - 1);
    m_listBox->setCurrentIndex(m_selected);
    ShowGrid();
}

void CCompositeDlg::UpdateCalibrationButton() {
    m_calibration->setText(m_night.active ? "Kalibrierung: AKTIV" : "Kalibrierung: Aus");
}

void CCompositeDlg::UpdateDarkFlatButton() {
    const bool overlay = m_selected == OverlayList();
    m_darkFlat->setEnabled(!overlay);
    // The overlay has no dark/flat slot; the short-circuit keeps it from indexing m_job.lists.
    const bool active = !overlay && m_job.lists[m_selected].darkFlat.Active();
    m_darkFlat->setText(active ? "Dunkel- und Flatfieldkorrektur: AKTIV" : "Dunkel- und Flatfieldkorrektur: Aus");
    UpdateCalibrationButton();
}

// --- buttons -------------------------------------------------------------------

void CCompositeDlg::AppendToSelectedList(const CompositeEntry& e) {
    if (m_selected == OverlayList()) {
        OverlayEntry o;
        // Copies the CompositeEntry part into a fresh OverlayEntry; the overlay-only fields keep
        // their defaults.
        static_cast<CompositeEntry&>(o) = e;
        m_job.overlay.push_back(o);
    } else {
        m_job.lists[m_selected].entries.push_back(e);
    }
}

void CCompositeDlg::AddFiles(const QStringList& files) {
    StoreGrid();
    for (const QString& f : files) {
        // NewCompositeEntry sets up the defaults for the selected list, such as its factors.
        CompositeEntry e = NewCompositeEntry(m_job, m_selected);
        e.file = f.toStdString();
        AppendToSelectedList(e);
    }
    ShowGrid();
}

void CCompositeDlg::AddViews(const QList<CWinVeloriumView*>& views) {
    StoreGrid();
    for (CWinVeloriumView* v : views) {
        CWinVeloriumDoc* doc = v->Document();
        CPicture* picture = &doc->Picture();
        // One close connection per document, however many of its views are added. The picture
        // pointer is captured now, because the document may be gone by the time the handler runs.
        if (!m_watched.contains(doc)) {
            m_watched.insert(doc);
            connect(doc, &CWinVeloriumDoc::closed, this, [this, doc, picture] {
                m_watched.remove(doc);
                RemoveEntriesOf(picture);
            });
        }
        CompositeEntry e = NewCompositeEntry(m_job, m_selected);
        e.picture = picture;
        AppendToSelectedList(e);
    }
    ShowGrid();
}

void CCompositeDlg::OnAddFiles() {
    const QStringList files = CDocManagerEx::PromptOpenFileNames(this);
    if (files.isEmpty()) return;
    // The working folder becomes the folder of the first chosen file.
    App().SetWorkingFolder(QFileInfo(files.first()).absolutePath());
    AddFiles(files);
}

void CCompositeDlg::OnAddViews() { AddViews(ChooseViews(m_frame, this)); }

bool CCompositeDlg::AddFolderOrPattern(const QString& folderOrPattern) {
    std::vector<std::string> files;
    try {
        // An expansion error is shown and returns false; an empty result adds nothing but still
        // counts as success.
        files = ExpandFilePatterns({folderOrPattern.trimmed().toStdString()}, {});
    } catch (const CTextException& e) {
        QMessageBox::information(this, "VeloriumXP", QString::fromUtf8(e.what()));
        return false;
    }
    QStringList list;
    for (const std::string& f : files) list << QString::fromStdString(f);
    AddFiles(list);
    return true;
}

// "Bilder aus Ordner oder Muster": a folder (every picture in it) or a
// pattern such as /nacht/lights/*.fits.
void CCompositeDlg::OnAddFolder() {
    QDialog dlg(this);
    dlg.setWindowTitle("Bilder aus Ordner oder Muster");
    auto* edit = new QLineEdit(m_lastPattern.isEmpty() ? App().WorkingFolder() : m_lastPattern, &dlg);
    edit->setMinimumWidth(420);
    auto* browse = new QPushButton("Ordner...", &dlg);
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, &dlg, [&dlg, edit] {
        const QString folder = QFileDialog::getExistingDirectory(&dlg, "Ordner mit Bildern", edit->text());
        if (!folder.isEmpty()) edit->setText(folder);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    connect(buttons, &QDialogButtonBox::accepted, &dlg, [this, &dlg, edit] {
        if (!AddFolderOrPattern(edit->text())) return;  // the dialog stays for a correction
        m_lastPattern = edit->text().trimmed();
        const QFileInfo info(m_lastPattern);
        App().SetWorkingFolder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        dlg.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel("Ordner oder Muster (z. B. /nacht/lights/*.fits), Bilder nach Namen sortiert:", &dlg));
    layout->addLayout(row);
    layout->addWidget(buttons);
    dlg.exec();
}

void CCompositeDlg::OnCalibration() {
    CNightCalibrationDlg dlg(m_night, this);
    dlg.exec();
    // The button text is refreshed whatever the dialog returned.
    UpdateCalibrationButton();
}

void CCompositeDlg::OnSetAllReferencePoints() {
    StoreGrid();
    for (int l = 0; l < ListCount(); ++l) {
        if (EntryCount(l) == 0) continue;
        // Takes the first non-empty list and closes as Accepted through QDialog::accept, skipping
        // this class's checks and settings writes. RunDriver then sees the list and starts the
        // reference point dialog.
        m_refRunList = l;
        QDialog::accept();
        return;
    }
    QMessageBox::information(this, "VeloriumXP", "Sie haben noch keine Bilder in die Liste(n) eingefügt!");
}

void CCompositeDlg::OnRegisterAutomatically() {
    StoreGrid();
    int entries = 0;
    for (int l = 0; l < ListCount(); ++l) entries += EntryCount(l);
    if (entries == 0) {
        QMessageBox::information(this, "VeloriumXP", "Sie haben noch keine Bilder in die Liste(n) eingefügt!");
        return;
    }
    CAutoRegisterDlg dlg(this, m_job);
    // The register dialog passes a negative list index for the overlay.
    dlg.SetListNames([this](int list) { return ListTypeText(list < 0 ? OverlayList() : list); });
    dlg.exec();
    ShowGrid();
    // The found points differ from image to image: the reference point dialog
    // shows each entry's own instead of carrying the previous ones over.
    if (dlg.Registered()) m_frame->RefPointDialog()->TakeCoordinatesBox()->setChecked(false);
}

void CCompositeDlg::OnSetAllFactors() {
    double v = 0;
    // The value is checked before anything is stored, so a bad value changes nothing. It then goes
    // into every factor of every entry, but only in the selected list.
    if (!CheckDoubleRange(m_setAll, -100.0, 100.0, &v)) return;
    StoreGrid();
    m_setAllValue = float(v);
    for (int i = 0; i < EntryCount(m_selected); ++i)
        for (float& f : EntryAt(m_selected, i).factors) f = m_setAllValue;
    ShowGrid();
}

void CCompositeDlg::OnClearAll() {
    // Only entries are cleared; the dark/flat slots and options stay.
    for (CompositeList& l : m_job.lists) l.entries.clear();
    m_job.overlay.clear();
    ShowGrid();
}

void CCompositeDlg::RemoveSelectedEntries() {
    StoreGrid();
    QList<int> rows;
    for (const QTableWidgetItem* item : m_grid->selectedItems())
        if (!rows.contains(item->row())) rows << item->row();
    // Rows are removed from the highest down, so each erase leaves the rows still pending in
    // place. Example: selected rows 1 and 3 are removed as 3, then 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows)
        if (r < EntryCount(m_selected)) RemoveEntry(m_selected, r);
    ShowGrid();
}

void CCompositeDlg::OnRefPointsEdited() {
    StoreGrid();
    bool ok = false;
    int n = m_refPoints->text().trimmed().toInt(&ok);
    // Invalid or out-of-range input becomes 1, not the nearest limit. Example: "7" gives 1.
    if (!ok || n < 1 || n > 4) n = 1;
    m_refPoints->setText(QString::number(n));
    m_job.referencePoints = n;
    ShowGrid();
}

// The slot goes through the dark/flat settings, which the dialog edits.
void CCompositeDlg::OnDarkFlat() {
    if (m_selected == OverlayList()) return;
    StoreGrid();
    DarkFlatSlot& slot = m_job.lists[m_selected].darkFlat;
    AppSettings& s = m_settings;
    // The slot is copied into the shared settings because CDarkFlatDlg edits those. Dark is 256,
    // flat 16 and auto factor 1; example: dark with auto factor packs to 257.
    s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto =
        (slot.useDark ? kDarkBit : 0) | (slot.useFlat ? kFlatBit : 0) | (slot.autoFlatFactor ? kAutoBit : 0);
    s.m_Reg_DarkFlat_nAddVal = slot.addValue;
    s.m_Reg_DarkFlat_nDarkDiv = slot.darkDivisor;
    s.m_Reg_DarkFlat_nFlatFkt = slot.flatFactor;
    s.m_Reg_DarkFlat_strDarkFile = slot.darkPath;
    s.m_Reg_DarkFlat_strFlatFile = slot.flatPath;
    s.m_Reg_DarkFlat_bBias = slot.useBias ? 1 : 0;
    s.m_Reg_DarkFlat_strBiasFile = slot.biasPath;
    s.m_Reg_DarkFlat_bScaleDark = slot.scaleDark ? 1 : 0;
    CDarkFlatDlg dlg(s, this);
    dlg.ShowBiasAndScaling();
    dlg.ShowDefectMap(slot.useDefectMap, QString::fromStdString(slot.defectMapPath));
    if (dlg.exec() != QDialog::Accepted) return;
    // Only after acceptance are the edited settings copied back into the list's slot.
    slot.useDefectMap = dlg.UseDefectMap();
    slot.defectMapPath = dlg.DefectMapFile().toStdString();
    const int flags = s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto;
    slot.useDark = flags & kDarkBit;
    slot.useFlat = flags & kFlatBit;
    slot.autoFlatFactor = flags & kAutoBit;
    slot.addValue = s.m_Reg_DarkFlat_nAddVal;
    slot.darkDivisor = s.m_Reg_DarkFlat_nDarkDiv;
    slot.flatFactor = s.m_Reg_DarkFlat_nFlatFkt;
    slot.darkPath = s.m_Reg_DarkFlat_strDarkFile;
    slot.flatPath = s.m_Reg_DarkFlat_strFlatFile;
    slot.useBias = s.m_Reg_DarkFlat_bBias != 0;
    slot.biasPath = s.m_Reg_DarkFlat_strBiasFile;
    slot.scaleDark = s.m_Reg_DarkFlat_bScaleDark != 0;
    UpdateDarkFlatButton();
}

void CCompositeDlg::OnDarkFlatForAll() {
    if (m_selected == OverlayList()) return;
    const DarkFlatSlot slot = m_job.lists[m_selected].darkFlat;
    // Copies to every list whose index is below both the channel count and the number of lists.
    for (int l = 0; l < int(m_job.channels) && l < int(m_job.lists.size()); ++l) m_job.lists[l].darkFlat = slot;
    UpdateDarkFlatButton();
}

void CCompositeDlg::accept() {
    // The checks stop at the first bad field and return before the job's options change, including
    // the combine box, which writes only on success. The table itself was already stored.
    if (!FocusOnOkFirst(this)) return;
    StoreGrid();
    int count = 0;
    double size = 0, setAll = 0, ratio[3] = {};
    if (!CheckIntRange(m_refPoints, 1, 4, &count) || !CheckDoubleRange(m_size, 0.01, 100.0, &size) ||
        !CheckDoubleRange(m_setAll, -100.0, 100.0, &setAll))
        return;
    for (int k = 0; k < 3; ++k)
        if (!CheckDoubleRange(m_ratio[k], 0.001, 1000.0, &ratio[k])) return;
    if (!m_combine->Store(m_job.combine)) return;
    m_job.referencePoints = count;
    m_job.sizeFactor = float(size);
    m_setAllValue = float(setAll);
    m_job.redRatio = float(ratio[0]);
    m_job.greenRatio = float(ratio[1]);
    m_job.blueRatio = float(ratio[2]);
    m_job.average = m_average->isChecked();
    m_job.removeArtefacts = m_artefacts->isChecked();
    m_job.removeBorders = m_borders->isChecked();
    // Jobs other than RGB never get debayering, whatever the combo shows.
    const int develop = m_job.type == RGB_IMAGE ? m_debayer->currentIndex() : 0;
    m_job.debayer.reset();
    if (develop > 0) {
        // Combo indices 1–3 map to methods[0..2].
        const DebayerMethod methods[3] = {DebayerMethod::Rcd, DebayerMethod::Bilinear, DebayerMethod::SuperPixel};
        m_job.debayer = DebayerOptions{methods[develop - 1], {}};
    }

    AppSettings& s = m_settings;
    s.m_Reg_nComposite_bBorders_bErrors_bAverage =
        (m_job.average ? 1 : 0) | (m_job.removeArtefacts ? 2 : 0) | (m_job.removeBorders ? 4 : 0);
    // Stored as the value × 10000, truncated, and read back divided.
    auto stored = [](float v) { return float(std::int32_t(double(v) * 10000.0)) / 10000.0f; };
    s.m_Reg_nComposite_nSizeFactor = stored(m_job.sizeFactor);
    s.m_Reg_nComposite_nSetAllFactors = stored(m_setAllValue);
    s.m_Reg_nComposite_nRed = stored(m_job.redRatio);
    s.m_Reg_nComposite_nGreen = stored(m_job.greenRatio);
    s.m_Reg_nComposite_nBlue = stored(m_job.blueRatio);
    s.m_Reg_nComposite_nRefPoints = m_job.referencePoints;
    // The selected list is remembered for the next Prepare.
    s.m_Reg_nComposite_nInsertionType = m_selected;
    QDialog::accept();
}

void CCompositeDlg::done(int result) {
    if (result != QDialog::Accepted) StoreGrid();  // edits in the grid survive a cancel
    QDialog::done(result);
}
