/*
 * Allocates a Bitmap's pixel block through the guarded allocator and releases it through the
 * matching free in m_bits' deleter. Create resets the bitmap first, so any failure leaves it
 * empty.
 */
#include "core/raster/bitmap.h"

#include "core/common/memory.h"

void Bitmap::Free::operator()(std::uint8_t* p) const { velorium::FreeGuarded(p); }

bool Bitmap::Create(int width, int height, Format format) {
    Clear();
    if (width <= 0 || height <= 0) return false;
    const int bpp = format == Format::Rgb32 ? 4 : 1;
    // Rows round up to 4 bytes: width 5 gives 8 for Indexed8 and 20 for Rgb32.
    const std::int64_t stride = (std::int64_t(width) * bpp + 3) & ~std::int64_t(3);
    if (stride > 0x7FFFFFFF) return false;
    void* block = velorium::AllocateGuarded(std::uint64_t(stride) * std::uint64_t(height));
    if (!block) return false;
    m_bits.reset(static_cast<std::uint8_t*>(block));
    m_width = width;
    m_height = height;
    m_stride = static_cast<int>(stride);
    m_format = format;
    for (int i = 0; i < 256; ++i) m_palette[i] = std::uint32_t(i) * 0x010101u;
    return true;
}
