// A light curve end to end from exposures in memory: the planted transit is
// found at its depth and with the scatter the noise equation predicts, and
// every bad exposure is flagged with its reason instead of giving a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/analysis/light_curve.h"
#include "core/common/text_exception.h"
#include "examples/lightcurve/transit_field.h"

namespace {

// Exposure is one frame held in memory: its rendered 16-bit samples, the header values the curve
// reads, and a switch that makes loading throw.
struct Exposure {
    std::string name;
    transit_field::Frame frame;
    std::vector<std::int16_t> samples;
    ExposureHeader header;
    bool unreadable = false;
};

// MemorySource hands exposures to MeasureLightCurve by index. Header returns the stored values
// without touching the pixels, and only Load fills a picture.
class MemorySource : public ExposureSource {
public:
    std::vector<Exposure> exposures;
    int Count() const override { return int(exposures.size()); }
    std::string Name(int i) const override { return exposures[std::size_t(i)].name; }
    ExposureHeader Header(int i) const override { return exposures[std::size_t(i)].header; }
    // Load creates a single-layer picture of the frame's size and copies the row-major samples
    // into it row by row. An unreadable exposure throws instead, and the curve reports that
    // message in the row's flag, as the check for the broken exposure shows.
    const CPicture& Load(int i, CPicture& p) const override {
        const Exposure& e = exposures[std::size_t(i)];
        if (e.unreadable) throw CTextException("Datei konnte nicht geöffnet werden!");
        p.Create(std::uint16_t(e.frame.width), std::uint16_t(e.frame.height), BW_IMAGE, false);
        p.AllocateLayers(false);
        for (int y = 0; y < e.frame.height; ++y)
            std::copy_n(e.samples.data() + std::size_t(y) * std::size_t(e.frame.width), e.frame.width, p.Layer(0)[y]);
        return p;
    }
};

// Exposure k starts at kStartJd + k · 60 s. The cadence is given in days so it can be added to a
// JD directly.
constexpr double kStartJd = 2459380.375, kCadenceDays = 60.0 / 86400.0;
constexpr double kDepth = 0.02;

// The target at (20, 20) and comparison stars at (44, 20) and (32, 45) in a
// 64 × 64 field; `scale` multiplies the comparison stars' light per exposure.
Exposure MakeExposure(int k, double loss, std::mt19937_64& rng, double dx = 0.0, std::array<double, 3> scale = {1, 1, 1}) {
    Exposure e;
    e.name = "e" + std::to_string(k);
    e.frame.width = e.frame.height = 64;
    // The star width drifts slowly between about 1.15 and 1.45 px over the series, so the frames
    // are not identical.
    e.frame.sigma = 1.3 + 0.15 * std::sin(k / 7.0);
    // The field drifts 0.004 px per frame in x and -0.003 px in y on top of the given offset; by k
    // = 239 that is about 0.96 px and -0.72 px.
    e.frame.dx = dx + 0.004 * k;
    e.frame.dy = -0.003 * k;
    // The target loses the fraction `loss` of its light. The three other stars are multiplied by
    // scale[0], scale[1] and scale[2] in turn, and the star at (46, 50) is rendered in every
    // frame, even when Stars asks for fewer comparisons.
    const std::vector<transit_field::Star> stars = {
        {20.0, 20.0, 2e5 * (1.0 - loss)}, {44.0, 20.0, 3e5 * scale[0]}, {32.0, 45.0, 2.5e5 * scale[1]}, {46.0, 50.0, 2e5 * scale[2]}};
    e.samples = transit_field::Render(stars, e.frame, rng);
    e.header.startJd = kStartJd + k * kCadenceDays;
    e.header.exposure = 30.0;
    e.header.gain = 2.0;
    e.header.readNoise = 8.0;
    return e;
}

std::vector<SeriesStar> Stars(int comparisons) {
    // The starting positions lie up to half a pixel from the true centres, so the curve has to
    // re-centre the stars. Comparison stars are appended in order, one more for each count above
    // one.
    std::vector<SeriesStar> s = {{StarRole::Target, "", 20.4, 19.6}, {StarRole::Comparison, "", 43.5, 20.5}};
    if (comparisons > 1) s.push_back({StarRole::Comparison, "", 32.0, 44.6});
    if (comparisons > 2) s.push_back({StarRole::Comparison, "", 46.0, 50.0});
    return s;
}

LightCurveOptions Options() {
    LightCurveOptions o;
    // The aperture has radius 5 and the sky ring runs from 8 to 12 px. Giving target coordinates
    // and a site lets the curve compute BJD and airmass for every row.
    o.aperture = {5.0, 8.0, 12.0};
    o.target = SkyPosition{16.7, 36.5};
    o.site = ObserverSite{50.9, 11.6, 0.0};
    return o;
}

bool HasFlag(const LightCurveRow& row, const std::string& text) {
    // HasFlag matches a substring, so a check can name the start of a flag without repeating every
    // detail.
    return std::any_of(row.flags.begin(), row.flags.end(), [&](const std::string& f) { return f.find(text) != std::string::npos; });
}

}  // namespace

