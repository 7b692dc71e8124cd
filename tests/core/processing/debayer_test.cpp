// Debayering: the mosaic keywords as capture programs mean them, bilinear
// against a plain reference, RCD's independence of the thread count and its
// gain over bilinear on a picture with edges.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../formats/fits_test_support.h"
#include "core/processing/crop.h"
#include "core/processing/dark_flat.h"
#include "core/processing/debayer.h"
#include "core/processing/rotate_mirror.h"

namespace {

using fitstest::Header;
using fitstest::ImageCards;

// A mosaic FITS file of a picture that is one colour everywhere: the sample
// at stored (x, y) is the colour the keywords assign to it, read the way
// capture programs write them (cell from the offsets, rows in sensor order).
std::string UniformMosaicFile(const std::string& word, int xOff, int yOff, const char* rowOrder, int w, int h,
                              const int rgb[3]) {
    std::vector<std::string> cards = ImageCards(16, w, h);
    cards.push_back("BAYERPAT= '" + word + "'");
    cards.push_back("XBAYROFF= " + std::to_string(xOff));
    cards.push_back("YBAYROFF= " + std::to_string(yOff));
    // Without a card the reader uses its assumed row order, as the RowOrderDefault test sets it.
    if (rowOrder) cards.push_back(std::string("ROWORDER= '") + rowOrder + "'");
    std::vector<int> samples;
    for (int y = 0; y < h; ++y) {
        const bool bottomUp = rowOrder && std::string(rowOrder) == "BOTTOM-UP";
        // For BOTTOM-UP, stored row y is sensor row h − 1 − y, so the colours of a stored row
        // depend on the parity of h. With h = 21, stored row 0 is sensor row 20, and with h = 20
        // it is row 19.
        const int sensorRow = bottomUp ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            // The cell row selects the first or second pair of letters and the cell column selects
            // one of them. For example, RGGB with xOff 1, yOff 0, sensor row 0 and x 0 gives
            // word[1] = 'G'.
            const char letter = word[((sensorRow + yOff) % 2) * 2 + (x + xOff) % 2];
            // R maps to index 0, G to 1, and any other letter to 2.
            samples.push_back(rgb[letter == 'R' ? 0 : letter == 'G' ? 1 : 2]);
        }
    }
    return Header(cards) + fitstest::BigEndian16(samples);
}

TEST(Debayer, EveryPatternOffsetAndRowOrderGivesTheKnownColour) {
    const int rgb[3] = {1000, 2000, 3000};
    // The loops cover 4 patterns × 2 × 2 offsets × 2 row orders × 2 heights, and each file is
    // debayered three ways.
    for (const char* word : {"RGGB", "BGGR", "GRBG", "GBRG"})
        for (int xOff : {0, 1})
            for (int yOff : {0, 1})
                for (const char* order : {"TOP-DOWN", "BOTTOM-UP"})
                    for (int h : {20, 21}) {
                        SCOPED_TRACE(std::string(word) + " " + std::to_string(xOff) + "/" + std::to_string(yOff) +
                                     " " + order + " h=" + std::to_string(h));
                        CPicture mosaic;
                        ASSERT_EQ(fitstest::Read(UniformMosaicFile(word, xOff, yOff, order, 22, h, rgb), mosaic), "");
                        // The keywords were recognised as a mosaic description.
                        ASSERT_TRUE(mosaic.Bayer().IsSet());
                        for (DebayerMethod method : {DebayerMethod::Bilinear, DebayerMethod::Rcd, DebayerMethod::SuperPixel}) {
                            DebayerOptions options;
                            options.method = method;
                            const auto colour = DebayerToNewPicture(mosaic, options);
                            const PictureHeader& ch = colour->Header();
                            ASSERT_EQ(ch.type, RGB_IMAGE);
                            // SuperPixel halves the width, so 22 becomes 11.
                            ASSERT_EQ(ch.width, method == DebayerMethod::SuperPixel ? 11 : 22);
                            // The picture is one colour, so every method must give exactly that
                            // colour everywhere, borders included. A cell given the wrong colour
                            // shows up as a wrong value.
                            for (int c = 0; c < 3; ++c)
                                for (int y = 0; y < ch.height; ++y)
                                    for (int x = 0; x < ch.width; ++x)
                                        ASSERT_EQ(colour->Layer(c)[y][x], rgb[c])
                                            << DebayerMethodName(method) << " c" << c << " at " << x << "," << y;
                        }
                    }
}

