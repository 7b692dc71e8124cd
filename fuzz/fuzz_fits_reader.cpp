// libFuzzer target: the FITS reader on bytes in memory, and the debayering
// of the mosaics it reads. The memory the
// reader may use is capped so that lying sizes are refused quickly instead of
// allocating hundreds of megabytes per input.
#include <cstddef>
#include <cstdint>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/fits_reader.h"
#include "core/processing/debayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool capped = (velorium::SetAvailableMemoryOverride(std::uint64_t(64) << 20), true);
    (void)capped;
    CPicture picture;
    try {
        ReadFitsMemory(data, size, "fuzz.fts", picture);
        // A mosaic (BAYERPAT) is developed as well, small ones with every method.
        if (picture.Bayer().IsSet() && picture.Header().width <= 256 && picture.Header().height <= 256)
            for (DebayerMethod m : {DebayerMethod::Bilinear, DebayerMethod::Rcd, DebayerMethod::SuperPixel})
                DebayerToNewPicture(picture, DebayerOptions{m, {}});
    } catch (const CTextException&) {
    }
    return 0;
}
