/*
 * Builds the dark/flat correction dialog, writes its choices back to the application settings on
 * OK, and runs two commands on a view's picture: the dark/flat/bias calibration and the
 * replacement of pixels listed in a defect map. The constructor reads the packed switch bits and
 * clamped numbers from the settings. ShowBiasAndScaling and ShowDefectMap add optional rows
 * afterwards, each only once, and must run before exec, because accept stores the bias and scaling
 * values only when their widgets exist. Params and the file getters are read after exec returns
 * Accepted. DarkFlatCommand opens the chosen correction files as borrowed documents, calibrates
 * the current picture with an undo snapshot, then closes them again.
 */
#include "gui/processing/dark_flat_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>

#include "gui/app/help_window.h"
#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/processing/defect_map.h"
#include "core/processing/series_calibration.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"
#include "gui/image/borrowed_document.h"
#include "gui/display/win_velorium_view.h"
#include "gui/formats/doc_manager_ex.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"
#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/file_field.h"

namespace {
// Bit masks inside the one settings integer that packs the three switches; for example, dark and
// automatic factor on with flat off gives 256 | 1 = 257.
constexpr int kDarkBit = 256, kFlatBit = 16, kAutoBit = 1;
// Limit passed to CheckTextLength for every file field in accept.
constexpr int kMaxPathLength = 256;
// Uses the C locale and at most seven significant digits, so 0.5 shows as "0.5" with a dot
// whatever the system locale.
QString Number(float v) { return QLocale::c().toString(double(v), 'g', 7); }

// A switch, the name of its file and a "Datei wählen..." button that calls
// `choose`, framed; further rows of the frame go below, from row 3.
QGroupBox* FileGroup(QWidget* dialog, QCheckBox* use, const QString& label, QLineEdit* file,
                     const std::function<void()>& choose) {
    file->setMinimumWidth(320);
    auto* button = new QPushButton("Datei wählen...", dialog);
    // With autoDefault off, pressing Enter while this button has focus does not trigger it in
    // place of the dialog's default button.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, choose);
    auto* box = new QGroupBox(dialog);
    auto* grid = new QGridLayout(box);
    grid->addWidget(use, 0, 0, 1, 2);
    grid->addWidget(new QLabel(label, dialog), 1, 0, 1, 2);
    grid->addWidget(file, 2, 0);
    grid->addWidget(button, 2, 1);
    return box;
}

// Assumes the group's layout is the QGridLayout made by FileGroup, and puts the widget in row 3
// across both columns, below the file field. In this file each group gets at most one such row:
// the flat group gets the automatic factor and the dark group gets the scaling switch.
void AddGroupRow(QGroupBox* group, QWidget* row) {
    static_cast<QGridLayout*>(group->layout())->addWidget(row, 3, 0, 1, 2);
}
}  // namespace

