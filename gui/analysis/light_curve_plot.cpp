/*
 * Shows a measured light curve in a Qt Charts window. CLightCurvePlot::Rebuild turns the curve's
 * rows into scatter series, with a whole-day time offset subtracted, and can add comparison-star
 * lines on a right-hand axis. It hands the plotted points and their errors to
 * CLightCurveChartView, which draws error bars and a cursor over the chart. Cursor moves from the
 * mouse or arrow keys are emitted as cursorMoved, and ShowCursor maps the point back to its row
 * through m_rowOfPoint. Display and export-folder choices go into the shared settings and are
 * reported through the settingsChanged callback.
 */
#include "gui/analysis/light_curve_plot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/analysis/light_curve_settings.h"

namespace {

// Takes v by value, so reordering it leaves the caller's data alone. For an even count it returns
// the upper middle value: {1, 4, 2, 3} gives 3. An empty vector gives NaN, which the caller's
// !(median > 0) check skips.
double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

// --- chart view -----------------------------------------------------------

CLightCurveChartView::CLightCurveChartView(QWidget* parent) : QChartView(parent) {
    // Rubber-band dragging zooms. Mouse tracking moves the cursor without a button held, and
    // strong focus lets the view get the arrow and zoom keys.
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// errors must have one entry per point, because drawForeground indexes both with the same k. The
// cursor is clamped to the last point, which becomes −1 when there are no points; no signal is
// emitted here.
void CLightCurveChartView::SetPoints(std::vector<QPointF> points, std::vector<double> errors) {
    m_points = std::move(points);
    m_errors = std::move(errors);
    m_cursor = std::min(m_cursor, int(m_points.size()) - 1);
    viewport()->update();
}

// Clamping keeps arrow keys at the ends in place: with 5 points, index 7 becomes 4. cursorMoved is
// only emitted when the index actually changes.
void CLightCurveChartView::SetCursorIndex(int index) {
    if (m_points.empty()) index = -1;
    else index = std::clamp(index, 0, int(m_points.size()) - 1);
    if (index == m_cursor) return;
    m_cursor = index;
    viewport()->update();
    emit cursorMoved(index);
}

// Points are mapped through the first series, the target scatter attached to the bottom and left
// axes, so bars and cursor follow the left axis. Errors that are zero or NaN fail !(e > 0) and get
// no bar. Drawing is clipped to the plot area.
void CLightCurveChartView::drawForeground(QPainter* painter, const QRectF&) {
    if (!chart() || chart()->series().isEmpty()) return;
    QAbstractSeries* series = chart()->series().first();
    const QRectF area = chart()->plotArea();
    painter->save();
    painter->setClipRect(area);
    painter->setPen(QPen(QColor(40, 70, 160, 150), 1));
    for (std::size_t k = 0; k < m_points.size(); ++k) {
        if (!(m_errors[k] > 0.0)) continue;
        const QPointF lo = chart()->mapToPosition(m_points[k] - QPointF(0, m_errors[k]), series);
        const QPointF hi = chart()->mapToPosition(m_points[k] + QPointF(0, m_errors[k]), series);
        painter->drawLine(lo, hi);
    }
    if (m_cursor >= 0) {
        const QPointF c = chart()->mapToPosition(m_points[std::size_t(m_cursor)], series);
        painter->setPen(QPen(QColor(200, 30, 30), 1, Qt::DashLine));
        painter->drawLine(QPointF(c.x(), area.top()), QPointF(c.x(), area.bottom()));
        painter->drawEllipse(c, 5.0, 5.0);
    }
    painter->restore();
}

// Only the x distance counts, so the cursor snaps to the point nearest in time under the mouse; on
// a tie the earlier point is kept.
void CLightCurveChartView::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    if (!chart() || chart()->series().isEmpty() || m_points.empty()) return;
    const QPointF at = chart()->mapToValue(event->position(), chart()->series().first());
    // The point nearest in time under the mouse.
    int best = -1;
    double bestDistance = 0.0;
    for (std::size_t k = 0; k < m_points.size(); ++k) {
        const double d = std::abs(m_points[k].x() - at.x());
        if (best < 0 || d < bestDistance) best = int(k), bestDistance = d;
    }
    SetCursorIndex(best);
}

// Wheel up zooms in by 1.25, and any other direction zooms out by 0.8.
void CLightCurveChartView::wheelEvent(QWheelEvent* event) {
    chart()->zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
}

// Left and right move the cursor one point; plus, minus and Home zoom in, zoom out and reset.
// Other keys go to QChartView.
void CLightCurveChartView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left: SetCursorIndex(m_cursor - 1); return;
        case Qt::Key_Right: SetCursorIndex(m_cursor + 1); return;
        case Qt::Key_Plus: chart()->zoomIn(); return;
        case Qt::Key_Minus: chart()->zoomOut(); return;
        case Qt::Key_Home: chart()->zoomReset(); return;
        default: QChartView::keyPressEvent(event);
    }
}

