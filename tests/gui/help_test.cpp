// The help: the link rules of the help browser, the help wizard as a tool
// window of the running program, F1 and "Hilfe" buttons, and the shipped
// pages themselves (every topic exists, every link leads somewhere).
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>

#include "core/settings/app_settings.h"
#include "gui/app/help_navigation.h"
#include "gui/app/help_window.h"
#include "gui/app/help_wizard_dlg.h"
#include "gui/app/mini_web_browser.h"
#include "gui/app/screen_metrics.h"
#include "gui/app/tool_manager.h"
#include "gui/display/histogram_dlg.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/dark_flat_dialog.h"
#include "tests/gui/gui_test_app.h"

// Registers HelpNavigation::Kind with Qt's meta-type system, so that QTest::addColumn and QFETCH
// can carry it as a column of the data table below.
Q_DECLARE_METATYPE(HelpNavigation::Kind)

namespace {

// VELORIUM_SOURCE_DIR is a string literal that is joined to "/help" at compile time; this folder
// is the copy source for ProgramFolder and the help root for the link scan.
const QString kSourceHelp = QStringLiteral(VELORIUM_SOURCE_DIR "/help");

// The exact text a refused navigation carries; tests compare n.message and the shown message box
// to it character for character. u goes in as given, so the callers pass the normalized URL:
// trimmed, with host and path in lower case, as the "foreign site" row shows.
QString Refusal(const QString& u) {
    return " Aus Sicherheitsgründen ist eine Navigation nach : \n " + u +
           " \n nicht gestatted. \n Es können nur lokale, oder Seiten auf www.veloriumxp.de erreicht werden.";
}

// Copies every file below from into to and keeps the subfolder layout; it returns false at the
// first failed copy and leaves a partial tree. The iterator lists files only, so folders that hold
// no files are not recreated.
bool CopyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // For example, from/html/index.htm gives "html/index.htm", which rebuilds the same layout
        // under to.
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        // Creates each target's parent folder first, because QFile::copy does not create folders.
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target)) return false;
    }
    return true;
}

// The page a browser shows, relative to the help folder.
QString ShownPage(CMiniWebBrowser* b) { return QDir(HelpWindow::HelpFolder()).relativeFilePath(b->source().toLocalFile()); }

// A program folder of its own: the help pages and an example under a
// lower-case name, as a page written for case-insensitive file names expects.
struct ProgramFolder {
    // The && chain stops at the first failing step and leaves ok false. The example is stored as
    // examples/m42.fts, while a page asks for Examples\M42.FTS, so the file lookup must cope with
    // differences in case.
    ProgramFolder() {
        ok = CopyTree(kSourceHelp, dir.filePath("help")) && QDir().mkpath(dir.filePath("examples")) &&
             QFile::copy(VELORIUM_SOURCE_DIR "/examples/m13.fits", dir.filePath("examples/m42.fts"));
        // Runs even when ok is false; each test checks ok before it relies on the folder.
        HelpWindow::SetProgramFolder(dir.path());
    }
    // Clears the program folder, so that the next test does not keep a path into the temporary
    // directory, which is removed with dir.
    ~ProgramFolder() { HelpWindow::SetProgramFolder({}); }
    QTemporaryDir dir;
    bool ok = false;
};

}  // namespace

