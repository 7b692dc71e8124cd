/*
 * Runs the light-curve tool. The user builds a series from files or open documents and picks stars
 * by clicking in the views. Click centres each click on the nearby star and passes it to AddStar;
 * the stars can also be edited in the table. m_series and m_stars are the shared state, and
 * RefreshSeries and RefreshStars rebuild the list and table from them. ViewOverlay::Install(this)
 * is called again after every change to the stars or aperture radii. Run stores the settings and
 * checks the options, then measures on a worker thread while a progress dialog polls it, and hands
 * the curve to a new CLightCurvePlot.
 */
#include "gui/analysis/light_curve_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <future>

#include "core/common/text_exception.h"
#include "core/compositing/ref_search.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"
#include "gui/analysis/light_curve_plot.h"
#include "gui/app/help_window.h"
#include "gui/app/main_frame.h"
#include "gui/app/qt_settings_store.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"

namespace {

// Indexed by int(StarRole). The code converts both ways with int(role) and
// StarRole(m_role->currentIndex()), so this order must match the enum and the combo box rows.
const char* const kRoleNames[] = {"Ziel", "Vergleichsstern", "Prüfstern"};

// The overlay colour of a role. The star table uses the same colour darkened by darker(150), and
// any value outside the three roles falls back to white.
QColor RoleColour(StarRole role) {
    switch (role) {
        case StarRole::Target: return QColor(60, 255, 60);
        case StarRole::Comparison: return QColor(0, 210, 255);
        case StarRole::Check: return QColor(255, 80, 255);
    }
    return Qt::white;
}

// A spin box with range, decimals and step set in one call; the dialog's measuring fields are
// built with it.
QDoubleSpinBox* Spin(QWidget* parent, double lo, double hi, int decimals, double step) {
    auto* s = new QDoubleSpinBox(parent);
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setSingleStep(step);
    return s;
}

}  // namespace

// Exposures from files or from open pictures; an open picture is read where it is.
class CLightCurveDlg::Source : public ExposureSource {
public:
    // Copies the path and name of each entry. For a document that is still open, it keeps a
    // pointer to that document's picture; a closed document's QPointer is null, so the entry falls
    // back to its path.
    explicit Source(const std::vector<Entry>& entries) {
        for (const Entry& e : entries) m_entries.push_back({e.path, e.doc ? &e.doc->Picture() : nullptr, e.name});
    }
    int Count() const override { return int(m_entries.size()); }
    std::string Name(int i) const override { return m_entries[std::size_t(i)].name.toStdString(); }
    // A file's header is read from disk; an empty path starts from a default header. An open
    // picture then fills in what it can through CompleteFromPicture, so a picture without a file
    // still gets a header.
    ExposureHeader Header(int i) const override {
        const Item& e = m_entries[std::size_t(i)];
        ExposureHeader h = e.path.isEmpty() ? ExposureHeader{} : ReadExposureHeader(e.path.toStdString());
        if (e.picture) CompleteFromPicture(h, *e.picture);
        return h;
    }
    // An open picture is returned as is and not read again. A file is read into the caller's
    // scratch, so the returned reference is only good while that scratch lives and until the next
    // Load into it.
    const CPicture& Load(int i, CPicture& scratch) const override {
        const Item& e = m_entries[std::size_t(i)];
        if (e.picture) return *e.picture;
        OpenPictureFile(e.path.toStdString(), scratch);
        return scratch;
    }

private:
    // picture does not own its target; it points into a document that was open when the Source was
    // built.
    struct Item {
        QString path;
        const CPicture* picture;
        QString name;
    };
    std::vector<Item> m_entries;
};

// BuildUi must run before LoadSettings, because LoadSettings writes the stored values into the
// widgets it creates.
CLightCurveDlg::CLightCurveDlg(CMainFrame* frame) : QDialog(frame), m_frame(frame) {
    setWindowTitle("Lichtkurve");
    setWindowFlag(Qt::Tool);
    SetHelpContext(this, kHelpLightCurve);
    BuildUi();
    LoadSettings();
    ViewOverlay::Install(this);
}

