#include "core/formats/rice_tile_check.h"

namespace {

// Bits of a byte string, first bit the most significant of the first byte;
// reading past the end is refused.
class BitStream {
public:
    BitStream(const unsigned char* data, std::size_t size) : m_data(data), m_bits(std::uint64_t(size) * 8) {}
    bool Skip(std::uint64_t count) {
        if (count > m_bits - m_pos) return false;
        m_pos += count;
        return true;
    }
    bool Read(int count, std::uint32_t& value) {
        if (std::uint64_t(count) > m_bits - m_pos) return false;
        value = 0;
        for (int i = 0; i < count; ++i, ++m_pos) value = (value << 1) | Bit(m_pos);
        return true;
    }
    // The zero bits up to and including the next one bit.
    bool SkipUnary() {
        while (m_pos < m_bits) {
            const std::uint64_t byte = m_pos / 8;
            // Whole zero bytes at once.
            if (m_pos % 8 == 0 && m_data[byte] == 0) {
                m_pos += 8;
                continue;
            }
            if (Bit(m_pos++)) return true;
        }
        return false;
    }

private:
    std::uint32_t Bit(std::uint64_t pos) const { return (m_data[pos / 8] >> (7 - pos % 8)) & 1u; }
    const unsigned char* m_data;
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
