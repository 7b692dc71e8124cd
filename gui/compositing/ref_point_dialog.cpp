/*
 * Steps the user through the entries of a composite's image lists one image at a time, to set and
 * refine their reference points. Start binds the dialog to a list of a CCompositeDlg. ShowImage
 * finds or opens the entry's document, fills a one-row grid with the entry's columns and refines
 * each stored point with FindReference via SearchPoint. Move commits the edited coordinates, can
 * carry them to the neighbouring entry, closes a document the dialog opened itself and shows the
 * next image. Finish writes back, saves the search parameters and window position, and reruns the
 * composite driver; closing the window and Esc both go through Finish.
 */
#include "gui/compositing/ref_point_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "core/compositing/composite_job.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/compositing/composite_commands.h"
#include "gui/compositing/composite_dialog.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/borrowed_document.h"
#include "gui/image/win_velorium_doc.h"

namespace {

float ParseFloat(const QString& text) {
    // Accepts a decimal comma and parses in the C locale, so "12,5" gives 12.5; text that does not
    // parse yields 0.
    QString t = text.trimmed();
    t.replace(',', '.');
    return QLocale::c().toFloat(t);
}

}  // namespace

CRefPointDlg::CRefPointDlg(CMainFrame* frame, AppSettings& settings)
    : QDialog(frame), m_frame(frame), m_settings(settings) {
    setWindowTitle("Referenzpunkte setzen");
    setModal(false);
    // Starts as a single cell, and ShowImage gives it the list's columns. The fixed height fits
    // the header plus one row.
    m_imageGrid = new QTableWidget(1, 1, this);
    m_imageGrid->verticalHeader()->hide();
    m_imageGrid->setFixedHeight(m_imageGrid->horizontalHeader()->sizeHint().height() +
                                m_imageGrid->verticalHeader()->defaultSectionSize() + 6);
    m_imageGrid->setMinimumWidth(680);
    m_type = new QLineEdit(this);
    m_type->setReadOnly(true);
    m_takeCoords = new QCheckBox("Koordinaten übernehmen", this);
    m_takeCoords->setChecked(true);
    m_autoContinue = new QCheckBox("Automatisch fortfahren", this);
    // The two boxes are coupled because auto-continue needs coordinate taking. Clearing the first
    // clears the second, and ticking the second ticks the first.
    connect(m_takeCoords, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) m_autoContinue->setChecked(false);
    });
    connect(m_autoContinue, &QCheckBox::toggled, this, [this](bool on) {
        if (on) m_takeCoords->setChecked(true);
    });
    // Row 0 holds a method combo per reference point. Rows 1 and 2 hold the search and centroid
    // half-sizes as text cells.
    m_methodGrid = new QTableWidget(3, 4, this);
    m_methodGrid->setVerticalHeaderLabels({"Methode:", "Such-Bereich:", "Swp-Bereich:"});
    m_methodGrid->setHorizontalHeaderLabels({"Ref 1:", "Ref 2:", "Ref 3:", "Ref 4:"});
    for (int c = 0; c < 4; ++c) {
        auto* box = new QComboBox(m_methodGrid);
        for (const char* name : kRefSearchMethodNames) box->addItem(QString::fromUtf8(name));
        m_methodGrid->setCellWidget(0, c, box);
    }
    m_methodGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_methodGrid->setFixedHeight(m_methodGrid->horizontalHeader()->sizeHint().height() +
                                 3 * m_methodGrid->verticalHeader()->defaultSectionSize() + 6);
    // A typed coordinate is refined at once.
    connect(m_imageGrid, &QTableWidget::cellChanged, this, [this](int, int column) {
        // Programmatic fills block signals, so only user edits get past this check.
        if (!m_composite || m_imageGrid->signalsBlocked()) return;
        const int first = m_composite->FirstPointColumn(m_list);
        // From column first on, columns alternate x and y for each point; with first at 6, column
        // 9 is point 1's y. An edit of either cell reads both and refines the pair.
        const int point = (column - first) / 2;
        if (column < first || point >= m_composite->Job().referencePoints) return;
        const auto cell = [this](int c) { return m_imageGrid->item(0, c) ? m_imageGrid->item(0, c)->text() : QString(); };
        SearchPoint(point, ParseFloat(cell(first + 2 * point)), ParseFloat(cell(first + 2 * point + 1)));
    });

    m_prev = new QPushButton("<< vorheriges Bild", this);
    auto* finish = new QPushButton("Beenden", this);
    m_next = new QPushButton("nächstes Bild >>", this);
    m_prev->setAutoDefault(false);
    finish->setAutoDefault(false);
    // Enter advances to the next image.
    m_next->setDefault(true);
    connect(m_prev, &QPushButton::clicked, this, &CRefPointDlg::Previous);
    connect(finish, &QPushButton::clicked, this, &CRefPointDlg::Finish);
    connect(m_next, &QPushButton::clicked, this, &CRefPointDlg::Next);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel("In der Liste des Typs:", this));
    typeRow->addWidget(m_type, 1);
    typeRow->addWidget(m_takeCoords);
    typeRow->addWidget(m_autoContinue);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_prev);
    buttons->addStretch();
    buttons->addWidget(finish);
    buttons->addStretch();
    buttons->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_imageGrid);
    layout->addLayout(typeRow);
    layout->addWidget(m_methodGrid);
    layout->addLayout(buttons);
}