TEST(LightCurve, RecoversTheTransitAtTheNoiseLimitAndFlagsBadExposures) {
    std::mt19937_64 rng(11);
    MemorySource source;
    const int n = 240;
    for (int k = 0; k < n; ++k)
        source.exposures.push_back(MakeExposure(k, transit_field::TransitLoss(k, 120.0, 80.0, 15.0, kDepth), rng));
    // The bad ones, each a copy of a good exposure with one fault.
    Exposure noTime = MakeExposure(n, 0.0, rng);
    noTime.header.startJd.reset();
    noTime.name = "ohne-zeit";
    Exposure wide = MakeExposure(n + 1, 0.0, rng);
    // The wide frame is 70 px across and contains only the target, so its size no longer matches
    // the first exposure.
    wide.frame.width = 70;
    wide.samples = transit_field::Render({{20, 20, 2e5}}, wide.frame, rng);
    // A shift of -9.6 px puts the target near x = 10.4, so its ring of radius 12 reaches past the
    // left edge.
    Exposure left = MakeExposure(n + 2, 0.0, rng, -9.6);
    // The first comparison star is made 40 times brighter so that it saturates.
    Exposure bright = MakeExposure(n + 3, 0.0, rng, 0.0, {40.0, 1.0, 1.0});
    Exposure broken = MakeExposure(n + 4, 0.0, rng);
    broken.unreadable = true;
    for (Exposure* e : {&noTime, &wide, &left, &bright, &broken}) source.exposures.push_back(std::move(*e));
    std::reverse(source.exposures.begin(), source.exposures.end());  // sorting by time is the curve's job

    const LightCurve curve = MeasureLightCurve(source, Stars(2), Options());
    // Every exposure gets a row, including the bad ones: 240 good plus 5 bad gives 245.
    ASSERT_EQ(curve.rows.size(), std::size_t(n + 5));
    EXPECT_TRUE(curve.hasBjd);
    EXPECT_EQ(curve.stars[0].name, "Ziel");
    EXPECT_EQ(curve.stars[2].name, "V2");
    // All rows but the last must be in strictly increasing JD order. The row without a time is
    // expected at the end.
    for (std::size_t r = 1; r + 1 < curve.rows.size(); ++r) EXPECT_LT(*curve.rows[r - 1].jd, *curve.rows[r].jd);
    EXPECT_EQ(curve.rows.back().name, "ohne-zeit");
    // Four stars are too few to register against: the series is re-centred, said once.
    EXPECT_NE(std::find(curve.notes.begin(), curve.notes.end(),
                        "Die erste Aufnahme zeigt zu wenige Sterne für die Registrierung (4, mindestens 6): die "
                        "Sterne wurden nur nachzentriert"),
              curve.notes.end());

    std::map<std::string, const LightCurveRow*> byName;
    for (const auto& row : curve.rows) byName[row.name] = &row;
    EXPECT_TRUE(HasFlag(*byName["ohne-zeit"], "Aufnahme ohne Zeitangabe"));
    EXPECT_FALSE(byName["ohne-zeit"]->bjd);
    EXPECT_TRUE(byName["ohne-zeit"]->relFlux);  // measured all the same
    EXPECT_TRUE(HasFlag(*byName["e" + std::to_string(n + 1)], "Bildgröße 70 × 64 weicht von der ersten Aufnahme (64 × 64) ab"));
    EXPECT_TRUE(HasFlag(*byName["e" + std::to_string(n + 2)], "Ziel: Stern (mit Ring) liegt nicht ganz im Bild"));
    EXPECT_TRUE(HasFlag(*byName["e" + std::to_string(n + 3)], "V1: gesättigt"));
    EXPECT_TRUE(HasFlag(*byName["e" + std::to_string(n + 4)], "Datei nicht lesbar: Datei konnte nicht geöffnet werden!"));
    // A changed frame size, a target off the edge and an unreadable file leave no relative flux at
    // all. The saturated frame is only required to carry its flag.
    for (int bad : {n + 1, n + 2, n + 4}) EXPECT_FALSE(byName["e" + std::to_string(bad)]->relFlux) << bad;

    // Depth and scatter from the good rows: in transit k in 87 … 153, out k < 70 or k > 170.
    std::vector<double> out, in, predicted;
    for (int k = 0; k < n; ++k) {
        const LightCurveRow& row = *byName["e" + std::to_string(k)];
        ASSERT_TRUE(row.relFlux && row.relFluxError && row.diffMagError) << k;
        EXPECT_TRUE(row.flags.empty()) << k << ": " << row.flags.front();
        EXPECT_TRUE(row.airmass && row.bjd);
        // For every out-of-transit row, both the relative flux and its predicted relative error
        // are collected.
        if (k < 70 || k > 170) out.push_back(*row.relFlux), predicted.push_back(*row.relFluxError / *row.relFlux);
        if (k > 87 && k < 153) in.push_back(*row.relFlux);
    }
    auto mean = [](const std::vector<double>& v) { double s = 0; for (double x : v) s += x; return s / double(v.size()); };
    // The depth is 1 − mean(in)/base; a base of 1.0 with an in-transit mean of 0.98 gives 0.02.
    // The 5% tolerance accepts 0.019 to 0.021.
    const double base = mean(out), depth = 1.0 - mean(in) / base;
    EXPECT_NEAR(depth, kDepth, 0.05 * kDepth);
    double sq = 0.0;
    for (double v : out) sq += (v / base - 1.0) * (v / base - 1.0);
    // The scatter uses the sample standard deviation (n − 1) of the out-of-transit fluxes divided
    // by their mean. It must match the mean predicted error within 10%, which ties the measured
    // noise to the noise equation.
    const double scatter = std::sqrt(sq / double(out.size() - 1));
    EXPECT_NEAR(scatter / mean(predicted), 1.0, 0.10) << scatter << " vs " << mean(predicted);
}

