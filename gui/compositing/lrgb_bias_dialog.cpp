/*
 * Lets the user edit the four LRGB bias values of a view's display, with the current values shown
 * read-only beside editable new ones. "Automatisch ermitteln" fills the new fields from
 * FindLrgbBias, while "Übernehmen" and OK write them into the view's display and rebuild its
 * lookup tables. "Vorschau" opens a preview window whose builder copies the cut picture and
 * applies the values the fields hold at that moment. LrgbBiasCommand is the entry point: it acts
 * only on LRGB pictures, can seed the dialog with a bias found at the menu point, and marks the
 * document modified once the dialog is accepted.
 */
#include "gui/compositing/lrgb_bias_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/compositing/lrgb_bias.h"
#include "core/processing/result_documents.h"
#include "gui/app/velorium_app.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/preview_window.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

namespace {

// The lookup tables are rebuilt right after the bias is set; the view and the preview both go
// through this helper, so neither can skip that step.
void ApplyBias(CPictureDisplay& display, const std::array<std::int16_t, 4>& b) {
    display.SetLrgbBias(b[0], b[1], b[2], b[3]);
    display.BuildLookupTables();
}

}  // namespace

CLrgbBiasDlg::CLrgbBiasDlg(CWinVeloriumView* view, AppSettings& settings, QWidget* parent,
                           const std::array<std::int16_t, 4>* preset)
    : QDialog(parent), m_view(view), m_settings(settings) {
    setWindowTitle("LRGB Bias-Werte");
    const auto& current = view->Display().Params().lrgbBias;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Alt", this), 0, 1);
    grid->addWidget(new QLabel("Neu", this), 0, 2);
    const char* names[4] = {"L:", "R:", "G:", "B:"};
    for (int i = 0; i < 4; ++i) {
        m_old[i] = new QLineEdit(QString::number(current[i]), this);
        m_old[i]->setReadOnly(true);
        m_old[i]->setFocusPolicy(Qt::NoFocus);  // shown for comparison only
        // A preset, the bias found at the menu point, fills only the new fields; the old fields
        // always show the display's current bias.
        m_new[i] = new QLineEdit(QString::number(preset ? (*preset)[i] : current[i]), this);
        for (QLineEdit* e : {m_old[i], m_new[i]}) e->setMaximumWidth(80);
        // Finishing an edit refreshes the preview if it is open and visible; nothing is applied to
        // the view until Übernehmen or OK.
        connect(m_new[i], &QLineEdit::editingFinished, this, [this] {
            if (m_preview && m_preview->isVisible()) m_preview->UpdatePreview();
        });
        grid->addWidget(new QLabel(names[i], this), i + 1, 0);
        grid->addWidget(m_old[i], i + 1, 1);
        grid->addWidget(m_new[i], i + 1, 2);
    }
    auto* automatic = new QPushButton("Automatisch ermitteln", this);
    auto* apply = new QPushButton("Übernehmen", this);
    auto* preview = new QPushButton("Vorschau...", this);
    // These buttons don't become the default when focused, so Enter keeps going to OK.
    for (QPushButton* b : {automatic, apply, preview}) b->setAutoDefault(false);
    connect(automatic, &QPushButton::clicked, this, &CLrgbBiasDlg::OnAutomatic);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(preview, &QPushButton::clicked, this, &CLrgbBiasDlg::OnPreview);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CLrgbBiasDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(automatic);
    side->addWidget(apply);
    side->addWidget(preview);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    m_new[0]->setFocus();
}

CLrgbBiasDlg::~CLrgbBiasDlg() = default;

// Stops at the first field that fails the int16 range check, and earlier slots of values may
// already be written by then; OnApply discards the array on false.
bool CLrgbBiasDlg::ReadNew(std::array<std::int16_t, 4>* values) {
    for (int i = 0; i < 4; ++i) {
        int v = 0;
        if (!CheckIntRange(m_new[i], -32768, 32767, &v)) return false;
        (*values)[i] = std::int16_t(v);
    }
    return true;
}

// The preview shows what the fields say; unreadable fields count as the old value.
std::array<std::int16_t, 4> CLrgbBiasDlg::NewValuesOrOld() const {
    std::array<std::int16_t, 4> b = m_view->Display().Params().lrgbBias;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = m_new[i]->text().trimmed().toInt(&ok);
        // Text such as "70000" or "abc" keeps that slot at the display's current value, so the
        // preview never fails on a half-typed field.
        if (ok && v >= -32768 && v <= 32767) b[i] = std::int16_t(v);
    }
    return b;
}

void CLrgbBiasDlg::OnAutomatic() {
    std::array<std::int16_t, 4> b{};
    {
        WaitCursor wait;
        // A nonzero result leaves the fields untouched. The inner block ends the wait cursor
        // before the fields are filled.
        if (FindLrgbBias(m_view->Document()->Picture(), b) != 0) return;
    }
    for (int i = 0; i < 4; ++i) m_new[i]->setText(QString::number(b[i]));
    if (m_preview && m_preview->isVisible()) m_preview->UpdatePreview();
}

bool CLrgbBiasDlg::OnApply() {
    std::array<std::int16_t, 4> b{};
    if (!ReadNew(&b)) return false;
    ApplyBias(m_view->Display(), b);
    // The document is not marked modified here; only LrgbBiasCommand does that, after OK.
    m_view->Document()->RefreshViews(false);
    return true;
}

void CLrgbBiasDlg::OnPreview() {
    if (!m_preview) {
        // Builds a result the size of the cut and copies every plane row by row, width samples
        // each. The histogram is invalidated because the pixels were replaced, and then the field
        // values are applied. A null result from NewPreviewResult is passed straight back.
        PreviewBuilder builder = [this](const CPicture& cut, const CPictureDisplay& cutDisplay) {
            const PictureHeader& h = cut.Header();
            std::unique_ptr<PreviewResult> r = NewPreviewResult(RequestFromSource(cut, h.width, h.height), cutDisplay);
            if (!r) return r;
            for (int l = 0; l < cut.PlaneCount(); ++l)
                for (int y = 0; y < h.height; ++y)
                    std::memcpy(r->picture.Layer(l)[y], cut.Layer(l)[y], std::size_t(h.width) * sizeof(Sample));
            r->picture.InvalidateHistogram();
            ApplyBias(r->display, NewValuesOrOld());
            return r;
        };
        // Created on the first click and kept; later clicks only show and refresh it.
        m_preview = new CPreviewWnd(m_view, builder, m_settings, this);
    }
    m_preview->show();
    m_preview->UpdatePreview();
}

void CLrgbBiasDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    // OK closes the dialog only when all four fields could be read and applied.
    if (!OnApply()) return;
    QDialog::accept();
}

void LrgbBiasCommand(CWinVeloriumView* view, bool atMenuPoint) {
    if (!view || view->Document()->Picture().Header().type != LRGB_IMAGE) return;
    std::array<std::int16_t, 4> found{};
    if (atMenuPoint) {
        // Client coordinates of the menu point become image coordinates. If no bias is found
        // there, the command ends without showing the dialog.
        const ImagePoint p = view->Display().ClientToImage(view->MenuPoint().x(), view->MenuPoint().y());
        if (FindLrgbBias(view->Document()->Picture(), found, p.fx, p.fy) != 0) return;
    }
    CLrgbBiasDlg dlg(view, App().Settings(), view->window(), atMenuPoint ? &found : nullptr);
    if (dlg.exec() != QDialog::Accepted) return;
    view->Document()->SetModifiedFlag(true);
    view->Document()->RefreshViews(false);
}
