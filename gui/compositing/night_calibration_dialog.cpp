/*
 * Edits a NightCalibrationSettings held by the caller: whether calibration is active, one source
 * line and one combination method per frame kind, the cosmetic correction, dark scaling, star
 * registration and the masters folder. The constructor fills every widget from those settings.
 * accept reads the widgets into a copy and, when calibration is active, validates the sources by
 * expanding them. Only then does it overwrite the caller's settings and write them to the settings
 * store.
 */
#include "gui/compositing/night_calibration_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/common/text_exception.h"
#include "gui/app/qt_settings_store.h"
#include "gui/app/velorium_app.h"
#include "gui/formats/doc_manager_ex.h"
#include "gui/widgets/range_check.h"

namespace {

// The methods offered for masters, in the order of CombineMethod after Rejection.
const char* const kMethods[] = {"Mittelwert", "Median", "Kappa-Sigma-Clipping", "Winsorized Sigma-Clipping"};

}  // namespace

CNightCalibrationDlg::CNightCalibrationDlg(NightCalibrationSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle("Kalibrierung der Nacht");
    m_active = new QCheckBox("Bilder vor dem Stapeln kalibrieren (Masterbilder aus Bias, Dunkelbildern und Flatfields)", this);
    m_active->setChecked(settings.active);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Ordner, Muster (z. B. darks/*.fits) oder Masterbild; mehrere mit \";\" trennen:", this), 0, 0, 1, 4);
    grid->addWidget(new QLabel("Kombinieren:", this), 0, 4);
    // Row 0 holds the headings; kind k gets row k+1 with its label, source edit, two chooser
    // buttons and method box.
    for (int k = 0; k < NightCalibrationSettings::KindCount; ++k) {
        const auto kind = NightCalibrationSettings::Kind(k);
        auto* edit = new QLineEdit(QString::fromStdString(settings.sources[std::size_t(k)].patterns), this);
        edit->setMinimumWidth(360);
        m_sources[k] = edit;
        auto* folder = new QPushButton("Ordner...", this);
        auto* files = new QPushButton("Dateien...", this);
        for (QPushButton* b : {folder, files}) b->setAutoDefault(false);
        // Each lambda captures its own row's edit, so these buttons fill only that row.
        connect(folder, &QPushButton::clicked, this, [this, edit] { ChooseFolder(edit); });
        connect(files, &QPushButton::clicked, this, [this, edit] { ChooseFiles(edit); });
        auto* method = new QComboBox(this);
        for (const char* m : kMethods) method->addItem(m);
        // The stored method minus one selects the item, clamped to the four entries. Method 2
        // shows index 1; method 0 falls to the first item and method 5 to the last.
        method->setCurrentIndex(std::clamp(int(settings.sources[std::size_t(k)].method) - 1, 0, 3));
        m_methods[k] = method;
        grid->addWidget(new QLabel(QString(NightCalibrationSettings::KindName(kind)) + ":", this), k + 1, 0);
        grid->addWidget(edit, k + 1, 1);
        grid->addWidget(folder, k + 1, 2);
        grid->addWidget(files, k + 1, 3);
        grid->addWidget(method, k + 1, 4);
    }
    m_cosmetic = new QCheckBox("Heiße und kalte Pixel ersetzen (gefunden im Master-Dunkelbild)", this);
    m_cosmetic->setChecked(settings.cosmetic);
    m_scaleDark = new QCheckBox("Dunkelbild auf die Belichtungszeit der Bilder skalieren (braucht Bias)", this);
    m_scaleDark->setChecked(settings.scaleDark);
    m_register = new QCheckBox("Nach der Kalibrierung automatisch registrieren (Referenzpunkte aus den Sternen)", this);
    m_register->setChecked(settings.registerStars);
    m_masters = new QLineEdit(QString::fromStdString(settings.mastersFolder), this);
    m_masters->setPlaceholderText("leer: Ordner \"masters\" neben den Kalibrierbildern");
    auto* mastersButton = new QPushButton("Ordner...", this);
    mastersButton->setAutoDefault(false);
    connect(mastersButton, &QPushButton::clicked, this, [this] {
        // Unlike the source choosers, this chooser does not change the working folder.
        const QString folder = QFileDialog::getExistingDirectory(this, "Ordner für die Masterbilder", App().WorkingFolder());
        if (!folder.isEmpty()) m_masters->setText(folder);
    });
    auto* mastersRow = new QHBoxLayout;
    mastersRow->addWidget(new QLabel("Masterbilder aufbewahren in:", this));
    mastersRow->addWidget(m_masters, 1);
    mastersRow->addWidget(mastersButton);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    connect(buttons, &QDialogButtonBox::accepted, this, &CNightCalibrationDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_active);
    layout->addLayout(grid);
    layout->addWidget(m_cosmetic);
    layout->addWidget(m_scaleDark);
    layout->addWidget(m_register);
    layout->addLayout(mastersRow);
    layout->addWidget(new QLabel("Masterbilder werden nur neu erstellt, wenn sich ihre Bilder oder Einstellungen ändern.", this));
    layout->addWidget(buttons);
}

void CNightCalibrationDlg::ChooseFolder(QLineEdit* edit) {
    const QString folder = QFileDialog::getExistingDirectory(this, "Ordner mit Kalibrierbildern", App().WorkingFolder());
    if (folder.isEmpty()) return;
    // absolutePath of a folder is its parent, so the next chooser opens one level above the chosen
    // folder.
    App().SetWorkingFolder(QFileInfo(folder).absolutePath());
    edit->setText(folder);
}

void CNightCalibrationDlg::ChooseFiles(QLineEdit* edit) {
    const QStringList files = CDocManagerEx::PromptOpenFileNames(this);
    if (files.isEmpty()) return;
    App().SetWorkingFolder(QFileInfo(files.first()).absolutePath());
    // Several files become one line joined by "; ", matching the ";" separator the heading names.
    // The result replaces whatever the edit held.
    edit->setText(files.join("; "));
}

void CNightCalibrationDlg::accept() {
    // When FocusOnOkFirst reports false, nothing is read or saved.
    if (!FocusOnOkFirst(this)) return;
    // Working on a copy keeps every setting the dialog does not show. It also leaves the caller's
    // settings untouched until validation passes.
    NightCalibrationSettings s = m_settings;
    s.active = m_active->isChecked();
    for (int k = 0; k < NightCalibrationSettings::KindCount; ++k) {
        s.sources[std::size_t(k)].patterns = m_sources[k]->text().trimmed().toStdString();
        // This is the inverse of the constructor's mapping: item i stores method i+1.
        s.sources[std::size_t(k)].method = CombineMethod(m_methods[k]->currentIndex() + 1);
    }
    s.cosmetic = m_cosmetic->isChecked();
    s.scaleDark = m_scaleDark->isChecked();
    s.registerStars = m_register->isChecked();
    s.mastersFolder = m_masters->text().trimmed().toStdString();
    // An inactive calibration is saved without checking its sources.
    if (s.active) {
        // A source that finds nothing is named now, while the fields can still be corrected.
        try {
            if (s.Expand().Empty()) {
                QMessageBox::information(this, "VeloriumXP", "Bitte mindestens eine Quelle für Kalibrierbilder angeben.");
                m_sources[0]->setFocus();
                return;
            }
        } catch (const CTextException& e) {
            // Expand throws CTextException for a source it cannot resolve. Its text is shown, and
            // the dialog stays open with the entries as typed.
            QMessageBox::information(this, "VeloriumXP", QString::fromUtf8(e.what()));
            return;
        }
    }
    m_settings = s;
    // Without a store, the change reaches only the caller's settings.
    if (QtSettingsStore* store = App().Store()) m_settings.Write(*store);
    QDialog::accept();
}
