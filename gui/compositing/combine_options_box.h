#pragma once
// The composite dialog's "Kombinieren" box: how the exposures of a pixel are
// combined. "Standard" keeps the program's own rules (the running mean, or
// the artefact rejection when "Artefakte entfernen" is checked); the other
// methods stack strip by strip within the memory limit.

#include <QGroupBox>

#include "core/compositing/frame_combiner.h"

class QComboBox;
class QLineEdit;

class CCombineOptionsBox : public QGroupBox {
    Q_OBJECT
public:
    // starWeights: offer weights by the registration's FWHM and star count
    // (frames without stars, such as calibration frames, have none).
    CCombineOptionsBox(QWidget* parent, bool starWeights = true);

    void Load(const CombineOptions& options);
    // Reads and range-checks the fields; false (with the message shown and
    // the focus in the field) when one is out of range.
    bool Store(CombineOptions& options) const;

    QComboBox* MethodBox() const { return m_method; }
    QLineEdit* KappaLowEdit() const { return m_kappaLow; }
    QLineEdit* KappaHighEdit() const { return m_kappaHigh; }
    QLineEdit* IterationsEdit() const { return m_iterations; }
    QComboBox* NormalisationBox() const { return m_normalisation; }
    QComboBox* WeightingBox() const { return m_weighting; }

private:
    void UpdateEnabled();

    QComboBox* m_method;
    QLineEdit* m_kappaLow;
    QLineEdit* m_kappaHigh;
    QLineEdit* m_iterations;
    QComboBox* m_normalisation;
    QComboBox* m_weighting;
};
