#include "core/processing/debayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

namespace {

const char kProgressText[] = "Farbbild entwickeln";

// Mirrors an index into 0 … n − 1 without repeating the edge sample; keeps
// the parity of the index, and so the mosaic's phase.
inline int Mirror(int i, int n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

inline Sample ClampSample(std::int32_t v) { return Sample(std::clamp<std::int32_t>(v, -32768, 32767)); }

struct Mosaic {
    Sample* const* rows;
    int width, height;
    std::array<int, 4> cell;  // colours at (0,0), (1,0), (0,1), (1,1)
    int ColourAt(int x, int y) const { return cell[(y & 1) * 2 + (x & 1)]; }
};

// --- bilinear ---

// The 3 × 3 definition at one sample, borders mirrored: any position.
void BilinearAt(const Mosaic& m, int x, int y, const Sample* const around[3], Sample* const out[3]) {
    std::int32_t sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    const int own = m.ColourAt(x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int c = m.ColourAt(x + dx, y + dy);
            if (c == own) continue;
            sum[c] += around[dy + 1][Mirror(x + dx, m.width)];
            ++count[c];
        }
    for (int c = 0; c < 3; ++c)
        out[c][x] = c == own ? around[1][x] : Sample(count[c] == 4 ? (sum[c] + 2) >> 2 : (sum[c] + 1) >> 1);
}

// One row: the inner samples with the neighbours the row's phase fixes (a
// green sample takes its two horizontal and two vertical neighbours, a red
// or blue one the four crosswise and the four diagonal ones), the two edge
// samples through the general definition.
void BilinearRow(const Mosaic& m, int y, Sample* const out[3]) {
    const int W = m.width;
    const Sample* around[3] = {m.rows[Mirror(y - 1, m.height)], m.rows[y], m.rows[Mirror(y + 1, m.height)]};
    const Sample* u = around[0];
    const Sample* c = around[1];
    const Sample* d = around[2];
    BilinearAt(m, 0, y, around, out);
    for (int x = 1; x < W - 1; ++x) {
        const int own = m.ColourAt(x, y);
        if (own == CFA_GREEN) {
            const int horizontal = m.ColourAt(x + 1, y), vertical = 2 - horizontal;
            out[CFA_GREEN][x] = c[x];
            out[horizontal][x] = Sample((std::int32_t(c[x - 1]) + c[x + 1] + 1) >> 1);
            out[vertical][x] = Sample((std::int32_t(u[x]) + d[x] + 1) >> 1);
        } else {
            out[own][x] = c[x];
            out[CFA_GREEN][x] = Sample((std::int32_t(c[x - 1]) + c[x + 1] + u[x] + d[x] + 2) >> 2);
            out[2 - own][x] = Sample((std::int32_t(u[x - 1]) + u[x + 1] + d[x - 1] + d[x + 1] + 2) >> 2);
        }
    }
    BilinearAt(m, W - 1, y, around, out);
}

// --- super-pixel ---

void SuperPixelRow(const Mosaic& m, int y, Sample* const out[3]) {
    const Sample* r0 = m.rows[2 * y];
    const Sample* r1 = m.rows[2 * y + 1];
    for (int x = 0; x < m.width / 2; ++x) {
        const Sample s[4] = {r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]};
        std::int32_t green = 0;
        for (int i = 0; i < 4; ++i) {
            if (m.cell[i] == CFA_GREEN) green += s[i];
            else out[m.cell[i]][x] = s[i];
        }
        out[CFA_GREEN][x] = Sample((green + 1) >> 1);
    }
}

// --- RCD ---

constexpr int kTile = 192;    // output samples per tile side
constexpr int kMargin = 12;   // the estimates reach 10 samples; two spare
constexpr float kEps = 1e-5f * 65535.0f;
constexpr float kEpsSq = 1e-10f * 65535.0f * 65535.0f;

// The nearest integer, halves rounded up: floor(v + 0.5) without a library call.
inline std::int32_t RoundToInt(float v) {
    const float r = std::clamp(v, -1.0e9f, 1.0e9f) + 0.5f;
    const std::int32_t i = std::int32_t(r);
    return float(i) > r ? i - 1 : i;
}

inline float Interp(float a, float b, float c) { return a * b + (1.0f - a) * c; }

// 2a / (a + b), the low-pass ratio that scales a neighbour's green to this
// pixel; kept in 0 … 2, its range for non-negative data, so that values
// below zero (a subtracted dark) cannot blow it up.
inline float Ratio(float a, float b) {
    const float r = (a + a) / (kEps + a + b);
    const float low = std::isgreater(r, 0.0f) ? r : 0.0f;  // quiet comparisons: the loops stay branch-free
    return std::isless(low, 2.0f) ? low : 2.0f;
}

// One tile with its margin, in single-precision planes of the tile's size.
// The direction statistic of a pixel is the squared-response sum of a
// seven-tap high-pass [1 −3 −1 6 −1 −3 1] along one direction, at the pixel
// and its two neighbours along it: large where the picture changes fast in
// that direction.
class RcdTile {
public:
    explicit RcdTile(int size) : m_stride(size), m_cells(std::size_t(size) * size) {
        for (auto* plane : {&m_cfa, &m_lpf, &m_vh, &m_pq, &m_hpf, &m_stat, &m_rgb[0], &m_rgb[1], &m_rgb[2]})
            plane->assign(m_cells, 0.0f);
        m_row.assign(std::size_t(size), 0.0f);
    }

