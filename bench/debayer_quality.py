#!/usr/bin/python3
"""Debayering quality and speed, side by side with OpenCV and Siril.

Colour pictures (from the third-party corpus, and a synthetic star field and
edge chart made here) are mosaicked RGGB, written as Bayer-mosaic FITS files,
developed by veloriumxp-cli debayer (bilinear, rcd), OpenCV (bilinear, VNG,
edge-aware) and Siril (its default), and compared with the originals by PSNR
per channel (8-bit scale, 4-pixel border left out). Then OpenCV's speed on a
6000 x 4000 mosaic side by side with ours (bench/bench_debayer, run from
here in turns with OpenCV), on all cores and on one, as ratios ours / peer.

Run: /usr/bin/python3 bench/debayer_quality.py build/cli/veloriumxp-cli [testdata folder]
     [--bench build/bench/bench_debayer] [--speed-only]
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np
from astropy.io import fits

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
BENCH = sys.argv[sys.argv.index("--bench") + 1] if "--bench" in sys.argv else None
if BENCH in ARGS:
    ARGS.remove(BENCH)
CLI = ARGS[0] if len(ARGS) > 0 else "build/cli/veloriumxp-cli"
DATA = ARGS[1] if len(ARGS) > 1 else os.path.join(os.path.dirname(__file__), "../../shared/testdata")
ROUNDS = 3  # our benchmark and OpenCV take turns; the fastest of each counts
SCALE = 128  # 8-bit values into 0 ... 32640: positive samples for every reader
BORDER = 4
CORPUS = ["jpeg/pillow/flower.jpg", "jpeg/twelvemonkeys/jfif-ycbcr-no-subsampling-intel.jpg",
          "tiff/pillow/tiff_tiled_planar_lzw.tiff", "jpeg/pillow/junk_jpeg_header.jpg"]


def star_field(w=640, h=480, seed=3):
    rng = np.random.default_rng(seed)
    img = np.full((h, w, 3), 12.0)
    yy, xx = np.mgrid[0:h, 0:w]
    for _ in range(300):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        s = rng.uniform(0.7, 2.0)
        peak = rng.uniform(30, 240)
        colour = rng.uniform(0.5, 1.0, 3)
        r2 = (xx - x) ** 2 + (yy - y) ** 2
        m = r2 < (6 * s) ** 2
        g = peak * np.exp(-r2[m] / (2 * s * s))
        for c in range(3):
            img[..., c][m] += g * colour[c]
    return np.clip(img + rng.normal(0, 1.0, img.shape), 0, 255).astype(np.uint8)


def edge_chart(w=640, h=480):
    yy, xx = np.mgrid[0:h, 0:w]
    img = np.zeros((h, w, 3), np.uint8)
    inside = ((xx * 3 + yy * 2) % 97 < 48) | (np.hypot(xx - 320, yy - 240) < 100)
    base = (40 + 150 * xx / w).astype(np.uint8)
    img[..., 0] = np.where(inside, 230, base)
    img[..., 1] = np.where(inside, base, 200 - base // 2)
    img[..., 2] = np.where(inside, 40, 255 - base)
    return img


def mosaic_rggb(rgb):
    m = np.empty(rgb.shape[:2], rgb.dtype)
    m[0::2, 0::2] = rgb[0::2, 0::2, 0]
    m[0::2, 1::2] = rgb[0::2, 1::2, 1]
    m[1::2, 0::2] = rgb[1::2, 0::2, 1]
    m[1::2, 1::2] = rgb[1::2, 1::2, 2]
    return m


def psnr(a, b):
    a = a[BORDER:-BORDER, BORDER:-BORDER].astype(np.float64)
    b = b[BORDER:-BORDER, BORDER:-BORDER].astype(np.float64)
    mse = ((a - b) ** 2).mean()
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def ours(tmp, m8, method):
    src, dst = os.path.join(tmp, "mosaic.fits"), os.path.join(tmp, "colour.fits")
    hdu = fits.PrimaryHDU((m8.astype(np.int16) * SCALE))
    hdu.header["BAYERPAT"] = "RGGB"
    hdu.header["ROWORDER"] = "TOP-DOWN"
    hdu.writeto(src, overwrite=True)
    subprocess.run([CLI, "debayer", src, dst, "--method", method], check=True, capture_output=True)
    data = fits.getdata(dst).astype(np.float64) / SCALE
    return np.moveaxis(data, 0, -1)


def opencv_all(m8):
    """Every OpenCV method with each of its four pattern codes; the caller keeps
    the code that fits RGGB best (tried, not guessed from the names)."""
    return {name: [cv2.cvtColor(m8, getattr(cv2, "COLOR_Bayer%s2RGB%s" % (code, suffix))) for code in ("BG", "GB", "RG", "GR")]
            for name, suffix in (("opencv bilinear", ""), ("opencv VNG", "_VNG"), ("opencv EA", "_EA"))}


def siril_convert(tmp, mosaic16):
    """Siril's debayering (its default method) through siril-cli's convert -debayer;
    returns the RGB result (rows as stored) and the wall time, or None."""
    exe = shutil.which("siril-cli")
    if not exe:
        return None
    work = os.path.join(tmp, "siril")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "in"))
    hdu = fits.PrimaryHDU(mosaic16.astype(np.uint16))
    hdu.header["BAYERPAT"] = "RGGB"
    hdu.header["ROWORDER"] = "TOP-DOWN"
    hdu.writeto(os.path.join(work, "in", "mosaic.fit"))
    with open(os.path.join(work, "run.ssf"), "w") as f:
        f.write("requires 0.99.4\ncd in\nconvert dem -debayer -out=../out\n")
    t = time.perf_counter()
    r = subprocess.run([exe, "-d", work, "-s", os.path.join(work, "run.ssf")], capture_output=True, text=True)
    seconds = time.perf_counter() - t
    outs = glob.glob(os.path.join(work, "out", "dem_00001.fit*"))  # the ending follows Siril's settings
    if r.returncode != 0 or not outs:
        return None
    return np.moveaxis(fits.getdata(outs[0]).astype(np.float64), 0, -1), seconds


def siril(tmp, m8):
    result = siril_convert(tmp, m8.astype(np.uint16) * SCALE)
    return None if result is None else result[0] / SCALE


def ours_speed(threads):
    """Our times (ms, fastest of a few repetitions) from bench_debayer."""
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    r = subprocess.run([BENCH, "--benchmark_format=json", "--benchmark_repetitions=3"], env=env, capture_output=True,
                       text=True, check=True)
    best = {}
    for b in json.loads(r.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = b["run_name"].split("/")[0].replace("BM_", "")
            best[name] = min(best.get(name, 1e9), b["real_time"])
    return best


def opencv_speed(big, big8, threads):
    cv2.setNumThreads(threads)
    best = {}
    for name, code, data in (("bilinear", cv2.COLOR_BayerBG2RGB, big), ("EA", cv2.COLOR_BayerBG2RGB_EA, big),
                             ("VNG 8-bit", cv2.COLOR_BayerBG2RGB_VNG, big8)):
        for _ in range(3):
            t = time.perf_counter()
            cv2.cvtColor(data, code)
            best[name] = min(best.get(name, 1e9), (time.perf_counter() - t) * 1000)
    cv2.setNumThreads(-1)
    return best


def side_by_side(big, big8):
    for label, threads in (("all cores", 0), ("one core", 1)):
        ours, cv = {}, {}
        for _ in range(ROUNDS):
            for k, v in ours_speed(threads).items():
                ours[k] = min(ours.get(k, 1e9), v)
            for k, v in opencv_speed(big, big8, threads if threads else -1).items():
                cv[k] = min(cv.get(k, 1e9), v)
        print("\n6000 x 4000, %s, fastest of %d turns each:" % (label, ROUNDS))
        for k, v in sorted(ours.items()):
            print("  ours %-12s %8.1f ms" % (k, v))
        for k, v in sorted(cv.items()):
            print("  OpenCV %-10s %8.1f ms" % (k, v))
        print("  ratios: RCD / OpenCV EA %.2f, RCD / OpenCV VNG %.2f, bilinear / OpenCV bilinear %.2f, "
              "bilinear / memory floor %.2f" % (ours["DebayerRcd"] / cv["EA"], ours["DebayerRcd"] / cv["VNG 8-bit"],
                                               ours["DebayerBilinear"] / cv["bilinear"],
                                               ours["DebayerBilinear"] / ours["MemoryFloor"]))


def main():
    if "--speed-only" not in sys.argv:
        quality()
    big = (np.random.default_rng(1).integers(0, 65535, (4000, 6000))).astype(np.uint16)
    big8 = (big >> 8).astype(np.uint8)
    if BENCH:
        side_by_side(big, big8)
    else:
        print("\nOpenCV on 6000 x 4000 (best of 3, all cores):")
        for k, v in opencv_speed(big, big8, -1).items():
            print("  %-16s %8.1f ms" % (k, v))
    with tempfile.TemporaryDirectory() as tmp:
        result = siril_convert(tmp, big)
        if result is not None:
            print("Siril convert -debayer on 6000 x 4000 (wall time with reading and writing): %.1f ms" % (result[1] * 1000))


def quality():
    pictures = []
    for rel in CORPUS:
        img = cv2.imread(os.path.join(DATA, rel), cv2.IMREAD_COLOR)
        if img is not None:
            pictures.append((rel, cv2.cvtColor(img, cv2.COLOR_BGR2RGB)))
    pictures += [("synthetic star field", star_field()), ("synthetic edge chart", edge_chart())]
    table = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, rgb in pictures:
            h, w = rgb.shape[:2]
            rgb = rgb[: h - h % 2, : w - w % 2]
            m8 = mosaic_rggb(rgb)
            rows = {}
            for method in ("bilinear", "rcd"):
                rows["ours " + method] = ours(tmp, m8, method)
            for method, outs in opencv_all(m8).items():
                rows[method] = max(outs, key=lambda o: np.mean([psnr(o[..., c], rgb[..., c]) for c in range(3)]))
            s = siril(tmp, m8)
            if s is not None and s.shape == rgb.shape:
                # Siril may store rows bottom-up: take the orientation that fits.
                rows["siril"] = max([s, s[::-1]], key=lambda o: np.mean([psnr(o[..., c], rgb[..., c]) for c in range(3)]))
            print("\n%s (%d x %d)" % (name, rgb.shape[1], rgb.shape[0]))
            for method, out in rows.items():
                p = [psnr(out[..., c], rgb[..., c]) for c in range(3)]
                table.setdefault(method, []).append(np.mean(p))
                print("  %-16s R %6.2f  G %6.2f  B %6.2f dB" % (method, *p))
    print("\nmean PSNR over all pictures:")
    for method, values in table.items():
        print("  %-16s %6.2f dB" % (method, np.mean(values)))


if __name__ == "__main__":
    main()
