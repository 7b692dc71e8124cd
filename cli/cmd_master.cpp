// master OUT IN… [--kind bias|dark|flat|darkflat] [--method mean|median|sigma|winsor|rejection]
//   [--kappa L,H] [--iterations N] [--normalize none|mult|add] [--weights none|noise]
//   [--bias B] [--dark D] [--dark-scale auto|none] [--memory MB]:
// a calibration master from bias, dark or flat frames (BuildMaster), written
// as FITS to OUT only when complete. Defaults: kind dark, kappa-sigma
// clipping 3,3 in 5 rounds, flats normalised multiplicatively, 512 MB.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/compositing/master_frames.h"

namespace {

// The index of `word` in `words`; UsageError naming the option otherwise.
int Choice(const std::string& option, const std::string& word, const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return int(i);
    std::string list;
    for (const std::string& w : words) list += (list.empty() ? "" : "|") + w;
    throw UsageError(option + " nimmt " + list);
}

}  // namespace

int RunMaster(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--kind", "--method", "--kappa", "--iterations", "--normalize", "--weights", "--bias", "--dark",
                "--dark-scale", "--memory"});
    if (args.positional.size() < 2) throw UsageError("master braucht die Ausgabedatei und mindestens ein Bild");

    MasterOptions o;
    o.kind = MasterKind(Choice("--kind", args.Get("--kind").value_or("dark"), {"bias", "dark", "flat", "darkflat"}));
    o.combine = MasterCombineDefaults(o.kind);
    if (const auto m = args.Get("--method")) {
        // The order of CombineMethod.
        o.combine.method = CombineMethod(Choice("--method", *m, CombineMethodWords()));
    }
    if (const auto k = args.GetList("--kappa", {1, 2})) {
        o.combine.kappaLow = float((*k)[0]);
        o.combine.kappaHigh = float(k->size() == 2 ? (*k)[1] : (*k)[0]);
        if (o.combine.kappaLow < 0.1f || o.combine.kappaLow > 100.0f || o.combine.kappaHigh < 0.1f ||
            o.combine.kappaHigh > 100.0f)
            throw UsageError("--kappa muss im Bereich 0.1 … 100 liegen");
    }
    o.combine.iterations = int(IntOption(args, "--iterations", 1, 100, o.combine.iterations));
    if (const auto n = args.Get("--normalize"))
        o.combine.normalisation = FrameNormalisation(Choice("--normalize", *n, NormalisationWords()));
    if (const auto w = args.Get("--weights"))
        o.combine.weighting = FrameWeighting(Choice("--weights", *w, {WeightingWords()[0], WeightingWords()[1]}));
    o.scaleDark = Choice("--dark-scale", args.Get("--dark-scale").value_or("none"), {"none", "auto"}) == 1;
    o.memoryMB = std::int32_t(IntOption(args, "--memory", 16, 1 << 20, o.memoryMB));
    if (o.scaleDark && !args.Get("--dark")) throw UsageError("--dark-scale auto braucht --dark");

    CPicture bias, dark;
    if (const auto path = args.Get("--bias")) {
        LoadPicture(*path, bias);
        o.bias = &bias;
    }
    if (const auto path = args.Get("--dark")) {
        LoadPicture(*path, dark);
        o.dark = &dark;
    }
    o.files.assign(args.positional.begin() + 1, args.positional.end());
    const std::unique_ptr<CPicture> master = BuildMaster(o);
    if (!master) throw CTextException("Das Masterbild wurde abgebrochen.");
    WriteMaster(args.positional[0], *master);
    return 0;
}
