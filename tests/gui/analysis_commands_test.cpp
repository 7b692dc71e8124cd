// The star commands of the view and the automatic registration of the
// composite dialog.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTimer>

#include "core/formats/fits_writer.h"
#include "gui/analysis/auto_register_dialog.h"
#include "gui/analysis/star_commands.h"
#include "gui/compositing/composite_dialog.h"
#include "gui/compositing/ref_point_dialog.h"
#include "gui/display/star_marks_overlay.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/core/analysis/sky_frames.h"
#include "tests/gui/gui_test_app.h"

namespace {

// Frame size for every rendered test frame; the three star positions in the first test lie inside
// 240 by 180.
constexpr int kW = 240, kH = 180;

// Renders the catalogue stars through the transform t onto a synthetic sky with a fixed seed, so
// each call gives the same frame. It saves the frame as FITS in the test's temporary directory and
// returns the full path, ready to open or to add to a list.
QString WriteFrame(const QTemporaryDir& dir, const QString& name, const std::vector<skytest::CatalogueStar>& stars,
                   const PlaneTransform& t, unsigned seed) {
    skytest::FrameOptions o;
    o.seed = seed;
    auto p = skytest::RenderFrame(kW, kH, stars, t, o);
    const QString path = dir.filePath(name);
    SaveFitsFile(path.toStdString(), *p, p->StoredParams());
    return path;
}

// Copies layer 0 row by row into one flat vector so that two snapshots compare with ==. A 240 by
// 180 frame gives 43200 samples. Only the first layer is compared, not the overlay plane.
std::vector<Sample> Samples(const CPicture& p) {
    std::vector<Sample> out;
    for (int y = 0; y < p.Header().height; ++y) out.insert(out.end(), p.Layer(0)[y], p.Layer(0)[y] + p.Header().width);
    return out;
}

}  // namespace

class AnalysisCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void StarMarksLeaveTheDataAlone();
    void CompositeDialogRegistersItsEntries();
};

void AnalysisCommandsTest::StarMarksLeaveTheDataAlone() {
    GuiTestApp t;
    QVERIFY(t.started);
    // Three well separated stars. The first one, at x 40.5 and y 50.2, is the star whose mark
    // position and overlay circle are checked below.
    const std::vector<skytest::CatalogueStar> stars = {{40.5, 50.2, 50000}, {150.3, 90.8, 40000}, {200.1, 30.6, 30000}};
    CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(WriteFrame(t.dir, "f.fts", stars, PlaneTransform{}, 1));
    QVERIFY(doc);
    CWinVeloriumView* view = doc->Views().first();
    // Snapshot taken before marking. It is compared after a repaint and again after the marks are
    // kept, which shows that neither step writes into the image data.
    const std::vector<Sample> before = Samples(doc->Picture());
    QVERIFY(!StarCommands::HasMarks(view));

    QString text;
    // MarkStars reports in a modal message box, so the Ok press and the text capture are queued
    // before the call that blocks.
    OnNextModal(Press(QMessageBox::Ok), &text);
    StarCommands::MarkStars(view);
    QVERIFY2(text.startsWith("Es wurden 3 Sterne gefunden."), qPrintable(text));
    QVERIFY(text.contains("FWHM): 3.0"));
    const StarMarksOverlay* marks = view->FindOverlay<StarMarksOverlay>();
    QVERIFY(marks);
    QCOMPARE(int(marks->Marks().size()), 3);
    // The first mark must lie within 0.05 px of the first catalogue star's x.
    QVERIFY(std::abs(marks->Marks()[0].x - 40.5f) < 0.05f);
    // A forced repaint draws the marks; the sample comparison after it shows that drawing leaves
    // the picture unchanged.
    view->viewport()->repaint();
    QVERIFY(Samples(doc->Picture()) == before);
    QVERIFY(!doc->Picture().Header().hasOverlay);
    QVERIFY(!doc->IsModified());

    // Kept: the circles go into the overlay, the samples stay.
    StarCommands::KeepMarksInOverlay(view);
    QVERIFY(doc->Picture().Header().hasOverlay);
    QVERIFY(doc->IsModified());
    QVERIFY(Samples(doc->Picture()) == before);
    // The overlay plane is the layer right after the last data layer, so it is reached with index
    // layerCount.
    Sample** overlay = doc->Picture().Layer(doc->Picture().Header().layerCount);
    // The circle has a radius of about 4.5 px, so in row 50 it crosses column 45 or 46 depending
    // on rounding; either one being set is accepted.
    QVERIFY(overlay[50][int(40.5 + 4.5)] != 0 || overlay[50][int(40.5 + 4.5) + 1] != 0);
    QCOMPARE(overlay[50][40], Sample(0));  // the star itself is not covered
    // Writing the circles modifies the picture, and that removes the on-screen marks.
    QVERIFY(!StarCommands::HasMarks(view));  // the picture changed: the marks went

    OnNextModal(Press(QMessageBox::Ok));
    StarCommands::MarkStars(view);
    StarCommands::RemoveMarks(view);
    QVERIFY(!StarCommands::HasMarks(view));
    // The flag is cleared so that tearing down the test app does not ask to save.
    doc->SetModifiedFlag(false);
}

