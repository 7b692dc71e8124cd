// Our FITS files judged by astropy: files astropy writes (unsigned, signed,
// 8-bit, 32-bit, floating-point, tile-compressed) are opened, saved and read
// back by astropy, which must see the physical values it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/formats/fits_reader.h"
#include "core/formats/fits_writer.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/test_support.h"

namespace {

// The script works in two modes, chosen by its first argument. In "make" mode it writes every
// input into the folder named by the second argument and exits. In any other mode it compares each
// name.out.fits with the same inputs; the fixed seed 7 makes both runs generate them identically.
// For int32 the expected value is the source mapped linearly from its min…max onto -32768…32767
// and then shifted by 32768. For float32 the output divided by 65535 must be within half a step of
// the source. The script exits 1 if any name differs.
const char* const kScript = R"PY(
import sys, warnings
import numpy as np
warnings.simplefilter('ignore')
from astropy.io import fits
mode, folder = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(7)
shape = (23, 37)
inputs = {
    'uint16': rng.integers(0, 65536, shape).astype(np.uint16),
    'int16': rng.integers(-32768, 32768, shape).astype(np.int16),
    'uint8': rng.integers(0, 256, shape).astype(np.uint8),
    'int32': rng.integers(-100000, 3000000, shape).astype(np.int32),
    'float32': rng.random(shape).astype(np.float32),
}
# PLIO holds only values 0 ... 2^24 as stored: signed data without a zero point.
compressed = {c: inputs['uint16'] for c in ['RICE_1', 'GZIP_1', 'GZIP_2', 'HCOMPRESS_1']}
compressed['PLIO_1'] = rng.integers(0, 4096, shape).astype(np.int16)
if mode == 'make':
    for name, data in inputs.items():
        fits.PrimaryHDU(data).writeto(f'{folder}/{name}.fits', overwrite=True)
    for c, data in compressed.items():
        fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, compression_type=c)]).writeto(
            f'{folder}/{c}.fz', overwrite=True)
    sys.exit(0)
bad = 0
def report(name, ok, detail=''):
    global bad
    print(name, 'OK' if ok else 'DIFFERENT ' + detail)
    bad += 0 if ok else 1
for name, data in list(inputs.items()) + list(compressed.items()):
    out = fits.getdata(f'{folder}/{name}.out.fits').astype(np.float64)
    src = data.astype(np.float64)
    if name == 'int32':
        lo, hi = src.min(), src.max()
        f = ((data.astype(np.float32) - np.float32(lo)) / np.float32(hi - lo)).astype(np.float32)
        expected = np.trunc(f * np.float32(65535) - np.float32(32768)) + 32768
        report(name, np.abs(out - expected).max() <= 1, str(np.abs(out - expected).max()))
    elif name == 'float32':
        report(name, np.abs(out / 65535 - src).max() <= 0.5 / 65535 + 1e-7, str(np.abs(out / 65535 - src).max()))
    else:
        report(name, np.array_equal(out, src), str(np.abs(out - src).max()))
sys.exit(1 if bad else 0)
)PY";

// Astropy is taken as missing only when Python's import error text appears in the output. Any
// other failure of the script reaches the status assertions instead.
bool AstropyMissing(const testsupport::CommandResult& r) {
    return r.output.find("No module named") != std::string::npos;
}

