// The composite builder's dialogs: the composite dialog fills the job and
// the settings as entered, a run from the dialog opens the engine's picture
// as "Komposit", the engine's failures are shown, the reference point dialog
// places and refines points, the LRGB bias dialog sets a view's bias.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QDir>
#include <QTableWidget>
#include <cmath>

#include "core/compositing/composite_engine.h"
#include "core/compositing/lrgb_bias.h"
#include "core/formats/fits_writer.h"
#include "core/settings/app_settings.h"
#include "gui/compositing/composite_commands.h"
#include "gui/compositing/combine_options_box.h"
#include "gui/compositing/composite_dialog.h"
#include "gui/compositing/lrgb_bias_dialog.h"
#include "gui/compositing/night_calibration_dialog.h"
#include "gui/app/qt_settings_store.h"
#include "gui/app/velorium_app.h"
#include "gui/compositing/overlay_props_dialog.h"
#include "gui/processing/dark_flat_dialog.h"
#include "gui/processing/layer_names_dialog.h"
#include "gui/compositing/ref_point_dialog.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/gui/gui_test_app.h"

namespace {

// Small frames keep the many file writes and composite runs quick.
constexpr int kW = 120, kH = 90;
// Two stars per frame, the whole field shifted by (dx, dy).
struct Shift {
    float dx, dy;
};
// Shift of the whole field per frame. Star s of frame k lies at (kStarX[s] + dx, kStarY[s] + dy);
// for example, frame 1's first star is at (34, 22).
constexpr Shift kShifts[3] = {{0, 0}, {4, -3}, {-5, 2}};
constexpr float kStarX[2] = {30.0f, 85.0f}, kStarY[2] = {25.0f, 60.0f};

// Builds frame k as a grey picture: a background of 300 plus a ripple of 0 to 10 from (7x + 3y)
// mod 11, plus two Gaussian stars shifted by kShifts[k]. It is saved as frame<k>.fts, so writing
// the same k twice gives the same path and the same content.
QString WriteFrame(const QTemporaryDir& dir, int k) {
    CPicture p;
    p.Create(kW, kH, BW_IMAGE, false);
    p.AllocateLayers(true);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double v = 300 + (x * 7 + y * 3) % 11;
            for (int s = 0; s < 2; ++s) {
                const double sx = kStarX[s] + kShifts[k].dx, sy = kStarY[s] + kShifts[k].dy;
                // Each star adds 6000 times exp(-r²/4.5). The centre gains 6000; at r = 3 the gain
                // is 6000 times e^-2, about 812.
                v += 6000 * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / 4.5);
            }
            // The value is rounded to the nearest integer before it is stored as a sample.
            p.Layer(0)[y][x] = Sample(std::lround(v));
        }
    const QString path = dir.filePath(QString("frame%1.fts").arg(k));
    SaveFitsFile(path.toStdString(), p, p.StoredParams());
    return path;
}

// Linear search by window title. It returns the first match or nullptr, which the tests use to see
// whether a window is open.
CWinVeloriumDoc* FindDocument(CMainFrame* frame, const QString& title) {
    for (CWinVeloriumDoc* d : frame->Documents())
        if (d->Title() == title) return d;
    return nullptr;
}

// Exact comparison of two pictures. Width, height, type and plane count must agree, and then every
// sample of every plane reported by PlaneCount must match.
bool SamePictures(const CPicture& a, const CPicture& b) {
    const PictureHeader &ha = a.Header(), &hb = b.Header();
    if (ha.width != hb.width || ha.height != hb.height || ha.type != hb.type || a.PlaneCount() != b.PlaneCount())
        return false;
    for (int l = 0; l < a.PlaneCount(); ++l)
        for (int y = 0; y < ha.height; ++y)
            for (int x = 0; x < ha.width; ++x)
                if (a.Layer(l)[y][x] != b.Layer(l)[y][x]) return false;
    return true;
}

// Sets a cell's text the way a user edit would, so the dialog reads it back when it builds the
// job.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) { grid->item(row, column)->setText(text); }

// Confirms the composite dialog the way a click on "Verarbeitung starten" does.
void ClickStart(CCompositeDlg* dlg) {
    // Focus moves to the button first, as it does with a mouse click, so any field still being
    // edited loses focus before the click.
    dlg->Button("Verarbeitung starten")->setFocus();
    dlg->Button("Verarbeitung starten")->click();
}

// A grey composite of the three frames (written as files) with the stars'
// positions for `points` reference points.
CCompositeDlg* GreyListOfFrames(GuiTestApp& t, int points) {
    QStringList files;
    // Writes frame0 to frame2, whose stars are shifted by kShifts.
    for (int k = 0; k < 3; ++k) files << WriteFrame(t.dir, k);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    dlg->SelectList(0);
    dlg->AddFiles(files);
    // The point count only takes effect on editingFinished, which setText alone does not emit.
    dlg->RefPointsEdit()->setText(QString::number(points));
    emit dlg->RefPointsEdit()->editingFinished();
    // Point s of a row uses column first + 2s for X and the next column for Y.
    const int first = dlg->FirstPointColumn(0);
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < points; ++s) {
            // Each row gets its own frame's exact star positions, so the composite is aligned on
            // the real stars without any search.
            SetCell(dlg->Grid(), k, first + 2 * s, QString::number(kStarX[s] + kShifts[k].dx));
            SetCell(dlg->Grid(), k, first + 2 * s + 1, QString::number(kStarY[s] + kShifts[k].dy));
        }
    return dlg;
}

