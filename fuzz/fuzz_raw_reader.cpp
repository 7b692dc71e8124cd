// libFuzzer target: camera raw files through LibRaw from memory, and the
// debayering of what they deliver. Memory is capped as for the other readers.
#include <cstddef>
#include <cstdint>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/raw_reader.h"
#include "core/processing/debayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool capped = (velorium::SetAvailableMemoryOverride(std::uint64_t(64) << 20), true);
    (void)capped;
    CPicture picture;
    try {
        ReadRawMemory(data, size, "fuzz.dng", picture);
        if (picture.Header().width <= 256 && picture.Header().height <= 256)
            for (DebayerMethod m : {DebayerMethod::Bilinear, DebayerMethod::Rcd, DebayerMethod::SuperPixel})
                DebayerToNewPicture(picture, DebayerOptions{m, {}});
    } catch (const CTextException&) {
    }
    return 0;
}
