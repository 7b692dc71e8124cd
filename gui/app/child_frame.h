#pragma once
// The MDI window around one view. Closing the last view of a document asks
// about unsaved changes and closes the document.

#include <QMdiSubWindow>

class CWinVeloriumView;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CChildFrame(CWinVeloriumView* view);
    CWinVeloriumView* View() const { return m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The title bar shows the file's full path on hover.
    bool event(QEvent* event) override;

private:
    CWinVeloriumView* m_view;
};
