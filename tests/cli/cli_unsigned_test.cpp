// Calibration of unsigned 16-bit camera frames (BITPIX 16, BZERO 32768) on
// the command line, against the same arithmetic done independently in numpy:
// the dark is subtracted and the flat divided in physical values (ADU), and
// the saved result keeps its zero point, so other readers see ADU.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/test_support.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// In "make" mode the script writes uint16 dark, flat and light frames, and an int16 copy of the
// dark with the same values, 1000 … 1049, which fit in int16. Any other mode checks each named
// output. It expects a BZERO of 32768, no sample more than 1 from
// trunc(mean(flat)/flat·(light−dark)+100) clipped to 0 … 65535, and an interior sky spread under
// 2%. The vignetting falls from 1 at the centre to 1 − 0.3·2/2 = 0.7 at the corners, so the light
// varies from 20000 to 14000 until the flat removes it.
const char* const kFrames = R"PY(
import sys, warnings
import numpy as np
warnings.simplefilter('ignore')
from astropy.io import fits
mode, d = sys.argv[1], sys.argv[2]
h, w = 60, 80
y, x = np.mgrid[0:h, 0:w]
vignetting = 1.0 - 0.3 * (((x - w / 2) / (w / 2)) ** 2 + ((y - h / 2) / (h / 2)) ** 2) / 2
rng = np.random.default_rng(3)
if mode == 'make':
    dark = (1000 + rng.integers(0, 50, (h, w))).astype(np.uint16)
    flat = np.round(30000 * vignetting + rng.normal(0, 20, (h, w))).astype(np.uint16)
    light = np.round(20000 * vignetting + dark + rng.normal(0, 20, (h, w))).astype(np.uint16)
    # A signed dark of the same values: the zero points differ, the ADU do not.
    for name, data in [('dark', dark), ('flat', flat), ('light', light)]:
        fits.PrimaryHDU(data).writeto(f'{d}/{name}.fits', overwrite=True)
    fits.PrimaryHDU(dark.astype(np.int16)).writeto(f'{d}/dark_signed.fits', overwrite=True)
    sys.exit(0)
light, dark, flat = (fits.getdata(f'{d}/{n}.fits').astype(np.float64) for n in ('light', 'dark', 'flat'))
factor = flat.mean()
expected = np.clip(np.trunc(factor / flat * (light - dark) + 100), 0, 65535)
worst = 0
for out in sys.argv[3:]:
    with fits.open(f'{d}/{out}') as f:
        assert f[0].header['BZERO'] == 32768, f[0].header['BZERO']
        got = f[0].data.astype(np.float64)
    worst = max(worst, np.abs(got - expected).max())
    sky = got[5:-5, 5:-5]
    print(out, 'max difference', np.abs(got - expected).max(), 'sky spread', (sky.max() - sky.min()) / sky.mean())
    assert (sky.max() - sky.min()) / sky.mean() < 0.02
sys.exit(0 if worst <= 1 else 1)
)PY";

TEST(CliUnsigned, CalibrationAgreesWithNumpy) {
    testsupport::TempDir dir;
    // The script goes in through -c, and the mode and folder follow as its arguments. The same
    // prefix serves both make and check.
    const std::string python = std::string(VELORIUM_PYTHON) + " -c " + ShellQuote(kFrames) + " ";
    const std::string folder = ShellQuote(dir.path().string());
    const auto made = RunCommand(python + "make " + folder);
    if (made.output.find("No module named") != std::string::npos) {
        if (testsupport::RunningInCi()) FAIL() << "astropy missing";
        GTEST_SKIP() << "python3-astropy not installed";
    }
    ASSERT_EQ(made.status, 0) << made.output;
    auto f = [&](const char* name) { return ShellQuote((dir / name).string()); };
    // The light is calibrated once with the unsigned dark and once with the signed one, so the
    // outputs show that only ADU count, not the stored zero point.
    for (const char* dark : {"dark.fits", "dark_signed.fits"}) {
        const std::string out = std::string("out_") + dark;
        // --flat-factor auto matches flat.mean() in the script, and --add 100 matches the +100.
        const auto run = RunCommand(std::string(VELORIUM_CLI) + " calibrate " + f("light.fits") + " " + f(out.c_str()) +
                                    " --dark " + f(dark) + " --flat " + f("flat.fits") + " --flat-factor auto --add 100");
        ASSERT_EQ(run.status, 0) << run.output;
    }
    // Any mode other than "make" checks; both outputs must pass.
    const auto checked = RunCommand(python + "check " + folder + " out_dark.fits out_dark_signed.fits");
    EXPECT_EQ(checked.status, 0) << checked.output;
}

