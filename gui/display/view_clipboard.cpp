/*
 * Turns rendered bitmaps into QImages with their own pixels and puts rendered picture rectangles
 * on the system clipboard. RenderPictureRect renders picture pixels at zoom 1 with the overlay,
 * ImageFromBitmap copies the result into a 32-bit QImage, and CopyRect sets it on the clipboard
 * under a wait cursor. CopySelection and CopyWholePicture only choose the rectangle.
 */
#include "gui/display/view_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/display/picture_display.h"
#include "gui/display/win_velorium_view.h"
#include "gui/widgets/wait_cursor.h"

QImage ImageFromBitmap(const Bitmap& bitmap) {
    if (bitmap.IsNull()) return {};
    if (bitmap.GetFormat() == Bitmap::Format::Rgb32) {
        // The renderer leaves the top byte 0; a QImage of its own must have it
        // 0xFF, or the clipboard, print previews and other programs take the
        // pixels as transparent.
        QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
        for (int y = 0; y < bitmap.Height(); ++y) {
            const std::uint32_t* in = bitmap.Row32(y);
            auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < bitmap.Width(); ++x) out[x] = in[x] | 0xFF000000u;
        }
        return image;
    }
    // The 8-bit bitmap is wrapped over its own memory with an opaque palette; convertToFormat then
    // returns a new 32-bit image, so the result outlives the bitmap.
    QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (std::uint32_t c : bitmap.Palette()) colours << (0xFF000000u | c);
    image.setColorTable(colours);
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage RenderPictureRect(const CPictureDisplay& display, const QRect& rect) {
    Bitmap bitmap;
    // QRect's right() and bottom() are inclusive, so one past the last pixel is passed: QRect(0,
    // 0, 100, 50) renders 0..100 by 0..50.
    if (display.Render(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1, 1.0f, &bitmap, true, false) !=
        RENDER_OK)
        return {};
    return ImageFromBitmap(bitmap);
}

namespace {
void CopyRect(CWinVeloriumView& view, const QRect& rect) {
    WaitCursor wait;
    const QImage image = RenderPictureRect(view.Display(), rect);
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}
}  // namespace

void CopySelection(CWinVeloriumView& view) {
    // A selection under 10 × 10 pixels, or none at all, copies nothing.
    if (view.HasSelectionAtLeast(10)) CopyRect(view, view.Selection());
}

void CopyWholePicture(CWinVeloriumView& view) {
    const PictureHeader& h = view.Display().Picture()->Header();
    CopyRect(view, QRect(0, 0, h.width, h.height));
}
