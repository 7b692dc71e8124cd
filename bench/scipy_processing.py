#!/usr/bin/python3
"""Peer timings for bench_processing: the same operations with numpy/scipy.

usage: scipy_processing.py RAW WIDTH HEIGHT OPERATION REPEATS
RAW holds WIDTH*HEIGHT native int16 samples (row by row). Prints the best
wall time of REPEATS runs in seconds.
"""
import sys
import time

import numpy as np
from scipy import ndimage


def main():
    raw, w, h, op, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    img = np.fromfile(raw, dtype=np.int16, count=w * h).reshape(h, w)
    kernel5 = np.array([[0, 0, 1, 0, 0], [0, 1, 2, 1, 0], [1, 2, 4, 2, 1], [0, 1, 2, 1, 0], [0, 0, 1, 0, 0]],
                       dtype=np.float32) / 20.0
    blur = np.array([[0, 0, 1, 0, 0], [0, 1, 3, 1, 0], [1, 3, 5, 3, 1], [0, 1, 3, 1, 0], [0, 0, 1, 0, 0]],
                    dtype=np.float32) / 25.0
    dark = (img // 8).astype(np.int16)
    flat = (np.abs(img) // 2 + 10000).astype(np.int16)
    rgb = np.stack([img, img, img])

    def convolve():
        ndimage.convolve(img.astype(np.float32), kernel5).astype(np.int16)

    def median():
        ndimage.median_filter(img, size=3)

    def unsharp():
        f = img.astype(np.float32)
        b = ndimage.convolve(f, blur)
        np.clip(3.0 * f - 2.0 * b + 0.5, -32768, 32767).astype(np.int16)

    def darkflat():
        f = img.astype(np.float32)
        v = (f - dark) * (np.float32(flat.mean()) / flat)
        np.clip(v, -32768, 32767).astype(np.int16)

    def zoom_small():
        ndimage.zoom(img, 2048 / w, order=3)

    def zoom_big():
        ndimage.zoom(img, 6000 / w, order=3)

    def bin2():
        img.reshape(h // 2, 2, w // 2, 2).astype(np.int32).mean(axis=(1, 3)).astype(np.int16)

    def rotate():
        np.ascontiguousarray(np.rot90(rgb, k=-1, axes=(1, 2)))

    ops = dict(convolve=convolve, median=median, unsharp=unsharp, darkflat=darkflat, zoom_small=zoom_small,
               zoom_big=zoom_big, bin2=bin2, rotate=rotate)
    best = float("inf")
    for _ in range(repeats):
        t = time.perf_counter()
        ops[op]()
        best = min(best, time.perf_counter() - t)
    print(f"{best:.6f}")


if __name__ == "__main__":
    main()
