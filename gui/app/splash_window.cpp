/*
 * Shows a fixed-size frameless splash centred on the primary screen: a dark gradient with stars,
 * the program name and a subtitle. WaitShown keeps it up by running the event loop, so it still
 * paints, without acting on user input.
 */
#include "gui/app/splash_window.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QThread>

SplashWindow::SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setFixedSize(420, 240);
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

void SplashWindow::WaitShown(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // Each round handles events for up to 50 ms and then sleeps 20 ms, so the shown time can
        // exceed `ms` by up to one round.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(20);
    }
}

void SplashWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(5, 8, 30));
    sky.setColorAt(1, QColor(25, 35, 80));
    p.fillRect(rect(), sky);
    QRandomGenerator stars(42);  // the same sky every time
    for (int i = 0; i < 120; ++i) {
        // bounded(136) gives 0 to 135, so the grey of a star lies between 120 and 255.
        const int v = 120 + int(stars.bounded(136));
        p.setPen(QColor(v, v, v));
        p.drawPoint(int(stars.bounded(width())), int(stars.bounded(height())));
    }
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(28);
    title.setBold(true);
    p.setFont(title);
    // The rectangle loses 40 px at the bottom, so the title sits 20 px above the centre; the
    // subtitle's rectangle starts 60 px down, so it sits 30 px below the centre.
    p.drawText(rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, "VeloriumXP");
    QFont small = font();
    small.setPointSize(10);
    p.setFont(small);
    p.drawText(rect().adjusted(0, 60, 0, 0), Qt::AlignCenter, "Bildbearbeitung für CCD-Astronomie");
}
