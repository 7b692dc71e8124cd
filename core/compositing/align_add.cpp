/*
 * Adds one exposure into an accumulator picture after aligning it through one of four maps, chosen
 * by the number of reference-point pairs: a shift with scale, a rotation with scale, an affine map
 * and a bilinear warp. Each map carries accumulator positions back into the source. Accumulate
 * walks the accumulator's rows in parallel and evaluates the map for runs of up to 256 pixels. It
 * samples the source by cubic Lagrange interpolation over 4 × 4 neighbours, then adds the value
 * per layer into a running mean or a weighted sum, with weight planes counting contributions per
 * pixel; when a renderer is given, it instead ORs the renderer's composed colour into the overlay
 * layer. A source may be a band of rows of a larger exposure, and SourceRowsNeeded tells which
 * rows a strip of accumulator rows reads.
 */
#include "core/compositing/align_add.h"

#include <algorithm>
#include <cmath>

#include "core/display/picture_display.h"
#include "core/display/progress.h"
#include "core/processing/row_parallel.h"
#include "core/processing/sampling.h"

namespace {

// Four nodes per axis: each value comes from a 4 × 4 neighbourhood of source samples, and a source
// narrower or lower than four pixels is not interpolated.
constexpr int kNodes = 4;  // order 3

// Source position of an accumulator pixel, one struct per transform; the
// coefficients are computed once per exposure.
struct ShiftMap {
    // The accumulator position is f · source + off: f is the accumulator's scale against the
    // source, and offX, offY put A[0] onto B[0].
    float offX, offY, f;
    ShiftMap(const RefPoint* A, const RefPoint* B, float factor)
        : offX(B[0].x - factor * A[0].x), offY(B[0].y - factor * A[0].y), f(factor) {}
    // Inverts that relation. Example: f = 2, A[0] = (10, 10) and B[0] = (30, 30) give offX = 10,
    // and x = 30 maps to sx = (30 − 10) / 2 = 10. ShiftAdd and AlignAndAddRegion pass only
    // positive f.
    bool At(float x, float y, float& sx, float& sy) const {
        sx = (x - offX) / f;
        sy = (y - offY) / f;
        return true;
    }
    // Source pixels per accumulator pixel, truncated and at least 1, used as ComposePixel's box
    // size in mode 4: f = 0.25 gives 4 and f = 2 gives 1. The 0.0001 keeps a quotient just below a
    // whole number from dropping one lower.
    int Box() const { return std::max(1, int(1.0f / f + 0.0001f)); }
};

// Two point pairs fix a rotation and a uniform scale about the first point; a0 and b0 are the
// pivots, and c and s are the cosine and sine of theta divided by the scale k.
struct RotateMap {
    RefPoint a0, b0;
    float c = 0.0f, s = 0.0f;
    bool valid = true;
    RotateMap(const RefPoint* A, const RefPoint* B) : a0(A[0]), b0(B[0]) {
        const double db = std::hypot(double(B[1].x) - double(B[0].x), double(B[1].y) - double(B[0].y));
        const double da = std::hypot(double(A[1].x) - double(A[0].x), double(A[1].y) - double(A[0].y));
        // k is the distance between B's points over that between A's: 0 when B's coincide,
        // infinite or NaN when A's do, and valid rejects both.
        const float k = float(db / da);
        // Coincident points in either picture define no scale: the exposure adds nothing.
        valid = std::isfinite(k) && k > 0.0f;
        // theta is the difference between the B pair's bearing and the A pair's; c and s take up
        // both it and the scale.
        const float theta = BearingRadians(B[0].x, B[0].y, B[1].x, B[1].y) - BearingRadians(A[0].x, A[0].y, A[1].x, A[1].y);
        c = std::cos(theta) / k;
        s = std::sin(theta) / k;
    }
    // The offset from B[0] goes through c and s and is added to A[0], so B[0] lands exactly on
    // A[0]. An invalid map still fills sx and sy but returns false, and Accumulate skips the
    // pixel.
    bool At(float x, float y, float& sx, float& sy) const {
        const float dx = x - b0.x, dy = y - b0.y;
        sx = a0.x + c * dx + s * dy;
        sy = a0.y - s * dx + c * dy;
        return valid;
    }
    // c² + s² equals 1/k², so the box is about the source pixels per accumulator pixel along an
    // axis: k = 0.5 gives 4.01, truncated to 4, square root 2.
    int Box() const { return std::max(1, int(std::sqrt(std::fabs(float(int(c * c + s * s + 0.01f))) + 0.001f))); }
};

// Three point pairs fix an affine map, sx = ax·x + bx·y + cx and sy = ay·x + by·y + cy, which
// takes each B[i] to A[i].
struct AffineMap {
    float ax, bx, cx, ay, by, cy;
    bool valid = true;
    AffineMap(const RefPoint* A, const RefPoint* B) {
        // p, q and r are the cofactors of B's triangle: p[i]·x + q[i]·y + r[i] vanishes at the two
        // other corners. Divided by det (twice the signed area), it becomes B[i]'s barycentric
        // weight at (x, y).
        float p[3] = {B[1].y - B[2].y, B[2].y - B[0].y, B[0].y - B[1].y};
        float q[3] = {B[2].x - B[1].x, B[0].x - B[2].x, B[1].x - B[0].x};
        float r[3] = {B[1].x * B[2].y - B[2].x * B[1].y, B[2].x * B[0].y - B[0].x * B[2].y,
                      B[0].x * B[1].y - B[1].x * B[0].y};
        float det = p[0] * B[0].x + p[1] * B[1].x + p[2] * B[2].x;
        // Collinear points define no map; the stand-in determinant 1e−6 would
        // still map some exposures onto one source pixel, so they add nothing.
        if (det == 0.0f) {
            det = 1e-6f;
            valid = false;
        }
        for (int i = 0; i < 3; ++i) {
            p[i] /= det;
            q[i] /= det;
            r[i] /= det;
        }
        // Each coefficient mixes A's coordinates with the linear parts of the barycentric weights,
        // so a point with weights w maps to Σ w[i]·A[i].
        ax = p[0] * A[0].x + p[1] * A[1].x + p[2] * A[2].x;
        bx = q[0] * A[0].x + q[1] * A[1].x + q[2] * A[2].x;
        cx = r[0] * A[0].x + r[1] * A[1].x + r[2] * A[2].x;
        ay = p[0] * A[0].y + p[1] * A[1].y + p[2] * A[2].y;
        by = q[0] * A[0].y + q[1] * A[1].y + q[2] * A[2].y;
        cy = r[0] * A[0].y + r[1] * A[1].y + r[2] * A[2].y;
    }
    bool At(float x, float y, float& sx, float& sy) const {
        sx = ax * x + bx * y + cx;
        sy = ay * x + by * y + cy;
        return valid;
    }
    // ax·by − bx·ay is the source area covered by one accumulator pixel, and the truncated square
    // root is the box side: a determinant of 9 gives 3, and 0.5 gives 1 through the max.
    int Box() const { return std::max(1, int(std::sqrt(std::fabs(float(int(ax * by - bx * ay + 0.01f))) + 0.001f))); }
};

// Four point pairs fix a bilinear warp. B's quadrilateral has parameters (u, v), with B[0] at (0,
// 0), B[1] at (1, 0), B[2] at (0, 1) and B[3] at (1, 1). At finds (u, v) for an accumulator point
// and blends A's corners with the same weights. e1 … f3 are B's edge differences, and g and h are
// coefficients of the quadratic in u.
struct WarpMap {
    RefPoint a[4], b0;
    float e1, e2, e3, f1, f2, f3, g, h;
    WarpMap(const RefPoint* A, const RefPoint* B) : b0(B[0]) {
        std::copy(A, A + 4, a);
        e1 = B[0].x - B[1].x;
        e2 = B[2].x - B[0].x;
        e3 = B[3].x - B[2].x + e1;
        f1 = B[0].y - B[1].y;
        f2 = B[2].y - B[0].y;
        f3 = B[3].y - B[2].y + f1;
        g = e2 * f1 - e1 * f2;
        h = e3 * f1 - e1 * f3;
    }
    bool At(float x, float y, float& sx, float& sy) const {
        const float dx = x - b0.x, dy = y - b0.y;
        const float P = e3 * dy - dx * f3 + g;
        const float Q = e2 * dy - dx * f2;
        float u;
        // With h away from zero, of the two roots the one closer to 0.5, the quadrilateral's
        // middle, is kept.
        if (h >= 1e-10f || h <= -1e-10f) {
            const float p = P / h, q = Q / h;
            const float D = p * p / 4.0f - q;
            // A negative discriminant means no real u: the pixel maps nowhere and is skipped.
            if (D < 0.0f) return false;
            const float r = std::sqrt(D);
            const float u1 = -p / 2.0f + r, u2 = -p / 2.0f - r;
            u = (u2 - 0.5f) * (u2 - 0.5f) < (u1 - 0.5f) * (u1 - 0.5f) ? u2 : u1;
        } else {
            // Here h is taken as zero, so u solves the linear P·u + Q = 0.
            u = -Q / P;
        }
        const float ca = e3 * u + e2, cb = f3 * u + f2;
        // v comes from whichever coordinate equation has the larger coefficient, which keeps the
        // division away from a near-zero divisor.
        const float v = ca * ca <= cb * cb ? (f1 * u + dy) / cb : (e1 * u + dx) / ca;
        sx = a[0].x * (1.0f - u) * (1.0f - v) + a[1].x * u * (1.0f - v) + a[2].x * (1.0f - u) * v + a[3].x * u * v;
        sy = a[0].y * (1.0f - u) * (1.0f - v) + a[1].y * u * (1.0f - v) + a[2].y * (1.0f - u) * v + a[3].y * u * v;
        return true;
    }
    // The box is 1 whatever the warp's local scale.
    int Box() const { return 1; }
};

// SampleAt's interpolating form (order 3) for layers first … last, with the
// same functions and the same order of operations, so each value equals
// SampleAt's bit for bit. The source may be a band of rows of an exposure
// `height` rows high starting at row `row0`; false when the band lacks a row.
inline bool SampleLayers(const PictureHeader& h, int row0, int rows, int height, float x, float y, int first,
                         int last, float* out) {
    // Under four columns or rows there is no full neighbourhood: every requested layer becomes 0
    // and the call still counts as sampled.
    if (h.width < kNodes || height < kNodes) {
        for (int l = first; l <= last; ++l) out[l] = 0.0f;
        return true;
    }
    const int x0 = InterpolationStart(x, kNodes, h.width), y0 = InterpolationStart(y, kNodes, height);
    // y0 is in whole-exposure rows and row0 turns it into a band row. A neighbourhood reaching
    // past the band returns false, and the caller skips the pixel.
    if (y0 < row0 || y0 + kNodes > row0 + rows) return false;
    float wx[kNodes], wy[kNodes];
    InterpolationWeights(x, x0, kNodes, wx);
    InterpolationWeights(y, y0, kNodes, wy);
    for (int l = first; l <= last; ++l) {
        float value = 0.0f;
        for (int i = 0; i < kNodes; ++i) {
            const Sample* row = h.layers[l][y0 - row0 + i] + x0;
            float inner = 0.0f;
            for (int j = 0; j < kNodes; ++j) inner += wx[j] * float(row[j]);
            value += wy[i] * inner;
        }
        out[l] = value;
    }
    return true;
}

// Interpolation starts and weights of a run of pixels, lane by lane: each
// lane performs exactly InterpolationStart's and InterpolationWeights'
// operations for four nodes (1·a = a and u − 0 = u are exact), so the values
// equal the scalar ones bit for bit, while the loop runs in vector registers.
// Lanes outside the source take position 0 (their values are not used).
struct ChunkWeights {
    // Pixels per run: each accumulator row is handled in runs of this many columns, the last one
    // possibly shorter.
    static constexpr int kSize = 256;
    // Clamped first node column and row of each lane, in whole-exposure coordinates.
    int x0[kSize], y0[kSize];
    // Node-major layout keeps one node's weights for consecutive lanes contiguous, which lets the
    // weight and interpolation loops vectorise.
    float wx[kNodes][kSize], wy[kNodes][kSize];
    // True when the lane's position was solved and lies within [0, maxX] × [0, maxY].
    bool inside[kSize];
};

__attribute__((target_clones("avx2", "default")))
void ComputeChunkWeights(const float* sx, const float* sy, const bool* solved, int n, float maxX, float maxY,
                         int width, int height, ChunkWeights& w) {
    const float* c = LagrangeCoefficients(kNodes);
    const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
    // Starts are clamped to 0 … width − 4 so all four nodes lie in the source.
    const int lastX = width - kNodes, lastY = height - kNodes;
    for (int i = 0; i < n; ++i) {
        const bool in = solved[i] && sx[i] >= 0.0f && sx[i] <= maxX && sy[i] >= 0.0f && sy[i] <= maxY;
        w.inside[i] = in;
        // Lanes outside use 0, so int(px) never meets a non-finite or huge value and the loop
        // needs no branch.
        const float px = in ? sx[i] : 0.0f, py = in ? sy[i] : 0.0f;
        // Example: px = 5.3 gives fx = 4 and u = 1.3, between nodes 5 and 6. px = 0.2 clamps −1 to
        // 0 with u = 0.2, and px = width − 1 clamps to width − 4 with u = 3.
        const int fx = int(px) - 1, fy = int(py) - 1;
        const int x0 = fx < 0 ? 0 : (fx > lastX ? lastX : fx);
        const int y0 = fy < 0 ? 0 : (fy > lastY ? lastY : fy);
        w.x0[i] = x0;
        w.y0[i] = y0;
        const float u = px - float(x0), u1 = u - 1.0f, u2 = u - 2.0f, u3 = u - 3.0f;
        // Each weight is that node's coefficient times the product of u minus the three other
        // nodes' offsets.
        w.wx[0][i] = c0 * ((u1 * u2) * u3);
        w.wx[1][i] = c1 * ((u * u2) * u3);
        w.wx[2][i] = c2 * ((u * u1) * u3);
        w.wx[3][i] = c3 * ((u * u1) * u2);
        const float v = py - float(y0), v1 = v - 1.0f, v2 = v - 2.0f, v3 = v - 3.0f;
        w.wy[0][i] = c0 * ((v1 * v2) * v3);
        w.wy[1][i] = c1 * ((v * v2) * v3);
        w.wy[2][i] = c2 * ((v * v1) * v3);
        w.wy[3][i] = c3 * ((v * v1) * v2);
    }
}

// SampleLayers with the weights of lane i already computed.
inline bool SampleLayersAt(const PictureHeader& h, int row0, int rows, const ChunkWeights& w, int i, int first,
                           int last, float* out) {
    // The weights were already clamped to the whole exposure, so only the band test of
    // SampleLayers remains.
    const int x0 = w.x0[i], y0 = w.y0[i];
    if (y0 < row0 || y0 + kNodes > row0 + rows) return false;
    for (int l = first; l <= last; ++l) {
        float value = 0.0f;
        for (int k = 0; k < kNodes; ++k) {
            const Sample* row = h.layers[l][y0 - row0 + k] + x0;
            float inner = 0.0f;
            for (int j = 0; j < kNodes; ++j) inner += w.wx[j][i] * float(row[j]);
            value += w.wy[k][i] * inner;
        }
        out[l] = value;
    }
    return true;
}

// One layer of a run of pixels in three passes: the 4 × 4 source samples of
// every lane gathered (the only scalar pass), the interpolation sums, and the
// add into the accumulator row. Each lane performs SampleLayers' and
// AddMean's / AddWeighted's operations in their order, so the results are
// those of the pixel-by-pixel loop.
struct ChunkSamples {
    float v[kNodes * kNodes][ChunkWeights::kSize];
    float value[ChunkWeights::kSize];
    bool use[ChunkWeights::kSize];
};

// Lanes outside, or whose neighbourhood leaves the band, gather zeros and get use = false. The
// next passes then run over every lane without branches, and AddChunk leaves those pixels
// untouched.
void GatherChunk(Sample* const* rows, int row0, int bandRows, const ChunkWeights& w, int n, ChunkSamples& c) {
    for (int i = 0; i < n; ++i) {
        const int y0 = w.y0[i] - row0;
        c.use[i] = w.inside[i] && y0 >= 0 && y0 + kNodes <= bandRows;
        for (int k = 0; k < kNodes; ++k) {
            const Sample* r = c.use[i] ? rows[y0 + k] + w.x0[i] : nullptr;
            for (int j = 0; j < kNodes; ++j) c.v[k * kNodes + j][i] = r ? float(r[j]) : 0.0f;
        }
    }
}

__attribute__((target_clones("avx2", "default")))
void InterpolateChunk(const ChunkWeights& w, int n, ChunkSamples& c) {
    // Sums along each row with the column weights, then weights the row sums, in SampleLayersAt's
    // order, so each lane's value matches it.
    for (int i = 0; i < n; ++i) {
        float value = 0.0f;
        for (int k = 0; k < kNodes; ++k) {
            float inner = 0.0f;
            for (int j = 0; j < kNodes; ++j) inner += w.wx[j][i] * c.v[k * kNodes + j][i];
            value += w.wy[k][i] * inner;
        }
        c.value[i] = value;
    }
}

// How an exposure's samples meet the accumulator's when their zero points
// differ: a running mean adds the source on the accumulator's zero point; a
// sum adds physical values (sample + source zero point), and the first
// contribution to a pixel leaves the accumulator's zero point out once, so
// the stored sum is Σ physical − accumulator zero point. Zero points of 0
// leave the arithmetic as it always was.
struct ZeroPoints {
    // Puts the source on the accumulator's zero point before a mean: source 100 and accumulator 0
    // turn a sample of 50 into 150.
    float meanShift = 0.0f;      // source zero point − accumulator zero point
    // Turns a source sample into its physical value before it is scaled and summed.
    float sumShift = 0.0f;       // source zero point
    std::int32_t empty = 0;      // accumulator zero point, taken off the first contribution
    ZeroPoints(const CPicture& acc, const CPicture& src)
        : meanShift(float(src.ZeroPoint() - acc.ZeroPoint())), sumShift(float(src.ZeroPoint())),
          empty(acc.ZeroPoint()) {}
};

// The running mean (factor null) or the weighted sum into n samples of a row.
__attribute__((target_clones("avx2", "default")))
void AddChunk(Sample* target, std::uint8_t* weight, const ChunkSamples& c, int n, const float* factor,
              const ZeroPoints& z) {
    const float meanShift = z.meanShift, sumShift = z.sumShift;
    const std::int32_t empty = z.empty;
    // Both forms are computed for every lane and then selected by use, so unused lanes keep target
    // and weight while the loop stays branch-free.
    for (int i = 0; i < n; ++i) {
        const float old = float(target[i]);
        std::int32_t next;
        if (!factor) {
            const float k = float(weight[i]);
            // Running mean over k earlier contributions: old 100 with k = 1 and value 200 give
            // trunc(50 + 100) = 150, and the weight becomes 2. At weight 255 the weight stops
            // growing, so later values keep entering at 1/256.
            float v = std::trunc(old * k / (k + 1.0f) + (c.value[i] + meanShift) / (k + 1.0f));
            v = std::min(std::max(v, -32768.0f), 32767.0f);
            next = std::int32_t(v);
        } else {
            // Adding 0.5 before trunc rounds non-negative products to the nearest integer; the
            // ±1e9 clamp keeps the conversion to int32 defined.
            float add = *factor * (c.value[i] + sumShift) + 0.5f;
            add = std::trunc(std::min(std::max(add, -1e9f), 1e9f));
            // Example: factor 1, value 500, sumShift 100, accumulator zero point 50 and an empty
            // pixel holding 0 store 0 + 600 − 50 = 550.
            next = std::int32_t(target[i]) + std::int32_t(add) - (weight[i] == 0 ? empty : 0);
            next = std::min(std::max(next, -32768), 32767);
        }
        target[i] = c.use[i] ? Sample(next) : target[i];
        weight[i] = c.use[i] && weight[i] < 255 ? std::uint8_t(weight[i] + 1) : weight[i];
    }
}

// Clamps before converting, so out-of-range floats never reach the Sample conversion.
inline Sample Clamp16(float v) { return Sample(std::clamp(v, -32768.0f, 32767.0f)); }

// Scalar form of AddChunk's mean branch with the same expression and order, used by the
// pixel-by-pixel loop.
inline void AddMean(Sample& target, std::uint8_t& weight, float value, const ZeroPoints& z) {
    const float n = float(weight);
    // Interpolation can overshoot the 16-bit range near saturated stars: clamp.
    target = Clamp16(std::trunc(float(target) * n / (n + 1.0f) + (value + z.meanShift) / (n + 1.0f)));
    if (weight < 255) ++weight;
}

// Scalar form of the sum branch; the 64-bit sum cannot overflow before the clamp.
inline void AddWeighted(Sample& target, std::uint8_t& weight, float factor, float value, const ZeroPoints& z) {
    const float add = std::trunc(std::clamp(factor * (value + z.sumShift) + 0.5f, -1e9f, 1e9f));
    const std::int64_t first = weight == 0 ? z.empty : 0;
    target = Sample(std::clamp<std::int64_t>(std::int64_t(target) + std::int64_t(add) - first, -32768, 32767));
    if (weight < 255) ++weight;
}

// Returns 1 when the accumulator lacks weight planes, a picture is unallocated, or mode 4 cannot
// enable the overlay, and 0 otherwise. Mode 0 averages all common layers; mode 1 averages source
// layer u into accumulator layer t; modes 2 and 3 are the same as weighted sums, with factors
// indexed by source layer; mode 4 ORs the renderer's colours into the overlay.
template <class Map>
AddResult Accumulate(CPicture& acc, const CPicture& src, const Map& map, const char* label, const float* factors,
                     std::uint16_t t, std::uint16_t u, bool noOverlay, const CPictureDisplay* renderer,
                     const AddRegion& region = {}) {
    if (!acc.Header().weightPlanes || !acc.IsAllocated() || !src.IsAllocated()) return 1;
    const int La = acc.Header().layerCount, Ls = src.Header().layerCount;
    // A t past the accumulator's layers falls back to 0. u is checked only outside mode 4, where
    // it serves OverlayColourActive as the filter instead.
    if (t >= La) t = 0;
    int mode;
    if (renderer) {
        mode = 4;
        if (!acc.SetOverlay(true)) return 1;
    } else {
        if (u >= Ls) u = 0;
        // Example: a one-layer source with t = 2 adds into layer 2 only; with t = 0 it takes the
        // all-layers path, where common is 1.
        const bool single = (Ls == 1 && t != 0) || (La == 1 && u != 0);
        mode = factors ? (single ? 3 : 2) : (single ? 1 : 0);
    }
    // The colour transfer already carries the source's overlay in its colours.
    const bool copyOverlay = mode != 4 && !noOverlay && src.Header().hasOverlay && acc.SetOverlay(true);
    const PictureHeader& a = acc.Header();
    const PictureHeader& s = src.Header();
    // With a region, sourceHeight is the whole exposure's height and row0 the band's first row;
    // src then holds bandRows rows of it.
    const int sourceHeight = region.sourceHeight > 0 ? region.sourceHeight : s.height;
    const int row0 = region.sourceHeight > 0 ? region.sourceFirstRow : 0;
    const int bandRows = region.sourceRows > 0 ? std::min<int>(region.sourceRows, s.height) : s.height;
    // A band of rows carries no overlay of the whole exposure.
    const bool wholeSource = row0 == 0 && sourceHeight == s.height && bandRows == s.height;
    // Bounds for positions in whole-exposure coordinates.
    const float maxX = float(s.width - 1), maxY = float(sourceHeight - 1);
    const int common = std::min(La, Ls);
    const int box = mode == 4 ? map.Box() : 1;
    const ZeroPoints zero(acc, src);

    ProgressScope progress(label, a.height, 10, 70, 0);
    // Modes 0 … 3 on a source of at least 4 × 4 take their weights from ChunkWeights.
    const bool chunked = mode != 4 && s.width >= kNodes && sourceHeight >= kNodes;
    velorium::ForEachRow(0, a.height, [&](int y) {
        float values[kMaxUserLayers + 1];
        Sample* overlayRow = copyOverlay || mode == 4 ? a.layers[a.layerCount][y] : nullptr;
        // thread_local keeps the roughly 10 KB of weights and 17 KB of samples out of each row's
        // stack frame; each run rewrites its first n lanes before reading them.
        thread_local ChunkWeights w;
        float sxs[ChunkWeights::kSize], sys[ChunkWeights::kSize];
        bool solved[ChunkWeights::kSize];
        for (int start = 0; start < a.width; start += ChunkWeights::kSize) {
            const int n = std::min(ChunkWeights::kSize, a.width - start);
            // Positions first, in a loop of its own (vectorised for the linear maps).
            for (int i = 0; i < n; ++i) {
                // Accumulator rows are offset by region.firstRow, so a strip maps like the same
                // rows of the whole accumulator. Non-finite positions count as unsolved.
                const bool ok = map.At(float(start + i), float(y + region.firstRow), sxs[i], sys[i]);
                solved[i] = ok && std::isfinite(sxs[i]) && std::isfinite(sys[i]);
            }
            if (chunked) ComputeChunkWeights(sxs, sys, solved, n, maxX, maxY, s.width, sourceHeight, w);
            // The vector passes handle every layer of a run; copying the whole source's overlay
            // needs each pixel, so that case falls to the scalar loop, which still reuses the
            // chunk's weights.
            if (chunked && !(copyOverlay && wholeSource)) {
                // Layer by layer, lane by lane: layers do not depend on each other.
                thread_local ChunkSamples samples;
                const bool single = mode == 1 || mode == 3;
                // Modes 1 and 3 make one pass from layer u to t; the others add each common layer
                // into itself.
                for (int l = single ? 0 : 0; l < (single ? 1 : common); ++l) {
                    const int from = single ? u : l, to = single ? t : l;
                    GatherChunk(s.layers[from], row0, bandRows, w, n, samples);
                    InterpolateChunk(w, n, samples);
                    const float* factor = mode >= 2 ? &factors[from] : nullptr;
                    AddChunk(a.layers[to][y] + start, a.weightPlanes[to][y] + start, samples, n, factor, zero);
                }
                continue;
            }
            for (int i = 0; i < n; ++i) {
                if (!solved[i]) continue;
                const int x = start + i;
                const float sx = sxs[i], sy = sys[i];
                // The overlay is ORed in for every solved position, before the range test below.
                if (copyOverlay && wholeSource)
                    overlayRow[x] = Sample(overlayRow[x] | SampleOverlayAt(src, sx, sy, -1));
                if (!(sx >= 0.0f && sx <= maxX && sy >= 0.0f && sy <= maxY)) continue;
                // Layers first … last of this pixel's interpolated source.
                auto sample = [&](int first, int last) {
                    return chunked ? SampleLayersAt(s, row0, bandRows, w, i, first, last, values)
                                   : SampleLayers(s, row0, bandRows, sourceHeight, sx, sy, first, last, values);
                };
                switch (mode) {
                case 0:
                    if (!sample(0, common - 1)) break;
                    for (int l = 0; l < common; ++l) AddMean(a.layers[l][y][x], a.weightPlanes[l][y][x], values[l], zero);
                    break;
                case 1:
                    if (!sample(u, u)) break;
                    AddMean(a.layers[t][y][x], a.weightPlanes[t][y][x], values[u], zero);
                    break;
                case 2:
                    if (!sample(0, common - 1)) break;
                    for (int l = 0; l < common; ++l)
                        AddWeighted(a.layers[l][y][x], a.weightPlanes[l][y][x], factors[l], values[l], zero);
                    break;
                case 3:
                    if (!sample(u, u)) break;
                    AddWeighted(a.layers[t][y][x], a.weightPlanes[t][y][x], factors[u], values[u], zero);
                    break;
                default: {
                    // Composes the colour at the truncated source pixel, passing box for both
                    // sizes. A result of 0xFFFFFFFF, or a colour the filter u rejects, adds
                    // nothing.
                    const std::uint32_t colour = renderer->ComposePixel(int(sx), int(sy), s, true, nullptr, box, box);
                    if (colour > 0xFFFFFFFEu || !OverlayColourActive(colour, u)) break;
                    overlayRow[x] = Sample(overlayRow[x] | OverlayColourValue(colour, noOverlay));
                }
                }
            }
        }
    });
    // The samples changed, so the cached histogram is marked invalid.
    acc.InvalidateHistogram();
    return 0;
}

}  // namespace

