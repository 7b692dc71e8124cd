#pragma once
// An open image: owns its CPicture for its whole life, knows its file, title
// and modified flag, and the views that show it. Opening and saving go
// through the format dispatch; commands that change the picture in place end
// with RefreshViews and the modified flag.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/image/new_document_request.h"
#include "core/image/picture.h"
#include "core/image/undo_history.h"

class CWinVeloriumView;
class CPictureDisplay;

class CWinVeloriumDoc : public QObject {
    Q_OBJECT
public:
    CWinVeloriumDoc();
    ~CWinVeloriumDoc() override;

    CPicture& Picture() { return m_picture; }
    const CPicture& Picture() const { return m_picture; }

    // Builds a blank picture from the request; shows the message and answers
    // false when it cannot.
    bool OnNewDocument(const NewDocumentRequest& request, const QString& title);
    // Reads a file; shows the reader's message (unless quiet) and answers false on failure.
    bool OnOpenDocument(const QString& path, bool quiet = false);
    // Writes FITS to `path` (atomically); shows the message and answers false on failure.
    bool OnSaveDocument(const QString& path);

    // "Speichern": to the document's own path when it is a FITS path, else "Speichern unter".
    bool DoFileSave();
    bool DoSaveAs();
    // Asks about unsaved changes; true when the document may close.
    bool SaveModified();
    void OnExport();
    // Saves a copy as 32-bit floating-point FITS (physical values) for other
    // programs; the document keeps its own file and modified state.
    void OnSaveFloatFits();

    QString Title() const { return m_title; }
    void SetTitle(const QString& title);
    QString PathName() const { return m_path; }
    bool IsModified() const { return m_modified; }
    // A long command writes into the picture (a composite being built): its
    // windows do not close until it is done.
    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    void SetModifiedFlag(bool modified = true);

    const QList<CWinVeloriumView*>& Views() const { return m_views; }
    void AddView(CWinVeloriumView* view);
    void RemoveView(CWinVeloriumView* view);
    // The view the user worked in last (the picture's current view), or the first.
    CWinVeloriumView* CurrentView() const;
    // The display parameters a save records: those of the current view.
    const CPictureDisplay* CurrentDisplay() const;

    // Redraws every view; with refit the views adapt to a new picture size.
    void RefreshViews(bool refit);

    // Commands of the document.
    void OnOverlayRemove();
    void OnOverlayAdd();
    void OnCloseOtherViews(CWinVeloriumView* active);
    // In-place commands: runs `operation` under the wait cursor; false from it
    // shows the memory message; success refreshes (refit when the size turned),
    // marks the document modified and records an undo step named `name` that
    // keeps what `scope` covers.
    void RunInPlace(const QString& name, const SnapshotScope& scope, const std::function<bool(CPicture&)>& operation);
    // For commands that change the picture themselves: the state before the
    // change (taken with TakeSnapshot) becomes an undo step; `oldTitle` is
    // the title before the change. A missing snapshot (memory short) clears
    // the history, since older steps no longer fit the picture. Marks the
    // document modified.
    std::optional<PictureSnapshot> TakeSnapshot(const SnapshotScope& scope) const;
    void RecordChange(const QString& name, std::optional<PictureSnapshot> before, const QString& oldTitle);

    // "Rückgängig" / "Wiederherstellen": the views and the modified flag follow.
    bool CanUndo() const { return m_undo.CanUndo(); }
    bool CanRedo() const { return m_undo.CanRedo(); }
    QString UndoName() const { return QString::fromStdString(m_undo.UndoName()); }
    QString RedoName() const { return QString::fromStdString(m_undo.RedoName()); }
    void Undo();
    void Redo();
    UndoHistory& History() { return m_undo; }

signals:
    void titleChanged();
    // Undo or redo changed the picture.
    void pictureRestored();
    // A step was recorded, undone or redone: the menu entries follow.
    void historyChanged();
    void modifiedChanged(bool modified);
    // The picture changed (size, type, overlay or samples); its views were refreshed.
    void pictureChanged();
    void closed();

private:
    void Restore(bool redo);
    void AfterRestore(const std::string& title, int oldWidth, int oldHeight);
    // The flag itself, without touching the history's saved position.
    void UpdateModified(bool modified);

    CPicture m_picture;
    QString m_path;
    QString m_title;
    bool m_modified = false;
    bool m_busy = false;
    QList<CWinVeloriumView*> m_views;
    UndoHistory m_undo;
};

// While it lives, documents that close ask about unsaved changes with the
// further answers "Ja, alle" and "Nein, alle" (when more than one is unsaved).
class CloseAllScope {
public:
    explicit CloseAllScope(const QList<CWinVeloriumDoc*>& documents);
    ~CloseAllScope();
    CloseAllScope(const CloseAllScope&) = delete;
    CloseAllScope& operator=(const CloseAllScope&) = delete;
};

// Whether a path names a FITS file (ending .fts, .fit or .fits, any case,
// trailing blanks ignored).
bool IsFitsPath(const QString& path);
// The document title of a file: its name, with every "." replaced by "_"
// unless it is a FITS file (so that a later save keeps the old extension in
// the proposed FITS name).
QString DocumentTitleForPath(const QString& path);
