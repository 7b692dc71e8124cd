/*
 * Keeps one lazily created tool window per ToolKind, and a dock widget for it, in arrays indexed
 * by the kind. m_shown records which tools are open. While the view tools are hidden as a group,
 * m_hidden is set and m_remembered holds their earlier state. Each tool is attached to the active
 * view when it is created and again when it is opened. View events are passed only to open tools
 * that follow that view. The open tools are saved as bits and restored with OpenFromBits;
 * DefaultLayout and DockAll need the docks that CreateDocks makes.
 */
#include "gui/app/tool_manager.h"

#include <QDockWidget>

#include <QMdiArea>
#include <QMenuBar>
#include <QToolBar>

#include "core/settings/app_settings.h"
#include "core/settings/window_points.h"
#include "gui/app/help_window.h"
#include "gui/app/help_wizard_dlg.h"
#include "gui/app/image_info_dlg.h"
#include "gui/app/main_frame.h"
#include "gui/display/histogram_dlg.h"
#include "gui/display/photometry_dlg.h"
#include "gui/display/scaling_dlg.h"
#include "gui/display/win_velorium_view.h"
#include "gui/display/zoom_navigator_dlg.h"

CToolManager::CToolManager(CMainFrame& frame, AppSettings& settings) : m_frame(frame), m_settings(settings) {}

CToolManager::~CToolManager() {
    for (int i = 0; i < kToolCount; ++i) {
        // Only one of dock and tool is deleted per kind, so a tool that sits in a dock is not
        // deleted twice.
        if (m_docks[i]) delete m_docks[i];  // with its tool
        else delete m_tools[i];
    }
}

CToolWindow* CToolManager::GetTool(ToolKind kind) {
    // A reference into the array, so the assignment in the switch stores the new tool.
    CToolWindow*& tool = m_tools[int(kind)];
    if (tool) return tool;
    AppSettings& s = m_settings;
    switch (kind) {
    case ToolKind::ZoomNavigator: tool = new CZoomNavigatorDlg(s.m_Reg_nZoomNavigator_WindowPoint, &m_frame); break;
    case ToolKind::Scaling: tool = new CScalingDlg(s.m_Reg_nScaling_WindowPoint, &m_frame); break;
    case ToolKind::Histogram: tool = new CHistogramDlg(s.m_Reg_nHistogram_WindowPoint, &m_frame); break;
    case ToolKind::Photometry: tool = new CPhotometryDlg(s.m_Reg_nPhotometry_WindowPoint, &m_frame); break;
    case ToolKind::ImageInfo:
        // While the record is edited, the main window takes no commands.
        tool = new CImageInfoDlg(s.m_Reg_nImageInfo_WindowPoint, &m_frame, [this](bool lock) {
            m_frame.menuBar()->setEnabled(!lock);
            m_frame.MdiArea()->setEnabled(!lock);
            for (QToolBar* bar : m_frame.findChildren<QToolBar*>()) bar->setEnabled(!lock);
        });
        break;
    case ToolKind::HelpWizard: tool = new CHelpWizardDlg(s.m_Reg_nMiniWebBrowser_WindowPoint, &m_frame); break;
    }
    // A help context the tool set for itself is kept; only tools without one get kHelpTools.
    if (HelpContextOf(tool) == 0) SetHelpContext(tool, kHelpTools);
    // Closing by the user clears the shown flag and refreshes the actions, so the menu check mark
    // follows the window.
    connect(tool, &CToolWindow::closedByUser, this, [this, kind] {
        m_shown[int(kind)] = false;
        m_frame.UpdateActions();
    });
    // A new tool follows the active view at once, even while its window stays closed.
    tool->Attach(m_active);
    return tool;
}

CZoomNavigatorDlg* CToolManager::Navigator() {
    return static_cast<CZoomNavigatorDlg*>(GetTool(ToolKind::ZoomNavigator));
}
CScalingDlg* CToolManager::Scaling() { return static_cast<CScalingDlg*>(GetTool(ToolKind::Scaling)); }
CHistogramDlg* CToolManager::Histogram() { return static_cast<CHistogramDlg*>(GetTool(ToolKind::Histogram)); }
CPhotometryDlg* CToolManager::Photometry() { return static_cast<CPhotometryDlg*>(GetTool(ToolKind::Photometry)); }
CImageInfoDlg* CToolManager::ImageInfo() { return static_cast<CImageInfoDlg*>(GetTool(ToolKind::ImageInfo)); }
CHelpWizardDlg* CToolManager::HelpWizard() { return static_cast<CHelpWizardDlg*>(GetTool(ToolKind::HelpWizard)); }

