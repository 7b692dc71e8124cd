/*
 * Builds the page-setup dialog and its advanced sub-dialog, both working on a private copy of
 * PrintSettings that is replaced only once every number field passes its range check. The
 * constructor creates the controls, Fill copies m_settings and the printer name into them, and
 * UpdateEnabled switches between the nine grid buttons and the offset fields, and turns the size
 * fields on or off. OK, Seitenansicht and Drucken all go through Finish, which takes the fields
 * and ends exec with the matching Result value. Erweitert... also takes the fields first, then
 * hands the settings to CPrintAdvancedDlg and keeps its result if that dialog is accepted.
 */
#include "gui/display/print_setup_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/display/view_print.h"
#include "gui/widgets/range_check.h"

namespace {
// The object name is the key that Field later passes to findChild, so each name must be unique
// within its dialog.
QLineEdit* NumberField(QWidget* parent, const char* name, int value) {
    auto* e = new QLineEdit(QString::number(value), parent);
    e->setObjectName(name);
    e->setFixedWidth(60);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// For PDF output the target file is shown instead of a printer, with "(keine)" while no file name
// is set.
QString PrinterText(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return "PDF-Datei: " + (printer.outputFileName().isEmpty() ? QString("(keine)") : printer.outputFileName());
    return printer.printerName();
}
}  // namespace

CPrintSetupDlg::CPrintSetupDlg(const PrintSettings& settings, QPrinter& printer, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_printer(printer) {
    setWindowTitle("Druck-Seite Einrichten");
    auto* layout = new QVBoxLayout(this);
    m_printerName = new QLabel(this);
    layout->addWidget(m_printerName);

    // Where the picture lies on the page.
    auto* place = new QGroupBox("Bildposition", this);
    auto* pg = new QGridLayout(place);
    // Ids 0 and 1 of this group become numericPlacement false and true in TakeFields and Fill.
    m_placement = new QButtonGroup(this);
    auto* automatic = new QRadioButton("Automatisch", place);
    auto* numeric = new QRadioButton("Numerisch", place);
    m_placement->addButton(automatic, 0);
    m_placement->addButton(numeric, 1);
    pg->addWidget(automatic, 0, 0);
    auto* grid = new QGridLayout;
    m_grid = new QButtonGroup(this);
    // Button id i sits in row i / 3 and column i % 3, so id 5 is row 1, column 2, which is "Mitte
    // rechts"; the id is stored as gridPosition.
    for (int i = 0; i < 9; ++i) {
        auto* b = new QRadioButton(place);
        b->setToolTip(QStringList{"oben links", "oben Mitte", "oben rechts", "Mitte links", "Mitte", "Mitte rechts",
                                  "unten links", "unten Mitte", "unten rechts"}[i]);
        m_grid->addButton(b, i);
        grid->addWidget(b, i / 3, i % 3);
    }
    pg->addLayout(grid, 1, 0, 3, 1);
    pg->addWidget(numeric, 0, 1, 1, 3);
    pg->addWidget(new QLabel("Offset von Seitenecke zu Bildecke", place), 1, 1, 1, 3);
    pg->addWidget(new QLabel("X", place), 2, 1);
    pg->addWidget(NumberField(place, "offsetX", settings.offsetXmm), 2, 2);
    pg->addWidget(new QLabel("Y", place), 3, 1);
    pg->addWidget(NumberField(place, "offsetY", settings.offsetYmm), 3, 2);
    pg->addWidget(new QLabel("in mm", place), 2, 3, 2, 1);
    layout->addWidget(place);

    // How large it is printed.
    auto* size = new QGroupBox("Bildgröße", this);
    auto* sg = new QGridLayout(size);
    // Id 1, "Numerisch", means numericSize; id 0 means the largest possible size.
    m_size = new QButtonGroup(this);
    auto* largest = new QRadioButton("Automatisch ( größtmöglich )", size);
    auto* sized = new QRadioButton("Numerisch", size);
    m_size->addButton(largest, 0);
    m_size->addButton(sized, 1);
    sg->addWidget(largest, 0, 0, 1, 4);
    sg->addWidget(sized, 1, 0, 1, 4);
    sg->addWidget(new QLabel("Gesamtgröße nach Ausdruck :", size), 2, 0, 1, 4);
    sg->addWidget(new QLabel("X", size), 3, 0);
    sg->addWidget(NumberField(size, "sizeX", settings.sizeXmm), 3, 1);
    sg->addWidget(new QLabel("Y", size), 3, 2);
    sg->addWidget(NumberField(size, "sizeY", settings.sizeYmm), 3, 3);
    sg->addWidget(new QLabel("in mm", size), 3, 4);
    layout->addWidget(size);

    auto* buttons = new QHBoxLayout;
    auto* setup = new QPushButton("Drucker Einrichten", this);
    auto* advanced = new QPushButton("Erweitert...", this);
    auto* preview = new QPushButton("Seitenansicht", this);
    auto* print = new QPushButton("Drucken", this);
    // With auto-default off, pressing Return in a number field triggers only the dialog's OK
    // button, not one of these four.
    for (QPushButton* b : {setup, advanced, preview, print}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText("OK");
    box->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    layout->addWidget(box);

    // The Ok, Preview and Print values end exec with that code, while reject ends it with 0, which
    // is Cancelled.
    connect(box, &QDialogButtonBox::accepted, this, [this] { Finish(Ok); });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(preview, &QPushButton::clicked, this, [this] { Finish(Preview); });
    connect(print, &QPushButton::clicked, this, [this] { Finish(Print); });
    // QPrintDialog edits m_printer in place. Fill then shows the possibly new printer name, but it
    // also sets the radio buttons from m_settings, which holds the values from the last successful
    // TakeFields.
    connect(setup, &QPushButton::clicked, this, [this] {
        QPrintDialog dialog(&m_printer, this);
        dialog.setWindowTitle("Drucker Einrichten");
        dialog.exec();
        Fill();  // the printer's data are read again
    });
    connect(advanced, &QPushButton::clicked, this, [this] {
        // Taking the page's fields first means an out-of-range entry stops here, and the advanced
        // dialog starts from the current choices. Its accepted settings are a copy of them with
        // only its own fields changed.
        if (!TakeFields()) return;
        CPrintAdvancedDlg dialog(m_settings, m_printer, this);
        if (dialog.exec() == QDialog::Accepted) m_settings = dialog.Settings();
    });
    connect(m_placement, &QButtonGroup::idClicked, this, &CPrintSetupDlg::UpdateEnabled);
    connect(m_size, &QButtonGroup::idClicked, this, &CPrintSetupDlg::UpdateEnabled);
    Fill();
}

QLineEdit* CPrintSetupDlg::Field(const char* name) const { return findChild<QLineEdit*>(name); }

void CPrintSetupDlg::Fill() {
    m_printerName->setText("Drucker: " + PrinterText(m_printer));
    m_placement->button(m_settings.numericPlacement ? 1 : 0)->setChecked(true);
    // QButtonGroup::button returns null for an unknown id, so the stored position is clamped to
    // the nine ids 0 to 8.
    m_grid->button(std::clamp(m_settings.gridPosition, 0, 8))->setChecked(true);
    m_size->button(m_settings.numericSize ? 1 : 0)->setChecked(true);
    UpdateEnabled();
}

void CPrintSetupDlg::UpdateEnabled() {
    // Automatic placement uses the grid and numeric placement uses the offsets, so exactly one of
    // the two sets stays enabled.
    const bool numericPlace = m_placement->checkedId() == 1;
    for (QAbstractButton* b : m_grid->buttons()) b->setEnabled(!numericPlace);
    Field("offsetX")->setEnabled(numericPlace);
    Field("offsetY")->setEnabled(numericPlace);
    const bool numericSize = m_size->checkedId() == 1;
    Field("sizeX")->setEnabled(numericSize);
    Field("sizeY")->setEnabled(numericSize);
}

// All four fields are checked whatever the modes are, so a disabled field with a bad value still
// blocks OK. The || chain stops at the first failing check and leaves m_settings unchanged.
bool CPrintSetupDlg::TakeFields() {
    PrintSettings s = m_settings;
    s.numericPlacement = m_placement->checkedId() == 1;
    // The grid group is exclusive and Fill checks one button, so this is one of 0 to 8.
    s.gridPosition = m_grid->checkedId();
    s.numericSize = m_size->checkedId() == 1;
    if (!CheckIntRange(Field("offsetX"), -1000, 1000, &s.offsetXmm) ||
        !CheckIntRange(Field("offsetY"), -1000, 1000, &s.offsetYmm) ||
        !CheckIntRange(Field("sizeX"), 10, 1000, &s.sizeXmm) || !CheckIntRange(Field("sizeY"), 10, 1000, &s.sizeYmm))
        return false;
    m_settings = s;
    return true;
}

void CPrintSetupDlg::Finish(int result) {
    if (!TakeFields()) return;
    // done makes exec return result, for example 2 after Seitenansicht.
    done(result);
}

// --- "Erweitert..." -------------------------------------------------------------

CPrintAdvancedDlg::CPrintAdvancedDlg(const PrintSettings& settings, const QPrinter& printer, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle("Druckereigenschaften und Spezialeinstellungen");
    auto* layout = new QVBoxLayout(this);

    // What the printer reports.
    auto* props = new QGroupBox("Druckereigenschaften", this);
    auto* pf = new QFormLayout(props);
    // The first label line gives the printable area twice: in pixels from PrintPageOf and in
    // millimetres from pageRect.
    const PrintPage page = PrintPageOf(printer);
    const QRectF paper = printer.paperRect(QPrinter::Millimeter);
    const QRectF area = printer.pageRect(QPrinter::Millimeter);
    const QRectF areaPx = printer.pageRect(QPrinter::DevicePixel);
    pf->addRow("Drucker:", new QLabel(PrinterText(printer), props));
    pf->addRow("Druckbarer Bereich:",
               new QLabel(QString("%1 x %2 Pixel,  %3 x %4 mm")
                              .arg(page.width)
                              .arg(page.height)
                              .arg(area.width(), 0, 'f', 1)
                              .arg(area.height(), 0, 'f', 1),
                          props));
    pf->addRow("Pixel pro Zoll:", new QLabel(QString("%1 x %2").arg(page.dpiX).arg(page.dpiY), props));
    pf->addRow("Gesamtgröße:", new QLabel(QString("%1 x %2 mm").arg(paper.width(), 0, 'f', 1).arg(paper.height(), 0, 'f', 1), props));
    // The offset is the printable area's top-left corner in device pixels, truncated to whole
    // pixels.
    pf->addRow("Offset des druckbaren Bereichs:",
               new QLabel(QString("%1, %2 Pixel").arg(int(areaPx.left())).arg(int(areaPx.top())), props));
    pf->addRow("TECHNOLOGY:", new QLabel(printer.outputFormat() == QPrinter::PdfFormat ? "PDF-Datei" : "Rasterdrucker", props));
    pf->addRow("RASTERCAPS:", new QLabel("Bitmaps", props));
    // These values follow only the colour mode: grey scale gives 2 colours and 1 bit, any other
    // mode gives -1 and 24 bits.
    pf->addRow("NUMCOLORS:", new QLabel(QString::number(printer.colorMode() == QPrinter::GrayScale ? 2 : -1), props));
    pf->addRow("BITSPIXEL:", new QLabel(QString::number(printer.colorMode() == QPrinter::GrayScale ? 1 : 24), props));
    layout->addWidget(props);

    // Tiles in which the page is rendered.
    auto* tiles = new QGroupBox("Spezialeinstellungen", this);
    auto* tg = new QGridLayout(tiles);
    tg->addWidget(new QLabel("Kachelgröße X", tiles), 0, 0);
    tg->addWidget(NumberField(tiles, "tileX", settings.tileWidth), 0, 1);
    tg->addWidget(new QLabel("Kachelgröße Y", tiles), 0, 2);
    tg->addWidget(NumberField(tiles, "tileY", settings.tileHeight), 0, 3);
    tg->addWidget(new QLabel("Kachelüberhang X", tiles), 1, 0);
    tg->addWidget(NumberField(tiles, "overlapX", settings.overlapX), 1, 1);
    tg->addWidget(new QLabel("Kachelüberhang Y", tiles), 1, 2);
    tg->addWidget(NumberField(tiles, "overlapY", settings.overlapY), 1, 3);
    tg->addWidget(new QLabel("(Pixel)", tiles), 0, 4, 2, 1);

    auto* output = new QGroupBox("Bildausgabe auf dem Drucker", this);
    auto* og = new QVBoxLayout(output);
    m_colour = new QButtonGroup(this);
    int i = 0;
    // The ids 0, 1 and 2 follow the order of the texts. The stored Colour enum is used as the id,
    // both when checking a button and in TakeFields.
    for (const char* t : {"Automatisch Farbwahl", "Farbig", "S / W"}) {
        auto* b = new QRadioButton(t, output);
        m_colour->addButton(b, i++);
        og->addWidget(b);
    }
    // This needs int(settings.colour) to be 0, 1 or 2. Any other value makes button return null.
    m_colour->button(int(settings.colour))->setChecked(true);
    auto* scale = new QGroupBox("Pixelgröße", this);
    auto* sg = new QVBoxLayout(scale);
    m_scale = new QButtonGroup(this);
    i = 0;
    // As with the colour buttons, the ids 0 to 2 must line up with the Scale enum's values.
    for (const char* t : {"Automatische Größe", "1 Bildpixel = 1 Druckerpixel", "1 Bildpixel = 4 Druckerpixel"}) {
        auto* b = new QRadioButton(t, scale);
        m_scale->addButton(b, i++);
        sg->addWidget(b);
    }
    m_scale->button(int(settings.scale))->setChecked(true);
    auto* row = new QHBoxLayout;
    row->addWidget(output);
    row->addWidget(scale);
    layout->addWidget(tiles);
    layout->addLayout(row);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText("OK");
    box->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    // The dialog closes only when all four tile fields are in range. Cancel leaves m_settings as
    // it was given.
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (TakeFields()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

QLineEdit* CPrintAdvancedDlg::Field(const char* name) const { return findChild<QLineEdit*>(name); }

bool CPrintAdvancedDlg::TakeFields() {
    PrintSettings s = m_settings;
    // Tiles are 100 to 1000 pixels and overhangs 0 to 100 pixels. A bad value stops the check
    // before the radio choices are read.
    if (!CheckIntRange(Field("tileX"), 100, 1000, &s.tileWidth) ||
        !CheckIntRange(Field("tileY"), 100, 1000, &s.tileHeight) ||
        !CheckIntRange(Field("overlapX"), 0, 100, &s.overlapX) || !CheckIntRange(Field("overlapY"), 0, 100, &s.overlapY))
        return false;
    // The ids from the exclusive groups are turned back into the enums with the same mapping that
    // the constructor used.
    s.colour = PrintSettings::Colour(m_colour->checkedId());
    s.scale = PrintSettings::Scale(m_scale->checkedId());
    m_settings = s;
    return true;
}
