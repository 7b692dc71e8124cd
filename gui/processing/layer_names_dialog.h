#pragma once
// "Ebenennamen / Abbildungsvorschrift": the names of a user-defined picture's
// layers and the matrix by which each layer adds to red, green and blue, in
// one grid. OK applies both to the picture and the view's renderer.

#include "core/image/channel_params.h"
#include "gui/processing/processing_dialog.h"

class QTableWidget;

class CLayerNamesDlg : public CProcessingDlg {
    Q_OBJECT
public:
    CLayerNamesDlg(CWinVeloriumView* view, AppSettings& settings, QWidget* parent);
    void accept() override;
    std::unique_ptr<PreviewResult> BuildPreview(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay) override;

    QTableWidget* Grid() const { return m_grid; }
    void Normalise();
    // The matrix the grid holds; false (and the cell named) when an entry is no number.
    bool GridMatrix(MappingMatrix* matrix, int* badRow = nullptr, int* badColumn = nullptr) const;

private:
    void ShowMatrix(const MappingMatrix& matrix);
    QTableWidget* m_grid;
    int m_layers;
};
