// Ratio-corrected demosaicing (edge-directed, after L. Sanz Rodríguez), in
// tiles that fit a core's cache.
//
// Each tile is a wide, low rectangle of the output plus a margin, in single
// precision. Its local origin is put on a red or blue site, so that
// everywhere in the tile the red and blue sites are those with x + y even and
// the greens the others: one loop structure serves all four patterns, and
// which of red and blue a row holds is a question asked once per row. After
// the vertical/horizontal discrimination, which works on full rows, every
// quantity lives in half rows, one value per cell of two samples: the
// red/blue sites of a row in one array and its green sites in another. An
// estimation step then runs over consecutive cells with unit-stride loads
// only, computes nothing it throws away, and vectorises.
//
// Steps (at the sites where each is needed):
//  1. vertical/horizontal discrimination vh at every site: the squared
//     response of a seven-tap high-pass [1 −3 −1 6 −1 −3 1] summed over the
//     site and its two neighbours along each direction, V / (V + H);
//  2. a 3 × 3 low-pass at the red/blue sites;
//  3. green at the red/blue sites from the four cardinal neighbours, each
//     scaled by the low-pass ratio, weighted by gradients and blended by the
//     refined discrimination (the site's own or its four diagonal
//     neighbours' mean, whichever is more decided);
//  4. the diagonal discrimination pq at the red/blue sites;
//  5. blue at red and red at blue sites from colour differences along the
//     two diagonals, blended by the refined pq (same neighbourhood rule);
//  6. red and blue at the green sites from colour differences along the
//     cardinal directions, blended by the refined vh.
// Every output sample depends on the mosaic alone, never on the tiling's
// order, so the result is the same for any number of threads.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/processing/debayer_mosaic.h"

#define RCD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// The row loops read and write distinct arrays: no iteration depends on
// another, which GCC is told so that it vectorises without run-time checks
// (clang, used for the fuzzing and sanitizer builds only, checks at run time).
#if defined(__clang__)
#define RCD_INDEPENDENT_ITERATIONS
#else
#define RCD_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#endif

namespace debayer {
namespace {

// Output samples per tile: wide and low, so that a tile reads and writes long
// runs of each picture row, and its planes still fit a core's cache.
constexpr int kTileWidth = 768;  // even
constexpr int kTileHeight = 64;
constexpr int kMarginX = 12;  // the steps reach 12 samples sideways …
constexpr int kMarginY = 10;  // … and 10 rows; one more column puts the origin on red or blue
constexpr int kHalf = (kTileWidth + 2 * kMarginX + 2) / 2;  // cells per half row
constexpr float kEps = 1e-5f * 65535.0f;
constexpr float kEpsSq = 1e-10f * 65535.0f * 65535.0f;

inline float Interp(float a, float b, float c) { return a * b + (1.0f - a) * c; }

// 2a / (a + b), the low-pass ratio that scales a neighbour's green to this
// pixel; kept in 0 … 2, its range for non-negative data, so that values
// below zero (a subtracted dark) cannot blow it up.
inline float Ratio(float a, float b) {
    const float r = (a + a) / (kEps + a + b);
    const float low = std::isgreater(r, 0.0f) ? r : 0.0f;  // quiet comparisons: the loops stay branch-free
    return std::isless(low, 2.0f) ? low : 2.0f;
}

// A discrimination refined by its neighbourhood: the site's own value, or the
// neighbours' mean where that is further from undecided (0.5).
inline float Refined(float centre, float around) {
    return std::isless(std::fabs(0.5f - centre), std::fabs(0.5f - around)) ? around : centre;
}

inline float Square(float v) { return v * v; }

// One quantity of a tile at its red/blue sites and, where it has them, its
// green sites, as half rows: in local row y the red/blue site of cell k is
// x = 2k + (y & 1), the green site x = 2k + 1 − (y & 1).
class Sites {
public:
    void Allocate(int rows, int half, bool withGreen) {
        m_half = half;  // kHalf: the row kernels count on it
        m_redBlue.assign(std::size_t(rows) * half, 0.0f);
        if (withGreen) m_green.assign(std::size_t(rows) * half, 0.0f);
    }
    float* RedBlue(int y) { return m_redBlue.data() + std::size_t(y) * m_half; }
    float* Green(int y) { return m_green.data() + std::size_t(y) * m_half; }
    const float* RedBlue(int y) const { return m_redBlue.data() + std::size_t(y) * m_half; }
    const float* Green(int y) const { return m_green.data() + std::size_t(y) * m_half; }

