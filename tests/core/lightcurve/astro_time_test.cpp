// Julian dates from observation records, BJD_TDB and altitude against astropy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/astro_time.h"
#include "core/analysis/exposure_header.h"
#include "tests/test_support.h"

// The first two checks pin JulianDate to fixed epochs: 2451545.0 is noon on 1 January 2000, so an
// hour of 12.0 must give a whole JD.
TEST(AstroTime, ObservationTimeTexts) {
    EXPECT_DOUBLE_EQ(JulianDate(2000, 1, 1, 12.0), 2451545.0);
    EXPECT_DOUBLE_EQ(JulianDate(1858, 11, 17, 0.0), 2400000.5);  // MJD 0
    struct Case {
        const char* date;
        const char* time;
        // Zero works as the failure sentinel because no instant in this table lies anywhere near
        // JD 0.
        double jd;  // 0: not a valid instant
    } cases[] = {
        {"2021-06-14T21:00:00", "", 2459380.375},
        {"2021-06-14T21:00:00.5", "05:00:00", 2459380.375 + 0.5 / 86400.0},  // the date's own time wins
        {"2021-06-14", "21:00:00", 2459380.375},
        {"14/06/98", "06:00:00", JulianDate(1998, 6, 14, 6.0)},  // old FITS form: 19yy
        {"2021-06-14", "", 0.0},
        {"2021-02-29", "01:00:00", 0.0},
        {"2020-02-29", "01:00:00", JulianDate(2020, 2, 29, 1.0)},
        {"2021-13-01T00:00:00", "", 0.0},
        {"2021-06-14T25:00:00", "", 0.0},
        {"2021-06-14X21:00:00", "", 0.0},
        {"gestern", "21:00:00", 0.0},
    };
    // The tolerance of 1e-9 day is about 86 microseconds. That is fine enough to catch the half
    // second in the second row, which is 0.5 / 86400 ≈ 5.8e-6 day.
    for (const Case& c : cases) {
        const auto jd = ParseObservationTime(c.date, c.time);
        // The exact comparison with 0.0 is sound because the sentinel is the literal written in
        // the table, not a computed value.
        if (c.jd == 0.0) {
            EXPECT_FALSE(jd.has_value()) << c.date << " " << c.time;
        } else {
            ASSERT_TRUE(jd.has_value()) << c.date << " " << c.time;
            EXPECT_NEAR(*jd, c.jd, 1e-9) << c.date;
        }
    }
    // Sexagesimal fields may be split by colons or spaces. A sign on the first field applies to
    // the whole value, so "-00 30 00" gives -0.5 even though the degree field is zero. A single
    // decimal field is also accepted, while 75 minutes is rejected.
    EXPECT_DOUBLE_EQ(*ParseSexagesimal("16:41:41.2"), 16.0 + 41.0 / 60.0 + 41.2 / 3600.0);
    EXPECT_DOUBLE_EQ(*ParseSexagesimal("-00 30 00"), -0.5);
    EXPECT_DOUBLE_EQ(*ParseSexagesimal("+36.5"), 36.5);
    EXPECT_FALSE(ParseSexagesimal("12:75:00"));
    EXPECT_FALSE(ParseSexagesimal("abc"));
    // The count of leap seconds steps from 36 to 37 at JD 2457754.5, which is 2017-01-01 00:00
    // UTC, so a time one tenth of a day earlier still gets 36.
    EXPECT_DOUBLE_EQ(LeapSeconds(2457754.4), 36.0);
    EXPECT_DOUBLE_EQ(LeapSeconds(2457754.5), 37.0);
}

