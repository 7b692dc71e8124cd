/*
 * Builds a group box holding a combine-method combo, three clipping fields and combos for
 * normalisation and weighting, and moves a CombineOptions into and out of them. Load fills the
 * widgets, and Store reads them back. UpdateEnabled runs after Load and on every method change,
 * and greys out whatever the chosen method does not use. Combo indices are cast directly to and
 * from the enums, so the item order in each combo must match its enum.
 */
#include "gui/compositing/combine_options_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "gui/widgets/range_check.h"

CCombineOptionsBox::CCombineOptionsBox(QWidget* parent, bool starWeights) : QGroupBox("Kombinieren der Einzelbilder", parent) {
    m_method = new QComboBox(this);
    // In the order of CombineMethod.
    m_method->addItems({"Standard (Mittelwert bzw. Artefakte entfernen)", "Mittelwert", "Median",
                        "Kappa-Sigma-Mittelwert", "Winsorisiertes Kappa-Sigma"});
    m_kappaLow = new QLineEdit(this);
    m_kappaHigh = new QLineEdit(this);
    m_iterations = new QLineEdit(this);
    for (QLineEdit* e : {m_kappaLow, m_kappaHigh, m_iterations}) e->setMaximumWidth(60);
    m_normalisation = new QComboBox(this);
    m_normalisation->addItems({"Keine", "Multiplikativ (Flatfields)", "Additiv (Hintergrund)"});
    m_weighting = new QComboBox(this);
    m_weighting->addItems({"Keine", "Nach Rauschen"});
    // The two star-based weightings follow "Keine" and "Nach Rauschen", so they get indices 2 and
    // 3. Without starWeights the combo has only two items, and Load maps the higher values to 0.
    if (starWeights) m_weighting->addItems({"Nach FWHM", "Nach Sternzahl"});

    auto* grid = new QGridLayout(this);
    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label("&Verfahren:", m_method), 0, 0);
    grid->addWidget(m_method, 0, 1, 1, 5);
    grid->addWidget(label("Kappa &unten:", m_kappaLow), 1, 0);
    grid->addWidget(m_kappaLow, 1, 1);
    grid->addWidget(label("Kappa &oben:", m_kappaHigh), 1, 2);
    grid->addWidget(m_kappaHigh, 1, 3);
    grid->addWidget(label("Durch&läufe:", m_iterations), 1, 4);
    grid->addWidget(m_iterations, 1, 5);
    grid->addWidget(label("&Normierung:", m_normalisation), 2, 0);
    grid->addWidget(m_normalisation, 2, 1, 1, 2);
    grid->addWidget(label("&Gewichtung:", m_weighting), 2, 3);
    grid->addWidget(m_weighting, 2, 4, 1, 2);
    // currentIndexChanged also fires when Load sets the index in code, so the enabled states
    // follow both user choices and loaded options.
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
    // Loading default-constructed options makes the fields and their enabled states consistent
    // before any caller calls Load.
    Load(CombineOptions{});
}

void CCombineOptionsBox::Load(const CombineOptions& o) {
    m_method->setCurrentIndex(int(o.method));
    m_kappaLow->setText(QString::number(double(o.kappaLow), 'f', 2));
    m_kappaHigh->setText(QString::number(double(o.kappaHigh), 'f', 2));
    m_iterations->setText(QString::number(o.iterations));
    m_normalisation->setCurrentIndex(int(o.normalisation));
    // A stored weighting outside this combo falls back to 0. Example: by star count (3) loaded
    // into a box built without starWeights has only 2 items, so it becomes "Keine".
    m_weighting->setCurrentIndex(int(o.weighting) < m_weighting->count() ? int(o.weighting) : 0);
    UpdateEnabled();
}

bool CCombineOptionsBox::Store(CombineOptions& o) const {
    const auto method = CombineMethod(m_method->currentIndex());
    const bool clipping = method == CombineMethod::SigmaClip || method == CombineMethod::Winsor;
    // Starting from the values already in o means a non-clipping method neither checks nor takes
    // the three fields: o keeps its own kappas and iterations.
    double low = o.kappaLow, high = o.kappaHigh;
    int iterations = o.iterations;
    // The checks stop at the first failing field. On false nothing in o has been written, because
    // every assignment comes after this return.
    if (clipping && (!CheckDoubleRange(m_kappaLow, 0.1, 100.0, &low) || !CheckDoubleRange(m_kappaHigh, 0.1, 100.0, &high) ||
                     !CheckIntRange(m_iterations, 1, 100, &iterations)))
        return false;
    o.method = method;
    o.kappaLow = float(low);
    o.kappaHigh = float(high);
    o.iterations = iterations;
    o.normalisation = FrameNormalisation(m_normalisation->currentIndex());
    o.weighting = FrameWeighting(m_weighting->currentIndex());
    return true;
}

void CCombineOptionsBox::UpdateEnabled() {
    const auto method = CombineMethod(m_method->currentIndex());
    const bool clipping = method == CombineMethod::SigmaClip || method == CombineMethod::Winsor;
    // Kappa and iteration count only matter to the two clipping methods.
    for (QLineEdit* e : {m_kappaLow, m_kappaHigh, m_iterations}) e->setEnabled(clipping);
    // The program's own rules take the exposures as they are.
    const bool modes = method != CombineMethod::Rejection;
    m_normalisation->setEnabled(modes);
    m_weighting->setEnabled(modes);
}
