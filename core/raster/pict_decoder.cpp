// Macintosh PICT, versions 1 and 2, with or without the 512-byte file header.
// The opcode stream is walked record by record; the bitmap records
// (BitsRect, PackBitsRect, DirectBitsRect and their region forms) are drawn
// into a white canvas at their destination rectangles. The canvas is the
// picture frame, or, when an extended version 2 header gives the drawing its
// own resolution (a 96-dpi pixel block in a 72-dpi frame), the header's source
// rectangle: the picture keeps its pixels and the drawing fits the frame.
// QuickTime JPEG records (one or several bands) are the picture itself and
// are drawn over the bitmap records, which such files carry only as a copy
// or placeholder for readers without QuickTime; QuickTime images in other
// codecs are refused. Region masks are not applied; vector drawing is skipped.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

Rect ReadRect(ByteReader& r) {
    Rect rc;
    rc.top = r.I16BE();
    rc.left = r.I16BE();
    rc.bottom = r.I16BE();
    rc.right = r.I16BE();
    return rc;
}

// Where the picture starts (0 or 512) and its version, or 0 when not PICT.
int PictVersionAt(const std::uint8_t* data, std::size_t size, std::size_t base) {
    if (size < base + 14) return 0;
    const std::uint8_t* p = data + base;
    const int top = std::int16_t(GetU16BE(p + 2)), left = std::int16_t(GetU16BE(p + 4));
    const int bottom = std::int16_t(GetU16BE(p + 6)), right = std::int16_t(GetU16BE(p + 8));
    if (bottom <= top || right <= left) return 0;
    if (p[10] == 0x11 && p[11] == 0x01) return 1;
    if (p[10] == 0x00 && p[11] == 0x11 && p[12] == 0x02 && p[13] == 0xFF) return 2;
    return 0;
}

// Unpacks one PackBits row of `unit`-byte items into `out`; excess is dropped,
// missing bytes stay 0.
void UnpackBits(const std::uint8_t* in, std::size_t inSize, int unit, std::uint8_t* out, std::size_t outSize) {
    std::size_t i = 0, o = 0;
    while (i < inSize && o < outSize) {
        const int n = std::int8_t(in[i++]);
        if (n >= 0) {
            const std::size_t bytes = std::size_t(n + 1) * unit;
            const std::size_t take = std::min({bytes, inSize - i, outSize - o});
            std::memcpy(out + o, in + i, take);
            i += std::min(bytes, inSize - i);
            o += take;
        } else if (n != -128) {
            if (inSize - i < std::size_t(unit)) break;
            const std::uint8_t* item = in + i;
            i += unit;
            for (int k = 0; k < 1 - n && o < outSize; ++k)
                for (int b = 0; b < unit && o < outSize; ++b) out[o++] = item[b];
        }
    }
}

class PictDecoder {
public:
    PictDecoder(const std::uint8_t* data, std::size_t size) : m_r(data, size) {}

    Bitmap Decode() {
        const std::size_t base = PictVersionAt(m_r.Data(), m_r.Size(), 512) ? 512 : 0;
        m_version = PictVersionAt(m_r.Data(), m_r.Size(), base);
        if (!m_version) Fail(kMsgUnknown);
        m_r.Seek(base + 2);
        m_frame = ReadRect(m_r);
        m_r.Skip(m_version == 2 ? 4 : 2);
        UseCoordinateSpace(m_frame);
        while (true) {
            if (m_version == 2 && (m_r.Pos() & 1)) {
                if (m_r.AtEnd()) break;
                m_r.Skip(1);
            }
            if (m_r.Remaining() < std::size_t(m_version == 2 ? 2 : 1)) break;  // no end record: take what we have
            const int op = m_version == 2 ? m_r.U16BE() : m_r.U8();
            if (op == 0x00FF) break;
            Record(op);
        }
        if (m_quickTimeUnsupported) Fail(kMsgUnsupported);
        for (const QuickTimeImage& qt : m_quickTime) {
            const Bitmap image = DecodeJpeg(qt.jpeg, qt.size);
            const double w = qt.dst.Width() > 0 ? qt.dst.Width() : image.Width();
            const double h = qt.dst.Height() > 0 ? qt.dst.Height() : image.Height();
            DrawScaled(m_canvas, image, 0, 0, image.Width(), image.Height(), (qt.dst.left - m_space.left) * m_scale,
                       (qt.dst.top - m_space.top) * m_scale, w * m_scale, h * m_scale);
            m_drawn = true;
        }
        if (!m_drawn) Fail(kMsgVectorOnly);
        return std::move(m_canvas);
    }

private:
    // A white canvas for drawing coordinates within `space`.
    void UseCoordinateSpace(const Rect& space) {
        m_space = space;
        const CanvasSize size = FitCanvas(space.Width(), space.Height(), 1.0);
        m_scale = size.scale;
        m_canvas = NewBitmap(size.width, size.height, Bitmap::Format::Rgb32);
        FillRgb32(m_canvas, 0xFFFFFF);
    }

