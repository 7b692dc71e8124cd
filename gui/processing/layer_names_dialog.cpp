/*
 * Edits a user-defined picture's layer names and its layer-to-colour matrix in one table with one
 * row per layer: column 0 holds the number, column 1 the name, and columns 2 to 4 the red, green
 * and blue weights. ShowMatrix fills the colour cells with signals blocked, and GridMatrix parses
 * them back. Normalise, BuildPreview and accept all go through GridMatrix, so a cell that is not a
 * number stops each of them. Edits in the colour columns call ParametersChanged for the preview,
 * but name edits do not. LayerNamesCommand opens the dialog only for USERDEFINED_IMAGE pictures.
 */
#include "gui/processing/layer_names_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/processing/crop.h"
#include "core/processing/layer_selection.h"
#include "core/processing/result_documents.h"
#include "core/settings/app_settings.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"

namespace {
// Handed to the base dialog as its layer mask. Nothing in this dialog changes it.
std::uint32_t g_noMask = 0;  // the matrix applies to every layer
// Column 0 holds the layer number, so names sit in column 1 and the red, green and blue weights in
// columns 2, 3 and 4.
constexpr int kNameColumn = 1, kFirstColourColumn = 2;

// A name cut to the layer-name length without splitting a character.
std::string CutName(const QString& name) {
    // left() caps the count of UTF-16 units, then chop removes units until the UTF-8 form fits.
    // With a limit of 8, "Größe123" is 8 units but 10 bytes; two chops give "Größe1", which is 8
    // bytes.
    QString n = name.left(kMaxLayerNameLength);
    while (n.toUtf8().size() > kMaxLayerNameLength) n.chop(1);
    return n.toStdString();
}
}  // namespace

CLayerNamesDlg::CLayerNamesDlg(CWinVeloriumView* view, AppSettings& settings, QWidget* parent)
    : CProcessingDlg(view, settings, g_noMask, parent) {
    setWindowTitle("Ebenennamen / Abbildungsvorschrift");
    const CPicture& picture = view->Document()->Picture();
    // Rows stop at kMaxUserLayers, so layers beyond it get no row in the grid.
    m_layers = std::min<int>(picture.Header().layerCount, kMaxUserLayers);
    m_grid = new QTableWidget(m_layers, 5, this);
    m_grid->setHorizontalHeaderLabels({"Ebene", "Ebenen-Name", "Rot", "Grün", "Blau"});
    m_grid->verticalHeader()->hide();
    const int widths[5] = {40, 110, 50, 50, 50};
    for (int c = 0; c < 5; ++c) m_grid->setColumnWidth(c, widths[c]);
    for (int l = 0; l < m_layers; ++l) {
        auto* number = new QTableWidgetItem(QString::asprintf("%2i", l + 1));
        // Only ItemIsEnabled is set, so the number cell can be neither edited nor selected.
        // Numbers count from 1.
        number->setFlags(Qt::ItemIsEnabled);
        m_grid->setItem(l, 0, number);
        m_grid->setItem(l, kNameColumn, new QTableWidgetItem(QString::fromUtf8(picture.Header().layerNames[l])));
    }
    const auto& matrix = view->Display().Params().matrix;
    // A view without a matrix starts the grid from DefaultMappingMatrix.
    ShowMatrix(matrix ? *matrix : DefaultMappingMatrix());
    int width = 0;
    for (int c = 0; c < 5; ++c) width += m_grid->columnWidth(c);
    // The minimum width is the sum of the five column widths plus both frame edges and 20 pixels.
    // The height shows at most 10 rows, so more layers scroll.
    m_grid->setMinimumWidth(width + m_grid->frameWidth() * 2 + 20);
    m_grid->setMinimumHeight(std::min(m_layers, 10) * m_grid->verticalHeader()->defaultSectionSize() +
                             m_grid->horizontalHeader()->height() + 8);
    // Only colour columns trigger a new preview. ShowMatrix blocks this signal while it refills
    // the cells, so only user edits arrive here.
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int, int column) {
        if (column >= kFirstColourColumn) ParametersChanged();
    });

    auto* normalise = new QPushButton("Normalisieren", this);
    // Without auto-default, the button does not become the default when it has the focus, so
    // Return still goes to OK.
    normalise->setAutoDefault(false);
    connect(normalise, &QPushButton::clicked, this, &CLayerNamesDlg::Normalise);
    auto* row = new QHBoxLayout;
    row->addWidget(normalise);
    row->addWidget(MakePreviewButton());
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel());
}