    void Run(const Mosaic& m, std::int32_t zeroPoint, int tx0, int ty0, int tx1, int ty1, Sample* const* const out[3]) {
        const int ox = tx0 - kMargin, oy = ty0 - kMargin;
        const int bw = tx1 - tx0 + 2 * kMargin, bh = ty1 - ty0 + 2 * kMargin;
        const int S = m_stride;
        auto colour = [&](int bx, int by) { return m.ColourAt(bx + ox, by + oy); };

        for (int by = 0; by < bh; ++by) {
            const Sample* row = m.rows[Mirror(by + oy, m.height)];
            float* cfa = &m_cfa[std::size_t(by) * S];
            // Inside the picture a plain copy; only the margins are mirrored.
            const int inside0 = std::max(0, -ox), inside1 = std::min(bw, m.width - ox);
            for (int bx = 0; bx < inside0; ++bx) cfa[bx] = float(std::int32_t(row[Mirror(bx + ox, m.width)]) + zeroPoint);
            for (int bx = inside0; bx < inside1; ++bx) cfa[bx] = float(std::int32_t(row[bx + ox]) + zeroPoint);
            for (int bx = std::max(inside0, inside1); bx < bw; ++bx)
                cfa[bx] = float(std::int32_t(row[Mirror(bx + ox, m.width)]) + zeroPoint);
        }
        Discrimination(bw, bh, S, 1, m_vh);
        Discrimination(bw, bh, S + 1, S - 1, m_pq);
        LowPass(bw, bh);
        Green(bw, bh, colour);
        RedBlueAtRedBlue(bw, bh, colour);
        RedBlueAtGreen(bw, bh, colour);

        for (int y = ty0; y < ty1; ++y) {
            const int by = y - oy;
            for (int c = 0; c < 3; ++c) {
                const float* src = &m_rgb[c][std::size_t(by) * S];
                Sample* dst = out[c][y];
                for (int x = tx0; x < tx1; ++x) dst[x] = ClampSample(RoundToInt(src[x - ox]) - zeroPoint);
            }
        }
    }

private:
    // dir[i] = stat(a) / (stat(a) + stat(b)) for the two directions a and b.
    void Discrimination(int bw, int bh, int a, int b, std::vector<float>& dir) {
        const int S = m_stride;
        std::vector<float>& hpf = m_hpf;
        const float* cfa = m_cfa.data();
        auto stat = [&](int step, int i) {
            float sum = 0.0f;
            for (int k = -1; k <= 1; ++k) sum += hpf[i + k * step] * hpf[i + k * step];
            return std::max(kEpsSq, sum);
        };
        auto highPass = [&](int step) {
            for (int by = 3; by < bh - 3; ++by)
                for (int bx = 3; bx < bw - 3; ++bx) {
                    const int i = by * S + bx;
                    hpf[i] = cfa[i - 3 * step] - 3.0f * cfa[i - 2 * step] - cfa[i - step] + 6.0f * cfa[i] - cfa[i + step] -
                             3.0f * cfa[i + 2 * step] + cfa[i + 3 * step];
                }
        };
        highPass(a);
        std::vector<float>& statA = m_stat;
        for (int by = 4; by < bh - 4; ++by)
            for (int bx = 4; bx < bw - 4; ++bx) statA[by * S + bx] = stat(a, by * S + bx);
        highPass(b);
        for (int by = 4; by < bh - 4; ++by)
            for (int bx = 4; bx < bw - 4; ++bx) {
                const int i = by * S + bx;
                const float sa = statA[i], sb = stat(b, i);
                dir[i] = sa / (sa + sb);
            }
    }

