/*
 * Builds the file dialogs for open, save-as and export. Each filter list from the core becomes a
 * list of Qt filter texts, and each dialog starts in the application's working folder. The folder
 * of the chosen file then becomes the new working folder. Open lets the user pick several files
 * and preselects one filter; save and export use a save-mode dialog with a default suffix, and a
 * cancel gives an empty result.
 */
#include "gui/formats/doc_manager_ex.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "core/formats/file_filters.h"
#include "gui/app/velorium_app.h"

namespace {

// Each pattern is listed as given and, when it differs, again in upper case; e.g. a description
// "FITS" with the pattern "*.fts" yields "FITS (*.fts *.FTS)".
QStringList Texts(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const FileFilter& f : filters) {
        QStringList patterns;
        for (const std::string& p : f.patterns) {
            // Match either case: camera files often carry upper-case endings.
            patterns << QString::fromStdString(p);
            const QString upper = QString::fromStdString(p).toUpper();
            if (upper != QString::fromStdString(p)) patterns << upper;
        }
        out << QString::fromStdString(f.description) + " (" + patterns.join(' ') + ")";
    }
    return out;
}

void RememberFolder(const QString& file) {
    if (!file.isEmpty()) App().SetWorkingFolder(QFileInfo(file).absolutePath());
}

}  // namespace

QStringList CDocManagerEx::OpenFilterTexts() { return Texts(OpenFileFilters()); }
QStringList CDocManagerEx::ExportFilterTexts() { return Texts(ExportFileFilters()); }

QStringList CDocManagerEx::PromptOpenFileNames(QWidget* parent) {
    const QStringList filters = OpenFilterTexts();
    // kPreselectedOpenFilter indexes the open filter list, so it must stay below that list's
    // length.
    QString selected = filters[kPreselectedOpenFilter];
    const QStringList files = QFileDialog::getOpenFileNames(parent, "Öffnen", App().WorkingFolder(),
                                                            filters.join(";;"), &selected);
    if (!files.isEmpty()) RememberFolder(files.first());
    return files;
}

QString CDocManagerEx::PromptSaveFileName(QWidget* parent, const QString& proposal) {
    const QStringList filters = OpenFilterTexts();
    // Save offers the open filter list with its first entry preselected; setDefaultSuffix appends
    // .fts when the typed name has no suffix.
    QString selected = filters[0];
    QFileDialog dialog(parent, "Speichern unter", QDir(App().WorkingFolder()).filePath(proposal), filters.join(";;"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("fts");
    dialog.selectNameFilter(selected);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString file = dialog.selectedFiles().first();
    RememberFolder(file);
    return file;
}

QString CDocManagerEx::PromptExportFileName(QWidget* parent, const QString& proposal) {
    QFileDialog dialog(parent, "Exportieren", QDir(App().WorkingFolder()).filePath(proposal),
                       ExportFilterTexts().join(";;"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(kExportDefaultExtension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString file = dialog.selectedFiles().first();
    RememberFolder(file);
    return file;
}
