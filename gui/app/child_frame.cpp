#include "gui/app/child_frame.h"

#include <QCloseEvent>
#include <QDir>
#include <QHelpEvent>
#include <QToolTip>

#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"

CChildFrame::CChildFrame(CWinVeloriumView* view) : m_view(view) {
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
}

bool CChildFrame::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString path = m_view->Document()->PathName();
        // Only over the title bar: the picture below has tools of its own.
        if (widget() && help->pos().y() < widget()->geometry().top() && !path.isEmpty()) {
            QToolTip::showText(help->globalPos(), QDir::toNativeSeparators(path), this);
            return true;
        }
    }
    return QMdiSubWindow::event(event);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    CWinVeloriumDoc* doc = m_view->Document();
    if (doc->Views().size() == 1 && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    if (m_view->IsFullScreen()) m_view->LeaveFullScreen();
    m_view->Closing();
    event->accept();
}
