#pragma once
// An open image: owns its CPicture for its whole life, knows its file, title
// and modified flag, and the views that show it. Opening and saving go
// through the format dispatch; commands that change the picture in place end
// with RefreshViews and the modified flag.

#include <QList>
#include <QObject>
#include <QString>

#include "core/image/new_document_request.h"
#include "core/image/picture.h"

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
    // shows the memory message; success refreshes (refit when the size turned)
    // and marks the document modified.
    void RunInPlace(const std::function<bool(CPicture&)>& operation);

signals:
    void titleChanged();
    void modifiedChanged(bool modified);
    // The picture changed (size, type, overlay or samples); its views were refreshed.
    void pictureChanged();
    void closed();

private:
    CPicture m_picture;
    QString m_path;
    QString m_title;
    bool m_modified = false;
    bool m_busy = false;
    QList<CWinVeloriumView*> m_views;
};

// Whether a path names a FITS file (ending .fts, .fit or .fits, any case,
// trailing blanks ignored).
bool IsFitsPath(const QString& path);
// The document title of a file: its name, with every "." replaced by "_"
// unless it is a FITS file (so that a later save keeps the old extension in
// the proposed FITS name).
QString DocumentTitleForPath(const QString& path);
