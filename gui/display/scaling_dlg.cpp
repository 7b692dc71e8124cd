/*
 * Shows and edits the display scaling of the followed view's CPictureDisplay: presets and step
 * buttons, black, white and weight per channel, exponent, overlay and lookup-table options. Attach
 * fills every control from the display and enables the controls that fit the picture type, with
 * m_filling set so that the edit handlers ignore signals raised during filling. Each handler
 * validates its input, writes it into the display, and then either redraws the view or calls
 * Attach again to show the resulting values. Without a view, every control except the labels is
 * disabled and the handlers return at once.
 */
#include "gui/display/scaling_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/display/scaling.h"
#include "core/display/stretch.h"
#include "gui/display/win_velorium_view.h"
#include "gui/widgets/range_check.h"

namespace {
// Formats the value from RoundForDisplay with at most six significant digits and no trailing
// zeros, so 1.5 is shown as "1.5".
QString TwoDecimals(float v) { return QString::number(double(RoundForDisplay(v)), 'g', 6); }
}  // namespace

CScalingDlg::CScalingDlg(std::uint32_t& windowPoint, QWidget* parent) : CToolWindow("Skalierung", windowPoint, parent) {
    // Standard controls: presets and the step buttons.
    auto* standard = new QGroupBox("Standardbedienung:", this);
    auto* sg = new QGridLayout(standard);
    sg->setContentsMargins(4, 4, 4, 4);
    sg->setSpacing(3);
    m_preset = new QComboBox(standard);
    m_preset->addItems({"<auto-scaling...>", "Deepsky", "Deepsky hell", "Planet / Landschaft", "Mond dunkel",
                        "Mond hell", "Sonne"});
    m_preset->setToolTip("Automatische Skalierung nach dem Histogramm");
    // activated is emitted only for a choice made by the user, not for the setCurrentIndex calls
    // in Attach and OnPreset. Item 0 is only a placeholder.
    connect(m_preset, &QComboBox::activated, this, &CScalingDlg::OnPreset);
    sg->addWidget(m_preset, 0, 0, 1, 3);
    m_reset = new QPushButton("Reset", standard);
    m_reset->setAutoDefault(false);
    m_reset->setFixedWidth(56);
    m_reset->setToolTip("Die mit dem Bild gespeicherte Skalierung wieder herstellen");
    connect(m_reset, &QPushButton::clicked, this, &CScalingDlg::OnReset);
    sg->addWidget(m_reset, 0, 3, 1, 2);
    const char* labels[3] = {"Helligkeit", "Kontrast", "\"Gamma\""};
    const ScalingStep steps[6] = {ScalingStep::BrightnessMinus, ScalingStep::BrightnessPlus,
                                  ScalingStep::ContrastMinus,   ScalingStep::ContrastPlus,
                                  ScalingStep::GammaMinus,      ScalingStep::GammaPlus};
    // Three rows side by side would not fit the narrow window: label above its two buttons.
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(labels[row], standard);
        label->setAlignment(Qt::AlignCenter);
        // Helligkeit spans columns 0 and 1, Kontrast sits in column 2 and "Gamma" in column 3, all
        // in the row above the button strip.
        sg->addWidget(label, 1, row == 0 ? 0 : row == 1 ? 2 : 3, 1, row == 0 ? 2 : 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (int i = 0; i < 6; ++i) {
        // Even positions are the minus button and odd positions the plus button, which matches the
        // pairs in steps.
        m_steps[i] = new QPushButton(i % 2 == 0 ? "-" : "+", standard);
        m_steps[i]->setFixedSize(28, 24);
        m_steps[i]->setAutoDefault(false);
        const ScalingStep step = steps[i];
        // step is captured by value, so each button keeps its own step.
        connect(m_steps[i], &QPushButton::clicked, this, [this, step] { OnStep(step); });
        buttons->addWidget(m_steps[i]);
        // The gap goes after the second and fourth button only (i = 1 and 3), which separates the
        // three pairs.
        if (i % 2 == 1 && i < 5) buttons->addSpacing(6);
    }
    sg->addLayout(buttons, 2, 0, 1, 5);
    m_steps[0]->setToolTip("dunkler");
    m_steps[1]->setToolTip("heller");
    m_steps[2]->setToolTip("weniger Kontrast");
    m_steps[3]->setToolTip("mehr Kontrast");
    m_steps[4]->setToolTip("Exponent kleiner");
    m_steps[5]->setToolTip("Exponent größer");

    // Direct settings: black, white, weight per channel, exponent.
    auto* direct = new QGroupBox("Direkte Einstellungen:", this);
    auto* dg = new QGridLayout(direct);
    dg->setContentsMargins(4, 4, 4, 4);
    dg->setSpacing(3);
    dg->addWidget(new QLabel("Dunkel", direct), 0, 1);
    dg->addWidget(new QLabel("Hell", direct), 0, 2);
    dg->addWidget(new QLabel("Verhältnis", direct), 0, 3);
    const char* rows[3] = {"Rot:", "Grün:", "Blau:"};
    for (int k = 0; k < 3; ++k) {
        dg->addWidget(new QLabel(rows[k], direct), k + 1, 0);
        m_black[k] = new QLineEdit(direct);
        m_white[k] = new QLineEdit(direct);
        m_weight[k] = new QLineEdit(direct);
        // The loop runs over the three edits of this row k.
        for (QLineEdit* e : {m_black[k], m_white[k], m_weight[k]}) {
            e->setFixedWidth(48);
            e->setAlignment(Qt::AlignRight);
        }
        // k is captured per row, so channel 0 is red, 1 green and 2 blue, and the bool tells black
        // from white.
        connect(m_black[k], &QLineEdit::editingFinished, this, [this, k] { OnBlackWhiteEdited(k, true); });
        connect(m_white[k], &QLineEdit::editingFinished, this, [this, k] { OnBlackWhiteEdited(k, false); });
        connect(m_weight[k], &QLineEdit::editingFinished, this, &CScalingDlg::OnWeightEdited);
        dg->addWidget(m_black[k], k + 1, 1);
        dg->addWidget(m_white[k], k + 1, 2);
        dg->addWidget(m_weight[k], k + 1, 3);
    }
    dg->addWidget(new QLabel("Exponent:", direct), 4, 0, 1, 2);
    m_exponent = new QLineEdit(direct);
    m_exponent->setFixedWidth(48);
    m_exponent->setAlignment(Qt::AlignRight);
    connect(m_exponent, &QLineEdit::editingFinished, this, &CScalingDlg::OnExponentEdited);
    dg->addWidget(m_exponent, 4, 2);
    m_keepRatio = new QCheckBox("beibehalten", direct);
    // clicked is emitted only by the user, so the setChecked in Attach does not start this. The
    // same holds for the other check boxes.
    connect(m_keepRatio, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_view) return;
        SetKeepRatioChecked(m_view->Display(), on);
    });
    m_keepRatio->setToolTip("Verhältnis der Kanäle beibehalten");
    dg->addWidget(m_keepRatio, 5, 1, 1, 3);

    // Further settings: overlay and the options of the lookup tables.
    auto* extended = new QGroupBox("Erweiterte Einstellungen:", this);
    auto* eg = new QGridLayout(extended);
    eg->setContentsMargins(4, 4, 4, 4);
    eg->setSpacing(3);
    m_overlay = new QCheckBox("Overlay anzeigen", extended);
    connect(m_overlay, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_view) return;
        m_view->Display().SetOverlayVisible(on);
        RedrawView();
    });
    eg->addWidget(m_overlay, 0, 0, 1, 2);
    eg->addWidget(new QLabel("Lookup-Table-Typ:", extended), 1, 0, 1, 2);
    m_levelMode = new QComboBox(extended);
    m_levelMode->addItems({"Standard", "Stufen", "Kontur", "MTF (Auto-Stretch)", "Asinh-Stretch"});
    // The lookup-type constants are used as item indexes, so each tooltip lands on the item at
    // that constant's position.
    m_levelMode->setItemData(LOOKUP_TYPE_MTF,
                             "Hebt schwache Nebel an: Schwarz am Himmelshintergrund, dessen Median auf den Zielwert",
                             Qt::ToolTipRole);
    m_levelMode->setItemData(LOOKUP_TYPE_ASINH, "Arcus-Sinus-hyperbolicus-Kurve: helle Sterne behalten Farbe und Form",
                             Qt::ToolTipRole);
    connect(m_levelMode, &QComboBox::activated, this, &CScalingDlg::OnLookupType);
    eg->addWidget(m_levelMode, 2, 0, 1, 2);
    m_stretchLabel = new QLabel("Zielwert:", extended);
    // Row 7 places the stretch field below the palette box in row 6.
    eg->addWidget(m_stretchLabel, 7, 0);
    m_stretchParameter = new QLineEdit(extended);
    m_stretchParameter->setFixedWidth(60);
    m_stretchParameter->setAlignment(Qt::AlignRight);
    connect(m_stretchParameter, &QLineEdit::editingFinished, this, &CScalingDlg::OnStretchParameterEdited);
    eg->addWidget(m_stretchParameter, 7, 1);
    m_invert = new QCheckBox("Invertieren", extended);
    connect(m_invert, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_view) return;
        // Only the argument position for the changed option carries a value. Later options are
        // left out, and the earlier ones are passed as std::nullopt.
        m_view->Display().BuildLookupTables(on);
        RedrawView();
    });
    eg->addWidget(m_invert, 3, 0);
    m_periodic = new QCheckBox("Periodisch forts.", extended);
    connect(m_periodic, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_view) return;
        m_view->Display().BuildLookupTables(std::nullopt, on);
        RedrawView();
    });
    eg->addWidget(m_periodic, 4, 0, 1, 2);
    eg->addWidget(new QLabel("Farbpalette (nur \n Einkanal-Bilder):", extended), 5, 0, 1, 2);
    m_palette = new QComboBox(extended);
    m_palette->addItems({"Graukeil (normal)", "Falschfarben 1", "Falschfarben 2"});
    connect(m_palette, &QComboBox::activated, this, [this](int i) {
        if (!m_view) return;
        m_view->Display().BuildLookupTables(std::nullopt, std::nullopt, std::nullopt, std::uint16_t(i));
        RedrawView();
    });
    eg->addWidget(m_palette, 6, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(standard);
    layout->addWidget(direct);
    layout->addWidget(extended);
    // The window takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QComboBox* c : {m_preset, m_levelMode, m_palette}) {
        // The boxes are sized for eight characters instead of their longest item, which keeps the
        // narrow window narrow.
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(8);
    }
    // This starts with no view, so all controls except the labels are disabled until a view is
    // attached.
    Attach(nullptr);
}

