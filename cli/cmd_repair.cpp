// repair column|row IN OUT --at N --from A --to B [--layer L]: one defective
// column (rows A … B−1) or row (columns A … B−1) from its neighbours.
#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/processing/repair.h"

int RunRepair(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--at", "--from", "--to", "--layer"});
    args.RequirePositional(3);
    const std::string kind = args.positional[0];
    if (kind != "column" && kind != "row") throw UsageError("Erwartet: repair column oder repair row");
    // IntOption below has defaults, but all three options must appear, so those defaults are never
    // used for them.
    for (const char* name : {"--at", "--from", "--to"})
        if (!args.Has(name)) throw UsageError("Die Option " + std::string(name) + " fehlt");
    CPicture picture;
    LoadPicture(args.positional[1], picture);
    const PictureHeader& h = picture.Header();
    const bool column = kind == "column";
    // The index limit depends on the kind: a column must lie below the width, a row below the
    // height.
    const long at = IntOption(args, "--at", 0, (column ? h.width : h.height) - 1, 0);
    const long along = column ? h.height : h.width;
    const long from = IntOption(args, "--from", 0, along - 1, 0);
    // The lower bound from + 1 keeps the range non-empty; with 100 pixels along and from 10, to
    // may be 11 … 100.
    const long to = IntOption(args, "--to", from + 1, along, along);
    // The default is layerCount, one past the highest index the user may give. It is passed
    // whenever --layer is absent.
    const long layer = IntOption(args, "--layer", 0, h.layerCount - 1, h.layerCount);
    if (column) RepairColumn(picture, std::uint16_t(at), std::uint16_t(from), std::uint16_t(to), std::uint16_t(layer));
    else RepairRow(picture, std::uint16_t(from), std::uint16_t(at), std::uint16_t(to), std::uint16_t(layer));
    SavePicture(args.positional[2], picture, ResultParams(picture));
    return 0;
}