CDarkFlatDlg::CDarkFlatDlg(AppSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
    setWindowTitle("Dunkelstrom- / Flatfieldkorrektur");
    // All three switches come from this one integer and are decoded with the bit masks above.
    const int flags = settings.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto;
    m_useDark = new QCheckBox("Dunkelstromkorrektur durchführen", this);
    m_useFlat = new QCheckBox("Flatfieldkorrektur durchführen", this);
    m_autoFactor = new QCheckBox("Flatfield - Faktor aus Flatfield- Mittelwert", this);
    m_useDark->setChecked(flags & kDarkBit);
    m_useFlat->setChecked(flags & kFlatBit);
    m_autoFactor->setChecked(flags & kAutoBit);
    m_darkFile = new QLineEdit(QString::fromStdString(settings.m_Reg_DarkFlat_strDarkFile), this);
    m_flatFile = new QLineEdit(QString::fromStdString(settings.m_Reg_DarkFlat_strFlatFile), this);
    // Stored values are clamped to the same ranges accept checks, so a saved divisor of 0 starts
    // as 0.1 and does not fail validation on OK.
    m_divisorValue = std::clamp(settings.m_Reg_DarkFlat_nDarkDiv, 0.1f, 100.0f);
    m_factorValue = std::clamp(settings.m_Reg_DarkFlat_nFlatFkt, 1.0f, 32767.0f);
    m_addendValue = std::clamp(settings.m_Reg_DarkFlat_nAddVal, -32768, 32767);
    m_divisor = new QLineEdit(Number(m_divisorValue), this);
    m_factor = new QLineEdit(Number(m_factorValue), this);
    m_addend = new QLineEdit(QString::number(m_addendValue), this);
    for (QLineEdit* e : {m_divisor, m_factor, m_addend}) e->setMaximumWidth(70);
    // While the automatic factor is on, the factor field is disabled, and accept then neither
    // checks nor stores it, so m_factorValue keeps its earlier value.
    m_factor->setEnabled(!m_autoFactor->isChecked());
    connect(m_autoFactor, &QCheckBox::toggled, m_factor, [this](bool on) { m_factor->setEnabled(!on); });

    // Each file button fills its own field through ChooseFile and passes the matching switch along
    // with it.
    m_darkGroup = FileGroup(this, m_useDark, "Dunkelbilddatei:", m_darkFile, [this] { ChooseFile(m_darkFile, m_useDark); });
    m_flatGroup = FileGroup(this, m_useFlat, "Flatfielddatei:", m_flatFile, [this] { ChooseFile(m_flatFile, m_useFlat); });
    // The automatic-factor switch takes the spare row 3 of the flat group.
    AddGroupRow(m_flatGroup, m_autoFactor);

    // Neu = ( Alt - D / divisor ) / F * factor + addend
    auto* formula = new QHBoxLayout;
    formula->addWidget(new QLabel("Neu  =  ( Alt - D /", this));
    formula->addWidget(m_divisor);
    formula->addWidget(new QLabel(") / F *", this));
    formula->addWidget(m_factor);
    formula->addWidget(new QLabel("+", this));
    formula->addWidget(m_addend);
    formula->addStretch();

    auto* buttons = MakeOkCancelButtons(this);
    AddHelpButton(buttons, this, kHelpDarkFlat);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_darkGroup);
    layout->addWidget(m_flatGroup);
    layout->addLayout(formula);
    layout->addWidget(buttons);
}

void CDarkFlatDlg::ChooseFile(QLineEdit* edit, QCheckBox* box) {
    // The filter offers every open-filter text of the document manager, joined with ";;", the
    // separator QFileDialog uses between filters.
    ChooseFileInto(this, edit, box, "Öffnen", CDocManagerEx::OpenFilterTexts().join(";;"));
}

void CDarkFlatDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    QString dark, flat;
    double divisor = 0, factor = 0;
    int addend = 0;
    QString bias;
    // The bias text is checked only when ShowBiasAndScaling has created its field; otherwise bias
    // stays empty.
    if (!CheckTextLength(m_darkFile, kMaxPathLength, &dark) || !CheckTextLength(m_flatFile, kMaxPathLength, &flat) ||
        (m_biasFile && !CheckTextLength(m_biasFile, kMaxPathLength, &bias)))
        return;
    // A disabled divisor (bias or scaling in use) or a disabled factor (automatic) is skipped, and
    // its previous value goes to the settings unchanged.
    if (m_divisor->isEnabled() && !CheckDoubleRange(m_divisor, 0.1, 100.0, &divisor)) return;
    if (m_factor->isEnabled() && !CheckDoubleRange(m_factor, 1.0, 32767.0, &factor)) return;
    if (!CheckIntRange(m_addend, -32768, 32767, &addend)) return;
    if (m_divisor->isEnabled()) m_divisorValue = float(divisor);
    if (m_factor->isEnabled()) m_factorValue = float(factor);
    m_addendValue = addend;
    // Packs the switches again; for example, only dark checked gives 256.
    m_settings.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto = (m_useDark->isChecked() ? kDarkBit : 0) |
                                                        (m_useFlat->isChecked() ? kFlatBit : 0) |
                                                        (m_autoFactor->isChecked() ? kAutoBit : 0);
    m_settings.m_Reg_DarkFlat_nAddVal = m_addendValue;
    m_settings.m_Reg_DarkFlat_nDarkDiv = m_divisorValue;
    m_settings.m_Reg_DarkFlat_nFlatFkt = m_factorValue;
    m_settings.m_Reg_DarkFlat_strDarkFile = dark.toStdString();
    m_settings.m_Reg_DarkFlat_strFlatFile = flat.toStdString();
    // Bias and scaling settings are written only when their widgets exist, so a dialog without
    // them leaves the stored values untouched.
    if (m_useBias) {
        m_settings.m_Reg_DarkFlat_bBias = m_useBias->isChecked() ? 1 : 0;
        m_settings.m_Reg_DarkFlat_strBiasFile = bias.toStdString();
        m_settings.m_Reg_DarkFlat_bScaleDark = m_scaleDark->isChecked() ? 1 : 0;
    }
    QDialog::accept();
}

