"""BJD_TDB (astropy Time + light_travel_time) and the altitude of a target for
each line "jd_utc ra_deg dec_deg lat lon" on stdin: prints "bjd_tdb altitude"."""
import sys
import warnings

from astropy import units as u
from astropy.coordinates import AltAz, EarthLocation, SkyCoord
from astropy.time import Time
from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.auto_max_age = None
warnings.simplefilter("ignore")

for line in sys.stdin:
    jd, ra, dec, lat, lon = map(float, line.split())
    site = EarthLocation.from_geodetic(lon * u.deg, lat * u.deg, 0.0 * u.m)
    t = Time(jd, format="jd", scale="utc", location=site)
    target = SkyCoord(ra * u.deg, dec * u.deg, frame="icrs")
    bjd = (t.tdb + t.light_travel_time(target, "barycentric")).jd
    alt = target.transform_to(AltAz(obstime=t, location=site)).alt.deg
    print(f"{bjd:.9f} {alt:.6f}")
