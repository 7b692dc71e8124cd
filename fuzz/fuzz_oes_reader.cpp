// libFuzzer target: the OES reader on bytes in memory.
#include <cstddef>
#include <cstdint>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/oes_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Keep pictures small so that the fuzzer spends its time on parsing:
    // larger ones take the reader's "not enough memory" path.
    velorium::SetAvailableMemoryOverride(std::uint64_t(16) << 20);
    CPicture picture;
    try {
        ReadOesData(data, size, "fuzz.ast", picture);
    } catch (const CTextException&) {
    }
    return 0;
}
