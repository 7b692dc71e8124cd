#pragma once
// What a link in the program's help pages does. The pages may drive the
// program through link commands ("openhelpid:N", "openfile:PATH",
// "closeall:", "javascript:history.back(1)" / "…forward(1)"); apart from
// them only pages inside the help folder are shown, and the maker's web
// site is handed to the desktop's web browser. Everything else is refused
// with a message, so a page can never lead the help somewhere unexpected.

#include <QString>
#include <QStringList>
#include <QUrl>

// The maker's web site: links to it open in the desktop's web browser.
inline constexpr char kMakerWebAddress[] = "https://www.veloriumxp.de/";
inline constexpr char kMakerHost[] = "www.veloriumxp.de";

struct HelpNavigation {
    enum Kind {
        Proceed,           // show `url` (a page inside the help folder)
        OpenHelpTopic,     // the help window at `context`
        OpenFile,          // open the first of `files` that exists (else the first) as a document
        CloseAll,          // close every image document
        Back,              // the browser's history
        Forward,
        OpenInWebBrowser,  // `url` on the maker's web site
        Ignore,            // a script link a page may carry; nothing to run here
        Refuse,            // show `message`, stay on the page
    };
    Kind kind = Refuse;
    int context = 0;
    QStringList files;
    QUrl url;
    QString message;
};

// The decision for a link `link` (the text of the page's href, or a URL)
// clicked on page `current` (relative links resolve against it). `programFolder` is the folder openfile: paths are
// relative to; `helpFolder` the folder whose pages may be shown.
HelpNavigation DecideHelpNavigation(const QString& link, const QUrl& current, const QString& programFolder,
                                    const QString& helpFolder);

// The refusal text for a target `u` (already trimmed and in lower case).
QString RefusedNavigationMessage(const QString& u);
