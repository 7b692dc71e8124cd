#!/usr/bin/python3
"""astropy reading the file bench_fits leaves in the temp folder, for comparison.

Usage: /usr/bin/python3 bench/astropy_read.py [FILE]   (run build/bench/bench_fits first)
Prints the best and the median time of reading header and data into memory.
"""
import os
import statistics
import sys
import tempfile
import time

from astropy.io import fits

path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "velorium_bench_4096.fts")
times = []
for _ in range(20):
    start = time.perf_counter()
    with fits.open(path, memmap=False) as hdul:
        data = hdul[0].data  # read into memory on this access (memmap off)
        assert data.shape == (4096, 4096)
    times.append(time.perf_counter() - start)
print(f"astropy read {path}: best {min(times) * 1000:.1f} ms, median {statistics.median(times) * 1000:.1f} ms")
