/*
 * Reads FITS header cards (80-byte records in 2880-byte blocks) into a keyword map and takes from
 * it an exposure's start time, length, gain, read noise, saturation and site. ParseExposureHeader
 * walks the primary header and, when the block after its END starts with XTENSION, the extension's
 * header too, whose keywords replace the primary's. ReadExposureHeader gets those bytes from the
 * file. CompleteFromPicture then fills only the fields still empty from the picture's observation
 * record, and MidExposureJd adds half the exposure to the start.
 */
#include "core/analysis/exposure_header.h"

#include "core/common/c_locale.h"
#include "core/formats/fits_reader.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

namespace {

constexpr std::size_t kCard = 80;
constexpr std::size_t kBlock = 2880;

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The value of a "KEYWORD = value / comment" card: a quoted string without its
// quotes ('' stands for one quote) or the text before the comment.
std::string CardValue(const char* card) {
    // The value field starts after the 8-byte keyword and the "= " indicator, so it runs from byte
    // 10 to the card's end.
    std::string rest(card + 10, card + kCard);
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    if (rest[start] == '\'') {
        std::string out;
        for (std::size_t k = start + 1; k < rest.size(); ++k) {
            if (rest[k] == '\'') {
                // Inside a quoted value a doubled quote stands for one: 'it''s' gives it's; the
                // first single quote ends the string.
                if (k + 1 < rest.size() && rest[k + 1] == '\'') { out += '\''; ++k; continue; }
                break;
            }
            out += rest[k];
        }
        return Trim(out);
    }
    // With no '/' the find gives npos and substr runs to the end, so "  30.0 / seconds" and "
    // 30.0" both give "30.0".
    return Trim(rest.substr(start, rest.find('/', start) - start));
}

std::optional<double> Number(const std::map<std::string, std::string>& cards, const char* key) {
    const auto it = cards.find(key);
    if (it == cards.end()) return std::nullopt;
    std::string text = it->second;
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';  // FITS allows D exponents
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "30 s" fails because end stops at 's', and an empty text
    // fails because end stays at the start.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> Angle(const std::map<std::string, std::string>& cards, const char* key) {
    const auto it = cards.find(key);
    if (it == cards.end()) return std::nullopt;
    return ParseSexagesimal(it->second);
}

template <typename... Keys>
std::optional<double> FirstNumber(const std::map<std::string, std::string>& cards, Keys... keys) {
    std::optional<double> v;
    ((v = v ? v : Number(cards, keys)), ...);
    return v;
}

}  // namespace

ExposureHeader ParseExposureHeader(const char* data, std::size_t size) {
    CLocaleScope c;
    ExposureHeader h;
    // Anything that does not begin with a SIMPLE card yields the empty record.
    if (size < kCard || std::strncmp(data, "SIMPLE  ", 8) != 0) return h;
    // Within one header the first card of a keyword counts; an extension's
    // header after the primary's (from its END block on) overrides it.
    std::map<std::string, std::string> cards, current;
    for (std::size_t at = 0; at + kCard <= size; at += kCard) {
        const std::string key = Trim(std::string(data + at, data + at + 8));
        if (key == "END") {
            for (auto& [k, v] : current) cards[k] = std::move(v);
            current.clear();
            // The next block boundary after this END. For an END card at byte 3000, 3000 / 2880 =
            // 1, so next = 5760, and setting at to next − 80 lets the loop step land exactly on
            // 5760.
            const std::size_t next = (at / kBlock + 1) * kBlock;
            if (next + kCard > size || std::strncmp(data + next, "XTENSION", 8) != 0) break;
            at = next - kCard;
            continue;
        }
        // Only cards with '=' in byte 8 carry values. A keyword repeated within one header keeps
        // its first value.
        if (data[at + 8] != '=' || current.count(key)) continue;
        current[key] = CardValue(data + at);
    }
    for (auto& [k, v] : current) cards[k] = std::move(v);  // a header cut off before its END
    const auto date = cards.find("DATE-OBS");
    if (date != cards.end()) {
        std::string time;
        for (const char* key : {"TIME-OBS", "UT", "UTSTART", "UT-START"})
            if (cards.count(key)) { time = cards[key]; break; }
        h.startJd = ParseObservationTime(date->second, time);
    }
    if (!h.startJd)
        if (const auto mjd = Number(cards, "MJD-OBS")) h.startJd = *mjd + 2400000.5;
    if (!h.startJd)
        if (const auto jd = FirstNumber(cards, "JD", "JD-OBS"); jd && *jd > 2000000.0) h.startJd = jd;
    h.exposure = FirstNumber(cards, "EXPTIME", "EXPOSURE", "EXP_TIME");
    h.gain = FirstNumber(cards, "GAIN", "EGAIN", "CCDGAIN");
    h.readNoise = FirstNumber(cards, "RDNOISE", "READNOIS", "RON");
    h.saturation = FirstNumber(cards, "SATURATE", "SATLEVEL");
    std::optional<double> lat = Angle(cards, "SITELAT"), lon = Angle(cards, "SITELONG");
    if (!lat) lat = Angle(cards, "LAT-OBS");
    if (!lon) lon = Angle(cards, "LONG-OBS");
    if (lat && lon && std::abs(*lat) <= 90.0 && std::abs(*lon) <= 360.0) {
        ObserverSite site;
        site.latitude = *lat;
        site.longitude = *lon;
        // A missing elevation counts as 0.
        site.height = FirstNumber(cards, "SITEELEV", "ALT-OBS").value_or(0.0);
        h.site = site;
    }
    // The negated comparisons drop a gain of zero or less and a negative read noise or exposure,
    // leaving those fields empty.
    if (h.gain && !(*h.gain > 0.0)) h.gain.reset();
    if (h.readNoise && !(*h.readNoise >= 0.0)) h.readNoise.reset();
    if (h.exposure && !(*h.exposure >= 0.0)) h.exposure.reset();
    return h;
}

ExposureHeader ReadExposureHeader(const std::string& path) {
    // The headers of the HDU the picture comes from: the keywords of a
    // compressed image (or any image in an extension) stand in the extension.
    const std::string headers = ReadFitsImageHeaders(path);
    return ParseExposureHeader(headers.data(), headers.size());
}

void CompleteFromPicture(ExposureHeader& header, const CPicture& picture) {
    const ObservationInfo& info = picture.Info();
    // As above, a stored Julian date of 2000000 or less counts as absent.
    if (!header.startJd && info.julianDate > 2000000.0) header.startJd = info.julianDate;
    if (!header.startJd) header.startJd = ParseObservationTime(info.dateObs, info.timeObs);
    if (!header.exposure && info.exposureTime > 0.0f) header.exposure = double(info.exposureTime);
    // Latitude and longitude both at zero are taken to mean no site was recorded.
    if (!header.site && (info.latitude != 0.0f || info.longitude != 0.0f))
        header.site = ObserverSite{double(info.latitude), double(info.longitude), 0.0};
}

std::optional<double> MidExposureJd(const ExposureHeader& header) {
    if (!header.startJd) return std::nullopt;
    // Seconds become days by dividing by 86400: a 86.4 s exposure moves the start by 0.0005 days.
    return *header.startJd + header.exposure.value_or(0.0) / 2.0 / 86400.0;
}
