/*
 * Turns a CPicture into FITS bytes. BuildHeader formats every card into one string padded to whole
 * blocks of kBlockLength. WriteFitsRows sends that header, then each plane's rows in chunks
 * converted to big-endian, then zero padding, into a FitsByteSink. Rows come from a FitsRowSupply,
 * so WriteFits takes them from the picture's own layers while other callers can stream them from
 * elsewhere. SaveFitsRowsFile writes through a file-descriptor sink into a temporary file beside
 * the target and renames it over the target only after a successful close; SaveFitsFile then
 * stores the path in the picture's observation record.
 */
#include "core/formats/fits_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "core/common/c_locale.h"
#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/fits_bayer.h"
#include "core/formats/fits_card.h"
#include "core/formats/fits_header_cards.h"

// Both byte swaps below, the shift pair for 16-bit samples and __builtin_bswap32 for floats, give
// big-endian output only on a little-endian host, so other hosts are refused at compile time.
static_assert(std::endian::native == std::endian::little, "samples are swapped to big-endian unconditionally");

namespace {

using namespace fits;

// Thrown as CTextException: kCreateFailed only when no temporary file can be opened, kWriteFailed
// for a failed write, close or rename.
const char kCreateFailed[] = "Datei konnte nicht angelegt werden!";
const char kWriteFailed[] = "Datei konnte nicht geschrieben werden!";

// Appends one card: the formatted text, every non-card character a blank,
// padded or cut to 80 bytes. String arguments are passed through
// ToCardText first so that field widths count characters.
void Card(std::string& out, const char* format, ...) {
    // vsnprintf keeps at most 511 characters plus the terminator; the card is cut to kCardLength
    // afterwards anyway, so longer text only loses its tail.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string card = ToCardText(text);
    // Padding with blanks or cutting makes every card exactly kCardLength bytes, so the header is
    // always a whole number of cards.
    card.resize(kCardLength, ' ');
    out += card;
}

// A FITS string value: a quote inside is written twice.
std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : ToCardText(text)) {
        out += c;
        // Example: O'Neil becomes O''Neil.
        if (c == '\'') out += '\'';
    }
    return out;
}

