#pragma once
// Base of the floating tool windows (zoom navigator, scaling, histogram,
// photometry, image information): a modeless tool dialog that follows one
// view, remembers its screen position in a settings value (x · 65536 + y)
// when it closes and is placed there when it opens.

#include <QDialog>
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

    // Placed at the remembered point and shown.
    void Open();
    // Position stored, window hidden.
    void Close();

signals:
    // The user closed the window with its own close button.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void StorePosition();

    QPointer<CWinVeloriumView> m_view;

private:
    std::uint32_t& m_windowPoint;
    bool m_closing = false;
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