// White keeps all but 0xFFFFFF and Black all but 0. Brighter keeps colours whose low byte is at
// most 0x7F, low two bytes at most 0x7F00 and low three at most 0x7F0000; Darker drops colours
// under 0x80, 0x8000 and 0x800000 in the same three tests. Any other filter keeps everything.
bool OverlayColourActive(std::uint32_t c, std::uint16_t filter) {
    switch (filter) {
    case OverlayFilterWhite: return c != 0xFFFFFFu;
    case OverlayFilterBrighter: return !((c & 0xFF) > 0x7F || (c & 0xFFFF) > 0x7F00 || (c & 0xFFFFFF) > 0x7F0000);
    case OverlayFilterDarker: return !((c & 0xFF) < 0x80 && (c & 0xFFFF) < 0x8000 && c < 0x800000);
    case OverlayFilterBlack: return c != 0;
    default: return true;
    }
}

Sample OverlayColourValue(std::uint32_t c, bool transparent) {
    // Keeps the top five bits of each byte, as bits 10–14, 5–9 and 0–4: 0xFF0000 becomes 0x7C00.
    // Bit 15 is set unless transparent.
    std::uint32_t v = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F);
    if (!transparent) v |= 0x8000;
    return Sample(std::uint16_t(v));
}

AddResult ShiftAdd(CPicture& acc, const CPicture& src, const RefPoint* A, const RefPoint* B, const float* factors,
                   std::uint16_t t, float f, std::uint16_t u, bool noOverlay, const CPictureDisplay* renderer) {
    // The negated test also refuses NaN.
    if (!(f > 0.0f)) return 1;
    return Accumulate(acc, src, ShiftMap(A, B, f), "Schiebeaddieren", factors, t, u, noOverlay, renderer);
}