void CRefPointDlg::Start(CCompositeDlg* composite, int list) {
    m_composite = composite;
    // UniqueConnection stops a repeated Start from connecting twice.
    connect(composite, &CCompositeDlg::entryRemoved, this, &CRefPointDlg::OnEntryRemoved, Qt::UniqueConnection);
    m_list = list;
    m_pos = 0;
    // Zero sizes keep ShowImage from rescaling the first entry shown.
    m_prevWidth = m_prevHeight = 0;
    m_doc = nullptr;
    m_ownDoc = false;
    ShowMethods(SearchParamsFromSettings(m_settings));
    // The remembered place, or the main window's top right; always whole on the screen.
    adjustSize();
    const std::uint32_t point = m_settings.m_Reg_nSetReference_WindowPoint;
    QPoint at = point != kNoWindowPoint ? QPoint(WindowPointX(point), WindowPointY(point))
                                        : m_frame->geometry().topRight() + QPoint(-width() - 20, 80);
    if (const QScreen* screen = m_frame->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound at or above the lower one when the dialog is larger
        // than the screen area, so the clamp stays valid.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
    raise();
    ShowImage(false);
}

// Valid only while m_pos indexes an entry of list m_list.
CompositeEntry& CRefPointDlg::Current() { return m_composite->EntryAt(m_list, m_pos); }

CWinVeloriumView* CRefPointDlg::ShownView() const { return m_doc ? m_doc->CurrentView() : nullptr; }

// Steps across list boundaries, skipping empty lists. With list sizes 2, 0 and 3, step +1 from
// list 0 position 1 goes past the end, skips list 1 and lands on list 2 position 0; step -1 from
// there returns to list 0 position 1. Past either end it returns false and leaves list and pos
// untouched.
bool CRefPointDlg::Neighbour(int step, int* list, int* pos) const {
    int l = m_list, p = m_pos + step;
    while (l >= 0 && l < m_composite->ListCount()) {
        if (p >= 0 && p < m_composite->EntryCount(l)) {
            *list = l;
            *pos = p;
            return true;
        }
        l += step;
        if (l < 0 || l >= m_composite->ListCount()) break;
        // Entering a list backwards starts at its last entry. An empty list gives -1, which the
        // next pass skips.
        p = step > 0 ? 0 : m_composite->EntryCount(l) - 1;
    }
    return false;
}

RefSearchSet CRefPointDlg::ReadMethods() const {
    // Starts from the stored parameters, so fields missing from the grid keep their values. Blank
    // or non-numeric cells read as 0, and the numbers are clamped to the allowed half-sizes.
    RefSearchSet params = SearchParamsFromSettings(m_settings);
    for (int c = 0; c < 4; ++c) {
        const auto* box = qobject_cast<QComboBox*>(m_methodGrid->cellWidget(0, c));
        const int method = box ? box->currentIndex() : 0;
        params[c].method = RefSearchMethod(method < 0 ? 0 : method);
        const auto number = [this, c](int row) {
            const QTableWidgetItem* item = m_methodGrid->item(row, c);
            return item ? item->text().trimmed().toInt() : 0;
        };
        params[c].search = std::uint16_t(std::clamp(number(1), 0, kMaxSearchHalfSize));
        params[c].gravity = std::uint16_t(std::clamp(number(2), 0, kMaxCentroidHalfSize));
    }
    return params;
}

void CRefPointDlg::ShowMethods(const RefSearchSet& params) {
    for (int c = 0; c < 4; ++c) {
        if (auto* box = qobject_cast<QComboBox*>(m_methodGrid->cellWidget(0, c)))
            box->setCurrentIndex(std::min<int>(params[c].method, 4));
        // New items replace the previous ones, and the grid takes ownership of them.
        m_methodGrid->setItem(1, c, new QTableWidgetItem(QString::asprintf("%i", int(params[c].search))));
        m_methodGrid->setItem(2, c, new QTableWidgetItem(QString::asprintf("%i", int(params[c].gravity))));
    }
}

void CRefPointDlg::SearchPoint(int index, float x, float y) {
    // Ignored when no image is shown or when the index is outside the four marker slots.
    if (!m_doc || !m_composite || index < 0 || index >= 4) return;
    const RefSearchParams p = ReadMethods()[index];
    const RefSearchResult r = FindReference(m_doc->Picture(), p.method, x, y, p.search, p.gravity);
    const int first = m_composite->FirstPointColumn(m_list);
    // Points beyond the job's count get a marker only, since they have no cells. Signals are
    // blocked so that writing the refined values does not re-enter the cellChanged handler.
    if (index < m_composite->Job().referencePoints) {
        m_imageGrid->blockSignals(true);
        m_imageGrid->setItem(0, first + 2 * index, new QTableWidgetItem(QString::asprintf("%.2f", double(r.x))));
        m_imageGrid->setItem(0, first + 2 * index + 1, new QTableWidgetItem(QString::asprintf("%.2f", double(r.y))));
        m_imageGrid->blockSignals(false);
    }
    if (CWinVeloriumView* v = ShownView()) v->SetReferenceMarker(index, r.x, r.y);
}

void CRefPointDlg::ShowImage(bool byNext) {
    // Coordinates handed on to an entry that cannot be opened go on to the next one.
    std::optional<CompositeEntry> carried;
    for (;;) {
        // Past the end of a list: the first entry of the next non-empty one.
        while (m_list < m_composite->ListCount() && m_pos >= m_composite->EntryCount(m_list)) {
            ++m_list;
            m_pos = 0;
        }
        if (m_list >= m_composite->ListCount()) {
            Finish();
            return;
        }
        CompositeEntry& e = Current();
        CWinVeloriumDoc* doc = nullptr;
        // An in-memory entry is matched by picture address among the open documents and is never
        // owned. If no document holds it, doc stays null and the entry is removed below.
        if (e.picture) {
            for (CWinVeloriumDoc* d : m_frame->Documents())
                if (&d->Picture() == e.picture) doc = d;
            m_ownDoc = false;
        } else {
            // A file the user has open is shown in its window (and stays open);
            // files that do not open are dropped without a message.
            const QString path = QString::fromStdString(e.file);
            doc = m_frame->FindDocument(path);
            // Only a document this dialog opened is owned, and CloseOwnDocument closes only that
            // kind.
            m_ownDoc = doc == nullptr;
            if (!doc) doc = m_frame->OpenDocumentFile(path, true);
        }
        if (doc) {
            m_doc = doc;
            // Remembered so that OnShownDocumentClosed knows whether the entry outlives its
            // window.
            m_shownFileEntry = e.picture == nullptr;
            break;
        }
        // Cannot be opened: the entry goes, and the next one is shown.
        if (byNext && m_takeCoords->isChecked()) carried = e;
        // After the removal, m_pos already points at the following entry, so the loop simply tries
        // again; an emptied list leads on to the next list.
        m_composite->RemoveEntry(m_list, m_pos);
    }
    // UniqueConnection is used because the same document can be shown again.
    connect(m_doc, &CWinVeloriumDoc::closed, this, &CRefPointDlg::OnShownDocumentClosed, Qt::UniqueConnection);
    CWinVeloriumView* view = ShownView();
    if (view && view->SubWindow()) m_frame->MdiArea()->setActiveSubWindow(view->SubWindow());

    CompositeEntry& e = Current();
    if (carried) {
        e.x = carried->x;
        e.y = carried->y;
    }
    const PictureHeader& h = m_doc->Picture().Header();
    // Coordinates carried from the previous image are scaled by the size ratio: going from
    // 1000×800 to 2000×1600 turns (100, 50) into (200, 100). The sizes are then cleared so this
    // happens once per move, and Move sets them only when coordinates are taken.
    if (m_prevWidth >= 11 && m_prevHeight >= 11) {
        for (int i = 0; i < 4; ++i) {
            e.x[i] = e.x[i] * float(h.width) / float(m_prevWidth);
            e.y[i] = e.y[i] * float(h.height) / float(m_prevHeight);
        }
        m_prevWidth = m_prevHeight = 0;
    }

    const int n = m_composite->Job().referencePoints;
    const int first = m_composite->FirstPointColumn(m_list);
    const QStringList headers = m_composite->ColumnHeaders(m_list);
    m_imageGrid->blockSignals(true);
    m_imageGrid->clear();
    // The columns come from the composite: 0 is the position, 1 the enabled mark, 2 a "*" for an
    // in-memory picture and 3 the name. Factor columns follow up to first, then an x and y pair
    // for each reference point.
    m_imageGrid->setColumnCount(int(headers.size()));
    m_imageGrid->setHorizontalHeaderLabels(headers);
    const auto readOnly = [](const QString& text) {
        auto* item = new QTableWidgetItem(text);
        // With only ItemIsEnabled set, these cells cannot be selected or edited. The point cells
        // keep the default flags and stay editable.
        item->setFlags(Qt::ItemIsEnabled);
        return item;
    };
    m_imageGrid->setItem(0, 0, readOnly(QString()));
    m_imageGrid->setItem(0, 1, readOnly(e.enabled ? "x" : ""));
    m_imageGrid->setItem(0, 2, readOnly(e.picture ? "*" : ""));
    m_imageGrid->setItem(0, 3, readOnly(e.picture ? m_doc->Title() : QString::fromStdString(e.file)));
    for (int k = 0; k + 4 < first; ++k)
        m_imageGrid->setItem(0, 4 + k, readOnly(QString::asprintf("%.3f", double(k < int(e.factors.size()) ? e.factors[k] : 1.0f))));
    for (int i = 0; i < n; ++i) {
        m_imageGrid->setItem(0, first + 2 * i, new QTableWidgetItem(QString::asprintf("%.2f", double(e.x[i]))));
        m_imageGrid->setItem(0, first + 2 * i + 1, new QTableWidgetItem(QString::asprintf("%.2f", double(e.y[i]))));
    }
    m_imageGrid->blockSignals(false);
    ShowPosition();
    m_imageGrid->resizeColumnsToContents();
    m_type->setText(m_composite->ListTypeText(m_list));

    if (view) view->SetReferenceMarkerCount(n);
    // The stored coordinates, which the consistency check below compares with the refined grid
    // cells.
    const CompositeEntry stored = e;
    for (int i = 0; i < n; ++i) SearchPoint(i, stored.x[i], stored.y[i]);

    // The check runs only after a forward move with coordinates taken.
    if (!byNext || !m_takeCoords->isChecked()) return;
    // The found points must keep the stored points' distances and bearings.
    bool consistent = true;
    const auto cell = [this](int c) { return ParseFloat(m_imageGrid->item(0, c)->text()); };
    for (int i = 1; i < n; ++i) {
        const float fx0 = cell(first + 2 * (i - 1)), fy0 = cell(first + 2 * (i - 1) + 1);
        const float fx1 = cell(first + 2 * i), fy1 = cell(first + 2 * i + 1);
        const float d1 = std::hypot(fx1 - fx0, fy1 - fy0);
        const float d2 = std::hypot(stored.x[i] - stored.x[i - 1], stored.y[i] - stored.y[i - 1]);
        const float a1 = Bearing(fx0, fy0, fx1, fy1);
        const float a2 = Bearing(stored.x[i - 1], stored.y[i - 1], stored.x[i], stored.y[i]);
        // Each consecutive pair must keep its distance within 1/500 of the refined distance and
        // its bearing within 0.15. With a refined distance of 250, the allowed difference is 0.5.
        if (std::fabs(d1 - d2) > d1 / 500.0f || std::fabs(a1 - a2) > 0.15f) consistent = false;
    }
    // Deferred, so this ShowImage call returns before Next starts the next one.
    if (consistent && m_autoContinue->isChecked()) QTimer::singleShot(0, this, &CRefPointDlg::Next);
}

void CRefPointDlg::ShowPosition() {
    int l = 0, p = 0;
    // Each button is enabled when a neighbour exists in its direction; l and p are only scratch
    // values.
    m_prev->setEnabled(Neighbour(-1, &l, &p));
    m_next->setEnabled(Neighbour(+1, &l, &p));
    if (QTableWidgetItem* item = m_imageGrid->item(0, 0)) {
        const QSignalBlocker quiet(m_imageGrid);
        // Shows the 1-based position within the current list, for example "3/12".
        item->setText(QString::asprintf("%i/%i", m_pos + 1, m_composite->EntryCount(m_list)));
    }
}

void CRefPointDlg::OnEntryRemoved(int list, int index) {
    if (!m_composite) return;
    // The entry of the shown window itself: OnShownDocumentClosed moves on
    // (the next entry now stands at the current position).
    if (list == m_list && index == m_pos) return;
    // An earlier removal shifts the current entry down: at position 3, removing index 1 leaves it
    // at 2. ShowImage's own removals arrive with an index equal to m_pos and are left alone.
    if (list == m_list && index < m_pos) --m_pos;
    ShowPosition();
}

void CRefPointDlg::Commit() {
    // There is nothing to write back when no entry is current, for example after the last list has
    // been passed.
    if (!m_composite || m_pos < 0 || m_list >= m_composite->ListCount() || m_pos >= m_composite->EntryCount(m_list))
        return;
    CompositeEntry& e = Current();
    const int first = m_composite->FirstPointColumn(m_list);
    // Only cells present in the grid are read back, so a narrower grid leaves the remaining
    // coordinates as they were.
    for (int i = 0; i < m_composite->Job().referencePoints && first + 2 * i + 1 < m_imageGrid->columnCount(); ++i) {
        if (const QTableWidgetItem* item = m_imageGrid->item(0, first + 2 * i)) e.x[i] = ParseFloat(item->text());
        if (const QTableWidgetItem* item = m_imageGrid->item(0, first + 2 * i + 1)) e.y[i] = ParseFloat(item->text());
    }
}

void CRefPointDlg::CloseOwnDocument() {
    CWinVeloriumDoc* doc = m_doc;
    // m_doc is cleared and the closed signal disconnected first, so closing an owned document does
    // not run OnShownDocumentClosed. A document the user had open keeps its window and only loses
    // its markers.
    m_doc = nullptr;
    if (!doc) return;
    disconnect(doc, &CWinVeloriumDoc::closed, this, nullptr);
    if (CWinVeloriumView* v = doc->CurrentView()) v->SetReferenceMarkerCount(0);
    if (m_ownDoc) CloseDocumentWithoutAsking(doc);
}

void CRefPointDlg::Move(int step) {
    if (!m_composite) return;
    Commit();
    int l = 0, p = 0;
    if (!Neighbour(step, &l, &p)) return;
    // A copy of the values Commit just saved, taken before the target is written.
    const CompositeEntry left = Current();
    if (m_takeCoords->isChecked()) {
        if (m_doc) {
            // Recorded only when coordinates are taken; ShowImage uses these sizes to rescale the
            // coordinates for the target.
            m_prevWidth = m_doc->Picture().Header().width;
            m_prevHeight = m_doc->Picture().Header().height;
        }
        CompositeEntry& target = m_composite->EntryAt(l, p);
        target.x = left.x;
        target.y = left.y;
    }
    CloseOwnDocument();
    m_list = l;
    m_pos = p;
    // Only a forward move lets ShowImage carry coordinates past unopenable entries and run the
    // auto-continue check.
    ShowImage(step > 0);
}

void CRefPointDlg::Next() { Move(+1); }
void CRefPointDlg::Previous() { Move(-1); }

void CRefPointDlg::Finish() {
    if (!m_composite) return;
    Commit();
    CloseOwnDocument();
    StoreSearchParams(ReadMethods(), m_settings);
    const QPoint p = pos();
    m_settings.m_Reg_nSetReference_WindowPoint =
        PackWindowPoint(std::uint16_t(std::max(0, p.x())), std::uint16_t(std::max(0, p.y())));
    // Clearing m_composite makes the guarded handlers do nothing until the next Start.
    m_composite = nullptr;
    hide();
    // The composite dialog comes back once this dialog is gone.
    QTimer::singleShot(0, m_frame, [frame = m_frame] { CompositeCommands::RunDriver(frame); });
}

// The shown image's window was closed by the user: go on with what is left.
void CRefPointDlg::OnShownDocumentClosed() {
    if (!m_composite) return;
    const bool fileEntry = m_shownFileEntry;
    m_doc = nullptr;
    m_ownDoc = false;
    // An entry of an open window has left its list with the window; a file
    // entry stays, and the dialog moves past it.
    if (fileEntry) {
        // The file entry's coordinates are written back before the position moves past it.
        Commit();
        ++m_pos;
    }
    // Deferred so the closing window finishes first. Finish may run in between, hence the check.
    QTimer::singleShot(0, this, [this] {
        if (m_composite) ShowImage(false);
    });
}

void CRefPointDlg::closeEvent(QCloseEvent* event) {
    // The close is refused, and Finish hides the dialog instead, so the same dialog serves the
    // next Start.
    event->ignore();
    Finish();
}

// Esc also goes through Finish, which keeps the coordinates entered so far.
void CRefPointDlg::reject() { Finish(); }
