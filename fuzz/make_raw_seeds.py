#!/usr/bin/python3
"""Writes the small camera-raw seeds of fuzz_raw_reader (our own synthetic data).

Each is a CFA DNG that takes a different road through the raw decoder: a
GBRG mosaic with black and white levels and an active area inside sensor
margins, a tiled one, and a big-endian BGGR one with 8-bit samples and a
linearisation table. Run: /usr/bin/python3 fuzz/make_raw_seeds.py OUTDIR
"""
import os
import sys

import numpy as np
import tifffile

# TIFF/EP and DNG tags: (code, type, count, value)
SHORT, LONG, BYTE, RATIONAL = 3, 4, 1, 5


def dng(path, data, cfa, byteorder="<", tile=None, extra=()):
    tags = [
        (50706, BYTE, 4, (1, 4, 0, 0), True),  # DNGVersion
        (50708, "s", 0, "Velorium Seed", True),  # UniqueCameraModel
        (33421, SHORT, 2, (2, 2), True),  # CFARepeatPatternDim
        (33422, BYTE, 4, cfa, True),  # CFAPattern
        (271, "s", 0, "Velorium", True),  # Make
        (272, "s", 0, "Seed", True),  # Model
    ]
    tags += list(extra)
    tifffile.imwrite(path, data, byteorder=byteorder, photometric=32803, tile=tile, extratags=tags,
                     metadata=None, subfiletype=0)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus/fuzz_raw_reader")
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(15)
    a = (rng.integers(0, 4096, (28, 36)) + 256).astype(np.uint16)
    dng(os.path.join(out, "cfa_gbrg_active_area.dng"), a, (1, 2, 0, 1), extra=[
        (50714, SHORT, 1, 256, True),  # BlackLevel
        (50717, SHORT, 1, 4351, True),  # WhiteLevel
        (50829, LONG, 4, (2, 4, 26, 32), True),  # ActiveArea top, left, bottom, right
    ])
    b = rng.integers(0, 65535, (32, 32)).astype(np.uint16)
    dng(os.path.join(out, "cfa_grbg_tiled.dng"), b, (1, 0, 2, 1), tile=(16, 16))
    c = rng.integers(0, 255, (24, 24)).astype(np.uint8)
    table = (np.arange(256, dtype=np.float64) ** 2 / 16).astype(np.uint16)
    dng(os.path.join(out, "cfa_bggr_8bit_linearised.dng"), c, (2, 1, 1, 0), byteorder=">", extra=[
        (50712, SHORT, 256, tuple(int(v) for v in table), True),  # LinearizationTable
    ])


if __name__ == "__main__":
    main()