// The enum's integer value is the index. This returns the right button only if BrightnessMinus to
// GammaPlus have the values 0 to 5 in the order of the constructor's steps array.
QPushButton* CScalingDlg::StepButton(ScalingStep step) const { return m_steps[int(step)]; }

void CScalingDlg::SetText(QLineEdit* edit, const QString& text) {
    // Never overwrite what the user is typing; unchanged texts stay untouched.
    if (edit->hasFocus() && edit->isModified()) return;
    // setText clears the modified flag. Because of that, the edit handlers ignore a later focus
    // loss unless the user typed something.
    if (edit->text() != text) edit->setText(text);
}

void CScalingDlg::RedrawView() {
    if (m_view) m_view->Redraw();
}

void CScalingDlg::Attach(CWinVeloriumView* view) {
    m_view = view;
    const QList<QWidget*> all = findChildren<QWidget*>();
    if (!view) {
        for (QWidget* w : all)
            if (!qobject_cast<QLabel*>(w)) w->setEnabled(false);
        return;
    }
    // While the window is hidden, only the view pointer is stored; the controls are neither
    // enabled nor filled.
    if (!isVisible()) return;
    for (QWidget* w : all) w->setEnabled(true);
    CPictureDisplay& d = view->Display();
    const PictureHeader& h = d.Picture()->Header();
    const bool grey = h.type == BW_IMAGE;
    // For a BW_IMAGE picture whose display does not report KeepRatio, only the fourth channel flag
    // is passed with a value, true, and the first three are std::nullopt.
    if (grey && !d.KeepRatio()) d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, true);
    m_filling = true;
    for (int k = 0; k < 3; ++k) {
        SetText(m_black[k], QString::number(d.Black()[k]));
        SetText(m_white[k], QString::number(d.White()[k]));
        SetText(m_weight[k], TwoDecimals(d.Weights()[k]));
        // Channel weights and keeping the ratio apply only to colour pictures, and the palette
        // applies only to grey ones.
        m_weight[k]->setEnabled(!grey);
    }
    SetText(m_exponent, TwoDecimals(d.Exponent()));
    m_keepRatio->setChecked(d.KeepRatio());
    m_keepRatio->setEnabled(!grey);
    m_invert->setChecked(d.Invert());
    m_periodic->setChecked(d.Periodic());
    // The box is shown checked only when the header has an overlay, even if the display flag is
    // set.
    m_overlay->setChecked(h.hasOverlay && d.OverlayVisible());
    m_overlay->setEnabled(h.hasOverlay);
    m_levelMode->setCurrentIndex(LookupTypeIndex(d));
    const DisplayStretch& stretch = d.Stretch();
    const bool stretched = stretch.kind != STRETCH_LINEAR;
    m_stretchLabel->setText(stretch.kind == STRETCH_ASINH ? "Stärke:" : "Zielwert:");
    m_stretchLabel->setEnabled(stretched);
    m_stretchParameter->setEnabled(stretched);
    // Four significant digits are used, so 0.25 shows as "0.25". A linear stretch leaves the field
    // empty and disabled.
    SetText(m_stretchParameter, stretched ? QString::number(double(StretchParameterShown(stretch)), 'g', 4) : QString());
    m_palette->setCurrentIndex(d.FalseColour());
    m_palette->setEnabled(grey);
    m_preset->setCurrentIndex(0);
    m_filling = false;
}

