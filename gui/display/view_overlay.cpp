#include "gui/display/view_overlay.h"

#include <QApplication>

#include "gui/display/win_velorium_view.h"

namespace {
ViewOverlay* g_overlay = nullptr;
}

ViewOverlay* ViewOverlay::Current() { return g_overlay; }

void ViewOverlay::Install(ViewOverlay* overlay) {
    g_overlay = overlay;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* view = qobject_cast<CWinVeloriumView*>(w)) view->viewport()->update();
}