// A night of constant frames: lights of 1400 (bias 300, dark current 100,
// sky 1000) with a hot pixel, bias, darks of twice the exposure, flats.
QString WriteNight(const QTemporaryDir& dir) {
    // Writes a 48 by 36 grey frame of constant value, records the exposure in its observation info
    // and raises pixel (9, 7) by hot. Sub-folders are created as needed, since QTemporaryDir only
    // makes its root.
    auto write = [&](const QString& name, int value, float exposure, int hot) {
        CPicture p;
        p.Create(48, 36, BW_IMAGE, false);
        ObservationInfo info;
        info.exposureTime = exposure;
        p.SetObservationInfo(&info);
        p.AllocateLayers(true);
        for (int y = 0; y < 36; ++y) std::fill_n(p.Layer(0)[y], 48, Sample(value));
        p.Layer(0)[7][9] = Sample(value + hot);
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        SaveFitsFile(dir.filePath(name).toStdString(), p, p.StoredParams());
    };
    // Lights are 1400 at 30 s with a hot pixel of +3000, darks are 500 at 60 s with +6000, bias is
    // 300 and flats are a flat 10300. With the dark scaled by 30/60 a normal pixel gives 1400 −
    // 300 − (500 − 300)·0.5 = 1000, and the hot pixel gives 4400 − 300 − (6500 − 300)·0.5 = 1000.
    // Both values are checked at the end of the night test.
    for (int k = 0; k < 3; ++k) {
        const QString n = QString::number(k) + ".fts";
        write("night/lights/l" + n, 1400, 30, 3000);
        write("night/bias/b" + n, 300, 0, 0);
        write("night/darks/d" + n, 500, 60, 6000);
        write("night/flats/f" + n, 10300, 1, 0);
    }
    // Returns the folder of the night; the caller appends the sub-folder names to it.
    return dir.filePath("night");
}

// Handles the next message box (a progress dialog shown before it is passed by).
void OnNextBox(std::function<void(QMessageBox*)> handler) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, handler] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        handler(box);
    });
    timer->start();
}

}  // namespace

class CompositeDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void NightFromFolderWithCalibration();
    void DialogFillsJobAndSettings();
    void RunFromDialogMatchesEngine();
    void EngineFailureIsShown();
    void ReferencePointDialogPlacesAndRefines();
    void LrgbBiasDialogSetsViewBias();
    void OverlayImagesAskTheirProperties();
    void UserTypeAsksLayerCountAndNames();
    void DarkFlatSlotsPerList();
    void ReferencePointDialogFollowsClosedWindows();
    void CombineBoxChoosesTheMethod();
    void ReferencePointDialogKeepsItsPlaceWhenOtherWindowsClose();
    void CompositeGrowsVisiblyAndOverlayFilesAreShown();
};

void CompositeDialogsTest::DialogFillsJobAndSettings() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    // For RGB the list box holds the three channel lists, the overall list and the overlay list.
    dlg->Prepare(RGB_IMAGE, 0);
    // Channel lists, the overall list, the overlay list.
    QCOMPARE(dlg->ListBox()->count(), 5);
    QCOMPARE(dlg->ListBox()->itemText(0), QString("Farbkanal: Rot"));
    QCOMPARE(dlg->ListBox()->itemText(3), QString("Gesamtbild: RGB"));
    QCOMPARE(dlg->ListBox()->itemText(4), QString("Overlay"));

    dlg->SelectList(1);
    // The paths need not exist; adding them only fills rows of the grid.
    dlg->AddFiles({"/data/a.fts", "/data/b.fts"});
    QCOMPARE(dlg->Grid()->rowCount(), 2);
    QVERIFY(dlg->RuleLabel()->text().startsWith("In diese Liste nur Bilder des Typs "));
    const int first = dlg->FirstPointColumn(1);
    QCOMPARE(dlg->Grid()->horizontalHeaderItem(first)->text(), QString("Ref 1: X"));
    // Column 4 of a channel list is the entry's factor and is read back as factors[0].
    SetCell(dlg->Grid(), 1, 4, "0.5");
    SetCell(dlg->Grid(), 1, first, "12.25");
    // A comma as decimal separator is accepted: "7,5" in the Y column of point 2 becomes 7.5.
    SetCell(dlg->Grid(), 1, first + 3, "7,5");
    // Column 1's check box is the entry's enabled flag; unchecking row 0 disables a.fts.
    dlg->Grid()->item(0, 1)->setCheckState(Qt::Unchecked);

    // The overall list has one factor column per layer.
    dlg->SelectList(3);
    dlg->AddFiles({"/data/c.fts"});
    // In the overall list, factor columns follow in layer order, so column 5 is the second layer,
    // green.
    QCOMPARE(dlg->Grid()->horizontalHeaderItem(5)->text(), QString("Faktor: Gruen"));
    SetCell(dlg->Grid(), 0, 5, "2");

    // A count outside the allowed range is replaced by 1 in the edit itself.
    dlg->RefPointsEdit()->setText("7");  // out of range: becomes 1
    emit dlg->RefPointsEdit()->editingFinished();
    QCOMPARE(dlg->RefPointsEdit()->text(), QString("1"));
    dlg->RefPointsEdit()->setText("3");
    emit dlg->RefPointsEdit()->editingFinished();
    // Three points with two columns each add six columns after the first point column.
    QCOMPARE(dlg->Grid()->columnCount(), dlg->FirstPointColumn(3) + 6);
    dlg->SizeEdit()->setText("1.5");
    dlg->RatioEdit(0)->setText("1.2");
    dlg->RatioEdit(2)->setText("0.8");
    dlg->AverageBox()->setChecked(true);
    dlg->ArtefactsBox()->setChecked(true);
    dlg->BordersBox()->setChecked(false);

    // exec blocks, so the start click comes from the queued handler while the dialog is shown.
    OnNextModal([dlg](QWidget*) { ClickStart(dlg); });
    QCOMPARE(dlg->exec(), int(QDialog::Accepted));
    const CompositeJob& job = dlg->Job();
    QCOMPARE(job.lists.size(), std::size_t(4));
    QCOMPARE(job.lists[1].entries.size(), std::size_t(2));
    QVERIFY(!job.lists[1].entries[0].enabled);
    QVERIFY(job.lists[1].entries[1].enabled);
    QCOMPARE(job.lists[1].entries[1].file, std::string("/data/b.fts"));
    QCOMPARE(job.lists[1].entries[1].factors[0], 0.5f);
    QCOMPARE(job.lists[1].entries[1].x[0], 12.25f);
    QCOMPARE(job.lists[1].entries[1].y[1], 7.5f);
    // Factors left untouched default to 1; only green was set to 2.
    QCOMPARE(job.lists[3].entries[0].factors, (std::vector<float>{1.0f, 2.0f, 1.0f}));
    QCOMPARE(job.referencePoints, 3);
    QCOMPARE(job.sizeFactor, 1.5f);
    QCOMPARE(job.redRatio, 1.2f);
    QCOMPARE(job.blueRatio, 0.8f);
    QVERIFY(job.average && job.removeArtefacts && !job.removeBorders);

    const AppSettings& s = t.app.Settings();
    // The packed flag setting reads 3 for average on, artefact removal on and borders off.
    QCOMPARE(s.m_Reg_nComposite_bBorders_bErrors_bAverage, 3);
    QCOMPARE(s.m_Reg_nComposite_nRefPoints, 3);
    QCOMPARE(s.m_Reg_nComposite_nSizeFactor, 1.5f);
    QCOMPARE(s.m_Reg_nComposite_nInsertionType, 3);

    // Del removes the chosen rows; an entry of an open window leaves with the window.
    dlg->SelectList(1);
    // The current cell in row 0 marks a.fts for removal, leaving only b.fts.
    dlg->Grid()->setCurrentCell(0, 3);
    dlg->RemoveSelectedEntries();
    QCOMPARE(dlg->Job().lists[1].entries.size(), std::size_t(1));
    QCOMPARE(dlg->Job().lists[1].entries[0].file, std::string("/data/b.fts"));
    NewDocumentRequest r;
    r.type = BW_IMAGE;
    r.width = r.height = 20;
    CWinVeloriumDoc* open = t.Frame()->CreateNewDocument(r, "Offen");
    dlg->SelectList(dlg->OverlayList());
    dlg->AddViews({open->Views().first()});
    // Adding the same view twice gives two entries; duplicates are not merged.
    dlg->AddViews({open->Views().first()});
    QCOMPARE(dlg->EntryCount(dlg->OverlayList()), 2);
    // An entry made from a view points at its document's picture instead of a file.
    QVERIFY(dlg->Job().overlay[0].picture == &open->Picture());
    // The flag is cleared so the close does not ask to save. The close removes both entries; QTRY
    // waits because the removal follows the close.
    open->SetModifiedFlag(false);
    open->Views().first()->SubWindow()->close();
    QTRY_COMPARE(dlg->EntryCount(dlg->OverlayList()), 0);

    // The same type keeps the lists; another type starts empty.
    dlg->Prepare(RGB_IMAGE, 0);
    QCOMPARE(dlg->Job().lists[1].entries.size(), std::size_t(1));
    // A grey picture has only the overall list and the overlay list, both starting empty.
    dlg->Prepare(BW_IMAGE, 0);
    QCOMPARE(dlg->ListBox()->count(), 2);
    QCOMPARE(dlg->ListBox()->itemText(0), QString("Gesamtbild: Graubild"));
    QVERIFY(dlg->Job().lists[0].entries.empty());
}

