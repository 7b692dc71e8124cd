#pragma once
// The zoom arithmetic of the preview window: "+" and "-" steps over whole
// factors and reciprocals of whole numbers, the limits every requested zoom
// passes, and the cut-out a pane shows at a zoom and scroll position.

struct PreviewGeometry {
    int paneWidth = 0, paneHeight = 0;    // screen pixels of one pane
    int imageWidth = 0, imageHeight = 0;  // the source picture
    float maxZoom = 1.0f;                 // largest zoom factor of the view's renderer
};

// The next larger and smaller zoom (percent) from `percent`.
float PreviewZoomIn(float percent);
float PreviewZoomOut(float percent);
// Limits a requested percentage, in this order: at least 50; at most the
// renderer's largest zoom; at most so that 20 picture pixels span the pane;
// at least so that the cut-out never exceeds the picture.
float LimitPreviewZoom(float percent, const PreviewGeometry& g);
// Picture pixels of `panePixels` screen pixels at the zoom (rounded).
int PreviewCutOutExtent(int panePixels, float percent);
// Picture position of a scroll position in screen pixels.
int PreviewCutOutOrigin(int scroll, float percent);
// The scroll position that keeps the centre of a pane of `panePixels` on the
// same picture point after a zoom change.
int PreviewRescaledScroll(int scroll, int panePixels, float oldPercent, float newPercent);
