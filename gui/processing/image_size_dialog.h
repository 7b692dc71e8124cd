#pragma once
// "Größe / Bining": the new size in percent or pixels, with or without the
// aspect ratio; the arithmetic is ImageSizeState's.

#include <QDialog>

#include "core/processing/resample.h"

class QCheckBox;
class QLineEdit;

class CImageSizeDlg : public QDialog {
    Q_OBJECT
public:
    CImageSizeDlg(int currentWidth, int currentHeight, QWidget* parent);
    void accept() override;
    const ImageSizeState& State() const { return m_state; }
    QLineEdit* Field(ImageSizeField field) const { return m_fields[int(field)]; }
    QCheckBox* KeepAspectBox() const { return m_keepAspect; }

private:
    // The field lost the focus: take its value over and recalculate.
    void FieldEdited(ImageSizeField field);
    void ShowState();
    ImageSizeState m_state;
    ImageSizeField m_lastEdited = ImageSizeField::PercentX;
    QLineEdit* m_fields[4];
    QCheckBox* m_keepAspect;
};