TEST(AstroTime, HeaderKeywords) {
    // FITS header cards are 80 characters long, so each card is padded with spaces and the parser
    // can step through the text in 80-byte records.
    auto card = [](const std::string& text) { std::string c = text; c.resize(80, ' '); return c; };
    // The GAIN card uses a Fortran D exponent (1.5D0), which must still parse as 1.5. The site
    // coordinates arrive as quoted sexagesimal strings.
    std::string h = card("SIMPLE  =                    T") + card("DATE-OBS= '2021-06-14T21:00:00.000' / start") +
                    card("EXPTIME =                 90.0") + card("GAIN    =                 1.5D0") +
                    card("RDNOISE =                  7.0") + card("SITELAT = '+50:30:00'") +
                    card("SITELONG= '-11:15:00'") + card("END");
    const ExposureHeader e = ParseExposureHeader(h.data(), h.size());
    ASSERT_TRUE(e.startJd && e.exposure && e.gain && e.readNoise && e.site);
    // The mid-exposure time is the start plus half of EXPTIME: 90 s / 2 = 45 s, which is 45/86400
    // day.
    EXPECT_NEAR(*MidExposureJd(e), 2459380.375 + 45.0 / 86400.0, 1e-9);
    EXPECT_DOUBLE_EQ(*e.gain, 1.5);
    EXPECT_DOUBLE_EQ(*e.readNoise, 7.0);
    // '+50:30:00' becomes 50.5 and '-11:15:00' becomes -11.25, with the sign kept for the western
    // longitude.
    EXPECT_DOUBLE_EQ(e.site->latitude, 50.5);
    EXPECT_DOUBLE_EQ(e.site->longitude, -11.25);
    // MJD-OBS stands in for a missing date; nonsense values are no values.
    h = card("SIMPLE  =                    T") + card("MJD-OBS =              59379.5") +
        card("GAIN    =                 -2.0") + card("END");
    const ExposureHeader m = ParseExposureHeader(h.data(), h.size());
    // MJD-OBS is turned into JD by adding 2400000.5, so 59379.5 becomes 2459380.0.
    EXPECT_DOUBLE_EQ(*m.startJd, 2459380.0);
    EXPECT_FALSE(m.gain);
    // Text that contains no cards yields no start time, so MidExposureJd has nothing to offset and
    // returns empty.
    EXPECT_FALSE(MidExposureJd(ParseExposureHeader("not a header", 12)));
}

// An image in an extension, plain or tile-compressed: its header's keywords
// count, the primary's fill in what it lacks.
TEST(AstroTime, HeaderKeywordsOfAnImageExtension) {
    auto card = [](const std::string& text) { std::string c = text; c.resize(80, ' '); return c; };
    // A FITS file is made of 2880-byte blocks of 36 cards each. For example, 8 cards take 640
    // bytes, which is rounded up to one block of 2880.
    auto block = [](std::string cards) { cards.resize((cards.size() + 2879) / 2880 * 2880, ' '); return cards; };
    // The primary header carries GAIN 9.0 and the site. The extension carries its own GAIN 1.5,
    // the date and the exposure time. The trailing zero block holds the 10 × 10 16-bit image (200
    // bytes), padded to a full block.
    const std::string file =
        block(card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
              card("NAXIS   =                    0") + card("EXTEND  =                    T") +
              card("GAIN    =                  9.0") + card("SITELAT = '+50:30:00'") + card("SITELONG= '-11:15:00'") +
              card("END")) +
        block(card("XTENSION= 'IMAGE   '") + card("BITPIX  =                   16") +
              card("NAXIS   =                    2") + card("NAXIS1  =                   10") +
              card("NAXIS2  =                   10") + card("PCOUNT  =                    0") +
              card("GCOUNT  =                    1") + card("DATE-OBS= '2024-03-01T22:15:07.250'") +
              card("EXPTIME =                 30.0") + card("GAIN    =                  1.5") + card("END")) +
        std::string(2880, '\0');
    testsupport::TempDir dir;
    const std::string plain = (dir / "extension.fits").string(), packed = (dir / "packed.fits.fz").string();
    std::ofstream(plain, std::ios::binary) << file;
    // The expected start keeps the fraction of the second: 22:15:07.250 is 22 h + 15/60 h +
    // 7.25/3600 h.
    const double start = JulianDate(2024, 3, 1, 22.0 + 15.0 / 60.0 + 7.25 / 3600.0);
    std::vector<std::string> paths = {plain};
    const std::string python = VELORIUM_PYTHON;
    // When astropy is available, a tile-compressed copy is also written. It keeps the primary
    // header and re-encodes the extension header around a zero image with RICE_1. Without astropy
    // only the plain file is checked, except in CI, where the absence is a failure.
    if (!python.empty() && testsupport::RunCommand(python + " -c 'import astropy'").status == 0) {
        const auto r = testsupport::RunCommand(
            python + " -c \"import sys, numpy as np; from astropy.io import fits; h = fits.getheader(sys.argv[1], 1); "
                     "fits.HDUList([fits.PrimaryHDU(header=fits.getheader(sys.argv[1], 0)), "
                     "fits.CompImageHDU(np.zeros((10, 10), np.int16), header=h, compression_type='RICE_1')])"
                     ".writeto(sys.argv[2])\" " + testsupport::ShellQuote(plain) + " " + testsupport::ShellQuote(packed));
        ASSERT_EQ(r.status, 0) << r.output;
        paths.push_back(packed);
    } else if (testsupport::RunningInCi()) {
        FAIL() << "python3-astropy missing";
    }
    for (const std::string& path : paths) {
        const ExposureHeader e = ReadExposureHeader(path);
        ASSERT_TRUE(e.startJd && e.exposure && e.gain && e.site) << path;
        // A tolerance of 1e-3 s separates 07.250 from 07 or 07.000, so a time truncated to whole
        // seconds would fail.
        EXPECT_NEAR((*e.startJd - start) * 86400.0, 0.0, 1e-3) << path;  // the quarter second kept
        EXPECT_DOUBLE_EQ(*e.gain, 1.5) << path;                          // the extension's
        EXPECT_DOUBLE_EQ(e.site->latitude, 50.5) << path;                // the primary's
    }
}