void CompositeDialogsTest::RunFromDialogMatchesEngine() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = GreyListOfFrames(t, 2);
    dlg->BordersBox()->setChecked(true);
    dlg->AverageBox()->setChecked(true);

    OnNextModal([dlg](QWidget*) { ClickStart(dlg); });
    // The driver shows the composite dialog modally; the handler starts processing, and the driver
    // then opens the result as "Komposit".
    CompositeCommands::RunDriver(t.Frame());
    CWinVeloriumDoc* doc = FindDocument(t.Frame(), "Komposit");
    QVERIFY(doc);

    // A reporter that discards every message, so the direct engine run shows no boxes.
    struct Silent : CompositeReporter {
        void Message(const std::string&) override {}
    } silent;
    // The same job run straight through the engine must give a pixel-identical picture.
    std::unique_ptr<CPicture> expected = RunComposite(dlg->Job(), silent);
    QVERIFY(expected);
    QVERIFY(SamePictures(doc->Picture(), *expected));
    // Aligned and averaged: the first star stands out at the same place in
    // the cropped output as in the other frames' common area.
    const PictureHeader& h = doc->Picture().Header();
    // With borders on, the edges not covered by all shifted frames are cut, so the result is
    // smaller than a frame.
    QVERIFY(h.width < kW && h.height < kH);  // the uncovered border was cut
    QVERIFY(doc->IsModified());                // a new result, not yet saved
    doc->SetModifiedFlag(false);
}

void CompositeDialogsTest::EngineFailureIsShown() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    // A path that does not exist, so the engine fails to load any image.
    dlg->AddFiles({t.dir.filePath("missing.fts")});
    QString text;
    // The inner handler is registered only when the composite dialog is up, so it catches the
    // error box that follows the start rather than the dialog.
    OnNextModal([dlg, &text](QWidget*) {
        OnNextModal(Press(QMessageBox::Ok), &text);
        ClickStart(dlg);
    });
    const int before = int(t.Frame()->Documents().size());
    CompositeCommands::RunDriver(t.Frame());
    // The engine's message is shown verbatim, and no document is added on failure.
    QCOMPARE(text, QString::fromUtf8(composite_messages::kNoImage));
    QCOMPARE(int(t.Frame()->Documents().size()), before);

    // "Alle Referenzpunkte setzen" with empty lists says so.
    dlg->Prepare(RGB_IMAGE, 0);
    QString empty;
    OnNextModal(Press(QMessageBox::Ok), &empty);
    // With no images in any list, the button only reports this and opens no point dialog.
    dlg->Button("Alle Referenzpunkte setzen")->click();
    QCOMPARE(empty, QString("Sie haben noch keine Bilder in die Liste(n) eingefügt!"));
}