// A two-digit number at `offset` of a date or time text ("dd/mm/yy",
// "hh:mm:ss"), read like atoi; missing characters count as nothing.
int TwoDigits(const char* text, int offset) {
    // Keeps the read from running past the terminator: "12/05" at offset 6 gives 0. The loop stops
    // at the first non-digit, so "1/05/24" at offset 0 gives 1.
    if (std::strlen(text) <= std::size_t(offset)) return 0;
    int value = 0;
    for (int i = offset; i < offset + 2 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// "%2x" of a byte with blanks turned into zeros.
std::string HexByte(unsigned value) {
    char text[8];
    // "%2x" pads a single hex digit with a leading blank, so 0x5 gives " 5" and then "05"; the
    // mask keeps it to at most two digits.
    std::snprintf(text, sizeof text, "%2x", value & 0xFFu);
    std::string s(text);
    std::replace(s.begin(), s.end(), ' ', '0');
    return s;
}

// The low byte comes first: 640 (0x0280) gives "8002".
std::string SizeBytes(std::uint16_t v) { return HexByte(v & 0xFF) + HexByte(v >> 8); }
std::string FloatWord(float v) { return FormatHexWord(FloatBits(v)); }
std::string IntWord(std::int32_t v) { return FormatHexWord(static_cast<std::uint32_t>(v)); }

// trunc(µm × 1000 + 0.5), kept inside the 32-bit range.
std::int32_t Thousandths(float micrometres) {
    // The added 0.5 rounds positive values to the nearest integer before truncation: 7.4 µm gives
    // 7400.5 and then 7400.
    const float v = micrometres * 1000.0f + 0.5f;
    // NaN fails both comparisons, and values beyond about ±2^31 fail one. Both give 0 instead of
    // an out-of-range float-to-int conversion, which would be undefined.
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
    return static_cast<std::int32_t>(v);
}

// The first of 1000, 100, 10 that divides v, else 1: 7400 gives 100, 7350 gives 10, and 0 gives
// 1000 because 0 % 1000 is 0.
std::int32_t LargestPowerDivisor(std::int32_t v) {
    for (std::int32_t d : {1000, 100, 10})
        if (v % d == 0) return d;
    return 1;
}

void GreyCompatibilityLines(std::string& out, const PictureHeader& h, const ObservationInfo& info,
                            std::int16_t black, std::int16_t white) {
    // A two-digit year above 45 is read as 19yy, any other as 20yy.
    const int yy = TwoDigits(info.dateObs, 6);
    const int year = yy > 45 ? 1900 + yy : 2000 + yy;
    // day + 32·month + 512·year: "15/03/24" gives 15 + 96 + 1036288 = 1036399, which a float holds
    // exactly.
    const float dateWord = static_cast<float>(TwoDigits(info.dateObs, 0) + 32 * TwoDigits(info.dateObs, 3) + 512 * year);
    // Seconds since midnight: "01:02:03" gives 3723.
    auto seconds = [](const char* t) {
        return static_cast<float>(3600 * TwoDigits(t, 0) + 60 * TwoDigits(t, 3) + TwoDigits(t, 6));
    };
    const std::int32_t px = Thousandths(h.pixelWidth), py = Thousandths(h.pixelHeight);
    const std::int32_t d = std::min(LargestPowerDivisor(px), LargestPowerDivisor(py));

    // Each line starts with its four-digit index and seven blanks; the fixed hex runs are written
    // as they stand, and each %s is the hex spelling of a value.
    Card(out, "0000       %s0000%s00000400000001000000220000001f000000%s%s", SizeBytes(h.width).c_str(),
         SizeBytes(h.height).c_str(), FloatWord(dateWord).c_str(), FloatWord(seconds(info.timeObs)).c_str());
    Card(out, "0001       %s%s00000000102700000a0000000000000000000000%s", FloatWord(seconds(info.startTime)).c_str(),
         FloatWord(static_cast<float>(info.julianDate)).c_str(), IntWord(px / d).c_str());
    Card(out, "0002       %s0000000000000000%s%s02000000%s%s", IntWord(py / d).c_str(),
         FloatWord(info.longitude * 3600.0f).c_str(), FloatWord(info.latitude * 3600.0f).c_str(),
         FloatWord(white / 16384.0f).c_str(), FloatWord(black / 16384.0f).c_str());
    Card(out, "0003       000000000000000000000000000000007900000000000000%s00000000",
         FloatWord(info.exposureTime).c_str());
    Card(out, "0004       %s00000000000000000000000000000000000000000000000000000000",
         FloatWord(info.ccdTemperature).c_str());
}

// The display curve, only when it is not the linear ramp, so that files
// without a stretch keep exactly the cards they always had.
void StretchCards(std::string& out, const DisplayStretch& stretch) {
    // A linear stretch adds no cards at all.
    if (stretch.kind == STRETCH_LINEAR) return;
    Card(out, "STRETCH = '%-8s'           / display curve between black and white",
         stretch.kind == STRETCH_MTF ? "MTF" : "ASINH");
    // Nine significant digits give the float back exactly, and so the same tables.
    Card(out, "STRETCHP= %20.9G / %s", double(stretch.parameter),
         stretch.kind == STRETCH_MTF ? "midtone balance of the curve" : "strength of the curve");
    // Only the MTF curve has a target level, so STRETCHT is written for it alone.
    if (stretch.kind == STRETCH_MTF)
        Card(out, "STRETCHT= %20.9G / background level the balance was chosen for", double(stretch.target));
}

std::string BuildHeader(const CPicture& picture, const PictureHeader& h, const ObservationInfo& info,
                        const ChannelParams& params, const FitsWriteOptions& options) {
    const bool standard = options.standardHeader;
    const PictureMetadata& meta = picture.Metadata();
    const BayerPattern& bayer = picture.Bayer();
    // Kept alive until the function returns, so every Card call below runs inside this scope.
    CLocaleScope cLocale;
    const std::array<std::int16_t, 3> black = params.black.value_or(std::array<std::int16_t, 3>{});
    const std::array<std::int16_t, 3> white = params.white.value_or(std::array<std::int16_t, 3>{});
    const std::array<float, 3> weights = params.weights.value_or(std::array<float, 3>{1.0f, 1.0f, 1.0f});
    // An exponent of 0 is taken as unset and written as the neutral 1.0.
    const float exponent = params.exponent != 0.0f ? params.exponent : 1.0f;
    const bool grey = h.type == BW_IMAGE;
    // Example: an RGB picture with an overlay gets NAXIS 3 and NAXIS3 = 3 + 1 = 4; a grey picture
    // without one gets only NAXIS1 and NAXIS2.
    const int naxis = (grey && !h.hasOverlay) ? 2 : 3;

    std::string out;
    Card(out, "SIMPLE  =                    T");
    Card(out, options.floatSamples ? "BITPIX  =                  -32" : "BITPIX  =                   16");
    Card(out, "NAXIS   =                    %1i", naxis);
    Card(out, "NAXIS1  =                 %4i", h.width);
    Card(out, "NAXIS2  =                 %4i", h.height);
    if (naxis == 3) Card(out, "NAXIS3  =                   %2i", h.layerCount + (h.hasOverlay ? 1 : 0));
    // Float samples are written as physical values, so they need no offset; 16-bit samples carry
    // the picture's zero point, such as 32768.
    Card(out, "BZERO   = %20d", options.floatSamples ? 0 : int(picture.ZeroPoint()));
    Card(out, "BSCALE  =                    1");
    const std::string isoDate = standard ? IsoDateTime(info.dateObs, info.timeObs) : std::string();
    // When the ISO form is empty, or not asked for, the stored date text goes out unchanged.
    Card(out, "DATE-OBS= '%s'", isoDate.empty() ? ToCardText(info.dateObs).c_str() : isoDate.c_str());
    Card(out, "TIME-OBS= '%s'", ToCardText(info.timeObs).c_str());
    Card(out, "STARTIME= '%s'", ToCardText(info.startTime).c_str());
    Card(out, "JULIAN  =           %10.2f", info.julianDate);
    Card(out, "EXPTIME =              %7.2f", double(info.exposureTime));
    Card(out, "ABSTEMP =               %6.2f", double(info.ccdTemperature));
    Card(out, "PIXWIDTH=               %6.2f", double(h.pixelWidth));
    Card(out, "PIXHEIGH=               %6.2f", double(h.pixelHeight));
    Card(out, "LONGITUD=               %6.2f", double(info.longitude));
    Card(out, "LATITUDE=               %6.2f", double(info.latitude));
    // Non-standard headers still get CCD-TEMP when the picture's metadata asks for it.
    if (standard || meta.ccdTempCard) Card(out, "CCD-TEMP=               %6.2f", double(info.ccdTemperature));
    if (standard) {
        Card(out, "XPIXSZ  =               %6.2f", double(h.pixelWidth));
        Card(out, "YPIXSZ  =               %6.2f", double(h.pixelHeight));
    }
    // A mosaic's cards carry the row order themselves (below), so it is said once.
    const bool mosaic = bayer.IsSet() && h.type == BW_IMAGE;
    for (const std::string& card : CaptureCards(meta))
        if (!(mosaic && card.compare(0, 8, "ROWORDER") == 0)) Card(out, "%s", card.c_str());
    if (standard) {
        // The standard form quotes the value; the form at 229 writes it bare.
        Card(out, "CIMGTYPE= '%s'", GetTypeKeyword(h.type).c_str());
        Card(out, h.hasOverlay ? "COVERLAY= 'YES     '" : "COVERLAY= 'NO      '");
    } else {
        Card(out, "CIMGTYPE= %s", GetTypeKeyword(h.type).c_str());
        Card(out, h.hasOverlay ? "COVERLAY= YES" : "COVERLAY= NO");
    }
    // A grey picture has one black and white pair, taken from channel 0; every other type writes
    // all three channels.
    if (grey) {
        Card(out, "BLACKVAL=               %6i", black[0]);
        Card(out, "WHITEVAL=               %6i", white[0]);
    } else {
        Card(out, "BLACKVR =               %6i", black[0]);
        Card(out, "BLACKVG =               %6i", black[1]);
        Card(out, "BLACKVB =               %6i", black[2]);
        Card(out, "WHITEVR =               %6i", white[0]);
        Card(out, "WHITEVG =               %6i", white[1]);
        Card(out, "WHITEVB =               %6i", white[2]);
    }
    Card(out, "WEIGHTR =               %6.3f", double(weights[0]));
    Card(out, "WEIGHTG =               %6.3f", double(weights[1]));
    Card(out, "WEIGHTB =               %6.3f", double(weights[2]));
    Card(out, "EXPONENT=                %5.2f", double(exponent));
    StretchCards(out, params.stretch);
    // The loop also stops at once when comments is null, whatever commentCount says.
    for (int i = 0; i < info.commentCount && info.comments; ++i)
        Card(out, "COMMENT %s", ToCardText(info.comments[i]).c_str());
    if (h.type == LRGB_IMAGE) {
        Card(out, "LRGBBIAL=               %6i", params.lrgbBias[0]);
        Card(out, "LRGBBIAR=               %6i", params.lrgbBias[1]);
        Card(out, "LRGBBIAG=               %6i", params.lrgbBias[2]);
        Card(out, "LRGBBIAB=               %6i", params.lrgbBias[3]);
    }
    if (h.type == USERDEFINED_IMAGE) {
        if (h.layerNames)
            for (int l = 0; l < h.layerCount; ++l) Card(out, "LAYERN%02i= '%s'", l + 1, Quoted(h.layerNames[l]).c_str());
        if (params.matrix)
            for (int l = 0; l < h.layerCount; ++l)
                Card(out, standard ? "MLAYER%02i= ' %8.3f  %8.3f  %8.3f'" : "MLAYER%02i=   %8.3f  %8.3f  %8.3f", l + 1, double((*params.matrix)[0][l]),
                     double((*params.matrix)[1][l]), double((*params.matrix)[2][l]));
    }
    // The compatibility block is written only for RGB and grey pictures, and only without the
    // standard header.
    if ((h.type == RGB_IMAGE || grey) && !standard) {
        Card(out, "         / The folowing parameters provide the compatibility to prior versions: ");
        if (h.type == RGB_IMAGE) {
            Card(out, "PARAM01 = Aufnahmeort: L: %6.2f  B:  %6.2f", double(info.longitude), double(info.latitude));
            Card(out, "PARAM02 = Pixelgr. (micrometer) x: %6.2f  y:  %6.2f", double(h.pixelWidth), double(h.pixelHeight));
            const char* formats[3] = {"PARAM03 = F[1]: %5.2f  %-7s ff 00 00 Dunkel: %6d   Hell: %6d",
                                      "PARAM04 = F[2]: %5.2f  %-7s 00 ff 00 Dunkel: %6d   Hell: %6d",
                                      "PARAM05 = F[3]: %5.2f  %-7s 00 00 ff Dunkel: %6d   Hell: %6d"};
            for (int k = 0; k < 3; ++k)
                Card(out, formats[k], double(weights[k]), ToCardText(h.layerNames[k]).c_str(), black[k], white[k]);
        } else {
            GreyCompatibilityLines(out, h, info, black[0], white[0]);
        }
    }
    // Rows read bottom-up were turned to the sensor's order and go out bottom-up again.
    BayerPattern written = bayer;
    if (meta.bottomUp) written.bottomUp = true;
    AppendFitsBayerCards(out, written, h.type);
    Card(out, "END");
    const std::size_t block = kBlockLength;
    // Rounds up to the next whole block: with 2880-byte blocks, 37 cards (2960 bytes) become 5760
    // bytes.
    out.resize((out.size() + block - 1) / block * block, ' ');
    return out;
}

PictureHeader CheckedHeader(const CPicture& picture) {
    PictureHeader h;
    // Any status other than PR_OK from GetHeader is turned into this message.
    if (picture.GetHeader(&h) != PR_OK) throw CTextException("Unerwarteter Fehler: Code 00051");
    return h;
}

ObservationInfo CheckedInfo(const CPicture& picture) {
    ObservationInfo info;
    if (picture.GetInfo(&info) != PR_OK) throw CTextException("Unerwarteter Fehler: Code 00052");
    return info;
}

// Write loops until every byte is out. It retries on EINTR and treats a zero-byte write as
// failure, so a stalled descriptor cannot loop forever.
class FdSink : public FitsByteSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    void Write(const void* data, std::size_t size) override {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw CTextException(kWriteFailed);
            p += n;
            size -= std::size_t(n);
        }
    }

private:
    int m_fd;
};

