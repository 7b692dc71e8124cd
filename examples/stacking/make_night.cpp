// make_night STARFIELD.fits DIR: a night of twelve exposures made from a real
// star field, for stacking without a single point placed by hand. Each frame
// is a 640 × 480 view of the field, shifted by up to 60 pixels and turned a
// little; the last six are turned by 180° (after a meridian flip). All carry
// sky, read and shot noise and hot pixels; frame 4 is crossed by a satellite
// trail, frames 6 and 9 are dimmed by clouds that also brighten the sky.
// DIR receives night00.fts … night11.fts and job.json ("register": "auto").
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/common/text_exception.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/image/picture.h"

namespace {

struct View {
    double dx, dy, degrees;
};

constexpr View kViews[12] = {{0, 0, 0.0},       {14, -9, 0.4},    {-22, 17, -0.7},  {35, 28, 1.1},
                             {-41, -30, 0.2},   {52, -12, -1.3},  {3, 48, 180.6},   {-17, -55, 179.2},
                             {29, 36, 180.0},   {-60, 8, 181.4},  {44, -44, 178.8}, {-8, 21, 180.3}};

// Bilinear sample of the source plane (physical values), 0 outside.
double FieldValue(const CPicture& p, double x, double y) {
    const int W = p.Header().width, H = p.Header().height;
    if (x < 0 || y < 0 || x > W - 1 || y > H - 1) return 0.0;
    const int x0 = std::min(int(x), W - 2), y0 = std::min(int(y), H - 2);
    const double fx = x - x0, fy = y - y0;
    ::Sample** L = p.Layer(0);
    const double a = L[y0][x0], b = L[y0][x0 + 1], c = L[y0 + 1][x0], d = L[y0 + 1][x0 + 1];
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy + p.ZeroPoint();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_night STARFIELD.fits DIR\n");
        return 2;
    }
    CPicture field;
    try {
        OpenPictureFile(argv[1], field);
    } catch (const CTextException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const int FW = field.Header().width, FH = field.Header().height;
    const int W = 640, H = 480;
    if (FW < 1000 || FH < 1000) {
        std::fprintf(stderr, "the star field must be at least 1000 x 1000 pixels\n");
        return 1;
    }
    // The field's sky level: its most common value, so the frames get a sky of their own.
    std::vector<int> values;
    for (int y = 0; y < FH; y += 4)
        for (int x = 0; x < FW; x += 4) values.push_back(field.Layer(0)[y][x] + field.ZeroPoint());
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const double fieldSky = values[values.size() / 2];

    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    std::mt19937 rng(2026);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> ux(0, W - 1), uy(0, H - 1);
    std::ofstream job(dir / "job.json");
    job << "{\n  \"type\": \"BW_IMAGE\",\n  \"referencePoints\": 2,\n  \"register\": \"auto\",\n"
        << "  \"average\": true,\n  \"removeArtefacts\": true,\n  \"removeBorders\": true,\n"
        << "  \"lists\": [ { \"entries\": [\n";
    for (int k = 0; k < 12; ++k) {
        const View& v = kViews[k];
        const double a = v.degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        const bool cloudy = k == 6 || k == 9;
        const double transmission = cloudy ? 0.45 : 1.0;
        CPicture frame;
        frame.Create(W, H, BW_IMAGE, false);
        frame.AllocateLayers(true);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // frame pixel → field position: about the frame centre, turned, shifted
                const double u = x - (W - 1) / 2.0, w = y - (H - 1) / 2.0;
                const double fx = (FW - 1) / 2.0 + c * u - s * w - v.dx, fy = (FH - 1) / 2.0 + s * u + c * w - v.dy;
                double signal = std::max(0.0, FieldValue(field, fx, fy) - fieldSky) * transmission;
                double sky = 600.0 + (cloudy ? 900.0 + 2.0 * x : 0.0);
                double value = sky + signal;
                value += gauss(rng) * std::sqrt(12.0 * 12.0 + value);
                if (k == 4 && std::fabs(y - (40 + 0.55 * x)) < 1.2) value += 3000.0;  // satellite trail
                frame.Layer(0)[y][x] = std::int16_t(std::lround(std::clamp(value, -32768.0, 32767.0)));
            }
        for (int i = 0; i < 60; ++i) frame.Layer(0)[uy(rng)][ux(rng)] = std::int16_t(15000 + 200 * i);
        char name[32];
        std::snprintf(name, sizeof name, "night%02d.fts", k);
        SaveFitsFile((dir / name).string(), frame, frame.StoredParams());
        job << "    { \"file\": \"" << name << "\" }" << (k < 11 ? "," : "") << "\n";
    }
    job << "  ] } ]\n}\n";
    std::printf("wrote night00.fts … night11.fts and job.json into %s\n", dir.string().c_str());
    return 0;
}
