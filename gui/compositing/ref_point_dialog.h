#pragma once
// "Referenzpunkte setzen": walks through the entries of the composite lists
// one at a time, shows each image with its reference markers, refines every
// point with the reference search, and writes the found positions back into
// the entries. Modeless; when it closes the composite dialog comes back.

#include <QDialog>
#include <QPointer>

#include "core/compositing/ref_search.h"

class CCompositeDlg;
class CMainFrame;
class CWinVeloriumDoc;
class CWinVeloriumView;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
struct AppSettings;
struct CompositeEntry;

class CRefPointDlg : public QDialog {
    Q_OBJECT
public:
    CRefPointDlg(CMainFrame* frame, AppSettings& settings);

    // Takes over the lists of `composite`, starting at the first entry of `list`.
    void Start(CCompositeDlg* composite, int list);
    bool IsRunning() const { return m_composite != nullptr; }
    // Refines point `index` at image position (x, y) of the shown image.
    void SearchPoint(int index, float x, float y);
    void Next();
    void Previous();
    void Finish();

    int CurrentList() const { return m_list; }
    int CurrentPosition() const { return m_pos; }
    CWinVeloriumView* ShownView() const;
    QTableWidget* ImageGrid() const { return m_imageGrid; }
    QTableWidget* MethodGrid() const { return m_methodGrid; }
    QCheckBox* TakeCoordinatesBox() const { return m_takeCoords; }
    QCheckBox* AutoContinueBox() const { return m_autoContinue; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* PreviousButton() const { return m_prev; }
    QLineEdit* TypeEdit() const { return m_type; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    CompositeEntry& Current();
    // The neighbouring entry (step +1 or −1) across non-empty lists; false when none.
    bool Neighbour(int step, int* list, int* pos) const;
    void ShowImage(bool byNext);
    void Commit();
    void Move(int step);
    void CloseOwnDocument();
    RefSearchSet ReadMethods() const;
    void ShowMethods(const RefSearchSet& params);
    void OnShownDocumentClosed();
    // An entry left its list because its window was closed elsewhere.
    void OnEntryRemoved(int list, int index);
    // The navigation buttons and the position text "n/m" for the current entry.
    void ShowPosition();

    CMainFrame* m_frame;
    AppSettings& m_settings;
    CCompositeDlg* m_composite = nullptr;
    int m_list = 0;
    int m_pos = 0;
    QPointer<CWinVeloriumDoc> m_doc;
    bool m_ownDoc = false;          // the dialog opened the shown document
    bool m_shownFileEntry = false;  // the shown entry names a file (it stays when its window closes)
    int m_prevWidth = 0;
    int m_prevHeight = 0;

    QTableWidget* m_imageGrid;
    QLineEdit* m_type;
    QCheckBox* m_takeCoords;
    QCheckBox* m_autoContinue;
    QTableWidget* m_methodGrid;
    QPushButton* m_prev;
    QPushButton* m_next;
};