// Combines the live switch states with the numbers that accept stored. The addend fits
// std::int16_t because accept limits it to -32768..32767.
DarkFlatParams CDarkFlatDlg::Params() const {
    DarkFlatParams p;
    p.useDark = m_useDark->isChecked();
    p.useFlat = m_useFlat->isChecked();
    p.addend = std::int16_t(m_addendValue);
    p.darkDivisor = m_divisorValue;
    p.flatFactor = m_autoFactor->isChecked() ? 0.0f : m_factorValue;
    return p;
}

void CDarkFlatDlg::ShowBiasAndScaling() {
    // A second call returns at once, because m_useBias already exists.
    if (m_useBias) return;
    m_useBias = new QCheckBox("Bias (Offset) zuerst abziehen", this);
    m_useBias->setChecked(m_settings.m_Reg_DarkFlat_bBias != 0);
    m_biasFile = new QLineEdit(QString::fromStdString(m_settings.m_Reg_DarkFlat_strBiasFile), this);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // The bias group goes to index 0, above the dark and flat groups, with its own file chooser.
    layout->insertWidget(0, FileGroup(this, m_useBias, "Biasdatei:", m_biasFile, [this] { ChooseFile(m_biasFile, m_useBias); }));

    m_scaleDark = new QCheckBox("Dunkelbild auf die Belichtungszeit des Bildes skalieren", this);
    m_scaleDark->setChecked(m_settings.m_Reg_DarkFlat_bScaleDark != 0);
    m_scaleDark->setToolTip("Faktor: Belichtungszeit des Bildes / des Dunkelbilds. Ein Dunkelbild, das den Bias noch "
                            "enthält, lässt sich nur mit Bias skalieren.");
    // The scaling switch takes the spare row of the dark group.
    AddGroupRow(m_darkGroup, m_scaleDark);
    // Bias or scaling: Neu = ( Alt − B − s·(D − B) ) / F * Faktor + Summand, without the divisor.
    m_biasFormula = new QLabel("Mit Bias oder Skalierung:  Neu  =  ( Alt - B - s · (D - B) ) / F * Faktor + Summand\n"
                               "s = Belichtungszeit des Bildes / des Dunkelbilds; der Teiler entfällt.",
                               this);
    // Inserted just before the last item, the button box, so the note appears below the formula
    // row.
    layout->insertWidget(layout->count() - 1, m_biasFormula);
    // Each of these switches can change whether the divisor applies, so each one reruns
    // UpdateDivisor. Dark belongs here too because ScaleDark also requires the dark switch.
    for (QCheckBox* b : {m_useBias, m_scaleDark}) connect(b, &QCheckBox::toggled, this, [this] { UpdateDivisor(); });
    connect(m_useDark, &QCheckBox::toggled, this, [this] { UpdateDivisor(); });
    // Sets the first enabled state from the switches loaded out of the settings.
    UpdateDivisor();
}

