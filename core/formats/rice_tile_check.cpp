#include "core/formats/rice_tile_check.h"

#include <cstring>

namespace {

// Bits of a byte string, first bit the most significant of the first byte;
// reading past the end is refused. Bits are looked at 57 or more at a time
// through a window of the next eight bytes (zeros beyond the end).
class BitStream {
public:
    BitStream(const unsigned char* data, std::size_t size) : m_data(data), m_size(size), m_bits(std::uint64_t(size) * 8) {}
    bool Skip(std::uint64_t count) {
        if (count > m_bits - m_pos) return false;
        m_pos += count;
        return true;
    }
    bool Read(int count, std::uint32_t& value) {  // count 1 … 32
        if (std::uint64_t(count) > m_bits - m_pos) return false;
        value = std::uint32_t(Window() >> (64 - count));
        m_pos += std::uint64_t(count);
        return true;
    }
    // The zero bits up to and including the next one bit.
    bool SkipUnary() {
        while (m_pos < m_bits) {
            const std::uint64_t w = Window();
            if (w == 0) {
                m_pos += 64 - m_pos % 8;  // every bit of the window is zero
                continue;
            }
            m_pos += std::uint64_t(__builtin_clzll(w)) + 1;  // a one bit lies within the data
            return true;
        }
        return false;
    }

private:
    // The bits from the current position on, most significant first.
    std::uint64_t Window() const {
        const std::uint64_t byte = m_pos / 8;
        std::uint64_t w = 0;
        if (byte + 8 <= m_size) {
            std::memcpy(&w, m_data + byte, 8);
            w = __builtin_bswap64(w);
        } else {
            for (std::uint64_t i = 0; i < 8; ++i) w = (w << 8) | (byte + i < m_size ? m_data[byte + i] : 0u);
        }
        return w << (m_pos % 8);
    }
    const unsigned char* m_data;
    std::uint64_t m_size;
    std::uint64_t m_bits;
    std::uint64_t m_pos = 0;
};

}  // namespace

bool RiceTileComplete(const unsigned char* data, std::size_t size, std::int64_t pixels, const RiceCoding& coding) {
    if (pixels <= 0) return true;
    if (coding.blockSize < 1) return false;  // no block would ever end
    const int bytes = coding.bytesPerPixel == 1 ? 1 : coding.bytesPerPixel == 2 ? 2 : 4;
    const int fsBits = bytes == 1 ? 3 : bytes == 2 ? 4 : 5;
    const int fsMax = bytes == 1 ? 6 : bytes == 2 ? 14 : 25;
    // The raw first pixel, and the decoder fetches one byte of codes before it needs any.
    if (size < std::size_t(bytes) + 1) return false;
    BitStream bits(data + bytes, size - std::size_t(bytes));
    for (std::int64_t done = 0; done < pixels; done += coding.blockSize) {
        const std::int64_t count = pixels - done < coding.blockSize ? pixels - done : coding.blockSize;
        std::uint32_t code = 0;
        if (!bits.Read(fsBits, code)) return false;
        const int fs = int(code) - 1;
        if (fs < 0) continue;
        if (fs == fsMax) {
            if (!bits.Skip(std::uint64_t(count) * std::uint64_t(8 * bytes))) return false;
            continue;
        }
        for (std::int64_t i = 0; i < count; ++i)
            if (!bits.SkipUnary() || !bits.Skip(std::uint64_t(fs))) return false;
    }
    return true;
}
