#!/usr/bin/python3
"""Peer runs for bench_registration: sep (detection) and astroalign (detection
and matching) on the frames the benchmark wrote.

usage: registration_peers.py DIR SIZE sep|astroalign A B C D E F
DIR holds ref.raw and frame.raw (SIZE*SIZE native int16) and frame.cat (the
frame's catalogue: x y flux per line); A..F is the true transform, frame
position = (A*x + B*y + C, D*x + E*y + F) for a reference position (x, y).
Prints one line: "seconds S cpu T stars N complete C spurious P error E", counted
as the benchmark counts its own (error only for astroalign).
"""
import sys
import time

import numpy as np


def load(path, size):
    return np.fromfile(path, dtype=np.int16, count=size * size).reshape(size, size).astype(np.float64)


def counts(xs, ys, cat, sigma=1.5):
    area = 4 * np.pi * sigma * sigma
    noise2 = 1000.0 + 100.0
    snr = cat[:, 2] / np.sqrt(cat[:, 2] + area * noise2)
    bright = cat[snr >= 25.0]
    found = 0
    for x, y, _ in bright:
        if np.min(np.hypot(xs - x, ys - y)) < 1.0:
            found += 1
    spurious = 0
    for x, y in zip(xs, ys):
        if np.min(np.hypot(cat[:, 0] - x, cat[:, 1] - y)) >= 1.5:
            spurious += 1
    return found / max(len(bright), 1), spurious


def main():
    folder, size, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    a, b, c, d, e, f = map(float, sys.argv[4:10])
    frame = load(f"{folder}/frame.raw", size)
    cat = np.loadtxt(f"{folder}/frame.cat", ndmin=2)
    if mode == "sep":
        import sep
        start, cpu = time.perf_counter(), time.process_time()
        bkg = sep.Background(frame)
        objects = sep.extract(frame - bkg, 5.0, err=bkg.globalrms, minarea=5)
        seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
        complete, spurious = counts(objects["x"], objects["y"], cat)
        print(f"seconds {seconds:.6f} cpu {cpu:.6f} stars {len(objects)} complete {complete:.4f} spurious {spurious} error -1")
        return
    import astroalign
    # The reference's stars once, as our benchmark has them: astroalign's own detection.
    ref_points = astroalign._find_sources(load(f"{folder}/ref.raw", size))
    start, cpu = time.perf_counter(), time.process_time()
    transform, (src, dst) = astroalign.find_transform(frame, ref_points)
    seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
    back = np.linalg.inv(transform.params)  # reference -> frame
    grid = np.linspace(0, size - 1, 11)
    xs, ys = np.meshgrid(grid, grid)
    pts = np.stack([xs.ravel(), ys.ravel(), np.ones(xs.size)])
    fit = back @ pts
    tu, tv = a * pts[0] + b * pts[1] + c, d * pts[0] + e * pts[1] + f
    error = np.sqrt(np.mean((fit[0] - tu) ** 2 + (fit[1] - tv) ** 2))
    print(f"seconds {seconds:.6f} cpu {cpu:.6f} stars {len(src)} complete 0 spurious 0 error {error:.6f}")


if __name__ == "__main__":
    main()
