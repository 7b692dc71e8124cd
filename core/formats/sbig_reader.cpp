/*
 * Reads both SBIG layouts from a ByteSource, choosing by the path's ending. For ST-4, it checks a
 * marker at a fixed trailer offset, reads the trailer's text fields, then reads 165 rows of 192
 * bytes from the start of the file. For the later format, it splits a 2048-byte text header into
 * lines. A first pass over them finds the image flag and size, and a second pass fills the
 * observation record and comments. Then it decodes rows as stored value − 32768. Once all rows are
 * in, every sample is shifted by the pedestal and possibly halved, and the display levels get the
 * same mapping. In both paths the info lock is released before the header lock is taken.
 */
#include "core/formats/sbig_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/display/progress.h"
#include "core/formats/byte_source.h"
#include "core/formats/header_text.h"
#include "core/formats/reader_support.h"

namespace {

constexpr const char* kNotSbig = "Kein gültiges SBIG-Format";
constexpr const char* kDamaged = "SBIG-Datei Fehlerhaft oder unvollständig";
constexpr const char* kUnreadable = "Datei nicht lesbar";
constexpr const char* kProgressText = "SBIG-Datei öffnen";

constexpr int kSt4Width = 192;
constexpr int kSt4Height = 165;
// The trailer starts right after the pixels: 192 × 165 one-byte pixels = 31680 bytes.
constexpr std::uint64_t kSt4TrailerOffset = 31680;
// The later format's header is read as one block of this size, whatever length its text has.
constexpr std::size_t kHeaderBytes = 2048;

// Leading blanks and tabs skipped, then an optional sign and digits, like the
// C library's integer reading; nothing there gives no value.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // std::from_chars accepts a leading '-' but not '+', so a plus sign is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (end == text.data() + i) return std::nullopt;
    // On overflow from_chars leaves `value` untouched, so the sign is looked up in the text
    // instead: "  -99999999999" gives the int32 minimum.
    if (ec == std::errc::result_out_of_range)  // keep the sign, saturate
        value = (i < text.size() && text[i] == '-') ? std::numeric_limits<std::int32_t>::min()
                                                     : std::numeric_limits<std::int32_t>::max();
    // Values that fit in 64 bits but not in 32 are clamped too: "3000000000" gives 2147483647.
    return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

// A real number in the C locale whatever the process locale is; infinities
// and NaN count as no value.
std::optional<float> ParseReal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // Unlike ParseInteger, an out-of-range number such as "1e50" gives no value instead of
    // saturating.
    if (end == text.data() + i || ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The text after the first "=" of a header line.
std::string_view ValueOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    // With no "=" the value is empty, which both parsers reject, so the target field stays
    // unchanged.
    return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

// The header text (up to the first NUL) split into lines. Lines are separated
// by LF CR; a lone LF or CR LF is taken as well.
std::vector<std::string_view> SplitHeaderLines(const char* header, std::size_t size) {
    // A header without any NUL is taken over its full size.
    const std::size_t length = std::find(header, header + size, '\0') - header;
    std::string_view text(header, length);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
        // A CR right after the LF belongs to the separator, so "A\n\rB" gives lines "A" and "B";
        // with CR LF the CR stays on the line and is removed above.
        if (start < text.size() && text[start] == '\r') ++start;
    }
    return lines;
}

bool Contains(std::string_view line, std::string_view name) { return line.find(name) != std::string_view::npos; }

// A fixed text field of the ST-4 trailer, read like a C string.
std::string FieldText(const char* bytes, std::size_t size) {
    return HeaderTextToUtf8(bytes, FieldLength(bytes, size), size, 2 * size);
}

std::string CommentLine(std::string_view line) {
    return TrimTrailingBlanks(HeaderTextToUtf8(line.data(), line.size(), kCommentLength, kCommentLength));
}

// Example: 40000 becomes 32767 and −40000 becomes −32768.
Sample ClampSample(std::int64_t v) { return static_cast<Sample>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// ---------------------------------------------------------------- ST-4

void ReadSt4(ByteSource& source, const std::string& path, CPicture& picture) {
    // The size is fixed and within range, so this cannot fail on size.
    DescribeGreyPicture(picture, kSt4Width, kSt4Height);
    AllocatePicture(picture);
    {
        InfoLock info(picture);
        char marker = 0;
        // A file too short to reach the marker, or with any other byte there, is not taken as
        // ST-4.
        if (!source.Seek(kSt4TrailerOffset) || source.Read(&marker, 1) != 1 || marker != 'v')
            throw CTextException(kNotSbig);

        // The fields follow the marker back to back (71 + 7 + 4 × 10 bytes). The unused field is
        // read only to advance to the exposure field.
        char text[71], unused[7], exposure[10], focal[10], aperture[10], calibration[10];
        auto field = [&](char* dest, std::size_t n) {
            if (source.Read(dest, n) != n) throw CTextException(kDamaged);
        };
        field(text, sizeof text);
        field(unused, sizeof unused);
        field(exposure, sizeof exposure);
        field(focal, sizeof focal);
        field(aperture, sizeof aperture);
        field(calibration, sizeof calibration);

        const auto ms = ParseInteger(FieldText(exposure, sizeof exposure));
        // The exposure field counts milliseconds: "2500" gives 2.5 s, and no number gives 0.
        info->exposureTime = static_cast<float>(ms.value_or(0)) / 1000.0f;
        auto comment = [](const std::string& line) { return CutCharacters(line, kCommentLength, kCommentLength); };
        picture.SetComments({
            comment(FieldText(text, sizeof text)),
            comment("focal length (inches) = " + FieldText(focal, sizeof focal)),
            comment("aperature area (square inches) = " + FieldText(aperture, sizeof aperture)),
            comment("image calibration factor = " + FieldText(calibration, sizeof calibration)),
        });
        StoreSourcePath(*info.operator->(), path);
    }
    // ST-4 has no pixel-size field; 10 × 10 is the same value the later format falls back to.
    picture.SetPixelSize(10.0f, 10.0f);

    // The pixels start at offset 0, before the trailer the source was moved to.
    if (!source.Seek(0)) throw CTextException(kNotSbig);
    {
        HeaderLock header(picture);
        std::uint8_t row[kSt4Width];
        for (int y = 0; y < kSt4Height; ++y) {
            // The marker behind the pixels was found, so every row is there.
            const std::size_t got = source.Read(row, sizeof row);
            Sample* out = header.Row(y);
            // The bytes 0 … 255 are stored as they are, without the 32768 shift of the later
            // format, hence the white value of 255 below.
            for (std::size_t x = 0; x < got; ++x) out[x] = row[x];
        }
    }
    ChannelParams& params = picture.StoredParams();
    params.black = std::array<std::int16_t, 3>{0, 0, 0};
    params.white = std::array<std::int16_t, 3>{255, 255, 255};
}

// ---------------------------------------------------------------- later format

struct SbigHeader {
    bool compressed = false;
    std::int64_t width = 0, height = 0;
};

// First pass: is it an SBIG image, is it compressed, how large is it.
SbigHeader ScanHeader(const std::vector<std::string_view>& lines) {
    SbigHeader h;
    bool image = false;
    for (std::string_view line : lines) {
        // Because of the break below, only a first line naming "Image" lets the scan go on. Any
        // such line can also set the compressed flag.
        if (Contains(line, "Image")) {
            image = true;
            if (Contains(line, "Compressed")) h.compressed = true;
        }
        if (!image) break;
        // A missing or unparsable size stays 0 and is refused later by DescribeGreyPicture as a
        // size error.
        if (Contains(line, "Width")) h.width = ParseInteger(ValueOf(line)).value_or(0);
        if (Contains(line, "Height")) h.height = ParseInteger(ValueOf(line)).value_or(0);
        if (Contains(line, "End")) break;
    }
    if (!image) throw CTextException(kNotSbig);
    return h;
}

// The values of the second pass. A value that is not a number leaves the
// field as it was: a line such as "User_3 = Exposure = 2200.000" names the
// exposure but carries none.
struct SbigValues {
    std::int64_t background = 0, range = 0, pedestal = 0;
    float pixelX = 0.0f, pixelY = 0.0f;
};

// The 8 characters after "= " (after "=" when no blank follows it).
std::string ShortValue(std::string_view line) {
    std::size_t at = line.find("= ");
    if (at != std::string_view::npos) {
        at += 2;
    } else {
        at = line.find('=');
        if (at == std::string_view::npos) return {};
        ++at;
    }
    // substr stops at the end of the line, so a short value is taken as it is; "= abcdefghij"
    // gives "abcdefgh".
    const std::string_view v = line.substr(at, 8);
    return HeaderTextToUtf8(v.data(), v.size(), 8, 8);
}

SbigValues ReadHeaderValues(const std::vector<std::string_view>& lines, ObservationInfo& info,
                            std::vector<std::string>& comments) {
    SbigValues v;
    auto setInt = [](std::int64_t& dest, std::string_view line) {
        if (auto n = ParseInteger(ValueOf(line))) dest = *n;
    };
    auto setReal = [](float& dest, std::string_view line) {
        if (auto r = ParseReal(ValueOf(line))) dest = *r;
    };
    for (std::string_view line : lines) {
        // Reading stops at the first line containing "End"; that line and the lines after it
        // become no comments.
        if (Contains(line, "End")) break;
        // The branches are tried in order, so a line matching several names counts for the first
        // only. The exposure is in hundredths of a second: 250 gives 2.5 s.
        if (Contains(line, "Exposure ")) {
            if (auto n = ParseInteger(ValueOf(line))) info.exposureTime = static_cast<float>(*n) / 100.0f;
        } else if (Contains(line, "Background")) {
            setInt(v.background, line);
        } else if (Contains(line, "Range")) {
            setInt(v.range, line);
        } else if (Contains(line, "Date")) {
            StoreShortText(info.dateObs, ShortValue(line));
        } else if (Contains(line, "Time")) {
            StoreShortText(info.timeObs, ShortValue(line));
        } else if (Contains(line, "Temperature")) {
            setReal(info.ccdTemperature, line);
        } else if (Contains(line, "X_pixel_size")) {
            setReal(v.pixelX, line);
        } else if (Contains(line, "Y_pixel_size")) {
            setReal(v.pixelY, line);
        } else if (Contains(line, "Pedestal")) {
            setInt(v.pedestal, line);
        } else if (comments.size() < std::size_t(kMaxComments)) {
            comments.push_back(CommentLine(line));
        }
    }
    return v;
}

// Millimetres to micrometres; 0 (missing) or a value that does not fit stays 0.
float Micrometres(float mm) {
    const float um = mm * 1000.0f;
    // Example: 0.009 mm gives 9 µm; a product that overflows to infinity gives 0.
    return std::isfinite(um) ? um : 0.0f;
}

void ReadLater(ByteSource& source, const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    char headerBytes[kHeaderBytes];
    // A source shorter than 2048 bytes is refused even when its header text would fit.
    if (source.Read(headerBytes, kHeaderBytes) != kHeaderBytes) throw CTextException(kUnreadable);
    const std::vector<std::string_view> lines = SplitHeaderLines(headerBytes, kHeaderBytes);
    const SbigHeader h = ScanHeader(lines);

    DescribeGreyPicture(picture, h.width, h.height);
    AllocatePicture(picture);
    // The size is taken back from the picture, where DescribeGreyPicture has already range-checked
    // it.
    const int width = picture.Header().width;
    const int height = picture.Header().height;

    SbigValues v;
    {
        InfoLock info(picture);
        std::vector<std::string> comments;
        v = ReadHeaderValues(lines, *info.operator->(), comments);
        picture.SetComments(comments);
        StoreSourcePath(*info.operator->(), path);
    }
    // White is summed from the header's stored levels here and mapped to the sample scale with
    // black further down.
    std::int64_t white = v.range + v.background;
    float pw = Micrometres(v.pixelX), ph = Micrometres(v.pixelY);
    // If either size is missing, both become 10, so one given size is not paired with a 0.
    if (pw == 0.0f || ph == 0.0f) pw = ph = 10.0f;
    picture.SetPixelSize(pw, ph);

    // Rows: stored values v (0 … 65535) kept as s = v − 32768 until the range is known.
    // A row the file does not hold completely (short data, or a compressed
    // row longer than a row) ends the reading; it and the rows after it stay 0.
    int rowsRead = 0;
    std::int64_t overflowCount = 0;
    bool halve = false;
    {
        ProgressScope progress(kProgressText, height);
        HeaderLock header(picture);
        // The buffer holds one plain row of 2 bytes per pixel; a compressed row claiming more
        // bytes ends the reading.
        std::vector<std::uint8_t> bytes(std::size_t(width) * 2);
        std::vector<std::uint16_t> stored(width);
        for (; rowsRead < height; ++rowsRead) {
            // A compressed row that decodes to fewer than `width` values leaves stored 0 for the
            // rest of the row, not the previous row's values.
            std::fill(stored.begin(), stored.end(), 0);
            if (h.compressed) {
                std::uint8_t countBytes[2];
                if (source.Read(countBytes, 2) != 2) break;
                // The row's byte count is little-endian: bytes 0x10 0x01 give 272.
                const std::size_t n = countBytes[0] | (std::size_t(countBytes[1]) << 8);
                if (n > bytes.size() || source.Read(bytes.data(), n) != n) break;
                DecodeSbigRow(bytes.data(), n, stored.data(), width);
            } else {
                if (source.Read(bytes.data(), bytes.size()) != bytes.size()) break;
                // The byte count equals twice the width, so DecodeSbigRow takes the plain
                // little-endian path.
                DecodeSbigRow(bytes.data(), bytes.size(), stored.data(), width);
            }
            Sample* out = header.Row(rowsRead);
            for (int x = 0; x < width; ++x) {
                const int s = int(stored[x]) - 32768;
                out[x] = static_cast<Sample>(s);
                // The final sample will be s + pedestal + 32668. When s + pedestal − 100 ≥ 0 it
                // reaches 32768 or more, above the sample range. With pedestal 100, a stored 32768
                // (s = 0) counts.
                if (s + v.pedestal - 100 >= 0) ++overflowCount;
            }
            progress.Step();
        }

        // More than 0.5 % of the pixels above the sample range: halve the whole picture.
        const float f = static_cast<float>(overflowCount) / static_cast<float>(width) / static_cast<float>(height);
        halve = f > 0.005f;
        for (int y = 0; y < rowsRead; ++y) {
            Sample* out = header.Row(y);
            for (int x = 0; x < width; ++x) {
                // This is stored value + pedestal − 100. With pedestal 100, a stored 1000 stays
                // 1000, or becomes 500 when halved.
                std::int64_t value = std::int64_t(out[x]) + v.pedestal + 32668;
                if (halve) value /= 2;
                out[x] = ClampSample(value);
            }
        }
    }
    // Rows from the first short one on are reported as missing, and the open still succeeds.
    NoteMissingRows(warnings, height - rowsRead, height);

    // Background and range are levels of the stored values, so they take the
    // samples' mapping (plus pedestal − 100, halved with them): the picture
    // then shows as the file's display levels meant it whatever the pedestal.
    if (white != 0 || v.background != 0) {
        auto toSampleLevel = [&](std::int64_t level) {
            // With background 500, range 3000 and pedestal 100, black is 500 and white is 3500;
            // when halved, they are 250 and 1750.
            std::int64_t value = level + v.pedestal - 100;
            return halve ? value / 2 : value;
        };
        std::int64_t black = toSampleLevel(v.background);
        white = toSampleLevel(white);
        // A black above the sample range falls back to 0, while white is clamped to the top.
        if (black > 32767) black = 0;
        if (white > 32767) white = 32767;
        const std::int16_t b = ClampSample(black), w = ClampSample(white);
        picture.StoredParams().black = std::array<std::int16_t, 3>{b, b, b};
        picture.StoredParams().white = std::array<std::int16_t, 3>{w, w, w};
    }
}

}  // namespace

bool LooksLikeSbig(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> lines =
        SplitHeaderLines(reinterpret_cast<const char*>(data), std::min(size, kHeaderBytes));
    if (lines.empty() || !Contains(lines[0], "Image") || lines[0].size() > 80) return false;
    bool width = false, height = false;
    for (std::string_view line : lines) {
        for (char c : line)
            if (static_cast<unsigned char>(c) < ' ' && c != '\t') return false;
        // Unlike the reader's substring test, "Width" and "Height" must begin the line here.
        if (line.starts_with("Width") && Contains(line, "=")) width = true;
        if (line.starts_with("Height") && Contains(line, "=")) height = true;
        // Trailing blanks on the End line are allowed. Without an End line in the block, the loop
        // falls through to false.
        if (TrimTrailingBlanks(std::string(line)) == "End") return width && height;
    }
    return false;
}

int DecodeSbigRow(const std::uint8_t* bytes, std::size_t count, std::uint16_t* out, int width) {
    if (width <= 0) return 0;
    // A body of exactly twice the width is taken as plain, even inside a compressed file.
    if (count == std::size_t(width) * 2) {  // a plain row
        for (int x = 0; x < width; ++x) out[x] = std::uint16_t(bytes[2 * x] | (bytes[2 * x + 1] << 8));
        return width;
    }
    // With no starting value nothing is decoded, and the caller's zeros stay.
    if (count < 2) return 0;
    std::uint16_t pixel = std::uint16_t(bytes[0] | (bytes[1] << 8));
    int x = 0;
    out[x++] = pixel;
    std::size_t i = 2;
    while (i < count && x < width) {
        const std::uint8_t b = bytes[i++];
        // The byte 0x80 (−128 as a difference) is reserved for this escape, so a difference of
        // −128 cannot be coded.
        if (b == 0x80) {  // a full value follows
            // A full value cut off by the end of the body ends the row with the values decoded so
            // far.
            if (i + 2 > count) break;
            pixel = std::uint16_t(bytes[i] | (bytes[i + 1] << 8));
            i += 2;
        } else {  // a signed difference to the previous pixel, 16-bit wrap-around
            // Example: previous value 1000 and byte 0xFE (−2) give 998; 0 and 0xFF give 65535.
            pixel = std::uint16_t(pixel + static_cast<std::int8_t>(b));
        }
        out[x++] = pixel;
    }
    return x;
}

void ReadSbig(ByteSource& source, const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    // The test ignores case and trailing blanks; every other name, one without an ending included,
    // is read as the later format.
    if (EndsWithIgnoreCase(TrimTrailingBlanks(path), ".ST4"))
        ReadSt4(source, path, picture);
    else
        ReadLater(source, path, picture, warnings);
}

void ReadSbigFile(const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    FileByteSource source(path);
    // Only the file source can fail to open; the memory source in ReadSbigData has no such check.
    if (!source.IsOpen()) throw CTextException(readermsg::kCannotOpen);
    ReadSbig(source, path, picture, warnings);
}

void ReadSbigData(const std::uint8_t* data, std::size_t size, const std::string& name, CPicture& picture,
                  ReadWarnings* warnings) {
    MemoryByteSource source(data, size);
    ReadSbig(source, name, picture, warnings);
}
