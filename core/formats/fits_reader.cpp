#include "core/formats/fits_reader.h"
#include "core/formats/reader_support.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/common/c_locale.h"
#include "core/common/parallel_chunks.h"
#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/display/stretch.h"
#include "core/formats/fits_bayer.h"
#include "core/formats/fits_card.h"
#include "core/formats/fits_compressed.h"
#include "core/formats/fits_header_cards.h"
#include "core/formats/fits_plain_data.h"
#include "core/formats/fits_values.h"

static_assert(std::endian::native == std::endian::little, "samples are swapped from big-endian unconditionally");

namespace {

using namespace fits;

const char kUnknownFormat[] = "Unbekanntes oder Falsches Dateiformat !";
const char kUnsupported[] = "Kein unterstützter FITS-Standard !";
const char kUnknownBitpix[] = "Es können nur FITS-Daten mit BITPIX 8, 16, 32, 64, -32 oder -64 gelesen werden!";
const char kNoImage[] = "Die FITS-Datei enthält kein Bild (weder im Hauptteil noch in einer Erweiterung)!";
const char kDamagedTiles[] = "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!";
const char kBadScale[] = "Die FITS-Datei hat einen ungültigen Skalierungsfaktor (BSCALE = 0)!";

constexpr int kMaxExtensions = 1000;  // HDUs examined for an image before giving up
constexpr int kMaxAxes = 999;

// Every value the header can set, at its default; each matching card
// overwrites it, so the last card of a keyword wins.
struct HeaderValues {
    char simple = 0;
    long long bitpix = 0;
    long long naxis = 0;
    long long naxis1 = 0, naxis2 = 0, naxis3 = 1;  // kept wide: checked before narrowing
    bool endSeen = false;
    std::uint64_t headerOffset = 0;  // where this HDU's header starts in the file
    std::uint64_t dataOffset = 0;
    std::string date, time, startTime;
    double julian = 0.0;
    float exposure = 0.0f, temperature = 0.0f;
    std::vector<std::string> comments;
    float pixelWidth = 64.0f, pixelHeight = 64.0f;
    // A micrometre card (PIXWIDTH, PIXHEIGH, PARAM02) was seen: it wins over
    // the scaled integers of the hexadecimal lines, which our own writer puts
    // after it, so that a 6.8 µm pixel reads back as 6.8 and not as 68.
    bool pixelWidthInMicrometres = false, pixelHeightInMicrometres = false;
    float hexPixelWidth = 0.0f, hexPixelHeight = 0.0f;
    bool hexPixelWidthSeen = false, hexPixelHeightSeen = false;
    float longitude = 0.0f, latitude = 0.0f;
    float exponent = 1.0f;
    std::array<float, 3> weights{};
    std::array<std::int16_t, 3> black{}, white{};
    std::array<std::int16_t, 4> bias{};
    ImageType type = NO_IMAGE;
    bool overlay = false;
    std::array<std::optional<std::string>, kMaxUserLayers> names;  // none: "Layer #nn"
    MappingMatrix matrix = DefaultMappingMatrix();

