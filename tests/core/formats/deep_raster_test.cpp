// 16-bit and floating-point PNG and TIFF at full depth: files made by Pillow
// (an independent writer) are read with their values, and our 16-bit export
// reads back unchanged.
#include <gtest/gtest.h>

#include <cmath>

#include "core/common/text_exception.h"

#include "core/formats/deep_raster_writer.h"
#include "core/formats/format_dispatch.h"
#include "tests/test_support.h"

namespace {

// A 20 × 12 ramp: value(x, y, channel) = 291 + 20·y + x + 100·channel (291 … 694 and more).
int Ramp(int x, int y, int channel) { return 291 + 20 * y + x + 100 * channel; }

// The script is run by Python with the temporary directory as its argument. It writes the ramp of
// channel 0 as 16-bit PNG, as 16-bit TIFF and, divided by 1000, as 32-bit float TIFF.
const char* const kPillow = R"PY(
import sys, numpy as np
from PIL import Image
d = sys.argv[1]
y, x = np.mgrid[0:12, 0:20]
ramp = 291 + 20 * y + x
Image.fromarray(ramp.astype(np.uint16)).save(f'{d}/grey16.png')
Image.fromarray(ramp.astype(np.uint16)).save(f'{d}/grey16.tif')
Image.fromarray((ramp / 1000.0).astype(np.float32)).save(f'{d}/float.tif')
)PY";

TEST(DeepRaster, FilesOfAnotherWriterKeepTheirValues) {
    testsupport::TempDir dir;
    const auto made = testsupport::RunCommand(std::string(VELORIUM_PYTHON) + " -c " + testsupport::ShellQuote(kPillow) +
                                              " " + testsupport::ShellQuote(dir.path().string()));
    // "No module named" in the output means numpy or Pillow cannot be imported. On CI this counts
    // as a failure, and anywhere else the test is skipped.
    if (made.output.find("No module named") != std::string::npos) {
        if (testsupport::RunningInCi()) FAIL() << "Pillow missing";
        GTEST_SKIP() << "python3-pil not installed";
    }
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* name : {"grey16.png", "grey16.tif"}) {
        CPicture p;
        ASSERT_NO_THROW(OpenPictureFile((dir / name).string(), p)) << name;
        ASSERT_EQ(p.Header().type, BW_IMAGE) << name;
        // Unsigned 16-bit data is held as signed samples with zero point 32768, so PhysicalValue
        // adds it back and must give the ramp exactly.
        EXPECT_EQ(p.ZeroPoint(), 32768) << name;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(p.PhysicalValue(p.Layer(0)[y][x]), Ramp(x, y, 0)) << name;
    }
    // Floating point within 0 … 1: normalised onto 0 … 65535.
    CPicture f;
    ASSERT_NO_THROW(OpenPictureFile((dir / "float.tif").string(), f));
    ASSERT_TRUE(f.Metadata().conversion.has_value());
    EXPECT_TRUE(f.Metadata().conversion->normalised);
    // The last pixel holds 291 + 220 + 19 = 530, read as 0.530 and normalised to lround(0.530 ·
    // 65535) = lround(34733.55) = 34734.
    EXPECT_EQ(f.PhysicalValue(f.Layer(0)[11][19]), std::lround(Ramp(19, 11, 0) / 1000.0 * 65535));
}

TEST(DeepRaster, SixteenBitExportReadsBack) {
    testsupport::TempDir dir;
    for (const ImageType type : {BW_IMAGE, RGB_IMAGE})
        for (const char* ending : {".png", ".tif"}) {
            CPicture p;
            ASSERT_NE(p.Create(20, 12, type, false), 0u);
            ASSERT_EQ(p.AllocateLayers(true), PR_OK);
            // Each sample is stored as ramp − 32768 with zero point 32768, so the physical values
            // are the ramp itself. For RGB they reach 291 + 220 + 19 + 200 = 730 in layer 2.
            p.SetZeroPoint(32768);
            for (int l = 0; l < p.Header().layerCount; ++l)
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 20; ++x) p.Layer(l)[y][x] = Sample(Ramp(x, y, l) - 32768);
            const std::string path = (dir / (std::string("out") + ending)).string();
            ExportPicture16(path, p);
            CPicture q;
            ASSERT_NO_THROW(OpenPictureFile(path, q)) << ending;
            // The type must come back as well, so a grey export must not be read as colour, nor
            // the reverse.
            ASSERT_EQ(q.Header().type, type) << ending;
            for (int l = 0; l < q.Header().layerCount; ++l)
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 20; ++x)
                        ASSERT_EQ(q.PhysicalValue(q.Layer(l)[y][x]), Ramp(x, y, l)) << ending << " layer " << l;
            // Another reader sees 16 bits as well.
            const auto depth = testsupport::RunCommand("identify -format %z " + testsupport::ShellQuote(path));
            // The depth check with ImageMagick's identify runs only when the command succeeds, so
            // a machine without it still passes.
            if (depth.status == 0) {
                EXPECT_EQ(depth.output, "16") << ending;
            }
        }
    CPicture lrgb;
    ASSERT_NE(lrgb.Create(20, 12, LRGB_IMAGE, false), 0u);
    ASSERT_EQ(lrgb.AllocateLayers(true), PR_OK);
    // The export of an LRGB picture to PNG must throw CTextException.
    EXPECT_THROW(ExportPicture16((dir / "lrgb.png").string(), lrgb), CTextException);
    // The call with a .jpg name must throw CTextException as well.
    EXPECT_THROW(ExportPicture16((dir / "grey.jpg").string(), lrgb), CTextException);
}

}  // namespace
