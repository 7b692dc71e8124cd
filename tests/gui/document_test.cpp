// Documents and views: new pictures, open and save, overlay commands, views
// of one document, zoom box and title.
#include <QComboBox>
#include <QFileDialog>
#include <QtEndian>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QContextMenuEvent>
#include <QTimer>

#include "gui/app/tool_manager.h"
#include "gui/display/tool_window.h"
#include <QRegularExpression>

#include "core/formats/format_dispatch.h"

#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/gui/gui_test_app.h"

namespace {
// Builds the request most tests start from: an RGB picture of 800 × 600 with an overlay plane,
// which the first test expects to give four planes. Callers take a copy and change width or
// height, as the rotation test does with 300 × 200.
NewDocumentRequest Rgb800x600WithOverlay() {
    NewDocumentRequest r;
    r.type = RGB_IMAGE;
    r.width = 800;
    r.height = 600;
    r.withOverlay = true;
    return r;
}
// Builds a request for a grey picture. The sizes are narrowed to std::uint16_t, so a width above
// 65535 would wrap; the tests pass at most 200.
NewDocumentRequest Grey(int width, int height) {
    NewDocumentRequest r;
    r.type = BW_IMAGE;
    r.width = std::uint16_t(width);
    r.height = std::uint16_t(height);
    return r;
}
}  // namespace

