/*
 * Runs the colour-balance command on an RGB picture. It measures the background medians, and with
 * a selected region also white-balance gains from that region. It then asks whether to change only
 * the view's display or the image data. A data change goes through RunInPlace as one undoable
 * step; a display change adjusts the view's weights and black and white levels, rebuilds its
 * tables and redraws it.
 */
#include "gui/processing/colour_balance_commands.h"

#include <QMessageBox>
#include <QPushButton>

#include "core/processing/colour_balance.h"
#include "gui/app/main_frame.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/wait_cursor.h"

namespace ProcessingCommands {

bool CanBalanceColour(const CWinVeloriumView* view) {
    return view && view->Document()->Picture().Header().type == RGB_IMAGE;
}

void ColourBalanceCommand(CMainFrame* frame, CWinVeloriumView* view, bool withRegion) {
    if (!CanBalanceColour(view)) return;
    CWinVeloriumDoc* doc = view->Document();
    const CPicture& picture = doc->Picture();
    const QRect selection = view->Selection();
    // A selection of zero or negative width counts as none; only the region variant needs one.
    if (withRegion && selection.width() <= 0) {
        QMessageBox::information(frame, "VeloriumXP",
                                 "Bitte zuerst einen Stern oder eine neutrale Region mit der Maus auswählen!");
        return;
    }
    ColourBalance balance;
    {
        WaitCursor wait;
        balance.background = BackgroundMedians(picture);
    }
    if (withRegion) {
        const auto gains = WhiteBalanceGains(
            picture, {selection.left(), selection.top(), selection.width(), selection.height()}, balance.background);
        // No gains means the region holds no signal above the background, so the command stops
        // before asking anything.
        if (!gains) {
            QMessageBox::warning(frame, "VeloriumXP", "Im gewählten Bereich ist kein Signal über dem Himmelshintergrund!");
            return;
        }
        balance.gain = *gains;
    }

    QMessageBox ask(QMessageBox::Question, "VeloriumXP",
                    withRegion ? "Weißabgleich aus der Auswahl: nur die Anzeige anpassen oder die Bilddaten ändern?"
                               : "Himmelshintergrund neutralisieren: nur die Anzeige anpassen oder die Bilddaten ändern?",
                    QMessageBox::NoButton, frame);
    QPushButton* display = ask.addButton("Nur &Anzeige", QMessageBox::AcceptRole);
    QPushButton* data = ask.addButton("&Bilddaten ändern", QMessageBox::DestructiveRole);
    ask.addButton("Abbrechen", QMessageBox::RejectRole);
    ask.setDefaultButton(display);
    ask.exec();
    // Closing the box or pressing Abbrechen matches neither button, so nothing changes.
    if (ask.clickedButton() == data) {
        doc->RunInPlace("Farbabgleich", SnapshotScope::ImageLayers(doc->Picture()), [&balance](CPicture& p) {
            ApplyColourBalance(p, balance);
            return true;
        });
    } else if (ask.clickedButton() == display) {
        CPictureDisplay& d = view->Display();
        // A display without black or white values starts from zeros; BalanceDisplay takes both
        // arrays and the weights by reference.
        std::array<std::int16_t, 3> black = d.Params().black.value_or(std::array<std::int16_t, 3>{});
        std::array<std::int16_t, 3> white = d.Params().white.value_or(std::array<std::int16_t, 3>{});
        std::array<float, 3> weights{};
        BalanceDisplay(balance, black, white, weights);
        d.SetWeights(weights.data());
        d.SetBlackWhite(&black, &white, 0.0f);
        // The lookup tables are rebuilt after the weights and levels change, before the view
        // redraws.
        d.BuildLookupTables();
        view->Redraw();
    }
}

}  // namespace ProcessingCommands