AddResult RotateAdd(CPicture& acc, const CPicture& src, const RefPoint* A, const RefPoint* B, const float* factors,
                    std::uint16_t t, std::uint16_t u, bool noOverlay, const CPictureDisplay* renderer) {
    return Accumulate(acc, src, RotateMap(A, B), "Drehaddieren", factors, t, u, noOverlay, renderer);
}

AddResult DistortAdd(CPicture& acc, const CPicture& src, const RefPoint* A, const RefPoint* B, const float* factors,
                     std::uint16_t t, std::uint16_t u, bool noOverlay, const CPictureDisplay* renderer) {
    return Accumulate(acc, src, AffineMap(A, B), "Zerraddieren", factors, t, u, noOverlay, renderer);
}

AddResult WarpAdd(CPicture& acc, const CPicture& src, const RefPoint* A, const RefPoint* B, const float* factors,
                  std::uint16_t t, std::uint16_t u, bool noOverlay, const CPictureDisplay* renderer) {
    return Accumulate(acc, src, WarpMap(A, B), "Woelbaddieren", factors, t, u, noOverlay, renderer);
}

// n is the number of point pairs, 1 to 4; any other n returns 1. Only the shift uses f.
AddResult AlignAndAdd(CPicture& acc, const CPicture& src, const RefPoint* A, const RefPoint* B, int n,
                      const float* factors, std::uint16_t t, float f, std::uint16_t u, bool noOverlay,
                      const CPictureDisplay* renderer) {
    if (!acc.Header().weightPlanes) return 1;
    switch (n) {
    case 1: return ShiftAdd(acc, src, A, B, factors, t, f, u, noOverlay, renderer);
    case 2: return RotateAdd(acc, src, A, B, factors, t, u, noOverlay, renderer);
    case 3: return DistortAdd(acc, src, A, B, factors, t, u, noOverlay, renderer);
    case 4: return WarpAdd(acc, src, A, B, factors, t, u, noOverlay, renderer);
    default: return 1;
    }
}

