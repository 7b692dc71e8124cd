#pragma once
// The main window: menu bar, toolbar with the zoom box, status bar with its
// panes and the progress bar, and the MDI area that holds the image windows.
// Every command is one row of the command table; UpdateActions is the one
// place that enables, disables and checks them.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMimeData;
class StatusProgress;
class CToolManager;
class CCompositeDlg;
class CRefPointDlg;
class CWinVeloriumApp;
class CWinVeloriumDoc;
class CWinVeloriumView;
struct NewDocumentRequest;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CWinVeloriumApp& app);
    ~CMainFrame() override;

    QMdiArea* MdiArea() const { return m_mdi; }
    QComboBox* ZoomBox() const { return m_zoomBox; }
    // Status-bar panes 1 … 5: "R= %d", "G= %d", "B= %d", "x = %d", "y = %d".
    void SetPixelReadout(int r, int g, int b, int x, int y);
    void ClearPixelReadout();

    // Re-evaluates the enabled and checked state of every command.
    void UpdateActions();
    // The action of a menu text (as written, with its '&'); null when unknown.
    QAction* FindAction(const QString& text) const;

    void RebuildRecentFilesMenu();

    // Opens every file as its own document (command line, drop, second start,
    // recent files, the open dialog). False when one of them failed.
    bool OpenFiles(const QStringList& files);
    // Opens one file in a new document and window; null on failure (message
    // shown unless quiet).
    // A file that is open already is not read again: its document comes to
    // the front and is answered.
    CWinVeloriumDoc* OpenDocumentFile(const QString& path, bool quiet = false);
    // The open document of a file (same file, however the path is written); null when none.
    CWinVeloriumDoc* FindDocument(const QString& path) const;
    // Brings a document's current window to the front and gives it the focus.
    void ActivateDocument(CWinVeloriumDoc* doc);
    // A new document built from the request, titled `title` (or "BildN").
    CWinVeloriumDoc* CreateNewDocument(const NewDocumentRequest& request, const QString& title);
    // A further window on a document.
    CWinVeloriumView* CreateView(CWinVeloriumDoc* doc);

    // The local files of a drop.
    static QStringList DroppedFiles(const QMimeData* data);

    CWinVeloriumView* ActiveView() const;
    CWinVeloriumDoc* ActiveDocument() const;
    QList<CWinVeloriumDoc*> Documents() const;

    void FullScreen(bool allMonitors);
    void EndFullScreen();
    bool IsFullScreen() const { return m_fullScreen; }
    // The help window at topic `context` (0: the contents).
    void ShowHelp(int context = 0);
    // "Alle Sc&hließen": every document closes through its own close (unsaved
    // changes are asked about). False when one refused ("Abbrechen").
    bool CloseAllDocuments();

    // The tool windows (zoom navigator, scaling, histogram, photometry, image information, help wizard).
    CToolManager& Tools() { return *m_tools; }
    // Null once the frame is being destroyed (views closing late must not reach the tools).
    CToolManager* ToolManager() const { return m_tools.get(); }
    // "Fenster Anordnen".
    void ArrangeWindows();

    // The composite dialog, which keeps its lists between runs, and the
    // reference point dialog; both created on first use.
    CCompositeDlg* CompositeDialog();
    CRefPointDlg* RefPointDialog();
    bool RefPointDialogOpen() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Command {
        QAction* action;
        std::function<bool()> enabled;  // null: always enabled
        std::function<bool()> checked;  // null: not checkable
    };
    QAction* AddCommand(QMenu* menu, const QString& text, std::function<void()> run,
                        std::function<bool()> enabled = {}, const QKeySequence& key = {},
                        std::function<bool()> checked = {});
    // An entry whose feature this program does not offer yet: shown, disabled.
    QAction* AddUnavailable(QMenu* menu, const QString& text, const QKeySequence& key = {});
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();

    void OnZoomBoxEdited();
    void ShowZoomOfActiveView();

    CWinVeloriumApp& m_app;
    int m_untitledCount = 0;
    bool m_fullScreen = false;
    QByteArray m_savedGeometry;
    bool m_savedMaximized = false;
    bool m_toolsHiddenForFullScreen = false;
    bool m_wizardHiddenForFullScreen = false;
    QMdiArea* m_mdi = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLabel* m_panes[5] = {};
    QMenu* m_recentMenu = nullptr;
    std::vector<Command> m_commands;
    std::unique_ptr<StatusProgress> m_progress;
    std::unique_ptr<CToolManager> m_tools;
    CCompositeDlg* m_composite = nullptr;  // children of the frame
    CRefPointDlg* m_refPoints = nullptr;
};
