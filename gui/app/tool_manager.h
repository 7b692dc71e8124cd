#pragma once
// The main window's tool windows: created on first use, toggled, hidden and
// shown as a group, arranged, reopened at start as they were at the last
// exit. It is the one place that tells the tools which view to follow.

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>

class CMainFrame;
class CToolWindow;
class CToolDock;
class CWinVeloriumView;
class CZoomNavigatorDlg;
class CScalingDlg;
class CHistogramDlg;
class CPhotometryDlg;
class CImageInfoDlg;
class CHelpWizardDlg;
struct AppSettings;

// In the order of the bits of m_Reg_Tools_bIn_bPh_bHi_bSk_bZN.
enum class ToolKind { ZoomNavigator = 0, Scaling = 1, Histogram = 2, Photometry = 3, ImageInfo = 4, HelpWizard = 5 };
constexpr int kToolCount = 6;
// "Tools &ausblenden" hides the view tools; the help wizard stays.
constexpr bool HiddenWithTools(ToolKind kind) { return kind != ToolKind::HelpWizard; }

class CToolManager : public QObject {
    Q_OBJECT
public:
    CToolManager(CMainFrame& frame, AppSettings& settings);
    ~CToolManager() override;

    // The tool object, created on first use (its window stays closed).
    CToolWindow* GetTool(ToolKind kind);
    CZoomNavigatorDlg* Navigator();
    CScalingDlg* Scaling();
    CHistogramDlg* Histogram();
    CPhotometryDlg* Photometry();
    CImageInfoDlg* ImageInfo();
    CHelpWizardDlg* HelpWizard();

    bool IsShown(ToolKind kind) const { return m_shown[int(kind)]; }
    // The check mark of a tool's menu item: open, or (while hidden) reopening.
    bool IsChecked(ToolKind kind) const {
        return m_hidden && HiddenWithTools(kind) ? m_remembered[int(kind)] : m_shown[int(kind)];
    }
    void ToggleTool(ToolKind kind);
    void OpenTool(ToolKind kind);
    void CloseTool(ToolKind kind);

    // "Tools &ausblenden": hides every open view tool, or shows the hidden ones
    // again and brings an open help wizard to the top.
    bool ToolsHidden() const { return m_hidden; }
    void ToggleHideTools();
    void HideTools();
    void ShowTools();
    // "Fenster Anordnen": every tool at its arranged place, all opened.
    void ArrangeWindows(int screenWidth);

    // The tools follow `view` (null: none): the active view changed.
    void AttachAll(CWinVeloriumView* view);
    // A view painted itself: the tools that follow it show what changed.
    void ViewPainted(CWinVeloriumView* view);
    // The mouse moved to picture point (x, y) of a view.
    void MouseMoved(CWinVeloriumView* view, int x, int y);
    // "&Photometrie hier fixieren".
    void FixPhotometry(CWinVeloriumView* view, int x, int y);
    // A view is going away: nothing may follow it any more.
    void ViewClosing(CWinVeloriumView* view);

    // Bits 0 … 5 of the open tools (higher bits are kept as they were);
    // tools hidden with "Tools &ausblenden" count as closed.
    std::int32_t OpenBits(std::int32_t previous) const;
    void OpenFromBits(std::int32_t bits);
    // At exit: closes every tool, each storing its position.
    void CloseAll();

    // Every tool in its dock widget. The layout of the docks (docked where,
    // floating or not) comes from `state` (QMainWindow::saveState of the last
    // exit); without one, the default layout: navigator, scaling and histogram
    // docked at the right, photometry, image information and help wizard at
    // the left, so that nothing covers the picture or the toolbar.
    void CreateDocks(const QByteArray& state);
    // "Tools andocken": back to the default layout, every tool open.
    void DockAll();
    void SetFloating(ToolKind kind, bool floating);
    CToolDock* Dock(ToolKind kind);

private:
    CMainFrame& m_frame;
    AppSettings& m_settings;
    void DefaultLayout();

    std::array<CToolWindow*, kToolCount> m_tools{};
    std::array<CToolDock*, kToolCount> m_docks{};
    std::array<bool, kToolCount> m_shown{};
    std::array<bool, kToolCount> m_remembered{};
    bool m_hidden = false;
    QPointer<CWinVeloriumView> m_active;
};