void CLayerNamesDlg::ShowMatrix(const MappingMatrix& matrix) {
    // The blocker suppresses cellChanged until the function ends, so refilling the grid raises no
    // preview per cell. Callers that need a preview call ParametersChanged once afterwards.
    const QSignalBlocker block(m_grid);
    for (int l = 0; l < m_layers; ++l)
        for (int k = 0; k < 3; ++k)
            m_grid->setItem(l, kFirstColourColumn + k, new QTableWidgetItem(QString::asprintf("%.3f", matrix[k][l])));
}

bool CLayerNamesDlg::GridMatrix(MappingMatrix* matrix, int* badRow, int* badColumn) const {
    *matrix = DefaultMappingMatrix();
    for (int l = 0; l < m_layers; ++l)
        for (int k = 0; k < 3; ++k) {
            QString text = m_grid->item(l, kFirstColourColumn + k)->text().trimmed();
            // A decimal comma is accepted: "0,5" becomes "0.5" and is parsed in the C locale, so
            // the result does not depend on the system locale.
            text.replace(',', '.');
            bool ok = false;
            const double v = QLocale::c().toDouble(text, &ok);
            // The first bad cell in row order ends the scan. The row and column outputs are
            // optional, so Normalise and BuildPreview only ask for success.
            if (!ok) {
                if (badRow) *badRow = l;
                if (badColumn) *badColumn = kFirstColourColumn + k;
                return false;
            }
            (*matrix)[k][l] = float(v);
        }
    return true;
}

void CLayerNamesDlg::Normalise() {
    MappingMatrix matrix;
    if (!GridMatrix(&matrix)) return;  // OK names the bad entry
    NormaliseMappingMatrix(matrix, m_layers);
    ShowMatrix(matrix);
    // ShowMatrix blocked cellChanged, so the preview is told about the new values here.
    ParametersChanged();
}

std::unique_ptr<PreviewResult> CLayerNamesDlg::BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) {
    MappingMatrix matrix;
    // A grid with a cell that is not a number yields no preview result.
    if (!GridMatrix(&matrix)) return nullptr;
    const PictureHeader& h = cutOut.Header();
    auto result = NewPreviewResult(RequestFromSource(cutOut, h.width, h.height), cutOutDisplay);
    if (!result) return nullptr;
    // Crop at 0,0 copies the whole cut-out into the result. Only the result's renderer gets the
    // grid matrix, so the pixel data stays as it was.
    Crop(result->picture, 0, 0, cutOut);
    result->display.SetMatrix(&matrix);
    result->display.BuildLookupTables();
    return result;
}

void CLayerNamesDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    MappingMatrix matrix;
    int row = 0, column = 0;
    if (!GridMatrix(&matrix, &row, &column)) {
        QMessageBox::warning(this, windowTitle(), "Geben Sie eine Zahl ein.");
        // The bad cell is selected and opened for editing so that it can be corrected at once.
        m_grid->setCurrentCell(row, column);
        m_grid->editItem(m_grid->item(row, column));
        return;
    }
    CWinVeloriumDoc* doc = m_view->Document();
    CPicture& picture = doc->Picture();
    CPictureDisplay& display = m_view->Display();
    // The matrix goes to the view's renderer before the histogram is invalidated and before the
    // snapshot is taken.
    display.SetMatrix(&matrix);
    picture.InvalidateHistogram();
    // The snapshot is taken before the names change and is handed to RecordChange along with the
    // change.
    auto before = doc->TakeSnapshot(SnapshotScope::Description());
    PictureHeader header;
    // Names are written only while the header is locked. If locking fails, the names stay as they
    // were, but the change is still recorded.
    if (picture.LockHeader(&header) == PR_OK) {
        for (int l = 0; l < m_layers; ++l) picture.SetLayerName(l, CutName(m_grid->item(l, kNameColumn)->text()));
        picture.UnlockHeader();
    }
    doc->RecordChange("Ebenennamen", std::move(before), doc->Title());
    doc->RefreshViews(false);
    display.BuildLookupTables();
    m_view->Refresh(false);
    CProcessingDlg::accept();
}

namespace ProcessingCommands {

void LayerNamesCommand(CWinVeloriumView* view) {
    // The command does nothing without a view or for any picture type other than
    // USERDEFINED_IMAGE.
    if (!view || view->Document()->Picture().Header().type != USERDEFINED_IMAGE) return;
    CLayerNamesDlg dlg(view, App().Settings(), view->window());
    dlg.exec();
}

}  // namespace ProcessingCommands
