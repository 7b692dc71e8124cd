/*
 * A small tool window that puts a row of back, forward and start-page buttons above the help
 * browser, which opens on the start page of the help folder. The back and forward buttons follow
 * the browser's history through its availability signals. F1 in the window opens the wizard's help
 * topic.
 */
#include "gui/app/help_wizard_dlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "gui/app/help_window.h"
#include "gui/app/main_frame.h"
#include "gui/app/mini_web_browser.h"
#include "gui/display/win_velorium_view.h"

CHelpWizardDlg::CHelpWizardDlg(std::uint32_t& windowPoint, CMainFrame* frame)
    : CToolWindow("Help Wizard", windowPoint, frame) {
    m_browser = new CMiniWebBrowser(frame, this);
    m_browser->document()->setIndentWidth(14);  // lists fit the narrow window
    m_back = new QPushButton("<", this);
    m_forward = new QPushButton(">", this);
    auto* home = new QPushButton("Start", this);
    m_back->setToolTip("Zurück");
    m_forward->setToolTip("Vor");
    home->setToolTip("Zur Startseite");
    for (QPushButton* b : {m_back, m_forward}) b->setFixedWidth(32);
    // Auto-default is off for all three buttons, so none of them becomes the window's default
    // button.
    for (QPushButton* b : {m_back, m_forward, home}) b->setAutoDefault(false);
    // Both start disabled. The browser's backwardAvailable and forwardAvailable signals enable
    // them once there is history to move through.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QPushButton::clicked, m_browser, &CMiniWebBrowser::backward);
    connect(m_forward, &QPushButton::clicked, m_browser, &CMiniWebBrowser::forward);
    connect(home, &QPushButton::clicked, this, &CHelpWizardDlg::GoHome);
    connect(m_browser, &CMiniWebBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    connect(m_browser, &CMiniWebBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(home);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);
    SetHelpContext(this, kHelpWizardTopic);
    resize(224, 420);
    // The window shows the start page, or the notice that it is missing, as soon as it is built.
    GoHome();
}

QString CHelpWizardDlg::StartPage() { return HelpWindow::HelpFolder() + "/html/index.htm"; }

void CHelpWizardDlg::GoHome() {
    // When the start page is absent, the browser shows a notice with the expected path. The path
    // is HTML-escaped so that characters such as < or & in a folder name show as text.
    if (!QFile::exists(StartPage())) {
        m_browser->setHtml(QString("<p><b>Die Seiten des Help Wizard fehlen.</b></p><p>Erwartet in <i>%1</i>.</p>")
                               .arg(StartPage().toHtmlEscaped()));
        return;
    }
    // The page goes through Navigate as a file URL, so the browser's own link rules apply to it.
    m_browser->Navigate(QUrl::fromLocalFile(StartPage()).toString());
}

// The view is only stored, and nothing shown in the window changes with it.
void CHelpWizardDlg::Attach(CWinVeloriumView* view) { m_view = view; }
