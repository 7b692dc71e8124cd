/*
 * Combines aligned frames pixel by pixel. CombineStrip walks the target rows in parallel and
 * gathers each input sample that covers a pixel. It either hands raw 16-bit samples to the
 * artefact rejection or turns them into physical doubles for CombineValues, which picks a mean, a
 * median or a clipped mean. MeasureFrame reads a frame's mean, median and MAD-based noise exactly
 * from histograms. ApplyFrameLevels turns those levels into each input's scale, offset and weight,
 * so it has to run before CombineStrip for normalisation or weighting to take effect. Per-thread
 * scratch buffers let rows be combined at the same time without sharing state.
 */
#include "core/compositing/frame_combiner.h"

#include <algorithm>
#include <cmath>

#include "core/compositing/rejection.h"
#include "core/processing/row_parallel.h"

namespace {

// Rounds half away from zero, then clamps to the signed 16-bit range: 2.5 becomes 3, −2.5 becomes
// −3 and 40000.2 becomes 32767.
Sample RoundToSample(double v) {
    const double r = v < 0.0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
    return Sample(std::clamp(r, -32768.0, 32767.0));
}

// The median of x[0 … n−1]; reorders x.
double MedianOf(double* x, int n) {
    // After nth_element, x[h] is the upper middle and every element before it is no larger, so for
    // an even count the lower middle is the largest of x[0 … h−1]; for 1, 4, 2, 3 the value h is
    // 2, x[2] is 3 and the lower middle is 2, which gives 2.5.
    const int h = n / 2;
    std::nth_element(x, x + h, x + n);
    const double upper = x[h];
    if (n % 2) return upper;
    return (*std::max_element(x, x + h) + upper) / 2.0;
}

// Sample standard deviation, divided by n − 1; a single value has a spread of 0.
double Deviation(const double* x, int n) {
    double mean = 0.0;
    for (int i = 0; i < n; ++i) mean += x[i];
    mean /= n;
    double sq = 0.0;
    for (int i = 0; i < n; ++i) sq += (x[i] - mean) * (x[i] - mean);
    return n > 1 ? std::sqrt(sq / (n - 1)) : 0.0;
}

// Scratch space of one thread: kept values and their weights, and a work copy.
struct Scratch {
    std::vector<double> x, w, work, winsorized;
    std::vector<Sample> samples;
};

// The kept samples' spread for the clipping rules.
double ClipSigma(const Scratch& s, int n, double centre, bool winsorize, std::vector<double>& work) {
    double sigma = Deviation(s.x.data(), n);
    if (!winsorize) return sigma;
    work.assign(s.x.begin(), s.x.begin() + n);
    // Each round clamps the original kept samples, not the previously clamped ones, to centre ±
    // 1.5·σ of the last estimate; a σ of 0 ends the loop and is returned as it is.
    for (int round = 0; round < 10 && sigma > 0.0; ++round) {
        for (int i = 0; i < n; ++i) work[i] = std::clamp(s.x[i], centre - 1.5 * sigma, centre + 1.5 * sigma);
        const double next = 1.134 * Deviation(work.data(), n);
        // The loop stops once σ moves by less than 0.05 % of its previous value, but the new value
        // is still taken.
        const bool settled = std::fabs(next - sigma) < 0.0005 * sigma;
        sigma = next;
        if (settled) break;
    }
    return sigma;
}

double WeightedMean(const double* x, const double* w, int n) {
    double sw = 0.0, swx = 0.0;
    for (int i = 0; i < n; ++i) {
        sw += w[i];
        swx += w[i] * x[i];
    }
    // When the weights sum to zero or less, the plain mean is used instead, so all-zero weights
    // still give a level.
    if (sw > 0.0) return swx / sw;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    return sum / n;
}

double ClippedMean(Scratch& s, int k, const CombineOptions& o) {
    int n = k;
    // With two samples or fewer no round runs, and the weighted mean of all of them is returned.
    for (int round = 0; round < o.iterations && n > 2; ++round) {
        // The median is taken on a copy because MedianOf reorders its input, while x and w must
        // stay paired by index.
        s.work.assign(s.x.begin(), s.x.begin() + n);
        const double centre = MedianOf(s.work.data(), n);
        const double sigma = ClipSigma(s, n, centre, o.method == CombineMethod::Winsor, s.winsorized);
        const double lo = centre - o.kappaLow * sigma, hi = centre + o.kappaHigh * sigma;
        int kept = 0;
        for (int i = 0; i < n; ++i)
            if (!(s.x[i] < lo || s.x[i] > hi)) ++kept;
        // Stops when a round rejects nothing, or when it would keep fewer than two; in that case
        // the cut is not applied and the previous set stays.
        if (kept == n || kept < 2) break;
        // Compacts the survivors to the front and moves each weight along with its value.
        int j = 0;
        for (int i = 0; i < n; ++i)
            if (!(s.x[i] < lo || s.x[i] > hi)) {
                s.x[j] = s.x[i];
                s.w[j] = s.w[i];
                ++j;
            }
        n = kept;
    }
    return WeightedMean(s.x.data(), s.w.data(), n);
}

// Thread-local, so parallel rows never share buffers; it grows to the largest k seen and never
// shrinks, and work and winsorized are sized by assign where they are used.
Scratch& ThreadScratch(int k) {
    thread_local Scratch s;
    if (int(s.x.size()) < k) {
        s.x.resize(k);
        s.w.resize(k);
        s.samples.resize(k);
    }
    return s;
}

}  // namespace