TEST(Debayer, FilterColoursMoveWithFlipsRotationsAndCutOuts) {
    const int rgb[3] = {1000, 2000, 3000};
    const std::function<void(CPicture&)> changes[] = {
        [](CPicture& p) { Mirror(p, true); }, [](CPicture& p) { Mirror(p, false); },
        [](CPicture& p) { Rotate(p, 0); },    [](CPicture& p) { Rotate(p, 1); },
        [](CPicture& p) { Rotate(p, 2); },
    };
    for (const char* order : {"TOP-DOWN", "BOTTOM-UP"})
        for (std::size_t i = 0; i <= std::size(changes); ++i) {
            CPicture read, cut;
            ASSERT_EQ(fitstest::Read(UniformMosaicFile("GRBG", 1, 0, order, 22, 21, rgb), read), "");
            CPicture* mosaic = &read;
            if (i < std::size(changes)) {
                changes[i](read);
            } else {  // a cut-out from an odd corner
                // The 15 × 13 request is built first, and Crop then fills cut from read.
                BuildNewPicture(CropResult(read, 15, 13).request, cut);
                // Offsets 1 and 3 are both odd, so the cut-out begins in the other cell column and
                // cell row.
                Crop(cut, 1, 3, read);
                mosaic = &cut;
            }
            DebayerOptions options;
            options.method = DebayerMethod::Bilinear;
            const auto colour = DebayerToNewPicture(*mosaic, options);
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < colour->Header().height; ++y)
                    for (int x = 0; x < colour->Header().width; ++x)
                        ASSERT_EQ(colour->Layer(c)[y][x], rgb[c]) << order << " change " << i << " c" << c;
        }
}

TEST(Debayer, DarkAndFlatMustHaveTheMosaicsColoursAtTheSamePlaces) {
    const int rgb[3] = {1000, 2000, 3000};
    auto read = [&](const char* word, int xOff, const char* order, CPicture& p) {
        ASSERT_EQ(fitstest::Read(UniformMosaicFile(word, xOff, 0, order, 22, 20, rgb), p), "");
    };
    CPicture light, sameCell, bottomUp, shifted, plain;
    read("RGGB", 0, "TOP-DOWN", light);
    // GRBG read with x offset 1 puts R at (0, 0) and B at (1, 1), the same layout as RGGB.
    read("GRBG", 1, "TOP-DOWN", sameCell);  // the same colours, described from another offset
    // With h = 20, stored row 0 is sensor row 19. The reader turns the rows back, so the colours
    // match.
    read("RGGB", 0, "BOTTOM-UP", bottomUp);  // turned to the sensor's order on reading
    read("GRBG", 0, "TOP-DOWN", shifted);   // the colours one column over
    plain.Create(22, 20, BW_IMAGE, false);
    plain.AllocateLayers(true);
    // The light is corrected again on each call, and only the return codes matter here.
    EXPECT_EQ(DarkFlatCorrect(light, &sameCell, nullptr, 0.0f, 1.0f, 0), DF_OK);
    EXPECT_EQ(DarkFlatCorrect(light, &bottomUp, nullptr, 0.0f, 1.0f, 0), DF_OK);
    EXPECT_EQ(DarkFlatCorrect(light, &plain, nullptr, 0.0f, 1.0f, 0), DF_OK);
    EXPECT_EQ(DarkFlatCorrect(light, &shifted, nullptr, 0.0f, 1.0f, 0), DF_DARK_PATTERN);
    EXPECT_EQ(DarkFlatCorrect(light, nullptr, &shifted, 0.0f, 1.0f, 0), DF_FLAT_PATTERN);
    EXPECT_NE(DarkFlatMessage(DF_FLAT_PATTERN).find("Bayer-Muster"), std::string::npos);
}

TEST(Debayer, RowOrderDefaultComesFromTheSetting) {
    const int rgb[3] = {100, 200, 300};
    const std::string file = UniformMosaicFile("RGGB", 0, 0, nullptr, 12, 12, rgb);
    for (bool bottomUp : {false, true}) {
        // The setting outlives the test, so it is set back to false at the end.
        SetAssumedBottomUp(bottomUp);
        CPicture mosaic;
        ASSERT_EQ(fitstest::Read(file, mosaic), "");
        EXPECT_EQ(mosaic.Bayer().bottomUp, bottomUp);
    }
    SetAssumedBottomUp(false);
}