    void LowPass(int bw, int bh) {
        const int S = m_stride;
        const float* c = m_cfa.data();
        for (int by = 1; by < bh - 1; ++by)
            for (int bx = 1; bx < bw - 1; ++bx) {
                const int i = by * S + bx;
                m_lpf[i] = 0.25f * c[i] + 0.125f * (c[i - S] + c[i + S] + c[i - 1] + c[i + 1]) +
                           0.0625f * (c[i - S - 1] + c[i - S + 1] + c[i + S - 1] + c[i + S + 1]);
            }
    }

    // The refined discrimination: the pixel's own, or its four diagonal (or
    // cardinal) neighbours' mean where that is more decided.
    // `up` and `down` are the rows above and below `row`; diagonal: the four
    // diagonal neighbours, else the four cardinal ones.
    static float Refined(const float* up, const float* row, const float* down, int x, bool diagonal) {
        const float centre = row[x];
        const float around = diagonal ? 0.25f * (up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1])
                                      : 0.25f * (up[x] + down[x] + row[x - 1] + row[x + 1]);
        return std::isless(std::fabs(0.5f - centre), std::fabs(0.5f - around)) ? around : centre;
    }

    // The three estimation steps run over whole rows without branches (so
    // that they vectorise) and keep the estimate only where the sample's own
    // colour is not the one estimated; the row pointers do not alias.
    template <class Colour>
    void Green(int bw, int bh, Colour colour) {
        const int S = m_stride;
        for (int by = 5; by < bh - 5; ++by) {
            const float* c = m_cfa.data() + by * S;
            const float* lpf = m_lpf.data() + by * S;
            const float* vh = m_vh.data() + by * S;
            GreenRow(c - 4 * S, c - 3 * S, c - 2 * S, c - S, c, c + S, c + 2 * S, c + 3 * S, c + 4 * S, lpf - 2 * S, lpf,
                     lpf + 2 * S, vh - S, vh, vh + S, m_rgb[CFA_GREEN].data() + by * S, 5, bw - 5,
                     colour(0, by) == CFA_GREEN ? 0 : 1);
        }
    }

    // One row of the green step; rows n4 … n1 above and s1 … s4 below the
    // row c, each its own pointer so that the vectoriser sees plain strides.
    static void GreenRow(const float* __restrict n4, const float* __restrict n3, const float* __restrict n2,
                         const float* __restrict n1, const float* __restrict c, const float* __restrict s1,
                         const float* __restrict s2, const float* __restrict s3, const float* __restrict s4,
                         const float* __restrict lpfN, const float* __restrict lpf, const float* __restrict lpfS,
                         const float* __restrict vhN, const float* __restrict vh, const float* __restrict vhS,
                         float* __restrict g, int from, int to, int greenParity) {
        for (int bx = from; bx < to; ++bx) {
            const float disc = Refined(vhN, vh, vhS, bx, true);
            const float nGrad = kEps + std::fabs(n1[bx] - s1[bx]) + std::fabs(c[bx] - n2[bx]) +
                                std::fabs(n1[bx] - n3[bx]) + std::fabs(n2[bx] - n4[bx]);
            const float sGrad = kEps + std::fabs(n1[bx] - s1[bx]) + std::fabs(c[bx] - s2[bx]) +
                                std::fabs(s1[bx] - s3[bx]) + std::fabs(s2[bx] - s4[bx]);
            const float wGrad = kEps + std::fabs(c[bx - 1] - c[bx + 1]) + std::fabs(c[bx] - c[bx - 2]) +
                                std::fabs(c[bx - 1] - c[bx - 3]) + std::fabs(c[bx - 2] - c[bx - 4]);
            const float eGrad = kEps + std::fabs(c[bx - 1] - c[bx + 1]) + std::fabs(c[bx] - c[bx + 2]) +
                                std::fabs(c[bx + 1] - c[bx + 3]) + std::fabs(c[bx + 2] - c[bx + 4]);
            const float nEst = n1[bx] * Ratio(lpf[bx], lpfN[bx]);
            const float sEst = s1[bx] * Ratio(lpf[bx], lpfS[bx]);
            const float wEst = c[bx - 1] * Ratio(lpf[bx], lpf[bx - 2]);
            const float eEst = c[bx + 1] * Ratio(lpf[bx], lpf[bx + 2]);
            const float vEst = (sGrad * nEst + nGrad * sEst) / (nGrad + sGrad);
            const float hEst = (eGrad * wEst + wGrad * eEst) / (wGrad + eGrad);
            const float estimate = Interp(disc, hEst, vEst);
            g[bx] = (bx & 1) == greenParity ? c[bx] : estimate;
        }
    }

