#pragma once
// Commands of the "Bild" menu that need no dialog: flips and rotations in
// place, and the new documents of crop, RGB conversion and layer split.

class CMainFrame;
class CWinVeloriumDoc;
class CWinVeloriumView;

namespace PictureCommands {

// In place on the document's picture (mode as Rotate: 0 180°, 1 right, 2 left).
void RotateDocument(CWinVeloriumDoc* doc, int mode);
void MirrorDocument(CWinVeloriumDoc* doc, bool rows);

// "Ausschnitt": the view's selection (at least 10 × 10) as a new document.
void CropSelection(CMainFrame* frame, CWinVeloriumView* view);
bool CanCrop(const CWinVeloriumView* view);
// "RGB": the composed colours as a new RGB document "RGB_konvertiert".
void ConvertToRgbDocument(CMainFrame* frame, CWinVeloriumView* view);
// "Bild in Einzelebenen auftrennen": one grey document per layer, plus the overlay.
void SplitIntoLayers(CMainFrame* frame, CWinVeloriumView* view);

}  // namespace PictureCommands