const std::vector<std::string>& CombineMethodWords() {
    static const std::vector<std::string> words{"rejection", "mean", "median", "sigma", "winsor"};
    return words;
}

const std::vector<std::string>& NormalisationWords() {
    static const std::vector<std::string> words{"none", "mult", "add"};
    return words;
}

const std::vector<std::string>& WeightingWords() {
    static const std::vector<std::string> words{"none", "noise", "fwhm", "stars"};
    return words;
}

Sample CombineValues(const double* x, const double* w, int k, const CombineOptions& o, std::int32_t zeroPoint) {
    if (k <= 0) return 0;
    Scratch& s = ThreadScratch(k);
    // Rejection puts the samples back onto the target's zero point as 16-bit values and ignores
    // the weights; !o.sum tells it whether to average.
    if (o.method == CombineMethod::Rejection) {
        for (int i = 0; i < k; ++i) s.samples[i] = RoundToSample(x[i] - zeroPoint);
        return CombineSamples(s.samples.data(), k, RejectionThreshold(k), !o.sum, zeroPoint);
    }
    // Copied into scratch because the median reorders the values and the clipping compacts them.
    std::copy_n(x, k, s.x.begin());
    std::copy_n(w, k, s.w.begin());
    double level;
    switch (o.method) {
    case CombineMethod::Mean: level = WeightedMean(s.x.data(), s.w.data(), k); break;
    case CombineMethod::Median: level = MedianOf(s.x.data(), k); break;
    // Both SigmaClip and Winsor land here; ClippedMean chooses how σ is found from the method.
    default: level = ClippedMean(s, k, o); break;
    }
    const double physical = o.sum ? level * k : level;
    // Rounded once on the physical value, then moved onto the zero point: a level of 1000.5 with
    // zero point 100 rounds to 1001 and is stored as 901.
    if (zeroPoint == 0) return RoundToSample(physical);
    const double r = physical < 0.0 ? std::trunc(physical - 0.5) : std::trunc(physical + 0.5);
    return Sample(std::clamp(r - zeroPoint, -32768.0, 32767.0));
}

