// "Masterbild erstellen": the dialog driven to a master dark that opens as a
// new unsaved document, and a bad frame that keeps the list for another try.
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QCheckBox>
#include <QMessageBox>

#include "core/formats/fits_writer.h"
#include "gui/compositing/combine_options_box.h"
#include "gui/compositing/master_dialog.h"
#include "gui/image/win_velorium_doc.h"
#include "tests/gui/gui_test_app.h"

namespace {

QString WriteFrame(const QTemporaryDir& dir, const QString& name, int w, int value, float exposure) {
    CPicture p;
    p.Create(std::uint16_t(w), 30, BW_IMAGE, false);
    p.AllocateLayers(true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < w; ++x) p.Layer(0)[y][x] = Sample(value + x);
    ObservationInfo* info = nullptr;
    p.LockInfo(&info);
    info->exposureTime = exposure;
    p.UnlockInfo();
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
};

void MasterDialogTest::BuildsAMasterDarkAsANewDocument() {
    GuiTestApp t;
    QVERIFY(t.started);
    QTemporaryDir dir;
    const QString bias = WriteFrame(dir, "bias.fts", 40, 100, 0.0f);
    QStringList darks;
    for (int i = 0; i < 5; ++i)
        darks << WriteFrame(dir, QString("dark%1.fts").arg(i), 40, 150 + (i == 3 ? 5000 : i), 30.0f);
    MasterCommands::MasterCommand(t.Frame());
    auto* dlg = t.Frame()->findChild<CMasterDlg*>();
    QVERIFY(dlg && dlg->isVisible());
    dlg->AddFiles(darks);
    dlg->KindBox()->setCurrentIndex(int(MasterKind::Dark));
    dlg->BiasBox()->setChecked(true);
    dlg->BiasEdit()->setText(bias);
    dlg->CombineBox()->MethodBox()->setCurrentIndex(int(CombineMethod::Median));
    const int before = t.Frame()->Documents().size();
    dlg->accept();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(t.Frame()->Documents().size(), before + 1);
    CWinVeloriumDoc* doc = t.Frame()->Documents().last();
    QVERIFY(doc->IsModified());  // a new picture, not saved yet
    doc->SetModifiedFlag(false);
    QCOMPARE(doc->Title(), QString("Master-Dunkelbild"));
    const CPicture& p = doc->Picture();
    // Bias taken off, the median ignores the outlier frame: 150 + 2 − 100.
    QCOMPARE(int(p.Layer(0)[5][7]), 52);
    QCOMPARE(p.Info().exposureTime, 30.0f);
    QCOMPARE(QString::fromStdString(p.Metadata().frameType.value_or("")), QString("Master Dark"));
}

void MasterDialogTest::BadFrameKeepsTheList() {
    GuiTestApp t;
    QVERIFY(t.started);
    QTemporaryDir dir;
    const QStringList files{WriteFrame(dir, "a.fts", 40, 100, 1.0f), WriteFrame(dir, "b.fts", 41, 100, 1.0f)};
    MasterCommands::MasterCommand(t.Frame());
    auto* dlg = t.Frame()->findChild<CMasterDlg*>();
    dlg->AddFiles(files);
    QString text;
    OnNextModal(Press(QMessageBox::Ok), &text);
    const int before = t.Frame()->Documents().size();
    dlg->accept();
    QVERIFY(text.contains("b.fts"));
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->FileList()->count(), 2);
    QCOMPARE(t.Frame()->Documents().size(), before);
    dlg->reject();
}

QTEST_MAIN(MasterDialogTest)
#include "master_dialog_test.moc"