// A new file beside `target`, created exclusively; its name is returned in `name`.
int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // The random suffix and leading dot name a hidden file in the target's own directory, so
        // the later rename never leaves that filesystem.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        name = target.parent_path() / ("." + target.filename().string() + suffix);
        // O_EXCL refuses an existing name, so no file already there is reused; mode 0666 is still
        // reduced by the umask.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Any error other than EEXIST returns -1 at once; only name collisions try again, up to
        // 100 times.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::string BuildFitsHeader(const CPicture& picture, const ChannelParams& params, const FitsWriteOptions& options) {
    const PictureHeader h = CheckedHeader(picture);
    // The header check runs first, so its message wins when both records are missing.
    return BuildHeader(picture, h, CheckedInfo(picture), params, options);
}

void WriteFitsRows(const CPicture& description, const ChannelParams& params, const FitsRowSupply& supply,
                   FitsByteSink& sink, const FitsWriteOptions& options) {
    // Header and Info are used unchecked here; WriteFits and SaveFitsFile run the checked getters
    // before calling this.
    const PictureHeader& h = description.Header();
    const std::string header = BuildHeader(description, h, description.Info(), params, options);
    sink.Write(header.data(), header.size());

    const int planes = description.PlaneCount();
    const bool bottomUp = description.Metadata().bottomUp;
    const std::size_t bytesPerSample = options.floatSamples ? 4 : 2;
    const std::size_t rowBytes = std::size_t(h.width) * bytesPerSample;
    // The number of rows that fit in 1 MiB, at least one. A 4000-pixel 16-bit row is 8000 bytes,
    // giving 131 rows per chunk.
    const int chunkRows = static_cast<int>(std::max<std::size_t>(1, (std::size_t(1) << 20) / rowBytes));
    // Sized in 16-bit words for one chunk, which is never more rows than the picture has.
    std::vector<std::uint16_t> buffer(std::size_t(h.width) * std::min<int>(chunkRows, h.height) * bytesPerSample / 2);
    std::vector<const Sample*> rows(std::size_t(std::min<int>(chunkRows, h.height)));
    const float zeroPoint = static_cast<float>(description.ZeroPoint());
    // One step per row of every plane, matching the progress.Step() call in the row loop.
    ProgressScope progress("FITS schreiben", planes * h.height);
    for (int p = 0; p < planes; ++p) {
        for (int y0 = 0; y0 < h.height; y0 += chunkRows) {
            // File rows y0 … y0 + n − 1: the same picture rows, or from the bottom for a bottom-up file.
            const int n = std::min(chunkRows, h.height - y0);
            // Bottom-up files ask for the mirrored strip. With height 1000 and 131 rows, the first
            // chunk requests picture rows 869 … 999.
            supply(p, bottomUp ? h.height - y0 - n : y0, n, rows.data());
            for (int i = 0; i < n; ++i) {
                // The strip is then walked backwards, so the file's first row is picture row 999.
                const Sample* row = rows[std::size_t(bottomUp ? n - 1 - i : i)];
                if (options.floatSamples) {
                    // The physical value as a big-endian single-precision number.
                    auto* out = reinterpret_cast<unsigned char*>(buffer.data()) + std::size_t(i) * rowBytes;
                    for (int x = 0; x < h.width; ++x) {
                        // Adds the zero point to get the physical value: a sample of −32768 with
                        // zero point 32768 is written as 0.0.
                        const std::uint32_t v = __builtin_bswap32(std::bit_cast<std::uint32_t>(float(row[x]) + zeroPoint));
                        std::memcpy(out + 4 * x, &v, 4);
                    }
                } else {
                    // Swapped to big-endian on the way into the buffer: one pass, vector code.
                    std::uint16_t* out = buffer.data() + std::size_t(i) * h.width;
                    const auto* in = reinterpret_cast<const std::uint16_t*>(row);
                    // Swaps the two bytes of every 16-bit sample.
                    for (int x = 0; x < h.width; ++x) out[x] = static_cast<std::uint16_t>((in[x] >> 8) | (in[x] << 8));
                }
                progress.Step();
            }
            // One sink write per chunk, of exactly the n rows filled.
            sink.Write(buffer.data(), rowBytes * n);
        }
    }
    const std::uint64_t dataBytes = std::uint64_t(rowBytes) * h.height * planes;
    // The outer modulo gives 0 padding when the data already ends on a block boundary.
    const std::size_t padding = static_cast<std::size_t>((kBlockLength - dataBytes % kBlockLength) % kBlockLength);
    const std::vector<char> zeros(padding, 0);
    if (padding) sink.Write(zeros.data(), padding);
}