void CScalingDlg::OnBlackWhiteEdited(int channel, bool black) {
    if (!m_view || m_filling) return;
    QLineEdit* edit = black ? m_black[channel] : m_white[channel];
    // Leaving the field without typing does nothing, because setText and the lines below clear the
    // flag.
    if (!edit->isModified()) return;
    int value = 0;
    // The value must fit a signed 16-bit range. After a failed check the flag stays set, so the
    // next focus loss checks it again.
    if (!CheckIntRange(edit, -32768, 32767, &value)) return;
    edit->setModified(false);
    m_view->Display().SetScalingValue(value, black, channel, m_keepRatio->isChecked());
}

void CScalingDlg::OnWeightEdited() {
    if (!m_view || m_filling) return;
    float weights[3];
    for (int k = 0; k < 3; ++k) {
        double v = 0;
        // Each of the three fields must be between 0.01 and 100. One bad field aborts the whole
        // update, and no weight is changed.
        if (!CheckDoubleRange(m_weight[k], 0.01, 100, &v)) return;
        weights[k] = float(v);
    }
    for (QLineEdit* e : m_weight) e->setModified(false);
    // The weights act through the next balancing of the white values; the
    // tables stay as they are until then.
    m_view->Display().SetWeights(weights);
    // Filling again shows the values as the display now holds them, rounded by TwoDecimals.
    Attach(m_view);
}