    // Red at blue sites and blue at red sites, from colour differences along
    // the two diagonals.
    template <class Colour>
    void RedBlueAtRedBlue(int bw, int bh, Colour colour) {
        const int S = m_stride;
        // Each row holds one colour besides green, on every second sample.
        auto firstOther = [&](int from, int by) { return colour(from, by) == CFA_GREEN ? from + 1 : from; };
        for (int by = 0; by < bh; ++by) {
            const int x0 = firstOther(0, by), own = colour(x0, by);
            for (int bx = x0; bx < bw; bx += 2) m_rgb[own][by * S + bx] = m_cfa[by * S + bx];
        }
        for (int by = 7; by < bh - 7; ++by) {
            const int x0 = firstOther(0, by), own = colour(x0, by);
            const int estimatedParity = x0 & 1;
            // The other colour's plane: rows above and below are read, this one written.
            float* o = m_rgb[own == CFA_RED ? CFA_BLUE : CFA_RED].data() + by * S;
            const float* g = m_rgb[CFA_GREEN].data() + by * S;
            const float* pq = m_pq.data() + by * S;
            DiagonalRow(o - 3 * S, o - S, o + S, o + 3 * S, g - 2 * S, g - S, g, g + S, g + 2 * S, pq - S, pq, pq + S, o, 7,
                        bw - 7, estimatedParity);
        }
    }

    static void DiagonalRow(const float* __restrict oU3, const float* __restrict oU1, const float* __restrict oD1,
                            const float* __restrict oD3, const float* __restrict gU2, const float* __restrict gU1,
                            const float* __restrict g, const float* __restrict gD1, const float* __restrict gD2,
                            const float* __restrict pqN, const float* __restrict pq, const float* __restrict pqS,
                            float* __restrict out, int from, int to, int estimatedParity) {
        for (int bx = from; bx < to; ++bx) {
            const float disc = Refined(pqN, pq, pqS, bx, false);
            const float nwGrad = kEps + std::fabs(oU1[bx - 1] - oD1[bx + 1]) + std::fabs(oU1[bx - 1] - oU3[bx - 3]) +
                                 std::fabs(g[bx] - gU2[bx - 2]);
            const float seGrad = kEps + std::fabs(oD1[bx + 1] - oU1[bx - 1]) + std::fabs(oD1[bx + 1] - oD3[bx + 3]) +
                                 std::fabs(g[bx] - gD2[bx + 2]);
            const float neGrad = kEps + std::fabs(oU1[bx + 1] - oD1[bx - 1]) + std::fabs(oU1[bx + 1] - oU3[bx + 3]) +
                                 std::fabs(g[bx] - gU2[bx + 2]);
            const float swGrad = kEps + std::fabs(oD1[bx - 1] - oU1[bx + 1]) + std::fabs(oD1[bx - 1] - oD3[bx - 3]) +
                                 std::fabs(g[bx] - gD2[bx - 2]);
            const float nwEst = oU1[bx - 1] - gU1[bx - 1], seEst = oD1[bx + 1] - gD1[bx + 1];
            const float neEst = oU1[bx + 1] - gU1[bx + 1], swEst = oD1[bx - 1] - gD1[bx - 1];
            const float pEst = (nwGrad * seEst + seGrad * nwEst) / (nwGrad + seGrad);
            const float qEst = (neGrad * swEst + swGrad * neEst) / (neGrad + swGrad);
            const float estimate = g[bx] + Interp(disc, qEst, pEst);
            out[bx] = (bx & 1) == estimatedParity ? estimate : out[bx];
        }
    }

    // Red and blue at green sites, from colour differences along the
    // cardinal directions (every red and blue site is complete by now).
    template <class Colour>
    void RedBlueAtGreen(int bw, int bh, Colour colour) {
        const int S = m_stride;
        for (int by = 10; by < bh - 10; ++by) {
            const int greenParity = colour(0, by) == CFA_GREEN ? 0 : 1;
            const float* g = m_rgb[CFA_GREEN].data() + by * S;
            const float* vh = m_vh.data() + by * S;
            for (int ch = CFA_RED; ch <= CFA_BLUE; ch += CFA_BLUE - CFA_RED) {
                float* o = m_rgb[ch].data() + by * S;
                CardinalRow(o - 3 * S, o - S, o, o + S, o + 3 * S, g - 2 * S, g - S, g, g + S, g + 2 * S, vh - S, vh, vh + S,
                            m_row.data(), 10, bw - 10, greenParity);
                std::copy(m_row.data() + 10, m_row.data() + (bw - 10), o + 10);
            }
        }
    }