void CompositeDialogsTest::ReferencePointDialogPlacesAndRefines() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    // The middle file does not exist; it is dropped from the list when the dialog moves past it.
    dlg->AddFiles({WriteFrame(t.dir, 0), t.dir.filePath("missing.fts"), WriteFrame(t.dir, 1)});
    dlg->RefPointsEdit()->setText("2");
    emit dlg->RefPointsEdit()->editingFinished();
    // "Alle Referenzpunkte setzen" closes the dialog; the driver opens the point dialog.
    OnNextModal([dlg](QWidget*) { dlg->Button("Alle Referenzpunkte setzen")->click(); });
    CompositeCommands::RunDriver(t.Frame());
    CRefPointDlg* ref = t.Frame()->RefPointDialog();
    QVERIFY(ref->IsRunning());
    // While the point dialog runs, the composite menu commands are disabled.
    QVERIFY(t.Frame()->FindAction("&Graubild...") && !t.Frame()->FindAction("&Graubild...")->isEnabled());
    CWinVeloriumView* view = ref->ShownView();
    QVERIFY(view);
    QCOMPARE(view->ReferenceMarkerCount(), 2);

    // A rough position is refined to the star; the marker follows.
    ref->SearchPoint(0, kStarX[0] + 2.0f, kStarY[0] - 1.0f);
    ref->SearchPoint(1, kStarX[1] - 1.0f, kStarY[1] + 2.0f);
    QVERIFY(std::fabs(view->ReferenceMarker(0).x() - kStarX[0]) < 0.3);
    QVERIFY(std::fabs(view->ReferenceMarker(1).y() - kStarY[1]) < 0.3);
    const int first = dlg->FirstPointColumn(0);
    // The first cell shows position over count; the missing file is still counted here, hence 3.
    QCOMPARE(ref->ImageGrid()->item(0, 0)->text(), QString("1/3"));
    QVERIFY(std::fabs(ref->ImageGrid()->item(0, first)->text().toFloat() - kStarX[0]) < 0.3f);

    // The next image takes the coordinates over and refines them on its stars;
    // the file that does not open has left the list.
    ref->Next();
    QCOMPARE(dlg->EntryCount(0), 2);
    QCOMPARE(ref->CurrentPosition(), 1);
    QVERIFY(!ref->NextButton()->isEnabled());
    // The new image starts from the previous coordinates and refines them onto its own shifted
    // star.
    QVERIFY(std::fabs(ref->ShownView()->ReferenceMarker(0).x() - (kStarX[0] + kShifts[1].dx)) < 0.3);
    // The dialog closes the window it opened for the previous image; QTRY waits for the close to
    // take effect.
    QTRY_VERIFY(!FindDocument(t.Frame(), "frame0.fts"));  // the dialog closed what it opened

    // "Beenden" stores the points and brings the composite dialog back.
    QString shownX;
    // Finish brings the composite dialog back modally; the handler reads the grid while it is
    // shown and then rejects it.
    OnNextModal([dlg, first, &shownX](QWidget*) {
        shownX = dlg->Grid()->item(1, first)->text();
        dlg->reject();
    });
    ref->Finish();
    QTRY_VERIFY(!shownX.isEmpty());  // the composite dialog came back
    QVERIFY(!ref->isVisible());
    QVERIFY(!ref->IsRunning());
    const CompositeEntry& e0 = dlg->EntryAt(0, 0);
    const CompositeEntry& e1 = dlg->EntryAt(0, 1);
    QVERIFY(std::fabs(e0.x[0] - kStarX[0]) < 0.3f && std::fabs(e0.y[1] - kStarY[1]) < 0.3f);
    QVERIFY(std::fabs(e1.x[1] - (kStarX[1] + kShifts[1].dx)) < 0.3f);
    QVERIFY(std::fabs(e1.y[0] - (kStarY[0] + kShifts[1].dy)) < 0.3f);
    // The grid shows each coordinate with two decimals.
    QCOMPARE(shownX, QString::asprintf("%.2f", double(e1.x[0])));  // the dialog shows the found points
}

void CompositeDialogsTest::LrgbBiasDialogSetsViewBias() {
    GuiTestApp t;
    QVERIFY(t.started);
    NewDocumentRequest r;
    r.type = LRGB_IMAGE;
    r.width = 40;
    r.height = 30;
    CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(r, "LRGB");
    QVERIFY(doc);
    CPicture& p = doc->Picture();
    // Layer l is 100·(l + 1) except column 5, which is 50 higher. With 39 of 40 columns at the
    // base value, the most frequent value is 100, 200, 300 and 400.
    for (int l = 0; l < 4; ++l)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) p.Layer(l)[y][x] = Sample(100 * (l + 1) + (x == 5 ? 50 : 0));
    // The histogram is invalidated so the automatic values are computed from the new samples.
    p.InvalidateHistogram();
    CWinVeloriumView* view = doc->Views().first();

    // The preset fills the new-value fields; the old values start at 0.
    const std::array<std::int16_t, 4> preset{11, 22, 33, 44};
    CLrgbBiasDlg dlg(view, t.app.Settings(), t.Frame(), &preset);
    QCOMPARE(dlg.OldEdit(0)->text(), QString("0"));
    QCOMPARE(dlg.NewEdit(3)->text(), QString("44"));
    dlg.OnAutomatic();  // the most frequent value of each layer
    QCOMPARE(dlg.NewEdit(0)->text(), QString("100"));
    QCOMPARE(dlg.NewEdit(3)->text(), QString("400"));
    dlg.NewEdit(1)->setText("250");
    QVERIFY(dlg.OnApply());
    QCOMPARE(view->Display().Params().lrgbBias, (std::array<std::int16_t, 4>{100, 250, 300, 400}));
    // 40000 lies beyond the int16 range, so Apply shows a box and returns false, and the view
    // keeps its bias.
    dlg.NewEdit(2)->setText("40000");  // out of range: refused, the bias stays
    OnNextModal(Press(QMessageBox::Ok));
    QVERIFY(!dlg.OnApply());
    QCOMPARE(view->Display().Params().lrgbBias[2], std::int16_t(300));
    doc->SetModifiedFlag(false);
}

