// The tool windows, their management by the main window, the clipboard and
// printing to a PDF file.
#include <algorithm>

#include <QLabel>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>

#include "core/display/photometry.h"
#include "core/settings/app_settings.h"
#include "core/display/scaling.h"
#include "core/display/stretch.h"
#include "core/display/zoom_navigator.h"
#include "core/processing/rotate_mirror.h"
#include "gui/app/image_info_dlg.h"
#include "gui/app/tool_manager.h"
#include "gui/display/histogram_dlg.h"
#include "gui/display/photometry_dlg.h"
#include "gui/display/print_setup_dlg.h"
#include "gui/display/scaling_dlg.h"
#include "gui/display/view_clipboard.h"
#include "gui/display/view_print.h"
#include "gui/display/win_velorium_view.h"
#include "gui/display/zoom_navigator_dlg.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/gui/gui_test_app.h"

namespace {

// A new document whose samples come from `value(layer, x, y)`, shown in a view
// scaled as if it had been opened that way.
CWinVeloriumView* MakePicture(GuiTestApp& t, ImageType type, int w, int h,
                              const std::function<int(int, int, int)>& value, const QString& title) {
    // The request holds sizes as std::uint16_t, so w and h must fit that type.
    NewDocumentRequest r;
    r.type = type;
    r.width = std::uint16_t(w);
    r.height = std::uint16_t(h);
    CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(r, title);
    // CreateNewDocument can return null; then no view is made and nullptr goes back.
    if (!doc) return nullptr;
    CPicture& p = doc->Picture();
    // Every layer is filled, three for an RGB picture as the tests show, by calling value with
    // layer, column and row; samples are addressed [row][column].
    for (int l = 0; l < p.Header().layerCount; ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.Layer(l)[y][x] = Sample(value(l, x, y));
    // The samples were written directly, so the cached histogram is marked stale to be recounted
    // from them.
    p.InvalidateHistogram();
    // Filling the samples must not leave the new document counted as changed.
    doc->SetModifiedFlag(false);
    // A new document already has its view; the first one is returned.
    CWinVeloriumView* view = doc->Views().first();
    // Scaling is set up afresh from the filled samples, as if the picture had just been opened,
    // and the view is redrawn.
    view->Display().InitFrom(nullptr);
    view->Refresh(false);
    return view;
}

void Activate(GuiTestApp& t, CWinVeloriumView* view) {
    // Making the sub-window active is not enough for the checks: the pending events run next, so
    // the tools have followed the new view.
    t.Frame()->MdiArea()->setActiveSubWindow(view->SubWindow());
    QCoreApplication::processEvents();
}

// Leaves an edit as the user would: new text, then the focus moves on.
void EnterText(QLineEdit* edit, const QString& text) {
    // setText clears the edit's modified flag; setting it again restores what typing would leave,
    // for slots that look at it.
    edit->setText(text);
    edit->setModified(true);
    // No focus change happens in a test, so editingFinished is emitted by hand.
    emit edit->editingFinished();
}

}  // namespace

// Qt Test runs each private slot as a test case, and each case builds its own GuiTestApp.
class ToolsTest : public QObject {
    Q_OBJECT
private slots:
    void FirstStartOpensEveryToolAndTheyFollowTheActiveView() {
        GuiTestApp t;
        CToolManager& tools = t.Frame()->Tools();
        // No positions stored yet: every tool opens at its place at the screen edge.
        for (int i = 0; i < kToolCount; ++i) QVERIFY(tools.IsShown(ToolKind(i)));
        // With no picture open, controls that need a view are disabled.
        QVERIFY(!tools.Histogram()->ScrollBar()->isEnabled());
        QVERIFY(!tools.ImageInfo()->Edit("exposure")->isEnabled());

        // A flat grey picture of value 500, and an RGB one where layer l at column x holds l × 100
        // + x.
        CWinVeloriumView* grey = MakePicture(t, BW_IMAGE, 100, 100, [](int, int, int) { return 500; }, "grau");
        CWinVeloriumView* rgb =
            MakePicture(t, RGB_IMAGE, 200, 150, [](int l, int x, int) { return l * 100 + x; }, "farbig");
        Activate(t, grey);
        // Every tool follows the active sub-window.
        for (int i = 0; i < kToolCount; ++i) QCOMPARE(tools.GetTool(ToolKind(i))->View(), grey);
        QCOMPARE(tools.ImageInfo()->SizeText(), QString("100 x 100 Pixel"));
        QCOMPARE(tools.ImageInfo()->TypeText(), QString("Graubild"));
        // A grey picture: all three histogram channels, not switchable; no weights.
        for (int k = 0; k < 3; ++k) {
            QVERIFY(tools.Histogram()->ChannelBox(k)->isChecked());
            QVERIFY(!tools.Histogram()->ChannelBox(k)->isEnabled());
            QVERIFY(!tools.Scaling()->WeightEdit(k)->isEnabled());
        }
        Activate(t, rgb);
        for (int i = 0; i < kToolCount; ++i) QCOMPARE(tools.GetTool(ToolKind(i))->View(), rgb);
        QCOMPARE(tools.ImageInfo()->SizeText(), QString("200 x 150 Pixel"));
        QCOMPARE(tools.ImageInfo()->LayersText(), QString("3"));
        QVERIFY(tools.Histogram()->ChannelBox(0)->isEnabled());
        QVERIFY(tools.Scaling()->WeightEdit(0)->isEnabled());
        // Closing a view: nothing follows it any more.
        rgb->SubWindow()->close();
        // Closing takes effect through events, so they run before the tools are checked.
        QCoreApplication::processEvents();
        // The loop index is the failure message, naming the tool that still holds the closed view.
        for (int i = 0; i < kToolCount; ++i) QVERIFY2(tools.GetTool(ToolKind(i))->View() != rgb, std::to_string(i).c_str());
        grey->SubWindow()->close();
        QCoreApplication::processEvents();
        // With the last view gone every tool is detached, and the scaling fields are disabled.
        for (int i = 0; i < kToolCount; ++i) QCOMPARE(tools.GetTool(ToolKind(i))->View(), nullptr);
        QVERIFY(!tools.Scaling()->BlackEdit(0)->isEnabled());
    }

