#pragma once
// Copying what a view shows to the clipboard: the selection or the whole
// picture, rendered at zoom 1 with the overlay in 32-bit colour.

#include <QImage>
#include <QRect>

class Bitmap;
class CPictureDisplay;
class CWinVeloriumView;

// A rendered bitmap (32-bit, or 8-bit with its palette) as a QImage of its own.
QImage ImageFromBitmap(const Bitmap& bitmap);
// The picture rectangle (picture pixels) rendered at zoom 1 with the overlay
// as a 32-bit image; null when rendering fails.
QImage RenderPictureRect(const CPictureDisplay& display, const QRect& rect);
// "&Kopieren": the selection (at least 10 × 10 pixels).
void CopySelection(CWinVeloriumView& view);
// "&Gesamtbild Kopieren".
void CopyWholePicture(CWinVeloriumView& view);
