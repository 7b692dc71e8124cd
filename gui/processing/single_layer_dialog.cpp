/*
 * Holds the dialog that picks one layer of a picture, or all of them, and keeps that choice in the
 * settings. It also holds the column and row repair commands. The selection must be a line one
 * pixel thick; the chosen layer decides which planes are kept for undo, and the repair runs in
 * place on the document.
 */
#include "gui/processing/single_layer_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/image/picture.h"
#include "core/processing/repair.h"
#include "core/settings/app_settings.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/dialog_buttons.h"

CSingleLayerDlg::CSingleLayerDlg(const CPicture& picture, AppSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle("Ebene auswählen");
    m_combo = new QComboBox(this);
    const PictureHeader& h = picture.Header();
    for (int l = 0; l < h.layerCount; ++l)
        m_combo->addItem(QString("%1: %2").arg(l + 1).arg(QString::fromUtf8(h.layerNames[l])));
    m_combo->addItem("<Alle Ebenen>");
    // The last entry, at index layerCount, is "<Alle Ebenen>"; a stored index above it, such as
    // one saved for a picture with more layers, selects that entry.
    m_combo->setCurrentIndex(std::clamp(settings.m_Reg_nSelectLayer_n, 0, int(h.layerCount)));
    auto* form = new QFormLayout;
    form->addRow("Ebene:", m_combo);
    auto* buttons = MakeOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

int CSingleLayerDlg::Layer() const { return m_combo->currentIndex(); }

void CSingleLayerDlg::accept() {
    // Nothing is stored and the dialog stays open when FocusOnOkFirst returns false.
    if (!FocusOnOkFirst(this)) return;
    m_settings.m_Reg_nSelectLayer_n = Layer();
    QDialog::accept();
}

namespace ProcessingCommands {

bool CanRepair(const CWinVeloriumView* view, bool column) {
    if (!view) return false;
    const QRect r = view->Selection();
    // A selection with zero width or height is invalid and is never repairable.
    if (!r.isValid()) return false;
    // For a column, a 1×20 selection qualifies but a 1×1 selection does not; for a row the same
    // holds with width and height swapped.
    return column ? r.width() == 1 && r.height() > 1 : r.height() == 1 && r.width() > 1;
}

void RepairCommand(CWinVeloriumView* view, bool column) {
    if (!CanRepair(view, column)) return;  // only a line one pixel thick is repaired
    const QRect r = view->Selection();
    CWinVeloriumDoc* doc = view->Document();
    CSingleLayerDlg dlg(doc->Picture(), App().Settings(), view->window());
    if (dlg.exec() != QDialog::Accepted) return;
    const auto layer = std::uint16_t(dlg.Layer());
    // Only the repaired line of the chosen layer (or of every layer) is kept for undo.
    const int layers = doc->Picture().Header().layerCount;
    // One layer gives a single bit; all layers give every layer bit, e.g. 3 layers give 0b111.
    // With 64 or more layers every bit is set, because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t planes = layer < layers ? 1ull << layer : (layers >= 64 ? ~0ull : (1ull << layers) - 1);
    // The rectangle's ends are exclusive: a column at x 10 starting at y 5 with height 20 keeps
    // (10,5) to (11,25).
    const SnapshotScope scope = column ? SnapshotScope::Rect(planes, r.left(), r.top(), r.left() + 1, r.top() + r.height())
                                       : SnapshotScope::Rect(planes, r.left(), r.top(), r.left() + r.width(), r.top() + 1);
    doc->RunInPlace(column ? "Spalte reparieren" : "Zeile reparieren", scope, [&](CPicture& p) {
        // The repair receives the same exclusive end coordinate; layer equals layerCount when
        // "<Alle Ebenen>" was chosen.
        if (column)
            RepairColumn(p, std::uint16_t(r.left()), std::uint16_t(r.top()), std::uint16_t(r.top() + r.height()), layer);
        else
            RepairRow(p, std::uint16_t(r.left()), std::uint16_t(r.top()), std::uint16_t(r.left() + r.width()), layer);
        return true;
    });
}

}  // namespace ProcessingCommands