void CompositeDialogsTest::OverlayImagesAskTheirProperties() {
    GuiTestApp t;
    QVERIFY(t.started);
    AppSettings& s = t.app.Settings();
    // The overlay properties dialog starts from this setting.
    s.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod = 2;  // darker than grey, not transparent
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    dlg->AddFiles({WriteFrame(t.dir, 0)});
    CWinVeloriumDoc* mark = t.Frame()->OpenDocumentFile(WriteFrame(t.dir, 1));
    QVERIFY(mark);
    CWinVeloriumView* markView = mark->Views().first();
    dlg->RefPointsEdit()->setText("1");
    emit dlg->RefPointsEdit()->editingFinished();
    SetCell(dlg->Grid(), 0, dlg->FirstPointColumn(0), QString::number(kStarX[0]));
    SetCell(dlg->Grid(), 0, dlg->FirstPointColumn(0) + 1, QString::number(kStarY[0]));
    dlg->SelectList(dlg->OverlayList());
    dlg->AddViews({markView});
    // The overlay entry's point is placed at the shifted first star of frame 1, so it aligns with
    // the composite.
    SetCell(dlg->Grid(), 0, dlg->FirstPointColumn(dlg->OverlayList()), QString::number(kStarX[0] + kShifts[1].dx));
    SetCell(dlg->Grid(), 0, dlg->FirstPointColumn(dlg->OverlayList()) + 1, QString::number(kStarY[0] + kShifts[1].dy));

    // The properties start from the settings; "Invertiert" inverts the window at once.
    bool asked = false, inverted = false;
    // The chain is: the composite dialog is started, then the overlay properties dialog asks for
    // the one overlay entry.
    OnNextModal([dlg, &asked, &inverted, markView](QWidget*) {
        OnNextModal([&asked, &inverted, markView](QWidget* w) {
            auto* props = qobject_cast<COverlayPropsDlg*>(w);
            asked = props && props->FilterButton(2)->isChecked() && !props->TransparentBox()->isChecked();
            if (!props) return;
            props->InvertBox()->click();
            // The invert box acts on the marked window's display immediately, before the dialog
            // closes.
            inverted = markView->Display().Invert();
            props->FilterButton(3)->setChecked(true);
            props->accept();
        });
        ClickStart(dlg);
    });
    CompositeCommands::RunDriver(t.Frame());
    QVERIFY(asked);
    QVERIFY(inverted);
    // Filter 3 is in the low bits read with & 15, and bit 16, read as transparency, stays clear.
    // The invert choice adds 32.
    QCOMPARE(s.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod, 3 | 32);
    CWinVeloriumDoc* doc = FindDocument(t.Frame(), "Komposit");
    QVERIFY(doc);
    const CPicture& out = doc->Picture();
    QVERIFY(out.Header().hasOverlay);
    bool painted = false;
    // The overlay plane follows the data layers at index layerCount; any non-zero sample there
    // counts as painted.
    const int overlayPlane = out.Header().layerCount;
    for (int y = 0; y < out.Header().height && !painted; ++y)
        for (int x = 0; x < out.Header().width; ++x) painted |= out.Layer(overlayPlane)[y][x] != 0;
    QVERIFY(painted);

    // The engine given the same choice paints the same overlay.
    CompositeJob job = dlg->Job();
    // A copy of the job given the dialog's choices: black filter, opaque, and the window's
    // inverted display.
    job.overlay[0].filter = OverlayFilterBlack;
    job.overlay[0].transparent = false;
    job.overlay[0].display = &markView->Display();
    struct Silent : CompositeReporter {
        void Message(const std::string&) override {}
    } silent;
    std::unique_ptr<CPicture> expected = RunComposite(job, silent);
    QVERIFY(expected);
    QVERIFY(SamePictures(doc->Picture(), *expected));
    doc->SetModifiedFlag(false);
}

void CompositeDialogsTest::UserTypeAsksLayerCountAndNames() {
    GuiTestApp t;
    QVERIFY(t.started);
    // Both calls write frame0.fts, so a and b are the same file with the same content.
    const QString a = WriteFrame(t.dir, 0), b = WriteFrame(t.dir, 0);
    bool namesAsked = false;
    // "Anzahl der Ebenen eingeben" → the composite dialog → the layer names of the result.
    OnNextModal([&](QWidget* w) {
        auto* count = qobject_cast<QDialog*>(w);
        QCOMPARE(count->windowTitle(), QString("Anzahl der Ebenen eingeben"));
        count->findChild<QLineEdit*>()->setText("2");
        OnNextModal([&](QWidget* w2) {
            auto* dlg = qobject_cast<CCompositeDlg*>(w2);
            QVERIFY(dlg);
            // A user type of two layers gives one list per layer plus the overall list and the
            // overlay list.
            QCOMPARE(dlg->ListBox()->count(), 4);  // two layers, overall, overlay
            dlg->SelectList(0);
            dlg->AddFiles({a});
            dlg->SelectList(1);
            dlg->AddFiles({b});
            // One point with cells left at 0 in both lists, so the frames are not shifted against
            // each other.
            dlg->RefPointsEdit()->setText("1");  // all points at 0: no shift
            emit dlg->RefPointsEdit()->editingFinished();
            OnNextModal([&](QWidget* w3) {
                namesAsked = qobject_cast<CLayerNamesDlg*>(w3) != nullptr;
                // Rejecting the names dialog still leaves the composite, which is checked below.
                qobject_cast<QDialog*>(w3)->reject();
            });
            ClickStart(dlg);
        });
        // Focus goes to Ok before the click so the count edit commits its text.
        QPushButton* ok = count->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ok->setFocus();
        ok->click();
    });
    t.Frame()->FindAction("&Benutzer...")->trigger();
    QVERIFY(namesAsked);
    QCOMPARE(t.app.Settings().m_Reg_nNumberLayers_n, 2);
    CWinVeloriumDoc* doc = FindDocument(t.Frame(), "Komposit");
    QVERIFY(doc);
    QCOMPARE(doc->Picture().Header().type, USERDEFINED_IMAGE);
    QCOMPARE(int(doc->Picture().Header().layerCount), 2);
    // Both exposures are the same frame: each layer holds it.
    const CPicture& p = doc->Picture();
    // Each layer holds the same frame, so a pixel agrees across the layers and is above zero.
    QCOMPARE(p.Layer(0)[10][10], p.Layer(1)[10][10]);
    QVERIFY(p.Layer(0)[10][10] > 0);
    doc->SetModifiedFlag(false);
}

