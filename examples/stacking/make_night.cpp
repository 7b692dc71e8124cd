// make_night STARFIELD.fits DIR: a night of twelve exposures made from a real
// star field, with the calibration frames that go with them, for stacking
// without a single point placed by hand. Each light is a 640 × 480 view of
// the field, shifted by up to 60 pixels and turned a little; the last six are
// turned by 180° (after a meridian flip). All carry sky, read and shot noise
// and stray hot pixels (cosmic rays); frame 4 is crossed by a satellite
// trail, frames 6 and 9 are dimmed by clouds that also brighten the sky.
// The camera adds what the calibration takes off again: a bias of about 500
// with a column pattern, dark current with fixed hot pixels (lights 60 s,
// darks 120 s: the dark is scaled) and vignetting down to 60 % in the corners.
// DIR receives lights/night00.fts … night11.fts, bias/ (10 frames), darks/
// (10 frames, EXPTIME 120), flats/ (10 frames) and job.json with patterns,
// a "calibration" block and "register": "auto".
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

constexpr double kReadNoise = 12.0;
constexpr double kLightSeconds = 60.0, kDarkSeconds = 120.0;

struct Camera {
    std::vector<double> bias, darkRate, vignetting;  // per pixel; dark current in ADU per second
};

Camera MakeCamera(int W, int H, std::mt19937& rng) {
    Camera c;
    const std::size_t n = std::size_t(W) * H;
    c.bias.resize(n);
    c.darkRate.resize(n);
    c.vignetting.resize(n);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> column(static_cast<std::size_t>(W));
    for (double& v : column) v = 500.0 + 6.0 * gauss(rng);
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, corner = cx * cx + cy * cy;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + x;
            c.bias[i] = column[std::size_t(x)];
            c.darkRate[i] = 0.05 + 0.0001 * y;  // a little warmer towards the bottom (the amplifier)
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / corner;
            c.vignetting[i] = 1.0 - 0.4 * r2 * r2;
        }
    // Hot pixels: the same ones in every frame, 10 … 200 ADU per second.
    std::uniform_int_distribution<std::size_t> anywhere(0, n - 1);
    std::uniform_real_distribution<double> rate(10.0, 200.0);
    for (int k = 0; k < 150; ++k) c.darkRate[anywhere(rng)] = rate(rng);
    return c;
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
    std::vector<int> skyValues;
    for (int y = 0; y < FH; y += 4)
        for (int x = 0; x < FW; x += 4) skyValues.push_back(field.Layer(0)[y][x] + field.ZeroPoint());
    std::nth_element(skyValues.begin(), skyValues.begin() + skyValues.size() / 2, skyValues.end());
    const double fieldSky = skyValues[skyValues.size() / 2];

    const std::filesystem::path dir = argv[2];
    for (const char* sub : {"lights", "bias", "darks", "flats"}) std::filesystem::create_directories(dir / sub);
    std::mt19937 rng(2026);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> ux(0, W - 1), uy(0, H - 1);

    // The camera: bias with a column pattern, dark current with hot pixels, vignetting.
    const Camera camera = MakeCamera(W, H, rng);
    auto save = [&](const std::filesystem::path& path, const std::vector<double>& values, float exposure) {
        CPicture frame;
        frame.Create(W, H, BW_IMAGE, false);
        ObservationInfo info;
        info.exposureTime = exposure;
        frame.SetObservationInfo(&info);
        frame.AllocateLayers(true);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                frame.Layer(0)[y][x] =
                    std::int16_t(std::lround(std::clamp(values[std::size_t(y) * W + x], -32768.0, 32767.0)));
        SaveFitsFile(path.string(), frame, frame.StoredParams());
    };
    std::vector<double> values(static_cast<std::size_t>(W) * H);
    auto readNoise = [&] { return gauss(rng) * kReadNoise; };
    for (int k = 0; k < 10; ++k) {
        char name[32];
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = camera.bias[i] + readNoise();
        std::snprintf(name, sizeof name, "bias%02d.fts", k);
        save(dir / "bias" / name, values, 0.0f);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double thermal = camera.darkRate[i] * kDarkSeconds;
            values[i] = camera.bias[i] + thermal + gauss(rng) * std::sqrt(thermal) + readNoise();
        }
        std::snprintf(name, sizeof name, "dark%02d.fts", k);
        save(dir / "darks" / name, values, float(kDarkSeconds));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double light = 20000.0 * camera.vignetting[i];
            values[i] = camera.bias[i] + light + gauss(rng) * std::sqrt(light) + readNoise();
        }
        std::snprintf(name, sizeof name, "flat%02d.fts", k);
        save(dir / "flats" / name, values, 2.0f);
    }

    std::ofstream job(dir / "job.json");
    job << "{\n  \"type\": \"BW_IMAGE\",\n  \"referencePoints\": 2,\n  \"register\": \"auto\",\n"
        << "  \"average\": true,\n  \"removeArtefacts\": true,\n  \"removeBorders\": true,\n"
        << "  \"calibration\": {\n    \"bias\": \"bias/*.fts\",\n"
        << "    \"darks\": {\"files\": \"darks/*.fts\", \"method\": \"sigma\", \"kappa\": [3, 3]},\n"
        << "    \"flats\": \"flats/*.fts\",\n    \"scaleDark\": true,\n    \"cosmetic\": true\n  },\n"
        << "  \"lists\": [ { \"entries\": \"lights/*.fts\" } ]\n}\n";
    for (int k = 0; k < 12; ++k) {
        const View& v = kViews[k];
        const double a = v.degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        const bool cloudy = k == 6 || k == 9;
        const double transmission = cloudy ? 0.45 : 1.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // frame pixel → field position: about the frame centre, turned, shifted
                const double u = x - (W - 1) / 2.0, w = y - (H - 1) / 2.0;
                const double fx = (FW - 1) / 2.0 + c * u - s * w - v.dx, fy = (FH - 1) / 2.0 + s * u + c * w - v.dy;
                double signal = std::max(0.0, FieldValue(field, fx, fy) - fieldSky) * transmission;
                double sky = 600.0 + (cloudy ? 900.0 + 2.0 * x : 0.0);
                if (k == 4 && std::fabs(y - (40 + 0.55 * x)) < 1.2) signal += 3000.0;  // satellite trail
                const std::size_t i = std::size_t(y) * W + x;
                // What reaches the sensor is vignetted; then dark current and bias come on top.
                const double light = (sky + signal) * camera.vignetting[i];
                const double thermal = camera.darkRate[i] * kLightSeconds;
                values[i] = camera.bias[i] + light + thermal + gauss(rng) * std::sqrt(light + thermal) + readNoise();
            }
        for (int i = 0; i < 60; ++i) values[std::size_t(uy(rng)) * W + ux(rng)] += 15000 + 200 * i;
        char name[32];
        std::snprintf(name, sizeof name, "night%02d.fts", k);
        save(dir / "lights" / name, values, float(kLightSeconds));
    }
    std::printf("wrote lights/, bias/, darks/, flats/ and job.json into %s\n", dir.string().c_str());
    return 0;
}
