// Documents and views: new pictures, open and save, overlay commands, views
// of one document, zoom box and title.
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>

#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/gui/gui_test_app.h"

namespace {
NewDocumentRequest Rgb800x600WithOverlay() {
    NewDocumentRequest r;
    r.type = RGB_IMAGE;
    r.width = 800;
    r.height = 600;
    r.withOverlay = true;
    return r;
}
}  // namespace

class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    void NewDocumentIsBlankAndModified() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), QString());
        QVERIFY(doc);
        QVERIFY(doc->IsModified());
        QCOMPARE(doc->Title(), QString("Bild1"));
        const CPicture& p = doc->Picture();
        QCOMPARE(p.PlaneCount(), 4);
        for (int l = 0; l < 4; ++l) QCOMPARE(p.Layer(l)[599][799], Sample(0));
        CWinVeloriumView* view = t.Frame()->ActiveView();
        QVERIFY(view);
        QCOMPARE(view->SubWindow()->windowTitle(), QString("Bild1 @ 100% (RGB + Overlay)"));
        t.Frame()->UpdateActions();
        QVERIFY(t.Frame()->FindAction("&Speichern")->isEnabled());
        QVERIFY(!t.Frame()->FindAction("&Rückgängig")->isEnabled());
        doc->SetModifiedFlag(false);  // close without the save question
    }

    void OverlayCommands() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "X");
        doc->SetModifiedFlag(false);
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("leeres Overlay &hinzufügen")->isEnabled());
        QString asked;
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

    void CloseOtherViewsLeavesTheActiveOne() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Rgb800x600WithOverlay(), "V");
        doc->SetModifiedFlag(false);
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("Ansichten &Schließen")->isEnabled());
        t.Frame()->CreateView(doc);
        CWinVeloriumView* third = t.Frame()->CreateView(doc);
        QCOMPARE(doc->Views().size(), 3);
        t.Frame()->MdiArea()->setActiveSubWindow(third->SubWindow());
        t.Frame()->UpdateActions();
        QVERIFY(t.Frame()->FindAction("Ansichten &Schließen")->isEnabled());
        t.Frame()->FindAction("Ansichten &Schließen")->trigger();
        QTRY_COMPARE(doc->Views().size(), 1);
        QCOMPARE(doc->Views().first(), third);
    }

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

    void TitlesOfFiles() {
        QCOMPARE(DocumentTitleForPath("/data/m31.jpg"), QString("m31_jpg"));
        QCOMPARE(DocumentTitleForPath("/data/m31.v2.FITS "), QString("m31.v2.FITS"));
        QVERIFY(IsFitsPath("/a/b.Fit"));
        QVERIFY(!IsFitsPath("/a/b.fits.bmp"));
    }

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
        doc->SetModifiedFlag(true);
        QVERIFY(doc->OnSaveDocument(saved));
        QVERIFY(!doc->IsModified());
        QCOMPARE(doc->Title(), QString("out.FITS"));
        QCOMPARE(t.app.RecentFiles().first(), QFileInfo(saved).absoluteFilePath());
        CWinVeloriumDoc* again = t.Frame()->OpenDocumentFile(saved);
        QVERIFY(again);
        QCOMPARE(again->Picture().Layer(0)[17][23], doc->Picture().Layer(0)[17][23]);
    }

    void RotationRefitsAndCommandsMakeNewDocuments() {
        GuiTestApp t;
        NewDocumentRequest r = Rgb800x600WithOverlay();
        r.width = 300;
        r.height = 200;
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(r, "R");
        doc->Picture().Layer(0)[0][299] = 500;  // top-right corner
        doc->SetModifiedFlag(false);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        t.Frame()->FindAction("90° &Rechts")->trigger();
        QCOMPARE(doc->Picture().Header().width, std::uint16_t(200));
        QCOMPARE(doc->Picture().Layer(0)[299][199], Sample(500));  // now bottom-right
        QCOMPARE(view->TotalSize(), QSize(200, 300));              // the view follows the new size
        QVERIFY(doc->IsModified());
        t.Frame()->FindAction("180° (&Kopfstehend)")->trigger();
        QCOMPARE(doc->Picture().Layer(0)[0][0], Sample(500));
        t.Frame()->FindAction("&Horizontal")->trigger();  // top and bottom exchanged
        QCOMPARE(doc->Picture().Layer(0)[299][0], Sample(500));

        // Crop needs a selection of at least 10 × 10.
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("&Ausschnitt")->isEnabled());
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
        const int before = t.Frame()->Documents().size();
        t.Frame()->FindAction("Bild in &Einzelebenen auftrennen")->trigger();
        QStringList titles;
        for (CWinVeloriumDoc* d : t.Frame()->Documents()) titles << d->Title();
        QCOMPARE(t.Frame()->Documents().size(), before + 4);
        for (const char* name : {"Rot-Anteil", "Gruen-Anteil", "Blau-Anteil", "Overlay"})
            QVERIFY2(titles.contains(name), name);
        for (CWinVeloriumDoc* d : t.Frame()->Documents()) d->SetModifiedFlag(false);
    }

    void UndoAndRedoThroughTheMenu() {
        GuiTestApp t;
        const QString example = QString(VELORIUM_SOURCE_DIR) + "/examples/m13.fits";
        CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(example);
        QVERIFY(doc);
        CWinVeloriumView* view = t.Frame()->ActiveView();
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
        doc->History().MarkSaved();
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
        doc->SetModifiedFlag(true);
        undo->trigger();
        QCOMPARE(samples(), marked);
        QVERIFY(doc->IsModified());
        doc->SetModifiedFlag(false);
    }

    void DroppedFilesOpen() {
        GuiTestApp t;
        QMimeData data;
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
        QFile(bad).open(QIODevice::WriteOnly);
        QString message;
        OnNextModal(Press(QMessageBox::Ok), &message);
        QVERIFY(!t.Frame()->OpenDocumentFile(bad));
        QVERIFY(!message.isEmpty());
        QVERIFY(t.Frame()->Documents().isEmpty());
    }
};

QTEST_MAIN(DocumentTest)
#include "document_test.moc"