// Runs only after ShowBiasAndScaling, since it uses m_biasFormula. If scaling is checked while
// dark is off, ScaleDark returns false, so the divisor stays enabled and the bias formula stays
// hidden.
void CDarkFlatDlg::UpdateDivisor() {
    const bool biasDark = UseBias() || ScaleDark();
    m_divisor->setEnabled(!biasDark);
    m_biasFormula->setVisible(biasDark);
}

// These return false or an empty string when ShowBiasAndScaling has not run, and ScaleDark also
// needs dark correction to be switched on.
bool CDarkFlatDlg::UseBias() const { return m_useBias && m_useBias->isChecked(); }
QString CDarkFlatDlg::BiasFile() const { return m_biasFile ? m_biasFile->text().trimmed() : QString(); }
bool CDarkFlatDlg::ScaleDark() const { return m_scaleDark && m_scaleDark->isChecked() && m_useDark->isChecked(); }

// Adds its row only once. The initial `use` and `path` come from the caller, not from the
// settings, and accept does not store them.
void CDarkFlatDlg::ShowDefectMap(bool use, const QString& path) {
    if (m_useDefects) return;
    m_useDefects = new QCheckBox("Fehlerpixel ersetzen (heiße und kalte Pixel aus der Fehlerpixelkarte)", this);
    m_useDefects->setChecked(use);
    m_defects = new QLineEdit(path, this);
    const auto choose = [this] {
        ChooseFileInto(this, m_defects, m_useDefects, "Fehlerpixelkarte öffnen",
                       "Fehlerpixelkarten (*.txt);;Alle Dateien (*)");
    };
    // Below the flat: the defects are replaced after dark and flat.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // indexOf + 1 places the defect group directly after the flat group, whether or not the bias
    // group was inserted above it.
    layout->insertWidget(layout->indexOf(m_flatGroup) + 1,
                         FileGroup(this, m_useDefects, "Fehlerpixelkarte (veloriumxp-cli cosmetic-map):", m_defects, choose));
}

// These give false or an empty string until ShowDefectMap has run.
bool CDarkFlatDlg::UseDefectMap() const { return m_useDefects && m_useDefects->isChecked(); }
QString CDarkFlatDlg::DefectMapFile() const { return m_defects ? m_defects->text().trimmed() : QString(); }

// Returns the text untrimmed, unlike the bias and defect-map getters.
QString CDarkFlatDlg::DarkFile() const { return m_darkFile->text(); }
QString CDarkFlatDlg::FlatFile() const { return m_flatFile->text(); }