// The same dispatch for a strip of accumulator rows read from a band of source rows. It has no
// renderer, so mode 4 never occurs here.
AddResult AlignAndAddRegion(CPicture& acc, const CPicture& src, const RefPoint* A, const RefPoint* B, int n,
                            const float* factors, std::uint16_t t, float f, std::uint16_t u, bool noOverlay,
                            const AddRegion& region) {
    if (!acc.Header().weightPlanes) return 1;
    switch (n) {
    case 1:
        if (!(f > 0.0f)) return 1;
        return Accumulate(acc, src, ShiftMap(A, B, f), "Schiebeaddieren", factors, t, u, noOverlay, nullptr, region);
    case 2: return Accumulate(acc, src, RotateMap(A, B), "Drehaddieren", factors, t, u, noOverlay, nullptr, region);
    case 3: return Accumulate(acc, src, AffineMap(A, B), "Zerraddieren", factors, t, u, noOverlay, nullptr, region);
    case 4: return Accumulate(acc, src, WarpMap(A, B), "Woelbaddieren", factors, t, u, noOverlay, nullptr, region);
    default: return 1;
    }
}

bool SourceRowsNeeded(const RefPoint* A, const RefPoint* B, int n, float f, int width, int firstRow, int rows,
                      int sourceWidth, int sourceHeight, int* first, int* last) {
    *first = 0;
    *last = sourceHeight - 1;
    // The warp is not affine, so its corners bound nothing, and sources under four rows or columns
    // need every row: the whole height is used, and false comes only for an empty source.
    if (sourceHeight < kNodes || sourceWidth < kNodes || n == 4) return sourceHeight > 0;
    // The maps of one to three points are affine: a strip's rectangle maps to
    // a parallelogram whose rows lie between those of its corners.
    float lo = INFINITY, hi = -INFINITY;
    const float xs[2] = {0.0f, float(width - 1)}, ys[2] = {float(firstRow), float(firstRow + rows - 1)};
    for (float x : xs)
        for (float y : ys) {
            float sx, sy;
            if (!SourcePosition(A, B, n, f, x, y, &sx, &sy)) return false;  // an invalid map adds nothing
            // A non-finite corner leaves the full range in place.
            if (!std::isfinite(sx) || !std::isfinite(sy)) return true;
            lo = std::min(lo, sy);
            hi = std::max(hi, sy);
        }
    // A strip that maps wholly above or below the source needs no rows.
    if (hi < 0.0f || lo > float(sourceHeight - 1)) return false;
    // One row more each way than interpolation asks for absorbs the rounding
    // of per-pixel positions against the corners'.
    const int a = int(std::floor(std::max(lo, 0.0f))) - kNodes / 2;
    const int b = int(std::floor(std::min(hi, float(sourceHeight - 1)))) + kNodes / 2 + 1;
    *first = std::clamp(a, 0, sourceHeight - kNodes);
    *last = std::clamp(b, kNodes - 1, sourceHeight - 1);
    return true;
}

