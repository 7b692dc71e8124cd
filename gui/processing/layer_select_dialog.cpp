/*
 * Lists a picture's layers in a multi-selection list and turns the selection into the caller's
 * layer mask. The constructor preselects rows from the mask through SelectionFromLayerMask. accept
 * rebuilds a bool vector from the list, converts it with LayerMaskFromSelection and writes it
 * through the stored reference, so the mask changes only on OK.
 */
#include "gui/processing/layer_select_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/image/picture.h"
#include "core/processing/layer_selection.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/dialog_buttons.h"

QString LayerListName(const CPicture& picture, int layer) {
    const PictureHeader& h = picture.Header();
    // The picture's own name is used only for a user-defined picture that has a names array and a
    // non-empty entry for this layer. In every other case GetTypeName supplies the name.
    if (h.type == USERDEFINED_IMAGE && h.layerNames && h.layerNames[layer][0])
        return QString::fromUtf8(h.layerNames[layer]);
    std::string name;
    const std::uint16_t index = std::uint16_t(layer);
    picture.GetTypeName(&name, &index, nullptr);
    return QString::fromStdString(name);
}

CLayerSelectDlg::CLayerSelectDlg(const CPicture& picture, std::uint32_t& layerMask, QWidget* parent)
    : QDialog(parent), m_layerMask(layerMask) {
    setWindowTitle("Ebenen auswählen");
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    const int layers = picture.Header().layerCount;
    const std::vector<bool> selected = SelectionFromLayerMask(layerMask, layers);
    for (int l = 0; l < layers; ++l) {
        auto* item = new QListWidgetItem(LayerListName(picture, l), m_list);
        // The size check covers a selection vector shorter than the layer count; layers past its
        // end start unselected.
        item->setSelected(l < int(selected.size()) && selected[l]);
    }
    auto* all = new QPushButton("Alle auswählen", this);
    auto* none = new QPushButton("Auswahl aufheben", this);
    // Neither helper button becomes the default on focus, so Return still reaches OK.
    for (QPushButton* b : {all, none}) b->setAutoDefault(false);
    connect(all, &QPushButton::clicked, m_list, &QListWidget::selectAll);
    connect(none, &QPushButton::clicked, m_list, &QListWidget::clearSelection);
    auto* buttons = MakeOkCancelButtons(this);
    auto* row = new QHBoxLayout;
    row->addWidget(all);
    row->addWidget(none);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void CLayerSelectDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    std::vector<bool> selected(m_list->count());
    for (int i = 0; i < m_list->count(); ++i) selected[i] = m_list->item(i)->isSelected();
    m_layerMask = LayerMaskFromSelection(selected);
    QDialog::accept();
}
