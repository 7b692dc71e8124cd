#pragma once
// "Vorschau": a modeless window beside a processing dialog that shows a
// cut-out of the active view's picture on the left and the dialog's
// operation applied to it on the right, both at one zoom. The dialog hands
// over a builder that runs its operation on a cut-out; the window calls it
// again whenever the dialog's parameters or the cut-out change. Its screen
// position is kept in the settings.

#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>

#include "core/display/picture_display.h"
#include "core/image/new_document_request.h"
#include "core/image/picture.h"

struct AppSettings;
class CWinVeloriumView;
class QLineEdit;
class QScrollBar;
class PreviewPane;

// A processed cut-out and the renderer that shows it (the picture outlives it).
struct PreviewResult {
    CPicture picture;
    CPictureDisplay display;
};
// Runs an operation on the cut-out (shown through `cutOutDisplay`); null when it cannot.
using PreviewBuilder =
    std::function<std::unique_ptr<PreviewResult>(const CPicture& cutOut, const CPictureDisplay& cutOutDisplay)>;

// A blank result picture of the request, with a renderer that took over the
// parameters of `model`. Null when the picture cannot be built.
std::unique_ptr<PreviewResult> NewPreviewResult(NewDocumentRequest request, const CPictureDisplay& model);

class CPreviewWnd : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPaneSize = 256;

    CPreviewWnd(CWinVeloriumView* view, PreviewBuilder builder, AppSettings& settings, QWidget* parent);
    ~CPreviewWnd() override;

    // Cuts out again and runs the builder.
    void UpdatePreview();
    float ZoomPercent() const { return m_zoom; }
    // Sets a requested zoom (limited) keeping the centre of the cut-out.
    void SetZoomPercent(float percent);
    void ZoomIn();
    void ZoomOut();
    // The cut-out in picture coordinates.
    QRect CutOut() const { return m_cutRect; }
    const PreviewResult* Result() const { return m_result.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateScrollRanges();
    void StorePosition();

    CWinVeloriumView* m_view;
    PreviewBuilder m_builder;
    AppSettings& m_settings;
    float m_zoom = 100.0f;
    QRect m_cutRect;
    CPicture m_cutOut;
    std::unique_ptr<CPictureDisplay> m_cutDisplay;
    std::unique_ptr<PreviewResult> m_result;
    PreviewPane* m_before;
    PreviewPane* m_after;
    QScrollBar* m_hScroll;
    QScrollBar* m_vScroll;
    QLineEdit* m_zoomEdit;
};
