// make_colour_frames DIR [SOURCE]: a night with a one-shot-colour camera, for
// the README: four raw RGGB mosaic exposures of one colour picture, each
// shifted by a few pixels against the first, with read noise, a dark signal
// with hot pixels, and a sky with a greenish-brown light-pollution cast; the
// matching dark frame; and job.json, which calibrates, debayers (RCD) and
// stacks them into one RGB picture.
//
// SOURCE is any colour picture the program opens (a photograph, a colour
// astro picture); without it a colour star field is drawn (stars of several
// temperatures over a faint reddish nebula).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/common/text_exception.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/image/picture.h"

namespace {

constexpr int W = 320, H = 240;
constexpr int kMargin = 8;  // the frames' shifts stay within this
const int kShifts[4][2] = {{0, 0}, {3, -2}, {-4, 3}, {5, 4}};

// The scene in linear RGB, 0 … about 20000 counts, (W + 2·margin) × (H + 2·margin).
using Scene = std::vector<std::array<float, 3>>;
constexpr int SW = W + 2 * kMargin, SH = H + 2 * kMargin;

Scene StarField() {
    Scene s(SW * SH, {0, 0, 0});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // A faint emission nebula (red) with a bluish reflection part.
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            const float d1 = std::hypot(x - 120.0f, y - 110.0f), d2 = std::hypot(x - 230.0f, y - 150.0f);
            s[y * SW + x] = {900.0f * std::exp(-d1 * d1 / 3000.0f), 250.0f * std::exp(-d1 * d1 / 3000.0f),
                             500.0f * std::exp(-d2 * d2 / 1500.0f)};
        }
    // Stars: colour from hot blue-white to cool orange.
    const std::array<float, 3> tints[4] = {{0.75f, 0.85f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.85f, 0.6f}, {1.0f, 0.65f, 0.35f}};
    for (int i = 0; i < 90; ++i) {
        const float sx = u(rng) * SW, sy = u(rng) * SH, flux = 3000.0f + 60000.0f * std::pow(u(rng), 3.0f);
        const auto& tint = tints[i % 4];
        for (int y = int(sy) - 7; y <= int(sy) + 7; ++y)
            for (int x = int(sx) - 7; x <= int(sx) + 7; ++x) {
                if (x < 0 || y < 0 || x >= SW || y >= SH) continue;
                const float g = flux / (2.0f * 3.14159f * 2.0f) * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / 4.0f);
                for (int c = 0; c < 3; ++c) s[y * SW + x][c] += g * tint[c];
            }
    }
    return s;
}

// A colour picture opened by the program, scaled into the scene's size.
Scene FromPicture(const std::string& path) {
    CPicture p;
    OpenPictureFile(path, p);
    const PictureHeader& h = p.Header();
    if (h.type != RGB_IMAGE) throw CTextException("Die Vorlage ist kein Farbbild (RGB)!");
    Scene s(SW * SH);
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            const int px = x * h.width / SW, py = y * h.height / SH;
            for (int c = 0; c < 3; ++c) s[y * SW + x][c] = float(p.Layer(c)[py][px]);
        }
    // Raster pictures open as 0 … 255: bring them to a camera's counts.
    for (auto& v : s)
        for (float& c : v) c = std::max(0.0f, c) * 80.0f;
    return s;
}

void Save(const std::filesystem::path& path, CPicture& p) {
    BayerPattern b;
    b.pattern = CfaPattern::RGGB;
    p.SetBayer(b);
    SaveFitsFile(path.string(), p, p.StoredParams());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_colour_frames DIR [SOURCE]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    Scene scene;
    try {
        scene = argc == 3 ? FromPicture(argv[2]) : StarField();
    } catch (const CTextException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::filesystem::create_directories(dir);
    std::mt19937 rng(11);
    std::normal_distribution<float> readNoise(0.0f, 12.0f);
    std::uniform_int_distribution<int> anyX(0, W - 1), anyY(0, H - 1);
    // The dark signal: a level and hot pixels, the same in every frame.
    std::vector<float> dark(W * H, 300.0f);
    for (int i = 0; i < 60; ++i) dark[anyY(rng) * W + anyX(rng)] = 6000.0f;
    // Light pollution: a colour cast that grows towards the bottom.
    auto sky = [](int c, int y) { return (c == 0 ? 700.0f : c == 1 ? 900.0f : 450.0f) * (1.0f + float(y) / H); };

    std::ofstream job(dir / "job.json");
    job << "{\n  \"type\": \"RGB_IMAGE\",\n  \"referencePoints\": 1,\n  \"average\": true,\n"
        << "  \"removeBorders\": true,\n  \"debayer\": { \"method\": \"rcd\", \"pattern\": \"auto\" },\n"
        << "  \"lists\": [ { \"entries\": [] }, { \"entries\": [] }, { \"entries\": [] },\n"
        << "    { \"darkFlat\": { \"dark\": \"dark.fts\" },\n      \"entries\": [\n";
    for (int k = 0; k < 4; ++k) {
        CPicture p;
        p.Create(W, H, BW_IMAGE, false);
        p.AllocateLayers(true);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
                // The sky moves by the shift: this pixel sees scene point (x − dx, y − dy).
                const int sx = x - kShifts[k][0] + kMargin, sy = y - kShifts[k][1] + kMargin;
                const float v = scene[sy * SW + sx][c] * 0.4f + sky(c, y) + dark[y * W + x] + readNoise(rng);
                p.Layer(0)[y][x] = Sample(std::clamp(std::lround(v), 0L, 32767L));
            }
        ObservationInfo info;
        info.exposureTime = 120.0f;
        p.SetObservationInfo(&info);
        const std::string name = "light" + std::to_string(k) + ".fts";
        Save(dir / name, p);
        // One reference point per frame: where scene point (160, 120) landed.
        job << "        { \"file\": \"" << name << "\", \"ref\": [[" << 160 + kShifts[k][0] << ", "
            << 120 + kShifts[k][1] << "]] }" << (k < 3 ? "," : "") << "\n";
    }
    job << "      ] } ]\n}\n";
    CPicture d;
    d.Create(W, H, BW_IMAGE, false);
    d.AllocateLayers(true);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) d.Layer(0)[y][x] = Sample(std::lround(dark[y * W + x] + readNoise(rng) * 0.3f));
    Save(dir / "dark.fts", d);
    std::printf("%s: light0.fts … light3.fts, dark.fts, job.json\n", dir.string().c_str());
    return 0;
}
