#include "gui/app/child_frame.h"

#include <QCloseEvent>
#include <QMenu>
#include <algorithm>
#include <QDir>
#include <QHelpEvent>
#include <QToolTip>

#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"

CChildFrame::CChildFrame(CWinVeloriumView* view) : m_view(view) {
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+W belongs to the program's "Schließen" (which asks about unsaved
    // changes); the window menu's own close keeps its entry without the key,
    // so that the key is not claimed twice.
    const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    if (QMenu* menu = systemMenu())
        for (QAction* a : menu->actions())
            for (const QKeySequence& key : a->shortcuts())
                if (closeKeys.contains(key)) a->setShortcuts({});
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
    if (m_view->IsClosing()) {  // closed once already, deleted later
        event->accept();
        return;
    }
    CWinVeloriumDoc* doc = m_view->Document();
    if (doc->IsBusy()) {
        event->ignore();
        return;
    }
    // Windows closed before this one are deleted later: only those still open count.
    const auto open = std::count_if(doc->Views().begin(), doc->Views().end(),
                                    [](const CWinVeloriumView* v) { return !v->IsClosing(); });
    if (open <= 1 && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    if (m_view->IsFullScreen()) m_view->LeaveFullScreen();
    m_view->Closing();
    event->accept();
}