    // The samples e rows and d columns away from the sites of row y (its
    // green sites when `fromGreen`), as an array indexed by the site's cell.
    const float* At(int y, bool fromGreen, int e, int d) const {
        const bool green = fromGreen != (((e + d) & 1) != 0);
        const int column = (y & 1) ^ int(fromGreen);
        return (green ? Green(y + e) : RedBlue(y + e)) + ((column + d) >> 1);
    }

private:
    int m_half = 0;
    std::vector<float> m_redBlue, m_green;
};

// --- row kernels: consecutive cells, unit strides, no branches ---

// Splits a full-resolution row into its red/blue and green sites (the
// red/blue site of cell k at 2k + column). Both orders are written out, so
// that the vectoriser sees one interleaved access.
RCD_VECTOR_CLONES
void SplitRow(const float* row, int column, int from, int to, float* redBlue, float* green) {
    float* even = column == 0 ? redBlue : green;
    float* odd = column == 0 ? green : redBlue;
    RCD_INDEPENDENT_ITERATIONS
    for (int k = from; k < to; ++k) {
        even[k] = row[2 * k];
        odd[k] = row[2 * k + 1];
    }
}

// The squared seven-tap high-pass along a line of samples: t[0] … t[6] are
// arrays of the samples −3 … +3 steps along it (rows above and below for the
// vertical one, the diagonal neighbours' half rows for the diagonal ones).
RCD_VECTOR_CLONES
void HighPassAlong(const float* const t[7], float* out, int from, int to) {
    const float *a = t[0], *b = t[1], *c = t[2], *d = t[3], *e = t[4], *f = t[5], *g = t[6];
    RCD_INDEPENDENT_ITERATIONS
    for (int x = from; x < to; ++x)
        out[x] = Square(a[x] - 3.0f * b[x] - c[x] + 6.0f * d[x] - e[x] - 3.0f * f[x] + g[x]);
}

RCD_VECTOR_CLONES
void HorizontalHighPass(const float* c, float* out, int from, int to) {
    RCD_INDEPENDENT_ITERATIONS
    for (int x = from; x < to; ++x)
        out[x] = Square(c[x - 3] - 3.0f * c[x - 2] - c[x - 1] + 6.0f * c[x] - c[x + 1] - 3.0f * c[x + 2] + c[x + 3]);
}

// vh = V / (V + H) from the squared high-passes (vertical ones of three rows).
RCD_VECTOR_CLONES
void VhRow(const float* vUp, const float* v, const float* vDown, const float* h, float* out, int from, int to) {
    RCD_INDEPENDENT_ITERATIONS
    for (int x = from; x < to; ++x) {
        const float sv = std::max(kEpsSq, vUp[x] + v[x] + vDown[x]);
        const float sh = std::max(kEpsSq, h[x - 1] + h[x] + h[x + 1]);
        out[x] = sv / (sv + sh);
    }
}

// Inputs of the low-pass at red/blue sites: the site, its cardinal and its
// diagonal neighbours.
struct LowPassIn {
    const float *c, *n, *s, *w, *e, *nw, *ne, *sw, *se;
};

RCD_VECTOR_CLONES
void LowPassRow(const LowPassIn& in, float* out, int from, int to) {
    const LowPassIn p = in;
    RCD_INDEPENDENT_ITERATIONS
    for (int k = from; k < to; ++k)
        out[k] = 0.25f * p.c[k] + 0.125f * (p.n[k] + p.s[k] + p.w[k] + p.e[k]) +
                 0.0625f * (p.nw[k] + p.ne[k] + p.sw[k] + p.se[k]);
}

// The sample e rows and d columns away from the site of cell k, in the half
// rows whose row y starts at `row`, for a site at x = 2k + X: a fixed offset,
// once X is known, so the loops below address every neighbour from a few
// base pointers.
template <int X>
inline float At(const float* row, int k, int e, int d) {
    return row[k + e * kHalf + ((X + d) >> 1)];
}

// Green at the red/blue sites of a row (x = 2k + X): mosaic samples along the
// column and the row (green ones an odd number of steps away), scaled by the
// low-pass ratio and weighted by gradients, blended by the refined vh.
template <int X>
[[gnu::always_inline]] inline void GreenCells(const float* rb, const float* g, const float* lpfRow, const float* vhRow,
                                              float* out, int from, int to) {
    RCD_INDEPENDENT_ITERATIONS
    for (int k = from; k < to; ++k) {
        const float disc = Refined(vhRow[k], 0.25f * (At<X>(vhRow, k, -1, -1) + At<X>(vhRow, k, -1, 1) +
                                                      At<X>(vhRow, k, 1, -1) + At<X>(vhRow, k, 1, 1)));
        const float c = rb[k];
        const float n1 = At<X>(g, k, -1, 0), n2 = At<X>(rb, k, -2, 0), n3 = At<X>(g, k, -3, 0),
                    n4 = At<X>(rb, k, -4, 0);
        const float s1 = At<X>(g, k, 1, 0), s2 = At<X>(rb, k, 2, 0), s3 = At<X>(g, k, 3, 0), s4 = At<X>(rb, k, 4, 0);
        const float w1 = At<X>(g, k, 0, -1), w2 = At<X>(rb, k, 0, -2), w3 = At<X>(g, k, 0, -3),
                    w4 = At<X>(rb, k, 0, -4);
        const float e1 = At<X>(g, k, 0, 1), e2 = At<X>(rb, k, 0, 2), e3 = At<X>(g, k, 0, 3), e4 = At<X>(rb, k, 0, 4);
        const float nGrad = kEps + std::fabs(n1 - s1) + std::fabs(c - n2) + std::fabs(n1 - n3) + std::fabs(n2 - n4);
        const float sGrad = kEps + std::fabs(n1 - s1) + std::fabs(c - s2) + std::fabs(s1 - s3) + std::fabs(s2 - s4);
        const float wGrad = kEps + std::fabs(w1 - e1) + std::fabs(c - w2) + std::fabs(w1 - w3) + std::fabs(w2 - w4);
        const float eGrad = kEps + std::fabs(w1 - e1) + std::fabs(c - e2) + std::fabs(e1 - e3) + std::fabs(e2 - e4);
        const float lpf = lpfRow[k];
        const float nEst = n1 * Ratio(lpf, At<X>(lpfRow, k, -2, 0));
        const float sEst = s1 * Ratio(lpf, At<X>(lpfRow, k, 2, 0));
        const float wEst = w1 * Ratio(lpf, At<X>(lpfRow, k, 0, -2));
        const float eEst = e1 * Ratio(lpf, At<X>(lpfRow, k, 0, 2));
        const float vEst = (sGrad * nEst + nGrad * sEst) / (nGrad + sGrad);
        const float hEst = (eGrad * wEst + wGrad * eEst) / (wGrad + eGrad);
        out[k] = Interp(disc, hEst, vEst);
    }
}

// pq = P / (P + Q) from the squared diagonal high-passes of a site and its two
// neighbours along each diagonal (p0, p2: up-left and down-right; q0, q2:
// up-right and down-left).
RCD_VECTOR_CLONES
void PqRow(const float* p0, const float* p1, const float* p2, const float* q0, const float* q1, const float* q2,
           float* out, int from, int to) {
    RCD_INDEPENDENT_ITERATIONS
    for (int k = from; k < to; ++k) {
        const float sp = std::max(kEpsSq, p0[k] + p1[k] + p2[k]);
        const float sq = std::max(kEpsSq, q0[k] + q1[k] + q2[k]);
        out[k] = sp / (sp + sq);
    }
}

// Blue at red (red at blue) sites (x = 2k + X): the other colour's mosaic
// samples one and three steps along each diagonal, green at the site, one and
// two steps along them, blended by the refined pq.
template <int X>
[[gnu::always_inline]] inline void DiagonalCells(const float* rb, const float* gRow, const float* pqRow, float* out,
                                                 int from, int to) {
    RCD_INDEPENDENT_ITERATIONS
    for (int k = from; k < to; ++k) {
        const float disc = Refined(pqRow[k], 0.25f * (At<X>(pqRow, k, -1, -1) + At<X>(pqRow, k, -1, 1) +
                                                      At<X>(pqRow, k, 1, -1) + At<X>(pqRow, k, 1, 1)));
        const float g = gRow[k];
        const float nw = At<X>(rb, k, -1, -1), se = At<X>(rb, k, 1, 1), ne = At<X>(rb, k, -1, 1),
                    sw = At<X>(rb, k, 1, -1);
        const float nwGrad =
            kEps + std::fabs(nw - se) + std::fabs(nw - At<X>(rb, k, -3, -3)) + std::fabs(g - At<X>(gRow, k, -2, -2));
        const float seGrad =
            kEps + std::fabs(se - nw) + std::fabs(se - At<X>(rb, k, 3, 3)) + std::fabs(g - At<X>(gRow, k, 2, 2));
        const float neGrad =
            kEps + std::fabs(ne - sw) + std::fabs(ne - At<X>(rb, k, -3, 3)) + std::fabs(g - At<X>(gRow, k, -2, 2));
        const float swGrad =
            kEps + std::fabs(sw - ne) + std::fabs(sw - At<X>(rb, k, 3, -3)) + std::fabs(g - At<X>(gRow, k, 2, -2));
        const float nwEst = nw - At<X>(gRow, k, -1, -1), seEst = se - At<X>(gRow, k, 1, 1);
        const float neEst = ne - At<X>(gRow, k, -1, 1), swEst = sw - At<X>(gRow, k, 1, -1);
        const float pEst = (nwGrad * seEst + seGrad * nwEst) / (nwGrad + seGrad);
        const float qEst = (neGrad * swEst + swGrad * neEst) / (neGrad + swGrad);
        out[k] = g + Interp(disc, qEst, pEst);
    }
}

// Red or blue at the green sites of a row (x = 2k + X): that colour one and
// three steps along the row (`here`, this row's red/blue sites) and the
// column (`across`, the rows above and below), green around the site (`gRb`
// at red/blue sites, `gG` the mosaic's greens), blended by the refined vh.
template <int X>
[[gnu::always_inline]] inline void CardinalCells(const float* here, const float* across, const float* gRb,
                                                 const float* gG, const float* vhRow, float* out, int from, int to) {
    RCD_INDEPENDENT_ITERATIONS
    for (int k = from; k < to; ++k) {
        const float disc = Refined(vhRow[k], 0.25f * (At<X>(vhRow, k, -1, -1) + At<X>(vhRow, k, -1, 1) +
                                                      At<X>(vhRow, k, 1, -1) + At<X>(vhRow, k, 1, 1)));
        const float g = gG[k];
        const float n = At<X>(across, k, -1, 0), s = At<X>(across, k, 1, 0);
        const float w = At<X>(here, k, 0, -1), e = At<X>(here, k, 0, 1);
        const float nGrad =
            kEps + std::fabs(g - At<X>(gG, k, -2, 0)) + std::fabs(n - s) + std::fabs(n - At<X>(across, k, -3, 0));
        const float sGrad =
            kEps + std::fabs(g - At<X>(gG, k, 2, 0)) + std::fabs(s - n) + std::fabs(s - At<X>(across, k, 3, 0));
        const float wGrad =
            kEps + std::fabs(g - At<X>(gG, k, 0, -2)) + std::fabs(w - e) + std::fabs(w - At<X>(here, k, 0, -3));
        const float eGrad =
            kEps + std::fabs(g - At<X>(gG, k, 0, 2)) + std::fabs(e - w) + std::fabs(e - At<X>(here, k, 0, 3));
        const float nEst = n - At<X>(gRb, k, -1, 0), sEst = s - At<X>(gRb, k, 1, 0);
        const float wEst = w - At<X>(gRb, k, 0, -1), eEst = e - At<X>(gRb, k, 0, 1);
        const float vEst = (nGrad * sEst + sGrad * nEst) / (nGrad + sGrad);
        const float hEst = (wGrad * eEst + eGrad * wEst) / (wGrad + eGrad);
        out[k] = g + Interp(disc, hEst, vEst);
    }
}

// The row kernels for either phase (x: the sites' column parity), compiled
// once for the machine's widest vectors.
RCD_VECTOR_CLONES
void GreenRow(int x, const float* rb, const float* g, const float* lpf, const float* vh, float* out, int from, int to) {
    if (x) GreenCells<1>(rb, g, lpf, vh, out, from, to);
    else GreenCells<0>(rb, g, lpf, vh, out, from, to);
}

RCD_VECTOR_CLONES
void DiagonalRow(int x, const float* rb, const float* g, const float* pq, float* out, int from, int to) {
    if (x) DiagonalCells<1>(rb, g, pq, out, from, to);
    else DiagonalCells<0>(rb, g, pq, out, from, to);
}

RCD_VECTOR_CLONES
void CardinalRow(int x, const float* here, const float* across, const float* gRb, const float* gG, const float* vh,
                 float* out, int from, int to) {
    if (x) CardinalCells<1>(here, across, gRb, gG, vh, out, from, to);
    else CardinalCells<0>(here, across, gRb, gG, vh, out, from, to);
}

// The nearest sample, halves rounded up (floor(v + 0.5)), less the zero point,
// kept in the sample range; min/max and a truncation that vectorise.
inline Sample ToSample(float v, int zeroPoint) {
    const float r = std::min(std::max(v, -1.0e9f), 1.0e9f) + 0.5f;
    std::int32_t i = std::int32_t(r);
    i -= std::int32_t(float(i) > r);
    return Sample(std::min(std::max(i - zeroPoint, -32768), 32767));
}

// Output samples 2k and 2k + 1 of `cells` cells, from the values at even and
// odd positions.
RCD_VECTOR_CLONES
void StorePairs(const float* even, const float* odd, int zeroPoint, int cells, Sample* out) {
    RCD_INDEPENDENT_ITERATIONS
    for (int k = 0; k < cells; ++k) {
        out[2 * k] = ToSample(even[k], zeroPoint);
        out[2 * k + 1] = ToSample(odd[k], zeroPoint);
    }
}

// One thread's working memory, reused for every tile it computes.
class RcdTile {
public:
    RcdTile() {
        m_stride = kTileWidth + 2 * kMarginX + 2;
        m_rows = kTileHeight + 2 * kMarginY;
        const int half = kHalf;
        m_cfa.assign(std::size_t(m_stride) * m_rows, 0.0f);
        m_vertical.assign(std::size_t(m_stride) * 3 + 1, 0.0f);
        m_diagonalP.assign(std::size_t(kHalf) * 3 + 1, 0.0f);
        m_diagonalQ.assign(std::size_t(kHalf) * 3 + 1, 0.0f);
        m_row.assign(std::size_t(m_stride), 0.0f);
        m_row2.assign(std::size_t(m_stride), 0.0f);
        m_mosaic.Allocate(m_rows, half, true);
        m_vh.Allocate(m_rows, half, true);
        m_lpf.Allocate(m_rows, half, false);
        m_pq.Allocate(m_rows, half, false);
        m_green.Allocate(m_rows, half, false);
        m_other.Allocate(m_rows, half, false);
        m_redBlueAtGreen[0].Allocate(m_rows, half, false);
        m_redBlueAtGreen[1].Allocate(m_rows, half, false);
    }