namespace {

// Rows straight from the picture's memory.
FitsRowSupply PictureRows(const PictureHeader& h) {
    // Captures the table of layer row pointers, so the supplied pointers point straight into the
    // picture's memory.
    return [layers = h.layers](int plane, int first, int count, const Sample** rows) {
        for (int i = 0; i < count; ++i) rows[i] = layers[plane][first + i];
    };
}

}  // namespace

void WriteFits(const CPicture& picture, const ChannelParams& params, FitsByteSink& sink, const FitsWriteOptions& options) {
    const PictureHeader h = CheckedHeader(picture);
    // Called only for its exception, so both records are checked before any byte is written.
    CheckedInfo(picture);
    WriteFitsRows(picture, params, PictureRows(h), sink, options);
}

void SaveFitsRowsFile(const std::string& path, const CPicture& description, const ChannelParams& params,
                      const FitsRowSupply& supply, const FitsWriteOptions& options) {
    // Replace what the path points to, not a symbolic link on the way.
    std::error_code ec;
    std::filesystem::path target(path);
    // Resolving the link places the temporary file beside the real file, and the rename then
    // replaces that file while the link itself stays. If resolution fails, the path is used as
    // given.
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::canonical(target, ec);
        if (!ec) target = resolved;
    }
    // A bare file name gets "./" so that parent_path() names the current directory.
    if (target.has_parent_path() == false) target = std::filesystem::path(".") / target;

    std::filesystem::path temp;
    const int fd = CreateTempBeside(target, temp);
    if (fd < 0) throw CTextException(kCreateFailed);
    // Set before close() is called, so a failing close is not closed a second time in the handler.
    bool closed = false;
    try {
        // A replaced file keeps its permissions.
        struct stat old {};
        // Only a regular file's permission bits are copied; a failing fchmod is ignored.
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
        FdSink sink(fd);
        WriteFitsRows(description, params, supply, sink, options);
        closed = true;
        if (::close(fd) != 0) throw CTextException(kWriteFailed);
    } catch (...) {
        if (!closed) ::close(fd);
        // The error code swallows any failure to remove the partial file, and the original
        // exception is rethrown.
        std::filesystem::remove(temp, ec);
        throw;
    }
    // The rename replaces the target in one step, so readers see either the old file or the
    // complete new one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        std::filesystem::remove(temp, ec);
        throw CTextException(kWriteFailed);
    }
}

void SaveFitsFile(const std::string& path, CPicture& picture, const ChannelParams& params,
                  const FitsWriteOptions& options) {
    const PictureHeader h = CheckedHeader(picture);
    CheckedInfo(picture);
    SaveFitsRowsFile(path, picture, params, PictureRows(h), options);
    ObservationInfo* info = nullptr;
    // If the info record cannot be locked, the file is still saved, only the source path is left
    // as it was.
    if (picture.LockInfo(&info) == PR_OK) {
        CopyText(info->sourcePath, path);
        picture.UnlockInfo();
    }
}
