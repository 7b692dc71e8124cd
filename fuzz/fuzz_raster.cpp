// One libFuzzer target per raster decoder: the bytes go straight to the
// decoder of FUZZ_RASTER_FORMAT (chosen at build time), bypassing the
// content sniffing, so every input reaches that decoder's parser.
#include <cstddef>
#include <cstdint>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/raster/raster_codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small memory budget: a header that asks for a huge picture is refused
    // instead of exhausting the fuzzer's memory limit.
    velorium::SetAvailableMemoryOverride(std::uint64_t(256) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const Bitmap bitmap = RasterFormatInfoFor(RasterFormat::FUZZ_RASTER_FORMAT).decode(data, size, nullptr);
        // Touch every pixel so that uninitialised memory shows up under MSan/ASan.
        volatile std::uint32_t sum = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) sum = sum + bitmap.PixelColor(x, y);
    } catch (const CTextException&) {
    }
    return 0;
}
