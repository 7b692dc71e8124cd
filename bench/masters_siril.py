#!/usr/bin/python3
"""Masters and one calibrated light side by side with Siril (siril-cli) on the
same small frames of an unsigned 16-bit camera: 10 biases, 10 darks of 60 s,
10 flats at three levels, one light of 60 s. Both sides stack with
kappa-sigma rejection 3/3 (the bias also winsorized); the dark keeps its bias (Siril's usual way), the
flats lose it and are normalised multiplicatively; the light is
dark-subtracted and flat-fielded (the flat scaled to its mean).

Ours:  veloriumxp-cli master … --method sigma, calibrate --dark --flat
Siril: convert, stack rej 3 3 [-norm=mul], preprocess (32-bit results)

Prints, per result, the mean and the largest difference in counts (flats:
in parts of their mean), and the share of pixels within one count.
Run: /usr/bin/python3 bench/masters_siril.py build/cli/veloriumxp-cli
"""
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning

warnings.simplefilter("ignore", AstropyWarning)

# Ten frames: with nine, a lone outlier lies exactly at 3 sigma and noise decides.
W, H, N = 256, 192, 10


def frames(rng):
    y, x = np.mgrid[0:H, 0:W]
    r2 = ((x - W / 2) ** 2 + (y - H / 2) ** 2) / (W / 2) ** 2
    vignetting = 1.0 - 0.3 * r2
    pattern = 1000.0 + (x * 13 + y * 7) % 30
    thermal = 0.5 * 60 * np.ones((H, W))
    hot = rng.random((H, W)) < 0.002
    thermal[hot] += rng.uniform(500, 5000, hot.sum())
    sets = {"bias": [], "dark": [], "flat": []}
    for k in range(N):
        sets["bias"].append(pattern + rng.normal(0, 8, (H, W)))
        sets["dark"].append(pattern + thermal + rng.normal(0, 9, (H, W)))
        level = 20000.0 * (0.8, 1.0, 1.2)[k % 3]
        sets["flat"].append(pattern + level * vignetting + rng.normal(0, np.sqrt(level), (H, W)))
    for name in sets:  # a cosmic-ray hit in one frame of each set
        sets[name][2][50, 60] += 15000
    stars = np.zeros((H, W))
    for sx, sy in ((60, 40), (180, 120), (100, 150)):
        stars += 8000 * np.exp(-((x - sx) ** 2 + (y - sy) ** 2) / 6.0)
    light = pattern + thermal + (1500.0 + stars) * vignetting + rng.normal(0, 20, (H, W))
    return sets, light


def write(path, data):
    data = np.clip(np.round(data), 0, 65535).astype(np.uint16)
    hdu = fits.PrimaryHDU(data)  # astropy writes BZERO 32768
    hdu.header["EXPTIME"] = 60.0
    hdu.writeto(path, overwrite=True)


def siril_script(work):
    lines = ["requires 1.0.0", "setcpu 2", "set32bits"]
    for name in ("bias", "dark", "flat", "light"):
        lines += ["cd %s/%s" % (work, name), "convert %s -out=%s/process" % (name, work)]
    lines += ["cd %s/process" % work,
              "stack bias_ rej s 3 3 -nonorm -out=s_bias",
              "stack bias_ rej w 3 3 -nonorm -out=s_bias_winsor",
              "stack dark_ rej s 3 3 -nonorm -out=s_dark",
              "preprocess flat_ -bias=s_bias",
              "stack pp_flat_ rej s 3 3 -norm=mul -out=s_flat",
              "preprocess light_ -dark=s_dark -flat=s_flat"]
    return "\n".join(lines) + "\n"


def siril_data(path):
    data = fits.getdata(path).astype(np.float64)
    return data * 65535.0 if data.max() <= 1.5 else data


def report(name, ours, theirs, unit="counts"):
    d = np.abs(ours - theirs)
    line = "%-18s mean |diff| %.3g, largest %.3g %s" % (name, d.mean(), d.max(), unit)
    if unit == "counts":
        line += ", %.2f %% within 1 count" % ((d <= 1.0).mean() * 100)
    print(line)


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/cli/veloriumxp-cli"
    rng = np.random.default_rng(21)
    sets, light = frames(rng)
    with tempfile.TemporaryDirectory() as work:
        for name in ("bias", "dark", "flat", "light", "process", "ours"):
            os.makedirs(os.path.join(work, name))
        paths = {}
        for name, frames_ in sets.items():
            paths[name] = []
            for k, data in enumerate(frames_):
                paths[name].append(os.path.join(work, name, "%s%02d.fits" % (name, k)))
                write(paths[name][-1], data)
        # Siril loads no sequence of one frame: a second light keeps it company.
        light_path = os.path.join(work, "light", "light00.fits")
        write(light_path, light)
        write(os.path.join(work, "light", "light01.fits"), light + rng.normal(0, 20, light.shape))

        ours = os.path.join(work, "ours")
        run = lambda *args: subprocess.run([cli, *args], check=True, stderr=subprocess.DEVNULL)
        mb, md, mf, cal = (os.path.join(ours, n) for n in ("bias.fits", "dark.fits", "flat.fits", "light.fits"))
        run("master", mb, *paths["bias"], "--kind", "bias", "--method", "sigma", "--kappa", "3,3")
        mbw = os.path.join(ours, "bias_winsor.fits")
        run("master", mbw, *paths["bias"], "--kind", "bias", "--method", "winsor", "--kappa", "3,3")
        run("master", md, *paths["dark"], "--kind", "dark", "--method", "sigma", "--kappa", "3,3")
        run("master", mf, *paths["flat"], "--kind", "flat", "--bias", mb, "--method", "sigma", "--kappa", "3,3",
            "--normalize", "mult")
        run("calibrate", light_path, cal, "--dark", md, "--flat", mf, "--flat-factor", "auto")

        script = os.path.join(work, "run.ssf")
        with open(script, "w") as f:
            f.write(siril_script(work))
        log = subprocess.run(["siril-cli", "-s", script], capture_output=True, text=True)
        if log.returncode != 0:
            sys.exit("siril-cli failed:\n" + log.stdout[-3000:] + log.stderr[-2000:])
        proc = os.path.join(work, "process")
        ext = lambda stem: next(os.path.join(proc, f) for f in os.listdir(proc) if f.startswith(stem + "."))

        get = lambda p: fits.getdata(p).astype(np.float64)
        report("master bias", get(mb), siril_data(ext("s_bias")))
        report("bias, winsorized", get(mbw), siril_data(ext("s_bias_winsor")))
        report("master dark", get(md), siril_data(ext("s_dark")))
        of, sf = get(mf), siril_data(ext("s_flat"))
        report("master flat", of / of.mean(), sf / sf.mean(), "of the mean")
        oc, sc = get(cal), siril_data(ext("pp_light_00001"))
        # Our automatic flat factor is the flat's mean over the whole frame, Siril's
        # the mean of a central box: the levels differ by a constant, the shapes not.
        level = np.median(sc) / np.median(oc)
        print("light level ours %.1f, Siril %.1f (ratio %.4f)" % (np.median(oc), np.median(sc), level))
        report("calibrated light", oc * level, sc, "counts at Siril's level")
        report("  same, relative", oc * level / sc, np.ones_like(sc), "")
        off = np.abs(oc * level / sc - 1) > 0.01
        dark = get(md)
        hot = dark - np.median(dark) > 300
        print("pixels off by more than 1 %%: %d, of them hot pixels of the dark: %d (Siril treats those otherwise)"
              % (off.sum(), (off & hot).sum()))


if __name__ == "__main__":
    main()