// --- plot window ------------------------------------------------------------

CLightCurvePlot::CLightCurvePlot(LightCurve curve, LightCurveSettings& settings, std::function<void()> settingsChanged,
                                 QWidget* parent)
    : QDialog(parent), m_curve(std::move(curve)), m_settings(settings), m_settingsChanged(std::move(settingsChanged)) {
    // m_settings is a reference kept for the window's lifetime, and the callback lets the owner
    // save it after each change here.
    setWindowTitle("Lichtkurve – Diagramm");
    // Closing the window frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_view = new CLightCurveChartView(this);
    m_view->setMinimumSize(640, 380);
    m_quantity = new QComboBox(this);
    m_quantity->addItems({"Relativer Fluss", "Differentielle Magnitude"});
    // Index 1 means magnitudes, the same test Rebuild uses.
    m_quantity->setCurrentIndex(m_settings.magnitudes ? 1 : 0);
    m_comparisons = new QCheckBox("&Vergleichssterne zeigen", this);
    m_comparisons->setChecked(m_settings.showComparisons);
    auto* reset = new QPushButton("&Ganze Kurve", this);
    auto* csv = new QPushButton("&CSV exportieren...", this);
    auto* picture = new QPushButton("&Bild exportieren...", this);
    auto* close = new QPushButton("Schließen", this);
    m_readout = new QLabel(this);
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_readout->setWordWrap(true);

    auto* bar = new QHBoxLayout;
    auto* quantityLabel = new QLabel("&Größe:", this);
    quantityLabel->setBuddy(m_quantity);
    bar->addWidget(quantityLabel);
    bar->addWidget(m_quantity);
    bar->addWidget(m_comparisons);
    bar->addStretch();
    bar->addWidget(reset);
    bar->addWidget(csv);
    bar->addWidget(picture);
    bar->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_readout);
    layout->addLayout(bar);
    // The curve's notes appear in one label between the chart and the readout.
    QString notes;
    for (const std::string& n : m_curve.notes) notes += QString::fromStdString(n) + "\n";
    if (!notes.isEmpty()) {
        auto* label = new QLabel(notes.trimmed(), this);
        label->setStyleSheet("color: #a04000");
        layout->insertWidget(1, label);
    }

    // Each display choice is saved at once and the chart is rebuilt from scratch.
    connect(m_quantity, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_settings.magnitudes = i == 1;
        if (m_settingsChanged) m_settingsChanged();
        Rebuild();
    });
    connect(m_comparisons, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.showComparisons = on;
        if (m_settingsChanged) m_settingsChanged();
        Rebuild();
    });
    connect(reset, &QPushButton::clicked, this, [this] { m_view->chart()->zoomReset(); });
    connect(csv, &QPushButton::clicked, this, &CLightCurvePlot::ChooseCsv);
    connect(picture, &QPushButton::clicked, this, &CLightCurvePlot::ChoosePicture);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_view, &CLightCurveChartView::cursorMoved, this, &CLightCurvePlot::ShowCursor);
    // Builds the first chart; this has to follow the creation of m_quantity, m_comparisons, m_view
    // and m_readout, which Rebuild reads.
    Rebuild();
    resize(860, 560);
}