void CombineStrip(CPicture& target, int targetLayer, int first, int last, const std::vector<CombineInput>& inputs,
                  const CombineOptions& options) {
    const PictureHeader& t = target.Header();
    // Without weight planes, or with a layer out of range, the target is left untouched.
    if (!t.weightPlanes || targetLayer < 0 || targetLayer >= t.layerCount) return;
    first = std::max(first, 0);
    // Rows are clipped to the target, and max(first, last) below turns an inverted range into an
    // empty one.
    last = std::min<int>(last, t.height);
    const int m = int(inputs.size());
    const std::int32_t zero = target.ZeroPoint();
    // Unscaled samples on the target's zero point go straight to the artefact rejection in 16 bits.
    const bool plain = options.method == CombineMethod::Rejection &&
                       std::all_of(inputs.begin(), inputs.end(), [zero](const CombineInput& in) {
                           return in.scale == 1.0 && in.offset == 0.0 && in.picture->ZeroPoint() == zero;
                       });
    velorium::ForEachRow(first, std::max(first, last), [&](int y) {
        // The buffers are thread-local to each worker and resized for every row, so the pixels of
        // different rows never share them.
        thread_local std::vector<const Sample*> rows;
        thread_local std::vector<const std::uint8_t*> covered;
        thread_local std::vector<double> x, w;
        thread_local std::vector<Sample> v;
        rows.assign(m, nullptr);
        covered.assign(m, nullptr);
        x.resize(m);
        w.resize(m);
        v.resize(m);
        std::vector<int> widths(m, 0);
        std::vector<double> zeros(m, 0.0);
        for (int i = 0; i < m; ++i) {
            zeros[i] = double(inputs[i].picture->ZeroPoint());
            const PictureHeader& p = inputs[i].picture->Header();
            const int row = y - inputs[i].firstRow;
            // An input that does not reach this row, or lacks the layer, keeps a null row pointer
            // and covers none of the row's pixels.
            if (row < 0 || row >= p.height || inputs[i].layer >= p.layerCount) continue;
            rows[i] = p.layers[inputs[i].layer][row];
            covered[i] = p.weightPlanes ? p.weightPlanes[inputs[i].layer][row] : nullptr;
            // Columns beyond the width of an input narrower than the target are not covered by
            // that input.
            widths[i] = std::min<int>(p.width, t.width);
        }
        Sample* out = t.layers[targetLayer][y];
        std::uint8_t* weight = t.weightPlanes[targetLayer][y];
        for (int xx = 0; xx < t.width; ++xx) {
            int k = 0;
            for (int i = 0; i < m; ++i) {
                // Skips inputs without this row, columns past their width, and pixels their weight
                // plane marks 0; an input without weight planes covers every column.
                if (!rows[i] || xx >= widths[i] || (covered[i] && covered[i][xx] == 0)) continue;
                if (plain) {
                    v[k++] = rows[i][xx];
                } else {
                    x[k] = (double(rows[i][xx]) + zeros[i]) * inputs[i].scale + inputs[i].offset;
                    w[k++] = inputs[i].weight;
                }
            }
            out[xx] = plain ? CombineSamples(v.data(), k, RejectionThreshold(k), !options.sum, zero)
                            : CombineValues(x.data(), w.data(), k, options, zero);
            // k counts the covering inputs; any count above 255 is stored as 255.
            weight[xx] = std::uint8_t(std::min(k, 255));
        }
    });
    // The samples have changed, so the picture's histogram is marked stale.
    target.InvalidateHistogram();
}

