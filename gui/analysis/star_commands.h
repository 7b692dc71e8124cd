#pragma once
// The star commands of the view: find the stars of the shown picture and
// mark them with circles (drawn over the picture, not into it), keep the
// circles in the overlay when the user asks, or take them away.

class CWinVeloriumView;

namespace StarCommands {

// "&Sterne markieren": detects the stars, marks them in the view and tells
// how many there are and their median FWHM.
void MarkStars(CWinVeloriumView* view);
// "Sternmarkierungen ins &Overlay übernehmen": the circles become part of
// the picture's overlay (the document is then modified).
void KeepMarksInOverlay(CWinVeloriumView* view);
// "Sternmarkierungen &entfernen".
void RemoveMarks(CWinVeloriumView* view);
bool HasMarks(const CWinVeloriumView* view);

}  // namespace StarCommands