// Siril's preprocess on the same frames: it normalises the flat by its own
// level, so its result is ours times one constant; the constant must hold for
// every pixel within rounding.
TEST(CliUnsigned, CalibrationAgreesWithSiril) {
    if (testsupport::RunCommand("command -v siril-cli").status != 0) {
        if (testsupport::RunningInCi()) FAIL() << "siril-cli missing";
        GTEST_SKIP() << "siril not installed";
    }
    testsupport::TempDir dir;
    const std::string python = std::string(VELORIUM_PYTHON) + " -c " + ShellQuote(kFrames) + " ";
    const auto made = RunCommand(python + "make " + ShellQuote(dir.path().string()));
    if (made.output.find("No module named") != std::string::npos) GTEST_SKIP() << "python3-astropy not installed";
    ASSERT_EQ(made.status, 0) << made.output;
    // A sequence needs two frames; both are the same light.
    std::filesystem::create_directories(dir / "lights");
    for (const char* name : {"a.fits", "b.fits"}) std::filesystem::copy_file(dir / "light.fits", dir / "lights" / name);
    // The script links the two lights as the sequence "light" and preprocesses them with the same
    // dark and flat. The test then reads lights/pp_light_00001.fits.
    std::ofstream(dir / "run.ssf") << "requires 0.99.4\nsetext fits\ncd lights\nlink light\n"
                                      "preprocess light -dark=../dark.fits -flat=../flat.fits\n";
    const auto siril = RunCommand("siril-cli -d " + ShellQuote(dir.path().string()) + " -s " +
                                  ShellQuote((dir / "run.ssf").string()));
    ASSERT_EQ(siril.status, 0) << siril.output;
    auto f = [&](const std::string& name) { return ShellQuote((dir / name).string()); };
    // Here there is no --add, so both results carry no offset and can differ only by one scale.
    ASSERT_EQ(RunCommand(std::string(VELORIUM_CLI) + " calibrate " + f("light.fits") + " " + f("ours.fits") +
                         " --dark " + f("dark.fits") + " --flat " + f("flat.fits") + " --flat-factor auto").status, 0);
    // k is the least-squares scale of o onto s, sum(s·o)/sum(o·o). The test passes when no pixel
    // of s is more than 2 from k·o.
    const char* compare = "import sys, warnings, numpy as np\nwarnings.simplefilter('ignore')\n"
                          "from astropy.io import fits\n"
                          "s = fits.getdata(sys.argv[1]).astype(np.float64)\n"
                          "o = fits.getdata(sys.argv[2]).astype(np.float64)\n"
                          "k = (s * o).sum() / (o * o).sum()\n"
                          "d = np.abs(s - k * o).max()\n"
                          "print('scale', k, 'largest difference', d)\n"
                          "sys.exit(0 if d <= 2 else 1)\n";
    const auto same = RunCommand(std::string(VELORIUM_PYTHON) + " -c " + ShellQuote(compare) + " " +
                                 f("lights/pp_light_00001.fits") + " " + f("ours.fits"));
    EXPECT_EQ(same.status, 0) << same.output;
}

TEST(CliUnsigned, FloatOutputAndInfo) {
    testsupport::TempDir dir;
    const std::string python = std::string(VELORIUM_PYTHON) + " -c " + ShellQuote(kFrames) + " ";
    const auto made = RunCommand(python + "make " + ShellQuote(dir.path().string()));
    if (made.output.find("No module named") != std::string::npos) {
        if (testsupport::RunningInCi()) FAIL() << "astropy missing";
        GTEST_SKIP() << "python3-astropy not installed";
    }
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string light = ShellQuote((dir / "light.fits").string());
    const std::string out = ShellQuote((dir / "light_float.fits").string());

    // The uint16 light is read as stored, with zero point 32768. Since nothing was converted, no
    // source figures are reported.
    const auto info = RunCommand(std::string(VELORIUM_CLI) + " info " + light + " --json");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("\"zeroPoint\": 32768"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("sourceBitpix"), std::string::npos) << info.output;  // nothing was converted

    ASSERT_EQ(RunCommand(std::string(VELORIUM_CLI) + " convert " + light + " " + out + " --float").status, 0);
    // astropy applies BZERO when it reads a, so equality means the float file holds the physical
    // ADU values and is of a float type.
    const char* compare = "import sys, numpy as np\nfrom astropy.io import fits\n"
                          "a = fits.getdata(sys.argv[1]).astype(np.float64)\n"
                          "b = fits.getdata(sys.argv[2])\n"
                          "sys.exit(0 if b.dtype.kind == 'f' and np.array_equal(a, b) else 1)\n";
    const auto same = RunCommand(std::string(VELORIUM_PYTHON) + " -c " + ShellQuote(compare) + " " + light + " " + out);
    EXPECT_EQ(same.status, 0) << same.output;

    // Read back, the float file says what it was converted from.
    const auto back = RunCommand(std::string(VELORIUM_CLI) + " info " + out + " --json");
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_NE(back.output.find("\"sourceBitpix\": -32"), std::string::npos) << back.output;
    EXPECT_NE(back.output.find("\"sourceRange\": ["), std::string::npos) << back.output;

}

}  // namespace