FrameLevels MeasureFrame(const CPicture& picture, int layer, double gain) {
    FrameLevels r;
    const PictureHeader& h = picture.Header();
    if (!picture.IsAllocated() || layer < 0 || layer >= h.layerCount) return r;
    // One bin per 16-bit value, shifted by 32768 so that −32768 falls into bin 0.
    std::vector<std::uint64_t> counts(65536, 0);
    std::int64_t total = 0;
    for (int y = 0; y < h.height; ++y) {
        const Sample* row = h.layers[layer][y];
        for (int x = 0; x < h.width; ++x) {
            ++counts[std::uint16_t(row[x] + 32768)];
            total += row[x];
        }
    }
    const std::uint64_t n = std::uint64_t(h.width) * h.height;
    // The samples at sorted positions lo and hi of a histogram with `offset` subtracted.
    auto middle = [n](const std::vector<std::uint64_t>& hist, std::int64_t offset) {
        // lo and hi are the sorted positions of the two middle samples, and they are equal for an
        // odd count; for n = 4 they are 1 and 2, the second and third smallest.
        const std::uint64_t lo = (n - 1) / 2, hi = n / 2;
        std::int64_t a = 0, b = 0;
        std::uint64_t seen = 0;
        bool haveA = false;
        for (std::size_t i = 0; i < hist.size(); ++i) {
            if (!hist[i]) continue;
            seen += hist[i];
            // seen > lo means the bin just added holds position lo; a single bin can hold both
            // positions.
            if (!haveA && seen > lo) {
                a = std::int64_t(i) - offset;
                haveA = true;
            }
            if (seen > hi) {
                b = std::int64_t(i) - offset;
                break;
            }
        }
        return (double(a) + double(b)) / 2.0;
    };
    const double median = middle(counts, 32768);
    // Deviations doubled so that a median halfway between samples stays an integer.
    const std::int64_t m2 = std::int64_t(std::llround(median * 2.0));
    // Doubled deviations never exceed 131070, so they fit within these bins.
    std::vector<std::uint64_t> deviations(131073, 0);
    for (int i = 0; i < 65536; ++i)
        if (counts[i]) deviations[std::size_t(std::llabs(2 * (std::int64_t(i) - 32768) - m2))] += counts[i];
    const double mad = middle(deviations, 0) / 2.0;
    const double zero = picture.ZeroPoint();
    r.mean = (double(total) / double(n) + zero) * gain;
    r.median = (median + zero) * gain;
    // 1.4826 × MAD estimates the standard deviation of normally distributed noise, and |gain|
    // keeps the noise positive when the gain is negative.
    r.noise = 1.4826 * mad * std::fabs(gain);
    return r;
}

void ApplyFrameLevels(std::vector<CombineInput>& inputs, const std::vector<FrameLevels>& levels,
                      const CombineOptions& o) {
    if (levels.empty()) return;
    const FrameLevels& first = levels[0];
    // Inputs beyond the number of levels given keep their scale, offset and weight unchanged.
    for (std::size_t i = 0; i < inputs.size() && i < levels.size(); ++i) {
        const FrameLevels& l = levels[i];
        CombineInput& in = inputs[i];
        // Each input is reset first, so options that do not apply leave scale 1, offset 0 and
        // weight 1; the first frame itself always ends up with scale 1 and offset 0.
        in.scale = 1.0;
        in.offset = 0.0;
        in.weight = 1.0;
        // A first mean of 2000 and a frame mean of 1000 give a scale of 2; a zero mean on either
        // side leaves the scale at 1.
        if (o.normalisation == FrameNormalisation::Multiplicative && l.mean != 0.0 && first.mean != 0.0)
            in.scale = first.mean / l.mean;
        if (o.normalisation == FrameNormalisation::Additive) in.offset = first.median - l.median;
        if (o.weighting == FrameWeighting::Noise && l.noise > 0.0) {
            // The noise after normalisation decides the weight.
            const double noise = l.noise * std::fabs(in.scale);
            // A first noise of 10 and a frame noise of 20 at scale 1 give a weight of 0.25;
            // without a first-frame noise the absolute 1/σ² is used.
            in.weight = first.noise > 0.0 ? (first.noise / noise) * (first.noise / noise) : 1.0 / (noise * noise);
        }
        // A first FWHM of 3 and a frame FWHM of 4 give (3/4)² = 0.5625.
        if (o.weighting == FrameWeighting::Fwhm && l.fwhm > 0.0 && first.fwhm > 0.0)
            in.weight = (first.fwhm / l.fwhm) * (first.fwhm / l.fwhm);
        if (o.weighting == FrameWeighting::Stars && l.stars > 0 && first.stars > 0)
            in.weight = double(l.stars) / double(first.stars);
    }
}
