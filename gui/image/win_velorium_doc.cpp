/*
 * Implements the document of one open picture: creating, opening and saving it, the prompt about
 * unsaved changes, exports, the undo history and the list of views. Opening and saving trim
 * trailing blanks from paths and show any CTextException as a warning; path, title and flags
 * change only on success. Picture changes take a snapshot first, RecordChange stores it as an undo
 * step, and RefreshViews redraws every view. After undo or redo, the modified flag follows the
 * history's saved position. When the last view is removed, the document closes and deletes itself.
 */
#include "gui/image/win_velorium_doc.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>

#include "core/common/text_exception.h"
#include "core/formats/deep_raster_writer.h"
#include "core/formats/file_filters.h"
#include "core/formats/file_names.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/formats/picture_export.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/formats/doc_manager_ex.h"
#include "gui/widgets/wait_cursor.h"

namespace {
constexpr const char* kNoMemoryForAction = "Für diese Aktion steht zu wenig Speicher zur Verfügung!";

// Strips only trailing blanks and keeps leading ones; e.g. "m31.fts  " becomes "m31.fts".
QString TrimmedRight(const QString& path) {
    QString p = path;
    while (p.endsWith(' ')) p.chop(1);
    return p;
}
}  // namespace

// Converts the megabyte setting to bytes, with at least 1 MB; e.g. 64 gives 64 << 20 = 67108864,
// and 0 or a negative value gives 1048576.
std::size_t UndoLimitBytes() { return std::size_t(std::max(1, App().Settings().m_Reg_nUndo_MB)) << 20; }

bool IsFitsPath(const QString& path) {
    const QString p = TrimmedRight(path).toLower();
    return p.endsWith(".fts") || p.endsWith(".fit") || p.endsWith(".fits");
}

QString DocumentTitleForPath(const QString& path) {
    QString title = QFileInfo(TrimmedRight(path)).fileName();
    // E.g. "m31.tif" becomes the title "m31_tif", while "m31.fts" stays as it is.
    if (!IsFitsPath(path)) title.replace('.', '_');
    return title;
}

CWinVeloriumDoc::CWinVeloriumDoc() : m_undo(UndoLimitBytes()) { m_picture.ownerDocument = this; }

CWinVeloriumDoc::~CWinVeloriumDoc() { m_picture.Release(); }

bool CWinVeloriumDoc::OnNewDocument(const NewDocumentRequest& request, const QString& title) {
    WaitCursor wait;
    // Each failure result shows its message and returns false before the title or flag is set.
    switch (BuildNewPicture(request, m_picture)) {
    case NewPictureResult::Ok: break;
    case NewPictureResult::BadSize:
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP",
                             "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!");
        return false;
    case NewPictureResult::NoMemory:
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP",
                             "Es steht nicht genügend Speicherplatz zur verfügung!");
        return false;
    }
    m_picture.ownerDocument = this;
    SetTitle(title);
    SetModifiedFlag(true);  // a new picture counts as unsaved, whatever is undone
    return true;
}

bool CWinVeloriumDoc::OnOpenDocument(const QString& path, bool quiet) {
    const QString trimmed = TrimmedRight(path);
    ReadWarnings warnings;
    try {
        WaitCursor wait;
        // For a damaged file the reader may fill warnings instead of throwing; a throw releases
        // the half-read picture.
        OpenPictureFile(trimmed.toStdString(), m_picture, &warnings);
    } catch (const CTextException& e) {
        m_picture.Release();
        if (!quiet)
            QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", QString::fromStdString(e.Message()));
        return false;
    }
    m_picture.ownerDocument = this;
    m_path = QFileInfo(trimmed).absoluteFilePath();
    SetTitle(DocumentTitleForPath(trimmed));
    // A freshly read file starts with an empty history whose saved position is the current state,
    // so undoing back to it clears the modified flag again.
    m_undo.Clear();
    m_undo.MarkSaved();
    SetModifiedFlag(false);
    App().SetWorkingFolder(QFileInfo(m_path).absolutePath());
    // A damaged file opens with what it holds; the user is told what is missing.
    if (!warnings.Empty() && !quiet)
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP",
                             QDir::toNativeSeparators(m_path) + "\n\n" + QString::fromStdString(warnings.Text()));
    return true;
}

