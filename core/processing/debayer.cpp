/*
 * Turns a one-layer raw mosaic into three colour layers. DebayerProblem screens the source, and
 * both Debayer and DebayerToNewPicture run it again; DebayerResult sizes the new document. Debayer
 * builds a Mosaic from the effective pattern and hands each row (bilinear, super-pixel) or the
 * whole mosaic (RCD) to its method, which writes into the destination layers indexed by colour. At
 * the end the destination is given the source's zero point, so its samples are read on the
 * source's scale.
 */
#include "core/processing/debayer.h"

#include <algorithm>
#include <cstdint>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/processing/debayer_mosaic.h"
#include "core/processing/row_parallel.h"

namespace {

using debayer::Mirror;
using debayer::Mosaic;

const char kProgressText[] = "Farbbild entwickeln";

// --- bilinear ---

// The 3 × 3 definition at one sample, borders mirrored: any position.
void BilinearAt(const Mosaic& m, int x, int y, const Sample* const around[3], Sample* const out[3]) {
    // In a Bayer mosaic each other colour occurs 2 or 4 times in the 3 × 3 block, so the rounding
    // below covers only those two counts. For example, neighbours 10 and 13 give (23 + 1) >> 1 =
    // 12.
    std::int32_t sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    const int own = m.ColourAt(x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int c = m.ColourAt(x + dx, y + dy);
            if (c == own) continue;
            // The caller has already mirrored the rows, so only the column is mirrored here.
            sum[c] += around[dy + 1][Mirror(x + dx, m.width)];
            ++count[c];
        }
    for (int c = 0; c < 3; ++c)
        out[c][x] = c == own ? around[1][x] : Sample(count[c] == 4 ? (sum[c] + 2) >> 2 : (sum[c] + 1) >> 1);
}

// The inner cells of one row whose green sites are at x ≡ G (mod 2): a green
// sample takes its two horizontal neighbours for the row's own red or blue
// (`own`) and its two vertical ones for the other (`across`); a red or blue
// sample takes its four cardinal neighbours for green and its four diagonal
// ones for the other colour. The phase is a template argument, so the loop
// has no colour decisions and vectorises. Cells k = 1 … kEnd − 1 (x = 2k, 2k + 1).
template <int G>
[[gnu::always_inline]] inline void BilinearCells(const Sample* u, const Sample* c, const Sample* d, int kEnd,
                                                 Sample* __restrict own, Sample* __restrict green,
                                                 Sample* __restrict across) {
    // G is the column parity of green in this row and N that of the other colour. For G = 0, cell
    // k = 1 covers green at x = 2 and red or blue at x = 3.
    constexpr int N = 1 - G;
    for (int k = 1; k < kEnd; ++k) {
        const int xg = 2 * k + G, xn = 2 * k + N;
        green[xg] = c[xg];
        own[xg] = Sample((std::int32_t(c[xg - 1]) + c[xg + 1] + 1) >> 1);
        across[xg] = Sample((std::int32_t(u[xg]) + d[xg] + 1) >> 1);
        own[xn] = c[xn];
        green[xn] = Sample((std::int32_t(c[xn - 1]) + c[xn + 1] + u[xn] + d[xn] + 2) >> 2);
        across[xn] = Sample((std::int32_t(u[xn - 1]) + u[xn + 1] + d[xn - 1] + d[xn + 1] + 2) >> 2);
    }
}

// Both phases' loops, compiled once for the machine's widest vectors.
__attribute__((target_clones("avx2", "default")))
void BilinearInnerCells(bool greenEven, const Sample* u, const Sample* c, const Sample* d, int kEnd, Sample* own,
                        Sample* green, Sample* across) {
    if (greenEven) BilinearCells<0>(u, c, d, kEnd, own, green, across);
    else BilinearCells<1>(u, c, d, kEnd, own, green, across);
}

// One row: whole inner cells by the row's phase, the samples at both ends
// (the edges and what the cells leave) through the general definition.
void BilinearRow(const Mosaic& m, int y, Sample* const out[3]) {
    const int W = m.width;
    const Sample* around[3] = {m.rows[Mirror(y - 1, m.height)], m.rows[y], m.rows[Mirror(y + 1, m.height)]};
    // For W = 8, kEnd = 3: cells 1 and 2 cover x = 2 … 5, and x = 6 and 7 go through BilinearAt.
    // For W = 9, the cells cover 2 … 7 and only x = 8 is left.
    const int kEnd = (W - 1) / 2;  // the last cell's right sample, 2 kEnd − 1, has a right neighbour
    const bool greenEven = m.ColourAt(0, y) == CFA_GREEN;
    // The row's non-green colour sits in the column next to a green site.
    const int own = m.ColourAt(greenEven ? 1 : 0, y);
    BilinearInnerCells(greenEven, around[0], around[1], around[2], kEnd, out[own], out[CFA_GREEN], out[2 - own]);
    // The cells start at k = 1, so x = 0 and 1, whose left neighbours are mirrored, go through the
    // general definition.
    for (int x : {0, 1}) BilinearAt(m, x, y, around, out);
    for (int x = std::max(2, 2 * kEnd); x < W; ++x) BilinearAt(m, x, y, around, out);
}

// --- super-pixel ---

void SuperPixelRow(const Mosaic& m, int y, Sample* const out[3]) {
    // Output row y reads source rows 2y and 2y + 1. m.cell gives the colour of the four samples in
    // the order they are read into s. The integer halving drops an odd last column or row.
    const Sample* r0 = m.rows[2 * y];
    const Sample* r1 = m.rows[2 * y + 1];
    for (int x = 0; x < m.width / 2; ++x) {
        const Sample s[4] = {r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]};
        std::int32_t green = 0;
        for (int i = 0; i < 4; ++i) {
            if (m.cell[i] == CFA_GREEN) green += s[i];
            else out[m.cell[i]][x] = s[i];
        }
        // The mean of the cell's two greens, rounded half up: 100 and 103 give 102.
        out[CFA_GREEN][x] = Sample((green + 1) >> 1);
    }
}

