/*
 * Keeps one process-wide list of shared overlays, each entry at most once, and after every install
 * or uninstall repaints the viewport of each CWinVeloriumView among the application's widgets.
 */
#include "gui/display/view_overlay.h"

#include <QApplication>
#include <algorithm>

#include "gui/display/win_velorium_view.h"

namespace {

std::vector<ViewOverlay*>& SharedList() {
    static std::vector<ViewOverlay*> list;
    return list;
}

void RepaintViews() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* view = qobject_cast<CWinVeloriumView*>(w)) view->viewport()->update();
}

}  // namespace

const std::vector<ViewOverlay*>& ViewOverlay::Shared() { return SharedList(); }

void ViewOverlay::Install(ViewOverlay* overlay) {
    auto& list = SharedList();
    // Installing an overlay that is already listed, or null, adds nothing but still repaints.
    if (overlay && std::find(list.begin(), list.end(), overlay) == list.end()) list.push_back(overlay);
    RepaintViews();
}

void ViewOverlay::Uninstall(ViewOverlay* overlay) {
    auto& list = SharedList();
    list.erase(std::remove(list.begin(), list.end(), overlay), list.end());
    RepaintViews();
}
