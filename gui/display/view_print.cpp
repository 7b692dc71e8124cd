/*
 * Keeps one printer and one set of print settings for the whole program run, both created on first
 * use, and runs page setup, preview and printing for a view's picture. Page setup edits the
 * settings and may go straight on to preview or print. PrintPicture gets a tile layout from
 * ComputePrintLayout and renders each tile onto the printer page. Both preview and print are
 * limited to a single page, first page first.
 */
#include "gui/display/view_print.h"

#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

#include "core/display/picture_display.h"
#include "gui/display/print_setup_dlg.h"
#include "gui/display/view_clipboard.h"
#include "gui/display/win_velorium_view.h"
#include "gui/widgets/wait_cursor.h"

PrintSettings& SessionPrintSettings() {
    static PrintSettings settings;
    return settings;
}

QPrinter& SessionPrinter() {
    static std::unique_ptr<QPrinter> printer;
    if (!printer) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // 300 dpi is finer than the pictures' pixels on any page size and keeps
        // the rendering (and the preview) quick; the printer dialog may change it.
        printer->setResolution(300);
    }
    return *printer;
}

bool PrinterAvailable(const QPrinter& printer) {
    // A PDF target with a file name counts as a printer even when no system printer is installed.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) return true;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

PrintPage PrintPageOf(const QPrinter& printer) {
    PrintPage page;
    page.width = printer.width();
    page.height = printer.height();
    page.dpiX = printer.logicalDpiX();
    page.dpiY = printer.logicalDpiY();
    // A grey-scale colour mode asks the layout for a monochrome page.
    page.monochrome = printer.colorMode() == QPrinter::GrayScale;
    return page;
}

bool PrintPicture(const CPictureDisplay& display, QPrinter& printer, const PrintSettings& settings, bool preview) {
    const PictureHeader& h = display.Picture()->Header();
    // An empty picture returns false before the wait cursor or the painter starts.
    if (h.width <= 0 || h.height <= 0) return false;
    WaitCursor wait;
    const PrintLayout layout = ComputePrintLayout(settings, PrintPageOf(printer), h.width, h.height);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    bool drawn = false;
    Bitmap bitmap;
    for (const PrintTile& t : layout.tiles) {
        // Tiles are in page coordinates; subtracting the layout's offset gives the rectangle to
        // render, and the result is drawn back at the tile's page position. A tile that fails to
        // render is skipped and leaves its area blank.
        if (display.Render(t.left - layout.offsetX, t.top - layout.offsetY, t.right - layout.offsetX,
                           t.bottom - layout.offsetY, layout.zoomX, &bitmap, true, false, layout.zoomY, 0xFFFFFF,
                           layout.grey, preview) != RENDER_OK)
            continue;
        painter.drawImage(t.left, t.top, ImageFromBitmap(bitmap));
        // drawn becomes true with the first rendered tile, so false means that no tile came out.
        drawn = true;
    }
    painter.end();
    return drawn;
}

namespace {
void ConfigureOnePage(QPrinter& printer) {
    printer.setFromTo(1, 1);
    printer.setPageOrder(QPrinter::FirstPageFirst);
}

void Preview(QWidget* parent, CWinVeloriumView* view) {
    QPrinter& printer = SessionPrinter();
    ConfigureOnePage(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle("Seitenansicht");
    // The preview asks for its pages through this lambda each time it needs them, so they use the
    // settings in effect at that moment; the view must stay alive while the modal dialog runs.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [view](QPrinter* p) {
        PrintPicture(view->Display(), *p, SessionPrintSettings(), true);
    });
    dialog.exec();
}

void Print(QWidget* parent, CWinVeloriumView* view) {
    QPrinter& printer = SessionPrinter();
    ConfigureOnePage(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle("Drucken");
    // The dialog offers only page 1, no page range, and printing to a file.
    dialog.setMinMax(1, 1);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintPicture(view->Display(), printer, SessionPrintSettings(), false);
}
}  // namespace

void OnFilePageSetup(QWidget* parent, CWinVeloriumView* view) {
    QPrinter& printer = SessionPrinter();
    if (!PrinterAvailable(printer)) {
        QMessageBox::warning(parent, "VeloriumXP", "Kein Drucker ausgewählt oder installiert !");
        return;
    }
    CPrintSetupDlg dialog(SessionPrintSettings(), printer, parent);
    const int result = dialog.exec();
    // Cancelling keeps the stored settings; any other result stores the dialog's settings, even
    // when no view is open to print.
    if (result == CPrintSetupDlg::Cancelled) return;
    SessionPrintSettings() = dialog.Settings();
    if (!view) return;
    if (result == CPrintSetupDlg::Preview) Preview(parent, view);
    if (result == CPrintSetupDlg::Print) Print(parent, view);
}

void OnFilePrint(QWidget* parent, CWinVeloriumView* view) {
    if (view) Print(parent, view);
}

void OnFilePrintPreview(QWidget* parent, CWinVeloriumView* view) {
    if (view) Preview(parent, view);
}
