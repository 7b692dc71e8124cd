#pragma once
// The program's help: HTML pages from the help folder beside the program,
// shown at a context number through the table help/context.map
// ("<number> <page>" per line). Links between pages are followed inside the
// window; links to other places open nothing.

#include <QDialog>
#include <QMap>

class QTextBrowser;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // Shows the one help window at the page of `context`.
    static void Show(QWidget* parent, int context);
    // The folder that holds the pages (empty when none is found).
    static QString HelpFolder();
    // The page for a context number (the start page for unknown numbers).
    static QString PageForContext(int context);

private:
    explicit HelpWindow(QWidget* parent);
    QTextBrowser* m_browser;
};