    void HideShowArrangeAndRememberedPlaces() {
        GuiTestApp t;
        CMainFrame* f = t.Frame();
        CToolManager& tools = f->Tools();
        // Two tools are closed before hiding, to show that hiding and showing again does not bring
        // them back.
        tools.CloseTool(ToolKind::Scaling);
        tools.CloseTool(ToolKind::ImageInfo);
        // The menu's check marks are refreshed from the tools' state before they are read.
        f->UpdateActions();
        QVERIFY(!f->FindAction("Ska&lierung")->isChecked());
        QVERIFY(f->FindAction("&Histogramm")->isChecked());
        f->FindAction("Tools &ausblenden")->trigger();
        // After hiding, a tool is visible exactly when HiddenWithTools is false for its kind.
        for (int i = 0; i < kToolCount; ++i)
            QCOMPARE(tools.GetTool(ToolKind(i))->isVisible(), !HiddenWithTools(ToolKind(i)));
        // While hidden the items are disabled and show what will reopen.
        QVERIFY(!f->FindAction("&Histogramm")->isEnabled());
        QVERIFY(f->FindAction("&Histogramm")->isChecked());
        QVERIFY(!f->FindAction("Ska&lierung")->isChecked());
        // The second trigger shows again only the tools that were open before hiding.
        f->FindAction("Tools &ausblenden")->trigger();
        QVERIFY(tools.IsShown(ToolKind::ZoomNavigator) && tools.IsShown(ToolKind::Histogram) &&
                tools.IsShown(ToolKind::Photometry));
        QVERIFY(!tools.IsShown(ToolKind::Scaling) && !tools.IsShown(ToolKind::ImageInfo));
        QVERIFY(tools.Histogram()->isVisible());

        // A floating tool keeps the place it was closed at and opens there again.
        AppSettings& s = t.app.Settings();
        tools.SetFloating(ToolKind::Histogram, true);
        // The floating frame is moved to (123, 234); closing it through the menu stores that
        // corner, packed, in the settings, and reopening puts the frame back there.
        tools.Histogram()->Frame()->setGeometry(QRect(QPoint(123, 234), tools.Histogram()->Frame()->size()));
        f->FindAction("&Histogramm")->trigger();
        QVERIFY(!tools.Histogram()->isVisible());
        QCOMPARE(s.m_Reg_nHistogram_WindowPoint, PackWindowPoint(123, 234));
        f->FindAction("&Histogramm")->trigger();
        QCOMPARE(tools.Histogram()->Frame()->geometry().topLeft(), QPoint(123, 234));

        // "Fenster Anordnen" opens every tool floating at its arranged place.
        f->FindAction("Fenster Anordnen")->trigger();
        // After arranging, every tool is open and floating, whatever its state before.
        for (int i = 0; i < kToolCount; ++i) QVERIFY(tools.IsShown(ToolKind(i)) && tools.GetTool(ToolKind(i))->IsFloating());
        QCOMPARE(tools.Histogram()->Frame()->geometry().topLeft(), QPoint(1, 300));
        QCOMPARE(tools.Photometry()->Frame()->geometry().topLeft(), QPoint(1, 95));

        // "Tools andocken" docks them again, none covering another.
        f->FindAction("Tools an&docken")->trigger();
        for (int i = 0; i < kToolCount; ++i) QVERIFY(tools.IsShown(ToolKind(i)) && !tools.GetTool(ToolKind(i))->IsFloating());

        // The open tools are recorded at exit and reopen at the next start.
        tools.CloseTool(ToolKind::Photometry);
        s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN = 1 << 5;  // the open help wizard keeps its bit
        f->close();
        // Closing the frame writes one bit per open tool; the closed photometry tool adds none,
        // and 0x20 set beforehand is kept, so only tool bits are rewritten.
        QCOMPARE(s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN, 0x20 | 0x01 | 0x02 | 0x04 | 0x10);
        for (int i = 0; i < kToolCount; ++i) QVERIFY(!tools.GetTool(ToolKind(i))->isVisible());
        // A second manager on the same frame and settings replays what a start does with the
        // stored bits.
        CToolManager again(*f, s);
        again.OpenFromBits(s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN);
        QVERIFY(!again.IsShown(ToolKind::Photometry));
        QVERIFY(again.IsShown(ToolKind::Histogram));
    }

    void HistogramRangesScrollBarAndBars() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(t, BW_IMAGE, 100, 100, [](int, int, int) { return 500; }, "h");
        Activate(t, view);
        CHistogramDlg* h = t.Frame()->Tools().Histogram();
        CPictureDisplay& d = view->Display();
        auto range = [&] { return std::pair<int, int>(d.HistogramLow(), d.HistogramHigh()); };

