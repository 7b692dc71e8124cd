#pragma once
// "Masterbild erstellen": bias, dark or flat frames combined into one master
// (BuildMaster). The user lists the frames, chooses the kind, the method and
// its parameters, and optionally a bias and a dark master to subtract first.
// The master is built in the background with a progress dialog that can
// cancel it; the result opens as a new, unsaved document. The dialog lives
// as long as the main window, so that its list survives a cancelled run;
// the kind, the combination and the masters are kept between sessions.

#include <QDialog>
#include <memory>

#include "core/compositing/master_frames.h"
#include "core/compositing/master_settings.h"

class CCombineOptionsBox;
class CMainFrame;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CMasterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMasterDlg(CMainFrame* frame);

    // Builds the master of the entered frames; on success it opens as a new
    // document and the dialog closes.
    void accept() override;

    void AddFiles(const QStringList& files);
    QListWidget* FileList() const { return m_files; }
    QComboBox* KindBox() const { return m_kind; }
    CCombineOptionsBox* CombineBox() const { return m_combine; }
    QCheckBox* BiasBox() const { return m_useBias; }
    QLineEdit* BiasEdit() const { return m_bias; }
    QCheckBox* DarkBox() const { return m_useDark; }
    QLineEdit* DarkEdit() const { return m_dark; }
    QCheckBox* ScaleBox() const { return m_scale; }

private:
    void OnAdd();
    void OnRemove();
    void OnKindChanged();
    void ChooseMaster(QLineEdit* edit, QCheckBox* box);
    // Runs BuildMaster with a progress dialog; null when it failed (message
    // shown) or was cancelled.
    std::unique_ptr<CPicture> Run(const MasterOptions& options);
    void OpenResult(CPicture& master, MasterKind kind);
    void LoadSettings();
    // Keeps what the user entered for the next session (after the combination was checked).
    void StoreSettings(const CombineOptions& combine);

    CMainFrame* m_frame;
    QListWidget* m_files;
    QComboBox* m_kind;
    CCombineOptionsBox* m_combine;
    QCheckBox* m_useBias;
    QLineEdit* m_bias;
    QCheckBox* m_useDark;
    QLineEdit* m_dark;
    QCheckBox* m_scale;
    MasterSettings m_settings;
};

namespace MasterCommands {
// Shows the dialog (one per main window).
void MasterCommand(CMainFrame* frame);
}  // namespace MasterCommands
