/*
 * Implements the view's star commands. MarkStars runs the detector on the document's picture,
 * replaces any earlier circle overlay with a StarMarksOverlay built from the found stars, and
 * reports the counts and statistics. KeepMarksInOverlay draws those circles into the picture's own
 * overlay through a named in-place document run with an overlay snapshot. RemoveMarks and HasMarks
 * only look up the view's StarMarksOverlay.
 */
#include "gui/analysis/star_commands.h"

#include <QMessageBox>

#include "core/analysis/star_detection.h"
#include "core/analysis/star_marks.h"
#include "core/compositing/align_add.h"
#include "gui/display/star_marks_overlay.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/wait_cursor.h"

namespace StarCommands {

void MarkStars(CWinVeloriumView* view) {
    if (!view) return;
    StarField field;
    {
        // The wait cursor lives only for the detection, so it is gone before the message box
        // opens.
        WaitCursor wait;
        field = DetectStars(view->Document()->Picture(), StarDetectionOptions{});
    }
    // Earlier marks go first, so repeated runs never stack several circle overlays.
    RemoveMarks(view);
    view->AddOverlay(std::make_unique<StarMarksOverlay>(MarksOf(field)));
    // Stars not counted as usable are the ones the message reports as saturated or hot pixels.
    const int flagged = int(field.stars.size()) - field.UsableCount();
    QString text;
    if (field.stars.empty()) {
        text = "Es wurden keine Sterne gefunden.";
    } else {
        text = QString("Es wurden %1 Sterne gefunden.\nMittlere Halbwertsbreite (FWHM): %2 Pixel")
                   .arg(field.stars.size())
                   .arg(field.MedianFwhm(), 0, 'f', 2);
        if (flagged > 0)
            text += QString("\n%1 davon sind gesättigt oder Hotpixel (orange markiert).").arg(flagged);
    }
    // Background and noise are reported even when no star was found.
    text += QString("\nHintergrund: %1, Rauschen: %2").arg(field.background, 0, 'f', 1).arg(field.noise, 0, 'f', 1);
    QMessageBox::information(view, "Sterne markieren", text);
}

void KeepMarksInOverlay(CWinVeloriumView* view) {
    if (!HasMarks(view)) return;
    // The marks are copied out of the view overlay before the document run; the lambda captures
    // this copy by reference.
    const std::vector<StarMark> marks = view->FindOverlay<StarMarksOverlay>()->Marks();
    // green, replacing the picture's colour where a circle runs
    const Sample value = OverlayColourValue(0x00FF00, false);
    CWinVeloriumDoc* doc = view->Document();
    doc->RunInPlace("Sternmarkierungen ins Overlay", SnapshotScope::Overlay(doc->Picture()),
                    [&](CPicture& p) { return DrawMarksIntoOverlay(p, marks, value); });
}

// Loops until none is found, so every StarMarksOverlay goes, not just the first.
void RemoveMarks(CWinVeloriumView* view) {
    if (!view) return;
    while (const StarMarksOverlay* marks = view->FindOverlay<StarMarksOverlay>()) view->RemoveOverlay(marks);
}

bool HasMarks(const CWinVeloriumView* view) { return view && view->FindOverlay<StarMarksOverlay>(); }

}  // namespace StarCommands
