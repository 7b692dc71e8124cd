#!/usr/bin/python3
"""Quality of a stacked night (after bench_night has run): background noise
of the stack against one calibrated light (the 1/sqrt(N) rule) and hot
pixels counted before (a raw light) and after (the stacks), for ours and
Siril's result side by side.

usage: night_quality.py DATA_DIR CLI
DATA_DIR is /tmp/velorium_bench_night_<frames>_<size>; CLI the path of
veloriumxp-cli, which calibrates one light alone with the same masters for
the single-frame noise.
"""
import json
import os
import subprocess
import sys

import numpy as np
from astropy.io import fits
from astropy.stats import sigma_clipped_stats
from scipy import ndimage


def load(path):
    with fits.open(path) as f:
        return np.asarray(f[0].data, dtype=np.float64)


def background_noise(data):
    """Sigma-clipped standard deviation of the central quarter (stars clipped)."""
    h, w = data.shape
    centre = data[h // 4: 3 * h // 4, w // 4: 3 * w // 4]
    _, median, std = sigma_clipped_stats(centre, sigma=3.0, maxiters=10)
    return median, std


def hot_pixels(data):
    """Single pixels 10 sigma above the sky whose eight neighbours stay below 3 sigma
    (a star is wider than one pixel)."""
    median, std = background_noise(data)
    high = data > median + 10 * std
    ring = np.ones((3, 3), bool)
    ring[1, 1] = False
    neighbours = ndimage.maximum_filter(data, footprint=ring)
    return int(np.count_nonzero(high & (neighbours < median + 3 * std)))


def main():
    data_dir, cli = sys.argv[1], sys.argv[2]
    lights = sorted(os.listdir(os.path.join(data_dir, "lights")))
    n = len(lights)
    # One light through the same masters (taken from the cache), no registration.
    job = json.load(open(os.path.join(data_dir, "job.json")))
    job.pop("register", None)
    job["referencePoints"] = 1
    job["lists"] = [{"entries": "lights/" + lights[0]}]
    single_job = os.path.join(data_dir, "single.json")
    json.dump(job, open(single_job, "w"))
    single_out = os.path.join(data_dir, "ours", "single.fits")
    subprocess.run([cli, "stack", single_job, single_out], check=True)

    raw = load(os.path.join(data_dir, "lights", lights[0]))
    single = load(single_out)
    _, s1 = background_noise(single)
    rows = []
    for name, path in (("ours", os.path.join(data_dir, "ours", "stack.fits")),
                       ("siril", os.path.join(data_dir, "siril", "result.fit")),
                       ("siril", os.path.join(data_dir, "siril", "result.fits"))):
        if not os.path.exists(path):
            continue
        stack = load(path)
        level, sn = background_noise(stack)
        rows.append((name, level, sn, hot_pixels(stack)))
    print(f"lights N = {n}; one calibrated light: background noise {s1:.2f}")
    print(f"hot pixels in a raw light: {hot_pixels(raw)}, in the calibrated light: {hot_pixels(single)}")
    for name, level, sn, hot in rows:
        print(f"{name:6s} stack: sky {level:8.1f}, noise {sn:.3f} ({100 * sn / level:.3f} % of the sky), single/stack {s1 / sn:.3f} "
              f"(sqrt(N) = {np.sqrt(n):.3f}, {100 * (s1 / sn / np.sqrt(n) - 1):+.1f} %), hot pixels {hot}")


if __name__ == "__main__":
    main()
