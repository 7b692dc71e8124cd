// libFuzzer target: the FITS reader on bytes in memory, the debayering of the
// mosaics it reads, and the light curve's reading of the exposure keywords. The memory the
// reader may use is capped so that lying sizes are refused quickly instead of
// allocating hundreds of megabytes per input. A picture that was read is
// written back in every form the writer knows (own, standard header, float).
#include <cstddef>
#include <cstdint>

#include "core/analysis/exposure_header.h"
#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/fits_reader.h"
#include "core/formats/fits_writer.h"

namespace {
struct NullSink : FitsByteSink {
    void Write(const void*, std::size_t) override {}
};
}  // namespace

#include "core/processing/debayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool capped = (velorium::SetAvailableMemoryOverride(std::uint64_t(64) << 20), true);
    (void)capped;
    // The keywords of the same bytes (a primary header, perhaps an extension's after it).
    (void)ParseExposureHeader(reinterpret_cast<const char*>(data), size);
    CPicture picture;
    try {
        ReadFitsMemory(data, size, "fuzz.fts", picture);
        NullSink sink;
        for (int form = 0; form < 3; ++form) {
            FitsWriteOptions options;
            options.standardHeader = form == 1;
            options.floatSamples = form == 2;
            WriteFits(picture, picture.StoredParams(), sink, options);
        }

        // A mosaic (BAYERPAT) is developed as well, small ones with every method.
        if (picture.Bayer().IsSet() && picture.Header().width <= 256 && picture.Header().height <= 256)
            for (DebayerMethod m : {DebayerMethod::Bilinear, DebayerMethod::Rcd, DebayerMethod::SuperPixel})
                DebayerToNewPicture(picture, DebayerOptions{m, {}});
    } catch (const CTextException&) {
    }
    return 0;
}
