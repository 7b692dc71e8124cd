#pragma once
// The screen that stored tool-window positions refer to: the primary screen,
// or the whole virtual desktop when there are several monitors.

#include <QGuiApplication>
#include <QScreen>
#include <QSize>

inline QSize ToolScreenSize() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return {1024, 768};
    if (QGuiApplication::screens().size() > 1) return primary->virtualGeometry().size();
    return primary->geometry().size();
}
