#pragma once
// The "Lichtkurve" tool: the series of exposures (files or open pictures),
// the target, comparison and check stars clicked in any view (drawn there with
// their names and apertures), the measuring geometry, camera values and the
// target's coordinates; "Messen" runs the series with progress and opens the
// plot window. Every value is remembered in the settings.

#include <QDialog>
#include <QPointer>
#include <vector>

#include "core/analysis/light_curve.h"
#include "core/analysis/light_curve_settings.h"
#include "gui/display/view_overlay.h"

class CMainFrame;
class CWinVeloriumDoc;
class CLightCurvePlot;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

class CLightCurveDlg : public QDialog, public ViewOverlay {
    Q_OBJECT
public:
    explicit CLightCurveDlg(CMainFrame* frame);
    ~CLightCurveDlg() override;

    // The series.
    void AddFiles(const QStringList& paths);
    void AddDocument(CWinVeloriumDoc* doc);
    int SeriesCount() const { return int(m_series.size()); }
    // A star at a picture position (not re-centred); a second target replaces the first.
    void AddStar(StarRole role, double x, double y);
    const std::vector<SeriesStar>& Stars() const { return m_stars; }
    // Star picking by clicks in the views.
    void SetPicking(bool on, StarRole role = StarRole::Target);

    // Measures the series and opens the plot; null when nothing was measured
    // (the reason was shown).
    CLightCurvePlot* Run();

    // ViewOverlay
    void Paint(const CWinVeloriumView& view, QPainter& painter, double zoom, const QPointF& origin,
               const QRect& clip) override;
    bool Click(CWinVeloriumView& view, double x, double y) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Entry {
        QString path;                    // empty for a picture that has no file
        QPointer<CWinVeloriumDoc> doc;   // null for a file
        QString name;
    };
    class Source;

    void BuildUi();
    void LoadSettings();
    void StoreSettings();
    void RefreshSeries();
    void RefreshStars();
    void RemoveSelectedStars();
    void ChooseFiles();
    void AddOpenDocuments();
    void OpenFirstExposure();
    // The options from the fields; false (with the message shown) when one is invalid.
    bool ReadOptions(LightCurveOptions& options);

    CMainFrame* m_frame;
    LightCurveSettings m_settings;
    std::vector<Entry> m_series;
    std::vector<SeriesStar> m_stars;
    bool m_picking = false;

    QListWidget* m_list;
    QTableWidget* m_table;
    QPushButton* m_pick;
    QComboBox* m_role;
    QDoubleSpinBox *m_radius, *m_ringInner, *m_ringOuter, *m_gain, *m_readNoise;
    QLineEdit *m_ra, *m_dec, *m_latitude, *m_longitude;
    QComboBox* m_tracking;
};

namespace LightCurveCommands {
// "Lichtkurve...": shows the tool (created once per main window).
CLightCurveDlg* Open(CMainFrame* frame);
}
