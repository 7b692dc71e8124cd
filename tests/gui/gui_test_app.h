#pragma once
// A running program for GUI tests: the application object started without
// splash, with its own settings file and single-instance group, so tests
// neither touch the user's settings nor meet a running program.

#include <QApplication>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"

class GuiTestApp {
public:
    GuiTestApp() {
        StartOptions options;
        options.splash = false;
        options.settingsFile = dir.filePath("settings.ini");
        options.instanceKey = "test-" + QString::number(QCoreApplication::applicationPid()) + "-" +
                              QString::number(counter++);
        started = app.Start(options);
    }
    ~GuiTestApp() { app.Frame()->MdiArea()->closeAllSubWindows(); }
    CMainFrame* Frame() { return app.Frame(); }

    QTemporaryDir dir;
    CWinVeloriumApp app;
    bool started = false;
    static inline int counter = 0;
};

// Handles the next modal window (message box or dialog) once it shows: the
// handler gets it and decides how to close it. Records the message-box text.
inline void OnNextModal(std::function<void(QWidget*)> handler, QString* text = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, handler, text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && text) *text = box->text();
        handler(modal);
    });
    timer->start();
}

// Presses a message box button.
inline std::function<void(QWidget*)> Press(QMessageBox::StandardButton button) {
    return [button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(button)->click();
    };
}