bool CWinVeloriumDoc::OnSaveDocument(const QString& path) {
    const QString suffix = QFileInfo(TrimmedRight(path)).suffix().toLower();
    // Only FITS endings are written here; any other ending is refused with a hint to use export,
    // and path and flags stay as they were.
    if (suffix != "fts" && suffix != "fits" && suffix != "fit") {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP",
                             "Zum Speichen in nicht Fits-Formaten benutzen Sie bitte Datei-Exportieren, achten Sie "
                             "dabei auch auf die Dateiendung.");
        return false;
    }
    const CPictureDisplay* display = CurrentDisplay();
    try {
        WaitCursor wait;
        FitsWriteOptions options;
        options.standardHeader = App().Settings().m_Reg_Fits_bStandardHeader != 0;
        // The current view's display parameters go into the file; without a view, the picture's
        // stored parameters are used.
        SaveFitsFile(TrimmedRight(path).toStdString(), m_picture,
                     display ? display->Params() : m_picture.StoredParams(), options);
    } catch (const CTextException& e) {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", QString::fromStdString(e.Message()));
        return false;
    }
    m_path = QFileInfo(TrimmedRight(path)).absoluteFilePath();
    SetTitle(QFileInfo(m_path).fileName());
    m_undo.MarkSaved();
    SetModifiedFlag(false);
    // Path, title, saved position and recent files change only after a successful write.
    App().AddRecentFile(m_path);
    return true;
}

bool CWinVeloriumDoc::DoFileSave() {
    // A document without a path, or one read from another format, goes through the save-as dialog
    // instead.
    if (m_path.isEmpty() || !IsFitsPath(m_path)) return DoSaveAs();
    return OnSaveDocument(m_path);
}

bool CWinVeloriumDoc::DoSaveAs() {
    // The title is for the window; the dialog proposes a safe file name made from it.
    const QString proposal =
        QString::fromStdString(SuggestFileName(m_title.toStdString(), {".fts", {".fts", ".fit", ".fits"}}));
    const QString path = CDocManagerEx::PromptSaveFileName(QApplication::activeWindow(), proposal);
    if (path.isEmpty()) return false;
    return OnSaveDocument(path);
}

namespace {
// The answer "Ja, alle" or "Nein, alle" given while several documents close together.
struct CloseAllState {
    // Counts the nested CloseAllScope objects that are alive; only the outermost one sets up and
    // resets the state.
    int depth = 0;
    // Holds the number of unsaved documents not yet asked about; the all-buttons appear while more
    // than one remains.
    int unsaved = 0;
    // Stays NoButton until the user picks "Ja, alle" or "Nein, alle"; after that, every further
    // prompt takes that answer without showing a box.
    QMessageBox::StandardButton remembered = QMessageBox::NoButton;
};
CloseAllState g_closeAll;
}  // namespace

CloseAllScope::CloseAllScope(const QList<CWinVeloriumDoc*>& documents) {
    // Nested scopes only raise the depth, so an inner scope keeps the outer one's count and
    // remembered answer.
    if (g_closeAll.depth++ > 0) return;
    g_closeAll.unsaved = 0;
    g_closeAll.remembered = QMessageBox::NoButton;
    // Counts the documents whose modified flag is set right now; e.g. three open with two modified
    // gives 2.
    for (const CWinVeloriumDoc* d : documents) g_closeAll.unsaved += d->IsModified();
}

CloseAllScope::~CloseAllScope() {
    // Leaving the outermost scope clears the remembered answer, so later single closes ask again.
    if (--g_closeAll.depth == 0) g_closeAll = CloseAllState{};
}

bool CWinVeloriumDoc::SaveModified() {
    if (!m_modified) return true;
    QMessageBox::StandardButton answer = g_closeAll.remembered;
    if (answer == QMessageBox::NoButton) {
        QMessageBox box(QMessageBox::Question, "VeloriumXP", QString("Änderungen in %1 speichern?").arg(m_title),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QApplication::activeWindow());
        // More unsaved pictures follow: one answer may serve them all.
        if (g_closeAll.depth > 0 && g_closeAll.unsaved > 1) {
            box.addButton(QMessageBox::YesToAll)->setText("Ja, alle");
            box.addButton(QMessageBox::NoToAll)->setText("Nein, alle");
        }
        box.setDefaultButton(QMessageBox::Yes);
        answer = QMessageBox::StandardButton(box.exec());
        if (answer == QMessageBox::YesToAll || answer == QMessageBox::NoToAll) g_closeAll.remembered = answer;
    }
    // Each modified document counts down whether it was asked or not. With 3 unsaved, the first
    // two prompts show the all-buttons and the third does not.
    if (g_closeAll.depth > 0) --g_closeAll.unsaved;
    // Cancel or NoButton keeps the document open. No and NoToAll let it close unsaved. Yes and
    // YesToAll save, and the document closes only if that save succeeds.
    if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) return false;
    if (answer == QMessageBox::No || answer == QMessageBox::NoToAll) return true;
    return DoFileSave();
}