    // Output samples x0 … x1 − 1, y0 … y1 − 1.
    void Run(const Mosaic& m, int zeroPoint, int x0, int y0, int x1, int y1, Sample* const* const out[3]) {
        // Local origin: kMarginY rows up, kMarginX (or one more) columns left, on a red or blue site.
        m_oy = y0 - kMarginY;
        m_ox = x0 - kMarginX;
        if (m.ColourAt(m_ox, m_oy) == CFA_GREEN) --m_ox;
        m_height = y1 - y0 + 2 * kMarginY;
        m_width = (x1 - m_ox + kMarginX + 1) & ~1;  // even: whole cells
        m_cells = m_width / 2;
        m_rowColour[0] = m.ColourAt(m_ox, m_oy);
        m_rowColour[1] = 2 - m_rowColour[0];

        Load(m, zeroPoint);
        VerticalHorizontal();
        LowPass();
        Green();
        DiagonalDiscrimination();
        RedBlueAtRedBlue();
        RedBlueAtGreen();
        Store(zeroPoint, x0, y0, x1, y1, out);
    }

private:
    float* Cfa(int y) { return m_cfa.data() + std::size_t(y) * m_stride; }

    void Load(const Mosaic& m, int zeroPoint) {
        for (int y = 0; y < m_height; ++y) {
            const Sample* row = m.rows[Mirror(y + m_oy, m.height)];
            float* cfa = Cfa(y);
            // Inside the picture a plain copy; only the margins are mirrored.
            const int inside0 = std::clamp(-m_ox, 0, m_width), inside1 = std::clamp(m.width - m_ox, inside0, m_width);
            for (int x = 0; x < inside0; ++x)
                cfa[x] = float(std::int32_t(row[Mirror(x + m_ox, m.width)]) + zeroPoint);
            for (int x = inside0; x < inside1; ++x)
                cfa[x] = float(std::int32_t(row[x + m_ox]) + zeroPoint);
            for (int x = inside1; x < m_width; ++x)
                cfa[x] = float(std::int32_t(row[Mirror(x + m_ox, m.width)]) + zeroPoint);
            SplitRow(cfa, y & 1, 0, m_cells, m_mosaic.RedBlue(y), m_mosaic.Green(y));
        }
    }

