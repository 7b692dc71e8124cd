// make_transit_series DIR: writes a short transit series into DIR. The stars
// are those of the real M13 field of ../m13.fits (m13_stars.csv, made by
// make_star_list.py); one of them, at (49.3, 161.2), is dimmed by a transit
// of 2 % depth. 240 exposures of 45 s every minute, 2021-06-14 from 20:00
// UTC, with photon and read noise, a slow drift of the field and changing
// seeing. truth.csv lists each exposure's mid time and planted loss.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "examples/lightcurve/transit_field.h"

namespace {

constexpr int kExposures = 240;
// With a 60-second cadence, exposure k starts k minutes after the series begins.
constexpr double kExposure = 45.0, kCadence = 60.0;                     // seconds
constexpr double kMidMinutes = 125.0, kDuration = 110.0, kIngress = 15.0;  // minutes from the start
constexpr double kDepth = 0.02;
// This factor turns the catalogue's brightness units into electrons.
constexpr double kElectronsPerCatalogueUnit = 25.0;
const transit_field::Star kTargetAt = {49.268, 161.182, 0.0};

// The first line is treated as a header and skipped. Rows that do not parse as x, y, brightness
// are dropped, and a missing file yields an empty list.
std::vector<transit_field::Star> ReadStars(const std::string& path) {
    std::vector<transit_field::Star> stars;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        transit_field::Star s{};
        char comma;
        std::istringstream row(line);
        if (row >> s.x >> comma >> s.y >> comma >> s.electrons) {
            s.electrons *= kElectronsPerCatalogueUnit;
            stars.push_back(s);
        }
    }
    return stars;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_transit_series DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<transit_field::Star> stars = ReadStars(VELORIUM_EXAMPLES_DIR "/lightcurve/m13_stars.csv");
    if (stars.empty()) {
        std::fprintf(stderr, "m13_stars.csv fehlt oder ist leer\n");
        return 1;
    }
    // If no star lies within 0.5 px of kTargetAt, target stays 0. If several do, the last one
    // wins.
    std::size_t target = 0;
    for (std::size_t k = 0; k < stars.size(); ++k)
        if (std::hypot(stars[k].x - kTargetAt.x, stars[k].y - kTargetAt.y) < 0.5) target = k;
    // The unchanged flux is kept here because stars[target].electrons is overwritten in every
    // frame.
    const double targetElectrons = stars[target].electrons;

    std::mt19937_64 rng(2021);
    std::normal_distribution<double> jitter(0.0, 0.15), seeingJitter(0.0, 0.04);
    std::ofstream truth(dir / "truth.csv");
    truth << "file,jd_utc_mid,planted_loss\n";
    for (int k = 0; k < kExposures; ++k) {
        // The mid time is half an exposure after the start: 45 / 120 = 0.375 min, so frame 10 has
        // its mid time at 10.375 min.
        const double startMinutes = k * kCadence / 60.0, midMinutes = startMinutes + kExposure / 120.0;
        const double loss = transit_field::TransitLoss(midMinutes, kMidMinutes, kDuration, kIngress, kDepth);
        stars[target].electrons = targetElectrons * (1.0 - loss);
        transit_field::Frame f;
        f.width = f.height = 300;
        // The field drifts by 0.015 px per frame in x and by -0.01 px in y, about 3.6 and -2.4 px
        // over 240 frames, plus jitter of σ 0.15 px.
        f.dx = 0.015 * k + jitter(rng);
        f.dy = -0.01 * k + jitter(rng);
        // Seeing swings by ±0.2 around 1.45 over a period of about 157 frames.
        f.sigma = 1.45 + 0.2 * std::sin(k / 25.0) + seeingJitter(rng);
        f.gain = 4.0;
        f.readNoise = 10.0;
        // The same rng is passed on, so the noise of every frame continues one random sequence.
        const auto samples = transit_field::Render(stars, f, rng);

        const int seconds = int(startMinutes * 60.0 + 0.5);
        char date[40], name[40];
        // The hour is 20 plus whole hours. For example, the last frame starts at 14340 s, which
        // gives 23:59:00.
        std::snprintf(date, sizeof date, "'2021-06-14T%02d:%02d:%02d.000'", 20 + seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
        std::snprintf(name, sizeof name, "transit_%03d.fits", k + 1);
        const std::vector<std::string> cards = {
            transit_field::Card("DATE-OBS", date),     transit_field::Card("EXPTIME", "45.0"),
            transit_field::Card("GAIN", "4.0"),        transit_field::Card("RDNOISE", "10.0"),
            transit_field::Card("SITELAT", "'+50:55:00'"), transit_field::Card("SITELONG", "'+11:35:00'"),
            transit_field::Card("OBJECT", "'M13 transit example'"),
        };
        // A failed write ends the run; frames already written and their rows in truth.csv remain.
        if (!transit_field::WriteFits((dir / name).string(), f.width, f.height, samples, cards)) {
            std::fprintf(stderr, "%s konnte nicht geschrieben werden\n", name);
            return 1;
        }
        char row[96];
        // The day value plus 20/24 for the start hour plus the mid time in days (minutes / 1440).
        // Six decimals resolve about 0.09 s.
        std::snprintf(row, sizeof row, "%s,%.6f,%.6f\n", name,
                      2459379.5 + 20.0 / 24.0 + midMinutes / 1440.0, loss);
        truth << row;
    }
    std::printf("%d Aufnahmen in %s\n", kExposures, dir.c_str());
    return 0;
}