namespace ProcessingCommands {

void DarkFlatCommand(CWinVeloriumView* view) {
    if (!view) return;
    CDarkFlatDlg dlg(App().Settings(), view->window());
    // This command always shows the bias and scaling rows, and nothing happens unless OK is
    // pressed.
    dlg.ShowBiasAndScaling();
    if (dlg.exec() != QDialog::Accepted) return;
    const DarkFlatParams params = dlg.Params();
    // The correction images open as ordinary documents (the reader says what
    // is wrong with a file) and close again when the correction is done.
    std::optional<BorrowedDocument> dark, flat, bias;
    CMainFrame* frame = App().Frame();
    // Opens one correction file into its slot and returns its picture. It returns null when the
    // switch is off or the path is empty, and also, after a warning, when no document loaded. The
    // slot keeps the document open until it is reset below.
    const auto borrow = [frame](std::optional<BorrowedDocument>& slot, bool wanted, const QString& path,
                                const char* failure) -> const CPicture* {
        if (!wanted || path.isEmpty()) return nullptr;
        slot.emplace(frame, path);
        if (slot->Document()) return &slot->Document()->Picture();
        QMessageBox::warning(QApplication::activeWindow(), "VeloriumXP", failure);
        return nullptr;
    };
    const CPicture* darkPicture =
        borrow(dark, params.useDark, dlg.DarkFile(), "Dunkelstrombild konnte nicht geladen werden!");
    const CPicture* flatPicture =
        borrow(flat, params.useFlat, dlg.FlatFile(), "Flatfield-Bild konnte nicht geladen werden!");
    // Params carries no bias switch, so the bias request is read from the dialog directly.
    const CPicture* biasPicture = borrow(bias, dlg.UseBias(), dlg.BiasFile(), "Biasbild konnte nicht geladen werden!");
    CWinVeloriumDoc* doc = view->Document();
    const QString oldTitle = doc->Title();
    // The one calibration of a light: with neither bias nor scaling exactly the classic correction.
    LightCalibration calibration;
    calibration.bias = biasPicture;
    calibration.dark = darkPicture;
    calibration.flat = flatPicture;
    calibration.params = params;
    calibration.scaleDark = dlg.ScaleDark();
    // A change happens only if at least one correction picture loaded for a switch that is on. For
    // example, dark on but unreadable with flat and bias off means no snapshot and no undo entry.
    const bool changes = (params.useDark && darkPicture) || (params.useFlat && flatPicture) || biasPicture;
    std::string title = oldTitle.toStdString(), failure;
    std::optional<PictureSnapshot> before;
    if (changes) {
        WaitCursor wait;
        // Captures the image layers before calibration, for the undo entry recorded at the end.
        before = doc->TakeSnapshot(SnapshotScope::ImageLayers(doc->Picture()));
        // Works on the picture and the title string together; a non-empty return is the failure
        // text.
        failure = CalibrateTitledLight(doc->Picture(), title, calibration);
    }
    // The correction images close again in every case; the corrected picture keeps the front.
    dark.reset();
    flat.reset();
    bias.reset();
    frame->ActivateDocument(doc);
    // A failure returns before SetTitle and RecordChange, so neither the new title nor an undo
    // entry is kept.
    if (!failure.empty()) {
        QMessageBox::warning(view->window(), "VeloriumXP", QString::fromStdString(failure));
        return;
    }
    if (!changes) return;
    doc->SetTitle(QString::fromStdString(title));
    // The undo entry receives the snapshot from before calibration and the old title.
    doc->RecordChange("Dunkelstrom/Flatfield", std::move(before), oldTitle);
    doc->RefreshViews(false);
}

// Asks for a defect map, loads it (a load error arrives as CTextException), checks it against the
// picture, then replaces the pixels in place with undo and reports how many were replaced.
void CosmeticCommand(CWinVeloriumView* view) {
    if (!view) return;
    QWidget* parent = view->window();
    const QString path = QFileDialog::getOpenFileName(parent, "Fehlerpixelkarte öffnen", App().WorkingFolder(),
                                                      "Fehlerpixelkarten (*.txt);;Alle Dateien (*)");
    if (path.isEmpty()) return;
    // The chosen file's folder becomes the working folder for the next file dialog.
    App().SetWorkingFolder(QFileInfo(path).absolutePath());
    DefectMap map;
    try {
        map = LoadDefectMap(path.toStdString());
    } catch (const CTextException& e) {
        QMessageBox::warning(parent, "VeloriumXP", QString::fromUtf8(e.what()));
        return;
    }
    CWinVeloriumDoc* doc = view->Document();
    // A non-empty mismatch text stops the command before anything changes.
    if (const std::string problem = DefectMapMismatch(doc->Picture(), map); !problem.empty()) {
        QMessageBox::warning(parent, "VeloriumXP", QString::fromStdString(problem));
        return;
    }
    int replaced = 0;
    // RunInPlace gets the scope to snapshot and a lambda that returns true. replaced is captured
    // by reference so the count can be reported afterwards.
    doc->RunInPlace("Fehlerpixel ersetzen", SnapshotScope::ImageLayers(doc->Picture()), [&](CPicture& p) {
        replaced = ApplyDefectMap(p, map);
        return true;
    });
    QMessageBox::information(parent, "VeloriumXP", QString("Es wurden %1 Pixel ersetzt !").arg(replaced));
}

}  // namespace ProcessingCommands
