#pragma once
// "Ebenen auswählen": which layers of a picture the filters process. OK
// writes the choice into the filter layer mask (all or none selected: 0).

#include <QDialog>
#include <cstdint>

class CPicture;
class QListWidget;

class CLayerSelectDlg : public QDialog {
    Q_OBJECT
public:
    CLayerSelectDlg(const CPicture& picture, std::uint32_t& layerMask, QWidget* parent);
    void accept() override;
    QListWidget* List() const { return m_list; }

private:
    std::uint32_t& m_layerMask;
    QListWidget* m_list;
};

// The name a layer is listed with: the type's name for it, for a
// user-defined picture its own name.
QString LayerListName(const CPicture& picture, int layer);
