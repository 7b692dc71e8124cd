#include <gtest/gtest.h>

#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/test_support.h"

using namespace fitstest;

namespace {

TEST(FormatDispatch, ChoosesTheReaderByEnding) {
    struct Case {
        const char* path;
        const char* format;  // null: no reader
    };
    const Case cases[] = {
        {"a.fts", "FITS"},  {"a.FIT", "FITS"},   {"a.Fit", "FITS"},    {"a.FITS ", "FITS"},
        {"a.fits  ", "FITS"}, {"dir.fits/a.png", nullptr}, {"afits", nullptr}, {"a.fitsx", nullptr},
        {"a.ast", "OES"}, {"A.AST ", "OES"}, {"a.st4", "SBIG"}, {"a.ST7", "SBIG"}, {"a.StX", "SBIG"},
        {"a.st3", nullptr}, {"a.sbig", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const PictureFormat* f = FindPictureFormat(c.path);
        if (c.format) {
            ASSERT_NE(f, nullptr) << c.path;
            EXPECT_STREQ(f->name, c.format) << c.path;
        } else {
            EXPECT_EQ(f, nullptr) << c.path;
        }
    }
}

TEST(FormatDispatch, OpensWithTrailingBlanksAndRefusesUnknownEndings) {
    testsupport::TempDir dir;
    CPicture picture;
    MakePicture(picture, RGB_IMAGE, false);
    const std::string path = (dir / "Mixed.Fits").string();
    SaveFitsFile(path, picture, picture.StoredParams());

    CPicture back;
    OpenPictureFile(path + "  ", back);
    EXPECT_EQ(back.Header().type, RGB_IMAGE);
    EXPECT_STREQ(back.Info().sourcePath, path.c_str());

    const std::string other = (dir / "copy.xyz").string();
    std::filesystem::copy_file(path, other);
    CPicture refused;
    try {
        OpenPictureFile(other, refused);
        FAIL() << "opened an unknown ending";
    } catch (const CTextException& e) {
        EXPECT_EQ(e.Message(), "Unbekanntes oder Falsches Dateiformat !");
    }
}

}  // namespace
