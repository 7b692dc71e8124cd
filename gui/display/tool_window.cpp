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
    move(WindowPointX(m_windowPoint), WindowPointY(m_windowPoint));
    show();
    Attach(m_view);
}

void CToolWindow::Close() {
    if (!isVisible()) return;
    StorePosition();
    m_closing = true;
    hide();
    m_closing = false;
}

void CToolWindow::StorePosition() {
    const QPoint p = pos();
    m_windowPoint = PackWindowPoint(std::uint16_t(std::max(0, p.x())), std::uint16_t(std::max(0, p.y())));
}

void CToolWindow::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        StorePosition();
        emit closedByUser();
    }
    QDialog::closeEvent(event);
}

void CToolWindow::keyPressEvent(QKeyEvent* event) {
    // Enter confirms the edit that has the focus
    // (the edit has already taken its value); Esc does not close the tool.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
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
