// stars IN [--json] [--sigma K] [--max N] [--layer L]: the stars of a picture,
// brightest first. One line per star "x y flux fwhm", or JSON
// {"background", "noise", "stars": [{"x", "y", "flux", "peak", "fwhm",
// "roundness", "saturated"}]}. Sources too sharp for a star (hot pixels,
// cosmic-ray hits) are left out.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/number_text.h"
#include "cli/picture_io.h"
#include "core/analysis/star_detection.h"

StarDetectionOptions DetectionOptions(const CliArgs& args) {
    StarDetectionOptions options;
    if (const auto sigma = args.GetNumber("--sigma")) {
        if (!(*sigma >= 0.5 && *sigma <= 1000.0)) throw UsageError("--sigma must lie in 0.5 … 1000");
        options.sigma = float(*sigma);
    }
    options.layer = int(IntOption(args, "--layer", 0, 31, -1));
    return options;
}

int RunStars(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {"--json"});
    args.Allow({"--json", "--sigma", "--max", "--layer"});
    args.RequirePositional(1);
    const StarDetectionOptions options = DetectionOptions(args);
    const long most = IntOption(args, "--max", 1, 1000000, 0);
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    const StarField field = DetectStars(picture, options);
    std::vector<const Star*> stars;
    for (const Star& s : field.stars)
        if (!s.hot && (most == 0 || long(stars.size()) < most)) stars.push_back(&s);

    if (!args.Has("--json")) {
        for (const Star* s : stars) std::printf("%.3f %.3f %.1f %.3f\n", s->x, s->y, s->flux, s->fwhm);
        return 0;
    }
    std::string out = "{\"background\": " + NumberText(field.background) + ", \"noise\": " + NumberText(field.noise) +
                      ", \"stars\": [";
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const Star& s = *stars[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"x\": " + NumberText(s.x) + ", \"y\": " + NumberText(s.y) + ", \"flux\": " + NumberText(s.flux) +
               ", \"peak\": " + NumberText(s.peak) + ", \"fwhm\": " + NumberText(s.fwhm) +
               ", \"roundness\": " + NumberText(s.roundness) + ", \"saturated\": " + (s.saturated ? "true" : "false") +
               "}";
    }
    out += stars.empty() ? "]}\n" : "\n]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
