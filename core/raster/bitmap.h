#pragma once
// The bitmap the renderer draws into and the raster codec reads and writes:
// either 8-bit indices with a 256-entry palette, or 32-bit pixels 0x00RRGGBB.
// Rows are stored top row first, each row padded to a multiple of 4 bytes, so
// that the desktop program can wrap the memory in a QImage without copying.

#include <array>
#include <cstdint>
#include <memory>

class Bitmap {
public:
    enum class Format { Indexed8, Rgb32 };

    Bitmap() = default;
    // Allocates a zero-filled bitmap; false (and empty) when the size is not
    // positive or memory is short. A grey palette is preset for Indexed8.
    bool Create(int width, int height, Format format);
    void Clear() { *this = Bitmap(); }

    bool IsNull() const { return !m_bits; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Format GetFormat() const { return m_format; }
    int BytesPerPixel() const { return m_format == Format::Rgb32 ? 4 : 1; }
    // Bytes from one row to the next.
    int Stride() const { return m_stride; }

    std::uint8_t* Bits() { return m_bits.get(); }
    const std::uint8_t* Bits() const { return m_bits.get(); }
    std::uint8_t* Row(int y) { return m_bits.get() + std::size_t(y) * m_stride; }
    const std::uint8_t* Row(int y) const { return m_bits.get() + std::size_t(y) * m_stride; }
    std::uint32_t* Row32(int y) { return reinterpret_cast<std::uint32_t*>(Row(y)); }
    const std::uint32_t* Row32(int y) const { return reinterpret_cast<const std::uint32_t*>(Row(y)); }

    // Palette of an Indexed8 bitmap, entries 0x00RRGGBB.
    std::array<std::uint32_t, 256>& Palette() { return m_palette; }
    const std::array<std::uint32_t, 256>& Palette() const { return m_palette; }

    // The colour of pixel (x, y) as 0x00RRGGBB, whatever the format.
    std::uint32_t PixelColor(int x, int y) const {
        return m_format == Format::Rgb32 ? (Row32(y)[x] & 0xFFFFFFu) : m_palette[Row(y)[x]];
    }

private:
    struct Free { void operator()(std::uint8_t* p) const; };
    std::unique_ptr<std::uint8_t[], Free> m_bits;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    Format m_format = Format::Rgb32;
    std::array<std::uint32_t, 256> m_palette{};
};
