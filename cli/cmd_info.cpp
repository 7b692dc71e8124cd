// info FILE [--json]: what a picture file holds, as the program reads it.
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/number_text.h"
#include "cli/picture_io.h"
#include "core/formats/format_dispatch.h"
#include "core/image/picture.h"
#include "core/image/picture_metadata_text.h"

namespace {

// Formats each element and joins the results with ", " inside brackets; an empty container gives
// "[]".
template <class Container, class Format>
std::string JsonArray(const Container& values, Format format) {
    std::string out = "[";
    bool first = true;
    for (const auto& v : values) {
        if (!first) out += ", ";
        out += format(v);
        first = false;
    }
    return out + "]";
}

template <class Container>
std::string Numbers(const Container& values) {
    // Each element is written by NumberText, so the array holds bare numbers.
    return JsonArray(values, [](auto v) { return NumberText(v); });
}

template <class Optional>
std::string JsonNumbersOrNull(const Optional& values) {
    // An empty optional gives the JSON literal null; otherwise the contained numbers become an
    // array.
    return values ? Numbers(*values) : "null";
}

// Rows of the mapping matrix for the picture's layers only.
std::vector<std::vector<float>> MatrixRows(const CPicture& picture) {
    // One row per colour channel, each cut to the first layerCount entries, so a 2-layer picture
    // gives three rows of two; with no matrix the list is empty, so callers test p.matrix to tell
    // null from empty.
    std::vector<std::vector<float>> rows;
    const auto& matrix = picture.StoredParams().matrix;
    if (!matrix) return rows;
    for (int k = 0; k < 3; ++k)
        rows.emplace_back((*matrix)[k].begin(), (*matrix)[k].begin() + picture.Header().layerCount);
    return rows;
}

std::vector<std::string> LayerNames(const CPicture& picture) {
    // Only the first layerCount names are taken.
    std::vector<std::string> names;
    for (int l = 0; l < picture.Header().layerCount; ++l) names.emplace_back(picture.Header().layerNames[l]);
    return names;
}

std::vector<std::string> Comments(const ObservationInfo& info) {
    std::vector<std::string> lines;
    // Stops at commentCount and yields nothing when the comments pointer is null.
    for (int i = 0; i < info.commentCount && info.comments; ++i) lines.emplace_back(info.comments[i]);
    return lines;
}

template <class T>
std::string JsonOptional(const std::optional<T>& value) {
    if (!value) return "null";
    if constexpr (std::is_same_v<T, std::string>) return JsonString(*value);
    else return NumberText(*value);
}

// The zero point, where the samples came from, and the capture keywords.
void PrintJsonOrigin(const CPicture& picture) {
    const PictureMetadata& m = picture.Metadata();
    std::printf("  \"zeroPoint\": %d,\n", int(picture.ZeroPoint()));
    std::printf("  \"hdu\": %d,\n  \"compressed\": %s,\n", m.hdu, m.compressed ? "true" : "false");
    // The three conversion keys are written only when conversion data is present, so they are left
    // out of the object rather than set to null.
    if (m.conversion) {
        std::printf("  \"sourceBitpix\": %d,\n", m.conversion->sourceBitpix);
        std::printf("  \"sourceRange\": [%s, %s],\n", NumberText(m.conversion->sourceMin).c_str(),
                    NumberText(m.conversion->sourceMax).c_str());
        std::printf("  \"nonFiniteValues\": %llu,\n", static_cast<unsigned long long>(m.conversion->nonFinite));
    }
    // Each capture keyword is null when absent, while bottomUp is always a boolean; the trailing
    // comma relies on more keys following in PrintJson.
    std::printf("  \"capture\": {\"object\": %s, \"telescope\": %s, \"instrument\": %s, \"filter\": %s, "
                "\"setTemperature\": %s, \"gain\": %s, \"offset\": %s, \"bottomUp\": %s},\n",
                JsonOptional(m.object).c_str(), JsonOptional(m.telescope).c_str(), JsonOptional(m.instrument).c_str(),
                JsonOptional(m.filter).c_str(), JsonOptional(m.setTemperature).c_str(), JsonOptional(m.gain).c_str(),
                JsonOptional(m.offset).c_str(), m.bottomUp ? "true" : "false");
}

// Writes one JSON object line by line; every key but the last ends with a comma, so the bayer key,
// which also closes the object, must stay last.
void PrintJson(const CPicture& picture) {
    const PictureHeader& h = picture.Header();
    const ObservationInfo& info = picture.Info();
    const ChannelParams& p = picture.StoredParams();
    std::string typeName;
    // Only the type name is wanted, so the other two outputs are passed as null.
    picture.GetTypeName(&typeName, nullptr, nullptr);
    const auto matrix = MatrixRows(picture);

    std::printf("{\n");
    std::printf("  \"type\": %s,\n", JsonString(GetTypeKeyword(h.type)).c_str());
    std::printf("  \"typeName\": %s,\n", JsonString(typeName).c_str());
    std::printf("  \"width\": %d,\n  \"height\": %d,\n  \"layers\": %d,\n", h.width, h.height, h.layerCount);
    std::printf("  \"overlay\": %s,\n", h.hasOverlay ? "true" : "false");
    std::printf("  \"layerNames\": %s,\n", JsonArray(LayerNames(picture), JsonString).c_str());
    std::printf("  \"pixelWidth\": %s,\n  \"pixelHeight\": %s,\n", NumberText(h.pixelWidth).c_str(),
                NumberText(h.pixelHeight).c_str());
    PrintJsonOrigin(picture);
    std::printf("  \"observation\": {\n");
    std::printf("    \"dateObs\": %s,\n", JsonString(info.dateObs).c_str());
    std::printf("    \"timeObs\": %s,\n", JsonString(info.timeObs).c_str());
    std::printf("    \"startTime\": %s,\n", JsonString(info.startTime).c_str());
    std::printf("    \"julianDate\": %s,\n", NumberText(info.julianDate).c_str());
    std::printf("    \"exposureTime\": %s,\n", NumberText(info.exposureTime).c_str());
    std::printf("    \"ccdTemperature\": %s,\n", NumberText(info.ccdTemperature).c_str());
    std::printf("    \"longitude\": %s,\n", NumberText(info.longitude).c_str());
    std::printf("    \"latitude\": %s,\n", NumberText(info.latitude).c_str());
    std::printf("    \"comments\": %s,\n", JsonArray(Comments(info), JsonString).c_str());
    std::printf("    \"sourcePath\": %s\n", JsonString(info.sourcePath).c_str());
    std::printf("  },\n");
    std::printf("  \"channelParams\": {\n");
    std::printf("    \"exponent\": %s,\n", NumberText(p.exponent).c_str());
    std::printf("    \"weights\": %s,\n", JsonNumbersOrNull(p.weights).c_str());
    std::printf("    \"black\": %s,\n", JsonNumbersOrNull(p.black).c_str());
    std::printf("    \"white\": %s,\n", JsonNumbersOrNull(p.white).c_str());
    std::printf("    \"lrgbBias\": %s,\n", Numbers(p.lrgbBias).c_str());
    // With a matrix this prints three arrays of layerCount numbers; without one, null.
    std::printf("    \"matrix\": %s\n", p.matrix ? JsonArray(matrix, [](const auto& row) { return Numbers(row); }).c_str() : "null");
    std::printf("  },\n");
    const BayerPattern& bayer = picture.Bayer();
    // Offsets and row order are printed only for a set pattern; otherwise bayer is null.
    if (bayer.IsSet())
        std::printf("  \"bayer\": {\"pattern\": \"%s\", \"xOffset\": %d, \"yOffset\": %d, \"rowOrder\": \"%s\"}\n}\n",
                    CfaPatternName(bayer.pattern), bayer.xOffset, bayer.yOffset, bayer.bottomUp ? "BOTTOM-UP" : "TOP-DOWN");
    else
        std::printf("  \"bayer\": null\n}\n");
}

template <class Container>
std::string Joined(const Container& values, const char* separator) {
    std::string out;
    for (const auto& v : values) {
        if (!out.empty()) out += separator;
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) out += NumberText(v);
        else out += v;
    }
    return out;
}

