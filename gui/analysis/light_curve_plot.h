#pragma once
// The plot window of a measured light curve: the target's relative flux or
// differential magnitude against time (BJD_TDB when known, else JD), with
// error bars, the comparison stars' normalised curves for checking, zoom
// (drag a rectangle, mouse wheel, "Ganze Kurve"), a cursor that follows the
// mouse or the arrow keys and names the exposure under it, and export of
// the table as CSV and of the plot as PNG or PDF.

#include <QChartView>
#include <QDialog>
#include <functional>

#include "core/analysis/light_curve.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QScatterSeries;
class QValueAxis;
struct LightCurveSettings;

// The chart with error bars and the cursor drawn over it.
class CLightCurveChartView : public QChartView {
    Q_OBJECT
public:
    explicit CLightCurveChartView(QWidget* parent = nullptr);
    // Points in chart values with their half error bars (0: none).
    void SetPoints(std::vector<QPointF> points, std::vector<double> errors);
    // The cursor at the point with this index (-1: none).
    void SetCursorIndex(int index);
    int CursorIndex() const { return m_cursor; }
    int PointCount() const { return int(m_points.size()); }

signals:
    void cursorMoved(int index);

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<QPointF> m_points;
    std::vector<double> m_errors;
    int m_cursor = -1;
};

class CLightCurvePlot : public QDialog {
    Q_OBJECT
public:
    // `settings` outlives the window; `settingsChanged` stores them after a change.
    CLightCurvePlot(LightCurve curve, LightCurveSettings& settings, std::function<void()> settingsChanged,
                    QWidget* parent);
    const LightCurve& Curve() const { return m_curve; }
    CLightCurveChartView* ChartView() const { return m_view; }

    // Writes the table or the picture; false (with the message shown) on failure.
    bool ExportCsv(const QString& path);
    bool ExportPicture(const QString& path);  // .png or .pdf

private:
    void Rebuild();
    void ShowCursor(int index);
    void ChooseCsv();
    void ChoosePicture();

    LightCurve m_curve;
    LightCurveSettings& m_settings;
    std::function<void()> m_settingsChanged;
    CLightCurveChartView* m_view;
    QComboBox* m_quantity;
    QCheckBox* m_comparisons;
    QLabel* m_readout;
    std::vector<int> m_rowOfPoint;  // row of the curve behind each plotted point
    double m_timeOffset = 0.0;
};
