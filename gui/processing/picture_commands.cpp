/*
 * Runs the picture menu commands that need no dialog. Rotation and mirroring change the document's
 * own picture through RunInPlace, with a full snapshot and a German name for the change. Crop, RGB
 * conversion and layer split each build new documents from a ResultDocument request through the
 * main frame, fill them under a wait cursor and refresh their views.
 */
#include "gui/processing/picture_commands.h"

#include <QString>

#include "core/processing/conversions.h"
#include "core/processing/crop.h"
#include "core/processing/result_documents.h"
#include "core/processing/rotate_mirror.h"
#include "gui/app/main_frame.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/wait_cursor.h"

namespace PictureCommands {

void RotateDocument(CWinVeloriumDoc* doc, int mode) {
    const QString names[3] = {"Drehen um 180°", "Drehen nach rechts", "Drehen nach links"};
    // For the name only, any mode outside 0 to 2 falls back to index 0. The mode itself goes to
    // Rotate unchanged.
    doc->RunInPlace(names[mode < 0 || mode > 2 ? 0 : mode], SnapshotScope::Everything(),
                    [mode](CPicture& p) { return Rotate(p, mode); });
}

void MirrorDocument(CWinVeloriumDoc* doc, bool rows) {
    // The mirror lambda always returns true, while the rotation passes on Rotate's result.
    doc->RunInPlace(rows ? "Horizontal spiegeln" : "Vertikal spiegeln", SnapshotScope::Everything(), [rows](CPicture& p) {
        Mirror(p, rows);
        return true;
    });
}

bool CanCrop(const CWinVeloriumView* view) { return view && view->HasSelectionAtLeast(kMinCropSize); }

void CropSelection(CMainFrame* frame, CWinVeloriumView* view) {
    if (!CanCrop(view)) return;
    const QRect r = view->Selection();
    const CPicture& source = view->Document()->Picture();
    const ResultDocument result =
        CropResult(source, static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()));
    CWinVeloriumDoc* doc = frame->CreateNewDocument(result.request, QString::fromStdString(result.title));
    if (!doc) return;
    {
        WaitCursor wait;
        Crop(doc->Picture(), static_cast<std::uint16_t>(r.left()), static_cast<std::uint16_t>(r.top()), source);
    }
    doc->RefreshViews(false);
}

void ConvertToRgbDocument(CMainFrame* frame, CWinVeloriumView* view) {
    if (!view) return;
    const ResultDocument result = RgbResult(view->Document()->Picture());
    CWinVeloriumDoc* doc = frame->CreateNewDocument(result.request, QString::fromStdString(result.title));
    if (!doc) return;
    {
        WaitCursor wait;
        // The conversion reads the source view's display rather than the picture.
        ConvertToRgb(doc->Picture(), view->Display());
    }
    doc->RefreshViews(false);
}

void SplitIntoLayers(CMainFrame* frame, CWinVeloriumView* view) {
    if (!view) return;
    CWinVeloriumDoc* sourceDoc = view->Document();
    const CPicture& source = sourceDoc->Picture();
    // The wait cursor stays for the whole loop, including the overlay document.
    WaitCursor wait;
    for (int l = 0; l < source.Header().layerCount; ++l) {
        const ResultDocument result = LayerResult(source, l);
        CWinVeloriumDoc* doc = frame->CreateNewDocument(result.request, QString::fromStdString(result.title));
        if (!doc) return;  // the documents opened so far stay
        CWinVeloriumView* target = doc->Views().first();
        // ExtractLayer gets the source view's display and the display of the new document's first
        // view.
        ExtractLayer(doc->Picture(), l, view->Display(), &target->Display());
        doc->RefreshViews(false);
    }
    // The overlay becomes one more document only when the picture has one.
    if (source.Header().hasOverlay) {
        const ResultDocument result = OverlayResult(source);
        CWinVeloriumDoc* doc = frame->CreateNewDocument(result.request, QString::fromStdString(result.title));
        if (!doc) return;
        CWinVeloriumView* target = doc->Views().first();
        ExtractOverlay(doc->Picture(), view->Display(), &target->Display());
        doc->RefreshViews(false);
    }
}

}  // namespace PictureCommands