    // The squared high-passes are needed for three rows at a time only: they
    // live in rings of three rows (row y in slot y % 3), which keeps the tile's
    // working memory small.
    // One spare value before the first slot: a neighbour's row may be addressed from one cell to the left.
    float* Ring(std::vector<float>& ring, int y, int length) { return ring.data() + 1 + std::size_t(y % 3) * length; }

    void VerticalHorizontal() {
        auto vertical = [&](int y) {
            const float* const r[7] = {Cfa(y - 3), Cfa(y - 2), Cfa(y - 1), Cfa(y), Cfa(y + 1), Cfa(y + 2), Cfa(y + 3)};
            HighPassAlong(r, Ring(m_vertical, y, m_stride), 0, m_width);
        };
        vertical(3);
        vertical(4);
        float* horizontal = m_row.data();
        float* vh = m_row2.data();
        for (int y = 4; y < m_height - 4; ++y) {
            vertical(y + 1);
            HorizontalHighPass(Cfa(y), horizontal, 3, m_width - 3);
            VhRow(Ring(m_vertical, y - 1, m_stride), Ring(m_vertical, y, m_stride), Ring(m_vertical, y + 1, m_stride),
                  horizontal, vh, 4, m_width - 4);
            SplitRow(vh, y & 1, 2, m_cells - 2, m_vh.RedBlue(y), m_vh.Green(y));
        }
    }

