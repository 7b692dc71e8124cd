// convert IN OUT: opens IN and saves it as OUT, chosen by OUT's ending.
#include "cli/commands.h"
#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/image/picture.h"

int RunConvert(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(2);
    const std::string& out = args.positional[1];
    // Check the target before the work of reading.
    const PictureFormat* format = FindPictureFormat(out);
    if (!format || !format->write) throw CTextException("Unbekannte Dateinamenerweiterung! Speichern abgebrochen.");
    CPicture picture;
    OpenPictureFile(args.positional[0], picture);
    // Without a renderer the file records the display parameters the picture was read with.
    format->write(TrimTrailingBlanks(out), picture, picture.StoredParams());
    return 0;
}