// Builds a new chart on every call and swaps it in for the old one.
void CLightCurvePlot::Rebuild() {
    const bool mag = m_quantity->currentIndex() == 1;
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    // BJD is used for the whole curve when the curve has it, otherwise JD; a row lacking that time
    // is left out.
    auto time = [&](const LightCurveRow& r) { return m_curve.hasBjd ? r.bjd : r.jd; };
    std::vector<double> times;
    for (const auto& r : m_curve.rows)
        if (time(r)) times.push_back(*time(r));
    // The earliest time rounded down: an earliest time of 123.7 gives an offset of 123 and a first
    // point at 0.7. The x axis title shows this offset with no decimals.
    m_timeOffset = times.empty() ? 0.0 : std::floor(*std::min_element(times.begin(), times.end()));

    auto* target = new QScatterSeries;
    target->setName(mag ? "Ziel: Δmag" : "Ziel: relativer Fluss");
    target->setMarkerSize(6.0);
    target->setColor(QColor(40, 70, 160));
    auto* flagged = new QScatterSeries;
    flagged->setName("markierte Aufnahmen");
    flagged->setMarkerSize(7.0);
    flagged->setColor(QColor(230, 120, 0));
    std::vector<QPointF> points;
    std::vector<double> errors;
    m_rowOfPoint.clear();
    int missing = 0;
    // points, errors and m_rowOfPoint grow together, so point k belongs to row m_rowOfPoint[k].
    // Rows with flags go to the orange series, and rows without a time or value are only counted
    // in missing.
    for (std::size_t k = 0; k < m_curve.rows.size(); ++k) {
        const LightCurveRow& r = m_curve.rows[k];
        const auto value = mag ? r.diffMag : r.relFlux;
        const auto error = mag ? r.diffMagError : r.relFluxError;
        if (!time(r) || !value) {
            ++missing;
            continue;
        }
        const QPointF p(*time(r) - m_timeOffset, *value);
        (r.flags.empty() ? target : flagged)->append(p);
        points.push_back(p);
        // A missing error becomes 0, which drawForeground skips.
        errors.push_back(error.value_or(0.0));
        m_rowOfPoint.push_back(int(k));
    }
    chart->addSeries(target);
    // The flagged series is only added when it has points; an unadded series has no owner and is
    // deleted.
    if (flagged->count() > 0) chart->addSeries(flagged);
    else delete flagged;

    auto* x = new QValueAxis;
    x->setTitleText(QString("%1 − %2 (Tage)").arg(m_curve.hasBjd ? "BJD_TDB" : "JD (UTC)").arg(m_timeOffset, 0, 'f', 0));
    x->setLabelFormat("%.3f");
    auto* y = new QValueAxis;
    y->setTitleText(mag ? "Differentielle Magnitude" : "Relativer Fluss (Ziel / Summe der Vergleichssterne)");
    y->setReverse(mag);  // brighter up
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Axes must be on the chart before series can attach to them.
    for (QAbstractSeries* s : chart->series()) s->attachAxis(x), s->attachAxis(y);

    // Value range with the error bars (robust against single wild points).
    std::vector<double> lo, hi;
    // The range spans each point plus and minus its error. The pad is 3 % of the time span (at
    // least 1e-4) and 5 % of the value span (at least 1e-6): values from 0.98 to 1.02 get 0.002 on
    // each side.
    for (std::size_t k = 0; k < points.size(); ++k) lo.push_back(points[k].y() - errors[k]), hi.push_back(points[k].y() + errors[k]);
    if (!points.empty()) {
        const auto [minX, maxX] = std::minmax_element(points.begin(), points.end(), [](auto& a, auto& b) { return a.x() < b.x(); });
        const double padX = std::max(1e-4, (maxX->x() - minX->x()) * 0.03);
        x->setRange(minX->x() - padX, maxX->x() + padX);
        const double ymin = *std::min_element(lo.begin(), lo.end()), ymax = *std::max_element(hi.begin(), hi.end());
        const double padY = std::max(1e-6, (ymax - ymin) * 0.05);
        y->setRange(ymin - padY, ymax + padY);
    }

    // Each non-target star's measured positive fluxes are divided by their median. In magnitudes
    // the ratio becomes −2.5·log10(ratio), so 1.1 gives about −0.1035. r.stars is indexed with the
    // same s as m_curve.stars. Colours repeat every four stars, and a star without a positive
    // median is left out.
    if (m_comparisons->isChecked()) {
        // Each comparison star's flux over its median, on an axis of its own.
        auto* right = new QValueAxis;
        right->setTitleText(mag ? "Vergleichssterne: Δmag zum Median" : "Vergleichssterne: Fluss / Median");
        right->setReverse(mag);
        chart->addAxis(right, Qt::AlignRight);
        const QColor colours[] = {QColor(0, 150, 150), QColor(150, 0, 150), QColor(120, 120, 0), QColor(90, 90, 90)};
        double rmin = 1e300, rmax = -1e300;
        int shown = 0;
        for (std::size_t s = 0; s < m_curve.stars.size(); ++s) {
            if (m_curve.stars[s].role == StarRole::Target) continue;
            std::vector<double> fluxes;
            for (const auto& r : m_curve.rows)
                if (r.stars[s].measured && r.stars[s].flux > 0.0) fluxes.push_back(r.stars[s].flux);
            const double median = Median(fluxes);
            if (!(median > 0.0)) continue;
            auto* line = new QLineSeries;
            line->setName(QString::fromStdString(m_curve.stars[s].name));
            line->setColor(colours[shown++ % 4]);
            for (const auto& r : m_curve.rows) {
                if (!time(r) || !r.stars[s].measured || !(r.stars[s].flux > 0.0)) continue;
                const double ratio = r.stars[s].flux / median, v = mag ? -2.5 * std::log10(ratio) : ratio;
                line->append(*time(r) - m_timeOffset, v);
                rmin = std::min(rmin, v), rmax = std::max(rmax, v);
            }
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(right);
        }
        // rmin and rmax start at opposite extremes, so the range is only set when at least one
        // comparison point was added.
        if (rmax >= rmin) {
            const double pad = std::max(1e-4, (rmax - rmin) * 0.05);
            right->setRange(rmin - pad, rmax + pad);
        }
    }
    // setChart gives up ownership of the previous chart, so it is deleted here after the swap.
    QChart* old = m_view->chart();
    m_view->setChart(chart);
    delete old;
    // Points are handed over after the swap so drawForeground maps them through the new chart; the
    // cursor is clamped to the new count.
    m_view->SetPoints(std::move(points), std::move(errors));
    if (missing > 0)
        chart->setTitle(QString("%1 von %2 Aufnahmen ohne Wert (Gründe in der CSV-Spalte flags)")
                            .arg(missing)
                            .arg(m_curve.rows.size()));
    // The readout is refreshed for the cursor index the view kept.
    ShowCursor(m_view->CursorIndex());
}