    // The extended version 2 header: the resolution of the drawing and its
    // bounds at that resolution. Coordinates of every later record are given
    // in that space, which maps onto the frame.
    void Header() {
        const std::uint8_t* h = m_r.Take(24);
        if (m_version != 2 || m_drawn || GetU16BE(h) != 0xFFFE) return;  // version −1: the frame's own space
        Rect source;
        source.top = std::int16_t(GetU16BE(h + 12));
        source.left = std::int16_t(GetU16BE(h + 14));
        source.bottom = std::int16_t(GetU16BE(h + 16));
        source.right = std::int16_t(GetU16BE(h + 18));
        if (source.Width() <= 0 || source.Height() <= 0) return;
        if (source.Width() == m_frame.Width() && source.Height() == m_frame.Height() && source.left == m_frame.left &&
            source.top == m_frame.top)
            return;
        UseCoordinateSpace(source);
    }

    void SkipSized16() { m_r.Skip(m_r.U16BE()); }
    void SkipSized32() { m_r.Skip(m_r.U32BE()); }
    void SkipRegionOrPolygon() {
        const std::uint16_t size = m_r.U16BE();
        if (size < 2) Fail(kMsgCorrupt);
        m_r.Skip(size - 2u);
    }

    void Record(int op) {
        if (op == 0x90 || op == 0x91 || (op >= 0x98 && op <= 0x9B)) {
            Pixels(op, true);
            return;
        }
        if (op == 0x0012 || op == 0x0013 || op == 0x0014) {
            if (m_version == 1) Fail(kMsgCorrupt);
            SkipPixPat();
            return;
        }
        if (op == 0x0C00) {
            Header();
            return;
        }
        if (op == 0x8200) {
            QuickTime();
            return;
        }
        if (op == 0x8201) {  // an uncompressed QuickTime image
            m_quickTimeUnsupported = true;
            SkipSized32();
            return;
        }
        SkipRecord(op);
    }

