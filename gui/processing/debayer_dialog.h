#pragma once
// "Farbbild aus Rohdaten entwickeln": the method and the Bayer pattern of a
// raw mosaic, and how files without a row order are read.

#include <QDialog>

#include "core/processing/debayer.h"

class QCheckBox;
class QComboBox;
class CMainFrame;
class CWinVeloriumView;
struct AppSettings;

class CDebayerDlg : public QDialog {
    Q_OBJECT
public:
    // `own` is the picture's own pattern (none: the user must choose one).
    CDebayerDlg(const BayerPattern& own, AppSettings& settings, QWidget* parent);
    void accept() override;
    // What the dialog chose; valid after accept.
    const DebayerOptions& Options() const { return m_options; }
    QComboBox* MethodBox() const { return m_method; }
    QComboBox* PatternBox() const { return m_pattern; }

private:
    AppSettings& m_settings;
    BayerPattern m_own;
    DebayerOptions m_options;
    QComboBox* m_method;
    QComboBox* m_pattern;
    QCheckBox* m_bottomUp;
};

namespace ProcessingCommands {
// Asks the dialog and opens the colour picture as a new document "Farbbild".
void DebayerCommand(CMainFrame* frame, CWinVeloriumView* view);
bool CanDebayer(const CWinVeloriumView* view);
}  // namespace ProcessingCommands