// Undoes the Install calls made by the constructor and the handlers.
CLightCurveDlg::~CLightCurveDlg() {
    ViewOverlay::Uninstall(this);
}

void CLightCurveDlg::BuildUi() {
    // Series
    m_list = new QListWidget(this);
    // Extended selection lets "Entfernen" remove several entries at once.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* addFiles = new QPushButton("&Dateien hinzufügen...", this);
    auto* addOpen = new QPushButton("&Offene Bilder hinzufügen", this);
    auto* remove = new QPushButton("&Entfernen", this);
    auto* openFirst = new QPushButton("Erstes Bild &öffnen", this);
    openFirst->setToolTip("Öffnet die früheste Aufnahme der Serie, um darin die Sterne anzuklicken");
    auto* seriesButtons = new QVBoxLayout;
    for (QPushButton* b : {addFiles, addOpen, remove, openFirst}) seriesButtons->addWidget(b);
    seriesButtons->addStretch();
    auto* seriesBox = new QGroupBox("Aufnahmeserie (wird nach Aufnahmezeit sortiert)", this);
    auto* seriesLayout = new QHBoxLayout(seriesBox);
    seriesLayout->addWidget(m_list, 1);
    seriesLayout->addLayout(seriesButtons);

    // Stars
    m_table = new QTableWidget(0, 4, this);
    m_table->setHorizontalHeaderLabels({"Rolle", "Name", "x", "y"});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_role = new QComboBox(this);
    m_role->addItems({kRoleNames[0], kRoleNames[1], kRoleNames[2]});
    m_pick = new QPushButton("Sterne im Bild &anklicken", this);
    m_pick->setCheckable(true);
    auto* removeStar = new QPushButton("Stern ent&fernen", this);
    auto* starButtons = new QHBoxLayout;
    starButtons->addWidget(new QLabel("Klick setzt:", this));
    starButtons->addWidget(m_role);
    starButtons->addWidget(m_pick);
    starButtons->addStretch();
    starButtons->addWidget(removeStar);
    auto* starBox = new QGroupBox("Sterne (Positionen in der ersten Aufnahme)", this);
    auto* starLayout = new QVBoxLayout(starBox);
    starLayout->addWidget(m_table);
    starLayout->addLayout(starButtons);

    // Measuring
    m_radius = Spin(this, 0.5, 100.0, 1, 0.5);
    m_radius->setObjectName("radius");
    m_ringInner = Spin(this, 0.5, 200.0, 1, 0.5);
    m_ringOuter = Spin(this, 1.0, 200.0, 1, 0.5);
    m_gain = Spin(this, 0.01, 1000.0, 2, 0.1);
    m_readNoise = Spin(this, 0.0, 1000.0, 1, 1.0);
    m_ra = new QLineEdit(this);
    m_ra->setPlaceholderText("hh:mm:ss – leer: nur JD");
    m_dec = new QLineEdit(this);
    m_dec->setPlaceholderText("±dd:mm:ss");
    m_latitude = new QLineEdit(this);
    m_latitude->setPlaceholderText("aus der Datei");
    m_longitude = new QLineEdit(this);
    m_longitude->setPlaceholderText("aus der Datei (Ost positiv)");
    m_tracking = new QComboBox(this);
    m_tracking->setObjectName("tracking");
    m_tracking->addItem("Registrierung (auch Drehung, Meridianflip)");
    m_tracking->addItem("Nur nachzentrieren");
    m_tracking->setToolTip("Registrierung: jede Aufnahme wird an der ersten ausgerichtet, die Sterne folgen der "
                           "Transformation. Gelingt sie nicht, wird nachzentriert und die Zeile markiert.");
    auto* measureBox = new QGroupBox("Messung", this);
    auto* form = new QFormLayout(measureBox);
    form->addRow("Mess&radius (Pixel):", m_radius);
    form->addRow("Ring &innen (Pixel):", m_ringInner);
    form->addRow("Ring a&ußen (Pixel):", m_ringOuter);
    form->addRow("&Gain (e⁻/ADU), ohne Angabe in der Datei:", m_gain);
    form->addRow("Ausle&serauschen (e⁻), ohne Angabe in der Datei:", m_readNoise);
    form->addRow("Ziel R&A:", m_ra);
    form->addRow("Ziel &Dec:", m_dec);
    form->addRow("Beobachtungsort &Breite (°):", m_latitude);
    form->addRow("Beobachtungsort &Länge (°):", m_longitude);
    form->addRow("Sterne &verfolgen durch:", m_tracking);

    auto* run = new QPushButton("&Messen", this);
    run->setDefault(true);
    auto* close = new QPushButton("Schließen", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(seriesBox, 1);
    layout->addWidget(starBox, 1);
    layout->addWidget(measureBox);
    layout->addLayout(buttons);

    connect(addFiles, &QPushButton::clicked, this, &CLightCurveDlg::ChooseFiles);
    connect(addOpen, &QPushButton::clicked, this, &CLightCurveDlg::AddOpenDocuments);
    // The list rows match m_series one to one, because RefreshSeries adds one item per entry in
    // order. The rows are erased from the highest down so that each erase leaves the remaining
    // indices valid: with rows 1 and 3 selected, 3 goes first, then 1.
    connect(remove, &QPushButton::clicked, this, [this] {
        const auto rows = m_list->selectionModel()->selectedRows();
        std::vector<int> indices;
        for (const QModelIndex& i : rows) indices.push_back(i.row());
        std::sort(indices.rbegin(), indices.rend());
        for (int i : indices) m_series.erase(m_series.begin() + i);
        RefreshSeries();
    });
    connect(openFirst, &QPushButton::clicked, this, &CLightCurveDlg::OpenFirstExposure);
    // Toggling the button starts or stops picking with the role shown in the combo box.
    connect(m_pick, &QPushButton::toggled, this, [this](bool on) { SetPicking(on, StarRole(m_role->currentIndex())); });
    // A role change keeps the picking state as it is and only passes on the new role.
    connect(m_role, &QComboBox::currentIndexChanged, this, [this] { SetPicking(m_pick->isChecked(), StarRole(m_role->currentIndex())); });
    connect(removeStar, &QPushButton::clicked, this, &CLightCurveDlg::RemoveSelectedStars);
    // Writes a user's edit back into m_stars; column 0 (the role) is read-only. RefreshStars
    // blocks this signal while it fills the table, so filling the table does not land here. If x
    // or y does not parse in the current locale, the table is rebuilt from m_stars.
    connect(m_table, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (row < 0 || row >= int(m_stars.size())) return;
        const QString text = m_table->item(row, column)->text();
        SeriesStar& s = m_stars[std::size_t(row)];
        bool ok = true;
        if (column == 1) s.name = text.trimmed().toStdString();
        if (column == 2) s.x = QLocale().toDouble(text, &ok);
        if (column == 3) s.y = QLocale().toDouble(text, &ok);
        if (!ok) RefreshStars();
        ViewOverlay::Install(this);
    });
    // Paint draws the aperture and ring circles from these spin boxes, so a change re-installs the
    // overlay.
    for (QDoubleSpinBox* s : {m_radius, m_ringInner, m_ringOuter})
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { ViewOverlay::Install(this); });
    connect(run, &QPushButton::clicked, this, &CLightCurveDlg::Run);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // This is only a default size: LoadSettings runs afterwards and restores any saved placement
    // over it.
    resize(560, 720);
}

