/*
 * Builds the menu texts of the recent-file list and expands dropped folders into picture files,
 * using the patterns of the open dialog's preselected filter.
 */
#include "gui/app/recent_files.h"

#include <QDir>
#include <QFileInfo>

#include "core/formats/file_filters.h"

QStringList RecentFileLabels(const QStringList& paths) {
    QStringList labels;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        int sameName = 0;
        // Each path's count includes the path itself, so a unique name gives 1. With "a/m13.fits"
        // and "b/m13.fits", both labels get their folder appended.
        for (const QString& other : paths) sameName += QFileInfo(other).fileName() == name;
        labels << (sameName > 1 ? name + " — " + QDir::toNativeSeparators(QFileInfo(path).absolutePath()) : name);
    }
    return labels;
}

QStringList ExpandDroppedFolders(const QStringList& paths) {
    QStringList patterns;
    // The entry "Alle unterstützten Grafikformate" holds every pattern.
    const std::vector<FileFilter> filters = OpenFileFilters();
    for (const std::string& p : filters[kPreselectedOpenFilter].patterns) {
        const QString pattern = QString::fromStdString(p);
        // Both cases of each pattern are listed, so "*.fit" also finds "X.FIT" on case-sensitive
        // file systems.
        patterns << pattern.toLower() << pattern.toUpper();
    }
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            files << path;
            continue;
        }
        const QDir dir(path);
        for (const QString& name : dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name))
            files << dir.absoluteFilePath(name);
    }
    // Identical path strings, such as a folder dropped twice, are kept only once, at their first
    // position.
    files.removeDuplicates();
    return files;
}
