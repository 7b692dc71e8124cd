#pragma once
// "Bildinformation": type, size and layers of the active document's picture
// and its observation record, which the user may edit. Any edit switches the
// window to editing (the main window is locked) until the changes are taken
// over or discarded.

#include "gui/display/tool_window.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class CWinVeloriumDoc;

class CImageInfoDlg : public CToolWindow {
    Q_OBJECT
public:
    // `lockMainWindow` locks (true) or frees (false) the main window.
    CImageInfoDlg(std::uint32_t& windowPoint, QWidget* parent, std::function<void(bool)> lockMainWindow);
    ~CImageInfoDlg() override;
    void Attach(CWinVeloriumView* view) override;

    bool IsEditing() const { return m_editing; }
    // "Änderungen übernehmen": false when a value is out of range (message shown).
    bool OnApply();
    // "Änderungen verwerfen".
    void OnDiscard();

    QLineEdit* Edit(const char* name) const;
    QPlainTextEdit* Comments() const { return m_comments; }
    QString TypeText() const;
    QString SizeText() const;
    QString LayersText() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Load();
    // Type, size and layer count of the picture.
    void ShowPictureFacts();
    void OnPictureChanged();
    void SetEditing(bool editing);

    CWinVeloriumDoc* Document() const;
    QLabel* m_type = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_layers = nullptr;
    QPlainTextEdit* m_comments = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_discard = nullptr;
    QLabel* m_origin = nullptr;
    QPointer<CWinVeloriumDoc> m_doc;
    bool m_editing = false;
    bool m_loading = false;
    std::function<void(bool)> m_lock;
};