// Without a settings store, the defaults already in m_settings go into the fields. Tracking index
// 0 is registration and 1 is recentring, as ReadOptions reads them back.
void CLightCurveDlg::LoadSettings() {
    if (QtSettingsStore* store = App().Store()) m_settings.Read(*store);
    m_radius->setValue(m_settings.aperture.radius);
    m_ringInner->setValue(m_settings.aperture.ringInner);
    m_ringOuter->setValue(m_settings.aperture.ringOuter);
    m_gain->setValue(m_settings.gain);
    m_readNoise->setValue(m_settings.readNoise);
    m_ra->setText(QString::fromStdString(m_settings.ra));
    m_dec->setText(QString::fromStdString(m_settings.dec));
    m_latitude->setText(QString::fromStdString(m_settings.latitude));
    m_longitude->setText(QString::fromStdString(m_settings.longitude));
    m_tracking->setCurrentIndex(m_settings.registerTracking ? 0 : 1);
    // The placement is the base64 text StoreSettings made from saveGeometry.
    if (!m_settings.windowPlacement.empty())
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(m_settings.windowPlacement)));
}

// Mirrors LoadSettings field by field. It is called on close, at the start of Run and through the
// plot window's callback.
void CLightCurveDlg::StoreSettings() {
    m_settings.aperture = {m_radius->value(), m_ringInner->value(), m_ringOuter->value()};
    m_settings.gain = m_gain->value();
    m_settings.readNoise = m_readNoise->value();
    m_settings.ra = m_ra->text().trimmed().toStdString();
    m_settings.dec = m_dec->text().trimmed().toStdString();
    m_settings.latitude = m_latitude->text().trimmed().toStdString();
    m_settings.longitude = m_longitude->text().trimmed().toStdString();
    m_settings.registerTracking = m_tracking->currentIndex() == 0;
    // Geometry is only taken while the window is shown, so a hidden dialog keeps the saved
    // placement.
    if (isVisible()) m_settings.windowPlacement = saveGeometry().toBase64().toStdString();
    if (QtSettingsStore* store = App().Store()) {
        m_settings.Write(*store);
        store->Sync();
    }
}