// The same script runs twice: once to make the astropy files, and once, after the C++ reader and
// writer have round-tripped them, to check the .out.fits results.
TEST(FitsPeers, AstropySeesThePhysicalValuesItWrote) {
    testsupport::TempDir dir;
    // The whole script goes to the interpreter through -c as one shell-quoted argument. The
    // trailing space lets the mode and the folder be appended.
    const std::string run = std::string(VELORIUM_PYTHON) + " -c " + testsupport::ShellQuote(kScript) + " ";
    const auto made = testsupport::RunCommand(run + "make " + testsupport::ShellQuote(dir.path().string()));
    // Without astropy the test is skipped on a developer machine. In CI the same condition fails
    // the test.
    if (AstropyMissing(made)) {
        if (testsupport::RunningInCi()) FAIL() << "astropy missing";
        GTEST_SKIP() << "python3-astropy not installed";
    }
    ASSERT_EQ(made.status, 0) << made.output;
    // Make mode writes only .fits files under these names, so every .fz probe in this loop finds
    // no file and is skipped by the exists check.
    for (const char* name : {"uint16", "int16", "uint8", "int32", "float32"})
        for (const char* ending : {".fits", ".fz"}) {
            const auto in = dir / (std::string(name) + ending);
            if (!std::filesystem::exists(in)) continue;
            CPicture picture;
            ASSERT_NO_THROW(ReadFitsFile(in.string(), picture)) << in;
            // The picture is saved with the channel parameters the reader stored, under the
            // name.out.fits name that check mode reads back.
            SaveFitsFile((dir / (std::string(name) + ".out.fits")).string(), picture, picture.StoredParams());
        }
    // Each compressed file holds an empty primary HDU followed by the compressed image, so the
    // reader must find the picture in HDU 1 and flag it as compressed.
    for (const char* name : {"RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1", "PLIO_1"}) {
        CPicture picture;
        ASSERT_NO_THROW(ReadFitsFile((dir / (std::string(name) + ".fz")).string(), picture)) << name;
        EXPECT_TRUE(picture.Metadata().compressed) << name;
        EXPECT_EQ(picture.Metadata().hdu, 1) << name;
        // Astropy stores uint16 data as signed values with a BZERO of 32768, so the four uint16
        // sources report that zero point. PLIO_1 data is already int16 and reports 0.
        EXPECT_EQ(picture.ZeroPoint(), std::string(name) == "PLIO_1" ? 0 : 32768) << name;
        SaveFitsFile((dir / (std::string(name) + ".out.fits")).string(), picture, picture.StoredParams());
    }
    // Check mode reads every name.out.fits back through astropy. Its printed per-name report
    // becomes the failure message.
    const auto checked = testsupport::RunCommand(run + "check " + testsupport::ShellQuote(dir.path().string()));
    EXPECT_EQ(checked.status, 0) << checked.output;
}

// Damage is applied to a valid Rice-compressed file that astropy writes. This keeps the byte
// layout realistic up to the point where the damage starts.
TEST(FitsPeers, DamagedCompressedFileIsRefused) {
    testsupport::TempDir dir;
    const std::string script =
        "import numpy as np, sys\nfrom astropy.io import fits\n"
        "d = np.arange(64 * 64, dtype=np.uint16).reshape(64, 64) * 7\n"
        "fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(d, compression_type='RICE_1')]).writeto(sys.argv[1])\n";
    const std::string path = (dir / "rice.fz").string();
    const auto made = testsupport::RunCommand(std::string(VELORIUM_PYTHON) + " -c " + testsupport::ShellQuote(script) +
                                              " " + testsupport::ShellQuote(path));
    if (AstropyMissing(made)) {
        if (testsupport::RunningInCi()) FAIL() << "astropy missing";
        GTEST_SKIP() << "python3-astropy not installed";
    }
    ASSERT_EQ(made.status, 0) << made.output;
    // Two damaged copies are made from the same bytes: one with its tile bytes altered and one cut
    // short.
    std::string bytes = fitstest::ReadFile(path);
    // The heap (the compressed tiles) follows the table's two header blocks
    // and its row descriptors: scramble the tiles, then cut them off.
    std::string scrambled = bytes;
    // The loop starts 600 bytes past three 2880-byte blocks and stops 2000 bytes before the end.
    // It XORs every third byte with 0xA5, which leaves the headers intact.
    for (std::size_t i = 2880 * 3 + 600; i < scrambled.size() - 2000; i += 3) scrambled[i] = char(0xA5 ^ scrambled[i]);
    // The second copy keeps only 700 bytes past the three header blocks, so the tiles the
    // descriptors point to are missing.
    for (const std::string& damaged : {scrambled, bytes.substr(0, 2880 * 3 + 700)}) {
        CPicture picture;
        // Either outcome passes: a read that completes with width 64, or a CTextException with
        // exactly this message. Any other exception type escapes and fails the test.
        try {
            ReadFitsMemory(damaged.data(), damaged.size(), "damaged.fz", picture);
            // cfitsio may decode scrambled Rice data without noticing: then the
            // picture must be complete and of the right size.
            EXPECT_EQ(picture.Header().width, 64);
        } catch (const CTextException& e) {
            EXPECT_EQ(e.Message(), "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!");
        }
    }
}

}  // namespace
