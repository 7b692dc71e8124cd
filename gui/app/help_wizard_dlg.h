#pragma once
// The help wizard: a small tool window with the start page "html/index.htm"
// of the help folder, whose links open the examples, close all images or
// open help topics (the browser's link rules, mini_web_browser.h).

#include "gui/display/tool_window.h"

class CMainFrame;
class CMiniWebBrowser;
class QPushButton;

class CHelpWizardDlg : public CToolWindow {
    Q_OBJECT
public:
    CHelpWizardDlg(std::uint32_t& windowPoint, CMainFrame* frame);

    // The wizard does not show anything of a view; it only remembers it.
    void Attach(CWinVeloriumView* view) override;

    // Back to the start page.
    void GoHome();
    static QString StartPage();
    CMiniWebBrowser* Browser() const { return m_browser; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* ForwardButton() const { return m_forward; }

private:
    CMiniWebBrowser* m_browser;
    QPushButton* m_back;
    QPushButton* m_forward;
};
