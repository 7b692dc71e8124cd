#pragma once
// Pieces every decoder shares: the codec's messages, a bounds-checked byte
// reader, the checked bitmap allocation and the blit used by the metafiles.

#include <cstddef>
#include <cstdint>

#include "core/raster/bitmap.h"

namespace velorium::raster {

inline constexpr const char* kMsgOpen = "Datei konnte nicht geöffnet werden!";
inline constexpr const char* kMsgUnknown = "Unbekanntes oder Falsches Dateiformat !";
inline constexpr const char* kMsgCorrupt = "Die Datei ist beschädigt oder unvollständig.";
inline constexpr const char* kMsgUnsupported = "Diese Variante des Dateiformats wird nicht unterstützt.";
inline constexpr const char* kMsgSize = "Die Bildgröße in der Datei ist ungültig.";
inline constexpr const char* kMsgMemory = "Nicht genügend Speicherplatz vorhanden!";
inline constexpr const char* kMsgVectorOnly =
    "Die Datei enthält nur Vektorgrafik und kein Bild, das gelesen werden kann.";
inline constexpr const char* kMsgWrite = "Datei konnte nicht geschrieben werden!";
inline constexpr const char* kMsgNoEncoder = "In diesem Dateiformat kann nicht gespeichert werden.";
inline constexpr const char* kMsgNoImage = "Es ist kein Bild zum Speichern vorhanden.";

[[noreturn]] void Fail(const char* message);

// Reads little- and big-endian numbers; every read past the end raises
// kMsgCorrupt, so decoders never look outside the buffer.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t Size() const { return m_size; }
    std::size_t Pos() const { return m_pos; }
    std::size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }
    const std::uint8_t* Data() const { return m_data; }

    void Seek(std::size_t pos) {
        if (pos > m_size) Fail(kMsgCorrupt);
        m_pos = pos;
    }
    void Skip(std::size_t count) {
        if (count > Remaining()) Fail(kMsgCorrupt);
        m_pos += count;
    }
    const std::uint8_t* Take(std::size_t count) {
        if (count > Remaining()) Fail(kMsgCorrupt);
        const std::uint8_t* p = m_data + m_pos;
        m_pos += count;
        return p;
    }
    std::uint8_t U8() { return *Take(1); }
    std::uint16_t U16LE() {
        const std::uint8_t* p = Take(2);
        return std::uint16_t(p[0] | (p[1] << 8));
    }
    std::uint16_t U16BE() {
        const std::uint8_t* p = Take(2);
        return std::uint16_t((p[0] << 8) | p[1]);
    }
    std::uint32_t U32LE() {
        const std::uint8_t* p = Take(4);
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    }
    std::uint32_t U32BE() {
        const std::uint8_t* p = Take(4);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
               std::uint32_t(p[3]);
    }
    std::int16_t I16LE() { return std::int16_t(U16LE()); }
    std::int16_t I16BE() { return std::int16_t(U16BE()); }
    std::int32_t I32LE() { return std::int32_t(U32LE()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

inline std::uint16_t GetU16LE(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint16_t GetU16BE(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t GetU32BE(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Raises kMsgSize for dimensions outside 1 … kMaxRasterSide or more than
// kMaxRasterPixels pixels.
void CheckDimensions(std::int64_t width, std::int64_t height);
// A zero-filled bitmap after CheckDimensions and the memory check
// (kMsgMemory). Indexed8 starts with an all-black palette: entries a file
// does not define stay black.
Bitmap NewBitmap(std::int64_t width, std::int64_t height, Bitmap::Format format);
// Raises kMsgCorrupt unless `needed` bytes are present: used before
// allocating for uncompressed data, so a lying header costs nothing.
inline void RequireBytes(std::uint64_t needed, std::uint64_t available) {
    if (needed > available) Fail(kMsgCorrupt);
}

void FillRgb32(Bitmap& bitmap, std::uint32_t colour);
// Converts an Rgb32 bitmap whose pixels are all grey into Indexed8 with the
// identity grey palette; returns the bitmap unchanged otherwise.
Bitmap ReduceGreyRgb32(Bitmap bitmap);

// Pixel size of a canvas for a frame, shrunk (keeping the aspect) so that no
// side exceeds kMaxCanvasSide: metafile frames are often given in fine units.
inline constexpr int kMaxCanvasSide = 8192;
struct CanvasSize {
    int width = 0;
    int height = 0;
    double scale = 1.0;  // canvas pixels per frame unit
};
CanvasSize FitCanvas(double frameWidth, double frameHeight, double pixelsPerUnit);

// Draws the source rectangle (sx, sy, sw, sh) of `source` (top-down rows)
// into the destination rectangle of `canvas` (an Rgb32 bitmap), scaled by
// nearest neighbour. A negative dw or dh mirrors; everything is clipped to
// the canvas and the source, so any numbers from a file are safe.
void DrawScaled(Bitmap& canvas, const Bitmap& source, std::int64_t sx, std::int64_t sy, std::int64_t sw,
                std::int64_t sh, double dx, double dy, double dw, double dh);

}  // namespace velorium::raster