TEST(AstroTime, BarycentricJulianDateAndAltitudeAgreeWithAstropy) {
    const std::string python = VELORIUM_PYTHON;
    // A missing astropy skips the test on a developer machine but fails it in CI, so the
    // comparison is never silently lost there.
    if (python.empty() || testsupport::RunCommand(python + " -c 'import astropy'").status != 0) {
        if (testsupport::RunningInCi()) FAIL() << "python3-astropy missing";
        GTEST_SKIP() << "python3-astropy missing";
    }
    struct Case {
        double jd, raDeg, decDeg, lat, lon;
    } cases[] = {
        {2459380.375, 250.42, 36.46, 50.9, 11.6},   {2451545.0, 0.0, 0.0, 0.0, 0.0},
        {2455197.5, 83.63, 22.01, -29.25, -70.73},  {2458849.9, 180.0, -60.0, -31.0, 149.0},
        {2457754.6, 300.5, 89.0, 19.8, -155.5},     {2459000.25, 120.3, -15.5, 37.2, -3.6},
        {2452000.3, 45.0, 45.0, 60.0, 25.0},        {2459580.1, 279.23, 38.78, 48.0, 2.3},
    };
    testsupport::TempDir dir;
    std::ofstream in(dir / "times.txt");
    for (const Case& c : cases) {
        char line[160];
        // Nine decimals keep the JD to 1e-9 day, about 0.1 ms, which is well below the 0.2 s
        // tolerance checked further down.
        std::snprintf(line, sizeof line, "%.9f %.6f %.6f %.6f %.6f\n", c.jd, c.raDeg, c.decDeg, c.lat, c.lon);
        in << line;
    }
    in.close();
    // The script reads one case per line on stdin and prints a BJD and an altitude for each. The
    // reading loop below depends on the output coming back in the same order as the cases.
    const auto r = testsupport::RunCommand(python + " " VELORIUM_SOURCE_DIR "/tests/core/lightcurve/astropy_times.py < " +
                                           testsupport::ShellQuote((dir / "times.txt").string()));
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream out(r.output);
    for (const Case& c : cases) {
        double bjd = 0.0, altitude = 0.0;
        ASSERT_TRUE(out >> bjd >> altitude) << r.output;
        // SkyPosition takes right ascension in hours, so the degrees are divided by 15; for
        // example, 250.42° becomes about 16.69 h.
        const SkyPosition target{c.raDeg / 15.0, c.decDeg};
        const ObserverSite site{c.lat, c.lon, 0.0};
        // Within 1 s is the promise; the ephemeris does better than 0.2 s.
        EXPECT_NEAR((BarycentricJulianDate(c.jd, target, site) - bjd) * 86400.0, 0.0, 0.2) << c.jd;
        // Altitude of the J2000 position without precession or refraction: a few tenths of a degree.
        EXPECT_NEAR(TargetAltitude(c.jd, target, site), altitude, 0.5) << c.jd;
        // The airmass is compared with the plane-parallel secant only above 30° altitude, where
        // the two agree to 2%; at 30° the secant is 2.0, allowed ±0.04. Below -1° the target is
        // under the horizon and no airmass may be given. Altitudes in between are not checked.
        if (altitude > 30.0) {
            const double secant = 1.0 / std::sin(altitude * std::numbers::pi / 180.0);
            EXPECT_NEAR(*Airmass(c.jd, target, site), secant, 0.02 * secant) << c.jd;
        } else if (altitude < -1.0) {
            EXPECT_FALSE(Airmass(c.jd, target, site));
        }
    }
}
