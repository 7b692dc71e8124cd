// "Masterbild erstellen": the dialog driven to a master dark that opens as a
// new unsaved document, and a bad frame that keeps the list for another try;
// "Fehlerpixel ersetzen" on the active picture.
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>

#include "core/formats/fits_writer.h"
#include "core/processing/defect_map.h"
#include "gui/compositing/combine_options_box.h"
#include "gui/compositing/master_dialog.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/gui/gui_test_app.h"

namespace {

// Writes a 30-row grey FITS frame of width w into dir, where every row repeats the ramp value + x,
// stores the exposure time through the fixture and returns the file path; with value 150 the
// sample at x = 7 is 157.
QString WriteFrame(const QTemporaryDir& dir, const QString& name, int w, int value, float exposure) {
    CPicture p;
    p.Create(std::uint16_t(w), 30, BW_IMAGE, false);
    p.AllocateLayers(true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < w; ++x) p.Layer(0)[y][x] = Sample(value + x);
    proctest::SetExposureTime(p, exposure);
    const QString path = dir.filePath(name);
    SaveFitsFile(path.toStdString(), p, p.StoredParams());
    return path;
}

}  // namespace

class MasterDialogTest : public QObject {
    Q_OBJECT
private slots:
    void BuildsAMasterDarkAsANewDocument();
    void BadFrameKeepsTheList();
    void DefectPixelsOfTheActivePicture();
};

void MasterDialogTest::BuildsAMasterDarkAsANewDocument() {
    GuiTestApp t;
    QVERIFY(t.started);
    QTemporaryDir dir;
    const QString bias = WriteFrame(dir, "bias.fts", 40, 100, 0.0f);
    QStringList darks;
    for (int i = 0; i < 5; ++i)
        darks << WriteFrame(dir, QString("dark%1.fts").arg(i), 40, 150 + (i == 3 ? 5000 : i), 30.0f);
    // The command returns with the dialog still open, so the test finds it as a child of the main
    // frame and fills it in directly.
    MasterCommands::MasterCommand(t.Frame());
    auto* dlg = t.Frame()->findChild<CMasterDlg*>();
    QVERIFY(dlg && dlg->isVisible());
    dlg->AddFiles(darks);
    // The combo box indices are taken to follow the MasterKind and CombineMethod values.
    dlg->KindBox()->setCurrentIndex(int(MasterKind::Dark));
    dlg->BiasBox()->setChecked(true);
    dlg->BiasEdit()->setText(bias);
    dlg->CombineBox()->MethodBox()->setCurrentIndex(int(CombineMethod::Median));
    // Counting before accept shows that the build adds exactly one document.
    const int before = t.Frame()->Documents().size();
    dlg->accept();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(t.Frame()->Documents().size(), before + 1);
    CWinVeloriumDoc* doc = t.Frame()->Documents().last();
    QVERIFY(doc->IsModified());  // a new picture, not saved yet
    // The flag is cleared once it has been checked, so the unsaved result does not hold up the end
    // of the test.
    doc->SetModifiedFlag(false);
    QCOMPARE(doc->Title(), QString("Master-Dunkelbild"));
    const CPicture& p = doc->Picture();
    // Bias taken off, the median ignores the outlier frame: 150 + 2 − 100.
    QCOMPARE(int(p.Layer(0)[5][7]), 52);
    // The master keeps the 30 s exposure of the dark frames.
    QCOMPARE(p.Info().exposureTime, 30.0f);
    QCOMPARE(QString::fromStdString(p.Metadata().frameType.value_or("")), QString("Master Dark"));

    // The next dialog (the next session) starts with what was used.
    delete dlg;
    // The old dialog was deleted first, so findChild can only return the newly created one.
    MasterCommands::MasterCommand(t.Frame());
    auto* again = t.Frame()->findChild<CMasterDlg*>();
    QVERIFY(again);
    QCOMPARE(again->KindBox()->currentIndex(), int(MasterKind::Dark));
    QCOMPARE(again->CombineBox()->MethodBox()->currentIndex(), int(CombineMethod::Median));
    QVERIFY(again->BiasBox()->isChecked());
    QCOMPARE(again->BiasEdit()->text(), bias);
    // The frame list itself is not carried over into the next dialog.
    QCOMPARE(again->FileList()->count(), 0);
    again->reject();
}

void MasterDialogTest::BadFrameKeepsTheList() {
    GuiTestApp t;
    QVERIFY(t.started);
    QTemporaryDir dir;
    // b.fts is one pixel wider than a.fts, so the two frames cannot be combined and the error
    // names b.fts.
    const QStringList files{WriteFrame(dir, "a.fts", 40, 100, 1.0f), WriteFrame(dir, "b.fts", 41, 100, 1.0f)};
    MasterCommands::MasterCommand(t.Frame());
    auto* dlg = t.Frame()->findChild<CMasterDlg*>();
    dlg->AddFiles(files);
    QString text;
    // The handler must be in place before accept, which shows the error modally; it presses OK and
    // keeps the box text for the check.
    OnNextModal(Press(QMessageBox::Ok), &text);
    const int before = t.Frame()->Documents().size();
    dlg->accept();
    QVERIFY(text.contains("b.fts"));
    // After the error the dialog stays open with both files still listed, and no document is
    // added.
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->FileList()->count(), 2);
    QCOMPARE(t.Frame()->Documents().size(), before);
    dlg->reject();
}

void MasterDialogTest::DefectPixelsOfTheActivePicture() {
    GuiTestApp t;
    QVERIFY(t.started);
    QTemporaryDir dir;
    const QString light = WriteFrame(dir, "light.fts", 40, 100, 1.0f);
    const QString map = dir.filePath("defects.txt");
    // The map is 40 × 30 like the light frame and lists one defect at (5, 5).
    SaveDefectMap(map.toStdString(), {40, 30, {{5, 5, true}}});
    CWinVeloriumDoc* doc = t.Frame()->OpenDocumentFile(light);
    QVERIFY(doc);
    // A value far above the ramp makes the replacement visible.
    doc->Picture().Layer(0)[5][5] = 30000;
    // The file dialog names the map, then the count is shown.
    QString text;
    // The message-box handler is registered inside the file-dialog handler, because the count is
    // only shown after the file dialog has closed.
    OnNextModal([&](QWidget* w) {
        auto* files = qobject_cast<QFileDialog*>(w);
        QVERIFY(files);
        // selectFile leaves a focused name field alone: the name goes there directly.
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(map);
        static_cast<QDialog*>(files)->accept();  // as the Open button does
        OnNextModal(Press(QMessageBox::Ok), &text);
    });
    ProcessingCommands::CosmeticCommand(doc->Views().first());
    QCOMPARE(text, QString("Es wurden 1 Pixel ersetzt !"));
    // With samples of 100 + x, neighbours in column 4 hold 104, in column 6 106 and in column 5
    // 105, so any neighbourhood symmetric about the pixel yields 105.
    QCOMPARE(int(doc->Picture().Layer(0)[5][5]), 105);  // 104 … 106 around it
    QVERIFY(doc->IsModified());
    doc->SetModifiedFlag(false);
}

QTEST_MAIN(MasterDialogTest)
#include "master_dialog_test.moc"