void CWinVeloriumDoc::OnSaveFloatFits() {
    const QString proposal =
        QString::fromStdString(SuggestFileName(m_title.toStdString(), {".fits", {".fts", ".fit", ".fits"}}));
    const QString path = CDocManagerEx::PromptSaveFileName(QApplication::activeWindow(), proposal);
    if (path.isEmpty()) return;
    // The save dialog offers every open filter, so a non-FITS ending is caught here before
    // anything is written.
    if (!IsFitsPath(path)) {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP",
                             "Bitte eine FITS-Dateiendung (.fts, .fit, .fits) angeben.");
        return;
    }
    const CPictureDisplay* display = CurrentDisplay();
    // The copy must not take over the document's source path.
    const std::string sourcePath = m_picture.Info().sourcePath;
    try {
        WaitCursor wait;
        FitsWriteOptions options;
        // Float samples are what set this write apart from OnSaveDocument; the document's path,
        // title and modified flag do not change here.
        options.floatSamples = true;
        options.standardHeader = App().Settings().m_Reg_Fits_bStandardHeader != 0;
        SaveFitsFile(TrimmedRight(path).toStdString(), m_picture,
                     display ? display->Params() : m_picture.StoredParams(), options);
    } catch (const CTextException& e) {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", QString::fromStdString(e.Message()));
    }
    // The source path is put back after the write, whether it succeeded or threw, so the document
    // keeps pointing at its own file.
    m_picture.SetSourcePath(sourcePath);
}

void CWinVeloriumDoc::OnExport() {
    const QString proposal = QString::fromStdString(
        SuggestFileName(m_title.toStdString(), {std::string(".") + kExportDefaultExtension, {}}));
    const QString path = CDocManagerEx::PromptExportFileName(QApplication::activeWindow(), proposal);
    if (path.isEmpty()) return;
    const CPictureDisplay* display = CurrentDisplay();
    // Without any view nothing is exported, even on the 16-bit path.
    if (!display) return;
    try {
        WaitCursor wait;
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The 16-bit writer is used only when the setting is on, the ending is png or tif, and the
        // picture is black-and-white or RGB; e.g. a .jpg always goes through the display's
        // rendering.
        const bool deep = App().Settings().m_Reg_Export_b16Bit != 0 && (suffix == "png" || suffix == "tif") &&
                          (m_picture.Header().type == BW_IMAGE || m_picture.Header().type == RGB_IMAGE);
        if (deep) ExportPicture16(path.toStdString(), m_picture);
        else ExportPicture(path.toStdString(), *display);
    } catch (const CTextException& e) {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", QString::fromStdString(e.Message()));
    }
}

void CWinVeloriumDoc::SetTitle(const QString& title) {
    m_title = title;
    emit titleChanged();
    for (CWinVeloriumView* v : m_views) v->UpdateTitle();
}

void CWinVeloriumDoc::SetModifiedFlag(bool modified) {
    // A change made outside the undo history: undoing cannot reach the saved file again.
    if (modified) m_undo.ForgetSavedState();
    UpdateModified(modified);
}

void CWinVeloriumDoc::UpdateModified(bool modified) {
    if (m_modified == modified) return;
    m_modified = modified;
    emit modifiedChanged(modified);
    for (CWinVeloriumView* v : m_views) v->UpdateTitle();
}

void CWinVeloriumDoc::AddView(CWinVeloriumView* view) { m_views.append(view); }

void CWinVeloriumDoc::RemoveView(CWinVeloriumView* view) {
    m_views.removeAll(view);
    // When the last view leaves, closed() is emitted and the object is deleted once control
    // returns to the event loop.
    if (m_views.isEmpty()) {
        emit closed();
        deleteLater();
    }
}

CWinVeloriumView* CWinVeloriumDoc::CurrentView() const {
    // The picture holds its current view as a plain pointer, which is used only while it is still
    // one of this document's views.
    auto* current = static_cast<CWinVeloriumView*>(m_picture.currentView);
    if (current && m_views.contains(current)) return current;
    return m_views.isEmpty() ? nullptr : m_views.first();
}

const CPictureDisplay* CWinVeloriumDoc::CurrentDisplay() const {
    CWinVeloriumView* v = CurrentView();
    return v ? &v->Display() : nullptr;
}

