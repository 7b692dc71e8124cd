#pragma once
// Synthetic exposures of a star field for the light-curve example and tests:
// Gaussian stars integrated over each pixel, a flat sky, photon noise from the
// electrons, read noise, the camera's gain, written as signed 16-bit FITS with
// the keywords a light curve reads (DATE-OBS, EXPTIME, GAIN, RDNOISE, site).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace transit_field {

struct Star {
    double x, y;
    double electrons;  // total light of the star in one exposure
};

struct Frame {
    int width = 128, height = 128;
    double sigma = 1.3;           // of the Gaussian star image, pixels
    double dx = 0.0, dy = 0.0;    // drift of the whole field
    double skyElectrons = 800.0;  // per pixel
    double gain = 2.0;            // electrons per unit
    double readNoise = 8.0;       // electrons
};

// Share of a Gaussian of width sigma centred at c that falls into a − ½ … a + ½.
inline double PixelShare(double a, double c, double sigma) {
    const double s = sigma * std::sqrt(2.0);
    return 0.5 * (std::erf((a + 0.5 - c) / s) - std::erf((a - 0.5 - c) / s));
}

// The exposure's units (sky, stars and noise), clipped to the 16-bit range.
inline std::vector<std::int16_t> Render(const std::vector<Star>& stars, const Frame& f, std::mt19937_64& rng) {
    std::vector<double> e(std::size_t(f.width) * std::size_t(f.height), f.skyElectrons);
    for (const Star& s : stars) {
        const double x = s.x + f.dx, y = s.y + f.dy;
        const int r = int(std::ceil(6.0 * f.sigma));
        for (int row = std::max(0, int(y) - r); row <= std::min(f.height - 1, int(y) + r); ++row) {
            const double py = PixelShare(row, y, f.sigma);
            for (int col = std::max(0, int(x) - r); col <= std::min(f.width - 1, int(x) + r); ++col)
                e[std::size_t(row) * std::size_t(f.width) + std::size_t(col)] +=
                    s.electrons * py * PixelShare(col, x, f.sigma);
        }
    }
    std::normal_distribution<double> read(0.0, f.readNoise);
    std::vector<std::int16_t> out(e.size());
    for (std::size_t k = 0; k < e.size(); ++k) {
        const double photons = double(std::poisson_distribution<long>(e[k])(rng));
        out[k] = std::int16_t(std::clamp(std::lround((photons + read(rng)) / f.gain), -32768L, 32767L));
    }
    return out;
}

// Relative loss of light during a transit with a trapezoid shape: full depth
// between second and third contact, linear in and out over `ingress`.
inline double TransitLoss(double t, double mid, double duration, double ingress, double depth) {
    const double from = std::abs(t - mid), half = duration / 2.0;
    if (from >= half) return 0.0;
    if (from <= half - ingress) return depth;
    return depth * (half - from) / ingress;
}

// A FITS card "KEY     = value" (value as given: quote strings yourself).
inline std::string Card(const std::string& key, const std::string& value) {
    char line[81];
    std::snprintf(line, sizeof line, "%-8.8s= %20s", key.c_str(), value.c_str());
    std::string card = line;
    card.resize(80, ' ');
    return card;
}

// Writes a grey signed 16-bit FITS file with the extra cards; false on failure.
inline bool WriteFits(const std::string& path, int width, int height, const std::vector<std::int16_t>& samples,
                      const std::vector<std::string>& extraCards) {
    std::string header = Card("SIMPLE", "T") + Card("BITPIX", "16") + Card("NAXIS", "2") +
                         Card("NAXIS1", std::to_string(width)) + Card("NAXIS2", std::to_string(height));
    for (const std::string& c : extraCards) header += c;
    header += std::string("END").append(77, ' ');
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data(samples.size() * 2, '\0');
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto v = std::uint16_t(samples[k]);
        data[2 * k] = char(v >> 8);
        data[2 * k + 1] = char(v & 0xFF);
    }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    std::ofstream out(path, std::ios::binary);
    out << header << data;
    return bool(out);
}

}  // namespace transit_field
