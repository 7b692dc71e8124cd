// libFuzzer target: 16-bit and floating-point PNG and TIFF read at full depth.
// Their reader opens files by name (libpng and libtiff read from a stream),
// so each input goes to an anonymous in-memory file, reached by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/deep_raster_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool capped = (velorium::SetAvailableMemoryOverride(std::uint64_t(64) << 20), true);
    (void)capped;
    const int fd = memfd_create("fuzz_deep_raster", 0);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    if (written == size) {
        CPicture picture;
        try {
            if (ReadDeepRasterFile("/proc/self/fd/" + std::to_string(fd), picture)) {
                // Touch every sample so that uninitialised memory shows up.
                volatile int sum = 0;
                const PictureHeader& h = picture.Header();
                for (int l = 0; l < h.layerCount; ++l)
                    for (int y = 0; y < h.height; ++y)
                        for (int x = 0; x < h.width; ++x) sum = sum + h.layers[l][y][x];
            }
        } catch (const CTextException&) {
        }
    }
    close(fd);
    return 0;
}