template <class Optional>
std::string NumbersOrNone(const Optional& values) {
    // The word none stands for an unset optional in the text output.
    return values ? Joined(*values, " ") : "none";
}

// Writes one padded label and value per line, in a fixed order, ending with the lines from
// MetadataLines.
void PrintText(const CPicture& picture) {
    const PictureHeader& h = picture.Header();
    const ObservationInfo& info = picture.Info();
    const ChannelParams& p = picture.StoredParams();
    std::string typeName;
    picture.GetTypeName(&typeName, nullptr, nullptr);
    // Labels padded to 16 characters (not bytes: the German ones hold umlauts).
    auto line = [](const char* label, const std::string& value) {
        std::string padded = label;
        std::size_t chars = 0;
        // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx); a 5-character label
        // holding one two-byte character is 6 bytes, counts as 5 and gets 11 spaces, and a label
        // of 16 or more characters gets one.
        for (unsigned char c : padded) chars += (c & 0xC0) != 0x80;
        padded.append(chars < 16 ? 16 - chars : 1, ' ');
        std::printf("%s%s\n", padded.c_str(), value.c_str());
    };

    line("type", GetTypeKeyword(h.type) + " (" + typeName + ")");
    line("size", std::to_string(h.width) + " x " + std::to_string(h.height));
    line("layers", std::to_string(h.layerCount));
    line("overlay", h.hasOverlay ? "yes" : "no");
    line("bayer", picture.Bayer().IsSet() ? DescribeBayerPattern(picture.Bayer()) : "none");
    line("layer names", Joined(LayerNames(picture), ", "));
    line("pixel size", NumberText(h.pixelWidth) + " x " + NumberText(h.pixelHeight) + " um");
    line("date", info.dateObs);
    line("time", info.timeObs);
    line("start time", info.startTime);
    line("julian date", NumberText(info.julianDate));
    line("exposure", NumberText(info.exposureTime) + " s");
    line("temperature", NumberText(info.ccdTemperature) + " C");
    line("longitude", NumberText(info.longitude));
    line("latitude", NumberText(info.latitude));
    line("source", info.sourcePath);
    // The count is printed on the label line and each comment follows, indented by two spaces.
    line("comments", std::to_string(info.commentCount));
    for (const std::string& c : Comments(info)) std::printf("  %s\n", c.c_str());
    line("exponent", NumberText(p.exponent));
    line("weights", NumbersOrNone(p.weights));
    line("black", NumbersOrNone(p.black));
    line("white", NumbersOrNone(p.white));
    line("lrgb bias", Joined(p.lrgbBias, " "));
    const auto matrix = MatrixRows(picture);
    // With a matrix this line has an empty value and the three channel rows follow it; the loop
    // below runs zero times when MatrixRows is empty.
    line("matrix", p.matrix ? "" : "none");
    const char* channels[3] = {"  red", "  green", "  blue"};
    for (std::size_t k = 0; k < matrix.size(); ++k) line(channels[k], Joined(matrix[k], " "));
    // Zero point (when not 0), origin and capture keywords, labelled as the program shows them.
    for (const MetadataLine& m : MetadataLines(picture)) line(m.label.c_str(), m.value);
}

}  // namespace

int RunInfo(int argc, char** argv) {
    // --json is a flag without a value, so Has only tests for its presence.
    const CliArgs args = ParseArgs(argc, argv, 1, {"--json"});
    args.Allow({"--json"});
    args.RequirePositional(1);
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    if (args.Has("--json")) PrintJson(picture);
    else PrintText(picture);
    return 0;
}
