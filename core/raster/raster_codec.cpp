/*
 * Picks one row of a fixed format table and runs its sniff, decode or encode function. Decoding
 * reads the whole file into memory, then tries signature tests first, the name hint second and the
 * plausibility tests last; within each group the table's row order settles ties. Encoding builds
 * the full byte vector in memory before any file is opened, then writes it to a temporary file
 * that is renamed over the target. Every failure goes through Fail with one of the shared
 * messages.
 */
#include "core/raster/raster_codec.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

using namespace velorium::raster;

namespace {

// Signature formats come first: they are tested by content before any name.
constexpr std::array<RasterFormatInfo, 11> kFormats{{
    {RasterFormat::Bmp, "BMP", "bmp;dib;rle", SniffBmp, true, DecodeBmp, EncodeBmp},
    {RasterFormat::Jpeg, "JPEG", "jpg;jpeg;jif;jpe;jfif", SniffJpeg, true, DecodeJpeg, EncodeJpeg},
    {RasterFormat::Png, "PNG", "png", SniffPng, true, DecodePng, EncodePng},
    {RasterFormat::Tiff, "TIFF", "tif;tiff", SniffTiff, true, DecodeTiff, EncodeTiff},
    {RasterFormat::Eps, "EPS", "eps", SniffEps, true, DecodeEps, nullptr},
    {RasterFormat::Pcx, "PCX", "pcx", SniffPcx, true, DecodePcx, nullptr},
    {RasterFormat::Pgm, "PGM", "pgm;ppm;pnm", SniffPgm, true, DecodePgm, nullptr},
    {RasterFormat::Wmf, "WMF", "wmf", SniffWmf, true, DecodeWmf, nullptr},
    {RasterFormat::Emf, "EMF", "emf", SniffEmf, true, DecodeEmf, nullptr},
    {RasterFormat::Pict, "PICT", "pct;pict;pic", SniffPict, false, DecodePict, nullptr},
    {RasterFormat::Tga, "TGA", "tga;targa", SniffTga, false, DecodeTga, nullptr},
}};

// Reduces a path or bare extension to its lower-case ending, e.g. "dir/Photo.JPG  " loses its
// trailing spaces, then becomes "Photo.JPG", then "JPG", then "jpg". A name without a dot comes
// back whole, so "README" gives "readme", which matches no row.
std::string LowerExtension(const std::string& pathOrExtension) {
    std::string text = pathOrExtension;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Only '/' counts as a directory separator here.
    const std::size_t slash = text.find_last_of('/');
    if (slash != std::string::npos) text = text.substr(slash + 1);
    const std::size_t dot = text.find_last_of('.');
    if (dot != std::string::npos) text = text.substr(dot + 1);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits the ';'-list one character at a time and compares each finished item, e.g. "jpeg" against
// "jpg;jpeg;jif" fails on "jpg" at the first ';' and matches at the second.
bool ListContains(const char* list, const std::string& word) {
    std::string item;
    for (const char* p = list;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (item == word) return true;
            item.clear();
            if (*p == '\0') return false;
        } else {
            item += *p;
        }
    }
}

}  // namespace

std::span<const RasterFormatInfo> RasterFormatTable() { return kFormats; }

const RasterFormatInfo& RasterFormatInfoFor(RasterFormat format) {
    for (const RasterFormatInfo& info : kFormats)
        if (info.format == format) return info;
    return kFormats[0];  // not reached: every enumerator has a row
}

std::optional<RasterFormat> RasterFormatForExtension(const std::string& pathOrExtension) {
    const std::string ext = LowerExtension(pathOrExtension);
    // An empty ending would only match an empty list item, so it is rejected before the search.
    if (ext.empty()) return std::nullopt;
    for (const RasterFormatInfo& info : kFormats)
        if (ListContains(info.extensions, ext)) return info.format;
    return std::nullopt;
}

// Two passes, so that a loose header test on a TGA or PICT row can never claim bytes that a real
// signature further down the table would recognise.
std::optional<RasterFormat> SniffRasterFormat(const std::uint8_t* data, std::size_t size) {
    for (const RasterFormatInfo& info : kFormats)
        if (info.signature && info.sniff(data, size)) return info.format;
    for (const RasterFormatInfo& info : kFormats)
        if (!info.signature && info.sniff(data, size)) return info.format;
    return std::nullopt;
}

Bitmap DecodeRasterMemory(const std::uint8_t* data, std::size_t size, const std::string& nameHint,
                          RasterDecodeNotes* notes) {
    // Raises before any sniffer runs, so every sniffer and decoder below is handed a non-null,
    // non-empty buffer.
    if (!data || size == 0) Fail(kMsgCorrupt);
    // A signature decides; the name only chooses among the formats without one.
    for (const RasterFormatInfo& info : kFormats)
        if (info.signature && info.sniff(data, size)) return info.decode(data, size, notes);
    // A name that claims a signature format whose test just failed, such as a text file named
    // .jpg, is ignored here and falls through to the plausibility tests.
    if (const auto byName = RasterFormatForExtension(nameHint)) {
        const RasterFormatInfo& info = RasterFormatInfoFor(*byName);
        if (!info.signature) return info.decode(data, size, notes);
    }
    for (const RasterFormatInfo& info : kFormats)
        if (!info.signature && info.sniff(data, size)) return info.decode(data, size, notes);
    Fail(kMsgUnknown);
}

Bitmap DecodeRasterFile(const std::string& path, RasterDecodeNotes* notes) {
    std::error_code ec;
    // The error_code overload does not throw, so a missing path, a directory or a permission error
    // all end in the open message.
    if (!std::filesystem::is_regular_file(path, ec)) Fail(kMsgOpen);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) Fail(kMsgOpen);
    // Opened with ios::ate, so tellg gives the file length directly.
    const std::streamoff length = in.tellg();
    if (length < 0) Fail(kMsgOpen);
    if (length == 0) Fail(kMsgCorrupt);
    // Checked before the array is created, so an oversized file raises the memory message rather
    // than failing inside new.
    if (!velorium::CanAllocate(std::uint64_t(length))) Fail(kMsgMemory);
    // Read straight into fresh memory: zero-filling it first would touch every page twice.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[static_cast<std::size_t>(length)]);
    // Rewinds from the end position that ate left behind; a short read raises the open message.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.get()), length)) Fail(kMsgOpen);
    return DecodeRasterMemory(bytes.get(), static_cast<std::size_t>(length), path, notes);
}

std::vector<std::uint8_t> EncodeRasterMemory(const Bitmap& bitmap, RasterFormat format) {
    const RasterFormatInfo& info = RasterFormatInfoFor(format);
    // Tested before the null check, so a read-only format reports the missing encoder even for an
    // empty bitmap.
    if (!info.encode) Fail(kMsgNoEncoder);
    if (bitmap.IsNull()) Fail(kMsgNoImage);
    std::vector<std::uint8_t> out;
    info.encode(bitmap, out);
    return out;
}

void EncodeRasterFile(const Bitmap& bitmap, const std::string& path, RasterFormat format) {
    const std::vector<std::uint8_t> bytes = EncodeRasterMemory(bitmap, format);
    // Write beside the target and rename when complete: a failed write never
    // leaves a half file in place of an existing one.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) Fail(kMsgWrite);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.flush();
        // The stream state is tested only after the flush, so both write and flush errors land
        // here; the stream is closed before the file is removed.
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            Fail(kMsgWrite);
        }
    }
    // rename replaces an existing target in one step; if it fails, the temporary file is removed
    // and the target is left as it was.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        Fail(kMsgWrite);
    }
}
