// cosmetic-map DARK MAP [--flat F] [--sigma H,C]: the hot and cold pixels of a
//   master dark (and flat) as a defect map file; prints "hot N" and "cold N".
// cosmetic IN OUT --map MAP: replaces the map's pixels in IN by the median of
//   their good neighbours; prints the program's count message.
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/processing/defect_map.h"

int RunCosmeticMap(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--flat", "--sigma"});
    args.RequirePositional(2);
    DefectOptions o;
    if (const auto s = args.GetList("--sigma", {1, 2})) {
        o.sigmaHot = (*s)[0];
        o.sigmaCold = s->size() == 2 ? (*s)[1] : (*s)[0];
        if (o.sigmaHot < 1.0 || o.sigmaHot > 1000.0 || o.sigmaCold < 1.0 || o.sigmaCold > 1000.0)
            throw UsageError("--sigma muss im Bereich 1 … 1000 liegen");
    }
    CPicture dark, flat;
    LoadPicture(args.positional[0], dark);
    if (const auto path = args.Get("--flat")) {
        LoadPicture(*path, flat);
        const PictureHeader &d = dark.Header(), &f = flat.Header();
        if (f.width != d.width || f.height != d.height)
            throw CTextException("Das Flatfield-Bild hat eine andere Größe als das Dunkelstrombild: " + *path);
    }
    const DefectMap map = FindDefects(&dark, &flat, o);
    SaveDefectMap(args.positional[1], map);
    std::printf("hot %d\ncold %d\n", map.HotCount(), map.ColdCount());
    return 0;
}

int RunCosmetic(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--map"});
    args.RequirePositional(2);
    const auto mapPath = args.Get("--map");
    if (!mapPath) throw UsageError("cosmetic braucht --map MAP");
    const DefectMap map = LoadDefectMap(*mapPath);
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    if (const std::string problem = DefectMapMismatch(picture, map); !problem.empty()) throw CTextException(problem);
    const int replaced = ApplyDefectMap(picture, map);
    SavePicture(args.positional[1], picture, ResultParams(picture));
    std::printf("Es wurden %d Pixel ersetzt !\n", replaced);
    return 0;
}
