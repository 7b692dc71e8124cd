#!/usr/bin/python3
"""photutils measuring the series bench_lightcurve leaves in the temp folder:
ten stars per exposure, the same circular aperture (r = 6, exact) and annulus
(10 … 15, 3-sigma clipped median), for comparison with BM_MeasureTenStars and
BM_LightCurveSeries.

Usage: /usr/bin/python3 bench/photutils_lightcurve.py   (run build/bench/bench_lightcurve first)
"""
import glob
import os
import statistics
import tempfile
import time

from astropy.io import fits
from astropy.stats import SigmaClip
from photutils.aperture import ApertureStats, CircularAnnulus, CircularAperture, aperture_photometry

files = sorted(glob.glob(os.path.join(tempfile.gettempdir(), "velorium_bench_series", "frame_*.fits")))
stars = [(200.0 + 160.0 * k, 300.0 + 140.0 * k) for k in range(10)]
aperture, annulus = CircularAperture(stars, 6.0), CircularAnnulus(stars, 10.0, 15.0)
clip = SigmaClip(sigma=3.0, maxiters=5)


def measure(data):
    sky = ApertureStats(data, annulus, sigma_clip=clip).median
    return aperture_photometry(data, aperture, method="exact")["aperture_sum"] - sky * aperture.area


data = fits.getdata(files[0]).astype(float)
times = []
for _ in range(20):
    start = time.perf_counter()
    measure(data)
    times.append(time.perf_counter() - start)
print(f"photutils, ten stars in one picture: median {statistics.median(times) * 1e6:.0f} us")
start = time.perf_counter()
for f in files:
    measure(fits.getdata(f).astype(float))
total = time.perf_counter() - start
print(f"photutils, series of {len(files)} exposures (astropy reading): {total * 1000:.0f} ms, "
      f"{len(files) / total:.1f} exposures/s")
