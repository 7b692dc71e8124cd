// The stack job reader on arbitrary text: it either fills a job or throws
// CTextException, never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/stack_job.h"
#include "core/common/text_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    try {
        ParseStackJob(std::string(reinterpret_cast<const char*>(data), size), "/nonexistent");
    } catch (const CTextException&) {
    }
    return 0;
}