CToolDock* CToolManager::Dock(ToolKind kind) {
    // Ensures that the tool exists; the dock is still null before CreateDocks has run.
    GetTool(kind);
    return m_docks[int(kind)];
}

void CToolManager::CreateDocks(const QByteArray& state) {
    static const char* names[kToolCount] = {"ZoomNavigator", "Scaling", "Histogram",
                                            "Photometry",    "ImageInfo", "HelpWizard"};
    for (int i = 0; i < kToolCount; ++i) {
        // Existing docks are kept, so a repeated call only adds the missing ones.
        if (m_docks[i]) continue;
        CToolWindow* tool = GetTool(ToolKind(i));
        auto* dock = new CToolDock(tool, &m_frame);
        // restoreState matches docks by these object names; renaming one loses its saved place.
        dock->setObjectName(QString("Tool") + names[i]);
        m_docks[i] = dock;
        m_frame.addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->hide();
    }
    // When restoring fails or there is no saved state, the default layout is used.
    if (state.isEmpty() || !m_frame.restoreState(state)) DefaultLayout();
    // The tools open later, as their bits say.
    for (CToolDock* d : m_docks) d->hide();
}

void CToolManager::DefaultLayout() {
    auto dock = [this](ToolKind k) { return m_docks[int(k)]; };
    // Floating docks are docked first, so that addDockWidget and tabifyDockWidget place all of
    // them.
    for (CToolDock* d : m_docks) d->setFloating(false);
    m_frame.addDockWidget(Qt::RightDockWidgetArea, dock(ToolKind::ZoomNavigator));
    m_frame.addDockWidget(Qt::RightDockWidgetArea, dock(ToolKind::Scaling));
    m_frame.tabifyDockWidget(dock(ToolKind::Scaling), dock(ToolKind::Histogram));
    m_frame.addDockWidget(Qt::LeftDockWidgetArea, dock(ToolKind::Photometry));
    m_frame.tabifyDockWidget(dock(ToolKind::Photometry), dock(ToolKind::ImageInfo));
    m_frame.tabifyDockWidget(dock(ToolKind::Photometry), dock(ToolKind::HelpWizard));
    // The side columns stay narrow: the picture gets the middle.
    m_frame.resizeDocks({dock(ToolKind::Photometry)}, {260}, Qt::Horizontal);
}

void CToolManager::DockAll() {
    // Clearing the hidden state means the m_remembered flags are no longer used for the check
    // marks.
    m_hidden = false;
    for (int i = 0; i < kToolCount; ++i) CloseTool(ToolKind(i));
    DefaultLayout();
    for (ToolKind kind : {ToolKind::Histogram, ToolKind::Scaling, ToolKind::ZoomNavigator, ToolKind::HelpWizard,
                          ToolKind::ImageInfo, ToolKind::Photometry})
        OpenTool(kind);
}

void CToolManager::SetFloating(ToolKind kind, bool floating) {
    // Nothing happens before CreateDocks, since the dock is null then.
    if (CToolDock* d = Dock(kind)) d->setFloating(floating);
}

void CToolManager::OpenTool(ToolKind kind) {
    CToolWindow* tool = GetTool(kind);
    m_shown[int(kind)] = true;
    // Attaching again on each open makes a tool that was created earlier follow the current view.
    tool->Attach(m_active);
    tool->Open();
}

void CToolManager::CloseTool(ToolKind kind) {
    m_shown[int(kind)] = false;
    // A tool that was never created is not created here; only its flag is cleared.
    if (CToolWindow* tool = m_tools[int(kind)]) tool->Close();
}

void CToolManager::ToggleTool(ToolKind kind) {
    if (m_hidden && HiddenWithTools(kind)) return;  // the items are disabled while the tools are hidden
    if (m_shown[int(kind)]) CloseTool(kind);
    else OpenTool(kind);
}

