// lightcurve --target X,Y --comp X,Y [--comp …] [--check X,Y …] [--aperture R --annulus R1,R2]
//            [--gain G --read-noise N] [--ra H --dec D] [--site LAT,LON[,HEIGHT]]
//            [--track register|recentre] [--search S] [--csv OUT] IN…
// Differential photometry of a series: one CSV row per exposure, sorted by
// time, to OUT or stdout. The stars are followed by registering every
// exposure against the first (default) or by re-centring alone. Rows that give no relative flux say why in the flags
// column; the run fails (exit 1) only when no exposure gives one.
#include <cstdio>
#include <fstream>

#include "cli/commands.h"
#include "core/analysis/light_curve.h"
#include "core/common/text_exception.h"

namespace {

// Turns "X,Y" into a star of the given role; anything other than exactly two numbers throws
// UsageError naming the option.
SeriesStar StarOption(const std::string& text, const std::string& option, StarRole role) {
    const auto xy = ParseList(text, option);
    if (xy.size() != 2) throw UsageError(option + " erwartet X,Y: " + text);
    SeriesStar s;
    s.role = role;
    s.x = xy[0];
    s.y = xy[1];
    return s;
}

// Reads the option as a sexagesimal number, inclusive of lo and hi; the caller must have checked
// that the option is present, since Get is dereferenced here.
double Coordinate(const CliArgs& args, const std::string& name, double lo, double hi, const char* what) {
    const auto v = ParseSexagesimal(*args.Get(name));
    if (!v || *v < lo || *v > hi) throw UsageError(name + ": " + what + " erwartet, nicht " + *args.Get(name));
    return *v;
}

}  // namespace

int RunLightcurve(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--target", "--comp", "--check", "--aperture", "--annulus", "--gain", "--read-noise", "--ra", "--dec",
                "--site", "--track", "--search", "--csv"});
    // At least one input file, a target and one comparison star are required before anything else
    // is read.
    if (args.positional.empty()) throw UsageError("Keine Aufnahmen angegeben");
    if (!args.Get("--target")) throw UsageError("--target X,Y fehlt");
    if (!args.Get("--comp")) throw UsageError("Mindestens ein --comp X,Y fehlt");

    // The target comes first, then the comparison stars in the order given, then the check stars.
    std::vector<SeriesStar> stars{StarOption(*args.Get("--target"), "--target", StarRole::Target)};
    // at relies on the --comp check above; --check is optional, so its presence is tested first.
    for (const std::string& c : args.repeated.at("--comp")) stars.push_back(StarOption(c, "--comp", StarRole::Comparison));
    if (args.repeated.count("--check"))
        for (const std::string& c : args.repeated.at("--check")) stars.push_back(StarOption(c, "--check", StarRole::Check));

    LightCurveOptions options;
    if (const auto r = args.GetNumber("--aperture")) options.aperture.radius = *r;
    // --annulus must give exactly two numbers, the inner and outer ring radii.
    if (const auto ring = args.GetList("--annulus", {2})) {
        options.aperture.ringInner = (*ring)[0];
        options.aperture.ringOuter = (*ring)[1];
    }
    if (const auto g = args.GetNumber("--gain")) {
        // Written as a negated comparison, so NaN is also refused; the same holds for
        // --read-noise, which allows 0.
        if (!(*g > 0.0)) throw UsageError("--gain muss größer als 0 sein");
        options.gain = *g;
    }
    if (const auto n = args.GetNumber("--read-noise")) {
        if (!(*n >= 0.0)) throw UsageError("--read-noise darf nicht negativ sein");
        options.readNoise = *n;
    }
    // --ra and --dec are taken only together; either one alone throws.
    if (args.Get("--ra") || args.Get("--dec")) {
        if (!args.Get("--ra") || !args.Get("--dec")) throw UsageError("--ra und --dec gehören zusammen");
        options.target = SkyPosition{Coordinate(args, "--ra", 0.0, 24.0, "Rektaszension in Stunden"),
                                     Coordinate(args, "--dec", -90.0, 90.0, "Deklination in Grad")};
    }
    // --site takes two or three numbers; the height defaults to 0 when only latitude and longitude
    // are given.
    if (const auto site = args.GetList("--site", {2, 3})) {
        if (std::abs((*site)[0]) > 90.0 || std::abs((*site)[1]) > 360.0)
            throw UsageError("--site: Breite −90 … 90, Länge −360 … 360 Grad");
        options.site = ObserverSite{(*site)[0], (*site)[1], site->size() > 2 ? (*site)[2] : 0.0};
    }
    if (const auto track = args.Get("--track")) {
        if (*track == "register") options.tracking = TrackingMode::Register;
        else if (*track == "recentre") options.tracking = TrackingMode::Recentre;
        else throw UsageError("--track erwartet register oder recentre, nicht " + *track);
    }
    // The search half size must lie in 1 … 200 before it is narrowed to int.
    if (const auto s = args.GetInt("--search")) {
        if (*s < 1 || *s > 200) throw UsageError("--search erwartet 1 … 200");
        options.recentring.searchHalfSize = int(*s);
    }
    // An empty string means the stars and options fit together; any other text becomes a usage
    // error before any exposure is read.
    if (const std::string problem = CheckLightCurveSetup(stars, options); !problem.empty()) throw UsageError(problem);

    const FileExposureSource source(args.positional);
    const LightCurve curve = MeasureLightCurve(source, stars, options);
    const std::string csv = LightCurveCsv(curve);
    if (const auto out = args.Get("--csv")) {
        // Binary mode writes the CSV line endings unchanged; close flushes the stream, so checking
        // it afterwards also catches a failed final write.
        std::ofstream file(*out, std::ios::binary);
        file << csv;
        file.close();
        if (!file) throw CTextException("Die Datei " + *out + " konnte nicht geschrieben werden!");
    } else {
        std::fputs(csv.c_str(), stdout);
    }
    // Notes go to stderr after the CSV, so they never mix into CSV written to stdout.
    for (const std::string& note : curve.notes) std::fprintf(stderr, "%s\n", note.c_str());
    bool any = false;
    // The run fails with exit 1 only when no row has a relative flux; rows without one are still
    // written above.
    for (const LightCurveRow& row : curve.rows) any = any || row.relFlux.has_value();
    if (!any) {
        std::fprintf(stderr, "Keine Aufnahme ergab einen relativen Fluss des Ziels.\n");
        return 1;
    }
    return 0;
}
