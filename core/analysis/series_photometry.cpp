/*
 * Measures one star in one exposure: the sky level comes from a sigma-clipped ring of pixel
 * centres, and the light from an aperture whose pixels are weighted by their exact overlap with
 * the circle. MeasureStar drives the work. It checks that the ring fits inside the picture, clips
 * the ring values with SigmaClippedStats and sums the aperture with CircleBoxOverlap, which is
 * built from signed quadrant areas. It then fits ProfileSigma to the part of the profile well
 * above the sky and passes flux, sky and pixel counts to CcdNoise. CheckAperture validates the
 * geometry on its own; MeasureStar does not call it.
 */
#include "core/analysis/series_photometry.h"

#include <algorithm>
#include <cmath>

namespace {

// ∫∫ over 0 … x, 0 … y of the disc's indicator, for x, y ≥ 0.
double QuadrantArea(double r, double x, double y) {
    // The disc has no area beyond r, so the extent is clamped first; for example, r = 2 with x = 5
    // becomes x = 2.
    x = std::min(x, r);
    y = std::min(y, r);
    // If the far corner lies inside the disc, the whole box does. For example, r = 2 and x = y = 1
    // give 2 ≤ 4, so the area is 1.
    if (x * x + y * y <= r * r) return x * y;
    // The circle leaves the box's top edge at xa; beyond it the disc's edge bounds the area.
    const double xa = std::sqrt(std::max(0.0, r * r - y * y));
    // This is the antiderivative of sqrt(r² − t²). The clamp keeps asin's argument in range when
    // rounding pushes t / r past ±1. For r = 1 and x = y = 1, xa is 0 and primitive(1) is π/4, so
    // the result is a quarter disc.
    auto primitive = [r](double t) {
        const double s = std::clamp(t / r, -1.0, 1.0);
        return 0.5 * (t * std::sqrt(std::max(0.0, r * r - t * t)) + r * r * std::asin(s));
    };
    return xa * y + primitive(x) - primitive(xa);
}

// The same integral with signs: odd in x and in y, so that box areas follow by
// inclusion and exclusion of the four corners.
double SignedQuadrantArea(double r, double x, double y) {
    // The odd extension lets a box that straddles an axis be handled. For a box from −0.5 to 0.5,
    // the corners at −0.5 contribute with a negative sign, so inclusion and exclusion add the
    // quadrants up.
    const double sign = (x < 0.0 ? -1.0 : 1.0) * (y < 0.0 ? -1.0 : 1.0);
    return sign * QuadrantArea(r, std::abs(x), std::abs(y));
}

// Physical value of pixel (c, r), summed over the regular layers.
double PixelValue(const CPicture& picture, int c, int r) {
    const PictureHeader& h = picture.Header();
    double v = 0.0;
    // Layers are indexed row first, then column.
    for (int l = 0; l < h.layerCount; ++l) v += double(picture.PhysicalValue(h.layers[l][r][c]));
    return v;
}

bool PixelSaturated(const CPicture& picture, int c, int r, double level) {
    const PictureHeader& h = picture.Header();
    for (int l = 0; l < h.layerCount; ++l)
        if (double(picture.PhysicalValue(h.layers[l][r][c])) >= level) return true;
    return false;
}

// Takes the median of the first n values only and reorders them. For even n, the lower middle is
// the largest value left below mid: {1,2,3,4} gives 3 and 2, so the median is 2.5.
double Median(std::vector<double>& v, std::size_t n) {
    const std::size_t mid = n / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.begin() + std::ptrdiff_t(n));
    const double upper = v[mid];
    if (n % 2) return upper;
    return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid)));
}

// σ of a Gaussian fitted to the radial profile: ln v = ln A − d²/(2σ²), weighted
// by v² (the error of ln v is σ_v / v). 0 when the profile does not fall off.
double ProfileSigma(const std::vector<double>& d2, const std::vector<double>& v) {
    // A weighted least-squares line of ln v against d², whose slope is −1/(2σ²). The caller passes
    // only values above a floor that is at least 0, so the log is defined.
    double sw = 0, su = 0, sy = 0, suu = 0, suy = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double w = v[k] * v[k], u = d2[k], y = std::log(v[k]);
        sw += w, su += w * u, sy += w * y, suu += w * u * u, suy += w * u * y;
    }
    const double det = sw * suu - su * su;
    // The determinant is not positive when all samples share one distance.
    if (v.size() < 3 || !(det > 0.0)) return 0.0;
    const double slope = (sw * suy - su * sy) / det;
    // For example, a slope of −0.125 gives σ = 2.
    return slope < 0.0 ? std::sqrt(-0.5 / slope) : 0.0;
}

}  // namespace