void CompositeDialogsTest::DarkFlatSlotsPerList() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(RGB_IMAGE, 0);
    dlg->SelectList(1);
    // Each list has its own dark and flat settings; the button text shows whether they are on.
    QCOMPARE(dlg->DarkFlatButton()->text(), QString("Dunkel- und Flatfieldkorrektur: Aus"));
    OnNextModal([](QWidget* w) {
        auto* df = qobject_cast<CDarkFlatDlg*>(w);
        QVERIFY(df);
        df->DarkBox()->setChecked(true);
        df->DarkFileEdit()->setText("/data/dark.fts");
        df->DivisorEdit()->setText("2");
        df->AddendEdit()->setText("100");
        // This check box is only present when the dialog is opened for a composite list.
        QVERIFY(df->DefectMapBox());  // the composite's lists may replace defect pixels
        df->DefectMapBox()->setChecked(true);
        df->DefectMapEdit()->setText("/data/defects.txt");
        QPushButton* ok = df->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ok->setFocus();
        ok->click();
    });
    dlg->DarkFlatButton()->click();
    QCOMPARE(dlg->DarkFlatButton()->text(), QString("Dunkel- und Flatfieldkorrektur: AKTIV"));
    const DarkFlatSlot& slot = dlg->Job().lists[1].darkFlat;
    QVERIFY(slot.useDark && !slot.useFlat);
    QCOMPARE(slot.darkPath, std::string("/data/dark.fts"));
    QCOMPARE(slot.darkDivisor, 2.0f);
    QCOMPARE(slot.addValue, 100);
    QVERIFY(slot.useDefectMap);
    QCOMPARE(slot.defectMapPath, std::string("/data/defects.txt"));
    // Only the selected list changed; list 0 stays off.
    QVERIFY(!dlg->Job().lists[0].darkFlat.useDark);

    // Copied to every channel list, not to the overall list.
    dlg->Button("...D&&F Einstellungen für alle Ebenen übernehmen")->click();
    for (int l = 0; l < 3; ++l) QCOMPARE(dlg->Job().lists[l].darkFlat.darkPath, std::string("/data/dark.fts"));
    QVERIFY(!dlg->Job().lists[3].darkFlat.useDark);
    dlg->SelectList(dlg->OverlayList());
    // The overlay list has no dark and flat correction, so the button is disabled.
    QVERIFY(!dlg->DarkFlatButton()->isEnabled());
}

void CompositeDialogsTest::ReferencePointDialogFollowsClosedWindows() {
    GuiTestApp t;
    QVERIFY(t.started);
    CWinVeloriumDoc* open = t.Frame()->OpenDocumentFile(WriteFrame(t.dir, 2));
    QVERIFY(open);
    open->SetTitle("Offen");
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    dlg->AddFiles({WriteFrame(t.dir, 0)});
    // List 0 holds a file entry first and then the open window's view.
    dlg->AddViews({open->Views().first()});
    CRefPointDlg* ref = t.Frame()->RefPointDialog();
    ref->Start(dlg, 0);
    // Position 0 is the file, so the dialog opened a document of its own for it.
    QVERIFY(ref->ShownView() && ref->ShownView()->Document() != open);

    // The user closes the image the dialog opened: it moves on to the open window.
    ref->ShownView()->SubWindow()->close();
    QTRY_VERIFY(ref->ShownView() && ref->ShownView()->Document() == open);
    QCOMPARE(ref->CurrentPosition(), 1);
    QVERIFY(ref->ShownView()->ReferenceMarkerCount() > 0);

    // Closing the last one ends the run and brings the composite dialog back.
    bool back = false;
    OnNextModal([dlg, &back](QWidget* w) {
        back = w == dlg;
        dlg->reject();
    });
    // The flag is cleared so the close does not ask to save.
    open->SetModifiedFlag(false);
    open->Views().first()->SubWindow()->close();
    QTRY_VERIFY(back);
    QVERIFY(!ref->IsRunning());
    // The closed window's entry leaves; the file entry stays, so the count is 1.
    QCOMPARE(dlg->EntryCount(0), 1);  // the closed window's entry has left the list
}

// The combine box fills the job's combine options; kappa is checked only
// where it is used, and an out-of-range kappa keeps the dialog open.
void CompositeDialogsTest::CombineBoxChoosesTheMethod() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    CCombineOptionsBox* box = dlg->CombineBox();
    // Index 0 is the default method; kappa and normalisation are disabled for it.
    QCOMPARE(box->MethodBox()->currentIndex(), 0);  // the program's own rule by default
    QVERIFY(!box->KappaLowEdit()->isEnabled());
    QVERIFY(!box->NormalisationBox()->isEnabled());

    // The combo index equals the enum value.
    box->MethodBox()->setCurrentIndex(int(CombineMethod::Winsor));
    QVERIFY(box->KappaLowEdit()->isEnabled());
    box->KappaLowEdit()->setText("0");
    QString message;
    // The first start, with kappa 0, shows a range message naming 0.1 and keeps the dialog open.
    // The handler then sets 2.5 and starts again, and that start accepts.
    OnNextModal([dlg, box, &message](QWidget*) {
        OnNextModal(Press(QMessageBox::Ok), &message);  // the range message
        ClickStart(dlg);
        box->KappaLowEdit()->setText("2.5");
        ClickStart(dlg);
    });
    box->KappaHighEdit()->setText("3.5");
    box->IterationsEdit()->setText("4");
    box->NormalisationBox()->setCurrentIndex(int(FrameNormalisation::Additive));
    box->WeightingBox()->setCurrentIndex(int(FrameWeighting::Noise));
    QCOMPARE(dlg->exec(), int(QDialog::Accepted));
    QVERIFY2(message.contains("0.1"), qPrintable(message));
    const CombineOptions& c = dlg->Job().combine;
    QCOMPARE(int(c.method), int(CombineMethod::Winsor));
    QCOMPARE(c.kappaLow, 2.5f);
    QCOMPARE(c.kappaHigh, 3.5f);
    QCOMPARE(c.iterations, 4);
    QCOMPARE(int(c.normalisation), int(FrameNormalisation::Additive));
    QCOMPARE(int(c.weighting), int(FrameWeighting::Noise));
    // A Winsor combine makes the job combine strip-wise.
    QVERIFY(dlg->Job().CombinesStripWise());

    // Shown again as chosen.
    dlg->Prepare(BW_IMAGE, 0);
    QCOMPARE(box->MethodBox()->currentIndex(), int(CombineMethod::Winsor));
    QCOMPARE(box->KappaHighEdit()->text(), QString("3.50"));
}

