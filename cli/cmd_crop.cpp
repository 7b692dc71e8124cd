// crop IN OUT X Y W H: the rectangle (at least 10 × 10, inside the picture) as a new picture.
#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/processing/crop.h"

// The checks below must run before any uint16_t cast, so that X, Y, W and H are known to be
// non-negative and to lie within the picture's sides before they are narrowed.
int RunCrop(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(6);
    long v[4];
    const char* names[4] = {"X", "Y", "W", "H"};
    for (int i = 0; i < 4; ++i) v[i] = ParseInt(args.positional[2 + i], names[i]);
    CPicture source, result;
    LoadPicture(args.positional[0], source);
    const PictureHeader& h = source.Header();
    // X + W may equal the width exactly: for a width of 100, X 80 with W 20 passes this edge test
    // while X 81 fails it; the height is checked the same way.
    if (v[0] < 0 || v[1] < 0 || v[2] < kMinCropSize || v[3] < kMinCropSize || v[0] + v[2] > h.width ||
        v[1] + v[3] > h.height)
        throw UsageError("Das Rechteck muss mindestens 10 x 10 groß sein und im Bild liegen");
    // The result is first sized W × H from the source, then Crop fills it from the source starting
    // at the offset X, Y.
    BuildResult(CropResult(source, std::uint16_t(v[2]), std::uint16_t(v[3])), result);
    Crop(result, std::uint16_t(v[0]), std::uint16_t(v[1]), source);
    SavePicture(args.positional[1], result, ResultParams(source));
    return 0;
}