    void LowPass() {
        const Sites& c = m_mosaic;
        for (int y = 1; y < m_height - 1; ++y) {
            const LowPassIn in{c.At(y, false, 0, 0),  c.At(y, false, -1, 0), c.At(y, false, 1, 0),
                               c.At(y, false, 0, -1), c.At(y, false, 0, 1),  c.At(y, false, -1, -1),
                               c.At(y, false, -1, 1), c.At(y, false, 1, -1), c.At(y, false, 1, 1)};
            LowPassRow(in, m_lpf.RedBlue(y), 1, m_cells - 1);
        }
    }

    void Green() {
        for (int y = 5; y < m_height - 5; ++y) {
            GreenRow(y & 1, m_mosaic.RedBlue(y), m_mosaic.Green(y), m_lpf.RedBlue(y), m_vh.RedBlue(y),
                     m_green.RedBlue(y), 3, m_cells - 3);
        }
    }

    void DiagonalDiscrimination() {
        const Sites& c = m_mosaic;
        auto highPasses = [&](int y) {
            const float* p[7];
            const float* q[7];
            for (int i = 0; i < 7; ++i) {
                p[i] = c.At(y, false, i - 3, i - 3);  // up-left to down-right
                q[i] = c.At(y, false, i - 3, 3 - i);  // up-right to down-left
            }
            HighPassAlong(p, Ring(m_diagonalP, y, kHalf), 2, m_cells - 2);
            HighPassAlong(q, Ring(m_diagonalQ, y, kHalf), 2, m_cells - 2);
        };
        highPasses(3);
        highPasses(4);
        for (int y = 4; y < m_height - 4; ++y) {
            highPasses(y + 1);
            // The diagonal neighbours' cells: k − 1 + column on the left, k + column on the right.
            const int column = y & 1;
            PqRow(Ring(m_diagonalP, y - 1, kHalf) + column - 1, Ring(m_diagonalP, y, kHalf),
                  Ring(m_diagonalP, y + 1, kHalf) + column, Ring(m_diagonalQ, y - 1, kHalf) + column,
                  Ring(m_diagonalQ, y, kHalf), Ring(m_diagonalQ, y + 1, kHalf) + column - 1, m_pq.RedBlue(y), 3,
                  m_cells - 3);
        }
    }

