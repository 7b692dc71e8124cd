"""Aperture photometry of a FITS file by photutils, as the reference for our
series photometry: for each "x,y" argument after FILE R RIN ROUT prints the
exact aperture sum and the 3-sigma clipped median of the annulus (pixels whose
centres lie in it)."""
import sys

from astropy.io import fits
from astropy.stats import SigmaClip
from photutils.aperture import ApertureStats, CircularAnnulus, CircularAperture, aperture_photometry

path, r, rin, rout = sys.argv[1], *map(float, sys.argv[2:5])
positions = [tuple(map(float, a.split(","))) for a in sys.argv[5:]]
data = fits.getdata(path).astype(float)
sums = aperture_photometry(data, CircularAperture(positions, r), method="exact")["aperture_sum"]
sky = ApertureStats(data, CircularAnnulus(positions, rin, rout), sigma_clip=SigmaClip(sigma=3.0, maxiters=5)).median
for s, m in zip(sums, sky):
    print(f"{s:.6f} {m:.6f}")
