/*
 * Edits the overlay painting mode, which is packed into one integer setting, and applies the image
 * window's inversion at once. The constructor unpacks the filter and the transparency from the
 * setting and takes the inversion from the view; accept packs all three back.
 */
#include "gui/compositing/overlay_props_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/settings/app_settings.h"
#include "gui/display/win_velorium_view.h"

COverlayPropsDlg::COverlayPropsDlg(AppSettings& settings, CWinVeloriumView* view, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_view(view) {
    setWindowTitle("Overlayeigenschaften");
    // Bits 0–3 hold the filter, bit value 16 the transparency and 32 the inversion. The
    // constructor reads only the first two from here.
    const int value = settings.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod;
    m_invert = new QCheckBox("Invertiert", this);
    m_invert->setChecked(view && view->Display().Invert());
    // The box is disabled without a view, so the click handler, which uses m_view, only runs when
    // a view exists.
    m_invert->setEnabled(view != nullptr);
    connect(m_invert, &QCheckBox::clicked, this, [this](bool on) {
        m_view->Display().BuildLookupTables(on);
        m_view->Redraw();
    });
    m_transparent = new QCheckBox("Transparent", this);
    m_transparent->setChecked(value & 16);
    auto* group = new QGroupBox("Inaktive Overlaybereiche sind", this);
    auto* groupLayout = new QVBoxLayout(group);
    const char* texts[4] = {"Weiss", "heller als Grau", "dunkler als Grau", "Schwarz"};
    for (int i = 0; i < 4; ++i) {
        m_filter[i] = new QRadioButton(texts[i], group);
        groupLayout->addWidget(m_filter[i]);
    }
    // Out-of-range filter values are clamped; for example, 7 selects the last button.
    m_filter[std::clamp(value & 15, 0, 3)]->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_invert);
    layout->addWidget(m_transparent);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

int COverlayPropsDlg::Filter() const {
    for (int i = 0; i < 4; ++i)
        if (m_filter[i]->isChecked()) return i;
    return 0;
}

bool COverlayPropsDlg::Transparent() const { return m_transparent->isChecked(); }

void COverlayPropsDlg::accept() {
    // Example: filter 2, transparent and inverted gives 2 | 16 | 32 = 50.
    m_settings.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod =
        Filter() | (Transparent() ? 16 : 0) | (m_invert->isChecked() ? 32 : 0);
    QDialog::accept();
}