void AnalysisCommandsTest::CompositeDialogRegistersItsEntries() {
    GuiTestApp t;
    QVERIFY(t.started);
    // A random catalogue of 150 stars spread over the whole frame, shared by a and b.
    const auto field = skytest::RandomCatalogue(150, kW, kH, 50, 12);
    QStringList files = {WriteFrame(t.dir, "a.fts", field, PlaneTransform{}, 1),
                         WriteFrame(t.dir, "b.fts", field, skytest::Motion(180.3, 1, 6, -4, false, kW, kH), 2),
                         WriteFrame(t.dir, "c.fts", {}, PlaneTransform{}, 3)};  // sky without stars
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    dlg->SelectList(0);
    dlg->AddFiles(files);
    // Two reference points. editingFinished is emitted by hand because setText does not emit it,
    // and the dialog only adjusts its point columns on that signal.
    dlg->RefPointsEdit()->setText("2");
    emit dlg->RefPointsEdit()->editingFinished();

    int rows = 0;
    QString failure;
    // The auto-register dialog is modal and opens on the button click below, so this handler runs
    // while the dialog is shown and drives both runs from inside it.
    OnNextModal([&](QWidget* w) {
        auto* reg = qobject_cast<CAutoRegisterDlg*>(w);
        if (!reg) return;
        // At least 8 matches are required; the match count in column 4 of b's row is checked
        // against this value.
        reg->MinMatchesEdit()->setText("8");
        // "Abbrechen" in the progress window: the run ends at the next exposure, nothing changed.
        QTimer::singleShot(0, reg, [reg] {
            if (auto* progress = reg->findChild<QProgressDialog*>()) progress->cancel();
        });
        // A cancelled run returns false, fills no rows and registers nothing.
        QVERIFY(!reg->Run());
        QCOMPARE(reg->Table()->rowCount(), 0);
        QVERIFY(!reg->Registered());
        // Only a run that completes disables frames that fail, so after the cancel the starless c
        // stays enabled.
        QVERIFY(dlg->Job().lists[0].entries[2].enabled);  // the starless frame is only switched off by a whole run
        QVERIFY(reg->Run());
        rows = reg->Table()->rowCount();
        // Column 7 holds each frame's status text; row 2 is the starless frame c.
        failure = reg->Table()->item(2, 7)->text();
        QCOMPARE(reg->Table()->item(1, 7)->text(), QString("registriert"));
        QVERIFY(reg->Table()->item(1, 4)->text().toInt() >= 8);
        // Rejecting closes the register dialog so that click() returns. The points found by the
        // successful run remain in the composite dialog.
        reg->reject();
    });
    dlg->Button("Automatisch registrieren...")->click();
    QCOMPARE(rows, 3);
    QVERIFY2(failure.contains("zu wenige Sterne"), qPrintable(failure));
    const CompositeJob& job = dlg->Job();
    QVERIFY(job.lists[0].entries[0].enabled && job.lists[0].entries[1].enabled);
    QVERIFY(!job.lists[0].entries[2].enabled);
    // The grid shows the found points; b's are a's turned half round and moved.
    const int first = dlg->FirstPointColumn(0);
    double u, v;
    // Maps a's first found point through the same Motion that rendered b; b's point in the grid
    // must land within 0.05 px of the result.
    skytest::Motion(180.3, 1, 6, -4, false, kW, kH)
        .Apply(dlg->Grid()->item(0, first)->text().toDouble(), dlg->Grid()->item(0, first + 1)->text().toDouble(), u, v);
    QVERIFY(std::abs(dlg->Grid()->item(1, first)->text().toDouble() - u) < 0.05);
    QVERIFY(std::abs(dlg->Grid()->item(1, first + 1)->text().toDouble() - v) < 0.05);
    // Registration must not switch on the reference point dialog's box for taking over
    // coordinates.
    QVERIFY(!t.Frame()->RefPointDialog()->TakeCoordinatesBox()->isChecked());
}

QTEST_MAIN(AnalysisCommandsTest)
#include "analysis_commands_test.moc"
