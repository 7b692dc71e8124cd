#!/usr/bin/python3
"""The files of bench_modern_fits (a 4096 x 4096 float32 FITS and a Rice-compressed
unsigned 16-bit one), written and read by astropy.

  make FOLDER   writes float32.fits and rice.fz into FOLDER
  read FOLDER   times astropy reading each into a native-endian array (best and median of 10,
                wall and CPU time)
"""
import os
import statistics
import sys
import time

import numpy as np
from astropy.io import fits

mode, folder = sys.argv[1], sys.argv[2]
float_path, rice_path = os.path.join(folder, "float32.fits"), os.path.join(folder, "rice.fz")
if mode == "make":
    rng = np.random.default_rng(5)
    y, x = np.mgrid[0:4096, 0:4096]
    sky = 1000 + 0.01 * x + 0.02 * y + rng.normal(0, 15, (4096, 4096))
    fits.PrimaryHDU(sky.astype(np.float32)).writeto(float_path, overwrite=True)
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(sky.astype(np.uint16), compression_type="RICE_1")]).writeto(
        rice_path, overwrite=True)
    sys.exit(0)
for path, hdu in ((float_path, 0), (rice_path, 1)):
    times, cpu = [], []
    for _ in range(10):
        start, start_cpu = time.perf_counter(), time.process_time()
        with fits.open(path, memmap=False) as hdul:
            data = hdul[hdu].data
            native = data.astype(data.dtype.newbyteorder("="), copy=False)
            assert native.shape == (4096, 4096)
        times.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    print(f"astropy {os.path.basename(path)}: best {min(times) * 1000:.1f} ms, median {statistics.median(times) * 1000:.1f} ms"
          f" (CPU best {min(cpu) * 1000:.1f} ms, median {statistics.median(cpu) * 1000:.1f} ms)")
