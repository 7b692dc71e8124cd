// register REF IN… [--json] [--model shift|similarity|affine] [--sigma K]:
// matches the stars of every IN to those of REF. Per IN the lines
//   IN matched N rms R fwhm F
//   transform a b c d e f
// with x_in = a·x + b·y + c, y_in = d·x + e·y + f for a position (x, y) of
// REF; or JSON, a list of {"file", "matched", "rms", "fwhm", "stars",
// "transform": [[a, b, c], [d, e, f]]}. An IN that cannot be registered gets
// its message on stderr (and "error" in JSON); the others still run, and the
// exit code is then 1.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/number_text.h"
#include "cli/picture_io.h"
#include "core/analysis/auto_register.h"
#include "core/common/text_exception.h"

StarDetectionOptions DetectionOptions(const CliArgs& args);

namespace {

TransformModel ModelOption(const CliArgs& args) {
    const auto model = args.Get("--model");
    if (!model || *model == "similarity") return TransformModel::Similarity;
    if (*model == "shift") return TransformModel::Shift;
    if (*model == "affine") return TransformModel::Affine;
    throw UsageError("--model takes shift, similarity or affine");
}

}  // namespace

int RunRegister(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {"--json"});
    args.Allow({"--json", "--model", "--sigma"});
    if (args.positional.size() < 2) throw UsageError("REF and at least one IN are needed");
    RegisterOptions options;
    options.detection = DetectionOptions(args);
    options.matching.model = ModelOption(args);
    const bool json = args.Has("--json");

    CPicture ref;
    LoadPicture(args.positional[0], ref);
    const StarField refField = DetectStars(ref, options.detection);
    ref.Release();

    bool failed = false;
    std::string out = "[";
    for (std::size_t k = 1; k < args.positional.size(); ++k) {
        const std::string& file = args.positional[k];
        Registration r;
        try {
            CPicture picture;
            LoadPicture(file, picture);
            r = RegisterExposure(refField, picture, options);
        } catch (const CTextException& e) {
            r.error = e.what();
        }
        if (json) out += k > 1 ? ",\n " : "\n ";
        if (!r.ok) {
            failed = true;
            std::fprintf(stderr, "%s: %s\n", file.c_str(), r.error.c_str());
            if (json) out += "{\"file\": " + JsonString(file) + ", \"error\": " + JsonString(r.error) + "}";
            continue;
        }
        const PlaneTransform& t = r.transform;
        if (json) {
            out += "{\"file\": " + JsonString(file) + ", \"matched\": " + std::to_string(r.quality.matched) +
                   ", \"rms\": " + NumberText(r.quality.rms) + ", \"fwhm\": " + NumberText(r.quality.fwhm) +
                   ", \"stars\": " + std::to_string(r.quality.stars) + ", \"transform\": [[" + NumberText(t.a + 0.0) + ", " +
                   NumberText(t.b + 0.0) + ", " + NumberText(t.c + 0.0) + "], [" + NumberText(t.d + 0.0) + ", " + NumberText(t.e + 0.0) + ", " +
                   NumberText(t.f + 0.0) + "]]}";
        } else {
            std::printf("%s matched %d rms %.3f fwhm %.2f\n", file.c_str(), r.quality.matched, r.quality.rms,
                        r.quality.fwhm);
            std::printf("transform %.10g %.10g %.10g %.10g %.10g %.10g\n", t.a + 0.0, t.b + 0.0, t.c + 0.0, t.d + 0.0, t.e + 0.0, t.f + 0.0);
        }
        std::fflush(stdout);
    }
    if (json) std::printf("%s\n]\n", out.c_str());
    return failed ? 1 : 0;
}
