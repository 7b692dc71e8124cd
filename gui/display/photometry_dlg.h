#pragma once
// "Photometrische Eigenschaften": statistics of an aperture at the mouse
// position (or at a fixed one) in the followed view, the colour ratio, the
// total brightness and its magnitude from the picture's references, and a
// magnified picture with cross hair, aperture and ring.

#include "core/display/photometry.h"
#include "core/raster/bitmap.h"
#include "gui/display/tool_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CPhotometryDlg : public CToolWindow {
    Q_OBJECT
public:
    CPhotometryDlg(std::uint32_t& windowPoint, QWidget* parent);
    void Attach(CWinVeloriumView* view) override;
    void ViewPainted() override { Refresh(); }
    // The mouse is at picture point (x, y) of `view` (fix = false), or the
    // user fixed the position there (fix = true).
    void SetPosition(CWinVeloriumView* view, int x, int y, bool fix);

    void OnAddReference();      // "Referenzwert hinzu"
    void OnResetReference();    // "Reset"
    void OnCoefficientEdited(); // "Koeffizient =" left
    void OnGeometryEdited();    // position, aperture or ring left
    bool IsFixed() const;

    PhotometryGeometry Geometry() const { return m_geometry; }
    QString StatisticsText() const;
    QString Field(const char* name) const;  // a value control by object name
    QLineEdit* Edit(const char* name) const;
    const Bitmap& Magnified() const { return m_magnified; }

private:
    void Refresh();
    void SetField(const char* name, const QString& text);
    void PaintArea(QPainter& painter);

    PhotometryGeometry m_geometry;
    std::int32_t m_totalBrightness = 0;
    QCheckBox* m_fixed = nullptr;
    QPlainTextEdit* m_text = nullptr;
    CToolPictureArea* m_area = nullptr;
    Bitmap m_magnified;
    bool m_magnifiedValid = false;
};