void CWinVeloriumDoc::RefreshViews(bool refit) {
    for (CWinVeloriumView* v : m_views) v->OnPictureChanged(refit);
    emit pictureChanged();
}

void CWinVeloriumDoc::OnOverlayRemove() {
    if (!m_picture.Header().hasOverlay) return;
    if (QMessageBox::question(QApplication::activeWindow(), "VeloriumXP",
                              "Soll die Overlay-Ebene\nunwiederruflich gelöscht werden?",
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    auto before = TakeSnapshot(SnapshotScope::Overlay(m_picture));
    m_picture.SetOverlay(false);
    RecordChange("Overlay entfernen", std::move(before), m_title);
    RefreshViews(false);
}

void CWinVeloriumDoc::OnOverlayAdd() {
    auto before = TakeSnapshot(SnapshotScope::Overlay(m_picture));
    if (!m_picture.SetOverlay(true)) {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", kNoMemoryForAction);
        return;
    }
    RecordChange("Overlay hinzufügen", std::move(before), m_title);
    RefreshViews(false);
}

void CWinVeloriumDoc::OnCloseOtherViews(CWinVeloriumView* active) {
    // The list is copied first, because closing a window can remove its view from m_views while
    // the loop runs.
    const QList<CWinVeloriumView*> views = m_views;
    for (CWinVeloriumView* v : views)
        if (v != active && v->SubWindow()) v->SubWindow()->close();
}

void CWinVeloriumDoc::RunInPlace(const QString& name, const SnapshotScope& scope,
                                 const std::function<bool(CPicture&)>& operation) {
    const int oldWidth = m_picture.Header().width, oldHeight = m_picture.Header().height;
    bool ok = false;
    std::optional<PictureSnapshot> before;
    {
        WaitCursor wait;
        // The snapshot is taken before the operation runs; an empty one makes RecordChange clear
        // the history.
        before = TakeSnapshot(scope);
        ok = operation(m_picture);
    }
    // On false, the snapshot is dropped, no step is recorded and the views are not refreshed.
    if (!ok) {
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", kNoMemoryForAction);
        return;
    }
    m_picture.InvalidateHistogram();
    RecordChange(name, std::move(before), m_title);
    RefreshViews(m_picture.Header().width != oldWidth || m_picture.Header().height != oldHeight);
}

std::optional<PictureSnapshot> CWinVeloriumDoc::TakeSnapshot(const SnapshotScope& scope) const {
    return PictureSnapshot::Take(m_picture, scope);
}

void CWinVeloriumDoc::RecordChange(const QString& name, std::optional<PictureSnapshot> before,
                                   const QString& oldTitle) {
    // The limit is re-read each time, so a changed undo setting applies from the next step on.
    m_undo.SetLimit(UndoLimitBytes());
    if (before) {
        m_undo.Record({name.toStdString(), std::move(*before), oldTitle.toStdString()});
    } else {
        // ForgetSavedState keeps undo from marking the document unmodified again until the next
        // save.
        m_undo.Clear();
        m_undo.ForgetSavedState();
    }
    UpdateModified(true);
    emit historyChanged();
}

void CWinVeloriumDoc::Undo() { Restore(false); }

void CWinVeloriumDoc::Redo() { Restore(true); }

void CWinVeloriumDoc::Restore(bool redo) {
    const int oldWidth = m_picture.Header().width, oldHeight = m_picture.Header().height;
    std::string title = m_title.toStdString();
    bool ok = false;
    {
        WaitCursor wait;
        // Undo or Redo rewrites the picture and may set title to the step's old title; title
        // starts as the current one.
        ok = redo ? m_undo.Redo(m_picture, title) : m_undo.Undo(m_picture, title);
    }
    if (!ok) {
        // A false answer while a step is still available means restoring ran out of memory; with
        // nothing to undo or redo, it returns silently.
        if (redo ? m_undo.CanRedo() : m_undo.CanUndo())
            QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", kNoMemoryForAction);
        return;
    }
    AfterRestore(title, oldWidth, oldHeight);
}

void CWinVeloriumDoc::AfterRestore(const std::string& title, int oldWidth, int oldHeight) {
    SetTitle(QString::fromStdString(title));
    RefreshViews(m_picture.Header().width != oldWidth || m_picture.Header().height != oldHeight);
    // The modified flag follows the history: save, change, then undo gives an unmodified document.
    UpdateModified(!m_undo.AtSavedState());
    emit pictureRestored();
    emit historyChanged();
}
