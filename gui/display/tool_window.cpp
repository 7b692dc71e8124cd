#include "gui/display/tool_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include "core/raster/bitmap.h"
#include "core/settings/app_settings.h"
#include "gui/display/win_velorium_view.h"

CToolWindow::CToolWindow(const QString& title, std::uint32_t& windowPoint, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_windowPoint(windowPoint) {
    setWindowTitle(title);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void CToolWindow::Open() {
    // The stored point is where the window's contents begin, not its frame:
    // the frame is unknown before the window manager has framed the window,
    // and placing the frame at a point read from the contents (or the
    // reverse) moves the window by the title bar on every restart.
    const QPoint point(WindowPointX(m_windowPoint), WindowPointY(m_windowPoint));
    QWidget* frame = Frame();
    if (frame == this) {
        ensurePolished();
        adjustSize();
        setGeometry(QRect(point, size()));
        show();
    } else {
        show();
        if (IsFloating()) {
            frame->adjustSize();
            frame->setGeometry(QRect(point, frame->size()));
        }
        frame->show();
        frame->raise();
    }
    Attach(m_view);
}

QWidget* CToolWindow::Frame() {
    auto* dock = qobject_cast<QDockWidget*>(parentWidget());
    return dock ? static_cast<QWidget*>(dock) : this;
}

bool CToolWindow::IsFloating() {
    auto* dock = qobject_cast<QDockWidget*>(parentWidget());
    return !dock || dock->isFloating();
}

void CToolWindow::Close() {
    if (!isVisible()) return;
    StorePosition();
    m_closing = true;
    Frame()->hide();
    m_closing = false;
}

void CToolWindow::StorePosition() {
    if (!IsFloating()) return;  // a docked tool keeps the point it floated at
    const QPoint p = Frame()->geometry().topLeft();  // the contents, as Open places them
    m_windowPoint = PackWindowPoint(std::uint16_t(std::max(0, p.x())), std::uint16_t(std::max(0, p.y())));
}

void CToolWindow::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        StorePosition();
        emit closedByUser();
    }
    QDialog::closeEvent(event);
}

void CToolWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Attach(m_view);
}

void CToolWindow::keyPressEvent(QKeyEvent* event) {
    // Enter confirms the edit that has the focus
    // (the edit has already taken its value); Esc does not close the tool.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

CToolDock::CToolDock(CToolWindow* tool, QWidget* parent) : QDockWidget(tool->windowTitle(), parent), m_tool(tool) {
    tool->setParent(this, Qt::Widget);
    setWidget(tool);
    // The dock's title bar and tab show the tool's title as it changes ("in Bearbeitung").
    connect(tool, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
}

void CToolDock::closeEvent(QCloseEvent* event) {
    m_tool->StorePosition();
    QDockWidget::closeEvent(event);
    emit m_tool->closedByUser();
}

CToolPictureArea::CToolPictureArea(QSize size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CToolPictureArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    emit painting(painter);
}

QImage BitmapImage(const Bitmap& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_RGB32);
}
