#pragma once
// "Himmelshintergrund neutralisieren" and "Weißabgleich aus Auswahl": the
// colour balance of an RGB picture, on the view's display or on the data.

class CMainFrame;
class CWinVeloriumView;

namespace ProcessingCommands {
bool CanBalanceColour(const CWinVeloriumView* view);
// The background alone (withRegion false) or with the white balance from the
// view's selection (a star or a neutral region).
void ColourBalanceCommand(CMainFrame* frame, CWinVeloriumView* view, bool withRegion);
}  // namespace ProcessingCommands
