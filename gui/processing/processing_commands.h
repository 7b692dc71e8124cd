#pragma once
// The commands of the "Filter" and "Aktionen" menus and the dialog-driven
// ones of "Bild" and "Ansicht": each opens its dialog on the active view,
// and on OK either opens the result as a new document or changes the
// document in place. The predicates decide whether the menu entry is enabled.

class CMainFrame;
class CWinVeloriumView;

namespace ProcessingCommands {

// Highpass / lowpass: new document "Hochpassfilter" / "Tiefpassfilter".
void MaskFilterCommand(CMainFrame* frame, CWinVeloriumView* view, bool highpass);
void SpecialFilterCommand(CMainFrame* frame, CWinVeloriumView* view);
void NoiseFilterCommand(CMainFrame* frame, CWinVeloriumView* view);
void UnsharpMaskCommand(CMainFrame* frame, CWinVeloriumView* view);
void GrayCommand(CMainFrame* frame, CWinVeloriumView* view);
void ResizeCommand(CMainFrame* frame, CWinVeloriumView* view);
// In place on the view's document.
void DarkFlatCommand(CWinVeloriumView* view);
// "Fehlerpixel ersetzen": the pixels of a defect map, replaced by their good neighbours.
void CosmeticCommand(CWinVeloriumView* view);
void RepairCommand(CWinVeloriumView* view, bool column);
void LayerNamesCommand(CWinVeloriumView* view);

// Whether the view's picture is at least `size` pixels in both directions.
bool PictureAtLeast(const CWinVeloriumView* view, int size);
// Whether the view's selection is one column (or row) wide and longer than one.
bool CanRepair(const CWinVeloriumView* view, bool column);

}  // namespace ProcessingCommands