    static void CardinalRow(const float* __restrict oU3, const float* __restrict oU1, const float* __restrict o,
                            const float* __restrict oD1, const float* __restrict oD3, const float* __restrict gU2,
                            const float* __restrict gU1, const float* __restrict g, const float* __restrict gD1,
                            const float* __restrict gD2, const float* __restrict vhN, const float* __restrict vh,
                            const float* __restrict vhS, float* __restrict row, int from, int to, int greenParity) {
        for (int bx = from; bx < to; ++bx) {
            // Left and right of a green site lie the row's own red or blue, complete by now.
            const float left = o[bx - 1], right = o[bx + 1];
            const float disc = Refined(vhN, vh, vhS, bx, true);
            const float nGrad = kEps + std::fabs(g[bx] - gU2[bx]) + std::fabs(oU1[bx] - oD1[bx]) + std::fabs(oU1[bx] - oU3[bx]);
            const float sGrad = kEps + std::fabs(g[bx] - gD2[bx]) + std::fabs(oD1[bx] - oU1[bx]) + std::fabs(oD1[bx] - oD3[bx]);
            const float wGrad = kEps + std::fabs(g[bx] - g[bx - 2]) + std::fabs(left - right) + std::fabs(left - o[bx - 3]);
            const float eGrad = kEps + std::fabs(g[bx] - g[bx + 2]) + std::fabs(right - left) + std::fabs(right - o[bx + 3]);
            const float nEst = oU1[bx] - gU1[bx], sEst = oD1[bx] - gD1[bx];
            const float wEst = left - g[bx - 1], eEst = right - g[bx + 1];
            const float vEst = (nGrad * sEst + sGrad * nEst) / (nGrad + sGrad);
            const float hEst = (wGrad * eEst + eGrad * wEst) / (wGrad + eGrad);
            const float estimate = g[bx] + Interp(disc, hEst, vEst);
            row[bx] = (bx & 1) == greenParity ? estimate : o[bx];
        }
    }

    int m_stride;
    std::size_t m_cells;
    std::vector<float> m_cfa, m_lpf, m_vh, m_pq, m_hpf, m_stat;
    std::vector<float> m_row;  // one row of estimates before it is stored
    std::array<std::vector<float>, 3> m_rgb;
};

void RunRcd(const Mosaic& m, std::int32_t zeroPoint, Sample* const* const out[3]) {
    const int tilesX = (m.width + kTile - 1) / kTile, tilesY = (m.height + kTile - 1) / kTile;
    for (int ty = 0; ty < tilesY; ++ty) {
#pragma omp parallel
        {
            RcdTile tile(std::min(kTile, std::max(m.width, m.height)) + 2 * kMargin);
#pragma omp for schedule(dynamic, 1)
            for (int tx = 0; tx < tilesX; ++tx) {
                const int x0 = tx * kTile, y0 = ty * kTile;
                tile.Run(m, zeroPoint, x0, y0, std::min(m.width, x0 + kTile), std::min(m.height, y0 + kTile), out);
            }
        }
        const int rows = std::min(m.height, (ty + 1) * kTile) - ty * kTile;
        for (int i = 0; i < rows; ++i) StepProgress();
    }
}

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
    if (const std::string problem = DebayerProblem(source, options); !problem.empty()) throw CTextException(problem);
    const PictureHeader& h = source.Header();
    const CfaPattern effective = DebayerPatternOf(source, options).Effective(h.height);
    const Mosaic m{source.Layer(0), h.width, h.height, CfaCell(effective)};
    Sample* const* const out[3] = {destination.Layer(0), destination.Layer(1), destination.Layer(2)};
    const bool half = options.method == DebayerMethod::SuperPixel;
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
        RunRcd(m, source.ZeroPoint(), out);
        break;
    }
    destination.SetZeroPoint(source.ZeroPoint());
    destination.InvalidateHistogram();
}

std::unique_ptr<CPicture> DebayerToNewPicture(const CPicture& source, const DebayerOptions& options) {
    if (const std::string problem = DebayerProblem(source, options); !problem.empty()) throw CTextException(problem);
    auto result = std::make_unique<CPicture>();
    const ResultDocument doc = DebayerResult(source, options);
    if (BuildNewPicture(doc.request, *result) != NewPictureResult::Ok)
        throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    Debayer(source, options, *result);
    return result;
}
