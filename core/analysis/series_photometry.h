#pragma once
// Photometry of one star in one exposure, as a light curve needs it: the
// photometry tool's aperture and ring, made circular and placed at a sub-pixel
// centre. Light is summed over the aperture circle of radius r with each pixel
// weighted by the exact area it shares with the circle; the sky per pixel is
// the sigma-clipped median of the pixels whose centres lie in the ring
// rInner ≤ d ≤ rOuter (3 σ about the median, population σ, up to 5 rounds, as
// astropy's sigma_clipped_stats does).
//
// Pixel (c, r) covers c − ½ … c + ½, r − ½ … r + ½: coordinates are those of
// the reference search. Values are physical (sample + zero point), summed over
// the regular layers of a colour picture.
//
// Noise (CCD equation, all in electrons, N = flux·gain, S = sky·gain, n the
// aperture area, m the ring's pixel count, R the read noise):
//   σ² = N + n·(1 + n/m)·(S + R²),   SNR = N / σ,   σ_mag = 2.5/ln 10 / SNR.

#include <optional>
#include <string>
#include <vector>

#include "core/image/picture.h"

struct ApertureGeometry {
    double radius = 6.0;
    double ringInner = 10.0;
    double ringOuter = 15.0;
};

// Camera values for the noise equation and the saturation flag.
struct CcdParams {
    double gain = 1.0;        // electrons per unit of the picture
    double readNoise = 0.0;   // electrons
    // Physical value at and above which a pixel counts as saturated; none: the
    // largest sample the picture can hold (32767 + zero point).
    std::optional<double> saturation;
};

struct StarMeasurement {
    bool measured = false;   // false: the values below are not filled; see reason
    std::string reason;      // German, why the star was not measured (or empty)
    double x = 0.0, y = 0.0;
    double flux = 0.0;       // aperture sum above the sky
    double sky = 0.0;        // per pixel
    double skySigma = 0.0;   // clipped σ of the ring
    double area = 0.0;       // pixels in the aperture (exact)
    int skyPixels = 0;
    double peak = 0.0;       // highest pixel above the sky whose centre lies in the aperture
    double fwhm = 0.0;       // from a Gaussian fit of the radial profile; 0 when it fails
    double snr = 0.0;
    double fluxError = 0.0;  // σ in picture units
    double magError = 0.0;
    bool saturated = false;
};

// Area of the circle of radius r about the origin that falls into the box
// x0 … x1, y0 … y1 (exact).
double CircleBoxOverlap(double r, double x0, double y0, double x1, double y1);

// Sigma-clipped median and σ of the values (reordered on return): 3 σ, ≤ 5 rounds.
struct ClippedStats {
    double median = 0.0;
    double sigma = 0.0;
    int count = 0;
};
ClippedStats SigmaClippedStats(std::vector<double>& values);

// The CCD equation above; flux and sky in picture units.
struct NoiseEstimate {
    double fluxError = 0.0;
    double snr = 0.0;
    double magError = 0.0;
};
NoiseEstimate CcdNoise(double flux, double sky, double area, int skyPixels, const CcdParams& ccd);

// Measures the star at (x, y). A star whose ring reaches outside the picture,
// or whose ring holds fewer than 10 usable pixels, is not measured.
StarMeasurement MeasureStar(const CPicture& picture, double x, double y, const ApertureGeometry& aperture,
                            const CcdParams& ccd);

// The reason text when the aperture geometry is unusable (radii not positive,
// ring inside the aperture …), else empty.
std::string CheckAperture(const ApertureGeometry& aperture);
