#pragma once
// The composite builder's commands: the five menu entries, the driver that
// alternates the composite dialog with the reference point dialog, and the
// run that turns the dialog's job into a "Komposit" document.

#include <cstdint>

#include "core/image/image_type.h"

class CMainFrame;
class CWinVeloriumDoc;
struct CompositeJob;
struct NightCalibrationSettings;

namespace CompositeCommands {

// "&Graubild..." … "&Benutzer...": the user type first asks for its layer count.
void CompositeCommand(CMainFrame* frame, ImageType type);
// Shows the composite dialog and acts on its answer (run, or hand the lists
// to the reference point dialog).
void RunDriver(CMainFrame* frame);
// Runs the job and opens the result as a new document; null when nothing was
// produced (the reason was shown).
CWinVeloriumDoc* BuildComposite(CMainFrame* frame, const CompositeJob& job);
// The same with the night's calibration first (masters, calibrated lights),
// one progress dialog for the whole run that can cancel it, and the log of
// every frame shown at the end. The job (the dialog's lists) is not changed.
CWinVeloriumDoc* BuildNight(CMainFrame* frame, const CompositeJob& job, const NightCalibrationSettings& settings);

}  // namespace CompositeCommands
