#pragma once
// Building FITS files in tests: a header is text, so cases are written as
// cards, padded and joined here, followed by big-endian samples.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/common/text_exception.h"
#include "core/formats/fits_reader.h"
#include "core/image/picture.h"

namespace fitstest {

// A picture of `type` with a sample pattern in every plane, an observation
// record and stored display parameters that survive a FITS round trip.
inline void MakePicture(CPicture& picture, ImageType type, bool overlay, int userLayers = 5, int width = 13,
                        int height = 11) {
    const std::string names[3] = {"H-alpha", "O'III", "S II"};
    const char* nameTable[kMaxUserLayers] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    picture.Create(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), type, overlay,
                   static_cast<std::uint16_t>(userLayers), nameTable);
    picture.SetPixelSize(6.8f, 9.0f);
    ObservationInfo info;
    CopyText(info.dateObs, "24/12/03");
    CopyText(info.timeObs, "21:04:05");
    CopyText(info.startTime, "21:00:00");
    info.julianDate = 2452998.25;
    info.exposureTime = 120.5f;
    info.ccdTemperature = -20.25f;
    info.longitude = 11.5f;
    info.latitude = 48.25f;
    picture.SetObservationInfo(&info);
    picture.SetComments({"first comment", "second one, with: punctuation & such"});
    picture.AllocateLayers(true);
    for (int l = 0; l < picture.PlaneCount(); ++l)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.Layer(l)[y][x] = static_cast<Sample>((l * 7919 + y * 131 + x * 17) * 37 % 65536 - 32768);
    ChannelParams& p = picture.StoredParams();
    p.exponent = 0.75f;
    p.black = std::array<std::int16_t, 3>{-100, -200, -300};
    p.white = std::array<std::int16_t, 3>{3000, 3100, 3200};
    if (type == BW_IMAGE) {
        p.black = std::array<std::int16_t, 3>{-100, -100, -100};
        p.white = std::array<std::int16_t, 3>{3000, 3000, 3000};
    }
    p.weights = std::array<float, 3>{0.5f, 1.0f, 1.25f};
    if (type == LRGB_IMAGE) p.lrgbBias = {10, -20, 30, -40};
    if (type == USERDEFINED_IMAGE) {
        MappingMatrix m = DefaultMappingMatrix();
        m[0][1] = 0.5f;
        m[2][userLayers - 1] = -1.25f;
        p.matrix = m;
    }
}

inline std::string Card(const std::string& text) {
    std::string card = text.substr(0, 80);
    card.resize(80, ' ');
    return card;
}

// The cards, an END card (unless `end` is false) and blank padding to 2880 bytes.
inline std::string Header(const std::vector<std::string>& cards, bool end = true) {
    std::string out;
    for (const auto& c : cards) out += Card(c);
    if (end) out += Card("END");
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    return out;
}

// The mandatory cards of an image with `planes` planes (NAXIS 2 for one).
inline std::vector<std::string> ImageCards(int bitpix, int width, int height, int planes = 1) {
    std::vector<std::string> c = {"SIMPLE  =                    T", "BITPIX  = " + std::to_string(bitpix),
                                  std::string("NAXIS   = ") + (planes == 1 ? "2" : "3"),
                                  "NAXIS1  = " + std::to_string(width), "NAXIS2  = " + std::to_string(height)};
    if (planes != 1) c.push_back("NAXIS3  = " + std::to_string(planes));
    return c;
}

inline std::string BigEndian16(const std::vector<int>& samples) {
    std::string out;
    for (int v : samples) {
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

inline std::string BigEndian32(const std::vector<std::int64_t>& samples) {
    std::string out;
    for (std::int64_t v : samples)
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}

// Reads bytes through the reader; returns the message of a refusal, or "".
inline std::string Read(const std::string& bytes, CPicture& picture) {
    try {
        ReadFitsMemory(bytes.data(), bytes.size(), "memory.fts", picture);
        return "";
    } catch (const CTextException& e) {
        return e.Message();
    }
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The header cards of a written file, up to and including END.
inline std::vector<std::string> CardsOf(const std::string& bytes) {
    std::vector<std::string> cards;
    for (std::size_t i = 0; i + 80 <= bytes.size(); i += 80) {
        cards.push_back(bytes.substr(i, 80));
        if (bytes.compare(i, 8, "END     ") == 0) break;
    }
    return cards;
}

}  // namespace fitstest