    void SkipRecord(int op) {
        if (op >= 0x0100) {
            if (op <= 0x7FFF) m_r.Skip(std::size_t(op >> 8) * 2);
            else if (op >= 0x8100) SkipSized32();
            return;  // 0x8000 … 0x80FF carry nothing
        }
        switch (op) {
            case 0x00: case 0x17: case 0x18: case 0x19: case 0x1C: case 0x1E: return;
            case 0x01: SkipRegionOrPolygon(); return;
            case 0x02: case 0x09: case 0x0A: case 0x10: case 0x20: m_r.Skip(8); return;
            case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0x23: case 0xA0: m_r.Skip(2); return;
            case 0x04: m_r.Skip(1); return;
            case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x21: m_r.Skip(4); return;
            case 0x11: m_r.Skip(m_version == 2 ? 2 : 1); return;
            case 0x1A: case 0x1B: case 0x1D: case 0x1F: case 0x22: m_r.Skip(6); return;
            case 0x28: m_r.Skip(4); m_r.Skip(m_r.U8()); return;
            case 0x29: case 0x2A: m_r.Skip(1); m_r.Skip(m_r.U8()); return;
            case 0x2B: m_r.Skip(2); m_r.Skip(m_r.U8()); return;
            case 0xA1: m_r.Skip(2); SkipSized16(); return;
            default: break;
        }
        if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
            (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF)) {
            SkipSized16();
        } else if (op >= 0x30 && op <= 0x5F) {
            if ((op & 0x0F) < 8) m_r.Skip(8);  // rectangles, rounded rectangles, ovals; "same" forms carry nothing
        } else if (op >= 0x60 && op <= 0x6F) {
            m_r.Skip((op & 0x0F) < 8 ? 12 : 4);
        } else if (op >= 0x70 && op <= 0x8F) {
            if ((op & 0x0F) < 8) SkipRegionOrPolygon();
        } else if (op >= 0xB0 && op <= 0xCF) {
            return;
        } else if (op >= 0xD0 && op <= 0xFE) {
            SkipSized32();
        } else {
            Fail(kMsgCorrupt);
        }
    }

    struct PixMap {
        int rowBytes = 0;
        bool isPixMap = false;
        Rect bounds;
        int packType = 0;
        int pixelSize = 1;
        int cmpCount = 1;
        std::uint32_t palette[256] = {};
    };

    PixMap ReadPixMap(bool direct) {
        PixMap pm;
        const std::uint16_t rowBytes = m_r.U16BE();
        pm.isPixMap = (rowBytes & 0x8000) != 0;
        pm.rowBytes = rowBytes & 0x3FFF;
        pm.bounds = ReadRect(m_r);
        if (!pm.isPixMap) {
            if (direct) Fail(kMsgCorrupt);
            pm.palette[0] = 0xFFFFFF;  // bitmaps: 0 white, 1 black
            pm.palette[1] = 0x000000;
            return pm;
        }
        m_r.Skip(2);  // pmVersion
        pm.packType = m_r.U16BE();
        m_r.Skip(4 + 4 + 4 + 2);  // packSize, hRes, vRes, pixelType
        pm.pixelSize = m_r.U16BE();
        pm.cmpCount = m_r.U16BE();
        m_r.Skip(2 + 4 + 4 + 4);  // cmpSize, planeBytes, pmTable, pmReserved
        if (!direct) {
            m_r.Skip(4);  // ctSeed
            const std::uint16_t flags = m_r.U16BE();
            const int count = m_r.U16BE() + 1;
            for (int i = 0; i < count; ++i) {
                const int value = m_r.U16BE();
                const std::uint32_t r = m_r.U16BE() >> 8, g = m_r.U16BE() >> 8, b = m_r.U16BE() >> 8;
                const int index = (flags & 0x8000) ? i : value;
                if (index >= 0 && index < 256) pm.palette[index] = (r << 16) | (g << 8) | b;
            }
        }
        return pm;
    }

    // Reads the rows of a pixel map into an Rgb32 bitmap (or skips them).
    Bitmap ReadImage(const PixMap& pm, bool packed, bool keep) {
        const int width = pm.bounds.Width(), height = pm.bounds.Height();
        CheckDimensions(width, height);
        const int size = pm.pixelSize;
        if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16 && size != 32) Fail(kMsgUnsupported);
        const bool planes32 = size == 32 && pm.packType != 1 && pm.packType != 2 && pm.rowBytes >= 8 && packed;
        const bool rgb24 = size == 32 && pm.packType == 2;
        const std::size_t needed = rgb24 ? std::size_t(width) * 3
                                   : planes32 ? std::size_t(width) * std::max(3, std::min(pm.cmpCount, 4))
                                              : (std::size_t(width) * size + 7) / 8;
        if (!rgb24 && !planes32 && std::size_t(pm.rowBytes) < needed) Fail(kMsgCorrupt);
        const bool compressed = packed && pm.rowBytes >= 8 && !rgb24 && !(size == 32 && pm.packType == 1);
        const std::size_t rawRow = rgb24 ? needed : std::size_t(pm.rowBytes);
        RequireBytes(compressed ? std::uint64_t(height) : std::uint64_t(rawRow) * height, m_r.Remaining());
        Bitmap image;
        if (keep) image = NewBitmap(width, height, Bitmap::Format::Rgb32);
        std::vector<std::uint8_t> row(std::max(needed, rawRow));
        for (int y = 0; y < height; ++y) {
            if (compressed) {
                const std::size_t count = pm.rowBytes > 250 ? m_r.U16BE() : m_r.U8();
                const std::uint8_t* in = m_r.Take(count);
                std::fill(row.begin(), row.end(), 0);
                UnpackBits(in, count, size == 16 && pm.packType != 1 ? 2 : 1, row.data(), row.size());
            } else {
                std::memcpy(row.data(), m_r.Take(rawRow), rawRow);
            }
            if (!keep) continue;
            std::uint32_t* dst = image.Row32(y);
            const std::uint8_t* p = row.data();
            for (int x = 0; x < width; ++x) {
                if (size <= 8) {
                    const int perByte = 8 / size;
                    const int index = (p[x / perByte] >> (8 - size * (x % perByte + 1))) & ((1 << size) - 1);
                    dst[x] = pm.palette[index];
                } else if (size == 16) {
                    const std::uint32_t v = GetU16BE(p + 2 * x);
                    const std::uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    dst[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
                } else if (rgb24) {
                    dst[x] = (std::uint32_t(p[3 * x]) << 16) | (std::uint32_t(p[3 * x + 1]) << 8) | p[3 * x + 2];
                } else if (planes32) {
                    // Component planes, alpha first when there are four.
                    const std::size_t skip = pm.cmpCount >= 4 ? std::size_t(width) : 0;
                    dst[x] = (std::uint32_t(p[skip + x]) << 16) | (std::uint32_t(p[skip + width + x]) << 8) |
                             p[skip + 2 * std::size_t(width) + x];
                } else {
                    dst[x] = (std::uint32_t(p[4 * x + 1]) << 16) | (std::uint32_t(p[4 * x + 2]) << 8) | p[4 * x + 3];
                }
            }
        }
        return image;
    }

    void Pixels(int op, bool draw) {
        const bool direct = op == 0x9A || op == 0x9B;
        const bool region = (op & 1) != 0;
        const bool packed = op >= 0x98;
        if (direct) m_r.Skip(4);  // base address
        const PixMap pm = ReadPixMap(direct);
        const Rect src = ReadRect(m_r);
        const Rect dst = ReadRect(m_r);
        m_r.Skip(2);  // transfer mode
        if (region) SkipRegionOrPolygon();
        const Bitmap image = ReadImage(pm, packed, draw);
        if (!draw) return;
        DrawScaled(m_canvas, image, src.left - pm.bounds.left, src.top - pm.bounds.top, src.Width(), src.Height(),
                   (dst.left - m_space.left) * m_scale, (dst.top - m_space.top) * m_scale, dst.Width() * m_scale,
                   dst.Height() * m_scale);
        m_drawn = true;
    }

    void SkipPixPat() {
        const int type = m_r.U16BE();
        m_r.Skip(8);
        if (type == 1) {
            const PixMap pm = ReadPixMap(false);
            ReadImage(pm, true, false);
        } else if (type == 2) {
            m_r.Skip(6);
        } else if (type != 0) {
            Fail(kMsgCorrupt);
        }
    }

    // A QuickTime-compressed picture: remembered when it carries a JPEG, noted
    // as unsupported in any other codec. Its place is the source rectangle
    // moved and scaled by the record's matrix.
    void QuickTime() {
        const std::uint32_t length = m_r.U32BE();
        const std::uint8_t* p = m_r.Take(length);
        if (length < 68) Fail(kMsgCorrupt);
        const double scaleX = std::int32_t(GetU32BE(p + 2)) / 65536.0, scaleY = std::int32_t(GetU32BE(p + 18)) / 65536.0;
        const double moveX = std::int32_t(GetU32BE(p + 26)) / 65536.0, moveY = std::int32_t(GetU32BE(p + 30)) / 65536.0;
        const std::uint8_t* srcRect = p + 52;
        const int top = std::int16_t(GetU16BE(srcRect)), left = std::int16_t(GetU16BE(srcRect + 2));
        const int bottom = std::int16_t(GetU16BE(srcRect + 4)), right = std::int16_t(GetU16BE(srcRect + 6));
        QuickTimeImage qt;
        qt.dst.left = int(left * scaleX + moveX), qt.dst.top = int(top * scaleY + moveY);
        qt.dst.right = int(right * scaleX + moveX), qt.dst.bottom = int(bottom * scaleY + moveY);
        // Matte and mask, then the image description and the compressed data.
        const std::uint64_t matteSize = GetU32BE(p + 38), maskSize = GetU32BE(p + 64);
        const std::uint64_t description = 68 + matteSize + maskSize;
        if (description + 48 > length) Fail(kMsgCorrupt);
        const std::uint8_t* id = p + description;
        const std::uint64_t idSize = GetU32BE(id), dataSize = GetU32BE(id + 44);
        if (idSize < 48 || description + idSize > length) Fail(kMsgCorrupt);
        if (std::memcmp(id + 4, "jpeg", 4) != 0) {
            m_quickTimeUnsupported = true;
            return;
        }
        qt.jpeg = id + idSize;
        qt.size = std::size_t(std::min<std::uint64_t>(dataSize, length - description - idSize));
        if (!SniffJpeg(qt.jpeg, qt.size)) Fail(kMsgCorrupt);
        m_quickTime.push_back(qt);
    }

    struct QuickTimeImage {
        Rect dst;
        const std::uint8_t* jpeg = nullptr;
        std::size_t size = 0;
    };
    std::vector<QuickTimeImage> m_quickTime;
    bool m_quickTimeUnsupported = false;
    ByteReader m_r;
    int m_version = 0;
    Rect m_frame;
    Rect m_space;  // the coordinates the records use: the frame, or the header's source rectangle
    double m_scale = 1.0;
    Bitmap m_canvas;
    bool m_drawn = false;
};

}  // namespace

bool SniffPict(const std::uint8_t* data, std::size_t size) {
    return PictVersionAt(data, size, 512) != 0 || PictVersionAt(data, size, 0) != 0;
}

Bitmap DecodePict(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) { return PictDecoder(data, size).Decode(); }

}  // namespace velorium::raster
