#!/usr/bin/python3
"""Writes m13_stars.csv: positions and brightness of the stars of ../m13.fits
(the real star field the transit example is made from), found with photutils'
DAOStarFinder and measured with a 5-pixel aperture above the clipped median of
a 9–13 pixel ring."""
import numpy as np
from astropy.io import fits
from astropy.stats import sigma_clipped_stats
from photutils.aperture import CircularAnnulus, CircularAperture, ApertureStats, aperture_photometry
from photutils.detection import DAOStarFinder
import os

here = os.path.dirname(os.path.abspath(__file__))
data = fits.getdata(os.path.join(here, "..", "m13.fits")).astype(float)
_, median, std = sigma_clipped_stats(data, sigma=3.0)
found = DAOStarFinder(fwhm=3.0, threshold=8.0 * std)(data - median)
xy = np.transpose([found["xcentroid"], found["ycentroid"]])
ring = ApertureStats(data, CircularAnnulus(xy, 9.0, 13.0)).median
flux = aperture_photometry(data, CircularAperture(xy, 5.0))["aperture_sum"] - ring * np.pi * 25.0
with open(os.path.join(here, "m13_stars.csv"), "w") as out:
    out.write("x,y,flux\n")
    for (x, y), f in sorted(zip(xy, flux), key=lambda s: -s[1]):
        if f > 0:
            out.write(f"{x:.3f},{y:.3f},{f:.1f}\n")