// Builds the map anew on each call; Accumulate instead builds it once per exposure.
bool SourcePosition(const RefPoint* A, const RefPoint* B, int n, float f, float x, float y, float* sx, float* sy) {
    switch (n) {
    case 1: return ShiftMap(A, B, f).At(x, y, *sx, *sy);
    case 2: return RotateMap(A, B).At(x, y, *sx, *sy);
    case 3: return AffineMap(A, B).At(x, y, *sx, *sy);
    case 4: return WarpMap(A, B).At(x, y, *sx, *sy);
    default: return false;
    }
}

CoveredRect FindCoveredRect(const CPicture& acc, int seedColumn, int seedRow) {
    const PictureHeader& h = acc.Header();
    CoveredRect r{0, 0, h.width - 1, h.height - 1};
    // Without weights, or for an empty picture, the whole picture's bounds are returned.
    if (!h.weightPlanes || h.width == 0 || h.height == 0) return r;
    // A negative seed means the picture's centre; a seed past the edge is clamped to the last
    // column or row.
    if (seedColumn < 0 || seedRow < 0) {
        seedColumn = h.width / 2;
        seedRow = h.height / 2;
    }
    seedColumn = std::min<int>(seedColumn, h.width - 1);
    seedRow = std::min<int>(seedRow, h.height - 1);
    const int L = h.layerCount;
    auto same = [&](int x, int y) {
        for (int l = 0; l < L; ++l)
            if (h.weightPlanes[l][y][x] != h.weightPlanes[l][seedRow][seedColumn]) return false;
        return true;
    };
    // Each walk stops on the first pixel whose weights differ from the seed's, or at the picture's
    // edge, so a bound may still sit on a mismatching column or row.
    r.left = seedColumn;
    while (r.left > 0 && same(r.left, seedRow)) --r.left;
    r.top = seedRow;
    while (r.top > 0 && same(seedColumn, r.top)) --r.top;
    r.right = seedColumn;
    while (r.right < h.width - 1 && same(r.right, seedRow)) ++r.right;
    r.bottom = seedRow;
    while (r.bottom < h.height - 1 && same(seedColumn, r.bottom)) ++r.bottom;

    auto columnDiffers = [&](int x) {
        for (int y = r.top; y <= r.bottom; ++y)
            if (!same(x, y)) return true;
        return false;
    };
    auto rowDiffers = [&](int y) {
        for (int x = r.left; x <= r.right; ++x)
            if (!same(x, y)) return true;
        return false;
    };
    // Edges holding any mismatching pixel move inward one step at a time, never past the seed's
    // row or column, until a pass changes nothing. At the end each of the four edges matches the
    // seed along its whole length.
    for (bool changed = true; changed;) {
        changed = false;
        if (r.left < seedColumn && columnDiffers(r.left)) { ++r.left; changed = true; }
        if (r.top < seedRow && rowDiffers(r.top)) { ++r.top; changed = true; }
        if (r.right > seedColumn && columnDiffers(r.right)) { --r.right; changed = true; }
        if (r.bottom > seedRow && rowDiffers(r.bottom)) { --r.bottom; changed = true; }
    }
    return r;
}
