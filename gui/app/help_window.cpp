#include "gui/app/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextStream>
#include <QVBoxLayout>

namespace {
QPointer<HelpWindow> g_window;
}

QString HelpWindow::HelpFolder() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {exeDir + "/help", exeDir + "/../share/veloriumxp/help", exeDir + "/../../help"}) {
        if (QFile::exists(candidate + "/context.map")) return QDir(candidate).absolutePath();
    }
    return {};
}

QString HelpWindow::PageForContext(int context) {
    QFile map(HelpFolder() + "/context.map");
    QString start = "index.html";
    if (map.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&map);
        while (!in.atEnd()) {
            const QStringList parts = in.readLine().simplified().split(' ');
            if (parts.size() != 2) continue;
            if (parts[0].toInt() == context) return parts[1];
        }
    }
    return start;
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent, Qt::Window) {
    setWindowTitle("VeloriumXP Hilfe");
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(false);
    m_browser->setSearchPaths({HelpFolder()});
    auto* back = new QPushButton("Zurück", this);
    auto* forward = new QPushButton("Vor", this);
    auto* home = new QPushButton("Inhalt", this);
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(home, &QPushButton::clicked, m_browser, &QTextBrowser::home);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(home);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);
    resize(640, 560);
}

void HelpWindow::Show(QWidget* parent, int context) {
    if (!g_window) g_window = new HelpWindow(parent);
    const QString folder = HelpFolder();
    if (folder.isEmpty()) {
        g_window->m_browser->setHtml("<h3>Hilfe nicht gefunden</h3><p>Der Ordner <i>help</i> mit den Hilfeseiten "
                                     "liegt nicht neben dem Programm.</p>");
    } else {
        g_window->m_browser->setSource(QUrl::fromLocalFile(folder + "/" + PageForContext(context)));
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}
