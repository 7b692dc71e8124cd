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

    // Goes to `url` as if a link to it had been clicked on the current page.
    void Navigate(const QUrl& url);

private:
    void ShowPage(const QUrl& url);

    CMainFrame* m_frame;
};