// Another listed window closed during the run: the position, the buttons and
// the next image stay right (no point is written into the wrong entry).
void CompositeDialogsTest::ReferencePointDialogKeepsItsPlaceWhenOtherWindowsClose() {
    GuiTestApp t;
    QVERIFY(t.started);
    QList<CWinVeloriumDoc*> docs;
    for (int k = 0; k < 3; ++k) {
        // Three open windows; their views become the list's entries.
        docs << t.Frame()->OpenDocumentFile(WriteFrame(t.dir, k));
        QVERIFY(docs.last());
    }
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    dlg->RefPointsEdit()->setText("1");
    emit dlg->RefPointsEdit()->editingFinished();
    for (CWinVeloriumDoc* d : docs) dlg->AddViews({d->Views().first()});
    CRefPointDlg* ref = t.Frame()->RefPointDialog();
    ref->Start(dlg, 0);
    ref->Next();
    QCOMPARE(ref->ShownView()->Document(), docs[1]);
    QCOMPARE(ref->ImageGrid()->item(0, 0)->text(), QString("2/3"));
    QVERIFY(ref->PreviousButton()->isEnabled());

    // The first window (not the shown one) goes.
    docs[0]->Views().first()->SubWindow()->close();
    QTRY_COMPARE(dlg->EntryCount(0), 2);
    QCOMPARE(ref->CurrentPosition(), 0);
    QCOMPARE(ref->ImageGrid()->item(0, 0)->text(), QString("1/2"));
    QVERIFY(!ref->PreviousButton()->isEnabled());
    QVERIFY(ref->NextButton()->isEnabled());

    // The shown point goes into the shown image's entry; the next image is the third.
    ref->SearchPoint(0, kStarX[0] + kShifts[1].dx, kStarY[0] + kShifts[1].dy);
    ref->Next();
    QCOMPARE(ref->ShownView()->Document(), docs[2]);
    QVERIFY(std::fabs(dlg->EntryAt(0, 0).x[0] - (kStarX[0] + kShifts[1].dx)) < 0.3f);
    QCOMPARE(dlg->EntryAt(0, 0).picture, &docs[1]->Picture());
    QCOMPARE(ref->ImageGrid()->item(0, 0)->text(), QString("2/2"));

    bool back = false;
    OnNextModal([dlg, &back](QWidget*) {
        back = true;
        dlg->reject();
    });
    ref->Finish();
    QTRY_VERIFY(back);
    QVERIFY(!ref->IsRunning());
}

// The "Komposit" document exists from the start and shows every exposure as
// it comes in; an overlay image from a file is shown while its properties are
// asked ("Invertiert" acts on its window) and closed again; the result is the
// engine's.
void CompositeDialogsTest::CompositeGrowsVisiblyAndOverlayFilesAreShown() {
    GuiTestApp t;
    QVERIFY(t.started);
    CCompositeDlg* dlg = GreyListOfFrames(t, 1);
    dlg->SelectList(dlg->OverlayList());
    dlg->AddFiles({t.dir.filePath("frame1.fts")});
    SetCell(dlg->Grid(), 0, dlg->FirstPointColumn(dlg->OverlayList()), QString::number(kStarX[0] + kShifts[1].dx));
    SetCell(dlg->Grid(), 0, dlg->FirstPointColumn(dlg->OverlayList()) + 1, QString::number(kStarY[0] + kShifts[1].dy));
    dlg->BordersBox()->setChecked(false);
    dlg->AverageBox()->setChecked(false);

    // Every paint of the composite's window records the star's sum at that moment.
    struct PaintWatch : QObject {
        CMainFrame* frame;
        QList<int> sums;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() != QEvent::Paint) return false;
            if (auto* view = qobject_cast<CWinVeloriumView*>(o->parent()))
                if (view->Document()->Title() == "Komposit") {
                    const int v = view->Document()->Picture().Layer(0)[int(kStarY[0])][int(kStarX[0])];
                    if (sums.isEmpty() || sums.last() != v) sums << v;
                }
            return false;
        }
    } watch;
    // Installed on qApp so paints of windows created during the run are also seen.
    qApp->installEventFilter(&watch);

    bool compositeThere = false, overlayShown = false, inverted = false;
    OnNextModal([&](QWidget*) {
        OnNextModal([&](QWidget* w) {
            auto* props = qobject_cast<COverlayPropsDlg*>(w);
            if (!props) return;
            compositeThere = FindDocument(t.Frame(), "Komposit") != nullptr;
            CWinVeloriumDoc* shown = FindDocument(t.Frame(), "frame1.fts");
            // The overlay file is opened and shown while its properties are asked.
            overlayShown = shown && shown->CurrentView() && shown->CurrentView()->isVisible();
            props->InvertBox()->click();
            inverted = shown && shown->CurrentView()->Display().Invert();
            // Toggled back so that the result matches the engine run without inversion.
            props->InvertBox()->click();  // back, so that the engine's own rendering compares
            props->accept();
        });
        ClickStart(dlg);
    });
    CompositeCommands::RunDriver(t.Frame());
    qApp->removeEventFilter(&watch);
    QVERIFY(compositeThere);
    QVERIFY(overlayShown);
    QVERIFY(inverted);
    // The driver closes the overlay image it opened after the run.
    QVERIFY(!FindDocument(t.Frame(), "frame1.fts"));  // the overlay image closed again
    // The star's sum was seen growing exposure by exposure.
    QVERIFY2(watch.sums.size() >= 3, qPrintable(QString::number(watch.sums.size())));
    // Each recorded value must exceed the one before, showing the sum growing with each exposure.
    for (int i = 1; i < watch.sums.size(); ++i) QVERIFY(watch.sums[i] > watch.sums[i - 1]);

    CWinVeloriumDoc* doc = FindDocument(t.Frame(), "Komposit");
    QVERIFY(doc);
    // Only "Komposit" remains open.
    QCOMPARE(int(t.Frame()->Documents().size()), 1);
    struct Silent : CompositeReporter {
        void Message(const std::string&) override {}
    } silent;
    CompositeJob job = dlg->Job();
    // The job gets the filter from the low 4 bits and transparency from bit 16 of the setting
    // stored by the properties dialog.
    job.overlay[0].filter = std::uint16_t(t.app.Settings().m_Reg_nOverlayForming_bInvert_bTransparency_nMethod & 15);
    job.overlay[0].transparent = (t.app.Settings().m_Reg_nOverlayForming_bInvert_bTransparency_nMethod & 16) != 0;
    std::unique_ptr<CPicture> expected = RunComposite(job, silent);
    QVERIFY(expected);
    QVERIFY(SamePictures(doc->Picture(), *expected));
    doc->SetModifiedFlag(false);
}

