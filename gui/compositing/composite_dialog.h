#pragma once
// "Komposit / Summenbild erstellen": the lists of exposures (one per colour
// channel, the overall list and the overlay list), their factors, reference
// points and dark/flat slots, and the options of a run. One object lives as
// long as the main window; its lists survive between runs.

#include <QDialog>
#include <QList>
#include <QSet>

#include "core/compositing/composite_job.h"
#include "core/compositing/night_settings.h"

class CCombineOptionsBox;
class CMainFrame;
class CWinVeloriumView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
struct AppSettings;

constexpr int kNoReferenceRun = 65535;

class CCompositeDlg : public QDialog {
    Q_OBJECT
public:
    CCompositeDlg(CMainFrame* frame, AppSettings& settings);

    // Before every run: the type (and the entered layer count of a user
    // type). A changed type or count discards all lists; the options are
    // loaded from the settings.
    void Prepare(ImageType type, std::uint16_t userLayers);
    // Shows the lists as they are now (the reference point dialog may have
    // changed coordinates or dropped entries since the grid was filled).
    void ShowLists();
    void accept() override;
    void done(int result) override;

    CompositeJob& Job() { return m_job; }
    const CompositeJob& Job() const { return m_job; }
    // The list a reference run was asked for ("Alle Referenzpunkte setzen"),
    // or kNoReferenceRun.
    int ReferenceRunList() const { return m_refRunList; }
    void ClearReferenceRun() { m_refRunList = kNoReferenceRun; }

    // Lists 0 … job lists, then the overlay list.
    int ListCount() const { return int(m_job.lists.size()) + 1; }
    int OverlayList() const { return int(m_job.lists.size()); }
    int EntryCount(int list) const;
    CompositeEntry& EntryAt(int list, int index);
    void RemoveEntry(int list, int index);
    // The text of a list in the selector, and its type text ("Rot", the type name, "Overlay").
    QString ListName(int list) const;
    QString ListTypeText(int list) const;
    // The grid's column headers for the current number of reference points.
    QStringList ColumnHeaders(int list) const;
    int FirstPointColumn(int list) const;

    // What the buttons do, for the selected list.
    void AddFiles(const QStringList& files);
    // Every picture a folder or a pattern finds (sorted by name); false, with
    // the message shown, when it finds none.
    bool AddFolderOrPattern(const QString& folderOrPattern);
    void AddViews(const QList<CWinVeloriumView*>& views);
    void SelectList(int list);
    // The grid's selected rows leave the selected list (key Del).
    void RemoveSelectedEntries();
    int SelectedList() const { return m_selected; }

    // Widgets, for the tests.
    QComboBox* ListBox() const { return m_listBox; }
    QTableWidget* Grid() const { return m_grid; }
    QLabel* RuleLabel() const { return m_rule; }
    QLineEdit* RefPointsEdit() const { return m_refPoints; }
    QLineEdit* SizeEdit() const { return m_size; }
    QLineEdit* SetAllEdit() const { return m_setAll; }
    QLineEdit* RatioEdit(int rgb) const { return m_ratio[rgb]; }
    QCheckBox* AverageBox() const { return m_average; }
    QCheckBox* ArtefactsBox() const { return m_artefacts; }
    QCheckBox* BordersBox() const { return m_borders; }
    QComboBox* DebayerBox() const { return m_debayer; }
    QPushButton* DarkFlatButton() const { return m_darkFlat; }
    QPushButton* CalibrationButton() const { return m_calibration; }
    // The night's calibration (bias, darks, flats …), remembered between sessions.
    NightCalibrationSettings& NightSettings() { return m_night; }
    CCombineOptionsBox* CombineBox() const { return m_combine; }
    QPushButton* Button(const QString& text) const;

signals:
    // The entry at `index` of `list` left the list because its window was closed.
    void entryRemoved(int list, int index);

private:
    // Adds an entry to the list shown (the overlay list takes overlay entries).
    void AppendToSelectedList(const CompositeEntry& e);
    void LoadOptions();
    void RemoveEntriesOf(const CPicture* picture);
    void StoreGrid();
    void ShowGrid();
    void UpdateDarkFlatButton();
    void OnRefPointsEdited();
    void OnAddFiles();
    void OnAddFolder();
    void OnCalibration();
    void UpdateCalibrationButton();
    void OnAddViews();
    void OnSetAllReferencePoints();
    void OnRegisterAutomatically();
    void OnSetAllFactors();
    void OnClearAll();
    void OnDarkFlat();
    void OnDarkFlatForAll();

    CMainFrame* m_frame;
    AppSettings& m_settings;
    CompositeJob m_job;
    bool m_prepared = false;
    int m_selected = 0;
    int m_refRunList = kNoReferenceRun;
    float m_setAllValue = 1.0f;

    QComboBox* m_listBox;
    QTableWidget* m_grid;
    QLabel* m_rule;
    QLineEdit* m_refPoints;
    QLineEdit* m_size;
    QLineEdit* m_setAll;
    QLineEdit* m_ratio[3];
    QCheckBox* m_average;
    QCheckBox* m_artefacts;
    QCheckBox* m_borders;
    QComboBox* m_debayer;  // RGB composites of raw colour exposures
    QPushButton* m_darkFlat;
    QPushButton* m_calibration;
    NightCalibrationSettings m_night;
    QString m_lastPattern;
    CCombineOptionsBox* m_combine;
    QPushButton* m_ok;
    QSet<const QObject*> m_watched;  // documents whose closing removes their entries
};