    void RedBlueAtRedBlue() {
        for (int y = 7; y < m_height - 7; ++y) {
            DiagonalRow(y & 1, m_mosaic.RedBlue(y), m_green.RedBlue(y), m_pq.RedBlue(y), m_other.RedBlue(y), 4,
                        m_cells - 4);
        }
    }

    void RedBlueAtGreen() {
        for (int y = 10; y < m_height - 10; ++y) {
            const int column = 1 - (y & 1);  // green sites at x = 2k + 1 − (y & 1)
            for (int i = 0; i < 2; ++i) {
                // The colour's samples at red/blue sites: the mosaic's in rows of that colour, the
                // diagonal estimates in the others; this row and the rows ±2 are of one kind.
                const int colour = i == 0 ? CFA_RED : CFA_BLUE;
                const bool ownRow = m_rowColour[y & 1] == colour;
                const Sites& here = ownRow ? m_mosaic : m_other;
                const Sites& across = ownRow ? m_other : m_mosaic;
                CardinalRow(column, here.RedBlue(y), across.RedBlue(y), m_green.RedBlue(y), m_mosaic.Green(y),
                            m_vh.Green(y), m_redBlueAtGreen[i].RedBlue(y), 6, m_cells - 6);
            }
        }
    }

    // Local columns x0 − m_ox … x1 − m_ox − 1 of the rows y0 … y1 − 1 into the picture.
    void Store(int zeroPoint, int x0, int y0, int x1, int y1, Sample* const* const out[3]) {
        const int from = x0 - m_ox, to = x1 - m_ox;
        for (int y = y0; y < y1; ++y) {
            const int ly = y - m_oy, column = ly & 1;
            const int own = m_rowColour[ly & 1];
            for (int colour = CFA_RED; colour <= CFA_BLUE; ++colour) {
                const float *redBlue, *green;
                if (colour == CFA_GREEN) {
                    redBlue = m_green.RedBlue(ly);
                    green = m_mosaic.Green(ly);
                } else {
                    redBlue = colour == own ? m_mosaic.RedBlue(ly) : m_other.RedBlue(ly);
                    green = m_redBlueAtGreen[colour == CFA_RED ? 0 : 1].RedBlue(ly);
                }
                const float* even = column == 0 ? redBlue : green;
                const float* odd = column == 0 ? green : redBlue;
                // Whole cells, and a single sample at either end; local column x is row[x − from].
                Sample* row = out[colour][y] + x0;
                const int firstCell = (from + 1) / 2, endCell = to / 2;
                if (from & 1) row[0] = ToSample(odd[from / 2], zeroPoint);
                StorePairs(even + firstCell, odd + firstCell, zeroPoint, endCell - firstCell,
                           row + (2 * firstCell - from));
                if (to & 1) row[to - 1 - from] = ToSample(even[to / 2], zeroPoint);
            }
        }
    }