double CircleBoxOverlap(double r, double x0, double y0, double x1, double y1) {
    return SignedQuadrantArea(r, x1, y1) - SignedQuadrantArea(r, x0, y1) - SignedQuadrantArea(r, x1, y0) +
           SignedQuadrantArea(r, x0, y0);
}

ClippedStats SigmaClippedStats(std::vector<double>& values) {
    ClippedStats out;
    std::size_t n = values.size();
    if (n == 0) return out;
    double median = 0.0, sigma = 0.0;
    // Rounds 0 to 4 clip; round 5 only recomputes the statistics of what is left, so at most five
    // passes reject values.
    for (int round = 0; round <= 5; ++round) {
        median = Median(values, n);
        double mean = 0.0;
        for (std::size_t k = 0; k < n; ++k) mean += values[k];
        mean /= double(n);
        double sq = 0.0;
        for (std::size_t k = 0; k < n; ++k) sq += (values[k] - mean) * (values[k] - mean);
        // The spread is the population σ about the mean, while the clipping window is centred on
        // the median.
        sigma = std::sqrt(sq / double(n));
        if (round == 5) break;
        const double lo = median - 3.0 * sigma, hi = median + 3.0 * sigma;
        const auto kept = std::partition(values.begin(), values.begin() + std::ptrdiff_t(n),
                                         [&](double v) { return v >= lo && v <= hi; });
        const std::size_t m = std::size_t(kept - values.begin());
        // Stops when nothing is rejected or when everything would be; in the latter case n and
        // this round's statistics stand.
        if (m == n || m == 0) break;
        n = m;
    }
    out.median = median;
    out.sigma = sigma;
    out.count = int(n);
    return out;
}

NoiseEstimate CcdNoise(double flux, double sky, double area, int skyPixels, const CcdParams& ccd) {
    NoiseEstimate out;
    // A gain that is not positive is treated as 1.
    const double g = ccd.gain > 0.0 ? ccd.gain : 1.0;
    const double n = flux * g, s = std::max(0.0, sky * g);
    // Adds the error of the sky estimate itself: an area of 113 with 400 ring pixels gives a
    // factor of 1.28.
    const double ringTerm = skyPixels > 0 ? 1.0 + area / double(skyPixels) : 1.0;
    // A negative flux adds no shot noise.
    const double variance = std::max(0.0, n) + area * ringTerm * (s + ccd.readNoise * ccd.readNoise);
    const double sigma = std::sqrt(variance);
    out.fluxError = sigma / g;
    if (sigma > 0.0) {
        out.snr = n / sigma;
        // 2.5/ln 10 ≈ 1.086, so an SNR of 10 gives about 0.11 mag.
        out.magError = out.snr > 0.0 ? 2.5 / std::log(10.0) / out.snr : 0.0;
    }
    return out;
}

std::string CheckAperture(const ApertureGeometry& a) {
    // Written as !(… > 0) so that NaN radii are rejected too.
    if (!(a.radius > 0.0) || !(a.ringInner > 0.0) || !(a.ringOuter > 0.0))
        return "Radien von Messkreis und Ring müssen größer als 0 sein";
    if (a.ringInner < a.radius) return "Der Ring muss außerhalb des Messkreises liegen (innerer Radius ≥ Messradius)";
    if (a.ringOuter <= a.ringInner) return "Der äußere Ringradius muss größer als der innere sein";
    if (a.ringOuter > 200.0) return "Der äußere Ringradius darf höchstens 200 Pixel betragen";
    return {};
}

