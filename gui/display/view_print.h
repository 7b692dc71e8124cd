#pragma once
// Printing a view's picture on one page: the page setup "Druck-Seite
// Einrichten" with its "Erweitert..." dialog, printing and the print preview.
// The settings live in memory while the program runs.

#include "core/display/print_layout.h"

class QPrinter;
class QWidget;
class CPictureDisplay;
class CWinVeloriumView;

PrintSettings& SessionPrintSettings();
QPrinter& SessionPrinter();
// Whether a printer (or a PDF file as the target) is there to print on.
bool PrinterAvailable(const QPrinter& printer);
// The printable area and resolution of a printer.
PrintPage PrintPageOf(const QPrinter& printer);
// Renders the picture on one page of `printer` in tiles; false when nothing
// could be printed.
bool PrintPicture(const CPictureDisplay& display, QPrinter& printer, const PrintSettings& settings, bool preview);

// The commands. Page setup without a printer shows "Kein Drucker ausgewählt
// oder installiert !".
void OnFilePageSetup(QWidget* parent, CWinVeloriumView* view);
void OnFilePrint(QWidget* parent, CWinVeloriumView* view);
void OnFilePrintPreview(QWidget* parent, CWinVeloriumView* view);
