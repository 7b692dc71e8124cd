#pragma once
// Base of the tool windows (zoom navigator, scaling, histogram, photometry,
// image information, help wizard): a modeless tool dialog that follows one
// view. The main window puts each into a dock widget (CToolDock), which may
// be docked at the window's edges or float; a floating tool remembers its
// screen position in a settings value (x · 65536 + y) when it closes and is
// placed there when it opens. Without a dock the dialog floats itself.

#include <QDialog>
#include <QDockWidget>
#include <QPointer>
#include <cstdint>

class CWinVeloriumView;

class CToolWindow : public QDialog {
    Q_OBJECT
public:
    CToolWindow(const QString& title, std::uint32_t& windowPoint, QWidget* parent);

    // Follows `view` (null: none) and shows its values.
    virtual void Attach(CWinVeloriumView* view) = 0;
    // The followed view has painted itself: show what changed.
    virtual void ViewPainted() {}
    CWinVeloriumView* View() const { return m_view; }

    // Placed at the remembered point (when floating) and shown.
    void Open();
    // Position stored (when floating), window hidden.
    void Close();
    // The window on screen: the dock widget around the tool, or the tool.
    QWidget* Frame();
    bool IsFloating();
    // Stores where the floating window's contents begin.
    void StorePosition();

signals:
    // The user closed the window with its own close button.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A tool behind another's tab did not follow while hidden: it catches up.
    void showEvent(QShowEvent* event) override;

    QPointer<CWinVeloriumView> m_view;

private:
    std::uint32_t& m_windowPoint;
    bool m_closing = false;
};

// The dock widget that holds one tool window.
class CToolDock : public QDockWidget {
    Q_OBJECT
public:
    CToolDock(CToolWindow* tool, QWidget* parent);
    CToolWindow* Tool() const { return m_tool; }

protected:
    // The dock's own close button: the tool is closed by the user.
    void closeEvent(QCloseEvent* event) override;

private:
    CToolWindow* m_tool;
};

// A plain drawing surface inside a tool window: its owner paints it.
class CToolPictureArea : public QWidget {
    Q_OBJECT
public:
    explicit CToolPictureArea(QSize size, QWidget* parent = nullptr);
signals:
    void painting(QPainter& painter);
    void mousePressed(QMouseEvent* event);
    void mouseMoved(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override { emit mousePressed(event); }
    void mouseMoveEvent(QMouseEvent* event) override { emit mouseMoved(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { emit mouseReleased(event); }
};

// A core bitmap as a QImage over the same memory (32-bit only).
class Bitmap;
QImage BitmapImage(const Bitmap& bitmap);