// The plain definition: each missing colour is the mean of that colour's
// samples among the eight neighbours (mirrored at the borders), rounded half up.
std::vector<int> ReferenceBilinear(const std::vector<int>& m, int w, int h, const std::string& cell, int c) {
    // Reflects without repeating the edge sample: −1 becomes 1, and n becomes n − 2.
    auto mirror = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; };
    auto colourOf = [&](int x, int y) {
        const char l = cell[(y & 1) * 2 + (x & 1)];
        return l == 'R' ? 0 : l == 'G' ? 1 : 2;
    };
    std::vector<int> out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A sample of the wanted colour is kept unchanged.
            if (colourOf(x, y) == c) { out[y * w + x] = m[y * w + x]; continue; }
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (colourOf(x + dx, y + dy) == c) {
                        sum += m[mirror(y + dy, h) * w + mirror(x + dx, w)];
                        ++n;
                    }
            // Rounding half up also holds for negative sums: −3 / 2 gives floor(−2 / 2) = −1.
            out[y * w + x] = int(std::floor((sum + n / 2.0) / n));
        }
    return out;
}

void FillMosaic(CPicture& p, const std::vector<int>& samples, int w, int h, CfaPattern pattern) {
    p.Create(std::uint16_t(w), std::uint16_t(h), BW_IMAGE, false);
    p.AllocateLayers(true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Layer(0)[y][x] = Sample(samples[y * w + x]);
    // Only the pattern is set, and the other BayerPattern fields keep their defaults.
    BayerPattern b;
    b.pattern = pattern;
    p.SetBayer(b);
}

TEST(Debayer, BilinearEqualsThePlainDefinition) {
    struct Case {
        int w, h;
        CfaPattern pattern;
    };
    // Odd and even widths (the row's last cell whole or not), the smallest picture, every phase.
    const Case cases[] = {{37, 23, CfaPattern::RGGB}, {37, 23, CfaPattern::GBRG}, {36, 22, CfaPattern::GRBG},
                          {36, 22, CfaPattern::BGGR}, {10, 11, CfaPattern::RGGB}};
    std::mt19937 rng(7);
    // The samples span the whole Sample range, so sums of extreme values are exercised.
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (const Case& k : cases) {
        std::vector<int> samples(k.w * k.h);
        for (int& s : samples) s = any(rng);
        CPicture mosaic;
        FillMosaic(mosaic, samples, k.w, k.h, k.pattern);
        DebayerOptions options;
        options.method = DebayerMethod::Bilinear;
        const auto colour = DebayerToNewPicture(mosaic, options);
        for (int c = 0; c < 3; ++c) {
            // The pattern's name is the four letters used as the reference's cell.
            const std::vector<int> want = ReferenceBilinear(samples, k.w, k.h, CfaPatternName(k.pattern), c);
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x)
                    ASSERT_EQ(colour->Layer(c)[y][x], want[y * k.w + x]) << k.w << " " << c << " " << x << "," << y;
        }
    }
}

// A colour picture with hard diagonal edges and smooth shading, its mosaic,
// and the mean squared error of a debayered result against it.
struct EdgeScene {
    static constexpr int w = 300, h = 260;
    std::vector<int> truth[3];
    std::vector<int> mosaic;
    EdgeScene() {
        for (auto& t : truth) t.resize(w * h);
        mosaic.resize(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Diagonal stripes with period 97 along 3x + 2y, plus a disc of radius 40 at the
                // centre.
                const bool inside = (x * 3 + y * 2) % 97 < 48 || std::hypot(x - 150.0, y - 130.0) < 40.0;
                const int base = 4000 + 20 * x + 10 * y;
                // Inside and outside have different colour ratios, so the edges are colour edges.
                // base stays within 4000 … 12570, so 2 · base fits below 65536.
                const int v[3] = {inside ? base * 2 : base, inside ? base : base * 2 / 3, inside ? base / 2 : base};
                // Subtracting 32768 stores the values 0 … 65535 as signed samples, matching the
                // zero point set below.
                for (int c = 0; c < 3; ++c) truth[c][y * w + x] = v[c] - 32768;
                const int colour = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);  // RGGB
                mosaic[y * w + x] = v[colour] - 32768;
            }
    }
    double Mse(const CPicture& p) const {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double d = double(p.Layer(c)[y][x]) - truth[c][y * w + x];
                    sum += d * d;
                }
        // The mean is taken over all three layers and all pixels.
        return sum / (3.0 * w * h);
    }
};