    int m_stride = 0, m_rows = 0;
    int m_ox = 0, m_oy = 0, m_width = 0, m_height = 0, m_cells = 0;
    int m_rowColour[2] = {CFA_RED, CFA_BLUE};  // colour of the red/blue sites of even and odd local rows
    std::vector<float> m_cfa, m_row, m_row2;
    std::vector<float> m_vertical, m_diagonalP, m_diagonalQ;  // rings of three rows
    Sites m_mosaic, m_vh, m_lpf, m_pq, m_green, m_other;
    Sites m_redBlueAtGreen[2];  // red, blue
};

}  // namespace

void RunRcd(const Mosaic& m, int zeroPoint, Sample* const* const out[3]) {
    const int tilesX = (m.width + kTileWidth - 1) / kTileWidth, tilesY = (m.height + kTileHeight - 1) / kTileHeight;
    const int tiles = tilesX * tilesY;
    // Every thread's working memory up front: a shortage shows here, outside the parallel loop.
    std::vector<std::unique_ptr<RcdTile>> work(std::size_t(std::max(1, std::min(omp_get_max_threads(), tiles))));
    try {
        for (auto& w : work)
            w = std::make_unique<RcdTile>();
    } catch (const std::bad_alloc&) {
        throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    }
    // One loop over all tiles without a barrier between tile rows; the calling
    // thread (number 0) reports progress, in picture rows, as tiles complete.
    std::atomic<int> done{0};
    int stepped = 0;
    auto report = [&] {
        const int rows = int(std::int64_t(done.load()) * m.height / tiles);
        for (; stepped < rows; ++stepped)
            StepProgress();
    };
#pragma omp parallel num_threads(int(work.size()))
    {
        RcdTile& tile = *work[std::size_t(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1) nowait
        for (int t = 0; t < tiles; ++t) {
            const int x0 = (t % tilesX) * kTileWidth, y0 = (t / tilesX) * kTileHeight;
            tile.Run(m, zeroPoint, x0, y0, std::min(m.width, x0 + kTileWidth), std::min(m.height, y0 + kTileHeight),
                     out);
            ++done;
            if (omp_get_thread_num() == 0) report();
        }
    }
    report();
}

}  // namespace debayer