// Each slot starts its own GuiTestApp, so no window, document or setting carries over from one
// test to the next. Most slots clear the modified flag of every document they made before they
// return, so ending the application raises no save question that nobody would answer.
class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    // A new picture is expected to count as modified from the start and to get the default title.
    // All four planes hold 0. The window title carries the zoom and the picture type. Save is
    // enabled, while Undo stays disabled because nothing has been done yet.
    void NewDocumentIsBlankAndModified() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), QString());
        QVERIFY(doc);
        QVERIFY(doc->IsModified());
        QCOMPARE(doc->Title(), QString("Bild1"));
        const CPicture& p = doc->Picture();
        QCOMPARE(p.PlaneCount(), 4);
        // Layers are indexed row first: [599][799] is the last sample of the last row of the 800 ×
        // 600 picture, so the far corner is checked as well as the fill.
        for (int l = 0; l < 4; ++l) QCOMPARE(p.Layer(l)[599][799], Sample(0));
        CWinVeloriumView* view = t.Frame()->ActiveView();
        QVERIFY(view);
        QCOMPARE(view->SubWindow()->windowTitle(), QString("Bild1 @ 100% (RGB + Overlay)"));
        // The action states are refreshed before they are read, as in the other tests.
        t.Frame()->UpdateActions();
        QVERIFY(t.Frame()->FindAction("&Speichern")->isEnabled());
        QVERIFY(!t.Frame()->FindAction("&Rückgängig")->isEnabled());
        doc->SetModifiedFlag(false);  // close without the save question
    }

    // With an overlay present, "add" is disabled. "Remove" asks first: Cancel leaves both the
    // overlay and the unmodified state untouched, while Ok removes the plane, marks the document
    // as modified and drops "+ Overlay" from the window title. After that, "add" brings the plane
    // back.
    void OverlayCommands() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "X");
        doc->SetModifiedFlag(false);
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("leeres Overlay &hinzufügen")->isEnabled());
        QString asked;
        // The answer is registered before the call, because OnOverlayRemove shows its question
        // modally and would otherwise block the test; the text of the box is copied into asked.
        OnNextModal(Press(QMessageBox::Cancel), &asked);
        doc->OnOverlayRemove();
        QCOMPARE(asked, QString("Soll die Overlay-Ebene\nunwiederruflich gelöscht werden?"));
        QVERIFY(doc->Picture().Header().hasOverlay);
        QVERIFY(!doc->IsModified());
        OnNextModal(Press(QMessageBox::Ok));
        doc->OnOverlayRemove();
        QVERIFY(!doc->Picture().Header().hasOverlay);
        QVERIFY(doc->IsModified());
        QCOMPARE(t.Frame()->ActiveView()->SubWindow()->windowTitle(), QString("X @ 100% (RGB)"));
        doc->OnOverlayAdd();
        QVERIFY(doc->Picture().Header().hasOverlay);
        doc->SetModifiedFlag(false);
    }

    // The command that closes other views is disabled while the document has one view. With three
    // views and the third one active, it keeps only that one.
    void CloseOtherViewsLeavesTheActiveOne() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "V");
        doc->SetModifiedFlag(false);
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("Ansichten &Schließen")->isEnabled());
        t.Frame()->CreateView(doc);
        CWinVeloriumView* third = t.Frame()->CreateView(doc);
        QCOMPARE(doc->Views().size(), 3);
        // Whichever sub-window is active here decides which view survives; the test picks the
        // third so that the check on the first entry of Views() means something.
        t.Frame()->MdiArea()->setActiveSubWindow(third->SubWindow());
        t.Frame()->UpdateActions();
        QVERIFY(t.Frame()->FindAction("Ansichten &Schließen")->isEnabled());
        t.Frame()->FindAction("Ansichten &Schließen")->trigger();
        // QTRY_COMPARE retries until its timeout, so the test still passes when the other views
        // close through the event loop rather than at once.
        QTRY_COMPARE(doc->Views().size(), 1);
        QCOMPARE(doc->Views().first(), third);
    }

    // "250" is read as percent, giving zoom 2.5 and the box text "250%". Text that is not a
    // number, "abc", changes neither the zoom nor the box. "Opt" fits the 800 × 600 picture into
    // the window, which here needs less than 2.5. From actual size, one ZoomIn is expected to
    // reach 2.0.
    void ZoomBoxTexts() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "Z");
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        QComboBox* box = t.Frame()->ZoomBox();
        QVERIFY(box->isEnabled());
        view->ApplyZoomText("250");
        QCOMPARE(view->Display().Zoom(), 2.5f);
        QCOMPARE(box->currentText(), QString("250%"));
        view->ApplyZoomText("abc");
        QCOMPARE(view->Display().Zoom(), 2.5f);
        QCOMPARE(box->currentText(), QString("250%"));
        view->ApplyZoomText("Opt");
        QVERIFY(view->Display().Zoom() < 2.5f);  // fitted into the window
        view->ZoomActualSize();
        view->ZoomIn();
        QCOMPARE(view->Display().Zoom(), 2.0f);
    }

    // The zoom is set to 50 % before full screen, so the check after Escape shows that the earlier
    // zoom returns rather than a fitted one. Escape is sent to the view itself, not to the frame.
    void FullScreenAndEscape() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "F");
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        view->ApplyZoomText("50");
        t.Frame()->FindAction("Haupt&bildschirm")->trigger();
        QVERIFY(t.Frame()->IsFullScreen());
        QVERIFY(view->IsFullScreen());
        QVERIFY(!t.Frame()->menuBar()->isVisible());
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!t.Frame()->IsFullScreen());
        QVERIFY(!view->IsFullScreen());
        QCOMPARE(view->Display().Zoom(), 0.5f);  // the zoom before full screen comes back
        QVERIFY(t.Frame()->menuBar()->isVisible());
    }

    // Full screen shows the picture alone: no tool windows above it; they
    // come back when full screen ends.
    void FullScreenHidesTheToolsForItsTime() {
        // Two tool windows are opened first, so the test can see that full screen hides both and
        // that ending it shows both again.
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "F");
        doc->SetModifiedFlag(false);
        t.Frame()->Tools().OpenTool(ToolKind::Histogram);
        t.Frame()->Tools().OpenTool(ToolKind::HelpWizard);
        QWidget* histogram = t.Frame()->Tools().GetTool(ToolKind::Histogram);
        QWidget* wizard = t.Frame()->Tools().GetTool(ToolKind::HelpWizard);
        QVERIFY(histogram->isVisible() && wizard->isVisible());
        CWinVeloriumView* view = t.Frame()->ActiveView();
        // The sub-window geometry is recorded before full screen, so that after EndFullScreen it
        // can be compared with the place the window had.
        const QRect placed = view->SubWindow()->geometry();
        t.Frame()->FullScreen(false);
        QVERIFY(!histogram->isVisible());
        QVERIFY(!wizard->isVisible());
        QVERIFY(!t.Frame()->statusBar()->isVisible());
        // In full screen the sub-window loses its frame and covers the whole viewport of the MDI
        // area.
        QVERIFY(view->SubWindow()->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(view->SubWindow()->geometry(), t.Frame()->MdiArea()->viewport()->rect());
        // The room grows once the window manager has made the window full screen: the picture follows.
        t.Frame()->resize(t.Frame()->size() + QSize(0, 60));
        // The larger frame is laid out again through events, so the test retries until the
        // sub-window has caught up with the new viewport size.
        QTRY_COMPARE(view->SubWindow()->geometry(), t.Frame()->MdiArea()->viewport()->rect());
        t.Frame()->EndFullScreen();
        QVERIFY(histogram->isVisible() && wizard->isVisible());
        QVERIFY(!(view->SubWindow()->windowFlags() & Qt::FramelessWindowHint));
        QCOMPARE(view->SubWindow()->geometry(), placed);
        // Tools the user had hidden stay hidden.
        t.Frame()->Tools().HideTools();
        t.Frame()->FullScreen(false);
        t.Frame()->EndFullScreen();
        // The hidden state set by HideTools survives a full-screen round trip, and the histogram
        // window does not reappear.
        QVERIFY(t.Frame()->Tools().ToolsHidden());
        QVERIFY(!histogram->isVisible());
    }

    // Point picks with Ctrl: right button = black point (no context menu as
    // well), also just beside the picture where the probe disk still reaches
    // samples; only beyond its reach is the position refused.
    void CtrlRightClickPicksTheBlackPointOnly() {
        // Each sample is set to 300 + x, so a picked black point tells which column it came from:
        // column 50 gives 350, and columns 0 … 2 give 300 … 302.
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Grey(100, 80), "P");
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) doc->Picture().Layer(0)[y][x] = Sample(300 + x);
        // The samples were written straight into the layer rather than through a command, so the
        // histogram is marked as out of date before the picks read from the picture.
        doc->Picture().InvalidateHistogram();
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        view->ZoomActualSize();
        // The view must be on screen and painted once, so that its size and its mapping between
        // image and client coordinates are real when the clicks are aimed.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->viewport()->repaint();
        // Message boxes and popup menus are recorded and closed.
        QStringList messages;
        int menus = 0;
        // Message boxes and popup menus block the code that opens them, so a timer polls every 20
        // ms. It copies the text of any message box and presses its Ok button, and it counts and
        // closes any popup.
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
            if (QWidget* popup = QApplication::activePopupWidget()) {
                ++menus;
                popup->close();
            }
        });
        watch.start();
        // Converts a picture position to a viewport pixel; ImageToClient returns a pair, which is
        // turned into a QPoint here.
        const auto client = [view](int x, int y) {
            const auto p = view->Display().ImageToClient(x, y);
            return QPoint(p.first, p.second);
        };
        // A right click with Ctrl, sent as press, context-menu event and release. The context-menu
        // event is sent by hand so the view also gets the request for a menu that a real right
        // click brings. The 100 ms wait lets the polling timer catch any box or menu that appears.
        auto ctrlRightClick = [view](QPoint at) {
            QTest::mousePress(view->viewport(), Qt::RightButton, Qt::ControlModifier, at);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at), Qt::ControlModifier);
            QApplication::sendEvent(view->viewport(), &menu);
            QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::ControlModifier, at);
            QTest::qWait(100);
        };
        // A pick inside the picture at column 50 opens no menu and no box, and it sets the black
        // point of plane 0 to 300 + 50 = 350.
        ctrlRightClick(client(50, 40));
        QCOMPARE(menus, 0);
        QVERIFY(messages.isEmpty());
        QCOMPARE(view->Display().Black()[0], Sample(350));
        // Two pixels left of the picture: the disk around it still holds columns 0 … 2.
        ctrlRightClick(client(-2, 40));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        // Only columns 0 … 2 fall inside the disk, so the picked value must lie between 300 and
        // 302.
        QVERIFY(view->Display().Black()[0] >= 300 && view->Display().Black()[0] <= 302);
        // Out of reach: refused with the message.
        ctrlRightClick(client(-9, 40));
        QCOMPARE(messages, QStringList{"Sie haben eine Position außerhalb des Bildes gewählt!"});
        // The timer is stopped before the test ends, so it no longer clicks boxes while the
        // application is taken down.
        watch.stop();
    }

    // Reference markers: four framed bars in the colour of their number, an
    // inverted centre line, the point itself left free; while they are shown
    // a drag makes no selection.
    void ReferenceMarkersAndMarkingMode() {
        // The grey picture is all zero, so the markers are drawn over black. A selection is set
        // first, to show that switching on four markers removes it.
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Grey(200, 200), "M");  // all 0: drawn black
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        view->ZoomActualSize();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->SetSelection(QRect(10, 10, 50, 50));
        view->SetReferenceMarkerCount(4);
        QVERIFY(!view->Selection().isValid());
        const QPointF points[4] = {{40, 40}, {150, 40}, {40, 150}, {150, 150}};
        for (int i = 0; i < 4; ++i) view->SetReferenceMarker(i, float(points[i].x()), float(points[i].y()));
        const QImage shot = view->viewport()->grab().toImage();
        // One expected colour per marker number, in the order of the points above.
        const QColor colours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 63, 255), QColor(160, 160, 0)};
        for (int i = 0; i < 4; ++i) {
            // The marker point in viewport pixels. The probe pixels are then offset from it: a
            // corner of the right bar, a pixel of the upper bar, one on the centre line that
            // inverts black to white, and the point itself, which stays black.
            const auto [x, y] = view->Display().ImageToClient(0, 0, float(points[i].x()), float(points[i].y()));
            QCOMPARE(shot.pixelColor(x + 4, y - 1), colours[i]);   // right bar, top-left corner
            QCOMPARE(shot.pixelColor(x - 1, y - 15), colours[i]);  // upper bar
            QCOMPARE(shot.pixelColor(x + 10, y), QColor(255, 255, 255));  // centre line inverts black
            QCOMPARE(shot.pixelColor(x, y), QColor(0, 0, 0));             // the point stays free
        }
        // A drag in marking mode leaves no selection behind.
        const auto from = view->Display().ImageToClient(60, 60), to = view->Display().ImageToClient(120, 120);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(from.first, from.second));
        QTest::mouseMove(view->viewport(), QPoint(to.first, to.second));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(to.first, to.second));
        QVERIFY(!view->Selection().isValid());
        t.Frame()->UpdateActions();
        // Crop needs a selection, so with none left its action stays disabled.
        QVERIFY(!t.Frame()->FindAction("&Ausschnitt")->isEnabled());
        // The markers are switched off again before the application is taken down.
        view->SetReferenceMarkerCount(0);
    }

    void TitlesOfFiles() {
        // A file that is not FITS gets its dot replaced, so "m31.jpg" becomes "m31_jpg". A FITS
        // name keeps its dots, and the trailing blank of the input is dropped.
        QCOMPARE(DocumentTitleForPath("/data/m31.jpg"), QString("m31_jpg"));
        QCOMPARE(DocumentTitleForPath("/data/m31.v2.FITS "), QString("m31.v2.FITS"));
        // The FITS test ignores case ("Fit") and looks only at the last extension, so ".fits.bmp"
        // does not count.
        QVERIFY(IsFitsPath("/a/b.Fit"));
        QVERIFY(!IsFitsPath("/a/b.fits.bmp"));
    }

    // Opening the example gives an unmodified document named after its file, 300 samples wide.
    // Saving that picture under a non-FITS name is refused with a message and returns false.
    // Saving as FITS succeeds, clears the flag, renames the document, puts the path first in the
    // recent files, and writes a file whose samples read back the same.
    void OpenSaveAndRefusedSave() {
        GuiTestApp t;
        const QString example = QString(VELORIUM_SOURCE_DIR) + "/examples/m13.fits";
        CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(example);
        QVERIFY(doc);
        QCOMPARE(doc->Title(), QString("m13.fits"));
        QVERIFY(!doc->IsModified());
        QCOMPARE(doc->Picture().Header().width, std::uint16_t(300));
        QString message;
        OnNextModal(Press(QMessageBox::Ok), &message);
        QVERIFY(!doc->OnSaveDocument(t.dir.filePath("out.bmp")));
        QVERIFY(message.startsWith("Zum Speichen in nicht Fits-Formaten"));
        const QString saved = t.dir.filePath("out.FITS");
        // The flag is set first, so that the check after saving shows the save is what cleared it.
        doc->SetModifiedFlag(true);
        QVERIFY(doc->OnSaveDocument(saved));
        QVERIFY(!doc->IsModified());
        QCOMPARE(doc->Title(), QString("out.FITS"));
        QCOMPARE(t.app.RecentFiles().first(), QFileInfo(saved).absoluteFilePath());
        CPicture reread;
        OpenPictureFile(saved.toStdString(), reread);
        QCOMPARE(reread.Layer(0)[17][23], doc->Picture().Layer(0)[17][23]);
    }

    // Opening a file that is open already (under any spelling of its path)
    // brings its window to the front instead of making a second document.
    void OpeningAnOpenFileActivatesIt() {
        GuiTestApp t;
        const QString example = QString(VELORIUM_SOURCE_DIR) + "/examples/m13.fits";
        CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(example);
        QVERIFY(doc);
        CWinVeloriumDoc* other = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "Anderes");
        other->SetModifiedFlag(false);
        QCOMPARE(t.Frame()->ActiveDocument(), other);
        // The path goes through "examples/.." and back, so it is spelled differently from the
        // first one but names the same file. The test expects the open document to be returned and
        // activated, with still two documents.
        const QString roundabout = QString(VELORIUM_SOURCE_DIR) + "/examples/../examples/m13.fits";
        QCOMPARE(t.Frame()->OpenDocumentFile(roundabout), doc);
        QCOMPARE(t.Frame()->Documents().size(), 2);
        QCOMPARE(t.Frame()->ActiveDocument(), doc);
    }

    // "Beenden" with an unsaved picture answered "Nein" ends the program at
    // once; a picture in two windows is asked about once, when its last window goes.
    void QuitAsksOncePerPictureAndEnds() {
        {
            // The unsaved picture has two windows, so a question asked once per window, instead of
            // once per picture, would show up as a count of 2.
            GuiTestApp t;
            CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "Ungespeichert");
            t.Frame()->CreateView(doc);
            QCOMPARE(doc->Views().size(), 2);
            // Every question is answered "Nein" and counted.
            int asked = 0;
            // Each modal box is answered "Nein" by a 20 ms polling timer, because close() does not
            // return while a box is open.
            QTimer answer;
            answer.setInterval(20);
            connect(&answer, &QTimer::timeout, [&asked] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    ++asked;
                    box->button(QMessageBox::No)->click();
                }
            });
            answer.start();
            // With "Nein", close() returns true and the frame disappears; the count shows that
            // only one question came for the two windows.
            QVERIFY(t.Frame()->close());
            answer.stop();
            QVERIFY(!t.Frame()->isVisible());
            QCOMPARE(asked, 1);
        }
        // "Abbrechen" keeps the program and the picture.
        GuiTestApp kept;
        CWinVeloriumDoc* unsaved = kept.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "Bleibt");
        // "Abbrechen" makes close() return false; the frame and its one document both stay.
        OnNextModal(Press(QMessageBox::Cancel));
        QVERIFY(!kept.Frame()->close());
        QVERIFY(kept.Frame()->isVisible());
        QCOMPARE(kept.Frame()->Documents().size(), 1);
        unsaved->SetModifiedFlag(false);
    }

    // Ctrl+W is the program's "Schließen" (of the active picture) and nothing else's.
    void CtrlWClosesTheActiveDocument() {
        // Two documents are open and "W" is the active one. Ctrl+W must close only W, leaving V as
        // the sole document.
        GuiTestApp t;
        CWinVeloriumDoc* first = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "V");
        first->SetModifiedFlag(false);
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "W");
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        // The frame is made the active window and the view gets focus, so the key goes through the
        // window system to a focused widget, as a user's key press would.
        QApplication::setActiveWindow(t.Frame());
        QVERIFY(QTest::qWaitForWindowActive(t.Frame()));
        view->setFocus();
        t.Frame()->UpdateActions();
        QVERIFY(t.Frame()->FindAction("S&chließen")->isEnabled());
        QTest::keyClick(t.Frame()->windowHandle(), Qt::Key_W, Qt::ControlModifier);  // through the window system
        // The document may close through queued events, so the count is retried until it drops to
        // 1.
        QTRY_COMPARE(t.Frame()->Documents().size(), 1);
        QCOMPARE(t.Frame()->Documents().first(), first);
    }

    // No menu of the program's own texts offers one access key to two entries.
    void MenusHaveDistinctAccessKeys() {
        GuiTestApp t;
        // Every menu found below the menu bar is checked, submenus included.
        for (QMenu* menu : t.Frame()->menuBar()->findChildren<QMenu*>()) {
            // The view menu holds the view's context-menu entries with their fixed
            // texts, whose keys coincide ("&Schwarzpunkt", "&Symbolleiste" …).
            if (menu->title() == "&Ansicht") continue;
            QMap<QChar, QString> seen;
            for (QAction* a : menu->actions()) {
                const QString text = a->text();
                // The access key is the character after the first "&" that is followed by
                // something other than "&". It is compared in lower case, so "&S" and "&s" count
                // as the same key.
                const qsizetype amp = text.indexOf(QRegularExpression("&[^&]"));
                if (amp < 0) continue;
                const QChar key = text.at(amp + 1).toLower();
                QVERIFY2(!seen.contains(key), qPrintable(menu->title() + ": " + seen.value(key) + " / " + text));
                seen.insert(key, text);
            }
        }
    }

    // A 300 × 200 picture has one marked sample in its top-right corner, row 0, column 299. The
    // rotations and the flip are traced through where that sample moves. Then crop and split are
    // expected to create new documents rather than change this one.
    void RotationRefitsAndCommandsMakeNewDocuments() {
        GuiTestApp t;
        NewDocumentRequest r = Rgb800x600WithOverlay();
        r.width = 300;
        r.height = 200;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(r, "R");
        doc->Picture().Layer(0)[0][299] = 500;  // top-right corner
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        // A right turn moves (x, y) to (height − 1 − y, x): (299, 0) goes to column 199, row 299,
        // and the width becomes 200.
        t.Frame()->FindAction("90° &Rechts")->trigger();
        QCOMPARE(doc->Picture().Header().width, std::uint16_t(200));
        QCOMPARE(doc->Picture().Layer(0)[299][199], Sample(500));  // now bottom-right
        QCOMPARE(view->TotalSize(), QSize(200, 300));              // the view follows the new size
        QVERIFY(doc->IsModified());
        // The half turn moves (199, 299) in the 200 × 300 picture to (0, 0).
        t.Frame()->FindAction("180° (&Kopfstehend)")->trigger();
        QCOMPARE(doc->Picture().Layer(0)[0][0], Sample(500));
        t.Frame()->FindAction("&Horizontal")->trigger();  // top and bottom exchanged
        QCOMPARE(doc->Picture().Layer(0)[299][0], Sample(500));

        // Crop needs a selection of at least 10 × 10.
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("&Ausschnitt")->isEnabled());
        // The selection covers columns 0 … 19 and rows 280 … 299, so the marked sample at row 299,
        // column 0 becomes row 19, column 0 of the 20 × 20 crop.
        view->SetSelection(QRect(0, 280, 20, 20));
        QVERIFY(t.Frame()->FindAction("&Ausschnitt")->isEnabled());
        t.Frame()->FindAction("&Ausschnitt")->trigger();
        CWinVeloriumDoc* crop = t.Frame()->ActiveDocument();
        QVERIFY(crop != doc);
        QCOMPARE(crop->Title(), QString("Ausschnitt"));
        QCOMPARE(crop->Picture().Header().width, std::uint16_t(20));
        QCOMPARE(crop->Picture().Layer(0)[19][0], Sample(500));

        // Split: one document per colour layer plus the overlay.
        t.Frame()->MdiArea()->setActiveSubWindow(view->SubWindow());
        // The count includes the crop document; the split must add exactly four more, three colour
        // planes and the overlay.
        const int before = t.Frame()->Documents().size();
        t.Frame()->FindAction("Bild in &Einzelebenen auftrennen")->trigger();
        QStringList titles;
        for (CWinVeloriumDoc* d : t.Frame()->Documents()) titles << d->Title();
        QCOMPARE(t.Frame()->Documents().size(), before + 4);
        for (const char* name : {"Rot-Anteil", "Gruen-Anteil", "Blau-Anteil", "Overlay"})
            QVERIFY2(titles.contains(name), name);
        for (CWinVeloriumDoc* d : t.Frame()->Documents()) d->SetModifiedFlag(false);
    }

    // The example is a 300 × 300 picture. A sample is marked, the state is declared saved, and a
    // rotation is undone and redone. The test checks that undo restores the exact bytes and the
    // unmodified state, that the overlay and window title follow undo, and that a flag set outside
    // the history survives an undo.
    void UndoAndRedoThroughTheMenu() {
        GuiTestApp t;
        const QString example = QString(VELORIUM_SOURCE_DIR) + "/examples/m13.fits";
        CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(example);
        QVERIFY(doc);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        // Copies plane 0 row by row as raw bytes, two bytes per sample, so that pictures can be
        // compared bit for bit.
        auto samples = [doc] {
            const CPicture& p = doc->Picture();
            QByteArray bytes;
            for (int y = 0; y < p.Header().height; ++y)
                bytes.append(reinterpret_cast<const char*>(p.Layer(0)[y]), p.Header().width * 2);
            return bytes;
        };
        QAction* undo = t.Frame()->FindAction("&Rückgängig");
        QAction* redo = t.Frame()->FindAction("&Wiederherstellen");
        QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
        QCOMPARE(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));

        // A rotation, then its undo: bit for bit the opened picture, not modified.
        doc->Picture().Layer(0)[0][299] = 4321;
        const QByteArray marked = samples();
        // The marked state becomes the saved one, so coming back to it by undo is expected to
        // clear the modified flag.
        doc->History().MarkSaved();
        // The right turn moves (299, 0) to (299 − 0, 299) = (299, 299), which redo later checks.
        t.Frame()->FindAction("90° &Rechts")->trigger();
        QVERIFY(doc->IsModified());
        QVERIFY(undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        undo->trigger();
        QCOMPARE(samples(), marked);
        QVERIFY(!doc->IsModified());
        QCOMPARE(view->TotalSize(), QSize(300, 300));
        QVERIFY(redo->isEnabled());
        redo->trigger();
        QCOMPARE(doc->Picture().Layer(0)[299][299], Sample(4321));
        QVERIFY(doc->IsModified());
        // This undo returns to the marked state before the overlay steps.
        undo->trigger();

        // The overlay and the window title follow as well.
        const QString title = view->SubWindow()->windowTitle();
        t.Frame()->FindAction("leeres Overlay &hinzufügen")->trigger();
        QVERIFY(doc->Picture().Header().hasOverlay);
        QVERIFY(view->SubWindow()->windowTitle() != title);
        undo->trigger();
        QVERIFY(!doc->Picture().Header().hasOverlay);
        QCOMPARE(view->SubWindow()->windowTitle(), title);

        // A change that the history does not know: undo no longer clears the flag.
        t.Frame()->FindAction("&Horizontal")->trigger();
        // The flag is set by hand after the flip, a change the history does not record. The undo
        // that follows restores the samples, but the document stays modified.
        doc->SetModifiedFlag(true);
        undo->trigger();
        QCOMPARE(samples(), marked);
        QVERIFY(doc->IsModified());
        doc->SetModifiedFlag(false);
    }

    void DroppedFilesOpen() {
        GuiTestApp t;
        QMimeData data;
        // The remote URL is given between two local files, to check that it is dropped from the
        // list without stopping the rest.
        data.setUrls({QUrl::fromLocalFile(QString(VELORIUM_SOURCE_DIR) + "/examples/m13.fits"),
                      QUrl("https://example.org/remote.fits"),
                      QUrl::fromLocalFile(QString(VELORIUM_SOURCE_DIR) + "/examples/guide_star.fit")});
        const QStringList files = CMainFrame::DroppedFiles(&data);
        QCOMPARE(files.size(), 2);  // only local files
        QVERIFY(t.Frame()->OpenFiles(files));
        QCOMPARE(t.Frame()->Documents().size(), 2);
        QCOMPARE(t.app.RecentFiles().size(), 2);
    }

    void UnreadableFileGivesMessageAndNoDocument() {
        GuiTestApp t;
        const QString bad = t.dir.filePath("leer.fts");
        // Opening the file for writing creates it empty, which is not a readable picture.
        QFile(bad).open(QIODevice::WriteOnly);
        QString message;
        OnNextModal(Press(QMessageBox::Ok), &message);
        // A failed open must show a message and must not leave a document behind.
        QVERIFY(!t.Frame()->OpenDocumentFile(bad));
        QVERIFY(!message.isEmpty());
        QVERIFY(t.Frame()->Documents().isEmpty());
    }

    // The output options of the File menu: the standard-conformant header,
    // 32-bit floating-point saving and 16-bit export each change what is
    // written (read back here), and the two switches outlive a restart.
    void OutputOptionsChangeTheFilesAndAreRemembered() {
        // A temporary settings file keeps the switches out of the user's settings. Each of the two
        // starts gets its own instance key, made unique with the process id.
        QTemporaryDir dir;
        StartOptions options;
        options.splash = false;
        options.settingsFile = dir.filePath("settings.ini");
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const char* const standardText = "FITS-&Kopf standardkonform schreiben";
        const char* const deepText = "PNG/TIFF-Export mit &16 Bit (Grau- und RGB-Bilder)";
        // An unsigned camera picture: the physical values are what every file must carry.
        auto physical = [](int x, int y) { return 1000 * y + 37 * x + 5; };
        {
            options.instanceKey = "output-a-" + pid;
            CWinVeloriumApp app;
            QVERIFY(app.Start(options));
            CMainFrame* f = app.Frame();
            NewDocumentRequest r = Grey(40, 30);
            r.zeroPoint = 32768;
            CWinVeloriumDoc* doc = f->CreateNewDocument(r, "Kamera");
            QVERIFY(doc);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) doc->Picture().Layer(0)[y][x] = Sample(physical(x, y) - 32768);
            doc->Picture().InvalidateHistogram();
            QAction* standard = f->FindAction(standardText);
            QAction* deep = f->FindAction(deepText);
            QVERIFY(standard && deep);
            QVERIFY(!standard->isChecked() && !deep->isChecked());

            // The header's cards up to END.
            auto header = [](const QString& path) {
                QFile file(path);
                QStringList cards;
                if (!file.open(QIODevice::ReadOnly)) return cards;
                // At most four 2880-byte blocks are read, 144 cards of 80 bytes; the loop stops
                // after the card "END" or when a whole card no longer fits.
                const QByteArray bytes = file.read(4 * 2880);
                for (int at = 0; at + 80 <= bytes.size() && !cards.contains("END"); at += 80)
                    cards << QString::fromLatin1(bytes.mid(at, 80)).trimmed();
                return cards;
            };
            auto hasCard = [](const QStringList& cards, const QString& start) {
                return std::any_of(cards.begin(), cards.end(), [&](const QString& c) { return c.startsWith(start); });
            };
            // A file dialog handler is registered before the command runs, because the command
            // opens the dialog modally. The handler types the full path into the name field and
            // accepts the dialog. The helper returns that path.
            auto saveAs = [&](const QString& name, std::function<void()> command) {
                const QString path = dir.filePath(name);
                OnNextModal([path](QWidget* w) {
                    auto* dialog = qobject_cast<QFileDialog*>(w);
                    QVERIFY(dialog);
                    // selectFile leaves a focused name field alone: the name goes there directly.
                    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                    QVERIFY(name);
                    name->setText(path);
                    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
                });
                command();
                return path;
            };
            // Reads the file back and checks two corners, so an error in the zero point or in the
            // row order would show.
            auto rereadsPhysical = [&](const QString& path) {
                CPicture back;
                OpenPictureFile(path.toStdString(), back);
                return back.PhysicalValue(back.Layer(0)[29][39]) == physical(39, 29) &&
                       back.PhysicalValue(back.Layer(0)[0][0]) == physical(0, 0);
            };

            const QString own = dir.filePath("eigen.fts");
            QVERIFY(doc->OnSaveDocument(own));
            // Without the standard option, the type card is written without quotes, a card
            // beginning "0000 " is present, and BZERO carries the zero point.
            QVERIFY(hasCard(header(own), "CIMGTYPE= BW_IMAGE"));
            QVERIFY(hasCard(header(own), "0000 "));
            QVERIFY(hasCard(header(own), "BZERO   =                32768"));
            QVERIFY(rereadsPhysical(own));

            // Triggering the option writes 1 into the settings at once; the header then quotes the
            // string value and has no "0000 " card.
            standard->trigger();
            QCOMPARE(app.Settings().m_Reg_Fits_bStandardHeader, 1);
            QVERIFY(standard->isChecked());
            const QString conform = dir.filePath("standard.fts");
            QVERIFY(doc->OnSaveDocument(conform));
            QVERIFY(hasCard(header(conform), "CIMGTYPE= 'BW_IMAGE'"));
            QVERIFY(!hasCard(header(conform), "0000 "));
            QVERIFY(rereadsPhysical(conform));

            // Floating point in physical units, big-endian after the header.
            const QString floating = saveAs("gleitkomma.fits", [doc] { doc->OnSaveFloatFits(); });
            QVERIFY2(hasCard(header(floating), "BITPIX  =                  -32"), qPrintable(header(floating).join('|')));
            QFile file(floating);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // The data starts at the header rounded up to whole 2880-byte blocks: for example 20
            // cards are 1600 bytes, so the data starts at 2880. The 40 × 30 floats take 4800
            // bytes, padded to 5760, so the file size would then be 8640.
            const int data = int((header(floating).size() * 80 + 2879) / 2880 * 2880);
            QCOMPARE(bytes.size(), data + ((40 * 30 * 4 + 2879) / 2880) * 2880);
            auto sampleAt = [&](int x, int y) {
                // Samples are stored row by row as big-endian 32-bit floats, so sample (x, y)
                // starts at data + 4·(y·40 + x).
                return qFromBigEndian<float>(bytes.constData() + data + 4 * (y * 40 + x));
            };
            QCOMPARE(sampleAt(0, 0), float(physical(0, 0)));
            QCOMPARE(sampleAt(39, 29), float(physical(39, 29)));

            // Export: 8 bits through the display, or the samples at 16 bits.
            auto pngDepth = [](const QString& path) {
                QFile png(path);
                // In a PNG, byte 24 is the bit depth of the IHDR chunk: 8 bytes of signature, then
                // length, type, width and height, each 4 bytes. A file that cannot be opened gives
                // −1.
                return png.open(QIODevice::ReadOnly) ? int(std::uint8_t(png.read(25).at(24))) : -1;
            };
            const QString shallow = saveAs("flach.png", [doc] { doc->OnExport(); });
            QCOMPARE(pngDepth(shallow), 8);
            // After the switch, export writes 16 bits, and the file must read back with the
            // physical values, not display levels.
            deep->trigger();
            QCOMPARE(app.Settings().m_Reg_Export_b16Bit, 1);
            const QString full = saveAs("tief.png", [doc] { doc->OnExport(); });
            QCOMPARE(pngDepth(full), 16);
            QVERIFY(rereadsPhysical(full));

            doc->SetModifiedFlag(false);
            // The frame is closed and the application shut down before the second start, so that
            // the switches are already in the settings file when it is read again.
            f->close();
            app.Shutdown();
        }
        options.instanceKey = "output-b-" + pid;
        CWinVeloriumApp app;
        QVERIFY(app.Start(options));
        // The second application reads the same settings file, so both switches must come back,
        // and after UpdateActions both menu entries are checked.
        QCOMPARE(app.Settings().m_Reg_Fits_bStandardHeader, 1);
        QCOMPARE(app.Settings().m_Reg_Export_b16Bit, 1);
        app.Frame()->UpdateActions();
        QVERIFY(app.Frame()->FindAction(standardText)->isChecked());
        QVERIFY(app.Frame()->FindAction(deepText)->isChecked());
        // Switched off again, the program's own header returns.
        app.Frame()->FindAction(standardText)->trigger();
        QCOMPARE(app.Settings().m_Reg_Fits_bStandardHeader, 0);
        app.Frame()->close();
    }

    void CutOffFileOpensAndSaysWhatIsMissing() {
        GuiTestApp t;
        QFile example(QString(VELORIUM_SOURCE_DIR) + "/examples/m13.fits");
        QVERIFY(example.open(QIODevice::ReadOnly));
        const QByteArray whole = example.readAll();
        const QString cut = t.dir.filePath("abgebrochen.fits");
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Only the first half of the file is kept, so the end of the picture data is missing.
        out.write(whole.left(whole.size() / 2));
        out.close();
        QString message;
        OnNextModal(Press(QMessageBox::Ok), &message);
        // A cut-off file still opens. The message names the file and says that image rows are
        // missing, and the document counts as unmodified.
        CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(cut);
        QVERIFY(doc);
        QVERIFY(message.contains("abgebrochen.fits"));
        QVERIFY2(message.contains("Bildzeilen fehlen"), qPrintable(message));
        QVERIFY(!doc->IsModified());
    }
};

// QTEST_MAIN creates the application and runs the private slots of DocumentTest as test functions;
// the moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DocumentTest)
#include "document_test.moc"
