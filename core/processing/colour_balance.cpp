/*
 * Measures and applies a colour balance on the three layers of an RGB picture. BackgroundMedians
 * and WhiteBalanceGains supply a ColourBalance's values. BalanceDisplay turns it into display
 * black, white and weights, while ApplyColourBalance rewrites the samples.
 */
#include "core/processing/colour_balance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

namespace {

// Rounds to the nearest integer and clamps into the signed 16-bit sample range.
Sample ClampRound(float v) { return Sample(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

const char* ColourBalanceProblem(const CPicture& picture) {
    if (!picture.IsAllocated() || picture.Header().type != RGB_IMAGE)
        return "Der Farbabgleich ist nur für RGB-Bilder möglich!";
    return "";
}

std::array<float, 3> BackgroundMedians(const CPicture& rgb) {
    const PictureHeader& h = rgb.Header();
    std::array<float, 3> medians{};
    const std::uint64_t total = std::uint64_t(h.width) * h.height;
    for (int c = 0; c < 3; ++c) {
        // Bin i counts the sample value i − 32768, so the median is exact.
        std::vector<std::uint32_t> counts(65536, 0);
        for (int y = 0; y < h.height; ++y) {
            const Sample* row = rgb.Layer(c)[y];
            for (int x = 0; x < h.width; ++x) ++counts[row[x] + 32768];
        }
        // The middle sample; for an even count the mean of the two middle ones.
        const std::uint64_t lowRank = (total - 1) / 2, highRank = total / 2;
        std::uint64_t seen = 0;
        int low = -1, high = -1;
        // The scan stops as soon as the high rank's bin is found.
        for (int i = 0; i < 65536 && high < 0; ++i) {
            seen += counts[i];
            if (low < 0 && seen > lowRank) low = i;
            if (seen > highRank) high = i;
        }
        medians[c] = (float(low) + float(high)) * 0.5f - 32768.0f;
    }
    return medians;
}

std::optional<std::array<float, 3>> WhiteBalanceGains(const CPicture& rgb, const RegionRect& region,
                                                      const std::array<float, 3>& background) {
    const PictureHeader& h = rgb.Header();
    const int x0 = std::max(0, region.x), y0 = std::max(0, region.y);
    const int x1 = std::min<int>(h.width, region.x + region.width), y1 = std::min<int>(h.height, region.y + region.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    std::array<float, 3> signal{};
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += rgb.Layer(c)[y][x];
        signal[c] = float(sum / (double(x1 - x0) * (y1 - y0))) - background[c];
        // A mean at or below the background, or NaN, fails this test and yields no gains.
        if (!(signal[c] > 0.0f)) return std::nullopt;
    }
    // Green keeps its scale: signals R 200, G 400, B 800 give gains 2, 1, 0.5.
    return std::array<float, 3>{signal[1] / signal[0], 1.0f, signal[1] / signal[2]};
}

void BalanceDisplay(const ColourBalance& balance, std::array<std::int16_t, 3>& black,
                    std::array<std::int16_t, 3>& white, std::array<float, 3>& weights) {
    const float greenRange = float(white[1]) - float(black[1]);
    // Where green's background sits between its black and white.
    const float level = greenRange != 0.0f ? (balance.background[1] - float(black[1])) / greenRange : 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float range = greenRange / balance.gain[k];
        // For example, green black 1000, white 5000 and background 1500 give level 0.125. Red with
        // background 1200 and gain 2 gets range 2000, black 950 and white 2950, so its background
        // also sits at one eighth.
        const long b = std::lround(balance.background[k] - level * range);
        black[k] = std::int16_t(std::clamp(b, -32768L, 32767L));
        white[k] = std::int16_t(std::clamp(std::lround(float(black[k]) + range), -32768L, 32767L));
        // A range rounded to zero is widened by one sample.
        if (white[k] == black[k]) white[k] = std::int16_t(black[k] < 32767 ? black[k] + 1 : black[k] - 1);
        weights[k] = balance.gain[k];
    }
}

void ApplyColourBalance(CPicture& rgb, const ColourBalance& balance) {
    const PictureHeader& h = rgb.Header();
    ProgressScope progress("Farbabgleich", 3 * h.height, 20);
    for (int c = 0; c < 3; ++c) {
        Sample** layer = rgb.Layer(c);
        const float bg = balance.background[c], gain = balance.gain[c], target = balance.background[1];
        velorium::ForEachRow(0, h.height, [&](int y) {
            Sample* row = layer[y];
            // For example, with red background 1200, gain 2 and green background 1500, a sample of
            // 1300 becomes 1700.
            for (int x = 0; x < h.width; ++x) row[x] = ClampRound((float(row[x]) - bg) * gain + target);
        });
    }
    rgb.InvalidateHistogram();
}
