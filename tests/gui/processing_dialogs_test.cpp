// Processing dialogs and their commands: ranges and defaults from the
// settings, OK stores them, each command's result document against the core
// function run on the same picture, the in-place commands, and the preview.
#include <QCheckBox>
#include <QTimer>
#include <QMessageBox>
#include <QFile>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>

#include "core/processing/conversions.h"
#include "core/processing/dark_flat.h"
#include "core/processing/debayer.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "core/processing/noise_filter.h"
#include "core/processing/resample.h"
#include "core/processing/result_documents.h"
#include "core/processing/unsharp_mask.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/dark_flat_dialog.h"
#include "gui/processing/debayer_dialog.h"
#include "gui/processing/gray_dialog.h"
#include "gui/processing/image_size_dialog.h"
#include "gui/processing/layer_names_dialog.h"
#include "gui/processing/layer_select_dialog.h"
#include "gui/processing/mask_filter_dialog.h"
#include "gui/processing/noise_filter_dialog.h"
#include "gui/processing/preview_zoom.h"
#include "gui/processing/single_layer_dialog.h"
#include "gui/processing/special_filter_dialog.h"
#include "gui/processing/unsharp_mask_dialog.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/gui/gui_test_app.h"

namespace {

// Fills in only the type, size and layer count of a new-document request; every other field keeps
// its default.
NewDocumentRequest Request(ImageType type, int w, int h, int layers = 3) {
    NewDocumentRequest r;
    r.type = type;
    r.width = std::uint16_t(w);
    r.height = std::uint16_t(h);
    r.layerCount = std::uint16_t(layers);
    return r;
}

// A document whose samples vary in every direction and layer.
CWinVeloriumDoc* PatternDocument(GuiTestApp& t, ImageType type, int w, int h, int layers = 3) {
    CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Request(type, w, h, layers), "Quelle");
    CPicture& p = doc->Picture();
    // The (x·y) % 97 term keeps the pattern from being linear, and the final offset gives samples
    // from −200 to 2799, so negative values are exercised too; at x = 1, y = 1, layer 0 the sum 37
    // + 91 + 0 + 1 = 129 gives −71.
    for (int l = 0; l < p.Header().layerCount; ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.Layer(l)[y][x] = Sample((x * 37 + y * 91 + l * 500 + (x * y) % 97) % 3000 - 200);
    // The source starts out unmodified and redrawn, so later IsModified checks only see what the
    // command did.
    doc->SetModifiedFlag(false);
    doc->RefreshViews(false);
    return doc;
}

// Compares width, height, plane count and every sample; the type, names and metadata are not
// compared.
bool SamePictures(const CPicture& a, const CPicture& b) {
    const PictureHeader &ha = a.Header(), &hb = b.Header();
    if (ha.width != hb.width || ha.height != hb.height || a.PlaneCount() != b.PlaneCount()) return false;
    for (int l = 0; l < a.PlaneCount(); ++l)
        for (int y = 0; y < ha.height; ++y)
            for (int x = 0; x < ha.width; ++x)
                if (a.Layer(l)[y][x] != b.Layer(l)[y][x]) return false;
    return true;
}

// The picture a result request describes, blank.
void Blank(const ResultDocument& r, CPicture& p) {
    NewDocumentRequest q = r.request;
    q.modelView = nullptr;
    // QVERIFY in this void helper only records the failure and returns from Blank, so the caller
    // goes on with p as it was built.
    QVERIFY(BuildNewPicture(q, p) == NewPictureResult::Ok);
}

// Handles the next dialog of type D: `edit` changes it, then OK.
template <class D>
void AcceptNext(std::function<void(D*)> edit = {}) {
    // A dialog of another type is rejected at once, so an unexpected modal cannot leave the test
    // waiting.
    OnNextModal([edit](QWidget* w) {
        auto* d = qobject_cast<D*>(w);
        if (!d) {
            qobject_cast<QDialog*>(w)->reject();
            return;
        }
        if (edit) edit(d);
        d->accept();
        if (d->isVisible()) d->accept();  // the first Enter in a field only moves the focus to OK
    });
}

void Trigger(GuiTestApp& t, const char* text) {
    // Actions are refreshed first, so their enabled state follows the current active document and
    // selection.
    t.Frame()->UpdateActions();
    QAction* a = t.Frame()->FindAction(QString::fromUtf8(text));
    // A failed QVERIFY2 returns from Trigger only, with the menu text as the message.
    QVERIFY2(a, text);
    QVERIFY2(a->isEnabled(), text);
    a->trigger();
}

void ForgetAll(GuiTestApp& t) {
    // Clears every document's modified flag, so the open results do not hold up the end of the
    // test.
    for (CWinVeloriumDoc* d : t.Frame()->Documents()) d->SetModifiedFlag(false);
}

}  // namespace

class ProcessingDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void MenuEntriesNeedTheirMinimumSize_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("maskFilters");
        QTest::addColumn<bool>("smallFilters");
        // size is the height of a 100-pixel-wide picture: the mask filters need 20 rows and the
        // special and noise filters 12.
        QTest::newRow("19") << 19 << false << true;
        QTest::newRow("20") << 20 << true << true;
        QTest::newRow("11") << 11 << false << false;
        QTest::newRow("12") << 12 << false << true;
    }
    void MenuEntriesNeedTheirMinimumSize() {
        QFETCH(int, size);
        QFETCH(bool, maskFilters);
        QFETCH(bool, smallFilters);
        GuiTestApp t;
        // Only the height is varied, so it alone decides which entries are enabled.
        t.Frame()->CreateNewDocument(Request(BW_IMAGE, 100, size), "A")->SetModifiedFlag(false);
        t.Frame()->UpdateActions();
        for (const char* e : {"&Hochpassfilter (schärfung) ...", "&Tiefpassfilter (glättung) ...", "&Unscharfe Maske..."})
            QCOMPARE(t.Frame()->FindAction(QString::fromUtf8(e))->isEnabled(), maskFilters);
        for (const char* e : {"&Spezialfilter (Kontur, Relief, ...) ...", "&Rauschfilter..."})
            QCOMPARE(t.Frame()->FindAction(QString::fromUtf8(e))->isEnabled(), smallFilters);
        // Grey needs a colour picture, the mapping matrix a user-defined one.
        QVERIFY(!t.Frame()->FindAction("&Graubild...")->isEnabled());
        QVERIFY(!t.Frame()->FindAction("Abbildungs&vorschrift bearbeiten...")->isEnabled());
        // With no selection the column repair is off as well.
        QVERIFY(!t.Frame()->FindAction("&Spalte reparieren")->isEnabled());
    }

    void MaskFilterDialogsReadAndStoreTheirSettings_data() {
        QTest::addColumn<bool>("highpass");
        QTest::newRow("Hochpass") << true;
        QTest::newRow("Tiefpass") << false;
    }
    void MaskFilterDialogsReadAndStoreTheirSettings() {
        QFETCH(bool, highpass);
        GuiTestApp t;
        CWinVeloriumDoc* doc = PatternDocument(t, RGB_IMAGE, 100, 80);
        AppSettings& s = t.app.Settings();
        (highpass ? s.m_Reg_nHighpass_nSize : s.m_Reg_nLowpass_nSize) = 1;
        (highpass ? s.m_Reg_nHighpass_nStrength : s.m_Reg_nLowpass_nStrength) = 9;  // out of range: clamped
        std::uint32_t mask = 2;  // green only
        {
            // The dialog lives only in this block and is destroyed before the command builds its
            // own.
            CMaskFilterDlg dlg(t.Frame()->ActiveView(), highpass, s, mask, nullptr);
            // The stored strength 9 is clamped to the slider's maximum of 3, while the stored size
            // 1 is taken as it is.
            QCOMPARE(dlg.StrengthSlider()->maximum(), 3);
            QCOMPARE(dlg.SizeSlider()->maximum(), 2);
            QCOMPARE(dlg.SizeIndex(), 1);
            QCOMPARE(dlg.StrengthIndex(), 3);
            QCOMPARE(dlg.LayerButton()->text(), QString("Ebenen: Benutzerdefiniert"));
        }
        // The command filters only the layers in this mask; it is reset to 0 after the comparison.
        t.app.FilterLayerMask() = 2;
        AcceptNext<CMaskFilterDlg>([](CMaskFilterDlg* d) {
            d->SizeSlider()->setValue(2);
            d->StrengthSlider()->setValue(1);
        });
        Trigger(t, highpass ? "&Hochpassfilter (schärfung) ..." : "&Tiefpassfilter (glättung) ...");
        QCOMPARE(highpass ? s.m_Reg_nHighpass_nSize : s.m_Reg_nLowpass_nSize, 2);
        QCOMPARE(highpass ? s.m_Reg_nHighpass_nStrength : s.m_Reg_nLowpass_nStrength, 1);
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QVERIFY(result != doc);
        QCOMPARE(result->Title(), QString(highpass ? "Hochpassfilter" : "Tiefpassfilter"));
        // Size index 2 gives a 7 × 7 kernel, so 100 − 6 = 94.
        QCOMPARE(result->Picture().Header().width, std::uint16_t(94));  // 7 × 7: six pixels smaller
        CPicture expected;
        // The expected picture comes from the core functions: the same result request, a blank
        // picture and MaskFilter with the stored size 2 and strength 1 and the layer mask 2 used
        // by the command.
        const ResultDocument r = highpass ? HighpassResult(doc->Picture(), 2) : LowpassResult(doc->Picture(), 2);
        Blank(r, expected);
        MaskFilter(expected, doc->Picture(), (highpass ? HighpassMask(2, 1) : LowpassMask(2, 1)).data(), 2);
        QVERIFY(SamePictures(result->Picture(), expected));
        t.app.FilterLayerMask() = 0;
        ForgetAll(t);
    }

    void SpecialFilterCentresTheDisplay() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = PatternDocument(t, BW_IMAGE, 60, 40);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        // The source is shown from 100 to 1100, a span of 1000; the result is expected to show
        // −500 … 500, the same span centred on zero.
        const ChannelValues black{100, 100, 100}, white{1100, 1100, 1100};
        view->Display().SetBlackWhite(&black, &white, 0.0f);
        // The stored type 2 preselects its button; choosing 4 must be written back on OK.
        t.app.Settings().m_Reg_nSpecial_nType = 2;
        AcceptNext<CSpecialFilterDlg>([](CSpecialFilterDlg* d) {
            QVERIFY(d->TypeButton(2)->isChecked());
            QCOMPARE(d->TypeButton(6)->text(), QString("Sobel (diagonal)"));
            d->TypeButton(4)->setChecked(true);
        });
        Trigger(t, "&Spezialfilter (Kontur, Relief, ...) ...");
        QCOMPARE(t.app.Settings().m_Reg_nSpecial_nType, 4);
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QCOMPARE(result->Title(), QString("Spezialfilter"));
        CPicture expected;
        Blank(SpecialFilterResult(doc->Picture()), expected);
        // Mask 0 filters every layer.
        MaskFilter(expected, doc->Picture(), SpecialFilterMask(4).data(), 0);
        QVERIFY(SamePictures(result->Picture(), expected));
        const CPictureDisplay& shown = result->Views().first()->Display();
        QCOMPARE(shown.Black()[0], std::int16_t(-500));
        QCOMPARE(shown.White()[0], std::int16_t(500));
        ForgetAll(t);
    }

    void NoiseFilterReportsReplacedPixels() {
        GuiTestApp t;
        // A flat 20 × 20 picture of 100 with a single spike of 800 at (10, 10).
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Request(BW_IMAGE, 20, 20), "Flach");
        CPicture& p = doc->Picture();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) p.Layer(0)[y][x] = 100;
        p.Layer(0)[10][10] = 800;
        AppSettings& s = t.app.Settings();
        s.m_Reg_nNoise_nMask = 2;  // the type: median
        s.m_Reg_nNoise_nType = 0;  // the mask: cross
        s.m_Reg_nNoise_nLimit = 100;
        {
            std::uint32_t mask = 0;
            CNoiseFilterDlg dlg(t.Frame()->ActiveView(), s, mask, nullptr);
            QVERIFY(dlg.TypeButton(2)->isChecked());
            QVERIFY(dlg.MaskButton(0)->isChecked());
            // The threshold field is enabled only for type button 3.
            QVERIFY(!dlg.ThresholdEdit()->isEnabled());
            dlg.TypeButton(3)->setChecked(true);
            QVERIFY(dlg.ThresholdEdit()->isEnabled());
        }
        AcceptNext<CNoiseFilterDlg>([](CNoiseFilterDlg* d) {
            d->TypeButton(NOISE_THRESHOLD)->setChecked(true);
            d->MaskButton(2)->setChecked(true);
            d->ThresholdEdit()->setText("150");
        });
        QString message;
        // The message-box handler is registered from a zero-delay timer, so only once an event
        // loop runs inside the triggered command; the filter dialog's handler was registered
        // directly.
        QTimer::singleShot(0, [&message] { OnNextModal(Press(QMessageBox::Ok), &message); });
        Trigger(t, "&Rauschfilter...");
        QCOMPARE(message, QString("Es wurden 1 Pixel ersetzt !"));
        // Type 3 and mask 2 are written back into the members as their names stand, so
        // m_Reg_nNoise_nMask holds the type and m_Reg_nNoise_nType the mask.
        QCOMPARE(s.m_Reg_nNoise_nMask, 3);
        QCOMPARE(s.m_Reg_nNoise_nType, 2);
        QCOMPARE(s.m_Reg_nNoise_nLimit, 150);
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QCOMPARE(result->Title(), QString("Rauschfilter"));
        // The result loses one pixel on each side, 20 → 18, so result (9, 9) is source (10, 10):
        // the spike of 800 is now 100.
        QCOMPARE(result->Picture().Header().width, std::uint16_t(18));
        QCOMPARE(result->Picture().Layer(0)[9][9], Sample(100));
        ForgetAll(t);
    }

    void UnsharpMaskFactorsAndResult() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = PatternDocument(t, BW_IMAGE, 100, 100);
        AppSettings& s = t.app.Settings();
        std::uint32_t mask = 0;
        {
            CUnsharpMaskDlg dlg(t.Frame()->ActiveView(), s, mask, nullptr);
            // Fresh settings give mask index 2, original factor 3, mask factor 2 and a slider
            // maximum of 6.
            QCOMPARE(dlg.MaskIndex(), 2);
            QCOMPARE(dlg.Original(), 3.0f);
            QCOMPARE(dlg.MaskFactor(), 2.0f);
            QCOMPARE(dlg.Slider()->maximum(), 6);
            // Each step moves both factors by one, the original staying one above the mask:
            // Stronger gives 3 and 4, and five Weaker steps give 2, then 1, and then nothing
            // lower, leaving the original at 2.
            dlg.Stronger();
            QCOMPARE(dlg.MaskFactor(), 3.0f);
            QCOMPARE(dlg.OriginalEdit()->text(), QString("4"));
            for (int i = 0; i < 5; ++i) dlg.Weaker();
            QCOMPARE(dlg.MaskFactor(), 1.0f);  // not below 1
            QCOMPARE(dlg.Original(), 2.0f);
            // A factor outside 0 … 1000 is refused on OK and nothing is stored.
            dlg.MaskEdit()->setText("1001");
            OnNextModal(Press(QMessageBox::Ok));
            dlg.accept();
            QVERIFY(dlg.result() != QDialog::Accepted);
            QCOMPARE(s.m_Reg_nUnsharpMask_nMask, 2.0f);
        }
        AcceptNext<CUnsharpMaskDlg>([](CUnsharpMaskDlg* d) {
            d->Slider()->setValue(5);
            // A decimal comma and a decimal point are both read: 2.5 and 1.5 are stored.
            d->OriginalEdit()->setText("2,5");
            d->MaskEdit()->setText("1.5");
        });
        Trigger(t, "&Unscharfe Maske...");
        QCOMPARE(s.m_Reg_nUnsharpMask_nMaskStrength, 5);
        QCOMPARE(s.m_Reg_nUnsharpMask_nOriginal, 2.5f);
        QCOMPARE(s.m_Reg_nUnsharpMask_nMask, 1.5f);
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QCOMPARE(result->Title(), QString("Unscharf Maskiert"));
        // Strength 5 makes the result 8 pixels narrower than the 100-pixel source.
        QCOMPARE(result->Picture().Header().width, std::uint16_t(92));
        CPicture expected;
        Blank(UnsharpMaskResult(doc->Picture(), 5), expected);
        // The core call gets the same strength, mask and original factors as the stored settings,
        // and layer mask 0 for all layers.
        UnsharpMask(expected, doc->Picture(), 5, 1.5f, 2.5f, 0);
        QVERIFY(SamePictures(result->Picture(), expected));
        ForgetAll(t);
    }

    void GrayDialogWeightsAndCommand() {
        GuiTestApp t;
        CWinVeloriumDoc* source = PatternDocument(t, RGB_IMAGE, 40, 30);
        AppSettings& s = t.app.Settings();
        s.m_Reg_nGraypic_Red = 1.0f;
        s.m_Reg_nGraypic_Green = 1.0f;
        s.m_Reg_nGraypic_Blue = 2.0f;
        // With bWeight 0 the dialog uses its own weights rather than the display's.
        s.m_Reg_nGraypic_bWeight = 0;
        {
            CGrayDlg dlg(t.Frame()->ActiveView(), s, nullptr);
            QCOMPARE(dlg.WeightEdit(2)->text(), QString("2"));
            QVERIFY(!dlg.UseDisplayWeights());
            // The weights 1, 1, 2 sum to 4, so blue becomes 2 / 4 = 0.5.
            dlg.ForceSumOne();
            QCOMPARE(dlg.Weights()[2], 0.5f);
            dlg.SetNatural();
            dlg.ForceSumOne();  // the natural ratio already sums to 1
            QCOMPARE(dlg.Weights(), kNaturalGrayWeights);
            // OK stores the natural weights, whose green part is 0.59.
            dlg.accept();
            QCOMPARE(s.m_Reg_nGraypic_Green, 0.59f);
        }
        AcceptNext<CGrayDlg>([](CGrayDlg* d) {
            for (int k = 0; k < 3; ++k) d->WeightEdit(k)->setText("1");
            d->WeightEdit(1)->setFocus();
            // The field focus makes this accept move to an unnamed push button only; AcceptNext's
            // own accept afterwards closes the dialog.
            d->accept();  // Enter in a field: the focus moves to OK, the dialog stays
            QVERIFY(d->isVisible());
            QCOMPARE(d->focusWidget()->objectName(), QString());
            QVERIFY(qobject_cast<QPushButton*>(d->focusWidget()));
        });
        Trigger(t, "&Graubild...");
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QCOMPARE(result->Title(), QString("Graubild"));
        QCOMPARE(result->Picture().Header().type, BW_IMAGE);
        QCOMPARE(s.m_Reg_nGraypic_Red, 1.0f);
        CPicture expected;
        Blank(GrayResult(source->Picture()), expected);
        // The expected grey image is built from the source view's display with the equal weights
        // 1, 1, 1 entered in the dialog.
        ConvertToGray(expected, source->Views().first()->Display(), 1.0f, 1.0f, 1.0f);
        QVERIFY(SamePictures(result->Picture(), expected));
        ForgetAll(t);
    }

    void DebayerCommandDevelopsTheMosaic() {
        GuiTestApp t;
        // A single-layer grey picture with a GBRG pattern, which the pattern box reports as taken
        // from the file.
        CWinVeloriumDoc* source = PatternDocument(t, BW_IMAGE, 40, 30, 1);
        BayerPattern bayer;
        bayer.pattern = CfaPattern::GBRG;
        source->Picture().SetBayer(bayer);
        AppSettings& s = t.app.Settings();
        AcceptNext<CDebayerDlg>([](CDebayerDlg* d) {
            // Index 1 is RCD; the test switches to index 0, which the reference below builds as
            // bilinear.
            QCOMPARE(d->MethodBox()->currentIndex(), 1);  // RCD by default
            QVERIFY(d->PatternBox()->currentText().startsWith("Aus der Datei (GBRG"));
            d->MethodBox()->setCurrentIndex(0);
        });
        Trigger(t, "&Farbbild aus Rohdaten entwickeln...");
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QCOMPARE(result->Title(), QString("Farbbild"));
        QCOMPARE(s.m_Reg_nDebayer_nMethod, 1);
        DebayerOptions bilinear;
        bilinear.method = DebayerMethod::Bilinear;
        QVERIFY(SamePictures(result->Picture(), *DebayerToNewPicture(source->Picture(), bilinear)));
        // a colour picture is no mosaic: the entry is off
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("&Farbbild aus Rohdaten entwickeln...")->isEnabled());
        ForgetAll(t);
    }

    void ResizeDialogAndCommand() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = PatternDocument(t, RGB_IMAGE, 100, 80);
        {
            // Width 100 → 50 keeps the aspect, so the height becomes 80 · 50 / 100 = 40 and the
            // percentage 50.0.
            CImageSizeDlg dlg(100, 80, nullptr);
            QCOMPARE(dlg.Field(ImageSizeField::Width)->text(), QString("100"));
            dlg.Field(ImageSizeField::Width)->setText("50");
            emit dlg.Field(ImageSizeField::Width)->editingFinished();
            QCOMPARE(dlg.Field(ImageSizeField::Height)->text(), QString("40"));  // aspect kept
            QCOMPARE(dlg.Field(ImageSizeField::PercentY)->text(), QString("50.0"));
        }
        AcceptNext<CImageSizeDlg>([](CImageSizeDlg* d) {
            // The same halving from the percentage field gives 50 × 40, the size ResizeResult is
            // asked for below.
            d->Field(ImageSizeField::PercentX)->setText("50");
            emit d->Field(ImageSizeField::PercentX)->editingFinished();
        });
        Trigger(t, "&Größe / Bining ...");
        CWinVeloriumDoc* result = t.Frame()->ActiveDocument();
        QCOMPARE(result->Title(), QString("Neue Größe"));
        CPicture expected;
        Blank(ResizeResult(doc->Picture(), 50, 40), expected);
        Resample(expected, doc->Picture(), 0.0f, nullptr, 0);
        QVERIFY(SamePictures(result->Picture(), expected));
        ForgetAll(t);
    }

    void DarkFrameIsSubtractedInPlace() {
        GuiTestApp t;
        // The dark frame: a file of 10 everywhere but 50 at (3, 2).
        CWinVeloriumDoc* darkDoc = t.Frame()->CreateNewDocument(Request(BW_IMAGE, 30, 20), "Dunkel");
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) darkDoc->Picture().Layer(0)[y][x] = 10;
        darkDoc->Picture().Layer(0)[2][3] = 50;
        const QString darkPath = t.dir.filePath("dunkel.fts");
        QVERIFY(darkDoc->OnSaveDocument(darkPath));
        // Closing the window ends the document only through the event loop, so QTRY_COMPARE waits
        // until none is left.
        darkDoc->Views().first()->SubWindow()->close();
        QTRY_COMPARE(t.Frame()->Documents().size(), 0);

        CWinVeloriumDoc* doc = PatternDocument(t, RGB_IMAGE, 30, 20);
        CPicture before;
        Blank(ResizeResult(doc->Picture(), 30, 20), before);
        Resample(before, doc->Picture(), 0.0f, nullptr, 0);  // an exact copy
        AppSettings& s = t.app.Settings();
        // Bit value 1 is the automatic factor, so the factor field is disabled; checking the dark
        // box adds 256, giving the stored 257.
        s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto = 1;
        s.m_Reg_DarkFlat_strDarkFile = darkPath.toStdString();
        AcceptNext<CDarkFlatDlg>([](CDarkFlatDlg* d) {
            QVERIFY(!d->FactorEdit()->isEnabled());  // automatic factor
            QVERIFY(!d->DarkBox()->isChecked());
            d->DarkBox()->setChecked(true);
            d->DivisorEdit()->setText("2");
        });
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        QCOMPARE(s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto, 257);
        QCOMPARE(s.m_Reg_DarkFlat_nDarkDiv, 2.0f);
        QCOMPARE(doc->Title(), QString("Quelle<Dunkelkorr.>"));
        QVERIFY(doc->IsModified());
        for (int l = 0; l < 3; ++l) {
            // The dark of 10 divided by 2 takes 5 off every layer; at row 2, column 3 the dark of
            // 50 takes 25.
            QCOMPARE(doc->Picture().Layer(l)[5][5], Sample(before.Layer(l)[5][5] - 5));
            QCOMPARE(doc->Picture().Layer(l)[2][3], Sample(before.Layer(l)[2][3] - 25));
        }

        // A dark frame of another size is refused with its message; the picture stays.
        CWinVeloriumDoc* other = PatternDocument(t, BW_IMAGE, 40, 20);
        // The 40 × 20 picture differs from the 30 × 20 dark, so the still stored dark setting must
        // be refused.
        const Sample kept = other->Picture().Layer(0)[1][1];
        AcceptNext<CDarkFlatDlg>();
        QString message;
        QTimer::singleShot(0, [&message] { OnNextModal(Press(QMessageBox::Ok), &message); });
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        QCOMPARE(message, QString::fromStdString(DarkFlatMessage(DF_DARK_SIZE)));
        QCOMPARE(other->Picture().Layer(0)[1][1], kept);
        QVERIFY(!other->IsModified());
        ForgetAll(t);
    }

    // With a bias and dark scaling the dark is taken to the light's exposure
    // time: v = S − B − (120 s / 60 s)·(D − B); the divisor no longer applies.
    void BiasAndScaledDarkInPlace() {
        GuiTestApp t;
        // Builds a constant 30 × 20 grey document with the given exposure, saves it as name.fts in
        // t.dir and closes its window; a failed save returns an empty path.
        const auto saveConstant = [&t](const char* name, Sample value, float exposure) {
            CWinVeloriumDoc* d = t.Frame()->CreateNewDocument(Request(BW_IMAGE, 30, 20), name);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x) d->Picture().Layer(0)[y][x] = value;
            proctest::SetExposureTime(d->Picture(), exposure);
            const QString path = t.dir.filePath(QString(name) + ".fts");
            if (!d->OnSaveDocument(path)) return QString();
            d->Views().first()->SubWindow()->close();
            return path;
        };
        const QString biasPath = saveConstant("bias", 100, 0.0f), darkPath = saveConstant("dunkel", 120, 60.0f);
        QTRY_COMPARE(t.Frame()->Documents().size(), 0);
        CWinVeloriumDoc* doc = t.Frame()->CreateNewDocument(Request(BW_IMAGE, 30, 20), "Licht");
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) doc->Picture().Layer(0)[y][x] = 1000;
        proctest::SetExposureTime(doc->Picture(), 120.0f);
        AppSettings& s = t.app.Settings();
        // Dark on with the automatic factor; the divisor 4 is set to show that scaling ignores it
        // yet keeps it stored.
        s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto = 256 | 1;
        s.m_Reg_DarkFlat_strDarkFile = darkPath.toStdString();
        s.m_Reg_DarkFlat_nDarkDiv = 4.0f;
        AcceptNext<CDarkFlatDlg>([&](CDarkFlatDlg* d) {
            QVERIFY(d->BiasBox() && !d->BiasBox()->isChecked());
            // The divisor field is enabled until dark scaling is checked.
            QVERIFY(d->DivisorEdit()->isEnabled());
            d->BiasBox()->setChecked(true);
            d->BiasFileEdit()->setText(biasPath);
            d->ScaleDarkBox()->setChecked(true);
            QVERIFY(!d->DivisorEdit()->isEnabled());
        });
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        // v = 1000 − 100 − 2 · (120 − 100) = 860.
        QCOMPARE(doc->Picture().Layer(0)[7][9], Sample(1000 - 100 - 2 * 20));
        QCOMPARE(doc->Title(), QString("Licht<Dunkelkorr.>"));
        QCOMPARE(s.m_Reg_DarkFlat_bBias, 1);
        QCOMPARE(s.m_Reg_DarkFlat_strBiasFile, biasPath.toStdString());
        QCOMPARE(s.m_Reg_DarkFlat_bScaleDark, 1);
        QCOMPARE(s.m_Reg_DarkFlat_nDarkDiv, 4.0f);  // kept for the classic correction

        // A light without an exposure time cannot scale the dark: said, nothing changed.
        CWinVeloriumDoc* unknown = t.Frame()->CreateNewDocument(Request(BW_IMAGE, 30, 20), "Ohne Zeit");
        AcceptNext<CDarkFlatDlg>();
        QString message;
        QTimer::singleShot(0, [&message] { OnNextModal(Press(QMessageBox::Ok), &message); });
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        QCOMPARE(message, QString("Für die Skalierung des Dunkelstrombilds fehlt eine Belichtungszeit!"));
        QCOMPARE(unknown->Picture().Layer(0)[3][3], Sample(0));
        QCOMPARE(unknown->Title(), QString("Ohne Zeit"));
        ForgetAll(t);
    }

    // The dark frame opens like any document: a damaged file gets the reader's
    // message before the command's own, the working folder follows the file,
    // and a file the user has open stays open.
    void DarkFileGoesThroughTheNormalOpen() {
        GuiTestApp t;
        QTemporaryDir darks;
        const QString damaged = darks.filePath("kaputt.fts");
        // Opening for writing creates an empty file, which the reader cannot load.
        QFile(damaged).open(QIODevice::WriteOnly);
        CWinVeloriumDoc* doc = PatternDocument(t, BW_IMAGE, 30, 20);
        AppSettings& s = t.app.Settings();
        s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto = 256 | 1;
        s.m_Reg_DarkFlat_strDarkFile = damaged.toStdString();
        QStringList messages;
        // The handler captures itself by reference so it can register itself again for the second
        // box before pressing OK on the first; it stops after two boxes.
        std::function<void(QWidget*)> record = [&messages, &record](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return;
            messages << box->text();
            if (messages.size() < 2) OnNextModal(record);  // the second one
            box->button(QMessageBox::Ok)->click();
        };
        AcceptNext<CDarkFlatDlg>();
        QTimer::singleShot(0, [&record] { OnNextModal(record); });
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        QCOMPARE(messages.size(), 2);
        // The first box comes from the reader, so its text differs from the command's own message.
        QVERIFY(messages[0] != "Dunkelstrombild konnte nicht geladen werden!");  // the reader says why
        QCOMPARE(messages[1], QString("Dunkelstrombild konnte nicht geladen werden!"));

        // A good dark frame elsewhere: opened, used, closed; the folder follows it.
        CWinVeloriumDoc* darkDoc = t.Frame()->CreateNewDocument(Request(BW_IMAGE, 30, 20), "Dunkel");
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) darkDoc->Picture().Layer(0)[y][x] = 7;
        const QString darkPath = darks.filePath("dunkel.fts");
        QVERIFY(darkDoc->OnSaveDocument(darkPath));
        darkDoc->Views().first()->SubWindow()->close();
        QTRY_COMPARE(t.Frame()->Documents().size(), 1);
        // The working folder is set elsewhere first, so the move to the dark's folder can be seen.
        QDir::setCurrent(t.dir.path());
        s.m_Reg_DarkFlat_strDarkFile = darkPath.toStdString();
        const Sample before = doc->Picture().Layer(0)[4][4];
        // The source window is made active again, so the command applies to it and not to another
        // window.
        t.Frame()->MdiArea()->setActiveSubWindow(doc->Views().first()->SubWindow());
        AcceptNext<CDarkFlatDlg>();
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        // The automatic factor takes the full dark of 7 off.
        QCOMPARE(doc->Picture().Layer(0)[4][4], Sample(before - 7));
        QCOMPARE(QDir::currentPath(), QFileInfo(darkPath).absolutePath());
        // The dark frame the command opened for itself is closed again, leaving only the source.
        QTRY_COMPARE(t.Frame()->Documents().size(), 1);
        QCOMPARE(t.Frame()->ActiveDocument(), doc);

        // Open in a window of the user's: used there and left open.
        CWinVeloriumDoc* userDark = t.Frame()->OpenDocumentFile(darkPath);
        QVERIFY(userDark);
        t.Frame()->MdiArea()->setActiveSubWindow(doc->Views().first()->SubWindow());
        AcceptNext<CDarkFlatDlg>();
        Trigger(t, "&Dunkelstrom / Flatfieldkorrektur ...");
        // A second subtraction of 7 gives before − 14, with the user's dark document still open.
        QCOMPARE(doc->Picture().Layer(0)[4][4], Sample(before - 14));
        // Pending deferred deletes are run first, so a document the command had closed would
        // already be gone from the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(t.Frame()->Documents().size(), 2);
        ForgetAll(t);
    }

    void ColumnRepairInPlace() {
        GuiTestApp t;
        CWinVeloriumDoc* doc = PatternDocument(t, RGB_IMAGE, 30, 20);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        const Sample left = doc->Picture().Layer(1)[5][6], right = doc->Picture().Layer(1)[5][8];
        const Sample otherLayer = doc->Picture().Layer(0)[5][7];
        // QRect takes x, y, width and height: columns 7 and 8, rows 3 to 12.
        view->SetSelection(QRect(7, 3, 2, 10));  // two columns wide: no repair
        t.Frame()->UpdateActions();
        QVERIFY(!t.Frame()->FindAction("&Spalte reparieren")->isEnabled());
        view->SetSelection(QRect(7, 3, 1, 10));
        QVERIFY(!t.Frame()->FindAction("&Zeile reparieren")->isEnabled());
        // The combo box has the "<Alle Ebenen>" entry and one per layer, so 7 falls back to the
        // all-layers entry.
        t.app.Settings().m_Reg_nSelectLayer_n = 7;  // beyond the list: "<Alle Ebenen>"
        AcceptNext<CSingleLayerDlg>([](CSingleLayerDlg* d) {
            QCOMPARE(d->Combo()->count(), 4);
            QCOMPARE(d->Combo()->currentText(), QString("<Alle Ebenen>"));
            // Entry texts number the layers from 1 while the index and the setting count from 0:
            // index 1 is "2: Gruen", Layer(1).
            QCOMPARE(d->Combo()->itemText(1), QString("2: Gruen"));
            d->Combo()->setCurrentIndex(1);
        });
        Trigger(t, "&Spalte reparieren");
        QCOMPARE(t.app.Settings().m_Reg_nSelectLayer_n, 1);
        // At row 5 of layer 1 the pattern gives 1007 in column 6 and 1091 in column 8, so the
        // repaired column 7 gets (1007 + 1091) / 2 = 1049.
        QCOMPARE(doc->Picture().Layer(1)[5][7], Sample((left + right) / 2));
        QCOMPARE(doc->Picture().Layer(0)[5][7], otherLayer);
        QVERIFY(doc->IsModified());
        ForgetAll(t);
    }

    void LayerNamesAndMatrixAreApplied() {
        GuiTestApp t;
        // A user-defined picture with three layers enables the mapping entry.
        CWinVeloriumDoc* doc = PatternDocument(t, USERDEFINED_IMAGE, 30, 20, 3);
        t.Frame()->UpdateActions();
        AcceptNext<CLayerNamesDlg>([](CLayerNamesDlg* d) {
            QTableWidget* g = d->Grid();
            QCOMPARE(g->rowCount(), 3);
            QCOMPARE(g->item(2, 0)->text(), QString(" 3"));
            g->item(0, 1)->setText("H-Alpha");
            g->item(0, 2)->setText("2");
            g->item(1, 2)->setText("2");
            // Column 2 holds 2, 2 and 0, which normalise to 0.5, 0.5 and 0.
            g->item(2, 2)->setText("0");  // red column sums to 4
            g->item(0, 3)->setText("0");
            g->item(1, 3)->setText("0");
            g->item(2, 3)->setText("0");  // green sums to 0: left as it is
            d->Normalise();
            // Normalise writes the values back with three decimals.
            QCOMPARE(g->item(0, 2)->text(), QString("0.500"));
            QCOMPARE(g->item(1, 3)->text(), QString("0.000"));
        });
        Trigger(t, "Abbildungs&vorschrift bearbeiten...");
        QCOMPARE(QString(doc->Picture().Header().layerNames[0]), QString("H-Alpha"));
        const auto& matrix = t.Frame()->ActiveView()->Display().Params().matrix;
        QVERIFY(matrix.has_value());
        QCOMPARE((*matrix)[0][0], 0.5f);
        QCOMPARE((*matrix)[0][2], 0.0f);
        QVERIFY(doc->IsModified());
        ForgetAll(t);
    }

    void LayerSelectionGivesTheMask() {
        GuiTestApp t;
        PatternDocument(t, RGB_IMAGE, 30, 20);
        const CPicture& p = t.Frame()->ActiveDocument()->Picture();
        std::uint32_t mask = 0;
        // Mask 0 selects every layer; leaving only the second layer gives bit value 2.
        CLayerSelectDlg all(p, mask, nullptr);
        QCOMPARE(all.List()->selectedItems().size(), 3);  // mask 0: everything selected
        QCOMPARE(all.List()->item(0)->text(), QString("Rot"));
        all.List()->item(0)->setSelected(false);
        all.List()->item(2)->setSelected(false);
        all.accept();
        QCOMPARE(mask, 2u);
        CLayerSelectDlg again(p, mask, nullptr);
        QCOMPARE(again.List()->selectedItems().size(), 1);
        // Clearing the selection stores 0 again.
        again.List()->clearSelection();  // none selected means all
        again.accept();
        QCOMPARE(mask, 0u);
        ForgetAll(t);
    }

    void PreviewShowsTheFilteredCutOut() {
        GuiTestApp t;
        PatternDocument(t, BW_IMAGE, 400, 300);
        CWinVeloriumView* view = t.Frame()->ActiveView();
        AppSettings& s = t.app.Settings();
        // The stored preview position is packed from x and y.
        s.m_Reg_nPreview_WindowPoint = PackWindowPoint(40, 30);
        std::uint32_t mask = 0;
        CMaskFilterDlg dlg(view, true, s, mask, nullptr);
        dlg.SizeSlider()->setValue(1);
        dlg.OpenPreview();
        CPreviewWnd* preview = dlg.Preview();
        QVERIFY(preview && preview->isVisible());
        QCOMPARE(preview->ZoomPercent(), 100.0f);
        const QRect cut = preview->CutOut();
        QCOMPARE(cut.size(), QSize(CPreviewWnd::kPaneSize, CPreviewWnd::kPaneSize));
        // At 100 % the cut-out is one pane wide and centred on the 400-pixel width.
        QCOMPARE(cut.left(), (400 - CPreviewWnd::kPaneSize) / 2);
        QVERIFY(preview->Result());
        // Size 1 is a 5 × 5 kernel, so 4 pixels narrower; size 2 is 7 × 7, so 6.
        QCOMPARE(int(preview->Result()->picture.Header().width), CPreviewWnd::kPaneSize - 4);  // 5 × 5 valid region
        dlg.SizeSlider()->setValue(2);  // the preview follows the dialog
        QCOMPARE(int(preview->Result()->picture.Header().width), CPreviewWnd::kPaneSize - 6);
        preview->ZoomIn();
        QCOMPARE(preview->ZoomPercent(), 200.0f);
        // At 200 % the same pane shows half as many pixels.
        QCOMPARE(preview->CutOut().width(), CPreviewWnd::kPaneSize / 2);
        preview->move(70, 60);
        dlg.reject();  // closes the preview, which keeps its place
        QVERIFY(!preview->isVisible());
        // Closing the preview stores its last position.
        QCOMPARE(s.m_Reg_nPreview_WindowPoint, PackWindowPoint(70, 60));
        ForgetAll(t);
    }

    void PreviewZoomSteps_data() {
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("in");
        QTest::addColumn<float>("out");
        // Each row gives a starting zoom and the results of one step in and one step out; below
        // 100 % the zooms are 100 / n, and QCOMPARE compares floats fuzzily.
        QTest::newRow("100") << 100.0f << 200.0f << 50.0f;
        QTest::newRow("500") << 500.0f << 600.0f << 400.0f;
        QTest::newRow("600") << 600.0f << 800.0f << 500.0f;
        QTest::newRow("800") << 800.0f << 1000.0f << 600.0f;
        QTest::newRow("1/2") << 50.0f << 100.0f << 100.0f / 3;
        QTest::newRow("1/7") << 100.0f / 7 << 100.0f / 6 << 100.0f / 8;
        QTest::newRow("1/9") << 100.0f / 9 << 100.0f / 7 << 100.0f / 11;
    }
    void PreviewZoomSteps() {
        QFETCH(float, from);
        QFETCH(float, in);
        QFETCH(float, out);
        QCOMPARE(PreviewZoomIn(from), in);
        QCOMPARE(PreviewZoomOut(from), out);
    }

    void PreviewZoomLimits() {
        const PreviewGeometry g{256, 256, 1000, 128, 16.0f};
        // A 256-pixel pane over 128 rows needs 256 / 128 = 200 %; 20 pixels across 256 give 1280
        // %, which stays under 16 × 100 = 1600 %.
        QCOMPARE(LimitPreviewZoom(10.0f, g), 200.0f);    // the cut-out never exceeds the 128 rows
        QCOMPARE(LimitPreviewZoom(5000.0f, g), 1280.0f);  // 20 pixels span the pane
        const PreviewGeometry big{256, 256, 4000, 4000, 4.0f};
        QCOMPARE(LimitPreviewZoom(10.0f, big), 50.0f);
        // With a limit of 4.0 the largest zoom is 400 %.
        QCOMPARE(LimitPreviewZoom(1000.0f, big), 400.0f);  // the renderer's largest zoom
    }
};

QTEST_MAIN(ProcessingDialogsTest)
#include "processing_dialogs_test.moc"
