/*
 * Offers the dialog that develops a colour picture from raw data, and runs it. The dialog picks a
 * method, an explicit Bayer pattern or the picture's own, and whether files without a row order
 * are read bottom-up, and stores all of these in the settings on OK. DebayerCommand acts only on
 * BW_IMAGE pictures. It checks the options with DebayerProblem, then creates a new document
 * described by DebayerResult and fills it with Debayer.
 */
#include "gui/processing/debayer_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/wait_cursor.h"

namespace {

// Order of the explicit pattern entries in the combo box. accept indexes this array, so it must
// match the items added after the optional file entry.
const CfaPattern kPatterns[] = {CfaPattern::RGGB, CfaPattern::BGGR, CfaPattern::GRBG, CfaPattern::GBRG};

}  // namespace

CDebayerDlg::CDebayerDlg(const BayerPattern& own, AppSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_own(own) {
    setWindowTitle("Farbbild aus Rohdaten entwickeln");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_method = new QComboBox(this);
    m_method->addItems({"Bilinear (schnell)", "RCD (hohe Qualität)", "Superpixel (halbe Größe, ohne Interpolation)"});
    // The settings store the method as 1 to 3. The clamp maps any stored value outside that range
    // to the nearest valid one, and subtracting 1 gives the combo index.
    m_method->setCurrentIndex(std::clamp(settings.m_Reg_nDebayer_nMethod, 1, 3) - 1);
    form->addRow("&Verfahren:", m_method);
    m_pattern = new QComboBox(this);
    // When the file has a pattern, that entry takes index 0 and the explicit patterns move down by
    // one.
    if (own.IsSet())
        m_pattern->addItem(QString("Aus der Datei (%1)").arg(QString::fromStdString(DescribeBayerPattern(own))));
    for (CfaPattern p : kPatterns) m_pattern->addItem(CfaPatternName(p));
    form->addRow("&Bayer-Muster:", m_pattern);
    layout->addLayout(form);
    m_bottomUp = new QCheckBox("Dateien ohne Zeilenfolge (ROWORDER) von &unten nach oben lesen", this);
    // In the settings, row order 2 means bottom-up and 1 means top-down.
    m_bottomUp->setChecked(settings.m_Reg_nDebayer_nRowOrder == 2);
    m_bottomUp->setToolTip("Gilt beim Öffnen von FITS-Dateien mit Bayer-Muster, die ihre Zeilenfolge nicht angeben.");
    layout->addWidget(m_bottomUp);
    layout->addWidget(MakeOkCancelButtons(this));
    m_method->setFocus();
}

void CDebayerDlg::accept() {
    const int method = m_method->currentIndex();
    // Indexes 0, 1 and 2 map to Bilinear, Rcd and SuperPixel, in the order of the combo items.
    m_options.method = method == 0 ? DebayerMethod::Bilinear : method == 1 ? DebayerMethod::Rcd : DebayerMethod::SuperPixel;
    // chosen is -1 when the file's own entry is picked, which leaves m_options.pattern empty. For
    // example, with a file pattern, index 2 gives chosen 1, which is kPatterns[1] = BGGR.
    const int chosen = m_pattern->currentIndex() - (m_own.IsSet() ? 1 : 0);
    m_options.pattern.reset();
    if (chosen >= 0) {
        BayerPattern p;
        p.pattern = kPatterns[chosen];
        m_options.pattern = p;
    }
    m_settings.m_Reg_nDebayer_nMethod = method + 1;
    m_settings.m_Reg_nDebayer_nRowOrder = m_bottomUp->isChecked() ? 2 : 1;
    // The row-order choice is applied at once through SetAssumedBottomUp, as well as being stored
    // in the settings.
    SetAssumedBottomUp(m_bottomUp->isChecked());
    QDialog::accept();
}

namespace ProcessingCommands {

bool CanDebayer(const CWinVeloriumView* view) {
    return view && view->Document()->Picture().Header().type == BW_IMAGE;
}

void DebayerCommand(CMainFrame* frame, CWinVeloriumView* view) {
    if (!CanDebayer(view)) return;
    const CPicture& source = view->Document()->Picture();
    CDebayerDlg dlg(source.Bayer(), App().Settings(), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    // The options are checked before any document is created.
    if (const std::string problem = DebayerProblem(source, dlg.Options()); !problem.empty()) {
        QMessageBox::warning(frame, "VeloriumXP", QString::fromStdString(problem));
        return;
    }
    const ResultDocument r = DebayerResult(source, dlg.Options());
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    if (!doc) return;
    {
        WaitCursor wait;
        Debayer(source, dlg.Options(), doc->Picture());
    }
    doc->RefreshViews(false);
}

}  // namespace ProcessingCommands