    // Scaling of the stored values and the shape of the HDU's data.
    double bzero = 0.0, bscale = 1.0;
    std::string xtension;               // empty in the primary header
    bool zimage = false;                // a tile-compressed image in a binary table
    long long zbitpix = 0, znaxis = 0;
    std::array<long long, 3> znaxes{0, 0, 1};
    std::array<long long, 3> ztile{-1, -1, -1};  // -1: not given
    std::array<long long, kMaxAxes + 1> axes{};  // NAXISn, for the size of the data to skip
    long long pcount = 0, gcount = 1;
    PictureMetadata meta;
    DisplayStretch stretch;
};

// Starts the header of an extension from the primary's values: observation
// and capture keywords of the primary hold for the extension too (unless it
// has its own), the description of the data does not.
HeaderValues InheritedValues(const HeaderValues& primary) {
    HeaderValues h = primary;
    const HeaderValues fresh;
    h.simple = fresh.simple;
    h.bitpix = fresh.bitpix;
    h.naxis = fresh.naxis;
    h.naxis1 = fresh.naxis1;
    h.naxis2 = fresh.naxis2;
    h.naxis3 = fresh.naxis3;
    h.endSeen = false;
    h.dataOffset = 0;
    h.bzero = fresh.bzero;
    h.bscale = fresh.bscale;
    h.xtension.clear();
    h.zimage = false;
    h.zbitpix = h.znaxis = 0;
    h.znaxes = fresh.znaxes;
    h.ztile = fresh.ztile;
    h.axes = fresh.axes;
    h.pcount = fresh.pcount;
    h.gcount = fresh.gcount;
    return h;
}

// --- column fields (columns counted from 0, both ends included) ---

std::string Columns(const char* card, int from, int to) { return std::string(card + from, card + to + 1); }

// Like atoi: leading blanks, an optional sign, digits; anything after them is
// ignored; saturates instead of overflowing.
long long IntField(const char* card, int from, int to) {
    int i = from;
    while (i <= to && (card[i] == ' ' || card[i] == '\t')) ++i;
    bool negative = false;
    if (i <= to && (card[i] == '+' || card[i] == '-')) negative = card[i++] == '-';
    long long value = 0;
    for (; i <= to && card[i] >= '0' && card[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (card[i] - '0'), 1LL << 40);
    return negative ? -value : value;
}

std::int16_t ClampToSample(long long v) {
    return static_cast<std::int16_t>(std::clamp<long long>(v, -32768, 32767));
}

// Like atof (in the C locale); a value that is not finite reads as 0.
double RealField(const char* card, int from, int to) {
    const std::string text = Columns(card, from, to);
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

float ToFloat(double v) { return (std::isfinite(v) && std::fabs(v) <= FLT_MAX) ? static_cast<float>(v) : 0.0f; }
float RealFloat(const char* card, int from, int to) { return ToFloat(RealField(card, from, to)); }

float HexFloat(const char* card, int column) {
    const float f = BitsToFloat(ParseHexWord(card + column));
    return std::isfinite(f) ? f : 0.0f;
}
float HexInteger(const char* card, int column) {
    return static_cast<float>(static_cast<std::int32_t>(ParseHexWord(card + column)));
}
// trunc(f × 16384) of a grey black or white word, kept inside the sample range.
std::int16_t HexLevel(const char* card, int column) {
    const float scaled = HexFloat(card, column) * 16384.0f;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// The quoted date or time: up to 8 characters after the opening quote,
// ending early at the closing quote.
std::string ShortString(const char* card) {
    int end = 11;
    while (end <= 18 && card[end] != '\'') ++end;
    return HeaderTextToUtf8(card + 11, end - 11, 8, 8);
}

// The word from column `from` up to the first character at or below blank
// that stands at or after column `searchFrom`.
std::string Word(const char* card, int from, int searchFrom) {
    int end = searchFrom;
    while (end < kCardLength && static_cast<unsigned char>(card[end]) > ' ') ++end;
    return std::string(card + from, card + end);
}

void SetAll(std::array<std::int16_t, 3>& a, std::int16_t v) { a = {v, v, v}; }

// --- card handlers ---

using CardHandler = void (*)(HeaderValues&, const char*);

void OnSimple(HeaderValues& h, const char* c) {
    h.simple = 0;
    for (int i = 10; i <= 34; ++i)
        if (static_cast<unsigned char>(c[i]) > ' ') { h.simple = c[i]; break; }
}

void OnComment(HeaderValues& h, const char* c) {
    if (h.comments.size() >= kMaxComments) return;
    const int from = c[8] != ' ' ? 8 : 9;
    std::string text = HeaderTextToUtf8(c + from, kCardLength - from, kCommentLength, kCommentLength);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    h.comments.push_back(std::move(text));
}

void OnImageType(HeaderValues& h, const char* c) {
    // The program's own unquoted word, or a standard string value.
    const std::string word = HasStringValue(c) ? StringValue(c) : Word(c, 10, 14);
    for (ImageType t = BW_IMAGE; t <= CMYK_IMAGE; ++t)
        if (word == GetTypeKeyword(t)) h.type = t;
    if (word == GetTypeKeyword(NO_IMAGE)) h.type = NO_IMAGE;
}

void OnOverlay(HeaderValues& h, const char* c) {
    const std::string word = HasStringValue(c) ? StringValue(c) : Word(c, 10, 10);
    h.overlay = word.size() == 3 && std::toupper(static_cast<unsigned char>(word[0])) == 'Y' &&
                std::toupper(static_cast<unsigned char>(word[1])) == 'E' &&
                std::toupper(static_cast<unsigned char>(word[2])) == 'S';
}

// The old form "dd/mm/yy", or the ISO form "2007-05-08T01:29:41.25", which
// also gives the time.
void OnDateObs(HeaderValues& h, const char* c) {
    std::string date, time;
    if (ParseIsoDateTime(StringValue(c), date, time)) {
        h.date = date;
        if (!time.empty()) h.time = time;
    } else {
        h.date = ShortString(c);
    }
}

// A logical value: the first character above blank from column 10 is T.
bool LogicalValue(const char* c) {
    for (int i = 10; i < kCardLength; ++i)
        if (static_cast<unsigned char>(c[i]) > ' ') return c[i] == 'T';
    return false;
}

// NAXISn of any axis, kept for the size of the data an extension search skips.
void RecordAxis(HeaderValues& h, const char* c) {
    int n = 0, i = 5;
    for (; i < 8 && c[i] >= '0' && c[i] <= '9'; ++i) n = n * 10 + (c[i] - '0');
    for (; i < 8; ++i)
        if (c[i] != ' ') return;
    if (n >= 1 && n <= kMaxAxes) h.axes[n] = IntField(c, 10, 34);
}

void OnLayerName(HeaderValues& h, const char* c) {
    const long long n = IntField(c, 6, 7);
    if (n < 1 || n > kMaxUserLayers) return;
    // Up to the closing quote; a doubled quote stands for one quote, as the
    // writer escapes it.
    std::string raw;
    for (int i = 11; i <= 78; ++i) {
        if (c[i] == '\'') {
            if (i < 78 && c[i + 1] == '\'') { raw += '\''; ++i; continue; }
            break;
        }
        raw += c[i];
    }
    h.names[n - 1] = HeaderTextToUtf8(raw.data(), raw.size(), kMaxLayerNameLength, kMaxLayerNameLength);
}

void OnMatrixLayer(HeaderValues& h, const char* c) {
    const long long n = IntField(c, 6, 7);
    if (n < 1 || n > kMaxUserLayers) return;
    h.matrix[0][n - 1] = RealFloat(c, 12, 20);
    h.matrix[1][n - 1] = RealFloat(c, 22, 30);
    h.matrix[2][n - 1] = RealFloat(c, 32, 40);
}

void OnChannelParam(HeaderValues& h, const char* c, int k) {
    h.weights[k] = RealFloat(c, 16, 20);
    h.black[k] = ClampToSample(IntField(c, 48, 54));
    h.white[k] = ClampToSample(IntField(c, 63, 69));
}

void OnHex1(HeaderValues& h, const char* c) {
    h.hexPixelWidth = HexInteger(c, 67);
    h.hexPixelWidthSeen = true;
}

void OnHex2(HeaderValues& h, const char* c) {
    h.longitude = HexFloat(c, 35) / 3600.0f;
    h.latitude = HexFloat(c, 43) / 3600.0f;
    SetAll(h.white, HexLevel(c, 59));
    SetAll(h.black, HexLevel(c, 67));
    h.hexPixelHeight = HexInteger(c, 11);
    h.hexPixelHeightSeen = true;
}

void OnStretchKind(HeaderValues& h, const char* c) {
    std::string kind = ShortString(c);
    while (!kind.empty() && kind.back() == ' ') kind.pop_back();
    for (char& ch : kind) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // An unknown curve is read as the linear ramp.
    h.stretch.kind = kind == "MTF" ? STRETCH_MTF : kind == "ASINH" ? STRETCH_ASINH : STRETCH_LINEAR;
}

struct CardRule {
    const char* keyword;  // padded with blanks to 8 characters when compared
    CardHandler handler;
};

const CardRule kRules[] = {
    {"SIMPLE", OnSimple},
    {"BITPIX", [](HeaderValues& h, const char* c) { h.bitpix = IntField(c, 10, 34); }},
    {"NAXIS", [](HeaderValues& h, const char* c) { h.naxis = IntField(c, 10, 34); }},
    {"NAXIS1", [](HeaderValues& h, const char* c) { h.naxis1 = IntField(c, 10, 34); }},
    {"NAXIS2", [](HeaderValues& h, const char* c) { h.naxis2 = IntField(c, 10, 34); }},
    {"NAXIS3", [](HeaderValues& h, const char* c) { h.naxis3 = IntField(c, 10, 34); }},
    {"DATE-OBS", OnDateObs},
    {"DATE", [](HeaderValues& h, const char* c) { h.date = ShortString(c); }},
    {"TIME-OBS", [](HeaderValues& h, const char* c) { h.time = ShortString(c); }},
    {"STARTIME", [](HeaderValues& h, const char* c) { h.startTime = ShortString(c); }},
    {"JULIAN", [](HeaderValues& h, const char* c) { h.julian = RealField(c, 11, 41); }},
    {"EXPTIME", [](HeaderValues& h, const char* c) { h.exposure = RealFloat(c, 11, 30); }},
    {"EXPOSURE", [](HeaderValues& h, const char* c) { h.exposure = ToFloat(NumberValue(c)); }},
    {"ITIME", [](HeaderValues& h, const char* c) { h.exposure = ToFloat(NumberValue(c)); }},
    {"XPIXSZ", [](HeaderValues& h, const char* c) { h.pixelWidth = ToFloat(NumberValue(c)); h.pixelWidthInMicrometres = true; }},
    {"YPIXSZ", [](HeaderValues& h, const char* c) { h.pixelHeight = ToFloat(NumberValue(c)); h.pixelHeightInMicrometres = true; }},
    {"BZERO", [](HeaderValues& h, const char* c) { h.bzero = NumberValue(c); }},
    {"BSCALE", [](HeaderValues& h, const char* c) { h.bscale = NumberValue(c); }},
    {"XTENSION", [](HeaderValues& h, const char* c) { h.xtension = StringValue(c); }},
    {"PCOUNT", [](HeaderValues& h, const char* c) { h.pcount = IntField(c, 10, 34); }},
    {"GCOUNT", [](HeaderValues& h, const char* c) { h.gcount = IntField(c, 10, 34); }},
    {"ZIMAGE", [](HeaderValues& h, const char* c) { h.zimage = LogicalValue(c); }},
    {"ZBITPIX", [](HeaderValues& h, const char* c) { h.zbitpix = IntField(c, 10, 34); }},
    {"ZNAXIS", [](HeaderValues& h, const char* c) { h.znaxis = IntField(c, 10, 34); }},
    {"ZNAXIS1", [](HeaderValues& h, const char* c) { h.znaxes[0] = IntField(c, 10, 34); }},
    {"ZNAXIS2", [](HeaderValues& h, const char* c) { h.znaxes[1] = IntField(c, 10, 34); }},
    {"ZNAXIS3", [](HeaderValues& h, const char* c) { h.znaxes[2] = IntField(c, 10, 34); }},
    {"ZTILE1", [](HeaderValues& h, const char* c) { h.ztile[0] = IntField(c, 10, 34); }},
    {"ZTILE2", [](HeaderValues& h, const char* c) { h.ztile[1] = IntField(c, 10, 34); }},
    {"ZTILE3", [](HeaderValues& h, const char* c) { h.ztile[2] = IntField(c, 10, 34); }},
    {"ABSTEMP", [](HeaderValues& h, const char* c) { h.temperature = RealFloat(c, 11, 34); }},
    {"CCD-TEMP", [](HeaderValues& h, const char* c) { h.temperature = RealFloat(c, 11, 34); h.meta.ccdTempCard = true; }},
    {"TEMPERAT", [](HeaderValues& h, const char* c) { h.temperature = RealFloat(c, 11, 34); }},
    {"PIXWIDTH", [](HeaderValues& h, const char* c) { h.pixelWidth = RealFloat(c, 11, 30); h.pixelWidthInMicrometres = true; }},
    {"PIXHEIGH", [](HeaderValues& h, const char* c) { h.pixelHeight = RealFloat(c, 11, 30); h.pixelHeightInMicrometres = true; }},
    {"LONGITUD", [](HeaderValues& h, const char* c) { h.longitude = RealFloat(c, 11, 30); }},
    {"LATITUDE", [](HeaderValues& h, const char* c) { h.latitude = RealFloat(c, 11, 30); }},
    {"EXPONENT", [](HeaderValues& h, const char* c) { h.exponent = RealFloat(c, 11, 30); }},
    {"STRETCH", OnStretchKind},
    {"STRETCHP", [](HeaderValues& h, const char* c) { h.stretch.parameter = RealFloat(c, 11, 30); }},
    {"STRETCHT", [](HeaderValues& h, const char* c) { h.stretch.target = RealFloat(c, 11, 30); }},
    {"WEIGHTR", [](HeaderValues& h, const char* c) { h.weights[0] = RealFloat(c, 11, 30); }},
    {"WEIGHTG", [](HeaderValues& h, const char* c) { h.weights[1] = RealFloat(c, 11, 30); }},
    {"WEIGHTB", [](HeaderValues& h, const char* c) { h.weights[2] = RealFloat(c, 11, 30); }},
    {"BLACKVR", [](HeaderValues& h, const char* c) { h.black[0] = ClampToSample(IntField(c, 11, 30)); }},
    {"BLACKVG", [](HeaderValues& h, const char* c) { h.black[1] = ClampToSample(IntField(c, 11, 30)); }},
    {"BLACKVB", [](HeaderValues& h, const char* c) { h.black[2] = ClampToSample(IntField(c, 11, 30)); }},
    {"WHITEVR", [](HeaderValues& h, const char* c) { h.white[0] = ClampToSample(IntField(c, 11, 30)); }},
    {"WHITEVG", [](HeaderValues& h, const char* c) { h.white[1] = ClampToSample(IntField(c, 11, 30)); }},
    {"WHITEVB", [](HeaderValues& h, const char* c) { h.white[2] = ClampToSample(IntField(c, 11, 30)); }},
    {"BLACKVAL", [](HeaderValues& h, const char* c) { SetAll(h.black, ClampToSample(IntField(c, 11, 30))); }},
    {"WHITEVAL", [](HeaderValues& h, const char* c) { SetAll(h.white, ClampToSample(IntField(c, 11, 30))); }},
    {"LRGBBIAL", [](HeaderValues& h, const char* c) { h.bias[0] = ClampToSample(IntField(c, 11, 30)); }},
    {"LRGBBIAR", [](HeaderValues& h, const char* c) { h.bias[1] = ClampToSample(IntField(c, 11, 30)); }},
    {"LRGBBIAG", [](HeaderValues& h, const char* c) { h.bias[2] = ClampToSample(IntField(c, 11, 30)); }},
    {"LRGBBIAB", [](HeaderValues& h, const char* c) { h.bias[3] = ClampToSample(IntField(c, 11, 30)); }},
    {"COMMENT", OnComment},
    {"CIMGTYPE", OnImageType},
    {"COVERLAY", OnOverlay},
    {"PARAM01", [](HeaderValues& h, const char* c) { h.longitude = RealFloat(c, 26, 31); h.latitude = RealFloat(c, 38, 43); }},
    {"PARAM02", [](HeaderValues& h, const char* c) {
         h.pixelWidth = RealFloat(c, 35, 40);
         h.pixelHeight = RealFloat(c, 47, 52);
         h.pixelWidthInMicrometres = h.pixelHeightInMicrometres = true;
     }},
    {"PARAM03", [](HeaderValues& h, const char* c) { OnChannelParam(h, c, 0); }},
    {"PARAM04", [](HeaderValues& h, const char* c) { OnChannelParam(h, c, 1); }},
    {"PARAM05", [](HeaderValues& h, const char* c) { OnChannelParam(h, c, 2); }},
    {"0001", OnHex1},
    {"0002", OnHex2},
};

// Case-insensitive comparison of the card's first `length` characters with
// `keyword` padded with blanks.
bool KeywordIs(const char* card, const char* keyword, int length = 8) {
    for (int i = 0; i < length; ++i) {
        const char want = *keyword ? *keyword++ : ' ';
        if (std::toupper(static_cast<unsigned char>(card[i])) != want) return false;
    }
    return true;
}

// Returns false at the END card.
bool InterpretCard(HeaderValues& h, const char* card) {
    if (KeywordIs(card, "END")) return false;
    if (KeywordIs(card, "LAYERN", 6)) { OnLayerName(h, card); return true; }
    if (KeywordIs(card, "MLAYER", 6)) { OnMatrixLayer(h, card); return true; }
    if (KeywordIs(card, "NAXIS", 5)) RecordAxis(h, card);
    if (ReadCaptureCard(card, h.meta)) return true;
    for (const CardRule& rule : kRules)
        if (KeywordIs(card, rule.keyword)) { rule.handler(h, card); break; }
    return true;
}

// The header that starts at `base`, read over the values in `h`.
HeaderValues ParseHeader(ByteSource& source, std::uint64_t base = 0, HeaderValues h = {}) {
    h.headerOffset = base;
    std::vector<char> block(kBlockLength);
    for (int b = 0; b < kMaxHeaderBlocks && !h.endSeen; ++b) {
        const std::size_t got = source.ReadAt(base + std::uint64_t(b) * kBlockLength, block.data(), kBlockLength);
        const std::size_t cards = got / kCardLength;  // a cut-off card is not examined
        for (std::size_t i = 0; i < cards; ++i) {
            if (!InterpretCard(h, block.data() + i * kCardLength)) {
                h.endSeen = true;
                h.dataOffset = base + std::uint64_t(b + 1) * kBlockLength;
                break;
            }
        }
        if (got < std::size_t(kBlockLength)) break;
    }
    if (h.hexPixelWidthSeen && !h.pixelWidthInMicrometres) h.pixelWidth = h.hexPixelWidth;
    if (h.hexPixelHeightSeen && !h.pixelHeightInMicrometres) h.pixelHeight = h.hexPixelHeight;
    return h;
}

// The checks in the order of their precedence: a later failing check's
// message replaces an earlier one's.
// An extension is not asked for SIMPLE.
void Validate(const HeaderValues& h, bool extension = false) {
    const char* message = nullptr;
    if (h.bitpix != 8 && h.bitpix != 16 && h.bitpix != 32 && h.bitpix != 64 && h.bitpix != -32 && h.bitpix != -64)
        message = kUnknownBitpix;
    if (h.naxis != 2 && h.naxis != 3) message = kUnsupported;
    if (!extension && h.simple != 'T' && h.simple != 't') message = kUnsupported;
    if (!h.endSeen) message = kUnknownFormat;
    if (message) throw CTextException(message);
    if (h.bscale == 0.0) throw CTextException(kBadScale);
}

// The bytes of the HDU's data, padded to whole blocks; nullopt when the
// header's sizes are absurd.
std::optional<std::uint64_t> PaddedDataBytes(const HeaderValues& h) {
    if (h.naxis <= 0) return 0;
    if (h.naxis > kMaxAxes || h.pcount < 0 || h.gcount < 0) return std::nullopt;
    unsigned __int128 n = 1;
    const unsigned __int128 limit = std::uint64_t(1) << 60;
    for (long long i = 1; i <= h.naxis; ++i) {
        if (h.axes[i] < 0) return std::nullopt;
        n *= std::uint64_t(h.axes[i]);
        if (n > limit) return std::nullopt;
    }
    n = (n * std::uint64_t(std::llabs(h.bitpix) / 8) + std::uint64_t(h.pcount)) * std::uint64_t(h.gcount);
    if (n > limit) return std::nullopt;
    return std::uint64_t((n + kBlockLength - 1) / kBlockLength * kBlockLength);
}

// A primary HDU without an image: the first image extension, or a
// tile-compressed image (its header then describes the image by the
// Z-keywords, which replace the table's). `hdu` says which HDU was taken.
HeaderValues FindImageExtension(ByteSource& source, const HeaderValues& primary, int& hdu) {
    HeaderValues current = primary;
    for (hdu = 1; hdu <= kMaxExtensions; ++hdu) {
        const std::optional<std::uint64_t> size = PaddedDataBytes(current);
        if (!size) throw CTextException(kNoImage);
        HeaderValues h = ParseHeader(source, current.dataOffset + *size, InheritedValues(primary));
        if (!h.endSeen || h.xtension.empty()) throw CTextException(kNoImage);
        if (h.xtension == "BINTABLE" && h.zimage) {
            // Tiles far larger than the image would only make the library
            // allocate what the image never needs (writers do round a tile
            // up to the longest axis).
            const long long longest = std::max({1LL, h.znaxes[0], h.znaxes[1], h.znaxes[2]});
            for (int i = 0; i < 3; ++i)
                if (h.ztile[i] != -1 && (h.ztile[i] < 1 || h.ztile[i] > longest)) throw CTextException(kDamagedTiles);
            HeaderValues image = h;
            image.bitpix = h.zbitpix;
            image.naxis = h.znaxis;
            image.naxis1 = h.znaxes[0];
            image.naxis2 = h.znaxes[1];
            image.naxis3 = h.znaxes[2];
            return image;
        }
        if (h.xtension == "IMAGE" && h.naxis >= 2) return h;
        current = h;
    }
    throw CTextException(kNoImage);
}

// --- samples ---

// Physical values of a compressed image.
PhysicalRowReader CompressedPhysicalRows(CompressedFitsImage& image, int width, int height) {
    return [&image, width, height](int plane, int y0, int rows, double* out) {
        image.ReadPhysical((std::int64_t(plane) * height + y0) * width, std::int64_t(rows) * width, out);
    };
}

// The stored values of a compressed 8- or 16-bit image, whole tile rows per
// call (a tile is decompressed once), the tiles on every thread through a
// view of its own. Progress steps once per row.
void ReadStoredTiles(CompressedFitsImage& image, const HeaderValues& h, Sample*** layers, int planes, int width,
                     int height, ProgressScope& progress);

// Where the samples of the HDU's data lie and how they are stored.
PlainFitsLayout LayoutOf(const HeaderValues& h, int planes) {
    PlainFitsLayout l;
    l.dataOffset = h.dataOffset;
    l.width = static_cast<int>(h.naxis1);
    l.height = static_cast<int>(h.naxis2);
    l.planes = planes;
    l.bitpix = static_cast<int>(h.bitpix);
    l.bscale = h.bscale;
    l.bzero = h.bzero;
    return l;
}

// The rows of one tile of a compressed image (its tiles are read whole, so
// that none is decompressed twice in a pass). Checks that the buffer for
// them can be had.
int TileRows(const HeaderValues& h, int height) {
    const int rows = static_cast<int>(std::clamp<long long>(h.ztile[1], 1, height));
    if (!velorium::CanAllocate(std::uint64_t(rows) * std::uint64_t(std::max<long long>(1, h.znaxes[0])) * 8))
        throw CTextException(readermsg::kNoMemory);
    return rows;
}

void ReadStoredTiles(CompressedFitsImage& image, const HeaderValues& h, Sample*** layers, int planes, int width,
                     int height, ProgressScope& progress) {
    const int chunk = TileRows(h, height);
    const int views = image.OpenViews(omp_get_max_threads());
    std::vector<std::vector<Sample>> buffers(std::size_t(views), std::vector<Sample>(std::size_t(width) * chunk));
    const int chunks = (height + chunk - 1) / chunk;
    std::atomic<bool> damaged{false};
    auto rowsOf = [&](int c) { return std::min(chunk, height - (c % chunks) * chunk); };
    ForEachChunkInParallel(planes * chunks, [&](int c) {
        const int view = omp_get_thread_num();
        std::vector<Sample>& rows = buffers[std::size_t(view)];
        const int p = c / chunks, y0 = (c % chunks) * chunk, n = rowsOf(c);
        try {
            image.ReadStored((std::int64_t(p) * height + y0) * width, std::int64_t(n) * width, rows.data(), view);
        } catch (const CTextException&) {
            damaged = true;
            return;
        }
        for (int i = 0; i < n; ++i) std::copy_n(rows.data() + std::size_t(i) * width, width, layers[p][y0 + i]);
    }, rowsOf, [&](int n) {
        for (int i = 0; i < n; ++i) progress.Step();
    }, views);
    if (damaged) throw CTextException(kDamagedTiles);
}

void FlipRows(Sample** rows, int width, int height) {
    for (int y = 0; y < height / 2; ++y) std::swap_ranges(rows[y], rows[y] + width, rows[height - 1 - y]);
}

// The row table of a plane in the file's order: a bottom-up file's first
// row is the picture's last.
std::vector<Sample*> FileOrderRows(Sample* const* rows, int count, bool bottomUp) {
    std::vector<Sample*> out(rows, rows + count);
    if (bottomUp) std::reverse(out.begin(), out.end());
    return out;
}

// The header of the image HDU of a FITS file (the primary one, or the first
// image extension when the primary holds none), checked; `hdu` says which.
HeaderValues ReadImageHeader(ByteSource& source, int& hdu) {
    HeaderValues h;
    hdu = 0;
    {
        CLocaleScope cLocale;
        h = ParseHeader(source);
        // A primary HDU without data (observatory files, every compressed
        // file) hands over to the first image extension.
        if (h.endSeen && (h.simple == 'T' || h.simple == 't') && h.naxis == 0) h = FindImageExtension(source, h, hdu);
    }
    Validate(h, hdu != 0);
    return h;
}

// Gives `picture` the type, size, layers and pixel size the header
// describes, without samples; returns the planes the file holds.
long long ShapePicture(const HeaderValues& h, CPicture& picture) {
    // A NAXIS3 card only counts in a three-axis header.
    const long long planes = h.naxis == 3 ? h.naxis3 : 1;
    ImageType type = h.type;
    if (type == NO_IMAGE) type = planes == 1 ? BW_IMAGE : planes == 3 ? RGB_IMAGE : USERDEFINED_IMAGE;
    const long long userLayers = planes - (h.overlay ? 1 : 0);

    // Sizes are checked at full width before they are narrowed to 16 bits.
    if (h.naxis1 < kMinPictureSize || h.naxis1 > kMaxPictureSize || h.naxis2 < kMinPictureSize ||
        h.naxis2 > kMaxPictureSize || planes < 1 || planes > 65535 ||
        (type == USERDEFINED_IMAGE && (userLayers < 1 || userLayers > kMaxUserLayers)))
        throw CTextException(readermsg::kBadSize);
    const char* names[kMaxUserLayers];
    for (int i = 0; i < kMaxUserLayers; ++i) names[i] = h.names[i] ? h.names[i]->c_str() : nullptr;
    if (picture.Create(static_cast<std::uint16_t>(h.naxis1), static_cast<std::uint16_t>(h.naxis2), type, h.overlay,
                       static_cast<std::uint16_t>(std::max(0LL, userLayers)), names) == 0)
        throw CTextException(readermsg::kBadSize);
    picture.SetPixelSize(h.pixelWidth, h.pixelHeight);
    return planes;
}

// The zero point of samples read from plain or compressed data.
std::int32_t ZeroPointOf(const HeaderValues& h) {
    return PlainKindOf(LayoutOf(h, 1)) == PlainSampleKind::Stored ? static_cast<std::int32_t>(h.bzero)
                                                                     : kUnsignedZeroPoint;
}

void FillObservationInfo(CPicture& picture, const HeaderValues& h, const std::string& sourcePath) {
    InfoLock info(picture);
    info->exposureTime = h.exposure;
    info->ccdTemperature = h.temperature;
    info->longitude = h.longitude;
    info->latitude = h.latitude;
    info->julianDate = h.julian;
    CopyText(info->dateObs, h.date);
    CopyText(info->timeObs, h.time);
    CopyText(info->startTime, h.startTime);
    CopyText(info->sourcePath, sourcePath);
    picture.SetComments(h.comments);
}

void StoreChannelParams(CPicture& picture, const HeaderValues& h) {
    ChannelParams& p = picture.StoredParams();
    p.Reset();
    p.lrgbBias = h.bias;
    p.exponent = h.exponent;
    if (picture.Header().type == USERDEFINED_IMAGE) p.matrix = h.matrix;
    if (h.black[0] != 0 || h.white[0] != 0) {
        p.black = h.black;
        p.white = h.white;
    }
    // A damaged curve (balance outside (0, 1), strength ≤ 0) is dropped.
    if (IsValidStretch(h.stretch)) p.stretch = h.stretch;
    if (h.weights[0] != 0.0f) {
        std::array<float, 3> w = h.weights;
        for (float& v : w)
            if (v == 0.0f) v = 1.0f;
        p.weights = w;
    }
}

// Everything the header says beside type and size: observation record and
// comments, mosaic, capture cards, zero point and display parameters. The
// data's conversion (for mapped kinds) is added once the data is read.
void DescribePicture(ByteSource& source, const HeaderValues& h, int hdu, const std::string& sourcePath,
                     CPicture& picture) {
    FillObservationInfo(picture, h, sourcePath);
    BayerPattern bayer = ReadFitsBayerCards(source, picture.Header().type == BW_IMAGE);
    // Rows of a bottom-up file stand in the sensor's order once read: its mosaic is read top-down.
    if (h.meta.bottomUp && bayer.bottomUp) bayer.bottomUp = false;
    picture.SetBayer(bayer);
    PictureMetadata meta = h.meta;
    meta.hdu = hdu;
    meta.compressed = h.zimage;
    picture.Metadata() = meta;
    picture.SetZeroPoint(ZeroPointOf(h));
    StoreChannelParams(picture, h);
}

}  // namespace

bool LooksLikeFits(const std::uint8_t* data, std::size_t size) {
    return size >= 9 && std::memcmp(data, "SIMPLE  =", 9) == 0;
}

void ReadFits(ByteSource& source, const std::string& sourcePath, CPicture& picture, ReadWarnings* warnings) {
    int hdu = 0;
    const HeaderValues h = ReadImageHeader(source, hdu);
    const long long planes = ShapePicture(h, picture);
    const int width = picture.Header().width, height = picture.Header().height;
    if (picture.AllocateLayers(false) != PR_OK) throw CTextException(readermsg::kNoMemory);
    DescribePicture(source, h, hdu, sourcePath, picture);
    const bool bottomUp = h.meta.bottomUp;

    HeaderLock lock(picture);
    const PictureHeader& header = lock.Header();
    const int planesToRead = static_cast<int>(std::min<long long>(planes, picture.PlaneCount()));
    long long missingRows = 0;
    const PlainFitsLayout layout = LayoutOf(h, planesToRead);
    const PlainSampleKind kind = PlainKindOf(layout);
    const bool stored = kind == PlainSampleKind::Stored;
    const bool ranged32 = !h.zimage && kind == PlainSampleKind::Ranged32;
    // The 32-bit mapping steps every second row of its two passes, the
    // general mapping every row of each.
    ProgressScope progress("FITS öffnen", planesToRead * height * (stored || ranged32 ? 1 : 2));
    if (h.zimage) {
        CompressedFitsImage compressed(source, hdu, CompressedShape{width, height, planesToRead});
        if (stored) {
            ReadStoredTiles(compressed, h, header.layers, planesToRead, width, height, progress);
        } else {
            SampleConversion c = ConvertPhysicalPlanes(CompressedPhysicalRows(compressed, width, height),
                                                       header.layers, planesToRead, width, height, TileRows(h, height));
            c.sourceBitpix = static_cast<int>(h.bitpix);
            picture.Metadata().conversion = c;
        }
        if (bottomUp)
            for (int p = 0; p < planesToRead; ++p) FlipRows(header.layers[p], width, height);
    } else {
        PlainFitsData data(layout);
        // The 32-bit mapping steps for every second row of a plane in each pass.
        std::vector<int> rowsDone(std::size_t(planesToRead), 0);
        const PlainRowsDone step = [&](int plane, int n) {
            int& done = rowsDone[std::size_t(plane)];
            const int before = ranged32 ? (done + 1) / 2 : done;
            done += n;
            for (int i = before; i < (ranged32 ? (done + 1) / 2 : done); ++i) progress.Step();
        };
        data.FindRange(source, step);
        std::fill(rowsDone.begin(), rowsDone.end(), 0);
        for (int p = 0; p < planesToRead; ++p)
            missingRows +=
                data.ReadRows(source, p, 0, height, FileOrderRows(header.layers[p], height, bottomUp).data(), step);
        if (!stored) picture.Metadata().conversion = data.Conversion();
    }
    NoteMissingRows(warnings, missingRows, static_cast<long long>(planesToRead) * height);
}

void ReadFitsMemory(const void* data, std::size_t size, const std::string& sourcePath, CPicture& picture,
                    ReadWarnings* warnings) {
    MemoryByteSource source(data, size);
    ReadFits(source, sourcePath, picture, warnings);
}

void ReadFitsFile(const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    FileByteSource source(path);
    if (!source.IsOpen()) throw CTextException(readermsg::kCannotOpen);
    ReadFits(source, path, picture, warnings);
}

std::string ReadFitsImageHeaders(const std::string& path) {
    FileByteSource source(path);
    if (!source.IsOpen()) return {};
    const auto bytesOf = [&source](const HeaderValues& h) {
        std::string bytes(std::size_t(h.dataOffset - h.headerOffset), '\0');
        bytes.resize(source.ReadAt(h.headerOffset, bytes.data(), bytes.size()));
        return bytes;
    };
    try {
        CLocaleScope cLocale;
        const HeaderValues primary = ParseHeader(source);
        if (!primary.endSeen) return {};
        std::string out = bytesOf(primary);
        // As ReadImageHeader: a primary HDU without data hands over to the first image extension.
        if ((primary.simple == 'T' || primary.simple == 't') && primary.naxis == 0) {
            int hdu = 0;
            out += bytesOf(FindImageExtension(source, primary, hdu));
        }
        return out;
    } catch (const CTextException&) {
        return {};
    }
}

struct FitsRowReader::Impl {
    std::string path;
    HeaderValues header;
    CPicture shape;
    int planesInFile = 0;
    std::unique_ptr<PlainFitsData> data;
    long long missingRows = 0;
};

FitsRowReader::FitsRowReader(const std::string& path) : m(std::make_unique<Impl>()) {
    // The file is opened for each read rather than held open: a stack may
    // keep a reader for each of thousands of exposures.
    m->path = path;
    FileByteSource source(path);
    if (!source.IsOpen()) throw CTextException(readermsg::kCannotOpen);
    int hdu = 0;
    m->header = ReadImageHeader(source, hdu);
    const long long planes = ShapePicture(m->header, m->shape);
    DescribePicture(source, m->header, hdu, path, m->shape);
    m->planesInFile = static_cast<int>(std::min<long long>(planes, m->shape.PlaneCount()));
    if (!m->header.zimage) m->data = std::make_unique<PlainFitsData>(LayoutOf(m->header, m->planesInFile));
}

FitsRowReader::~FitsRowReader() = default;

bool FitsRowReader::IsPlain() const { return m->data != nullptr; }
const CPicture& FitsRowReader::Shape() const { return m->shape; }
std::int32_t FitsRowReader::ZeroPoint() const { return ZeroPointOf(m->header); }

bool FitsRowReader::ReadRows(int plane, int first, int count, Sample* const* rows) {
    const PictureHeader& shape = m->shape.Header();
    const int height = shape.height;
    if (!m->data || plane < 0 || plane >= m->shape.PlaneCount() || first < 0 || count < 1 || first + count > height)
        return false;
    if (plane >= m->planesInFile) {
        // A plane the file does not hold reads as 0, as in the whole picture.
        for (int i = 0; i < count; ++i) std::fill_n(rows[i], shape.width, Sample(0));
        return true;
    }
    FileByteSource source(m->path);
    if (!source.IsOpen()) return false;
    m->data->FindRange(source);
    const bool bottomUp = m->header.meta.bottomUp;
    const int fileFirst = bottomUp ? height - first - count : first;
    m->missingRows += m->data->ReadRows(source, plane, fileFirst, count, FileOrderRows(rows, count, bottomUp).data());
    return true;
}

long long FitsRowReader::MissingRows() const { return m->missingRows; }

int FitsRowReader::PlanesInFile() const { return m->planesInFile; }