// Picking is switched off before the dialog goes away, and the fields are saved.
void CLightCurveDlg::closeEvent(QCloseEvent* event) {
    SetPicking(false);
    StoreSettings();
    QDialog::closeEvent(event);
}

// Each path is both the path and the tooltip name; files are not checked for duplicates, unlike
// documents.
void CLightCurveDlg::AddFiles(const QStringList& paths) {
    for (const QString& p : paths) m_series.push_back({p, nullptr, p});
    RefreshSeries();
}

// A document already in the series is not added twice. Its name is its path, or its title when it
// has no file.
void CLightCurveDlg::AddDocument(CWinVeloriumDoc* doc) {
    for (const Entry& e : m_series)
        if (e.doc == doc) return;
    m_series.push_back({QString(), doc, doc->PathName().isEmpty() ? doc->Title() : doc->PathName()});
    RefreshSeries();
}

// The file dialog starts in the folder of the last choice, or else in the application's working
// folder. That folder is remembered from the first chosen file.
void CLightCurveDlg::ChooseFiles() {
    const QString start = m_settings.seriesFolder.empty() ? App().WorkingFolder() : QString::fromStdString(m_settings.seriesFolder);
    const QStringList files = QFileDialog::getOpenFileNames(this, "Aufnahmen der Serie wählen", start,
                                                            "FITS-Dateien (*.fts *.fit *.fits);;Alle Dateien (*)");
    if (files.isEmpty()) return;
    m_settings.seriesFolder = QFileInfo(files.first()).absolutePath().toStdString();
    AddFiles(files);
}

void CLightCurveDlg::AddOpenDocuments() {
    const QList<CWinVeloriumDoc*> docs = m_frame->Documents();
    if (docs.isEmpty()) {
        QMessageBox::information(this, "VeloriumXP", "Es ist kein Bild geöffnet.");
        return;
    }
    for (CWinVeloriumDoc* d : docs) AddDocument(d);
}