void CToolManager::HideTools() {
    if (m_hidden) return;
    for (int i = 0; i < kToolCount; ++i) {
        if (!HiddenWithTools(ToolKind(i))) continue;
        // Only view tools are remembered. After CloseTool, m_shown is false, so OpenBits counts
        // them as closed.
        m_remembered[i] = m_shown[i];
        if (m_shown[i]) CloseTool(ToolKind(i));
    }
    m_hidden = true;
}

void CToolManager::ShowTools() {
    if (!m_hidden) return;
    m_hidden = false;
    for (int i = 0; i < kToolCount; ++i)
        if (HiddenWithTools(ToolKind(i)) && m_remembered[i]) OpenTool(ToolKind(i));
    if (m_shown[int(ToolKind::HelpWizard)]) HelpWizard()->Frame()->raise();
}

void CToolManager::ToggleHideTools() {
    if (m_hidden) ShowTools();
    else HideTools();
}

void CToolManager::ArrangeWindows(int screenWidth) {
    m_hidden = false;
    for (int i = 0; i < kToolCount; ++i) CloseTool(ToolKind(i));
    // The arranged positions are written into the settings before any tool opens again.
    ArrangeWindowPoints(m_settings, screenWidth);
    // The arranged places are screen places: the tools float there.
    for (int i = 0; i < kToolCount; ++i)
        if (m_docks[i]) m_docks[i]->setFloating(true);
    for (ToolKind kind : {ToolKind::Scaling, ToolKind::ZoomNavigator, ToolKind::HelpWizard, ToolKind::ImageInfo,
                          ToolKind::Photometry, ToolKind::Histogram})
        OpenTool(kind);
}

void CToolManager::AttachAll(CWinVeloriumView* view) {
    m_active = view;
    for (int i = 0; i < kToolCount; ++i) {
        CToolWindow* t = m_tools[i];
        // A fixed photometry position stays on its view until the user frees it.
        if (!t || (ToolKind(i) == ToolKind::Photometry && Photometry()->IsFixed() && t->View())) continue;
        t->Attach(view);
    }
}

void CToolManager::ViewPainted(CWinVeloriumView* view) {
    for (int i = 0; i < kToolCount; ++i)
        if (m_tools[i] && m_shown[i] && m_tools[i]->View() == view) m_tools[i]->ViewPainted();
}

void CToolManager::MouseMoved(CWinVeloriumView* view, int x, int y) {
    // Moving the mouse never creates the tool: it must already exist and be open. The last
    // argument false marks an unfixed position, unlike FixPhotometry.
    if (m_tools[int(ToolKind::Photometry)] && m_shown[int(ToolKind::Photometry)])
        Photometry()->SetPosition(view, x, y, false);
}

void CToolManager::FixPhotometry(CWinVeloriumView* view, int x, int y) {
    // m_shown is only set after GetTool, so Photometry() here returns the existing tool.
    if (m_shown[int(ToolKind::Photometry)]) Photometry()->SetPosition(view, x, y, true);
}

void CToolManager::ViewClosing(CWinVeloriumView* view) {
    // m_active is cleared at once because the view still exists while it is closing.
    if (m_active == view) m_active = nullptr;
    for (CToolWindow* t : m_tools)
        if (t && t->View() == view) t->Attach(nullptr);
}

std::int32_t CToolManager::OpenBits(std::int32_t previous) const {
    // With kToolCount 6 the mask is 0x3F. For example, previous 0x4A with the navigator and
    // photometry open gives 0x40 | 0x09 = 0x49.
    std::int32_t bits = previous & ~((1 << kToolCount) - 1);
    for (int i = 0; i < kToolCount; ++i)
        if (m_shown[i]) bits |= 1 << i;
    return bits;
}

void CToolManager::OpenFromBits(std::int32_t bits) {
    // Bits 6 and above are ignored; the tools open in kind order.
    for (int i = 0; i < kToolCount; ++i)
        if (bits & (1 << i)) OpenTool(ToolKind(i));
}

void CToolManager::CloseAll() {
    // Unlike CloseTool, this leaves m_shown as it is.
    for (CToolWindow* t : m_tools)
        if (t) t->Close();
}
