// Encapsulated PostScript: the picture is its preview. A DOS EPS file (binary
// header C5 D0 D3 C6) carries a TIFF or WMF preview beside the PostScript;
// that preview is decoded. PostScript itself is not interpreted, so an EPS
// without a preview is refused as vector graphics.

#include <cstring>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {

bool SniffEps(const std::uint8_t* data, std::size_t size) {
    if (size >= 30 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6) return true;
    return size >= 11 && std::memcmp(data, "%!PS-Adobe-", 11) == 0;
}

Bitmap DecodeEps(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffEps(data, size)) Fail(kMsgUnknown);
    if (data[0] != 0xC5) Fail(kMsgVectorOnly);
    const std::uint32_t wmfOffset = GetU32LE(data + 12), wmfLength = GetU32LE(data + 16);
    const std::uint32_t tiffOffset = GetU32LE(data + 20), tiffLength = GetU32LE(data + 24);
    auto inside = [&](std::uint32_t offset, std::uint32_t length) {
        return length > 0 && offset <= size && length <= size - offset;
    };
    if (tiffLength && inside(tiffOffset, tiffLength)) return DecodeTiff(data + tiffOffset, tiffLength);
    if (wmfLength && inside(wmfOffset, wmfLength)) return DecodeWmf(data + wmfOffset, wmfLength);
    if (tiffLength || wmfLength) Fail(kMsgCorrupt);
    Fail(kMsgVectorOnly);
}

}  // namespace velorium::raster
