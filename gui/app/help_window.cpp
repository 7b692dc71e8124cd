/*
 * Runs one shared help window that shows pages from the help folder in a CMiniWebBrowser and picks
 * the page for a numeric context from context.map. It stays usable over modal dialogs by taking
 * the active modal dialog as its parent and returning to the main frame afterwards. Widgets carry
 * their context as a dynamic property. An application-wide event filter turns an unmodified F1
 * into the context of the widget or its nearest ancestor, and AddHelpButton wires a dialog's Help
 * button the same way. F1 works only after InstallHelpKey has run.
 */
#include "gui/app/help_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include "gui/app/main_frame.h"
#include "gui/app/mini_web_browser.h"
#include "gui/app/velorium_app.h"

namespace {
// The QPointer becomes null when the window, deleted on close, goes away, so the next Show creates
// a fresh one.
QPointer<HelpWindow> g_window;
// Set by SetProgramFolder; while it is empty, the folder is looked up from the executable's
// location.
QString g_programFolder;
constexpr char kHelpContextProperty[] = "veloriumHelpContext";
}  // namespace

QString HelpWindow::ProgramFolder() {
    if (!g_programFolder.isEmpty()) return g_programFolder;
    // Help and examples lie beside the program in the build tree; an
    // installed program (prefix/bin) finds them in prefix/share/veloriumxp.
    const QString beside = QCoreApplication::applicationDirPath();
    if (QDir(beside).exists("help")) return beside;
    const QString installed = QDir(beside).absoluteFilePath("../share/veloriumxp");
    // Falls back to the executable's folder when neither place has a help folder.
    return QDir(installed).exists("help") ? QDir::cleanPath(installed) : beside;
}

void HelpWindow::SetProgramFolder(const QString& folder) { g_programFolder = folder; }

QString HelpWindow::HelpFolder() { return QDir(ProgramFolder()).filePath("help"); }

QList<QPair<int, QString>> HelpWindow::ContextTable() {
    QList<QPair<int, QString>> rows;
    QFile map(HelpFolder() + "/context.map");
    if (!map.open(QIODevice::ReadOnly | QIODevice::Text)) return rows;
    QTextStream in(&map);
    while (!in.atEnd()) {
        // simplified() collapses runs of whitespace into single spaces, so "12   html/x.htm"
        // splits into {12, html/x.htm}. Lines with more or fewer fields, or with a non-numeric
        // first field, are skipped.
        const QString line = in.readLine().simplified();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QStringList parts = line.split(' ');
        bool ok = false;
        const int number = parts[0].toInt(&ok);
        if (parts.size() == 2 && ok) rows.append({number, parts[1]});
    }
    return rows;
}

// Rereads the table on each call and returns the first row for the context. The fallback is the
// page of the last kHelpContents row, and "html/inhalt.htm" when there is no such row or no file.
QString HelpWindow::PageForContext(int context) {
    QString contents = "html/inhalt.htm";
    for (const auto& [number, page] : ContextTable()) {
        if (number == context) return page;
        if (number == kHelpContents) contents = page;
    }
    return contents;
}

HelpWindow* HelpWindow::Instance() { return g_window; }