// Picks the entry with the smallest start JD; entries without one are ignored. If none has a start
// time, index 0 is used. For example, start times 5.2, none and 4.9 give index 2. Each file header
// is read here through Source.
void CLightCurveDlg::OpenFirstExposure() {
    if (m_series.empty()) {
        QMessageBox::information(this, "VeloriumXP", "Die Serie ist leer: bitte zuerst Aufnahmen hinzufügen.");
        return;
    }
    Source source(m_series);
    int first = 0;
    std::optional<double> earliest;
    for (int i = 0; i < source.Count(); ++i) {
        const auto jd = source.Header(i).startJd;
        if (jd && (!earliest || *jd < *earliest)) earliest = jd, first = i;
    }
    const Entry& e = m_series[std::size_t(first)];
    // An open document has its view brought to the front, while a file is opened through the main
    // frame. Picking is then switched on so the next click sets a star.
    if (e.doc) {
        if (CWinVeloriumView* v = e.doc->CurrentView()) m_frame->MdiArea()->setActiveSubWindow(v->SubWindow());
    } else {
        m_frame->OpenDocumentFile(e.path);
    }
    m_pick->setChecked(true);
}

// Open pictures are labelled with their title and "(geöffnet)", files with their file name; the
// full name shows as the tooltip.
void CLightCurveDlg::RefreshSeries() {
    m_list->clear();
    for (const Entry& e : m_series) {
        const QString label = e.doc ? QString("%1 (geöffnet)").arg(e.doc->Title()) : QFileInfo(e.path).fileName();
        auto* item = new QListWidgetItem(label, m_list);
        item->setToolTip(e.name);
    }
}

// A new target removes any old target and goes to row 0. Other roles are appended and named by how
// many stars of that role already exist: with two comparison stars, the next gets
// DefaultStarName(Comparison, 2). Comparison stars stop at 10; check stars have no limit here.
void CLightCurveDlg::AddStar(StarRole role, double x, double y) {
    int sameRole = 0;
    for (const SeriesStar& s : m_stars) sameRole += s.role == role;
    if (role == StarRole::Target) {
        m_stars.erase(std::remove_if(m_stars.begin(), m_stars.end(), [](const SeriesStar& s) { return s.role == StarRole::Target; }),
                      m_stars.end());
        m_stars.insert(m_stars.begin(), {role, DefaultStarName(role, 0), x, y});
    } else {
        if (role == StarRole::Comparison && sameRole >= 10) {
            QMessageBox::information(this, "VeloriumXP", "Es sind höchstens 10 Vergleichssterne möglich.");
            return;
        }
        m_stars.push_back({role, DefaultStarName(role, sameRole), x, y});
    }
    RefreshStars();
    ViewOverlay::Install(this);
}

// Table rows match m_stars indices, and they are erased from the highest down for the same reason
// as in the series list.
void CLightCurveDlg::RemoveSelectedStars() {
    std::vector<int> rows;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) m_stars.erase(m_stars.begin() + r);
    RefreshStars();
    ViewOverlay::Install(this);
}

// The signal blocker keeps cellChanged from firing for each item set here, which would otherwise
// write half-built rows back into m_stars. Coordinates are shown with two decimals in the current
// locale, the same locale cellChanged parses with.
void CLightCurveDlg::RefreshStars() {
    const QSignalBlocker block(m_table);
    m_table->setRowCount(int(m_stars.size()));
    for (std::size_t k = 0; k < m_stars.size(); ++k) {
        const SeriesStar& s = m_stars[k];
        auto* role = new QTableWidgetItem(kRoleNames[int(s.role)]);
        role->setFlags(role->flags() & ~Qt::ItemIsEditable);
        role->setForeground(RoleColour(s.role).darker(150));
        m_table->setItem(int(k), 0, role);
        m_table->setItem(int(k), 1, new QTableWidgetItem(QString::fromStdString(s.name)));
        m_table->setItem(int(k), 2, new QTableWidgetItem(QLocale().toString(s.x, 'f', 2)));
        m_table->setItem(int(k), 3, new QTableWidgetItem(QLocale().toString(s.y, 'f', 2)));
    }
}

// Also sets the role in the combo box. The pick button is updated with its signals blocked, so its
// toggled handler does not call back into here.
void CLightCurveDlg::SetPicking(bool on, StarRole role) {
    m_picking = on;
    m_role->setCurrentIndex(int(role));
    if (m_pick->isChecked() != on) {
        const QSignalBlocker block(m_pick);
        m_pick->setChecked(on);
    }
}

