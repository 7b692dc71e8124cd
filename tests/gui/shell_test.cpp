// The program shell: settings store, single instance, progress in the status
// bar, the "new picture" dialog and the menus' enabled state.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QMenuBar>
#include <QAbstractButton>
#include <QStatusBar>
#include <thread>
#include <QTemporaryDir>

#include "core/display/progress.h"
#include "gui/app/qt_settings_store.h"
#include "gui/app/recent_files.h"
#include "gui/app/single_instance.h"
#include "gui/image/new_picture_dialog.h"
#include "tests/gui/gui_test_app.h"

// Qt Test runs each private slot below as its own test case, and the moc include at the end
// supplies the meta-object code that Q_OBJECT needs.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void SettingsRoundTripThroughIni() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("s.ini");
        {
            // The writing store lives in its own block, so it is destroyed before the second store
            // on the same file reads back.
            QtSettingsStore store(ini);
            AppSettings s;
            // A fractional factor, a packed point with an extreme coordinate, and a path with a
            // space and an umlaut put numbers, packing and text encoding through the file.
            s.m_Reg_nComposite_nSizeFactor = 0.5f;
            s.m_Reg_nHistogram_WindowPoint = PackWindowPoint(65535, 3);
            s.m_Reg_DarkFlat_strDarkFile = "/tmp/dunkel ä.fts";
            s.WriteAll(store);
            store.WriteRecentFiles({"/a.fts", "/b.fts"});
        }
        QtSettingsStore store(ini);
        AppSettings back;
        back.ReadAll(store);
        QCOMPARE(back.m_Reg_nComposite_nSizeFactor, 0.5f);
        QCOMPARE(back.m_Reg_nHistogram_WindowPoint, PackWindowPoint(65535, 3));
        QCOMPARE(back.m_Reg_DarkFlat_strDarkFile, std::string("/tmp/dunkel ä.fts"));
        // m_Reg_nSettings_Ram was never assigned here, so 64 is the value a fresh AppSettings ends
        // with after ReadAll.
        QCOMPARE(back.m_Reg_nSettings_Ram, 64);
        // The two recent files come back in the order they were written.
        QCOMPARE(store.ReadRecentFiles(8), QStringList({"/a.fts", "/b.fts"}));
    }

    void SecondInstanceHandsOverItsFiles() {
        // The process id in the key keeps two runs of this test on one machine apart.
        const QString key = "single-" + QString::number(QCoreApplication::applicationPid());
        SingleInstance first(key);
        // Start returns true for the instance that finds no other under the key.
        QVERIFY(first.Start({}));
        QStringList received;
        connect(&first, &SingleInstance::activationRequested, this, [&](const QStringList& f) { received = f; });
        // The second start runs its blocking query while the first answers from
        // its own event loop: run the second in a thread of its own.
        bool secondIsFirst = true, answered = false;
        std::thread second([&] {
            SingleInstance other(key);
            secondIsFirst = other.Start({"/x/a.fts", "/x/b c.fit"});
            answered = other.OtherAnswered();
        });
        // QTRY_COMPARE keeps running the event loop until the two files arrive or it times out,
        // and that loop is what lets the first instance answer the waiting thread.
        QTRY_COMPARE(received.size(), 2);
        // join comes before the flags are read, so the writes made inside the thread are visible
        // here.
        second.join();
        // The second start reports that it is not the first instance, and OtherAnswered confirms
        // it got a reply.
        QVERIFY(!secondIsFirst);
        QVERIFY(answered);
        QCOMPARE(received, QStringList({"/x/a.fts", "/x/b c.fit"}));
    }

    void ProgressShowsInStatusBarAndHidesItAgain() {
        GuiTestApp t;
        QVERIFY(t.started);
        // Hiding the bar first shows that BeginProgress makes it visible and that EndProgress puts
        // back the hidden state.
        t.Frame()->statusBar()->hide();
        BeginProgress("FITS öffnen", 1000, 50, 70, 0);
        QVERIFY(t.Frame()->statusBar()->isVisible());
        auto* bar = t.Frame()->statusBar()->findChild<QProgressBar*>();
        QVERIFY(bar);
        // The test expects the bar to span 70 − 50 = 20 units, and after 100 of 1000 steps a value
        // of 2 beside a label reading 10%.
        QCOMPARE(bar->maximum(), 20);
        for (int i = 0; i < 100; ++i) StepProgress();
        QCOMPARE(bar->value(), 2);
        bool labelSeen = false;
        for (QLabel* l : t.Frame()->statusBar()->findChildren<QLabel*>())
            labelSeen = labelSeen || l->text() == "   FITS öffnen  10% ";
        QVERIFY(labelSeen);
        EndProgress();
        QVERIFY(!t.Frame()->statusBar()->isVisible());

        // The work blocks the event loop: label and bar have their place at
        // once, and the label has room for "100%".
        t.Frame()->statusBar()->show();
        // Pending layout runs here, before BeginProgress; after it no events are processed, so the
        // label's size must already be set when BeginProgress returns.
        QCoreApplication::processEvents();
        BeginProgress("Ausschnitt", 600, 20, 70, 0);
        QLabel* label = nullptr;
        for (QLabel* l : t.Frame()->statusBar()->findChildren<QLabel*>())
            if (l->text().startsWith("   Ausschnitt")) label = l;
        QVERIFY(label);
        // widest is the width of the label text at 100%, the longest it can show.
        const int widest = label->fontMetrics().horizontalAdvance(QString::fromStdString(FormatProgressLabel("Ausschnitt", 100)));
        QVERIFY2(label->width() >= widest, qPrintable(QString("%1 < %2").arg(label->width()).arg(widest)));
        QVERIFY(t.Frame()->statusBar()->rect().contains(label->geometry()));
        EndProgress();
        // After EndProgress the bar is gone from the status bar, not only hidden.
        QVERIFY(!t.Frame()->statusBar()->findChild<QProgressBar*>());
    }

    void NewPictureDialogShowsFigures() {
        AppSettings settings;
        settings.m_Reg_nNewPicture_bOverlay = 1;
        CNewPictureDlg dialog(settings, nullptr);
        QCOMPARE(dialog.PixelText(), QString("480000"));
        QCOMPARE(dialog.MemoryText(), QString("3750"));
        auto* type = dialog.findChild<QComboBox*>();
        type->setCurrentIndex(4);  // "Benutzer"
        QSpinBox* layers = nullptr;
        for (QSpinBox* s : dialog.findChildren<QSpinBox*>())
            if (s->maximum() == 32) layers = s;
        QVERIFY(layers);
        layers->setValue(1);
        QCOMPARE(layers->value(), 2);  // at least 2 layers
        QVERIFY(layers->isEnabled());
        // Going back to the first type forces one layer and locks the box.
        type->setCurrentIndex(0);
        QCOMPARE(layers->value(), 1);
        QVERIFY(!layers->isEnabled());
        dialog.accept();
        // accept writes the chosen type into the settings the dialog was given, where the first
        // entry is stored as 1.
        QCOMPARE(settings.m_Reg_nNewPicture_nType, 1);
    }

    void QtDialogsSpeakGermanAndOneAnswerClosesAll() {
        GuiTestApp t;
        QVERIFY(t.started);
        NewDocumentRequest r;
        r.type = BW_IMAGE;
        r.width = r.height = 20;
        // Three new documents give CloseAllDocuments several to ask about.
        for (int i = 0; i < 3; ++i) QVERIFY(t.Frame()->CreateNewDocument(r, QString("U%1").arg(i)));
        int questions = 0;
        QStringList texts;
        // The handler runs on the next modal window: it collects the button texts without their &
        // mnemonics and answers No to All, which must settle every remaining document with one
        // question.
        OnNextModal([&](QWidget* w) {
            ++questions;
            auto* box = qobject_cast<QMessageBox*>(w);
            for (QAbstractButton* b : box->buttons()) texts << b->text().remove('&');
            box->button(QMessageBox::NoToAll)->click();
        });
        t.Frame()->CloseAllDocuments();
        QTRY_COMPARE(t.Frame()->Documents().size(), 0);
        QCOMPARE(questions, 1);
        // Sorting makes the comparison independent of the button order the message box uses.
        texts.sort();
        QCOMPARE(texts, QStringList({"Abbrechen", "Ja", "Ja, alle", "Nein", "Nein, alle"}));
    }

    void SeveralFilesOpenUnderOneProgressAndFoldersExpand() {
        GuiTestApp t;
        struct Recorder : ProgressSink {
            int begins = 0, ends = 0, last = 0;
            QStringList labels;
            void Begin(const std::string&, int, int, int) override { ++begins; }
            void Advance(const std::string& label, int position) override {
                labels << QString::fromStdString(label);
                last = position;
            }
            void End() override { ++ends; }
        } recorder;
        // SetProgressSink returns the sink it replaces, which is put back right after opening.
        ProgressSink* previous = SetProgressSink(&recorder);
        const QString dir = QString(VELORIUM_SOURCE_DIR) + "/examples";
        // ExpandDroppedFolders turns the examples folder into the files inside it, which OpenFiles
        // then opens under one progress.
        QVERIFY(t.Frame()->OpenFiles(ExpandDroppedFolders({dir})));
        SetProgressSink(previous);
        QCOMPARE(t.Frame()->Documents().size(), 2);  // guide_star.fit and m13.fits, not the sources
        QCOMPARE(recorder.begins, 1);
        QCOMPARE(recorder.ends, 1);
        QVERIFY(recorder.labels.last().contains("Dateien öffnen (2/2)"));
        QVERIFY(recorder.last > 100);
    }

    void RecentFileLabelsShowTheFolderOfSharedNames() {
        // Only names that occur more than once get their folder after a dash; x.fts is unique and
        // stays bare.
        QCOMPARE(RecentFileLabels({"/a/m13.fits", "/b/m13.fits", "/a/x.fts"}),
                 QStringList({"m13.fits — /a", "m13.fits — /b", "x.fts"}));
    }

    void MenusWithoutDocument() {
        GuiTestApp t;
        CMainFrame* f = t.Frame();
        f->UpdateActions();
        QVERIFY(f->FindAction("&Neu")->isEnabled());
        QVERIFY(f->FindAction("Ö&ffnen...")->isEnabled());
        QVERIFY(!f->FindAction("&Speichern")->isEnabled());
        QVERIFY(!f->FindAction("&Rückgängig")->isEnabled());
        QVERIFY(!f->FindAction("E&infügen")->isEnabled());
        QVERIFY(!f->FindAction("ver&größern")->isEnabled());
        QVERIFY(!f->ZoomBox()->isEnabled());
        // Menu titles are compared with their & mnemonics, as the menu bar's actions carry them.
        for (const char* menu : {"&Datei", "&Bearbeiten", "&Ansicht", "B&ild", "Fi&lter", "A&ktionen", "&Fenster",
                                 "&Hilfe"}) {
            bool found = false;
            for (QAction* a : f->menuBar()->actions()) found = found || a->text() == menu;
            QVERIFY2(found, menu);
        }
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
