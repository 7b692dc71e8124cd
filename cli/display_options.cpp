/*
 * Turns the display options on the command line into a DisplayOptions record and applies that
 * record to a renderer. ParseDisplayOptions checks each value and fills only the optional fields
 * that were given. SetUpRenderer then binds the renderer to the picture and applies just those
 * fields on top of its initial state, ending with its lookup tables. DisplayOptionFlags and
 * DisplayOptionNames supply the names for ParseArgs and CliArgs::Allow, and Union joins them with
 * a command's own names.
 */
#include "cli/display_options.h"

#include <cmath>

#include "core/common/text_exception.h"
#include "core/display/stretch.h"

namespace {

std::int16_t Sample16(double v, const std::string& what) {
    if (v != std::floor(v) || v < -32768 || v > 32767)
        throw UsageError(what + " braucht ganze Zahlen im Bereich -32768 … 32767");
    return std::int16_t(v);
}

std::optional<ChannelValues> ChannelList(const CliArgs& args, const std::string& name) {
    // The list has one or three entries. A single entry is used for all three channels, so
    // "--black 100" gives 100, 100, 100.
    const auto list = args.GetList(name, {1, 3});
    if (!list) return std::nullopt;
    ChannelValues v;
    for (int k = 0; k < 3; ++k) v[k] = Sample16((*list)[list->size() == 1 ? 0 : k], name);
    return v;
}

// Unlike the range checks on doubles, this one reads an integer and allows only 0, 1 or 2.
std::optional<std::uint16_t> Choice(const CliArgs& args, const std::string& name) {
    const auto v = args.GetInt(name);
    if (!v) return std::nullopt;
    if (*v < 0 || *v > 2) throw UsageError(name + " muss 0, 1 oder 2 sein");
    return std::uint16_t(*v);
}

// "linear", "mtf[:TARGET]" with 0 < TARGET < 1, "asinh[:BETA]" with 0 < BETA ≤ 100000.
void ParseStretch(const std::string& text, DisplayOptions& o) {
    // The kind is the text before the first colon. Without a colon, substr takes the whole text
    // and the value stays 0, which means the curve's default parameter. "linear:0.5" fails,
    // because linear is accepted only without a value.
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const bool hasValue = colon != std::string::npos;
    const double value = hasValue ? ParseNumber(text.substr(colon + 1), "--stretch") : 0.0;
    if (kind == "linear" && !hasValue) {
        o.stretch = STRETCH_LINEAR;
    } else if (kind == "mtf") {
        if (hasValue && !(value > 0.0 && value < 1.0))
            throw UsageError("--stretch mtf:ZIEL braucht einen Zielwert zwischen 0 und 1 (ausschließlich)");
        o.stretch = STRETCH_MTF;
    } else if (kind == "asinh") {
        if (hasValue && !(value > 0.0 && value <= kMaxAsinhBeta))
            throw UsageError("--stretch asinh:BETA braucht eine Stärke über 0 und höchstens 100000");
        o.stretch = STRETCH_ASINH;
    } else {
        throw UsageError("--stretch kennt nur linear, mtf[:ZIEL] und asinh[:BETA]");
    }
    // Set for every accepted kind, so a stretch given without a value always leaves 0 here.
    o.stretchParameter = float(value);
}

}  // namespace

const std::set<std::string>& DisplayOptionFlags() {
    static const std::set<std::string> flags = {"--invert", "--periodic", "--no-overlay"};
    return flags;
}

const std::set<std::string>& DisplayOptionNames() {
    static const std::set<std::string> names = {"--black",    "--white",   "--exponent", "--weights",
                                                "--auto",     "--lut-mode", "--palette", "--invert",
                                                "--periodic", "--no-overlay", "--lrgb-bias", "--stretch"};
    return names;
}

std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

DisplayOptions ParseDisplayOptions(const CliArgs& args) {
    DisplayOptions o;
    o.black = ChannelList(args, "--black");
    o.white = ChannelList(args, "--white");
    // The negated range test also rejects NaN, because every comparison with NaN is false.
    if (const auto e = args.GetNumber("--exponent")) {
        if (!(*e >= 0.1 && *e <= 10.0)) throw UsageError("--exponent muss im Bereich 0.1 … 10 liegen");
        o.exponent = float(*e);
    }
    if (const auto w = args.GetList("--weights", {3})) {
        std::array<float, 3> weights;
        for (int k = 0; k < 3; ++k) {
            if (!((*w)[k] >= 0.01 && (*w)[k] <= 100.0)) throw UsageError("--weights muss im Bereich 0.01 … 100 liegen");
            weights[k] = float((*w)[k]);
        }
        o.weights = weights;
    }
    // Only -1 … 6 passes.
    if (const auto a = args.GetInt("--auto")) {
        if (*a < -1 || *a > 6) throw UsageError("--auto muss im Bereich -1 … 6 liegen");
        o.autoMode = int(*a);
    }
    o.levelMode = Choice(args, "--lut-mode");
    o.palette = Choice(args, "--palette");
    // Flags take no value, so they are read straight from args.flags.
    o.invert = args.flags.count("--invert") > 0;
    o.periodic = args.flags.count("--periodic") > 0;
    o.noOverlay = args.flags.count("--no-overlay") > 0;
    if (const auto b = args.GetList("--lrgb-bias", {4})) {
        std::array<std::int16_t, 4> bias;
        for (int i = 0; i < 4; ++i) bias[i] = Sample16((*b)[i], "--lrgb-bias");
        o.lrgbBias = bias;
    }
    if (const auto s = args.Get("--stretch")) ParseStretch(*s, o);
    return o;
}

void SetUpRenderer(CPictureDisplay& display, CPicture& picture, const DisplayOptions& o) {
    // A nonzero result from Create is reported as lack of memory.
    if (display.Create(&picture, nullptr) != 0) throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    display.InitFrom(nullptr);
    if (o.weights) {
        std::array<float, 3> w = *o.weights;
        display.SetWeights(w.data());
    }
    if (o.lrgbBias) display.SetLrgbBias((*o.lrgbBias)[0], (*o.lrgbBias)[1], (*o.lrgbBias)[2], (*o.lrgbBias)[3]);
    // The test is on presence, not on the number, so "--auto 0" still calls AutoScale(0).
    if (o.autoMode && display.AutoScale(*o.autoMode) != 0)
        throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    if (o.stretch && display.AutoStretch(*o.stretch, o.stretchParameter) != 0)
        throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    // Black and white are read after auto scaling and stretching, so a level not given keeps
    // whatever those steps left. The exponent falls back to 0 when absent.
    const ChannelValues black = o.black.value_or(display.Black());
    const ChannelValues white = o.white.value_or(display.White());
    display.SetBlackWhite(&black, &white, o.exponent.value_or(0.0f));
    // The tables are built after the levels are set; level mode and palette default to 0.
    display.BuildLookupTables(o.invert, o.periodic, o.levelMode.value_or(0), o.palette.value_or(0));
    if (o.noOverlay) display.SetOverlayVisible(false);
    // The histogram range is taken from the final scaling, so it must come last.
    display.SetHistogramRangeFromScaling();
}
