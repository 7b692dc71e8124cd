// libFuzzer target: the SBIG reader on bytes in memory. The first byte picks
// the layout (odd: ST-4, even: the text-header format); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/sbig_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Keep pictures small so that the fuzzer spends its time on parsing:
    // larger ones take the reader's "not enough memory" path.
    velorium::SetAvailableMemoryOverride(std::uint64_t(16) << 20);
    CPicture picture;
    try {
        ReadSbigData(data + 1, size - 1, (data[0] & 1) ? "fuzz.ST4" : "fuzz.ST7", picture);
    } catch (const CTextException&) {
    }
    return 0;
}
