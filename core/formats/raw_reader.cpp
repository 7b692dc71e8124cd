/*
 * Opens camera raw files through LibRaw. A decoder is set up with a memory cap and no data-error
 * handler, then opened from a path or a buffer. Decode checks the open result, the image size and
 * the memory need, unpacks the sensor mosaic and copies its visible area into a grey picture.
 * Values are stored offset by −32768 with a zero point of 32768, so the unsigned 16-bit range fits
 * the signed samples. When the sensor has a 2 × 2 Bayer cell, its colours are recorded on the
 * picture.
 */
#include "core/formats/raw_reader.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/byte_source.h"
#include "core/formats/reader_support.h"

namespace {

const char kNotRaw[] = "Die Datei ist keine lesbare Kamera-Rohdatei oder die Kamera wird nicht unterstützt!";
const char kDamaged[] = "Die Kamera-Rohdatei ist beschädigt oder unvollständig!";
const char kNoMosaic[] = "Diese Kamera-Rohdatei enthält kein Rohbild mit Farbmatrix (nicht unterstützt)!";

// LibRaw allocates raw buffers itself: a limit keeps a lying header from
// asking for gigabytes (the largest sensors of the field need about 300 MB).
constexpr unsigned kMaxRawMemoryMB = 2048;

// Keeps only the last two digits, so tm_year 124 becomes "24".
std::string TwoDigits(int v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", v % 100);
    return text;
}

void FillObservation(CPicture& picture, const libraw_data_t& d, const std::string& sourcePath) {
    {
        InfoLock info(picture);
        // A missing or negative shutter value is stored as 0.
        info->exposureTime = d.other.shutter > 0.0f ? d.other.shutter : 0.0f;
        StoreSourcePath(*info.operator->(), sourcePath);
        if (d.other.timestamp > 0) {
            // The camera's clock, as the file's EXIF date states it (LibRaw
            // turned it into a time with the local zone, localtime undoes that).
            std::tm t{};
            const std::time_t stamp = d.other.timestamp;
            if (localtime_r(&stamp, &t)) {
                StoreShortText(info->dateObs, TwoDigits(t.tm_mday) + "/" + TwoDigits(t.tm_mon + 1) + "/" + TwoDigits(t.tm_year));
                StoreShortText(info->timeObs, TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec));
            }
        }
    }
    std::vector<std::string> comments;
    // Make and model are joined with one blank. Black level and saturation are always listed,
    // while ISO is listed only when positive and is rounded to the nearest integer.
    comments.push_back(std::string("Kamera: ") + d.idata.make + " " + d.idata.model);
    if (d.other.iso_speed > 0.0f) comments.push_back("ISO: " + std::to_string(int(d.other.iso_speed + 0.5f)));
    comments.push_back("Schwarzwert: " + std::to_string(d.color.black) + ", Sättigung: " + std::to_string(d.color.maximum));
    if (d.idata.filters == 9) comments.push_back("X-Trans-Sensor: Rohdaten ohne Bayer-Muster");
    picture.SetComments(comments);
}

void Decode(LibRaw& raw, int openResult, const std::string& sourcePath, CPicture& picture) {
    if (openResult != LIBRAW_SUCCESS) throw CTextException(kNotRaw);
    const libraw_data_t& d = raw.imgdata;
    const int width = d.sizes.width, height = d.sizes.height;
    if (width < kMinPictureSize || height < kMinPictureSize || width > kMaxPictureSize || height > kMaxPictureSize)
        throw CTextException(readermsg::kBadSize);
    // Checks room for the 16-bit raw frame and for the picture before unpack allocates. For
    // example, a 6000 × 4000 raw frame needs 48 MB, plus 2 bytes for each visible pixel.
    if (!velorium::CanAllocate(std::uint64_t(d.sizes.raw_width) * d.sizes.raw_height * 2 +
                               std::uint64_t(width) * height * 2))
        throw CTextException(readermsg::kNoMemory);
    const int unpacked = raw.unpack();
    if (unpacked == LIBRAW_UNSUFFICIENT_MEMORY) throw CTextException(readermsg::kNoMemory);
    if (unpacked != LIBRAW_SUCCESS) throw CTextException(kDamaged);
    const ushort* mosaic = d.rawdata.raw_image;
    if (!mosaic || d.idata.filters == 0) throw CTextException(kNoMosaic);
    // raw_pitch counts bytes per row, so halving it gives 16-bit values per row.
    const int pitch = int(d.sizes.raw_pitch / 2);
    // The visible area plus its margins must lie inside the raw frame; otherwise the row copies
    // below would read beyond the mosaic.
    if (d.sizes.top_margin + height > d.sizes.raw_height || d.sizes.left_margin + width > d.sizes.raw_width)
        throw CTextException(kDamaged);

    DescribeGreyPicture(picture, width, height);
    AllocatePicture(picture);
    FillObservation(picture, d, sourcePath);
    {
        HeaderLock lock(picture);
        ProgressScope progress("Rohdaten öffnen", height, 20);
        for (int y = 0; y < height; ++y) {
            const ushort* in = mosaic + std::size_t(y + d.sizes.top_margin) * pitch + d.sizes.left_margin;
            Sample* out = lock.Row(y);
            // Example: a raw value of 0 becomes −32768 and 4095 becomes −28673.
            for (int x = 0; x < width; ++x) out[x] = Sample(int(in[x]) - 32768);
            StepProgress();
        }
    }
    picture.SetZeroPoint(32768);

    if (d.idata.filters >= 1000) {  // a 2 × 2 Bayer cell (X-Trans is 9, other layouts 1)
        std::array<int, 4> cell{};
        for (int i = 0; i < 4; ++i) {
            // The cell order is (0,0), (0,1), (1,0), (1,1): i >> 1 is the row and i & 1 the
            // column.
            const int c = raw.COLOR(i >> 1, i & 1);
            cell[i] = c == 3 ? CFA_GREEN : c;  // LibRaw's second green
        }
        BayerPattern bayer;
        bayer.pattern = CfaFromCell(cell);
        picture.SetBayer(bayer);
    }
}

std::unique_ptr<LibRaw> NewDecoder() {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMB;
    // A damaged file is reported once, in German, by the exception; LibRaw's
    // own English line on stderr would only repeat it.
    raw->set_dataerror_handler(nullptr, nullptr);
    return raw;
}

}  // namespace

bool LooksLikeCameraRaw(const std::uint8_t* data, std::size_t size) {
    auto starts = [&](const char* text, std::size_t n, std::size_t at = 0) {
        return size >= at + n && std::memcmp(data + at, text, n) == 0;
    };
    // Most signatures start at offset 0, while "ftypcrx" is matched at offset 4. Each test checks
    // the size first, so a head that is too short returns false.
    return starts("II*\0", 4) || starts("MM\0*", 4) || starts("IIRO", 4) || starts("IIRS", 4) || starts("MMOR", 4) ||
           starts("IIU\0", 4) || starts("FUJIFILMCCD-RAW", 15) || starts("ftypcrx", 7, 4);
}

void ReadRawFile(const std::string& path, CPicture& picture) {
    // Only a readable regular file goes to the decoder (a named pipe would block it).
    if (!FileByteSource(path).IsOpen()) throw CTextException(readermsg::kCannotOpen);
    auto raw = NewDecoder();
    Decode(*raw, raw->open_file(path.c_str()), path, picture);
}

void ReadRawMemory(const void* data, std::size_t size, const std::string& sourcePath, CPicture& picture) {
    auto raw = NewDecoder();
    Decode(*raw, raw->open_buffer(const_cast<void*>(data), size), sourcePath, picture);
}