// Super-pixel halves each side, so it needs twice the minimum for its result to have at least
// kMinPictureSize per side.
int MinimumSize(DebayerMethod method) { return method == DebayerMethod::SuperPixel ? 2 * kMinPictureSize : kMinPictureSize; }

}  // namespace

const char* DebayerMethodName(DebayerMethod method) {
    switch (method) {
    case DebayerMethod::Bilinear: return "bilinear";
    case DebayerMethod::Rcd: return "rcd";
    case DebayerMethod::SuperPixel: return "superpixel";
    }
    return "";
}

// The word must match one of DebayerMethodName's words exactly, case included; any other word
// gives nullopt.
std::optional<DebayerMethod> ParseDebayerMethod(const std::string& word) {
    for (DebayerMethod m : {DebayerMethod::Bilinear, DebayerMethod::Rcd, DebayerMethod::SuperPixel})
        if (word == DebayerMethodName(m)) return m;
    return std::nullopt;
}

BayerPattern DebayerPatternOf(const CPicture& source, const DebayerOptions& options) {
    return options.pattern ? *options.pattern : source.Bayer();
}

std::string DebayerProblem(const CPicture& source, const DebayerOptions& options) {
    const PictureHeader& h = source.Header();
    if (!source.IsAllocated() || h.type != BW_IMAGE || h.layerCount != 1)
        return "Ein Farbbild kann nur aus einem Graubild mit Bayer-Matrix (Rohdaten einer Farbkamera) entwickelt werden!";
    if (!DebayerPatternOf(source, options).IsSet())
        return "Das Bild hat kein Bayer-Muster. Bitte das Muster (RGGB, BGGR, GRBG oder GBRG) angeben!";
    const int minimum = MinimumSize(options.method);
    if (h.width < minimum || h.height < minimum)
        return "Das Bild ist für dieses Verfahren zu klein (mindestens " + std::to_string(minimum) + " x " +
               std::to_string(minimum) + " Pixel)!";
    return {};
}

ResultDocument DebayerResult(const CPicture& source, const DebayerOptions& options) {
    const PictureHeader& h = source.Header();
    const bool half = options.method == DebayerMethod::SuperPixel;
    // Halving truncates, matching the rows and columns SuperPixelRow writes. Each output pixel
    // then spans 2 × 2 sensor pixels, hence the doubled pixel size below.
    NewDocumentRequest r = RequestFromSource(source, std::uint16_t(half ? h.width / 2 : h.width),
                                             std::uint16_t(half ? h.height / 2 : h.height));
    r.type = RGB_IMAGE;
    r.layerCount = 3;
    r.withOverlay = false;
    r.layerNames.clear();
    if (half) {
        r.pixelWidth = h.pixelWidth * 2.0f;
        r.pixelHeight = h.pixelHeight * 2.0f;
    }
    return {r, "Farbbild"};
}

void Debayer(const CPicture& source, const DebayerOptions& options, CPicture& destination) {
    // The check runs before any sample is read, so a failing source throws and leaves the
    // destination untouched.
    if (const std::string problem = DebayerProblem(source, options); !problem.empty()) throw CTextException(problem);
    const PictureHeader& h = source.Header();
    const CfaPattern effective = DebayerPatternOf(source, options).Effective(h.height);
    const Mosaic m{source.Layer(0), h.width, h.height, CfaCell(effective)};
    Sample* const* const out[3] = {destination.Layer(0), destination.Layer(1), destination.Layer(2)};
    const bool half = options.method == DebayerMethod::SuperPixel;
    // The step count is the number of rows the chosen loop runs: half the height for super-pixel.
    ProgressScope progress(kProgressText, half ? h.height / 2 : h.height);
    switch (options.method) {
    case DebayerMethod::Bilinear:
        velorium::ForEachRow(0, h.height, [&](int y) {
            Sample* const rows[3] = {out[0][y], out[1][y], out[2][y]};
            BilinearRow(m, y, rows);
        });
        break;
    case DebayerMethod::SuperPixel:
        velorium::ForEachRow(0, h.height / 2, [&](int y) {
            Sample* const rows[3] = {out[0][y], out[1][y], out[2][y]};
            SuperPixelRow(m, y, rows);
        });
        break;
    case DebayerMethod::Rcd:
        // RCD takes the zero point because it works on physical values, and it divides the work
        // into its own tiles instead of using ForEachRow.
        debayer::RunRcd(m, source.ZeroPoint(), out);
        break;
    }
    destination.SetZeroPoint(source.ZeroPoint());
    destination.InvalidateHistogram();
}

std::unique_ptr<CPicture> DebayerToNewPicture(const CPicture& source, const DebayerOptions& options) {
    // Checked before allocation, so an unusable source reports its own problem rather than a
    // memory error.
    if (const std::string problem = DebayerProblem(source, options); !problem.empty()) throw CTextException(problem);
    auto result = std::make_unique<CPicture>();
    const ResultDocument doc = DebayerResult(source, options);
    // Any result other than Ok is reported as lack of memory.
    if (BuildNewPicture(doc.request, *result) != NewPictureResult::Ok)
        throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    Debayer(source, options, *result);
    return result;
}
