// histogram IN [--json] [--auto MODE] [display options]: the counts of the
// three linear channels in short: the largest count and, per channel, the
// lowest and highest value present; with --auto the black and white values
// the automatic scaling leaves.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/display_options.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"

namespace {

// The lowest and highest sample value present in one channel, after kSampleOffset is taken off the
// bin index.
struct ChannelExtent {
    int min = 0, max = 0;
};

// Scans from both ends for the first non-zero bin, where bin v stands for the value v -
// kSampleOffset; on an all-zero channel min ends as kLookupSize - kSampleOffset and max as
// -kSampleOffset, so min is above max.
ChannelExtent Extent(const std::vector<std::uint16_t>& counts) {
    ChannelExtent e;
    int v = 0;
    while (v < kLookupSize && counts[v] == 0) ++v;
    e.min = v - kSampleOffset;
    v = kLookupSize - 1;
    while (v > 0 && counts[v] == 0) --v;
    e.max = v - kSampleOffset;
    return e;
}

std::string Triple(const ChannelValues& v, const char* separator) {
    return std::to_string(v[0]) + separator + std::to_string(v[1]) + separator + std::to_string(v[2]);
}

}  // namespace

int RunHistogram(int argc, char** argv) {
    // --json is given as a flag, so it takes no value, next to the display flags.
    const CliArgs args = ParseArgs(argc, argv, 1, Union({"--json"}, DisplayOptionFlags()));
    args.Allow(Union({"--json"}, DisplayOptionNames()));
    args.RequirePositional(1);
    const DisplayOptions options = ParseDisplayOptions(args);
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    CPictureDisplay display;
    SetUpRenderer(display, picture, options);
    // The histogram is read only after ComputeHistogram has succeeded; a non-zero return is
    // reported as lack of memory.
    if (display.ComputeHistogram() != 0) throw CTextException("Nicht genügend Speicherplatz vorhanden!");

    const HistogramData& hd = picture.Histogram();
    ChannelExtent extent[3];
    for (int k = 0; k < 3; ++k) extent[k] = Extent(hd.counts[k]);
    // With --auto, the black and white values printed are those the display holds after
    // SetUpRenderer.
    const bool withAuto = options.autoMode.has_value();
    if (args.flags.count("--json")) {
        // Prints a single JSON object: maxCount, a channels array of three {min, max} objects in
        // the order R, G, B, and auto as an object or null.
        std::printf("{\"maxCount\": %u, \"channels\": [", unsigned(hd.maxCount));
        for (int k = 0; k < 3; ++k)
            std::printf("%s{\"min\": %d, \"max\": %d}", k ? ", " : "", extent[k].min, extent[k].max);
        std::printf("], \"auto\": ");
        if (withAuto)
            std::printf("{\"black\": [%s], \"white\": [%s]}", Triple(display.Black(), ", ").c_str(),
                        Triple(display.White(), ", ").c_str());
        else
            std::printf("null");
        std::printf("}\n");
    } else {
        std::printf("maxCount %u\n", unsigned(hd.maxCount));
        const char names[3] = {'R', 'G', 'B'};
        for (int k = 0; k < 3; ++k) std::printf("%c %d %d\n", names[k], extent[k].min, extent[k].max);
        if (withAuto) {
            std::printf("black %s\n", Triple(display.Black(), " ").c_str());
            std::printf("white %s\n", Triple(display.White(), " ").c_str());
        }
    }
    return 0;
}
