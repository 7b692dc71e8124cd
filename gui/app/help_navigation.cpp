/*
 * Classifies a clicked help link. Link commands are matched by prefix on the trimmed, lower-cased
 * text and turn straight into a HelpNavigation kind. Any other link is resolved against the
 * current page and allowed only as a local file under the help folder or as an http or https URL
 * on the maker's host. Everything else is refused with a message.
 */
#include "gui/app/help_navigation.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The leading number of `text` as atof reads it (0 when there is none),
// truncated towards zero and kept inside the int range.
int TruncatedNumber(const QString& text) {
    // Example: " +12.9abc" becomes 12; std::from_chars does not accept a leading '+', so it is
    // skipped first.
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* begin = bytes.constData();
    if (*begin == '+') ++begin;
    double value = 0.0;
    // On failure value stays 0.0, which gives the 0 for text without a number.
    std::from_chars(begin, bytes.constData() + bytes.size(), value);
    // Text such as "inf" or "nan" parses to a non-finite value and yields 0.
    if (!std::isfinite(value)) return 0;
    const double limit = std::numeric_limits<int>::max();
    // Clamping before the cast keeps the conversion defined for huge values such as 1e20.
    return static_cast<int>(std::trunc(std::clamp(value, -limit, limit)));
}

bool StartsWith(const QString& u, const char* prefix) { return u.startsWith(QLatin1String(prefix)); }

bool InsideFolder(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The trailing '/' keeps a sibling such as "help2" from counting as inside "help", and the
    // folder itself does not count either.
    return target.startsWith(root + '/');
}

}  // namespace

QString RefusedNavigationMessage(const QString& u) {
    return QString(" Aus Sicherheitsgründen ist eine Navigation nach : \n %1 \n nicht gestatted. \n "
                   "Es können nur lokale, oder Seiten auf %2 erreicht werden.")
        .arg(u, QLatin1String(kMakerHost));
}

HelpNavigation DecideHelpNavigation(const QString& link, const QUrl& current, const QString& programFolder,
                                    const QString& helpFolder) {
    HelpNavigation n;
    const QString written = link.trimmed();
    const QString u = written.toLower();

    if (StartsWith(u, "openhelpid:")) {
        n.kind = HelpNavigation::OpenHelpTopic;
        // 11 is the length of "openhelpid:".
        n.context = TruncatedNumber(u.mid(11));
        return n;
    }
    if (StartsWith(u, "openfile:")) {
        // Relative to the program's folder. File names on this system are
        // case-sensitive: the path as written first, then in lower case.
        QString relative = QUrl::fromPercentEncoding(written.mid(9).trimmed().toUtf8());
        relative.replace('\\', '/');
        n.kind = HelpNavigation::OpenFile;
        n.files << QDir(programFolder).filePath(relative);
        const QString lower = QDir(programFolder).filePath(relative.toLower());
        // The lower-case variant is added only when it differs, so files holds one or two
        // candidates.
        if (lower != n.files.first()) n.files << lower;
        return n;
    }
    if (StartsWith(u, "closeall:")) {
        n.kind = HelpNavigation::CloseAll;
        return n;
    }
    if (StartsWith(u, "javascript:history.back(1)")) {
        n.kind = HelpNavigation::Back;
        return n;
    }
    if (StartsWith(u, "javascript:history.forward(1)")) {
        n.kind = HelpNavigation::Forward;
        return n;
    }
    if (StartsWith(u, "javascript:windownew")) {
        n.kind = HelpNavigation::Ignore;
        return n;
    }

    // Relative links (with '\' as the separator too) resolve against the page.
    QUrl target(written);
    // A relative link is read again with backslashes turned into slashes.
    if (target.isRelative()) target = QUrl(QString(written).replace(QChar('\\'), QChar('/')));
    const QUrl resolved = target.isRelative() ? current.resolved(target) : target;
    // cleanPath in InsideFolder removes ".." segments before the comparison with the help folder.
    if (resolved.isLocalFile() && InsideFolder(resolved.toLocalFile(), helpFolder)) {
        n.kind = HelpNavigation::Proceed;
        n.url = resolved;
        return n;
    }
    const QString scheme = resolved.scheme().toLower();
    // Only http and https to exactly kMakerHost pass; scheme and host compare without regard to
    // case, and a subdomain or any other host is refused.
    if ((scheme == "https" || scheme == "http") && resolved.host().toLower() == QLatin1String(kMakerHost)) {
        n.kind = HelpNavigation::OpenInWebBrowser;
        n.url = resolved;
        return n;
    }
    n.kind = HelpNavigation::Refuse;
    // A relative target is named by its resolved URL, an absolute one by the lower-cased link
    // text.
    n.message = RefusedNavigationMessage(target.isRelative() ? resolved.toString().trimmed().toLower() : u);
    return n;
}