StarMeasurement MeasureStar(const CPicture& picture, double x, double y, const ApertureGeometry& aperture,
                            const CcdParams& ccd) {
    StarMeasurement m;
    m.x = x;
    m.y = y;
    const PictureHeader& h = picture.Header();
    const double rOuter = aperture.ringOuter, r = aperture.radius;
    // Pixel c covers c − ½ … c + ½, so the whole ring must stay within −0.5 … size − 0.5.
    if (!picture.IsAllocated() || !std::isfinite(x) || !std::isfinite(y) || x - rOuter < -0.5 ||
        y - rOuter < -0.5 || x + rOuter > h.width - 0.5 || y + rOuter > h.height - 0.5) {
        m.reason = "Stern (mit Ring) liegt nicht ganz im Bild";
        return m;
    }
    // Without a set level, the physical value of sample 32767 counts as saturated.
    const double saturation = ccd.saturation.value_or(double(h.layerCount > 0 ? picture.PhysicalValue(32767) : 0));

    // Sky: centres inside the ring.
    std::vector<double> ring;
    const int c0 = int(std::floor(x - rOuter)), c1 = int(std::ceil(x + rOuter));
    const int r0 = int(std::floor(y - rOuter)), r1 = int(std::ceil(y + rOuter));
    const double in2 = aperture.ringInner * aperture.ringInner, out2 = rOuter * rOuter;
    // Only pixel centres decide ring membership; partial pixels are not weighted here.
    for (int row = std::max(r0, 0); row <= std::min(r1, h.height - 1); ++row)
        for (int col = std::max(c0, 0); col <= std::min(c1, h.width - 1); ++col) {
            const double d2 = (col - x) * (col - x) + (row - y) * (row - y);
            if (d2 >= in2 && d2 <= out2) ring.push_back(PixelValue(picture, col, row));
        }
    const ClippedStats sky = SigmaClippedStats(ring);
    // The count is taken after clipping.
    if (sky.count < 10) {
        m.reason = "Zu wenige Pixel im Himmelsring";
        return m;
    }
    m.sky = sky.median;
    m.skySigma = sky.sigma;
    m.skyPixels = sky.count;

    // Aperture: exact shares of the circle; profile samples for the FWHM.
    double sum = 0.0, area = 0.0, peak = -1e300;
    std::vector<double> profD2, profV;
    // The extra half pixel brings in pixels whose square meets the circle although their centre
    // lies outside it.
    const int a0 = int(std::floor(x - r - 0.5)), a1 = int(std::ceil(x + r + 0.5));
    const int b0 = int(std::floor(y - r - 0.5)), b1 = int(std::ceil(y + r + 0.5));
    for (int row = std::max(b0, 0); row <= std::min(b1, h.height - 1); ++row)
        for (int col = std::max(a0, 0); col <= std::min(a1, h.width - 1); ++col) {
            const double dx = col - x, dy = row - y;
            // The pixel's square is expressed relative to the star centre, as CircleBoxOverlap
            // expects.
            const double w = CircleBoxOverlap(r, dx - 0.5, dy - 0.5, dx + 0.5, dy + 0.5);
            if (w <= 0.0) continue;
            const double v = PixelValue(picture, col, row);
            sum += w * v;
            area += w;
            if (PixelSaturated(picture, col, row, saturation)) m.saturated = true;
            // The peak and the profile use only pixels whose centres lie in the circle, while the
            // sum also takes partial pixels.
            if (dx * dx + dy * dy <= r * r) {
                peak = std::max(peak, v - m.sky);
                profD2.push_back(dx * dx + dy * dy);
                profV.push_back(v - m.sky);
            }
        }
    m.area = area;
    m.flux = sum - area * m.sky;
    m.peak = peak > -1e300 ? peak : 0.0;
    // Only the part of the profile well above the sky noise carries its shape.
    std::vector<double> d2, v;
    // For example, a peak of 1000 and a sky σ of 20 give a floor of 100.
    const double floor = std::max(0.1 * m.peak, 3.0 * m.skySigma);
    for (std::size_t k = 0; k < profV.size(); ++k)
        if (profV[k] > floor) d2.push_back(profD2[k]), v.push_back(profV[k]);
    // 2·sqrt(2 ln 2) ≈ 2.355 turns σ into the FWHM; a failed fit gives 0 and so a FWHM of 0.
    m.fwhm = 2.0 * std::sqrt(2.0 * std::log(2.0)) * ProfileSigma(d2, v);
    const NoiseEstimate noise = CcdNoise(m.flux, m.sky, area, m.skyPixels, ccd);
    m.fluxError = noise.fluxError;
    m.snr = noise.snr;
    m.magError = noise.magError;
    m.measured = true;
    return m;
}