void CScalingDlg::OnExponentEdited() {
    if (!m_view || m_filling || !m_exponent->isModified()) return;
    double v = 0;
    // The exponent must be between 0.1 and 10.
    if (!CheckDoubleRange(m_exponent, 0.1, 10, &v)) return;
    m_exponent->setModified(false);
    SetExponentEdited(m_view->Display(), float(v));
}

void CScalingDlg::OnPreset(int index) {
    if (!m_view) return;
    ApplyScalingPreset(m_view->Display(), index);
    // Going back to the placeholder makes the box act as a menu, and the next choice is applied
    // again even if it names the same preset.
    m_preset->setCurrentIndex(0);
}

void CScalingDlg::OnStep(ScalingStep step) {
    if (m_view) ApplyScalingStep(m_view->Display(), step);
}

void CScalingDlg::OnReset() {
    if (!m_view) return;
    m_view->Display().InitFrom(nullptr);
    RedrawView();
}

void CScalingDlg::OnLookupType(int index) {
    if (!m_view || m_filling) return;
    // After the new type is applied, Attach updates the stretch label, the parameter field and
    // their enabled state to match the new stretch kind.
    ApplyLookupType(m_view->Display(), index, 0.0f);
    Attach(m_view);
}

void CScalingDlg::OnStretchParameterEdited() {
    if (!m_view || m_filling || !m_stretchParameter->isModified()) return;
    const bool mtf = m_view->Display().Stretch().kind == STRETCH_MTF;
    double v = 0;
    // The MTF target is a level strictly between black and white.
    if (!CheckDoubleRange(m_stretchParameter, mtf ? 0.001 : 0.01, mtf ? 0.999 : double(kMaxAsinhBeta), &v)) return;
    m_stretchParameter->setModified(false);
    SetStretchParameterEdited(m_view->Display(), float(v));
}
