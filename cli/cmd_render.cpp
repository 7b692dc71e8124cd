// render IN OUT.png [display options] [--zoom Z] [--rect X0,Y0,X1,Y1]: one
// Render call of the rectangle (in zoomed-picture pixels; default the whole
// picture at the zoom) into a 32-bit bitmap, written as PNG.
#include <cmath>

#include "cli/commands.h"
#include "cli/display_options.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/raster/raster_codec.h"

int RunRender(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, DisplayOptionFlags());
    args.Allow(Union({"--zoom", "--rect"}, DisplayOptionNames()));
    args.RequirePositional(2);
    const DisplayOptions options = ParseDisplayOptions(args);
    const double zoom = args.GetNumber("--zoom").value_or(1.0);
    if (!(zoom > 0.0) || !std::isfinite(zoom)) throw UsageError("--zoom muss positiv sein");
    const auto rect = args.GetList("--rect", {4});

    CPicture picture;
    LoadPicture(args.positional[0], picture);
    CPictureDisplay display;
    SetUpRenderer(display, picture, options);
    const PictureHeader& h = picture.Header();
    int x0 = 0, y0 = 0;
    int x1 = int(h.width * float(zoom)), y1 = int(h.height * float(zoom));
    if (rect) {
        x0 = int((*rect)[0]);
        y0 = int((*rect)[1]);
        x1 = int((*rect)[2]);
        y1 = int((*rect)[3]);
        if (x1 <= x0 || y1 <= y0) throw UsageError("--rect braucht X0 < X1 und Y0 < Y1");
    }
    Bitmap bitmap;
    const DisplayResult r =
        display.Render(x0, y0, x1, y1, float(zoom), &bitmap, display.OverlayVisible(), false);
    if (r != RENDER_OK) throw CTextException("Das Bild konnte nicht dargestellt werden (Code " + std::to_string(r) + ").");
    EncodeRasterFile(bitmap, args.positional[1], RasterFormat::Png);
    return 0;
}
