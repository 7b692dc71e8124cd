/*
 * Decodes the OES binary layout into a grey picture. ReadOes reads the fixed header into a
 * zero-filled buffer, picks a sample decoder with FindCoding, fills the observation record and
 * comments, and derives the pixel size with OesPixelSize. It then seeks to the rows and hands them
 * to ReadRows or, for signed 32-bit samples, to ReadInt32Rows. LooksLikeOes applies the same
 * coding check to a file's first bytes. ReadOesFile and ReadOesData only wrap a file or a memory
 * block as a ByteSource, so both share every rule of ReadOes.
 */
#include "core/formats/oes_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/formats/byte_source.h"
#include "core/formats/header_text.h"
#include "core/formats/int32_range.h"
#include "core/formats/reader_support.h"

namespace {

constexpr const char* kSizeNotSupported = "Dieses OES-Datenformat wird nicht unterstützt!";
constexpr const char* kCodingNotSupported = "Dieses OES-Datenformat wird leider nicht unterstützt!";

constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kUnflaggedShift = 16;  // fields after the date block lie this much later without flag bit 0
constexpr std::size_t kTextLineBytes = 64;

// Int32Scaled cannot be decoded one sample at a time because it needs the range of the whole
// picture.
enum class Coding { Byte, SignedByte, Unsigned16, Signed16, Int32Scaled, Float };

// The sample coding of a type code, bytes per sample and signed flag.
std::optional<Coding> FindCoding(std::uint32_t type, std::uint32_t bytes, bool isSigned) {
    // Types 4 and 8 honour the signed flag, while 5, 9, 16 and 34 ignore it. Any other pairing of
    // type code and bytes per sample gives no coding and is refused.
    if (type == 4 && bytes == 1) return isSigned ? Coding::SignedByte : Coding::Byte;
    if (type == 5 && bytes == 1) return Coding::Byte;
    if (type == 8 && bytes == 2) return isSigned ? Coding::Signed16 : Coding::Unsigned16;
    if (type == 9 && bytes == 2) return Coding::Unsigned16;
    if (type == 16 && bytes == 4) return Coding::Int32Scaled;
    if (type == 34 && bytes == 4) return Coding::Float;
    return std::nullopt;
}

std::uint32_t Word(const std::uint8_t* p) {
    // Little-endian whatever the host byte order is.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
float Real(const std::uint8_t* p) { return std::bit_cast<float>(Word(p)); }

// trunc toward zero; values no int can hold (and NaN) become 0 or the nearest limit.
int TruncToInt(float v) {
    if (std::isnan(v)) return 0;
    // 2147483520 is the largest float below 2^31, so that value and every float above it become
    // INT_MAX. The lower bound −2^31 is exactly representable as a float.
    if (v >= 2147483520.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::string Format3(const char* format, int a, int b, int c) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Date value d = day + 32·month + 512·year.
std::string DateText(float d) {
    // Example: d = 12389 gives year 24 (12288), then month 3 (96 of the remaining 101), then day
    // 5, shown as 05/03/24.
    const float year = std::trunc(d / 512.0f);
    const float month = std::trunc((d - 512.0f * year) / 32.0f);
    const float day = std::trunc(d - 512.0f * year - 32.0f * month);
    return Format3("%02i/%02i/%02i", TruncToInt(day), TruncToInt(month), TruncToInt(year) % 100);
}

// Seconds of the day as hh:mm:ss.
std::string TimeText(float t) {
    // Example: t = 45296 gives 12 hours (43200), then 34 minutes (2040 of the remaining 2096),
    // then 56 seconds, shown as 12:34:56.
    const float hours = std::trunc(t / 3600.0f);
    const float minutes = std::trunc((t - 3600.0f * hours) / 60.0f);
    const float seconds = std::trunc(t - 3600.0f * hours - 60.0f * minutes);
    return Format3("%02i:%02i:%02i", TruncToInt(hours), TruncToInt(minutes), TruncToInt(seconds));
}

Sample DecodeSample(Coding coding, const std::uint8_t* p) {
    switch (coding) {
        case Coding::Byte: return p[0];
        case Coding::SignedByte: return static_cast<std::int8_t>(p[0]);
        // Unsigned values above 32767 saturate at 32767 instead of wrapping into negative samples.
        case Coding::Unsigned16: return static_cast<Sample>(std::min<int>(p[0] | (p[1] << 8), 32767));
        // The 16 bits are reinterpreted as the signed sample, so 0xFFFF becomes −1.
        case Coding::Signed16: return static_cast<Sample>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        case Coding::Float: {
            float v = Real(p);
            if (std::isnan(v)) return 0;
            // Floats are clamped and then scaled by 16384, so −2.0 gives −32768 and 1.0 gives
            // 16384. NaN was already turned into 0.
            v = std::clamp(v, -2.0f, 1.999938f);
            return static_cast<Sample>(static_cast<int>(v * 16384.0f));
        }
        case Coding::Int32Scaled: break;  // needs the range of the whole picture
    }
    return 0;
}

// Both row readers return the number of rows the file does not hold completely.
int ReadRows(ByteSource& source, const HeaderLock& header, Coding coding, std::size_t bytesPerSample) {
    // Each row is read as one block. A short read decodes only the whole samples it got, then
    // reports that row and every row below it as missing; their samples are left unfilled.
    const int width = header.Header().width, height = header.Header().height;
    std::vector<std::uint8_t> row(std::size_t(width) * bytesPerSample);
    for (int y = 0; y < height; ++y) {
        const std::size_t samples = source.Read(row.data(), row.size()) / bytesPerSample;
        Sample* out = header.Row(y);
        for (std::size_t x = 0; x < samples; ++x) out[x] = DecodeSample(coding, &row[x * bytesPerSample]);
        // Example: with height 100, a file ending inside row 97 returns 3 (rows 97, 98 and 99).
        if (samples < std::size_t(width)) return height - y;  // the file ends here
    }
    return 0;
}

// Signed 32-bit samples: one pass for the range, a second to map it.
int ReadInt32Rows(ByteSource& source, std::uint64_t dataOffset, const HeaderLock& header) {
    const int width = header.Header().width, height = header.Header().height;
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    Int32Range range;
    for (int y = 0; y < height; ++y) {
        const std::size_t samples = source.Read(row.data(), row.size()) / 4;
        for (std::size_t x = 0; x < samples; ++x) range.Note(static_cast<std::int32_t>(Word(&row[4 * x])));
        // A short row still adds its complete samples to the range before the scan stops.
        if (samples < std::size_t(width)) break;
    }
    // Rewinds to the first row for the mapping pass. If the seek fails, every row counts as
    // missing.
    if (!source.Seek(dataOffset)) return height;
    for (int y = 0; y < height; ++y) {
        const std::size_t samples = source.Read(row.data(), row.size()) / 4;
        Sample* out = header.Row(y);
        // Every value is mapped with the range gathered in pass one, so the smallest and largest
        // counted samples become −32768 and 32767.
        for (std::size_t x = 0; x < samples; ++x) out[x] = range.Map(static_cast<std::int32_t>(Word(&row[4 * x])));
        if (samples < std::size_t(width)) return height - y;
    }
    return 0;
}

}  // namespace

void OesPixelSize(float storedWidth, float storedHeight, int width, int height, float* outWidth, float* outHeight) {
    // A stored size is in micrometres or a power of ten off (millimetres);
    // the exponent brings it to 0.6 … 6 µm · 10.
    if (storedWidth != 0.0f && storedHeight != 0.0f && std::isfinite(storedWidth) && std::isfinite(storedHeight) &&
        storedWidth > 0.0f) {
        // Example: 9.0 gives trunc(0.954 + 4.22) − 5 = 0 and stays 9.0. 0.009 gives trunc(−2.046 +
        // 4.22) − 5 = −3 and is scaled by 1000 to 9.0.
        const int e = TruncToInt(std::log10(storedWidth) + 4.22f) - 5;
        const float scale = std::pow(10.0f, static_cast<float>(e));
        const float w = storedWidth / scale, h = storedHeight / scale;
        if (std::isfinite(w) && std::isfinite(h)) {
            *outWidth = w;
            *outHeight = h;
            return;
        }
    }
    // This is reached when no usable size is stored. The default is 16 × 16, or 8 × 8 above 550 ×
    // 400, and the four exact sizes below override both; for example 772 × 290 gets 8 × 16.
    float w = 16.0f, h = 16.0f;
    if (width > 550 && height > 400) w = h = 8.0f;
    if (width == 386 && height == 290) w = 16.0f, h = 16.0f;
    if (width == 772 && height == 290) w = 8.0f, h = 16.0f;
    if (width == 386 && height == 580) w = 16.0f, h = 8.0f;
    if (width == 772 && height == 580) w = 8.0f, h = 8.0f;
    *outWidth = w;
    *outHeight = h;
}

bool LooksLikeOes(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return false;
    // Only the first 24 bytes are inspected, but 512 must be present. The flag word must fit 16
    // bits and the signed word must be 0 or 1.
    const std::uint32_t width = Word(data), height = Word(data + 4), flags = Word(data + 20), sign = Word(data + 12);
    const auto inRange = [](std::uint32_t v) { return v >= kMinPictureSize && v <= kMaxPictureSize; };
    return inRange(width) && inRange(height) && sign <= 1 && (flags >> 16) == 0 &&
           FindCoding(Word(data + 16), Word(data + 8), sign != 0).has_value();
}

void ReadOes(ByteSource& source, const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    // The header as far as the file has it; missing bytes read as 0.
    std::uint8_t h[kHeaderBytes + kUnflaggedShift] = {};
    source.Read(h, sizeof h);

    const std::uint32_t width = Word(h + 0), height = Word(h + 4);
    const std::uint32_t bytesPerSample = Word(h + 8);
    const bool isSigned = Word(h + 12) != 0;
    const std::uint32_t typeCode = Word(h + 16);
    const std::uint16_t flags = static_cast<std::uint16_t>(Word(h + 20));
    // Checked before the picture is described, so an unknown sample size throws a different
    // message than an unknown coding does.
    if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4) throw CTextException(kSizeNotSupported);

    DescribeGreyPicture(picture, width, height);
    // No decoder: refused before the samples are allocated; nothing else differs.
    const std::optional<Coding> coding = FindCoding(typeCode, bytesPerSample, isSigned);
    if (!coding) throw CTextException(kCodingNotSupported);
    AllocatePicture(picture);

    // Only the low 16 bits of the flag word are kept. Bit 0 also decides whether the fields from
    // offset 24 lie 16 bytes later.
    const bool hasDates = flags & 0x01, hasSite = flags & 0x02, hasExposure = flags & 0x10;
    const std::size_t shift = hasDates ? 0 : kUnflaggedShift;
    float pixelWidth = 0.0f, pixelHeight = 0.0f;
    {
        InfoLock info(picture);
        if (hasDates) {
            StoreShortText(info->dateObs, DateText(Real(h + 24)));
            StoreShortText(info->timeObs, TimeText(Real(h + 28)));
            StoreShortText(info->startTime, TimeText(Real(h + 32)));
            info->julianDate = Real(h + 36);
        }
        if (hasSite) {
            pixelWidth = Real(h + 60 + shift);
            pixelHeight = Real(h + 64 + shift);
            // The stored values are multiplied by 3600; the division undoes that.
            info->longitude = Real(h + 76 + shift) / 3600.0f;
            info->latitude = Real(h + 80 + shift) / 3600.0f;
        }
        if (hasExposure) {
            info->exposureTime = Real(h + 120 + shift);
            info->ccdTemperature = Real(h + 128 + shift);
        }
        std::vector<std::string> comments;
        for (int i = 0; i < 4; ++i) {
            // Each 64-byte line is read up to its first NUL, converted from Latin-1, cut to
            // kCommentLength and stripped of trailing blanks. A fifth comment then names the type
            // code and the signed flag.
            const char* text = reinterpret_cast<const char*>(h + 256 + shift + i * kTextLineBytes);
            comments.push_back(TrimTrailingBlanks(
                HeaderTextToUtf8(text, FieldLength(text, kTextLineBytes), kCommentLength, kCommentLength)));
        }
        char source[80];
        std::snprintf(source, sizeof source, "Quelle: OES-ast-Format, Typcode=%i,  Sign=%1i",
                      static_cast<int>(static_cast<std::int32_t>(typeCode)), isSigned ? 1 : 0);
        comments.push_back(source);
        picture.SetComments(comments);
        StoreSourcePath(*info.operator->(), path);
    }
    float pw = 0.0f, ph = 0.0f;
    // Uses the picture header's width and height. The stored pixel size is used only when flag bit
    // 1 was set; otherwise it stays 0 and leads to the default sizes.
    OesPixelSize(pixelWidth, pixelHeight, picture.Header().width, picture.Header().height, &pw, &ph);
    picture.SetPixelSize(pw, ph);

    const std::uint64_t dataOffset = kHeaderBytes + shift;
    const int rows = picture.Header().height;
    int missingRows = rows;
    // If the seek to the rows fails, all rows count as missing and the warning is still noted.
    if (source.Seek(dataOffset)) {
        HeaderLock header(picture);
        missingRows = *coding == Coding::Int32Scaled ? ReadInt32Rows(source, dataOffset, header)
                                                     : ReadRows(source, header, *coding, bytesPerSample);
    }
    NoteMissingRows(warnings, missingRows, rows);
}

void ReadOesFile(const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    FileByteSource source(path);
    // The file must open before any header byte is read; ReadOesData has no such check.
    if (!source.IsOpen()) throw CTextException(readermsg::kCannotOpen);
    ReadOes(source, path, picture, warnings);
}

void ReadOesData(const std::uint8_t* data, std::size_t size, const std::string& name, CPicture& picture,
                 ReadWarnings* warnings) {
    MemoryByteSource source(data, size);
    ReadOes(source, name, picture, warnings);
}