// QTEST_MAIN runs each private slot as a test; a slot ending in _data supplies the rows for the
// slot of the same name.
class HelpTest : public QObject {
    Q_OBJECT
private slots:
    void NavigationDecision_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<HelpNavigation::Kind>("kind");
        QTest::addColumn<QString>("detail");  // context, files joined by '|', target URL or message
        using N = HelpNavigation;
        // Help ids are truncated toward zero ("1234.9" → 1234, "-7.9" → -7). Blanks and the case
        // of the prefix are ignored, and text that is not a number gives context 0.
        QTest::newRow("help id truncated") << "openhelpid:1234.9" << N::OpenHelpTopic << "1234";
        QTest::newRow("help id, blanks and case") << "  OpenHelpID:131230 " << N::OpenHelpTopic << "131230";
        QTest::newRow("help id negative") << "openhelpid:-7.9" << N::OpenHelpTopic << "-7";
        QTest::newRow("help id not a number") << "openhelpid:abc" << N::OpenHelpTopic << "0";
        // Backslashes become slashes, and a name with capitals yields two candidates: the spelling
        // as written and an all-lower-case one. The '|' join turns that list into one comparable
        // string.
        QTest::newRow("file, backslash and capitals")
            << "openfile:Examples\\M42.FTS" << N::OpenFile << "/prog/Examples/M42.FTS|/prog/examples/m42.fts";
        // A name that is already in lower case yields a single candidate.
        QTest::newRow("file in lower case") << "OPENFILE:examples/m13.fits" << N::OpenFile << "/prog/examples/m13.fits";
        QTest::newRow("close all") << "CloseAll:" << N::CloseAll << "";
        QTest::newRow("history back") << "javascript:history.back(1)" << N::Back << "";
        QTest::newRow("history forward") << "JavaScript:History.Forward(1)" << N::Forward << "";
        QTest::newRow("relative page") << "erste_schritte.htm" << N::Proceed << "file:///prog/help/html/erste_schritte.htm";
        QTest::newRow("relative, backslash") << "..\\context.map" << N::Proceed << "file:///prog/help/context.map";
        QTest::newRow("anchor on the page") << "#top" << N::Proceed << "file:///prog/help/html/index.htm#top";
        QTest::newRow("local page") << "file:///prog/help/html/inhalt.htm" << N::Proceed
                                    << "file:///prog/help/html/inhalt.htm";
        // The maker's host is lower-cased and handed to the web browser. The look-alike row shows
        // that extra labels after that host name lead to refusal.
        QTest::newRow("maker's site") << "https://www.VeloriumXP.de/neu" << N::OpenInWebBrowser
                                      << "https://www.veloriumxp.de/neu";
        QTest::newRow("foreign site") << " https://Example.org/Page " << N::Refuse
                                      << Refusal("https://example.org/page");
        QTest::newRow("look-alike host") << "https://www.veloriumxp.de.example.org/" << N::Refuse
                                         << Refusal("https://www.veloriumxp.de.example.org/");
        // The scheme matters as well as the host: mailto is refused, and so is ftp even on the
        // maker's host.
        QTest::newRow("unlisted scheme") << "mailto:someone@example.org" << N::Refuse
                                         << Refusal("mailto:someone@example.org");
        QTest::newRow("maker's host, other scheme") << "ftp://www.veloriumxp.de/" << N::Refuse
                                                    << Refusal("ftp://www.veloriumxp.de/");
        // File targets must lie inside /prog/help: /etc/passwd, a relative path that climbs out to
        // /prog/examples, and the sibling /prog/help-other are all refused, so passing these rows
        // needs more than a string-prefix test on the folder path.
        QTest::newRow("local file outside the help") << "file:///etc/passwd" << N::Refuse
                                                     << Refusal("file:///etc/passwd");
        QTest::newRow("relative path out of the help") << "../../examples/m13.fits" << N::Refuse
                                                       << Refusal("file:///prog/examples/m13.fits");
        QTest::newRow("help folder name as prefix") << "file:///prog/help-other/x.htm" << N::Refuse
                                                    << Refusal("file:///prog/help-other/x.htm");
    }
    // Decides each link as if it were clicked on index.htm, with program folder /prog and help
    // folder /prog/help. Only the field that the expected kind fills is compared; CloseAll, Back
    // and Forward carry no detail.
    void NavigationDecision() {
        QFETCH(QString, link);
        QFETCH(HelpNavigation::Kind, kind);
        QFETCH(QString, detail);
        const HelpNavigation n =
            DecideHelpNavigation(link, QUrl("file:///prog/help/html/index.htm"), "/prog", "/prog/help");
        QCOMPARE(n.kind, kind);
        switch (kind) {
        case HelpNavigation::OpenHelpTopic: QCOMPARE(QString::number(n.context), detail); break;
        case HelpNavigation::OpenFile: QCOMPARE(n.files.join('|'), detail); break;
        case HelpNavigation::Proceed:
        case HelpNavigation::OpenInWebBrowser: QCOMPARE(n.url.toString(), detail); break;
        case HelpNavigation::Refuse: QCOMPARE(n.message, detail); break;
        default: break;
        }
    }

    void WizardLinksDriveTheProgram() {
        ProgramFolder folder;
        QVERIFY(folder.ok);
        GuiTestApp t;
        QVERIFY(t.started);
        CMainFrame* f = t.Frame();
        CHelpWizardDlg* wizard = f->Tools().HelpWizard();
        CMiniWebBrowser* b = wizard->Browser();
        QCOMPARE(ShownPage(b), QString("html/index.htm"));
        QVERIFY(b->toPlainText().contains("Willkommen"));

        // The page asks for Examples\M42.FTS; on disk it is examples/m42.fts.
        b->Navigate("openfile:Examples\\M42.FTS");
        // One document opened and the page did not move; the path ends in the lower-case spelling,
        // so the second candidate is the one that exists.
        QCOMPARE(f->Documents().size(), 1);
        QVERIFY(f->Documents().first()->PathName().endsWith("examples/m42.fts"));
        QCOMPARE(ShownPage(b), QString("html/index.htm"));
        // The same file again under another spelling: no second document, the open one comes to the front.
        b->Navigate("openfile:examples/m42.fts");
        // The other spelling finds the already open document, so the count stays 1.
        QCOMPARE(f->Documents().size(), 1);
        // A file that is not there: the document opening reports it, the page stays.
        QString text;
        // The handler must be armed before Navigate, because the error box is modal and Navigate
        // returns only after it closes; the timer fires inside the box's event loop and presses
        // OK.
        OnNextModal(Press(QMessageBox::Ok), &text);
        b->Navigate("openfile:examples/fehlt.fits");
        QVERIFY(!text.isEmpty());
        QCOMPARE(f->Documents().size(), 1);
        QCOMPARE(ShownPage(b), QString("html/index.htm"));

        b->Navigate("closeall:");
        // Runs pending deleteLater deletions before counting, in case closing finishes only when
        // they run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f->Documents().size(), 0);

        // A topic opens in the help window; the wizard stays where it is.
        b->Navigate("openhelpid:131230.7");
        QVERIFY(HelpWindow::Instance() && HelpWindow::Instance()->isVisible());
        QCOMPARE(ShownPage(HelpWindow::Instance()->Browser()), QString("html/werkzeuge.htm"));
        QCOMPARE(ShownPage(b), QString("html/index.htm"));

        // Refused: the exact message, and the page does not change.
        text.clear();
        OnNextModal(Press(QMessageBox::Ok), &text);
        b->Navigate("https://example.org/");
        QCOMPARE(text, Refusal("https://example.org/"));
        QCOMPARE(ShownPage(b), QString("html/index.htm"));

        // The maker's site goes to the web browser; without one (as here) the user is told.
        text.clear();
        // The test run has no web browser to hand over to, so the link ends in a message
        // containing "kein Webbrowser" and the page stays.
        OnNextModal(Press(QMessageBox::Ok), &text);
        b->Navigate("https://www.veloriumxp.de/");
        QVERIFY2(text.contains("kein Webbrowser"), qPrintable(text));
        QCOMPARE(ShownPage(b), QString("html/index.htm"));

        // A real click on a link of the start page.
        const QTextCursor link = b->document()->find("Ein Bild ansehen und vermessen");
        QVERIFY(!link.isNull());
        QTextCursor inside(b->document());
        inside.setPosition(link.selectionStart() + 3);
        QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, b->cursorRect(inside).center());
        QCOMPARE(ShownPage(b), QString("html/erste_schritte.htm"));
        wizard->BackButton()->click();
        QCOMPARE(ShownPage(b), QString("html/index.htm"));

        // History through the script links and the buttons.
        b->Navigate("erste_schritte.htm");
        QCOMPARE(ShownPage(b), QString("html/erste_schritte.htm"));
        // A plain page link adds a history entry; the script links history.back(1) and
        // history.forward(1) then move one step, just as the buttons do.
        QVERIFY(wizard->BackButton()->isEnabled());
        b->Navigate("javascript:history.back(1)");
        QCOMPARE(ShownPage(b), QString("html/index.htm"));
        QVERIFY(wizard->ForwardButton()->isEnabled());
        b->Navigate("javascript:history.forward(1)");
        QCOMPARE(ShownPage(b), QString("html/erste_schritte.htm"));
        wizard->BackButton()->click();
        QCOMPARE(ShownPage(b), QString("html/index.htm"));
    }

    void WizardIsTheSixthTool() {
        ProgramFolder folder;
        QVERIFY(folder.ok);
        GuiTestApp t;
        CMainFrame* f = t.Frame();
        CToolManager& tools = f->Tools();
        AppSettings& s = t.app.Settings();
        const int sw = ToolScreenSize().width();
        // First start: docked at the left beside the picture; its floating
        // place is the screen edge.
        QVERIFY(tools.IsShown(ToolKind::HelpWizard));
        QCOMPARE(f->dockWidgetArea(tools.Dock(ToolKind::HelpWizard)), Qt::LeftDockWidgetArea);
        // On first start, the stored floating place is sw - 232 across and 117 down; for example,
        // a screen 1920 wide gives (1688, 117), packed by PackWindowPoint.
        QCOMPARE(s.m_Reg_nMiniWebBrowser_WindowPoint, PackWindowPoint(sw - 232, 117));
        tools.SetFloating(ToolKind::HelpWizard, true);

        QAction* item = f->FindAction("Help &Wizard");
        QVERIFY(item && item->isEnabled() && item->isCheckable());
        f->UpdateActions();
        QVERIFY(item->isChecked());
        // Moves the floating frame to (300, 200) before hiding it, so hiding stores that spot and
        // reopening puts the frame back there.
        tools.HelpWizard()->Frame()->setGeometry(QRect(QPoint(300, 200), tools.HelpWizard()->Frame()->size()));
        item->trigger();
        QVERIFY(!tools.HelpWizard()->isVisible() && !item->isChecked());
        QCOMPARE(s.m_Reg_nMiniWebBrowser_WindowPoint, PackWindowPoint(300, 200));
        item->trigger();
        QVERIFY(tools.HelpWizard()->isVisible());
        QCOMPARE(tools.HelpWizard()->Frame()->geometry().topLeft(), QPoint(300, 200));

        // "Tools &ausblenden" leaves the wizard open and usable.
        f->FindAction("Tools &ausblenden")->trigger();
        QVERIFY(!tools.Histogram()->isVisible());
        QVERIFY(tools.HelpWizard()->isVisible());
        QVERIFY(item->isEnabled() && item->isChecked());
        f->FindAction("Tools &ausblenden")->trigger();
        QVERIFY(tools.Histogram()->isVisible() && tools.HelpWizard()->isVisible());

        // Arranging the windows returns the wizard to the same default spot it had on first start.
        f->FindAction("Fenster Anordnen")->trigger();
        QCOMPARE(tools.HelpWizard()->Frame()->geometry().topLeft(), QPoint(sw - 232, 117));

        // Bit 5 records it at exit, and reopens only it.
        item->trigger();
        // Bit 5 (value 32) is the wizard's bit. After closing, the mask 0x3F keeps the six tool
        // bits, and 0x1F means bits 0–4 set and bit 5 clear: the five tools were open at exit, and
        // the wizard, hidden just above, was not.
        s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN = 1 << 5;
        f->close();
        QCOMPARE(s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN & 0x3F, 0x1F);
        // A fresh manager on the same frame and settings; OpenFromBits(32) opens the wizard and
        // leaves the histogram closed, and CloseAll closes what it opened.
        CToolManager again(*f, s);
        again.OpenFromBits(1 << 5);
        QVERIFY(again.IsShown(ToolKind::HelpWizard));
        QVERIFY(!again.IsShown(ToolKind::Histogram));
        again.CloseAll();
    }

    void F1AndHelpButtonsOpenTheirTopic() {
        ProgramFolder folder;
        QVERIFY(folder.ok);
        GuiTestApp t;
        CMainFrame* f = t.Frame();
        // F1 on a tool, F1 on the wizard's browser, the contents menu item and a dialog's Help
        // button each switch HelpWindow::Instance() to their own page.
        QTest::keyClick(f->Tools().Histogram(), Qt::Key_F1);
        QVERIFY(HelpWindow::Instance());
        QCOMPARE(ShownPage(HelpWindow::Instance()->Browser()), QString("html/werkzeuge.htm"));
        QTest::keyClick(f->Tools().HelpWizard()->Browser(), Qt::Key_F1);
        QCOMPARE(ShownPage(HelpWindow::Instance()->Browser()), QString("html/wizard.htm"));
        f->FindAction("&Hilfethemen")->trigger();
        QCOMPARE(ShownPage(HelpWindow::Instance()->Browser()), QString("html/inhalt.htm"));

        // The dialog must offer a Help button in its button box, labelled "Hilfe", that opens the
        // dark-current page.
        CDarkFlatDlg dialog(t.app.Settings(), f);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Help));
        QCOMPARE(buttons->button(QDialogButtonBox::Help)->text(), QString("Hilfe"));
        buttons->button(QDialogButtonBox::Help)->click();
        QCOMPARE(ShownPage(HelpWindow::Instance()->Browser()), QString("html/dunkelstrom.htm"));
    }

    // Help asked for inside a modal dialog comes up above it and takes input
    // while the dialog stays open; it stays open when the dialog goes.
    void HelpIsUsableOverAModalDialog() {
        ProgramFolder folder;
        QVERIFY(folder.ok);
        GuiTestApp t;
        CMainFrame* f = t.Frame();
        // Created on the heap and deleted by hand, so the end of the test can check that the help
        // window outlives the dialog.
        auto* dialog = new CDarkFlatDlg(t.app.Settings(), f);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(QDialogButtonBox::Help)->click();
        HelpWindow* help = HelpWindow::Instance();
        QVERIFY(help && help->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QCOMPARE(ShownPage(help->Browser()), QString("html/dunkelstrom.htm"));
        // A click through the window system, which drops input for blocked windows.
        QPushButton* contents = nullptr;
        for (QPushButton* b : help->findChildren<QPushButton*>())
            if (b->text() == "Inhalt") contents = b;
        QVERIFY(contents);
        const QPoint at = contents->mapTo(help, contents->rect().center());
        // The click goes to the window handle, so it takes the platform input path, where a window
        // blocked by the modal dialog would lose it. mapTo(help, …) gives coordinates in the
        // top-level help window, and QTRY_COMPARE waits for the delivery.
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(ShownPage(help->Browser()), QString("html/inhalt.htm"));
        delete dialog;
        QVERIFY(HelpWindow::Instance() == help && help->isVisible());
        // The help window's parent is the main frame, not the dialog, which is why deleting the
        // dialog leaves it open.
        QCOMPARE(help->parentWidget(), static_cast<QWidget*>(f));
    }

    // The shipped pages: every topic of the table exists, and every link on
    // every page is one the browser follows to something that is there.
    void EveryTopicAndLinkResolves() {
        // Unlike the other tests, this one uses the source tree as the program folder and resets
        // it itself at the end.
        HelpWindow::SetProgramFolder(VELORIUM_SOURCE_DIR);  // help/ and examples/ side by side, as installed
        const auto table = HelpWindow::ContextTable();
        // Every page named in the context table must exist under the help source folder; the
        // numbers are kept so that topic links can be checked against them.
        QVERIFY(table.size() >= 7);
        QSet<int> contexts;
        for (const auto& [number, page] : table) {
            QVERIFY2(QFile::exists(kSourceHelp + "/" + page), qPrintable(page));
            contexts << number;
        }
        QVERIFY(contexts.contains(kHelpContents));
        for (int c : {kHelpFiles, kHelpView, kHelpTools, kHelpProcessing, kHelpDarkFlat, kHelpCommandLine,
                      kHelpWizardTopic})
            QVERIFY2(contexts.contains(c), qPrintable(QString::number(c)));
        QVERIFY(QFile::exists(CHelpWizardDlg::StartPage()));

        // Captures the double-quoted value of each href attribute in any case, with blanks allowed
        // around '='; single-quoted or unquoted values are not matched.
        const QRegularExpression href("href\\s*=\\s*\"([^\"]*)\"", QRegularExpression::CaseInsensitiveOption);
        int links = 0;
        QDirIterator it(kSourceHelp, {"*.htm", "*.html"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString pagePath = it.next();
            QFile page(pagePath);
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(page.readAll());
            // Each page is read with fromUtf8, so each must declare charset="utf-8".
            QVERIFY2(html.contains("charset=\"utf-8\""), qPrintable(pagePath));
            for (auto m = href.globalMatch(html); m.hasNext();) {
                const QString link = m.next().captured(1);
                const QString where = pagePath + ": " + link;
                ++links;
                // Each link is decided relative to the page it sits on, with the source tree as
                // program folder and kSourceHelp as help root.
                const HelpNavigation n = DecideHelpNavigation(link, QUrl::fromLocalFile(pagePath),
                                                              VELORIUM_SOURCE_DIR, kSourceHelp);
                switch (n.kind) {
                case HelpNavigation::Proceed: {
                    QFile target(n.url.toLocalFile());
                    QVERIFY2(target.open(QIODevice::ReadOnly), qPrintable(where));
                    // A link with a fragment also needs the target page to contain a matching
                    // name="…" anchor.
                    if (n.url.hasFragment())
                        QVERIFY2(QString::fromUtf8(target.readAll()).contains("name=\"" + n.url.fragment() + "\""),
                                 qPrintable(where));
                    break;
                }
                case HelpNavigation::OpenHelpTopic: QVERIFY2(contexts.contains(n.context), qPrintable(where)); break;
                // Only the first candidate, the spelling as written, is checked to exist.
                case HelpNavigation::OpenFile: QVERIFY2(QFile::exists(n.files.first()), qPrintable(where)); break;
                case HelpNavigation::OpenInWebBrowser:
                case HelpNavigation::CloseAll:
                case HelpNavigation::Back:
                case HelpNavigation::Forward: break;
                // A refused link, or any kind not listed above, fails the test and names the page
                // and the link.
                default: QFAIL(qPrintable("refused or unknown link " + where));
                }
            }
        }
        // More than thirty links in total, so an href pattern that matched almost nothing would
        // not pass unnoticed.
        QVERIFY(links > 30);
        HelpWindow::SetProgramFolder({});
    }
};

// QTEST_MAIN supplies main() with a QApplication for the widgets; the moc include compiles the
// meta-object code of HelpTest, which is declared in this .cpp.
QTEST_MAIN(HelpTest)
#include "help_test.moc"
