// make_star_frames DIR: writes a small demonstration of `stack` into DIR:
// five noisy 320 × 240 star frames, each shifted and turned a little against
// the first, one crossed by a satellite trail, a dark frame, and job.json,
// whose reference points are only rough (refined by the job's "refine").
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/formats/fits_writer.h"
#include "core/image/picture.h"

namespace {

// Writes a small, reproducible demonstration job for stacking: five star frames, a flat dark frame
// and a job.json that ties them together. Every frame is rendered from the one star list, moved by
// its entry in kMotions. The job text is streamed out while the frames are made, so each frame's
// entry, with its rough reference points, follows straight after the file is written. The dark
// frame holds exactly the offset darkLevel that every frame also carries.
struct Star {
    double x, y, flux;
};

// Positions are in the coordinates of frame 0; flux is the peak height above the background, since
// the profile below is not normalised.
const std::vector<Star> kStars = {{60.3, 50.6, 9000},  {250.7, 40.2, 7000}, {80.1, 190.8, 8000},
                                  {270.4, 200.5, 6000}, {160.0, 120.3, 5000}, {120.6, 80.9, 2500},
                                  {200.2, 160.1, 3000}, {30.8, 130.4, 4000}};

struct Motion {
    double dx, dy, degrees;
};
// Rotation in degrees about the frame centre, then shift in pixels; the first entry leaves frame 0
// as the reference.
const Motion kMotions[5] = {{0, 0, 0}, {3.4, -2.1, 0.6}, {-2.7, 1.8, -0.9}, {5.2, 3.3, 1.2}, {-4.1, -3.6, -0.4}};

void Write(const std::filesystem::path& path, CPicture& p) { SaveFitsFile(path.string(), p, p.StoredParams()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_star_frames DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const int W = 320, H = 240;
    const double cx = W / 2.0, cy = H / 2.0, sigma = 1.8, darkLevel = 200;
    // A fixed seed, so every run writes the same noise and the same files.
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 25.0);

    std::ofstream job(dir / "job.json");
    job << "{\n  \"type\": \"BW_IMAGE\",\n  \"referencePoints\": 2,\n  \"average\": true,\n"
        << "  \"removeArtefacts\": true,\n  \"removeBorders\": true,\n"
        << "  \"lists\": [ { \"darkFlat\": { \"dark\": \"dark.fts\" },\n    \"entries\": [\n";
    for (int k = 0; k < 5; ++k) {
        const Motion m = kMotions[k];
        const double a = m.degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        // Turns a star about (cx, cy) and then shifts it. For frame 1, star 0 at (60.3, 50.6)
        // lands near (64.43, 47.46).
        auto move = [&](const Star& st, double& x, double& y) {
            x = cx + c * (st.x - cx) - s * (st.y - cy) + m.dx;
            y = cy + s * (st.x - cx) + c * (st.y - cy) + m.dy;
        };
        CPicture p;
        p.Create(W, H, BW_IMAGE, false);
        p.AllocateLayers(true);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Background is 1000 sky plus the dark level of 200, with Gaussian noise of 25.
                // Values only need clipping at the top, because the noise never comes near zero.
                double v = 1000 + darkLevel + noise(rng);
                for (const Star& st : kStars) {
                    double sx, sy;
                    move(st, sx, sy);
                    v += st.flux * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * sigma * sigma));
                }
                // A line y = 30 + 0.6 x about three pixels wide, in frame 2 only, so the job's
                // artefact removal has something to take out.
                if (k == 2 && std::abs(y - (30 + 0.6 * x)) < 1.5) v += 5000;  // satellite trail
                p.Layer(0)[y][x] = std::int16_t(std::lround(std::min(v, 32767.0)));
            }
        char name[32];
        std::snprintf(name, sizeof name, "frame%d.fts", k);
        Write(dir / name, p);
        // Rough reference points: the stars 0 and 3 as a click would place them.
        double x0, y0, x3, y3;
        move(kStars[0], x0, y0);
        move(kStars[3], x3, y3);
        char line[256];
        // The reference points are offset by up to two pixels and rounded: star 0 of frame 1 at
        // (64.43, 47.46) is written as [66, 46]. The comma after every entry but the last keeps
        // the JSON array valid.
        std::snprintf(line, sizeof line, "      { \"file\": \"%s\", \"ref\": [[%.0f, %.0f], [%.0f, %.0f]] }%s\n", name,
                      x0 + 1.7, y0 - 1.2, x3 - 1.4, y3 + 2.0, k < 4 ? "," : "");
        job << line;
    }
    // Closes the entry array, the list and its object, then adds the refine block with one value
    // per method, search and gravity array.
    job << "    ] } ],\n  \"refine\": { \"methods\": [0, 0, 0, 0], \"search\": [8, 8, 8, 8], \"gravity\": [4, 4, 4, 4] }\n}\n";

    CPicture dark;
    dark.Create(W, H, BW_IMAGE, false);
    dark.AllocateLayers(true);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) dark.Layer(0)[y][x] = std::int16_t(darkLevel);
    Write(dir / "dark.fts", dark);
    std::printf("wrote 5 frames, dark.fts and job.json into %s\n", dir.string().c_str());
    return 0;
}