// Indices outside the plotted points show the usage hint instead. Otherwise the line shows the
// file name, times, airmass, flux and magnitude of the row behind the point, with one warning line
// per flag.
void CLightCurvePlot::ShowCursor(int index) {
    if (index < 0 || index >= int(m_rowOfPoint.size())) {
        m_readout->setText("Cursor: Maus über das Diagramm bewegen oder Pfeiltasten ← → benutzen");
        return;
    }
    const LightCurveRow& r = m_curve.rows[std::size_t(m_rowOfPoint[std::size_t(index)])];
    QString text = QString("%1   JD %2").arg(QFileInfo(QString::fromStdString(r.name)).fileName()).arg(*r.jd, 0, 'f', 5);
    if (r.bjd) text += QString("   BJD_TDB %1").arg(*r.bjd, 0, 'f', 5);
    if (r.airmass) text += QString("   Luftmasse %1").arg(*r.airmass, 0, 'f', 3);
    text += QString("   rel. Fluss %1").arg(*r.relFlux, 0, 'f', 5);
    if (r.relFluxError) text += QString(" ± %1").arg(*r.relFluxError, 0, 'f', 5);
    if (r.diffMag) text += QString("   Δmag %1 ± %2").arg(*r.diffMag, 0, 'f', 4).arg(r.diffMagError.value_or(0.0), 0, 'f', 4);
    for (const std::string& f : r.flags) text += "\n⚠ " + QString::fromStdString(f);
    m_readout->setText(text);
}

// Binary mode writes LightCurveCsv's text unchanged. The stream state is checked after close, so a
// failure to open, write or close all lead to the warning.
bool CLightCurvePlot::ExportCsv(const QString& path) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << LightCurveCsv(m_curve);
    out.close();
    if (!out) {
        QMessageBox::warning(this, "VeloriumXP", QString("Die Datei %1 konnte nicht geschrieben werden!").arg(path));
        return false;
    }
    return true;
}

// A .pdf path renders the view onto an A4 landscape page; any other path gets a PNG screenshot of
// the view. ok reflects painter.end() or the image save.
bool CLightCurvePlot::ExportPicture(const QString& path) {
    bool ok = false;
    if (path.endsWith(".pdf", Qt::CaseInsensitive)) {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setTitle("Lichtkurve");
        QPainter painter;
        if (painter.begin(&pdf)) {
            m_view->render(&painter);
            ok = painter.end();
        }
    } else {
        ok = m_view->grab().save(path, "PNG");
    }
    if (!ok) QMessageBox::warning(this, "VeloriumXP", QString("Die Datei %1 konnte nicht geschrieben werden!").arg(path));
    return ok;
}

// Offers lichtkurve.csv in the last export folder. The folder is remembered before writing, so it
// is kept even if the export then fails.
void CLightCurvePlot::ChooseCsv() {
    const QString path = QFileDialog::getSaveFileName(this, "Lichtkurve als CSV exportieren",
                                                      QString::fromStdString(m_settings.exportFolder) + "/lichtkurve.csv",
                                                      "CSV-Dateien (*.csv)");
    if (path.isEmpty()) return;
    m_settings.exportFolder = QFileInfo(path).absolutePath().toStdString();
    if (m_settingsChanged) m_settingsChanged();
    ExportCsv(path);
}

// When the name has neither extension, the chosen filter decides which is added: "kurve" with the
// PDF filter becomes "kurve.pdf".
void CLightCurvePlot::ChoosePicture() {
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, "Diagramm exportieren",
                                                QString::fromStdString(m_settings.exportFolder) + "/lichtkurve.png",
                                                "PNG-Bild (*.png);;PDF-Dokument (*.pdf)", &filter);
    if (path.isEmpty()) return;
    if (!path.endsWith(".png", Qt::CaseInsensitive) && !path.endsWith(".pdf", Qt::CaseInsensitive))
        path += filter.contains("pdf") ? ".pdf" : ".png";
    m_settings.exportFolder = QFileInfo(path).absolutePath().toStdString();
    if (m_settingsChanged) m_settingsChanged();
    ExportPicture(path);
}
