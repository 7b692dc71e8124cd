#include "gui/app/child_frame.h"

#include <QCloseEvent>

#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"

CChildFrame::CChildFrame(CWinVeloriumView* view) : m_view(view) {
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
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