TEST(Debayer, RcdBeatsBilinearOnEdgesAndIsTheSameForAnyThreadCount) {
    const EdgeScene scene;
    CPicture mosaic;
    FillMosaic(mosaic, scene.mosaic, scene.w, scene.h, CfaPattern::RGGB);
    mosaic.SetZeroPoint(32768);  // physical values 0 … 65535, as a camera's
    // rcd keeps the default options, and only bilinear is changed.
    DebayerOptions rcd, bilinear;
    bilinear.method = DebayerMethod::Bilinear;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const auto single = DebayerToNewPicture(mosaic, rcd);
    // At least two threads are used even on a one-core machine, and the caller's count is restored
    // afterwards.
    omp_set_num_threads(std::max(2, threads));
    const auto parallel = DebayerToNewPicture(mosaic, rcd);
    omp_set_num_threads(threads);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < scene.h; ++y)
            ASSERT_EQ(0, std::memcmp(single->Layer(c)[y], parallel->Layer(c)[y], scene.w * sizeof(Sample))) << c << " " << y;
    EXPECT_EQ(parallel->ZeroPoint(), 32768);
    const double rcdMse = scene.Mse(*parallel), bilinearMse = scene.Mse(*DebayerToNewPicture(mosaic, bilinear));
    // RCD must lower the error by more than 30 %.
    EXPECT_LT(rcdMse, bilinearMse * 0.7) << "rcd " << rcdMse << " bilinear " << bilinearMse;
}

// RCD works in tiles; a sample's colour may depend on its neighbourhood only,
// never on where tile borders fall or on the picture's phase: a cut-out from
// an odd corner (other tile borders, the other cell phase) gives the same
// samples as the whole picture, away from the cut-out's own edges.
TEST(Debayer, RcdDependsOnTheNeighbourhoodOnly) {
    // The odd left and top offsets move both the tile borders and the cell phase.
    const int w = 1700, h = 300, left = 101, top = 37;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    std::vector<int> samples(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = (x * 3 + y * 5) % 61 < 30;
            // The samples are clamped to the camera range 0 … 65535 and then shifted to signed
            // values.
            samples[y * w + x] = std::clamp(int(8000 + 9 * x + (inside ? 15000 : 0) + noise(rng)), 0, 65535) - 32768;
        }
    CPicture whole, cut;
    FillMosaic(whole, samples, w, h, CfaPattern::GBRG);
    whole.SetZeroPoint(32768);
    BuildNewPicture(CropResult(whole, 1500, 230).request, cut);
    Crop(cut, left, top, whole);
    const auto a = DebayerToNewPicture(whole, DebayerOptions{});
    const auto b = DebayerToNewPicture(cut, DebayerOptions{});
    // A band 16 samples wide at the cut-out's edges is excluded, because there the border handling
    // sees other neighbours.
    const int margin = 16;
    for (int c = 0; c < 3; ++c)
        for (int y = margin; y < cut.Header().height - margin; ++y)
            for (int x = margin; x < cut.Header().width - margin; ++x)
                ASSERT_EQ(b->Layer(c)[y][x], a->Layer(c)[y + top][x + left]) << c << " " << x << "," << y;
}

TEST(Debayer, RefusesWhatIsNoMosaic) {
    CPicture rgb;
    fitstest::MakePicture(rgb, RGB_IMAGE, false);
    CPicture grey;
    fitstest::MakePicture(grey, BW_IMAGE, false, 5, 30, 15);
    CPicture small;
    fitstest::MakePicture(small, BW_IMAGE, false, 5, 19, 19);
    BayerPattern b;
    b.pattern = CfaPattern::RGGB;
    small.SetBayer(b);
    DebayerOptions superPixel;
    superPixel.method = DebayerMethod::SuperPixel;
    // DebayerProblem returns a text explaining a refusal, or an empty string when debayering can
    // proceed.
    EXPECT_NE(DebayerProblem(rgb, DebayerOptions{}).find("Graubild"), std::string::npos);
    EXPECT_NE(DebayerProblem(grey, DebayerOptions{}).find("kein Bayer-Muster"), std::string::npos);
    EXPECT_NE(DebayerProblem(small, superPixel).find("zu klein"), std::string::npos);
    DebayerOptions named;
    // A pattern named in the options lets a grey picture without its own pattern be debayered.
    named.pattern = b;
    EXPECT_EQ(DebayerProblem(grey, named), "");
    // DebayerToNewPicture throws instead of returning a text.
    EXPECT_THROW(DebayerToNewPicture(rgb, DebayerOptions{}), CTextException);
}

}  // namespace
