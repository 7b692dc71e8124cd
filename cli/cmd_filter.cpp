// filter highpass|lowpass|special|noise|unsharp IN OUT …: the filters of the
// "Filter" menu, each into a new picture of the valid region.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/display/picture_display.h"
#include "core/processing/conversions.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "core/processing/noise_filter.h"
#include "core/processing/unsharp_mask.h"

namespace {

// Returns the position of the option's value in names; the option is required, and the index is
// used directly as the filter's type or mask number, so for "--type median" it gives 2.
int Choice(const CliArgs& args, const std::string& name, const char* const* names, int count) {
    const auto v = args.Get(name);
    if (!v) throw UsageError("Die Option " + name + " fehlt");
    for (int i = 0; i < count; ++i)
        if (*v == names[i]) return i;
    throw UsageError("Unbekannter Wert für " + name + ": " + *v);
}

// The option must be present; IntOption then reads it within lo … hi, so its fallback of lo is
// never used here.
long RequiredInt(const CliArgs& args, const std::string& name, long lo, long hi) {
    if (!args.Has(name)) throw UsageError("Die Option " + name + " fehlt");
    return IntOption(args, name, lo, hi, lo);
}

// The options of each filter.
std::set<std::string> FilterOptions(const std::string& kind) {
    if (kind == "highpass" || kind == "lowpass") return {"--size", "--strength", "--layers"};
    if (kind == "special") return {"--type", "--layers"};
    if (kind == "noise") return {"--type", "--mask", "--threshold", "--layers"};
    if (kind == "unsharp") return {"--mask", "--original", "--blur", "--layers"};
    // An unknown filter name throws here, and RunFilter calls this before RequirePositional, so a
    // bad name is reported even when IN or OUT is missing.
    throw UsageError("Unbekannter Filter: " + kind);
}

// The union of every filter's options, used when no filter name was given so that Allow still has
// a set; lowpass is left out as it shares the highpass set.
std::set<std::string> AllFilterOptions() {
    std::set<std::string> all;
    for (const char* kind : {"highpass", "special", "noise", "unsharp"}) all.merge(FilterOptions(kind));
    return all;
}

}  // namespace

int RunFilter(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    // Only the options of the named filter are allowed, so for example --threshold with highpass
    // is refused.
    args.Allow(args.positional.empty() ? AllFilterOptions() : FilterOptions(args.positional[0]));
    args.RequirePositional(3);
    const std::string kind = args.positional[0];
    const std::string& in = args.positional[1];
    const std::string& out = args.positional[2];
    CPicture source, result;
    ChannelParams params;

    if (kind == "highpass" || kind == "lowpass") {
        const long size = RequiredInt(args, "--size", 3, 7);
        if (size % 2 == 0) throw UsageError("--size muss 3, 5 oder 7 sein");
        // --size 3, 5 or 7 maps to index 0, 1 or 2; for 5, (5 - 3) / 2 = 1. --strength 1 … 4
        // likewise becomes 0 … 3.
        const int sizeIndex = int(size - 3) / 2;
        const int strength = int(RequiredInt(args, "--strength", 1, 4)) - 1;
        const std::uint32_t layers = LayerMaskOption(args);
        LoadPicture(in, source);
        RequireMinimumSize(source, kMinSizeMaskFilters);
        const bool high = kind == "highpass";
        // The same sizeIndex chooses both the size of the result and the mask, so the two agree.
        BuildResult(high ? HighpassResult(source, sizeIndex) : LowpassResult(source, sizeIndex), result);
        MaskFilter(result, source, high ? HighpassMask(sizeIndex, strength).data() : LowpassMask(sizeIndex, strength).data(),
                   layers);
        params = ResultParams(source);
    } else if (kind == "special") {
        const int type = int(RequiredInt(args, "--type", 0, kSpecialFilterTypes - 1));
        const std::uint32_t layers = LayerMaskOption(args);
        LoadPicture(in, source);
        RequireMinimumSize(source, kMinSizeSmallFilters);
        BuildResult(SpecialFilterResult(source), result);
        // Only a zero return from MaskFilter replaces the black and white values below; otherwise
        // the params stay as ResultParams gave them.
        const float divisor = MaskFilter(result, source, SpecialFilterMask(type).data(), layers);
        params = ResultParams(source);
        if (divisor == 0.0f) {
            // The result is shown centred on 0 with the contrast of the source's display.
            CPictureDisplay display;
            // If the display cannot be created, the params from ResultParams are kept.
            if (display.Create(&source, nullptr) == 0) {
                display.InitFrom(nullptr);
                const auto [black, white] = CentredBlackWhite(display);
                params.black = black;
                params.white = white;
            }
        }
    } else if (kind == "noise") {
        static const char* const types[] = {"max", "min", "median", "threshold"};
        static const char* const masks[] = {"cross", "diagonal", "box"};
        const int type = Choice(args, "--type", types, 4);
        const int mask = Choice(args, "--mask", masks, 3);
        // The range 0 … 65535 keeps the value inside uint16_t for the cast below; the default is
        // 100.
        const long threshold = IntOption(args, "--threshold", 0, 65535, 100);
        const std::uint32_t layers = LayerMaskOption(args);
        LoadPicture(in, source);
        RequireMinimumSize(source, kMinSizeSmallFilters);
        BuildResult(NoiseFilterResult(source), result);
        const std::uint32_t count = NoiseFilter(result, source, NoiseFilterMask(mask).data(), std::uint8_t(type),
                                                std::uint16_t(threshold), layers);
        // Only the threshold type prints the count NoiseFilter returns; the index from Choice is
        // compared with NOISE_THRESHOLD, so the order of types must match those codes.
        if (type == NOISE_THRESHOLD) std::printf("%s\n", NoiseReplacedMessage(count).c_str());
        params = ResultParams(source);
    } else {  // unsharp: FilterOptions refused every other name
        const int mask = int(RequiredInt(args, "--mask", 0, kUnsharpMasks - 1));
        const auto o = args.GetNumber("--original");
        const auto m = args.GetNumber("--blur");
        // Both weights are required and each must lie in 0 … 1000; a negative or too large value
        // throws before the picture is loaded.
        if (!o || !m) throw UsageError("Die Optionen --original und --blur fehlen");
        if (*o < 0 || *o > 1000 || *m < 0 || *m > 1000) throw UsageError("--original und --blur müssen im Bereich 0 … 1000 liegen");
        const std::uint32_t layers = LayerMaskOption(args);
        LoadPicture(in, source);
        RequireMinimumSize(source, kMinSizeMaskFilters);
        BuildResult(UnsharpMaskResult(source, mask), result);
        // UnsharpMask takes the blur weight before the original weight, the reverse of the option
        // order above.
        UnsharpMask(result, source, std::uint16_t(mask), float(*m), float(*o), layers);
        params = ResultParams(source);
    }
    // Every branch has set result and params by this point; an unknown kind has already thrown.
    SavePicture(out, result, params);
    return 0;
}
