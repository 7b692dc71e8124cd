// veloriumxp-cli lightcurve on the transit example: the CSV contract, the
// planted depth and the noise limit, and the usage errors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/test_support.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// getline yields no empty field after a final comma, so "a,b," would give two fields. The extra
// push makes it three, which keeps the empty flags column counted.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) out.push_back(field);
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

const std::string kStars = "--target 49.3,161.2 --comp 263.9,202.4 --comp 182.1,30.4 --comp 81.5,50.0 --aperture 6 --annulus 10,15";

}  // namespace

TEST(CliLightcurve, TransitExampleGivesThePlantedDepthAtTheNoiseLimit) {
    testsupport::TempDir dir;
    const std::string series = (dir / "series").string();
    // The generator writes the frames into the series folder along with truth.csv, which holds the
    // planted values per file.
    auto r = RunCommand(std::string(VELORIUM_MAKE_TRANSIT_SERIES) + " " + ShellQuote(series));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string csv = (dir / "curve.csv").string();
    // The folder is quoted but the pattern after it is not, so the shell expands transit_*.fits
    // into the list of frames.
    r = RunCommand(std::string(VELORIUM_CLI) + " lightcurve " + kStars + " --ra 16:41:41.2 --dec +36:27:41 --csv " +
                   ShellQuote(csv) + " " + ShellQuote(series) + "/transit_*.fits");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");  // site and coordinates known: nothing to note

    // The first getline skips truth.csv's header. The map then goes from file name to the third
    // column, the planted loss of that exposure.
    std::map<std::string, double> planted;
    std::ifstream truth(series + "/truth.csv");
    std::string line;
    std::getline(truth, line);
    while (std::getline(truth, line)) planted[Split(line)[0]] = std::stod(Split(line)[2]);

    std::ifstream in(csv);
    std::getline(in, line);
    EXPECT_EQ(line, "file,jd_utc_mid,bjd_tdb,airmass,target_flux,target_sky,V1_flux,V2_flux,V3_flux,rel_flux,diff_mag,"
                    "mag_err,flags");
    // rel = a − b·loss/0.02 by least squares over all rows: depth b/a; the
    // residuals' scatter against the noise equation's mean error (mag_err / 1.0857).
    std::vector<double> rel, shape;
    double errSum = 0.0, lastJd = 0.0;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        ASSERT_EQ(f.size(), 13u) << line;
        // Rows must come in strictly increasing mid-exposure JD.
        EXPECT_GT(std::stod(f[1]), lastJd);
        lastJd = std::stod(f[1]);
        // M13 in June: its light passes the barycentre about 5 minutes after the Earth.
        EXPECT_NEAR((std::stod(f[2]) - std::stod(f[1])) * 86400.0, 315.0, 15.0);
        EXPECT_GT(std::stod(f[3]), 1.0);
        // The flags column is empty in every row. Split keeps it, so the row still has 13 fields.
        EXPECT_EQ(f[12], "");
        rel.push_back(std::stod(f[9]));
        // The directory is cut off at the last slash to match truth.csv's keys. Dividing by 0.02
        // makes the planted full depth equal 1 in the shape.
        shape.push_back(planted.at(f[0].substr(f[0].rfind('/') + 1)) / 0.02);
        // mag_err is divided by 2.5/ln 10, about 1.0857, to turn a magnitude error into a relative
        // flux error.
        errSum += std::stod(f[11]) / 1.0857362;
    }
    const std::size_t n = rel.size();
    ASSERT_EQ(n, 240u);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < n; ++k) sx += shape[k], sy += rel[k], sxx += shape[k] * shape[k], sxy += shape[k] * rel[k];
    // This is an ordinary least-squares fit rel = a + slope·shape, with slope = (nΣxy −
    // ΣxΣy)/(nΣx² − (Σx)²). For example, a = 1 and slope = −0.02 give a depth of 0.02.
    const double slope = (double(n) * sxy - sx * sy) / (double(n) * sxx - sx * sx), a = (sy - slope * sx) / double(n);
    const double depth = -slope / a;
    // The depth must be within 5 % of the planted value, that is between 0.019 and 0.021.
    EXPECT_NEAR(depth, 0.02, 0.05 * 0.02);
    double sq = 0;
    for (std::size_t k = 0; k < n; ++k) sq += std::pow((rel[k] - a - slope * shape[k]) / a, 2);
    // The fit has two parameters, so the scatter of the residuals relative to a uses n − 2 degrees
    // of freedom. The limit is the mean predicted relative error.
    const double scatter = std::sqrt(sq / double(n - 2)), limit = errSum / double(n);
    // The measured scatter must match the noise equation to within 10 %.
    EXPECT_NEAR(scatter / limit, 1.0, 0.10) << "scatter " << scatter << ", photon and read noise " << limit;
    std::printf("depth %.5f (planted 0.02), scatter %.5f, noise limit %.5f\n", depth, scatter, limit);
}

TEST(CliLightcurve, UsageErrorsAndNotes) {
    const std::string cli = std::string(VELORIUM_CLI) + " lightcurve ";
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--target 1,2 x.fits", "Mindestens ein --comp X,Y fehlt"},
        {"--target 1,2 --comp 3,4", "Keine Aufnahmen angegeben"},
        {"--target 1 --comp 3,4 x.fits", "--target erwartet X,Y"},
        {"--target 1,2 --comp 3,4 --ra 5 x.fits", "--ra und --dec gehören zusammen"},
        {"--target 1,2 --comp 3,4 --ra 25 --dec 3 x.fits", "--ra: Rektaszension"},
        {"--target 1,2 --comp 3,4 --aperture 8 --annulus 6,9 x.fits", "Der Ring muss außerhalb des Messkreises liegen"},
        {"--target 1,2 --comp 3,4 --gain 0 x.fits", "--gain muss größer als 0 sein"},
        {"--target 1,2 --comp 3,4 --track drift x.fits", "--track erwartet register oder recentre, nicht drift"},
    };
    for (const Case& c : cases) {
        const auto r = RunCommand(cli + c.args);
        // Every case is an argument error and must exit 2 with its message somewhere in the
        // output.
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
    // Files that cannot be read give flagged rows and exit 1; the CSV still lists them.
    testsupport::TempDir dir;
    // The frame does not exist. The 2>&1 brings stderr into the output, where the notes and errors
    // are checked.
    const auto r = RunCommand(cli + "--target 1,2 --comp 3,4 " + ShellQuote((dir / "fehlt.fits").string()) + " 2>&1");
    EXPECT_EQ(r.status, 1);
    // Without --ra and --dec there are no target coordinates, so only JD (UTC) is given, and this
    // is noted.
    EXPECT_NE(r.output.find("# Ohne Zielkoordinaten: nur JD (UTC)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Datei nicht lesbar"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Keine Aufnahme ergab einen relativen Fluss des Ziels."), std::string::npos) << r.output;
}
