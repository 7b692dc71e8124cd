#pragma once
// The file dialogs of open, save-as and export: the program's filter lists,
// the working folder as start, several files at once for open.

#include <QStringList>

class QWidget;

class CDocManagerEx {
public:
    static QStringList PromptOpenFileNames(QWidget* parent);
    // Empty when cancelled. Propose `proposal` (a file name, see
    // SuggestFileName) in the working folder.
    static QString PromptSaveFileName(QWidget* parent, const QString& proposal);
    static QString PromptExportFileName(QWidget* parent, const QString& proposal);
    // "Desc (*.a *.b)" texts of a filter list, as Qt's dialogs want them.
    static QStringList OpenFilterTexts();
    static QStringList ExportFilterTexts();
};