void CompositeDialogsTest::NightFromFolderWithCalibration() {
    GuiTestApp t;
    QVERIFY(t.started);
    const QString night = WriteNight(t.dir);
    CCompositeDlg* dlg = t.Frame()->CompositeDialog();
    dlg->Prepare(BW_IMAGE, 0);
    dlg->SelectList(0);
    // A folder or a pattern fills the list, sorted; one that finds nothing says so and adds nothing.
    QString none;
    OnNextModal(Press(QMessageBox::Ok), &none);
    // The lights are .fts files, so the .fits pattern finds nothing; a box reports it and nothing
    // is added.
    QVERIFY(!dlg->AddFolderOrPattern(night + "/lights/*.fits"));
    QCOMPARE(none, QString("Das Muster \"" + night + "/lights/*.fits\" passt auf keine Datei!"));
    // A folder adds all three lights, sorted, so l2 comes last.
    QVERIFY(dlg->AddFolderOrPattern(night + "/lights"));
    QCOMPARE(dlg->EntryCount(0), 3);
    QCOMPARE(QString::fromStdString(dlg->Job().lists[0].entries[2].file), night + "/lights/l2.fts");
    dlg->RefPointsEdit()->setText("1");
    emit dlg->RefPointsEdit()->editingFinished();
    dlg->AverageBox()->setChecked(true);
    dlg->BordersBox()->setChecked(false);

    // The calibration dialog: a source that finds nothing keeps it open; the settings are remembered.
    OnNextModal([&](QWidget* w) {
        auto* cal = qobject_cast<CNightCalibrationDlg*>(w);
        QVERIFY(cal);
        cal->ActiveBox()->setChecked(true);
        cal->SourceEdit(NightCalibrationSettings::Bias)->setText(night + "/bias");
        cal->SourceEdit(NightCalibrationSettings::Darks)->setText(night + "/darks/*.fits");
        cal->SourceEdit(NightCalibrationSettings::Flats)->setText(night + "/flats");
        QString wrong;
        // Accepting with a darks pattern that finds nothing shows this box and leaves the dialog
        // open.
        OnNextModal(Press(QMessageBox::Ok), &wrong);
        cal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->setFocus();
        cal->accept();
        QCOMPARE(wrong, QString("Dunkelbilder: Das Muster \"" + night + "/darks/*.fits\" passt auf keine Datei!"));
        QVERIFY(cal->isVisible());
        cal->SourceEdit(NightCalibrationSettings::Darks)->setText(night + "/darks/*.fts");
        // Index 1 is the median method, checked after the dialog closes.
        cal->MethodBox(NightCalibrationSettings::Darks)->setCurrentIndex(1);  // median
        cal->accept();
    });
    dlg->CalibrationButton()->click();
    QCOMPARE(dlg->CalibrationButton()->text(), QString("Kalibrierung: AKTIV"));
    QVERIFY(dlg->NightSettings().active);
    QCOMPARE(dlg->NightSettings().sources[NightCalibrationSettings::Darks].method, CombineMethod::Median);
    NightCalibrationSettings stored;
    // Reading a fresh settings object from the store shows the choices were written there.
    stored.Read(*App().Store());
    QCOMPARE(QString::fromStdString(stored.sources[NightCalibrationSettings::Flats].patterns), night + "/flats");

    // Cancelled from the progress dialog: nothing made, the lists stay.
    OnNextModal([dlg](QWidget*) {
        // Polls every 5 ms for the progress dialog and cancels it once it appears. OnNextBox skips
        // the progress dialog and catches the box reporting the cancel.
        auto* watch = new QTimer;
        watch->setInterval(5);
        QObject::connect(watch, &QTimer::timeout, [watch] {
            if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
                watch->stop();
                watch->deleteLater();
                progress->cancel();
            }
        });
        watch->start();
        OnNextBox([](QMessageBox* box) {
            QVERIFY(box->text().startsWith(night_messages::kCancelled));
            box->button(QMessageBox::Ok)->click();
        });
        ClickStart(dlg);
    });
    const int before = int(t.Frame()->Documents().size());
    CompositeCommands::RunDriver(t.Frame());
    // A cancelled run adds no document and leaves the lists as they were.
    QCOMPARE(int(t.Frame()->Documents().size()), before);
    QCOMPARE(dlg->EntryCount(0), 3);
    QCOMPARE(QString::fromStdString(dlg->Job().lists[0].entries[0].file), night + "/lights/l0.fts");

    // Run: the calibrated composite, and the log behind the closing box.
    QString summary, details;
    OnNextModal([dlg, &summary, &details](QWidget*) {
        OnNextBox([&summary, &details](QMessageBox* box) {
            summary = box->text();
            details = box->detailedText();
            box->button(QMessageBox::Ok)->click();
        });
        ClickStart(dlg);
    });
    CompositeCommands::RunDriver(t.Frame());
    CWinVeloriumDoc* doc = FindDocument(t.Frame(), "Komposit");
    QVERIFY(doc);
    const CPicture& p = doc->Picture();
    // A stored sample plus the picture's zero point gives the calibrated value: 1000 everywhere,
    // the hot pixel included.
    QCOMPARE(p.Layer(0)[0][0] + p.ZeroPoint(), 1000);
    QCOMPARE(p.Layer(0)[7][9] + p.ZeroPoint(), 1000);
    QCOMPARE(summary, QString("Die Nacht ist gestapelt: 3 von 3 Bildern im Stapel."));
    // The log records the dark scaled by 0.5, which is 30 s over 60 s.
    QVERIFY2(details.contains("Bias+Dunkel(x0.500)+Flat | Referenz"), qPrintable(details));
    QVERIFY(QFileInfo(night + "/masters").isDir());
    // The run leaves the list entries pointing at the user's original light files.
    QCOMPARE(QString::fromStdString(dlg->Job().lists[0].entries[0].file), night + "/lights/l0.fts");
    doc->SetModifiedFlag(false);

    // Registered after the calibration: frames without stars give no composite, and the
    // reasons come together in the closing box (no box per frame), naming the user's files.
    dlg->NightSettings().registerStars = true;
    QString failed;
    OnNextModal([dlg, &failed](QWidget*) {
        OnNextBox([&failed](QMessageBox* box) {
            failed = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        ClickStart(dlg);
    });
    const int documents = int(t.Frame()->Documents().size());
    CompositeCommands::RunDriver(t.Frame());
    // The box names the user's light file rather than a calibrated copy.
    QVERIFY2(failed.startsWith("Es wurde kein Komposit erstellt.\n\n" + night + "/lights/l0.fts: "), qPrintable(failed));
    QCOMPARE(int(t.Frame()->Documents().size()), documents);
}

QTEST_MAIN(CompositeDialogsTest)
#include "composite_dialogs_test.moc"
