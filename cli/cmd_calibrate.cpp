// calibrate IN OUT [--dark D] [--flat F] [--dark-divisor X] [--flat-factor F|auto] [--add N]:
// dark-frame and flat-field correction as the "Aktionen" command runs it.
// With --bias B the bias is subtracted first; --dark-scale auto scales the
// dark by the exposure times of light and dark (after the bias); --cosmetic
// MAP replaces the pixels of a defect map afterwards.
// calibrate --out-dir DIR IN… [same options]: a whole series with the same
// masters, each result under its input's name in DIR (FITS unless the input
// was FITS already under another ending).
#include <cstdio>
#include <filesystem>
#include <set>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/processing/dark_flat.h"
#include "core/processing/defect_map.h"
#include "core/processing/series_calibration.h"

namespace {

namespace fs = std::filesystem;

// DIR/NAME for every input; FITS inputs keep their ending, others become ".fts".
std::vector<SeriesItem> SeriesItems(const fs::path& dir, const std::vector<std::string>& inputs) {
    std::vector<SeriesItem> items;
    std::set<std::string> taken;
    for (const std::string& in : inputs) {
        fs::path name = fs::path(in).filename();
        const PictureFormat* format = FindPictureFormat(in);
        if (!format || !format->write) name.replace_extension(".fts");
        const fs::path out = dir / name;
        std::error_code ec;
        if (fs::equivalent(in, out, ec))
            throw CTextException("Die Ausgabedatei wäre die Eingabedatei selbst: " + in);
        if (!taken.insert(fs::weakly_canonical(out, ec).string()).second)
            throw CTextException("Zwei Eingaben ergäben dieselbe Ausgabedatei: " + out.string());
        items.push_back({in, out.string()});
    }
    return items;
}

int CalibrateIntoFolder(const std::string& dir, const std::vector<std::string>& inputs,
                        const LightCalibration& light) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw CTextException("Der Ausgabeordner kann nicht angelegt werden: " + dir);
    SeriesCalibration series;
    static_cast<LightCalibration&>(series) = light;
    series.write = [](const std::string& path, CPicture& picture) { SavePicture(path, picture, ResultParams(picture)); };
    const auto failures = CalibrateSeries(SeriesItems(dir, inputs), series);
    for (const SeriesFailure& f : failures) std::fprintf(stderr, "%s: %s\n", f.path.c_str(), f.message.c_str());
    return failures.empty() ? 0 : 1;
}

}  // namespace

int RunCalibrate(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--dark", "--flat", "--dark-divisor", "--flat-factor", "--add", "--out-dir", "--bias", "--dark-scale",
                "--cosmetic"});
    const auto outDir = args.Get("--out-dir");
    if (outDir) {
        if (args.positional.empty()) throw UsageError("--out-dir needs at least one input");
    } else {
        args.RequirePositional(2);
    }
    DarkFlatParams params;
    params.darkDivisor = float(args.GetNumber("--dark-divisor").value_or(1.0));
    if (params.darkDivisor < 0.1f || params.darkDivisor > 100.0f) throw UsageError("--dark-divisor muss im Bereich 0.1 … 100 liegen");
    const std::string factor = args.Get("--flat-factor").value_or("auto");
    if (factor == "auto") {
        params.flatFactor = 0.0f;
    } else {
        params.flatFactor = float(ParseNumber(factor, "--flat-factor"));
        if (params.flatFactor < 1.0f || params.flatFactor > 32767.0f)
            throw UsageError("--flat-factor muss auto sein oder im Bereich 1 … 32767 liegen");
    }
    params.addend = std::int16_t(IntOption(args, "--add", -32768, 32767, 0));

    const std::string scale = args.Get("--dark-scale").value_or("none");
    if (scale != "auto" && scale != "none") throw UsageError("--dark-scale nimmt auto oder none");

    CPicture picture, dark, flat, bias;
    DefectMap defects;
    LightCalibration light;
    light.scaleDark = scale == "auto";
    if (!outDir) LoadPicture(args.positional[0], picture);
    if (const auto path = args.Get("--bias")) {
        LoadPicture(*path, bias);
        light.bias = &bias;
    }
    if (const auto path = args.Get("--cosmetic")) {
        defects = LoadDefectMap(*path);
        light.defects = &defects;
    }
    // As in the program: a file that cannot be read is reported and left out.
    if (const auto path = args.Get("--dark")) {
        try {
            LoadPicture(*path, dark);
            params.useDark = true;
        } catch (const CTextException&) {
            std::fprintf(stderr, "Dunkelstrombild konnte nicht geladen werden!\n");
        }
    }
    if (const auto path = args.Get("--flat")) {
        try {
            LoadPicture(*path, flat);
            params.useFlat = true;
        } catch (const CTextException&) {
            std::fprintf(stderr, "Flatfield-Bild konnte nicht geladen werden!\n");
        }
    }
    light.dark = &dark;
    light.flat = &flat;
    light.params = params;
    if (outDir) return CalibrateIntoFolder(*outDir, args.positional, light);
    if (const std::string problem = CalibrateLight(picture, light); !problem.empty()) throw CTextException(problem);
    SavePicture(args.positional[1], picture, ResultParams(picture));
    return 0;
}
