#pragma once
// The program's help: HTML pages in the folder "help" beside the program,
// shown at a context number through the table help/context.map
// ("<number> <page>" per line, the page relative to the help folder).
// Links go through the help browser's navigation rules (mini_web_browser.h).

#include <QDialog>

class CMainFrame;
class CMiniWebBrowser;
class QDialogButtonBox;
class QPushButton;

// The contents page.
inline constexpr int kHelpContents = 131201;
// The topics the program opens by itself (F1 in a window, "Hilfe" buttons).
inline constexpr int kHelpFiles = 131210;
inline constexpr int kHelpView = 131220;
inline constexpr int kHelpTools = 131230;
inline constexpr int kHelpProcessing = 131240;
inline constexpr int kHelpDarkFlat = 131250;
inline constexpr int kHelpCommandLine = 131260;
inline constexpr int kHelpWizardTopic = 131270;
inline constexpr int kHelpLightCurve = 131280;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // Shows the one help window at the page of `context`.
    static void Show(CMainFrame* frame, int context);
    // The window if it was opened (null otherwise).
    static HelpWindow* Instance();

    // The program's folder (openfile: links are relative to it).
    static QString ProgramFolder();
    // Tests run the program from another folder.
    static void SetProgramFolder(const QString& folder);
    // The folder that holds the pages: "help" in the program's folder.
    static QString HelpFolder();
    // The page for a context number, relative to the help folder (the
    // contents page for unknown numbers).
    static QString PageForContext(int context);
    // Every row of context.map: number and page.
    static QList<QPair<int, QString>> ContextTable();

    CMiniWebBrowser* Browser() const { return m_browser; }
    // Moves the help window (kept open where it is) under `owner`.
    static void Reparent(QWidget* owner);

private:
    explicit HelpWindow(CMainFrame* frame);
    CMiniWebBrowser* m_browser;
};

// F1 in a window or dialog opens the topic set here for it (or for the
// nearest parent widget that has one).
void SetHelpContext(QWidget* widget, int context);
int HelpContextOf(const QWidget* widget);
// Opens the help window of the running program at `context`.
void ShowHelpTopic(int context);
// Makes F1 open the topic of the window that has the focus (see
// SetHelpContext); windows without one leave F1 to the main window's
// "&Hilfethemen".
void InstallHelpKey();
// A "Hilfe" button in a dialog's button row that opens `context`; the
// dialog's F1 opens the same topic.
QPushButton* AddHelpButton(QDialogButtonBox* buttons, QWidget* dialog, int context);
