/*
 * Checks the lookups for image types. GetTypeName reports the display name and layer count for a
 * type and an optional layer. GetTypeKeyword gives the keyword text. DefaultMappingMatrix gives
 * the default layout, and the unknown type value 7 is checked too.
 */
#include <gtest/gtest.h>

#include "core/image/channel_params.h"
#include "core/image/image_type.h"

namespace {

struct NameCase {
    ImageType type;
    int layer;  // -1: no layer given
    const char* name;
    std::uint16_t count;
};

TEST(ImageType, NamesAndCounts) {
    const NameCase cases[] = {
        {NO_IMAGE, -1, "", 0},
        {BW_IMAGE, -1, "Graubild", 1},
        {BW_IMAGE, 0, "Weiss", 1},
        {RGB_IMAGE, 2, "Blau", 3},
        {RGB_IMAGE, 3, "RGB", 3},  // a layer the type does not name leaves the type's name
        {LRGB_IMAGE, 0, "Helligkeit", 4},
        {CMY_IMAGE, 1, "Magenta", 3},
        {USERDEFINED_IMAGE, -1, "Benutzer", 0},
        {USERDEFINED_IMAGE, 9, "Layer #10", 0},
        {CMYK_IMAGE, 0, "Schwarz", 4},
        {7, -1, "", 0},
    };
    for (const auto& c : cases) {
        std::string name = "x";
        std::uint16_t count = 99;
        const std::uint16_t layer = static_cast<std::uint16_t>(c.layer);
        // The name and count start as "x" and 99, so each case proves that both are overwritten.
        // The call returns 6 for every type shown, the unknown one included.
        EXPECT_EQ(GetTypeName(&name, &c.type, c.layer < 0 ? nullptr : &layer, &count), 6);
        EXPECT_EQ(name, c.name) << "type " << c.type << " layer " << c.layer;
        EXPECT_EQ(count, c.count) << "type " << c.type;
    }
}

TEST(ImageType, Keywords) {
    EXPECT_EQ(GetTypeKeyword(BW_IMAGE), "BW_IMAGE");
    EXPECT_EQ(GetTypeKeyword(CMYK_IMAGE), "CMYK_IMAGE");
    EXPECT_EQ(GetTypeKeyword(7), "");
}

TEST(ImageType, DefaultMatrixSendsEveryThirdLayerToOneChannel) {
    const MappingMatrix m = DefaultMappingMatrix();
    EXPECT_EQ(m[0][0], 1.0f);
    EXPECT_EQ(m[1][4], 1.0f);
    EXPECT_EQ(m[2][8], 1.0f);
    EXPECT_EQ(m[0][1], 0.0f);
    EXPECT_EQ(m[2][31], 0.0f);
    // Each layer goes to channel layer mod 3: layer 4 goes to channel 1 and layer 8 to channel 2.
    EXPECT_EQ(m[1][31], 1.0f);  // 31 mod 3 = 1
}

}  // namespace
