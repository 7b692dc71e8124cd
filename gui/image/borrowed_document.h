#pragma once
// A document a command needs for a while (a dark or flat image, an overlay
// image of a composite): a file that is open already is used as it is; one
// the command opens goes through the program's normal open (its messages, the
// recent files, the working folder) and is closed again when the command is
// done with it.

#include <QPointer>
#include <QString>

class CMainFrame;
class CWinVeloriumDoc;

class BorrowedDocument {
public:
    // Opens `path` (or finds it open); quiet suppresses the reader's message.
    BorrowedDocument(CMainFrame* frame, const QString& path, bool quiet = false);
    ~BorrowedDocument();
    BorrowedDocument(const BorrowedDocument&) = delete;
    BorrowedDocument& operator=(const BorrowedDocument&) = delete;

    // Null when the file could not be opened (or the document was closed meanwhile).
    CWinVeloriumDoc* Document() const { return m_doc; }
    bool OpenedHere() const { return m_openedHere; }

private:
    QPointer<CWinVeloriumDoc> m_doc;
    bool m_openedHere = false;
};

// Closes every window of `doc` without asking about changes.
void CloseDocumentWithoutAsking(CWinVeloriumDoc* doc);