// Returns false, leaving the click unhandled, while picking is off or when the click is outside
// the picture. Pixel centres sit on whole numbers, so a picture 100 wide accepts x from −0.5 to
// 99.5. If FindReference finds no star (column is kNoIndex), the clicked position is used as it
// is.
bool CLightCurveDlg::Click(CWinVeloriumView& view, double x, double y) {
    if (!m_picking) return false;
    const CPicture& picture = view.Document()->Picture();
    const PictureHeader& h = picture.Header();
    if (!picture.IsAllocated() || x < -0.5 || y < -0.5 || x > h.width - 0.5 || y > h.height - 0.5) return false;
    // The click lands near the star; its centroid is the position.
    const RefSearchResult r = FindReference(picture, PositiveCentroid, float(x), float(y), 5, 4);
    AddStar(StarRole(m_role->currentIndex()), r.column == kNoIndex ? x : double(r.x), r.column == kNoIndex ? y : double(r.y));
    return true;
}

// Draws every star on any view that asks, in picture coordinates scaled by zoom. The +0.5 moves
// from a pixel centre to screen space: x = 10 at zoom 2 with origin 0 lands at 21. Each aperture
// gets a black 3-pixel stroke under the coloured one, and the rings are dashed. The name is drawn
// with a black shadow, offset up and to the right past the outer ring.
void CLightCurveDlg::Paint(const CWinVeloriumView&, QPainter& painter, double zoom, const QPointF& origin, const QRect&) {
    if (m_stars.empty() || !isVisible()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = m_radius->value() * zoom, r1 = m_ringInner->value() * zoom, r2 = m_ringOuter->value() * zoom;
    for (const SeriesStar& s : m_stars) {
        const QPointF c((s.x + 0.5) * zoom - origin.x(), (s.y + 0.5) * zoom - origin.y());
        const QColor colour = RoleColour(s.role);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(c, r, r);
        painter.setPen(QPen(colour, 1.5));
        painter.drawEllipse(c, r, r);
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        painter.drawEllipse(c, r1, r1);
        painter.drawEllipse(c, r2, r2);
        const QString name = QString::fromStdString(s.name);
        const QPointF at = c + QPointF(r2 * 0.72 + 3, -r2 * 0.72 - 3);
        painter.setPen(Qt::black);
        painter.drawText(at + QPointF(1, 1), name);
        painter.setPen(colour);
        painter.drawText(at, name);
    }
    painter.restore();
}

// Aperture and camera values come from the spin boxes. The search half-size has no field and comes
// from the settings. Target and site are only set when at least one of their two fields is filled,
// and then both must parse: hours in [0, 24), declination and latitude within ±90°, longitude
// within ±360°. The site's third value is 0.
bool CLightCurveDlg::ReadOptions(LightCurveOptions& options) {
    options.aperture = {m_radius->value(), m_ringInner->value(), m_ringOuter->value()};
    options.ccd.gain = m_gain->value();
    options.ccd.readNoise = m_readNoise->value();
    options.recentring.searchHalfSize = m_settings.searchHalfSize;
    options.tracking = m_tracking->currentIndex() == 0 ? TrackingMode::Register : TrackingMode::Recentre;
    // Shows the message, selects the bad field and yields false, so callers can write return
    // fail(...).
    auto fail = [this](QLineEdit* edit, const QString& message) {
        QMessageBox::warning(this, "VeloriumXP", message);
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    const QString ra = m_ra->text().trimmed(), dec = m_dec->text().trimmed();
    if (!ra.isEmpty() || !dec.isEmpty()) {
        const auto h = ParseSexagesimal(ra.toStdString()), d = ParseSexagesimal(dec.toStdString());
        if (!h || *h < 0.0 || *h >= 24.0) return fail(m_ra, "Bitte die Rektaszension als hh:mm:ss oder in Stunden (0 … 24) eingeben.");
        if (!d || std::abs(*d) > 90.0) return fail(m_dec, "Bitte die Deklination als ±dd:mm:ss oder in Grad (−90 … 90) eingeben.");
        options.target = SkyPosition{*h, *d};
    }
    const QString lat = m_latitude->text().trimmed(), lon = m_longitude->text().trimmed();
    if (!lat.isEmpty() || !lon.isEmpty()) {
        const auto b = ParseSexagesimal(lat.toStdString()), l = ParseSexagesimal(lon.toStdString());
        if (!b || std::abs(*b) > 90.0) return fail(m_latitude, "Bitte die geographische Breite in Grad (−90 … 90) eingeben.");
        if (!l || std::abs(*l) > 360.0) return fail(m_longitude, "Bitte die geographische Länge in Grad (Ost positiv) eingeben.");
        options.site = ObserverSite{*b, *l, 0.0};
    }
    return true;
}

// Settings are stored first, so the fields are kept even when a check below stops the run. It
// returns null after showing why: an empty series, bad options, a setup CheckLightCurveSetup
// rejects, a failed measurement, or an entry whose document was closed since it was added (its
// QPointer is null and it has no path).
CLightCurvePlot* CLightCurveDlg::Run() {
    StoreSettings();
    if (m_series.empty()) {
        QMessageBox::information(this, "VeloriumXP", "Die Serie ist leer: bitte zuerst Aufnahmen hinzufügen.");
        return nullptr;
    }
    LightCurveOptions options;
    if (!ReadOptions(options)) return nullptr;
    if (const std::string problem = CheckLightCurveSetup(m_stars, options); !problem.empty()) {
        QMessageBox::information(this, "VeloriumXP", QString::fromStdString(problem) + ".");
        return nullptr;
    }
    for (const Entry& e : m_series)
        if (e.path.isEmpty() && !e.doc) {
            QMessageBox::information(this, "VeloriumXP", "Ein Bild der Serie wurde inzwischen geschlossen; bitte die Serie prüfen.");
            return nullptr;
        }

    // The series is measured in the background; the progress dialog polls it.
    const Source source(m_series);
    std::atomic<int> done{0};
    std::atomic<bool> cancel{false};
    QString failure;
    // The callback counts each call in done, which the progress bar shows, and hands back the
    // cancel flag to MeasureLightCurve.
    auto work = std::async(std::launch::async, [&]() -> LightCurve {
        QuietProgressScope mute;
        return MeasureLightCurve(source, m_stars, options, nullptr, [&] {
            ++done;
            return cancel.load();
        });
    });
    // The bar's range is the number of exposures, which is what done counts up to.
    QProgressDialog progress("Lichtkurve wird gemessen...", "Abbrechen", 0, source.Count(), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QTimer poll;
    // Every 50 ms the bar is updated from done, and the dialog is ended once the worker's result
    // is ready.
    connect(&poll, &QTimer::timeout, &progress, [&] {
        progress.setValue(done.load());
        if (work.wait_for(std::chrono::seconds(0)) == std::future_status::ready) progress.done(0);
    });
    // Cancelling only raises the flag; work.get() below still waits for the worker to return.
    connect(&progress, &QProgressDialog::canceled, this, [&] { cancel = true; });
    poll.start(50);
    // If the measurement finishes within 20 ms, the progress dialog is never shown; otherwise exec
    // runs its modal loop until the poll ends it.
    if (work.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) progress.exec();
    poll.stop();
    LightCurve curve;
    try {
        curve = work.get();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "VeloriumXP", QString::fromUtf8(e.what()));
        return nullptr;
    }
    // The plot gets the dialog's settings and StoreSettings as its change callback, so its display
    // and export choices are saved too. It is parented to the main frame.
    auto* plot = new CLightCurvePlot(std::move(curve), m_settings, [this] { StoreSettings(); }, m_frame);
    SetHelpContext(plot, kHelpLightCurve);
    plot->show();
    return plot;
}

// At most one dialog exists per main frame: an existing child is found and shown again rather than
// created anew.
CLightCurveDlg* LightCurveCommands::Open(CMainFrame* frame) {
    CLightCurveDlg* dlg = frame->findChild<CLightCurveDlg*>();
    if (!dlg) dlg = new CLightCurveDlg(frame);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    ViewOverlay::Install(dlg);
    return dlg;
}