        // Zoom in halves the span about its middle: -32768..32767 becomes -16383..16384, and the
        // low edit follows at once.
        d.SetHistogramRange(-32768, 32767);
        h->OnZoomIn();
        QCOMPARE(range(), std::pair(-16383, 16384));
        QCOMPARE(h->LowEdit()->text(), QString("-16383"));
        d.SetHistogramRange(0, 1);
        // Zoom out doubles the span: 0..1 becomes -1..1.
        h->OnZoomOut();
        QCOMPARE(range(), std::pair(-1, 1));
        // A high value below the low one swaps them; both at the top keep one value apart.
        d.SetHistogramRange(100, 200);
        // 50 lies below the low value 100, so the pair becomes (50, 100).
        EnterText(h->HighEdit(), "50");
        QCOMPARE(range(), std::pair(50, 100));
        EnterText(h->HighEdit(), "32767");
        // With both at the top, the low value steps down one, giving (32766, 32767).
        EnterText(h->LowEdit(), "32767");
        QCOMPARE(range(), std::pair(32766, 32767));
        // Scroll bar: a line is an eighth of the span, a page the span.
        d.SetHistogramRange(0, 800);
        // Attach reads the range back into the scroll bar, which sits at low + 32768, here 0 +
        // 32768.
        h->Attach(view);
        QCOMPARE(h->ScrollBar()->value(), 32768);
        // With a span of 800, a line step moves the range by 100 to 100..900, and a page step back
        // by 800 gives -700..100.
        h->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(range(), std::pair(100, 900));
        h->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(range(), std::pair(-700, 100));
        // The low edit is checked only after pending events have run.
        QCoreApplication::processEvents();
        QCOMPARE(h->LowEdit()->text(), QString("-700"));
        // The scroll bar follows the new low value: -700 + 32768.
        QCOMPARE(h->ScrollBar()->value(), 32768 - 700);

        // The bars: a flat picture fills the column holding its value to the top, in grey.
        d.SetHistogramRange(400, 600);
        h->Attach(view);
        // The histogram, its bar picture and the curve are waited for, as they may be ready only
        // after events have run.
        QTRY_VERIFY(d.HistogramValid() && d.HistogramPictureValid() && d.CurveValid());
        // All 100 × 100 samples share one value, so a single bin holds 10000.
        QCOMPARE(int(view->Document()->Picture().Histogram().maxCount), 10000);
        const Bitmap& bars = d.HistogramBars();
        // The range 400..600 holds 201 values, and 500 falls at 100/201 of the width; for a bitmap
        // 201 pixels wide that is column 100.
        const int column = int((500 - 400) * double(bars.Width()) / 201);
        bool full = false;
        // One column either side allows for rounding; row 0 is the top, which a full column
        // reaches.
        for (int x = column - 1; x <= column + 1; ++x) full = full || bars.PixelColor(x, 0) == 0x5A5A5Au;
        QVERIFY(full);
        // Nothing changed: no repaint.
        QCoreApplication::processEvents();
        const int paints = h->PaintCount();
        // Attaching the same view again and repainting it must not repaint the histogram when
        // nothing changed.
        h->Attach(view);
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(h->PaintCount(), paints);
    }

    void ScalingPresetAndStepButtonsChangeTheTables() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(
            t, BW_IMAGE, 100, 100, [](int, int x, int y) { return (x * 37 + y * 101) % 4000; }, "s");
        Activate(t, view);
        CScalingDlg* s = t.Frame()->Tools().Scaling();
        CPictureDisplay& d = view->Display();
        // What "Deepsky" gives on a renderer of its own.
        CPictureDisplay reference;
        reference.Create(d.Picture(), nullptr);
        reference.InitFrom(nullptr);
        reference.AutoScale(AUTOSCALE_DEEPSKY);
        const auto tablesBefore = d.LookupTables();
        // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's
        // choice would emit it.
        s->PresetList()->setCurrentIndex(1);
        emit s->PresetList()->activated(1);
        QCOMPARE(d.Black(), reference.Black());
        QCOMPARE(d.White(), reference.White());
        // tablesBefore is a copy taken before the preset, so this compares the table contents.
        QVERIFY(d.LookupTables() != tablesBefore);
        QCOMPARE(s->PresetList()->currentIndex(), 0);  // back to "<auto-scaling...>"
        // The black edit shows the new value only after events have run, hence the waiting
        // compare.
        QTRY_COMPARE(s->BlackEdit(0)->text(), QString::number(reference.Black()[0]));