HelpWindow::HelpWindow(CMainFrame* frame) : QDialog(frame, Qt::Window) {
    setWindowTitle("VeloriumXP Hilfe");
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser = new CMiniWebBrowser(frame, this);
    auto* back = new QPushButton("< Zurück", this);
    auto* forward = new QPushButton("Vor >", this);
    auto* contents = new QPushButton("Inhalt", this);
    // Both buttons start disabled; the browser's availability signals enable them.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QPushButton::clicked, m_browser, &CMiniWebBrowser::backward);
    connect(forward, &QPushButton::clicked, m_browser, &CMiniWebBrowser::forward);
    connect(contents, &QPushButton::clicked, this,
            [this] { m_browser->Navigate(QUrl::fromLocalFile(HelpFolder() + "/" + PageForContext(kHelpContents)).toString()); });
    connect(m_browser, &CMiniWebBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(m_browser, &CMiniWebBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(contents);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);
    // With this property, F1 inside the help window itself opens the contents topic.
    SetHelpContext(this, kHelpContents);
    resize(680, 600);
}

namespace {

// A modal dialog blocks every window but its own children. While one is open
// the help window becomes its child, so that it comes up above the dialog
// and takes input; when the dialog goes, the help window returns to the main
// window (or to the next modal dialog below) and stays open.
class HelpOwnerWatch : public QObject {
public:
    // The watch is a child of the dialog, so it is deleted with the dialog if it is never
    // triggered.
    HelpOwnerWatch(QWidget* owner, CMainFrame* frame) : QObject(owner), m_frame(frame) { owner->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acts only while the help window is still this dialog's child; a dialog the window has
        // already left is ignored.
        if (event->type() == QEvent::Hide && g_window && g_window->parent() == watched) {
            auto* owner = static_cast<QWidget*>(watched);
            // The next owner is the window of the dialog's parent when that is a visible modal
            // dialog, otherwise the main frame.
            QWidget* next = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
            HelpWindow::Reparent(next && next->isModal() && next->isVisible() ? next : m_frame);
            // One-shot: after handing the help window on, the watch removes itself, and the event
            // still goes on.
            deleteLater();
        }
        return false;
    }

private:
    CMainFrame* m_frame;
};

}  // namespace

void HelpWindow::Reparent(QWidget* owner) {
    // Nothing happens without a window or owner, or when the owner is already the parent.
    if (!g_window || !owner || g_window->parentWidget() == owner) return;
    const bool shown = g_window->isVisible();
    const QRect place = g_window->geometry();
    // setParent hides the widget, so geometry and visibility are saved before and restored
    // afterwards.
    g_window->setParent(owner, g_window->windowFlags());
    if (shown) {
        g_window->setGeometry(place);
        g_window->show();
    }
}

void HelpWindow::Show(CMainFrame* frame, int context) {
    if (!g_window) g_window = new HelpWindow(frame);
    QWidget* modal = QApplication::activeModalWidget();
    // Any modal dialog other than the help window becomes the owner and gets a watch that hands
    // the window back. With no modal dialog, the window returns to the main frame.
    if (modal && modal != g_window && g_window->parentWidget() != modal) {
        Reparent(modal);
        new HelpOwnerWatch(modal, frame);
    } else if (!modal && g_window->parentWidget() != frame) {
        Reparent(frame);
    }
    const QString page = HelpFolder() + "/" + PageForContext(context);
    // A missing page shows a notice naming the expected folder instead of an empty browser.
    if (!QFile::exists(page)) {
        g_window->m_browser->setHtml(QString("<h3>Hilfe nicht gefunden</h3><p>Die Hilfeseiten werden im Ordner "
                                             "<i>%1</i> neben dem Programm erwartet.</p>")
                                         .arg(HelpFolder().toHtmlEscaped()));
    } else {
        g_window->m_browser->Navigate(QUrl::fromLocalFile(page).toString());
    }
    g_window->show();
    // raise and activateWindow also bring an already open window to the front.
    g_window->raise();
    g_window->activateWindow();
}

void SetHelpContext(QWidget* widget, int context) { widget->setProperty(kHelpContextProperty, context); }

int HelpContextOf(const QWidget* widget) {
    // Walks up through the parents; the nearest widget with the property wins, and 0 means none
    // was set.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kHelpContextProperty);
        if (v.isValid()) return v.toInt();
    }
    return 0;
}

void ShowHelpTopic(int context) {
    // Nothing happens when the application has no main frame.
    if (CMainFrame* frame = App().Frame()) frame->ShowHelp(context);
}

namespace {

class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both event types are handled: accepting the ShortcutOverride claims F1 for this widget,
        // and the following KeyPress opens the topic.
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || !widget) return false;
        const int context = HelpContextOf(widget);
        // Widgets without a context let F1 pass through unchanged.
        if (context == 0) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // the key goes to this window, not to the main window's F1
            return true;
        }
        ShowHelpTopic(context);
        return true;
    }
};

}  // namespace

void InstallHelpKey() {
    // The static pointer makes repeated calls install only one filter, which the application
    // object owns.
    static HelpKeyFilter* filter = nullptr;
    if (filter) return;
    filter = new HelpKeyFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

QPushButton* AddHelpButton(QDialogButtonBox* buttons, QWidget* dialog, int context) {
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setText("Hilfe");
    // Not auto-default, so the Help button never becomes the default button that Enter presses.
    help->setAutoDefault(false);
    // The dialog's property also serves F1 inside it, so the key and the button open the same
    // topic.
    SetHelpContext(dialog, context);
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog, [context] { ShowHelpTopic(context); });
    return help;
}
