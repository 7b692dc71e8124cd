#pragma once
// The start-up splash: program name and version on a dark sky.

#include <QWidget>

class SplashWindow : public QWidget {
public:
    SplashWindow();
    // Keeps the splash on screen for `ms` milliseconds while events run.
    void WaitShown(int ms);

protected:
    void paintEvent(QPaintEvent*) override;
};