        // Brightness "+": both values down by a tenth of the range.
        const ChannelValues black = d.Black(), white = d.White();
        // step is a tenth of the black-to-white span of channel 0, rounded toward zero by integer
        // division.
        const int step = (white[0] - black[0]) / 10;
        s->StepButton(ScalingStep::BrightnessPlus)->click();
        QCOMPARE(int(d.Black()[0]), black[0] - step);
        QCOMPARE(int(d.White()[0]), white[0] - step);
        QTRY_COMPARE(s->WhiteEdit(0)->text(), QString::number(white[0] - step));
        // Gamma "+" to 4.05, then no further.
        EnterText(s->ExponentEdit(), "3.95");
        QCOMPARE(d.Exponent(), 3.95f);
        s->StepButton(ScalingStep::GammaPlus)->click();
        QVERIFY(std::abs(d.Exponent() - 4.05f) < 1e-4f);
        s->StepButton(ScalingStep::GammaPlus)->click();
        QVERIFY(std::abs(d.Exponent() - 4.05f) < 1e-4f);
        // A black value typed in.
        EnterText(s->BlackEdit(0), "-100");
        QCOMPARE(int(d.Black()[0]), -100);
        // Out of range: refused with the range in the message, nothing changes.
        QString message;
        // The handler presses OK on the message box and copies its text into message.
        OnNextModal(Press(QMessageBox::Ok), &message);
        // 40000 is beyond the range the message names, so the value stays -100.
        EnterText(s->BlackEdit(0), "40000");
        QCOMPARE(message, QString("Geben Sie eine ganze Zahl zwischen -32768 und 32767 ein."));
        QCOMPARE(int(d.Black()[0]), -100);
    }

    void ScalingStretchEntriesOfTheLookupTypeList() {
        GuiTestApp t;
        // Sky around 500 with a bright patch of 20000.
        CWinVeloriumView* view = MakePicture(t, BW_IMAGE, 80, 80, [](int, int x, int y) {
            // The patch covers x and y from 61 to 79, 19 × 19 pixels; the sky varies from 500 to
            // 520.
            return x > 60 && y > 60 ? 20000 : 500 + (x * 7 + y * 3) % 21;
        }, "st");
        Activate(t, view);
        CScalingDlg* s = t.Frame()->Tools().Scaling();
        CPictureDisplay& d = view->Display();
        QCOMPARE(s->LookupTypeList()->count(), int(LOOKUP_TYPE_COUNT));
        // The parameter edit stays disabled until a stretch kind is chosen.
        QVERIFY(!s->StretchParameterEdit()->isEnabled());
        emit s->LookupTypeList()->activated(LOOKUP_TYPE_MTF);
        QCOMPARE(d.Stretch().kind, STRETCH_MTF);
        // With MTF the white point moves to 20000, the brightest sample.
        QCOMPARE(int(d.White()[0]), 20000);
        QCOMPARE(s->LookupTypeList()->currentIndex(), int(LOOKUP_TYPE_MTF));
        QVERIFY(s->StretchParameterEdit()->isEnabled());
        QCOMPARE(s->StretchParameterEdit()->text(), QString("0.25"));
        // The background median goes to the target level (the lower median, as counted).
        std::vector<int> values;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) values.push_back(d.Picture()->Layer(0)[y][x]);
        std::sort(values.begin(), values.end());
        // For 6400 samples the index is 6401 / 2 − 1 = 3199, the lower of the two middle values;
        // kSampleOffset turns the sample into a lookup table index.
        const int median = values[(values.size() + 1) / 2 - 1] + kSampleOffset;
        // A target of 0.25 puts the median at about 64 in the table and 0.5 at about 128, with one
        // step either way allowed.
        QVERIFY(std::abs(int(d.LookupTables()[0][median]) - 64) <= 1);
        EnterText(s->StretchParameterEdit(), "0.5");
        QVERIFY(std::abs(int(d.LookupTables()[0][median]) - 128) <= 1);
        // Out of range for a target: refused, nothing changes.
        OnNextModal(Press(QMessageBox::Ok));
        // 2 is out of range for a target, so the target stays 0.5.
        EnterText(s->StretchParameterEdit(), "2");
        QCOMPARE(d.Stretch().target, 0.5f);

        emit s->LookupTypeList()->activated(LOOKUP_TYPE_ASINH);
        QCOMPARE(d.Stretch().kind, STRETCH_ASINH);
        EnterText(s->StretchParameterEdit(), "20");
        QCOMPARE(d.Stretch().parameter, 20.0f);
        // A level mode drops the stretch.
        emit s->LookupTypeList()->activated(1);
        QCOMPARE(d.Stretch().kind, STRETCH_LINEAR);
        QCOMPARE(d.GetLevelMode(), std::uint16_t(1));
        QVERIFY(!s->StretchParameterEdit()->isEnabled());
    }

    void DockLayoutIsRestoredAtTheNextStart() {
        QTemporaryDir dir;
        StartOptions options;
        options.splash = false;
        // Both starts share this settings file, so the second reads what the first left.
        options.settingsFile = dir.filePath("settings.ini");
        {
            // Each start uses a key of its own with the process id, so neither finds an earlier
            // instance under it.
            options.instanceKey = "dock-a-" + QString::number(QCoreApplication::applicationPid());
            CWinVeloriumApp app;
            QVERIFY(app.Start(options));
            CMainFrame* f = app.Frame();
            CToolManager& tools = f->Tools();
            // First start: docked, the picture area left free.
            QCOMPARE(f->dockWidgetArea(tools.Dock(ToolKind::Scaling)), Qt::RightDockWidgetArea);
            QCOMPARE(f->dockWidgetArea(tools.Dock(ToolKind::Photometry)), Qt::LeftDockWidgetArea);
            // Scaling is moved to the left and the histogram floated at (210, 150) before the
            // frame closes.
            f->addDockWidget(Qt::LeftDockWidgetArea, tools.Dock(ToolKind::Scaling));
            tools.SetFloating(ToolKind::Histogram, true);
            tools.OpenTool(ToolKind::Histogram);
            tools.Histogram()->Frame()->setGeometry(QRect(QPoint(210, 150), tools.Histogram()->Frame()->size()));
            f->close();
            // Shutdown ends the first application inside the block, before the second starts on
            // the same file.
            app.Shutdown();
        }
        options.instanceKey = "dock-b-" + QString::number(QCoreApplication::applicationPid());
        CWinVeloriumApp app;
        QVERIFY(app.Start(options));
        CToolManager& tools = app.Frame()->Tools();
        // The second start brings back the dock side, the floating state and the corner.
        QCOMPARE(app.Frame()->dockWidgetArea(tools.Dock(ToolKind::Scaling)), Qt::LeftDockWidgetArea);
        QVERIFY(tools.IsShown(ToolKind::Histogram));
        QVERIFY(tools.GetTool(ToolKind::Histogram)->IsFloating());
        QCOMPARE(tools.Histogram()->Frame()->geometry().topLeft(), QPoint(210, 150));
        app.Frame()->close();
    }

    // Under a real window manager (see run_with_wm.sh) the frame is not the
    // contents: a tool closed and opened again must stay exactly where it was.
    void ToolWindowsKeepTheirPlaceAcrossRestarts() {
        GuiTestApp t;
        CToolManager& tools = t.Frame()->Tools();
        // point refers into the application's settings, so it shows what each close stores.
        std::uint32_t& point = t.app.Settings().m_Reg_nScaling_WindowPoint;
        point = PackWindowPoint(300, 200);
        tools.SetFloating(ToolKind::Scaling, true);
        // Three rounds: if the window frame were counted into the stored place, each round would
        // shift it and the compare would fail.
        for (int restart = 0; restart < 3; ++restart) {
            tools.OpenTool(ToolKind::Scaling);
            QVERIFY(QTest::qWaitForWindowExposed(tools.Scaling()->Frame()));
            QTest::qWait(200);  // the window manager frames and places the window
            QCOMPARE(tools.Scaling()->Frame()->geometry().topLeft(), QPoint(300, 200));
            tools.CloseTool(ToolKind::Scaling);
            QCOMPARE(point, PackWindowPoint(300, 200));
        }
    }

    void PhotometryMeasuresAStarAndItsMagnitude() {
        GuiTestApp t;
        // Two point stars on a background of 100: 1000 and 100 above it.
        CWinVeloriumView* view = MakePicture(t, BW_IMAGE, 60, 41, [](int, int x, int y) {
            if (x == 15 && y == 20) return 1100;
            if (x == 45 && y == 20) return 200;
            return 100;
        }, "p");
        Activate(t, view);
        CToolManager& tools = t.Frame()->Tools();
        CPhotometryDlg* p = tools.Photometry();
        // Moving the mouse over (15, 20) makes the photometry tool measure there.
        tools.MouseMoved(view, 15, 20);
        std::int32_t total = 0;
        float ratios[3];
        const std::string expected =
            ApertureStatistics(view->Document()->Picture(), 15, 20, 1, 1, 11, 11, &view->Display(), &total, ratios);
        // The expected text comes from the same ApertureStatistics call; the tool's text has no
        // carriage returns, so they are removed from it.
        QCOMPARE(p->StatisticsText(), QString::fromStdString(expected).remove('\r'));
        // 1000 is the star's sum above the background of 100.
        QVERIFY(p->StatisticsText().contains("rel.Pixelsumme:\t(  1000   )"));
        QCOMPARE(p->Field("total"), QString::number(total));
        QCOMPARE(p->Field("magnitude"), QString("-----"));  // no reference yet
        QCOMPARE(p->Field("ratioR"), QString("1.00"));

        // The star becomes the reference of magnitude 10.
        p->OnResetReference();
        EnterText(p->Edit("magPreset"), "10");
        p->OnAddReference();
        QCOMPARE(p->Field("count"), QString("1"));
        QCOMPARE(p->Field("coefficient"), QString::number(total));
        QCOMPARE(p->Field("magnitude"), QString("10.00"));
        // A star a tenth as bright: 2.5 magnitudes fainter.
        tools.MouseMoved(view, 45, 20);
        // A star 100 above the background against 1000: -2.5 × log10(0.1) = +2.5, so 10 + 2.5 =
        // 12.50.
        QCOMPARE(p->Field("magnitude"), QString("12.50"));

        // Fixed: the mouse no longer moves the position.
        t.Frame()->Tools().FixPhotometry(view, 15, 20);
        QVERIFY(p->IsFixed());
        tools.MouseMoved(view, 45, 20);
        QCOMPARE(p->Geometry().x, 15);
        // A position typed too close to the edge moves inward (W/2 + RX = 6).
        EnterText(p->Edit("x"), "0");
        QCOMPARE(p->Geometry().x, 6);
        QCOMPARE(p->Field("x"), QString("6"));
        // The magnified picture shows the star's bright pixel beside the cross hair gap.
        EnterText(p->Edit("x"), "15");
        // Back at x = 15, the magnified picture is drawn again around the star.
        QVERIFY(!p->Magnified().IsNull());
        const int c = p->Magnified().Width() / 2;
        QCOMPARE(p->Magnified().PixelColor(c + 2, c + 3), 0xFFFFFFu);  // inside pixel (15, 20) at ×10
    }

    void NavigatorSliderAndFrameDragging() {
        GuiTestApp t;
        CWinVeloriumView* view =
            MakePicture(t, RGB_IMAGE, 800, 600, [](int l, int x, int y) { return (x + y + l * 50) % 700; }, "n");
        Activate(t, view);
        CZoomNavigatorDlg* n = t.Frame()->Tools().Navigator();
        CPictureDisplay& d = view->Display();
        view->Display().SetZoom(1.0f);
        view->Refresh(false);
        QCOMPARE(n->Slider()->value(), NavigatorSliderPosition(d.MinZoom(), d.MaxZoom(), 1.0f));
        QCOMPARE(n->PercentEdit()->text(), QString("100"));
        // At the slider's ends, 0 gives the minimum zoom and 199 the maximum, within a relative
        // tolerance of 0.001.
        n->Slider()->setValue(0);
        QCOMPARE(d.Zoom(), d.MinZoom());
        n->Slider()->setValue(199);
        QVERIFY(std::abs(d.Zoom() - d.MaxZoom()) < 1e-3f * d.MaxZoom());
        EnterText(n->PercentEdit(), "200");
        QCOMPARE(d.Zoom(), 2.0f);
        // Pending events run so the navigator's frame shows the 200% view before it is dragged.
        QCoreApplication::processEvents();

        // Drag the frame by (20, 10) area pixels: the view's centre moves by that over the scale.
        const NavRect frame = n->FrameRect();
        const NavigatorLayout layout = NavigatorLayoutFor(n->PictureArea()->width(), n->PictureArea()->height(), 800, 600);
        // The drag starts at the frame's centre.
        const QPoint start((frame[0] + frame[2]) / 2, (frame[1] + frame[3]) / 2);
        QTest::mousePress(n->PictureArea(), Qt::LeftButton, {}, start);
        // The move is built by hand so that it carries the left button as held, as during a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(20, 10)), n->PictureArea()->mapToGlobal(QPointF(start + QPoint(20, 10))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(n->PictureArea(), &move);
        QTest::mouseRelease(n->PictureArea(), Qt::LeftButton, {}, start + QPoint(20, 10));
        QCOMPARE(d.Zoom(), 2.0f);  // moved, not resized
        // The expected centre comes from NavigatorFrameMoved with the moved frame, the viewport
        // size and zoom 2.
        const NavigatorMove expected = NavigatorFrameMoved(
            layout, frame, {frame[0] + 20, frame[1] + 10, frame[2] + 20, frame[3] + 10},
            view->viewport()->width(), view->viewport()->height(), 2.0f);
        const auto& r = view->Display().VisibleRect();
        // VisibleRect is in zoomed pixels: its centre divided by the zoom of 2 is in picture
        // pixels, and a difference of one pixel is allowed.
        QVERIFY(std::abs((r[0] + r[2]) / 2.0 / 2.0 - expected.centreX) <= 1.0);
        QVERIFY(std::abs((r[1] + r[3]) / 2.0 / 2.0 - expected.centreY) <= 1.0);

        // Nothing changed: the thumbnail is not drawn again.
        QCoreApplication::processEvents();
        const int paints = n->PaintCount();
        // Attach on the same view plus a repaint must not draw the thumbnail again.
        n->Attach(view);
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(n->PaintCount(), paints);
        // A new zoom is shown.
        view->ZoomOut();
        QCoreApplication::processEvents();
        QVERIFY(n->PaintCount() > paints);
        // The percent edit shows the zoom rounded to the nearest whole percent.
        QCOMPARE(n->PercentEdit()->text(), QString::number(int(d.Zoom() * 100 + 0.5f)));
    }

    void PageSetupKeepsItsSettingsForTheSession() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(t, BW_IMAGE, 40, 30, [](int, int x, int) { return x; }, "e");
        Activate(t, view);
        // The session printer writes a PDF file, so the dialog works without a real printer.
        SessionPrinter().setOutputFormat(QPrinter::PdfFormat);
        SessionPrinter().setOutputFileName(t.dir.filePath("einrichten.pdf"));
        const PrintSettings before = SessionPrintSettings();
        QString refused;
        // Other modal windows fall through the cast and are ignored.
        OnNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<CPrintSetupDlg*>(w);
            if (!dialog) return;
            QCOMPARE(dialog->windowTitle(), QString("Druck-Seite Einrichten"));
            for (QRadioButton* b : dialog->findChildren<QRadioButton*>())
                if (b->text() == "Numerisch") b->click();
            dialog->Field("offsetX")->setText("-10");
            dialog->Field("sizeX")->setText("5");  // below 10 mm
            // A second handler is set from inside the first, for the message box TakeFields raises
            // on the 5 mm width.
            OnNextModal(Press(QMessageBox::Ok), &refused);
            QVERIFY(!dialog->TakeFields());
            dialog->Field("sizeX")->setText("120");
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "OK") b->click();
        });
        t.Frame()->FindAction("Seite einr&ichten...")->trigger();
        QCOMPARE(refused, QString("Geben Sie eine ganze Zahl zwischen 10 und 1000 ein."));
        const PrintSettings& s = SessionPrintSettings();
        QVERIFY(s.numericPlacement && s.numericSize);
        QCOMPARE(s.offsetXmm, -10);
        QCOMPARE(s.sizeXmm, 120);
        // Fields left untouched keep their values.
        QCOMPARE(s.tileWidth, before.tileWidth);

        // The further settings: tiles and colour output.
        CPrintAdvancedDlg advanced(s, SessionPrinter(), nullptr);
        QCOMPARE(advanced.windowTitle(), QString("Druckereigenschaften und Spezialeinstellungen"));
        advanced.Field("tileX")->setText("250");
        advanced.Field("overlapY")->setText("0");
        for (QRadioButton* b : advanced.findChildren<QRadioButton*>())
            if (b->text() == "S / W") b->click();
        QVERIFY(advanced.TakeFields());
        QCOMPARE(advanced.Settings().tileWidth, 250);
        QCOMPARE(advanced.Settings().overlapY, 0);
        QVERIFY(advanced.Settings().colour == PrintSettings::Colour::Grey);
        // SessionPrintSettings outlives the test, so it is put back to defaults for the next case.
        SessionPrintSettings() = PrintSettings{};
    }

    void ImageInformationEditApplyDiscard() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(t, BW_IMAGE, 50, 40, [](int, int, int) { return 1; }, "i");
        Activate(t, view);
        CImageInfoDlg* info = t.Frame()->Tools().ImageInfo();
        CPicture& picture = view->Document()->Picture();
        QCOMPARE(info->windowTitle(), QString("Bildinformation - zur Ansicht"));
        QLineEdit* exposure = info->Edit("exposure");
        exposure->selectAll();
        // selectAll makes the typed text replace the old value; typing alone switches the tool to
        // editing and disables the menu bar.
        QTest::keyClicks(exposure, "120.5");
        QCOMPARE(info->windowTitle(), QString("Bildinformation - in Bearbeitung"));
        QVERIFY(!t.Frame()->menuBar()->isEnabled());
        // Three lines go in: "erste Zeile", 80 x and an empty one after the last newline; the test
        // expects two comments, the second at 71 characters.
        info->Comments()->setPlainText("erste Zeile\n" + QString(80, 'x') + "\n");
        QVERIFY(info->OnApply());
        QCOMPARE(picture.Info().exposureTime, 120.5f);
        QCOMPARE(int(picture.Info().commentCount), 2);  // the last empty line is dropped
        QCOMPARE(std::strlen(picture.Info().comments[1]), std::size_t(71));
        QCOMPARE(info->windowTitle(), QString("Bildinformation - zur Ansicht"));
        QVERIFY(t.Frame()->menuBar()->isEnabled());
        QVERIFY(view->Document()->IsModified());
        // The edit is a step of the picture's undo history; the tool shows each state.
        t.Frame()->FindAction("&Rückgängig")->trigger();
        QCOMPARE(picture.Info().exposureTime, 0.0f);
        QCOMPARE(int(picture.Info().commentCount), 0);
        QCOMPARE(exposure->text(), QString("0"));
        t.Frame()->FindAction("&Wiederherstellen")->trigger();
        QCOMPARE(picture.Info().exposureTime, 120.5f);
        QCOMPARE(exposure->text(), QString("120.5"));
        QCOMPARE(int(picture.Info().commentCount), 2);
        // The flag is cleared so the next steps start from an unmodified document.
        view->Document()->SetModifiedFlag(false);

        // Discard: the stored values come back.
        QTest::keyClicks(info->Edit("temperature"), "5");
        QVERIFY(info->IsEditing());
        info->OnDiscard();
        QCOMPARE(info->Edit("temperature")->text(), QString("0"));
        QVERIFY(!info->IsEditing());
        // Out of range: refused, still editing.
        info->Edit("latitude")->setText("91");
        // setText does not emit textEdited, so the signal is sent by hand to start editing as
        // typing would.
        emit info->Edit("latitude")->textEdited("91");
        QString message;
        OnNextModal(Press(QMessageBox::Ok), &message);
        // The apply is refused with the range in the message and editing goes on; discarding then
        // leaves the stored latitude at 0.
        QVERIFY(!info->OnApply());
        QCOMPARE(message, QString("Geben Sie eine Zahl zwischen -90 und 90 ein."));
        QVERIFY(info->IsEditing());
        info->OnDiscard();
        QCOMPARE(picture.Info().latitude, 0.0f);
    }

    // Size, type and overlay follow the document at once (rotation, overlay
    // commands), also while the record is being edited.
    void ImageInformationFollowsDocumentChanges() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(t, RGB_IMAGE, 60, 40, [](int, int, int) { return 1; }, "i");
        Activate(t, view);
        CImageInfoDlg* info = t.Frame()->Tools().ImageInfo();
        QCOMPARE(info->SizeText(), QString("60 x 40 Pixel"));
        // Rotating 90° right swaps width and height.
        t.Frame()->FindAction("90° &Rechts")->trigger();
        QCOMPARE(info->SizeText(), QString("40 x 60 Pixel"));
        t.Frame()->FindAction("leeres Overlay &hinzufügen")->trigger();
        QCOMPARE(info->TypeText(), QString("RGB + Overlay"));
        QTest::keyClicks(info->Edit("exposure"), "3");
        QVERIFY(info->IsEditing());
        // RunInPlace changes the picture as a command would; the size updates while the typed
        // exposure, with its appended 3, stays.
        view->Document()->RunInPlace("Drehen", SnapshotScope::Everything(), [](CPicture& p) { return Rotate(p, 1); });
        QCOMPARE(info->SizeText(), QString("60 x 40 Pixel"));
        QVERIFY(info->IsEditing());  // what was typed stays
        QVERIFY(info->Edit("exposure")->text().endsWith("3"));
        // The edit and the modified flag are dropped so the test ends with nothing pending.
        info->OnDiscard();
        view->Document()->SetModifiedFlag(false);
    }

    void UnsignedDataShowsPhysicalValues() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(t, BW_IMAGE, 50, 40, [](int, int, int) { return 1000 - 32768; }, "u");
        CPicture& picture = view->Document()->Picture();
        // The stored samples are 1000 - 32768; with zero point 32768 the tools show them as 1000.
        picture.SetZeroPoint(32768);
        picture.Metadata().filter = "Ha";
        Activate(t, view);
        // The histogram's range reads and takes physical values.
        CHistogramDlg* h = t.Frame()->Tools().Histogram();
        CPictureDisplay& d = view->Display();
        // Stored -32768..-32268 reads as 0..500, and typing 100 stores 100 - 32768.
        d.SetHistogramRange(-32768, -32268);
        h->Attach(view);
        QCOMPARE(h->LowEdit()->text(), QString("0"));
        QCOMPARE(h->HighEdit()->text(), QString("500"));
        EnterText(h->LowEdit(), "100");
        QCOMPARE(d.HistogramLow(), 100 - 32768);
        QCOMPARE(h->LowEdit()->text(), QString("100"));
        // The image information names the zero point and the capture keywords.
        CImageInfoDlg* info = t.Frame()->Tools().ImageInfo();
        info->Attach(view);
        const QString origin = info->findChild<QLabel*>("origin")->text();
        QVERIFY2(origin.contains("Nullpunkt: 32768") && origin.contains("Filter: Ha"), qPrintable(origin));
    }

    void ClipboardHoldsTheRenderedSelection() {
        GuiTestApp t;
        CWinVeloriumView* view = MakePicture(
            t, RGB_IMAGE, 120, 80, [](int l, int x, int y) { return l == 0 ? x * 10 : l == 1 ? y * 10 : 300; }, "c");
        Activate(t, view);
        CMainFrame* f = t.Frame();
        // A selection 9 pixels wide is below the 10 × 10 needed, so copying stays disabled.
        view->SetSelection(QRect(5, 5, 9, 20));
        f->UpdateActions();
        QVERIFY(!f->FindAction("&Kopieren")->isEnabled());  // less than 10 × 10
        view->SetSelection(QRect(30, 20, 25, 15));
        f->UpdateActions();
        QVERIFY(f->FindAction("&Kopieren")->isEnabled());
        f->FindAction("&Kopieren")->trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(25, 15));
        const PictureHeader& h = view->Document()->Picture().Header();
        for (QPoint p : {QPoint(0, 0), QPoint(24, 14), QPoint(10, 7)}) {
            // ComposePixel gives the display colour of picture pixel (30 + x, 20 + y); the
            // clipboard pixel is masked to RGB for the compare, and its alpha is checked on its
            // own.
            const std::uint32_t colour = view->Display().ComposePixel(30 + p.x(), 20 + p.y(), h, true, nullptr, 1, 1);
            QCOMPARE(copied.pixel(p) & 0xFFFFFFu, colour);
            QCOMPARE(qAlpha(copied.pixel(p)), 255);  // opaque for every program that pastes it
        }
        // Copying the whole picture ignores the selection and gives 120 × 80.
        f->FindAction("&Gesamtbild Kopieren")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(120, 80));
    }

    void PrintToPdfAndPageSetupWithoutPrinter() {
        GuiTestApp t;
        CWinVeloriumView* view =
            MakePicture(t, BW_IMAGE, 200, 100, [](int, int x, int) { return x * 20; }, "d");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(300);
        const QString pdf = t.dir.filePath("seite.pdf");
        printer.setOutputFileName(pdf);
        PrintSettings settings;
        settings.tileWidth = settings.tileHeight = 500;
        QVERIFY(PrintPicture(view->Display(), printer, settings, false));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PDF file starts with "%PDF-", and a size above 1000 bytes rules out an empty file.
        QVERIFY(file.read(5) == "%PDF-");
        QVERIFY(file.size() > 1000);
        // The same layout the page gets: centred, full width, tiles over the page.
        const PrintLayout layout = ComputePrintLayout(settings, PrintPageOf(printer), 200, 100);
        QCOMPARE(layout.imageWidth, PrintPageOf(printer).width);
        QVERIFY(layout.offsetY > 0);
        QVERIFY(layout.tiles.size() > 1);

        // The preview shows the picture on its page: dark in the middle, white above and below.
        QImage shown;
        // The handler waits for the preview to lay out, grabs it, then rejects the dialog so
        // OnFilePrintPreview returns.
        OnNextModal([&](QWidget* w) {
            auto* preview = w->findChild<QPrintPreviewWidget*>();
            QCoreApplication::processEvents();
            if (preview) {
                preview->fitInView();
                QTest::qWait(300);
                shown = preview->grab().toImage();
            }
            static_cast<QDialog*>(w)->reject();
        });
        SessionPrinter().setOutputFormat(QPrinter::PdfFormat);
        SessionPrinter().setOutputFileName(t.dir.filePath("vorschau.pdf"));
        OnFilePrintPreview(t.Frame(), view);
        QVERIFY(!shown.isNull());
        // A dark pixel somewhere on the middle row, with white page above and below along the
        // centre column, shows the picture sits inside its page.
        const int cx = shown.width() / 2, cy = shown.height() / 2;
        bool black = false, whiteAbove = false, whiteBelow = false;
        for (int x = 0; x < shown.width(); ++x) black = black || qGray(shown.pixel(x, cy)) < 40;
        for (int y = 0; y < cy - 10; ++y) whiteAbove = whiteAbove || qGray(shown.pixel(cx, y)) >= 250;
        for (int y = cy + 10; y < shown.height(); ++y) whiteBelow = whiteBelow || qGray(shown.pixel(cx, y)) >= 250;
        QVERIFY(black && whiteAbove && whiteBelow);

        // Only when no printer is installed does page setup refuse with the message box checked
        // here.
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            SessionPrinter().setOutputFormat(QPrinter::NativeFormat);
            SessionPrinter().setOutputFileName(QString());
            QString message;
            OnNextModal(Press(QMessageBox::Ok), &message);
            t.Frame()->FindAction("Seite einr&ichten...")->trigger();
            QCOMPARE(message, QString("Kein Drucker ausgewählt oder installiert !"));
        }
    }
};

QTEST_MAIN(ToolsTest)
#include "tools_test.moc"
