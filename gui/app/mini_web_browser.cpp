/*
 * A help-page viewer that takes every link click itself and passes it to DecideHelpNavigation
 * together with the current page and the program and help folders. Navigate then acts on the
 * returned kind: it shows a local page, has the main frame open a help topic or a file or close
 * all documents, steps through the history, or hands the URL to the system's web browser.
 */
#include "gui/app/mini_web_browser.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>

#include "gui/app/help_navigation.h"
#include "gui/app/help_window.h"
#include "gui/app/main_frame.h"

CMiniWebBrowser::CMiniWebBrowser(CMainFrame* frame, QWidget* parent) : QTextBrowser(parent), m_frame(frame) {
    // Every link comes to us first; nothing opens by itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { Navigate(m_clickedHref.isEmpty() ? url.toString() : m_clickedHref); });
}

// The href under the pointer is stored before the base class emits anchorClicked, so the handler
// navigates by the link exactly as written rather than by the resolved URL. Clearing it afterwards
// makes any other report fall back to the URL.
void CMiniWebBrowser::mouseReleaseEvent(QMouseEvent* event) {
    m_clickedHref = anchorAt(event->position().toPoint());
    QTextBrowser::mouseReleaseEvent(event);  // reports a clicked link at once
    m_clickedHref.clear();
}

void CMiniWebBrowser::Navigate(const QString& link) {
    const HelpNavigation n =
        DecideHelpNavigation(link, source(), HelpWindow::ProgramFolder(), HelpWindow::HelpFolder());
    switch (n.kind) {
    case HelpNavigation::Proceed: ShowPage(n.url); break;
    case HelpNavigation::OpenHelpTopic:
        // Without a frame, links that need the frame do nothing.
        if (m_frame) m_frame->ShowHelp(n.context);
        break;
    case HelpNavigation::OpenFile:
        if (m_frame) {
            // The first candidate that exists is used. When none exists, the first one is still
            // passed on, so its failure gets reported.
            QString file = n.files.first();
            for (const QString& candidate : n.files)
                if (QFile::exists(candidate)) {
                    file = candidate;
                    break;
                }
            // A file that cannot be opened is reported by the document; the page stays.
            m_frame->OpenDocumentFile(file);
        }
        break;
    case HelpNavigation::CloseAll:
        if (m_frame) m_frame->CloseAllDocuments();
        break;
    case HelpNavigation::Back: backward(); break;
    case HelpNavigation::Forward: forward(); break;
    case HelpNavigation::OpenInWebBrowser:
        if (!QDesktopServices::openUrl(n.url))
            QMessageBox::information(window(), "VeloriumXP",
                                     QString("Die Seite\n%1\nkonnte nicht geöffnet werden: Es ist kein Webbrowser "
                                             "eingerichtet.")
                                         .arg(n.url.toString()));
        break;
    case HelpNavigation::Ignore: break;
    case HelpNavigation::Refuse: QMessageBox::warning(window(), "VeloriumXP", n.message); break;
    }
}

void CMiniWebBrowser::ShowPage(const QUrl& url) {
    QUrl page = url;
    // The fragment is dropped only for the existence check, so "page.html#intro" checks
    // "page.html". setSource still gets the full URL and keeps the anchor.
    page.setFragment({});
    if (!QFile::exists(page.toLocalFile())) {
        QMessageBox::warning(window(), "VeloriumXP",
                             QString("Die Hilfeseite\n%1\nwurde nicht gefunden.").arg(page.toLocalFile()));
        return;
    }
    setSource(url);
}
