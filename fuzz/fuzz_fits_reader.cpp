// libFuzzer target: the FITS reader on bytes in memory. The memory the
// reader may use is capped so that lying sizes are refused quickly instead of
// allocating hundreds of megabytes per input.
#include <cstddef>
#include <cstdint>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/fits_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool capped = (velorium::SetAvailableMemoryOverride(std::uint64_t(64) << 20), true);
    (void)capped;
    CPicture picture;
    try {
        ReadFitsMemory(data, size, "fuzz.fts", picture);
    } catch (const CTextException&) {
    }
    return 0;
}