TEST(LightCurve, NamesAVariableComparisonStar) {
    std::mt19937_64 rng(5);
    MemorySource source;
    for (int k = 0; k < 60; ++k)
        source.exposures.push_back(MakeExposure(k, 0.0, rng, 0.0, {1.0, 1.0 + 0.05 * std::sin(k / 5.0), 1.0}));
    const LightCurve curve = MeasureLightCurve(source, Stars(3), Options());
    ASSERT_EQ(curve.notes.size(), 2u);  // the small field's re-centring, and the variable star
    EXPECT_NE(curve.notes[1].find("Vergleichsstern V2 streut"), std::string::npos) << curve.notes[1];
    int flagged = 0;
    // Each bool adds 0 or 1, so this counts how many rows carry the flag.
    for (const auto& row : curve.rows) flagged += HasFlag(row, "Vergleichsstern V2 weicht ab");
    EXPECT_GT(flagged, 10);
}

TEST(LightCurve, RejectsSetupsThatCannotGiveACurve) {
    MemorySource none;
    LightCurveOptions o = Options();
    // A set of stars with no target star is rejected with an exception even before any exposure is
    // read.
    EXPECT_THROW(MeasureLightCurve(none, {{StarRole::Comparison, "", 1, 1}}, o), CTextException);
    // Eleven comparison stars are one more than the allowed 10.
    std::vector<SeriesStar> eleven(11, {StarRole::Comparison, "", 1, 1});
    eleven.push_back({StarRole::Target, "", 2, 2});
    EXPECT_EQ(CheckLightCurveSetup(eleven, o), "Bitte 1 bis 10 Vergleichssterne angeben");
    // An aperture radius of 6 overlaps the inner ring radius of 5, so the setup is reported as
    // invalid.
    o.aperture = {6.0, 5.0, 9.0};
    EXPECT_NE(CheckLightCurveSetup(Stars(1), o), "");
    // No coordinates: JD only, said in the notes; an empty series is an empty curve.
    o = Options();
    o.target.reset();
    // An empty source is not an error: with no target coordinates the result is an empty curve
    // without BJD, and the note is written into the CSV as a "#" line.
    const LightCurve curve = MeasureLightCurve(none, Stars(1), o);
    EXPECT_TRUE(curve.rows.empty());
    EXPECT_FALSE(curve.hasBjd);
    ASSERT_FALSE(curve.notes.empty());
    EXPECT_NE(LightCurveCsv(curve).find("# Ohne Zielkoordinaten: nur JD (UTC)"), std::string::npos);
}
