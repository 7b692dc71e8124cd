// The "Lichtkurve" tool: stars picked by clicks in a view and drawn there,
// a measured series in the plot window, its exports and the remembered values.
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QMdiSubWindow>

#include "core/analysis/light_curve_settings.h"
#include "examples/lightcurve/transit_field.h"
#include "gui/analysis/light_curve_dialog.h"
#include "gui/analysis/light_curve_plot.h"
#include "gui/app/qt_settings_store.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/gui/gui_test_app.h"

namespace {

// Twelve 80 × 80 exposures, a minute apart, of a target at (25, 30) and a
// comparison star at (55, 50).
QStringList WriteSeries(const QString& dir) {
    QStringList paths;
    std::mt19937_64 rng(3);
    for (int k = 0; k < 12; ++k) {
        transit_field::Frame f;
        f.width = f.height = 80;
        f.dx = 0.1 * k;
        const auto samples = transit_field::Render({{25.0, 30.0, 1e5}, {55.0, 50.0, 1.5e5}}, f, rng);
        char date[40];
        std::snprintf(date, sizeof date, "'2021-06-14T21:%02d:00'", k);
        const QString path = QString("%1/s%2.fits").arg(dir).arg(k, 2, 10, QChar('0'));
        transit_field::WriteFits(path.toStdString(), f.width, f.height, samples,
                                 {transit_field::Card("DATE-OBS", date), transit_field::Card("EXPTIME", "30.0")});
        paths << path;
    }
    return paths;
}

QPoint ClientOf(CWinVeloriumView* view, double x, double y) {
    const auto [cx, cy] = view->Display().ImageToClient(int(x), int(y));
    return QPoint(cx + int(view->Display().Zoom() / 2), cy + int(view->Display().Zoom() / 2));
}

}  // namespace

class LightCurveTest : public QObject {
    Q_OBJECT
private slots:
    void PickMeasurePlotAndExport() {
        GuiTestApp t;
        QVERIFY(t.started);
        const QStringList paths = WriteSeries(t.dir.path());
        CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(paths.first());
        QVERIFY(doc);
        CWinVeloriumView* view = doc->CurrentView();
        view->SubWindow()->resize(400, 400);
        view->ZoomActualSize();
        QCoreApplication::processEvents();

        CLightCurveDlg* dlg = LightCurveCommands::Open(t.Frame());
        dlg->AddFiles(paths);
        QCOMPARE(dlg->SeriesCount(), 12);
        // Clicks a little off the stars: the centroid puts them on the stars.
        dlg->SetPicking(true, StarRole::Target);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ClientOf(view, 26.0, 31.0));
        dlg->SetPicking(true, StarRole::Comparison);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ClientOf(view, 54.0, 49.0));
        QCOMPARE(dlg->Stars().size(), std::size_t(2));
        QCOMPARE(dlg->Stars()[0].role, StarRole::Target);
        QVERIFY(std::hypot(dlg->Stars()[0].x - 25.0, dlg->Stars()[0].y - 30.0) < 0.5);
        QVERIFY(std::hypot(dlg->Stars()[1].x - 55.0, dlg->Stars()[1].y - 50.0) < 0.5);
        QVERIFY(!view->Selection().isValid());  // the clicks did not start a selection

        // The target's aperture circle is drawn in its colour in the view.
        const QImage shown = view->viewport()->grab().toImage();
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) green += shown.pixelColor(x, y) == QColor(60, 255, 60);
        QVERIFY2(green > 20, qPrintable(QString::number(green)));

        dlg->findChild<QDoubleSpinBox*>("radius")->setValue(4.5);
        CLightCurvePlot* plot = dlg->Run();
        QVERIFY(plot);
        QCOMPARE(int(plot->Curve().rows.size()), 12);
        QCOMPARE(plot->ChartView()->PointCount(), 12);
        QVERIFY(!plot->Curve().hasBjd);  // no coordinates given
        QTest::keyClick(plot->ChartView(), Qt::Key_Right);
        QTest::keyClick(plot->ChartView(), Qt::Key_Right);
        QCOMPARE(plot->ChartView()->CursorIndex(), 1);

        const QString csv = t.dir.filePath("kurve.csv"), png = t.dir.filePath("kurve.png"), pdf = t.dir.filePath("kurve.pdf");
        QVERIFY(plot->ExportCsv(csv));
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csvFile.readAll().split('\n');
        QCOMPARE(lines.size(), 2 + 1 + 12 + 1);  // notes, header, rows, final newline
        // Two stars are too few to register against: the notes say the series was re-centred.
        QVERIFY(lines[1].startsWith("# Die erste Aufnahme zeigt zu wenige Sterne für die Registrierung"));
        QVERIFY(lines[2].startsWith("file,jd_utc_mid,bjd_tdb,airmass,target_flux"));
        QVERIFY(plot->ExportPicture(png));
        QVERIFY(QImage(png).width() >= 640);
        QVERIFY(plot->ExportPicture(pdf));
        QFile pdfFile(pdf);
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        QVERIFY(pdfFile.read(4) == "%PDF");

        // The values are remembered.
        LightCurveSettings stored;
        stored.Read(*t.app.Store());
        QCOMPARE(stored.aperture.radius, 4.5);
        QVERIFY(stored.registerTracking);  // the default way of following the stars
        plot->close();
        dlg->close();
    }
};

QTEST_MAIN(LightCurveTest)
#include "light_curve_test.moc"
