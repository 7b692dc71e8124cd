/*
 * Lends a command a document for a while. A file that is already open is reused and left open; one
 * opened here is closed again in the destructor, with its changes discarded.
 */
#include "gui/image/borrowed_document.h"

#include <QMdiSubWindow>

#include "gui/app/main_frame.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"

BorrowedDocument::BorrowedDocument(CMainFrame* frame, const QString& path, bool quiet) {
    m_doc = frame->FindDocument(path);
    if (m_doc) return;
    m_doc = frame->OpenDocumentFile(path, quiet);
    m_openedHere = m_doc != nullptr;
}

BorrowedDocument::~BorrowedDocument() {
    if (m_openedHere) CloseDocumentWithoutAsking(m_doc);
}

void CloseDocumentWithoutAsking(CWinVeloriumDoc* doc) {
    if (!doc) return;
    // Clearing the flag first means SaveModified answers true, so closing does not ask.
    doc->SetModifiedFlag(false);
    // Taken as a copy, because closing a window can remove its view from the document.
    const auto views = doc->Views();
    for (CWinVeloriumView* v : views)
        if (QMdiSubWindow* sub = v->SubWindow()) sub->close();
}
