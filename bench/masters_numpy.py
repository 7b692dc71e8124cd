#!/usr/bin/python3
"""Every combine mode of `veloriumxp-cli master` against a plain numpy
reference on the same frames: 15 frames of 64 x 48 with noise, hot pixels,
a satellite trail and a cold column, combined by mean, median, kappa-sigma
clipping and winsorized kappa-sigma clipping (kappa low 2.5, high 3, five
rounds). The reference follows the rules as documented in
core/compositing/frame_combiner.h, written out pixel by pixel with numpy.
Prints one line per mode: pixels that differ and the largest difference.

Run: /usr/bin/python3 bench/masters_numpy.py build/cli/veloriumxp-cli
"""
import os
import subprocess
import sys
import tempfile

import warnings

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning

# The program's own header lines ("0000" …) are not standard cards.
warnings.simplefilter("ignore", AstropyWarning)

KAPPA_LOW, KAPPA_HIGH, ROUNDS = 2.5, 3.0, 5


def round_half_away(v):
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def median(x):
    return float(np.median(x))


def clipped_mean(x, winsorize):
    x = np.asarray(x, dtype=np.float64)
    for _ in range(ROUNDS):
        if len(x) <= 2:
            break
        c = median(x)
        sigma = float(np.std(x, ddof=1))
        if winsorize:
            for _ in range(10):
                if sigma <= 0:
                    break
                w = np.clip(x, c - 1.5 * sigma, c + 1.5 * sigma)
                nxt = 1.134 * float(np.std(w, ddof=1))
                settled = abs(nxt - sigma) < 0.0005 * sigma
                sigma = nxt
                if settled:
                    break
        keep = ~((x < c - KAPPA_LOW * sigma) | (x > c + KAPPA_HIGH * sigma))
        if keep.all() or keep.sum() < 2:
            break
        x = x[keep]
    return float(np.mean(x))


def reference(stack, method):
    if method == "mean":
        out = np.mean(stack, axis=0)
    elif method == "median":
        out = np.median(stack, axis=0)
    else:
        out = np.empty(stack.shape[1:])
        for y in range(stack.shape[1]):
            for x in range(stack.shape[2]):
                out[y, x] = clipped_mean(stack[:, y, x], method == "winsor")
    return np.clip(round_half_away(out), -32768, 32767)


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/cli/veloriumxp-cli"
    rng = np.random.default_rng(4)
    frames, height, width = 15, 48, 64
    stack = 1000.0 + rng.normal(0.0, 12.0, (frames, height, width))
    stack += np.arange(width)[None, None, :]
    for k in range(frames):
        ys, xs = rng.integers(0, height, 6), rng.integers(0, width, 6)
        stack[k, ys, xs] += rng.uniform(500, 20000, 6)  # cosmic-ray hits
    stack[3, 20, :] += 4000  # a satellite trail
    stack[7, :, 9] -= 900  # a cold column in one frame
    stack = np.round(stack).astype(np.int16)
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for k in range(frames):
            paths.append(os.path.join(work, "f%02d.fits" % k))
            fits.PrimaryHDU(stack[k]).writeto(paths[-1])
        worst = 0
        for method in ("mean", "median", "sigma", "winsor"):
            out = os.path.join(work, method + ".fits")
            subprocess.run([cli, "master", out, *paths, "--kind", "bias", "--method", method,
                            "--kappa", "%g,%g" % (KAPPA_LOW, KAPPA_HIGH), "--iterations", str(ROUNDS)],
                           check=True, stderr=subprocess.DEVNULL)
            ours = fits.getdata(out).astype(np.float64)
            ref = reference(stack.astype(np.float64), method)
            diff = np.abs(ours - ref)
            worst = max(worst, diff.max())
            print("%-7s differing pixels %d of %d, largest difference %g" %
                  (method, int((diff > 0).sum()), diff.size, diff.max()))
    return 0 if worst == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
