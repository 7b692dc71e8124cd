#pragma once
// The browser of the help: shows the program's HTML pages and decides about
// every link before it is followed (help_navigation.h). Link commands act on
// the main window: open a help topic, open a file as a document, close all
// documents. The browser keeps its own back/forward history.

#include <QTextBrowser>

class CMainFrame;

class CMiniWebBrowser : public QTextBrowser {
    Q_OBJECT
public:
    // `frame` carries out the link commands (null: they do nothing).
    CMiniWebBrowser(CMainFrame* frame, QWidget* parent);

    // Follows `link` (a link's text or a URL) as if it had been clicked on
    // the current page.
    void Navigate(const QString& link);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowPage(const QUrl& url);

    // The href of the link being clicked, as the page wrote it (the URL the
    // browser reports has lost text it cannot parse, such as leading blanks).
    QString m_clickedHref;

    CMainFrame* m_frame;
};
