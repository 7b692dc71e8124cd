/*
 * Tests the CPicture life cycle. Create checks size, type and layer count and returns a byte
 * count. AllocateLayers then allocates zeroed samples, and Release returns the object to its state
 * before Create. Between these steps the tests cover result codes for calls made too early or
 * twice, the header and info locks, weight planes, overlay switching and the nearest-extremum
 * search. The last tests cover the new-picture figures and BuildNewPicture, which yields an
 * allocated blank picture with its histogram.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/common/memory.h"
#include "core/image/picture.h"

namespace {

TEST(Picture, CreateChecksSizeAndLayerCount) {
    struct Case { int w, h; ImageType type; int layers; bool ok; };
    // Sides must lie from 10 to 14000. A user-defined picture needs 1 to 32 layers, so 0 and 33
    // fail, while BW and RGB accept a count of 0.
    const Case cases[] = {
        {9, 100, BW_IMAGE, 0, false},       {100, 14001, BW_IMAGE, 0, false},
        {10, 10, BW_IMAGE, 0, true},        {14000, 14000, RGB_IMAGE, 0, true},
        {20, 20, USERDEFINED_IMAGE, 0, false}, {20, 20, USERDEFINED_IMAGE, 33, false},
        {20, 20, USERDEFINED_IMAGE, 32, true},
    };
    for (const auto& c : cases) {
        CPicture p;
        // Create returns the byte count of the layers it describes, or 0 when it refuses.
        EXPECT_EQ(p.Create(c.w, c.h, c.type, false, c.layers) != 0, c.ok) << c.w << "x" << c.h;
    }
}

TEST(Picture, CreateNamesLayersByType) {
    CPicture rgb;
    // An RGB picture has 3 layers whatever count is passed, so the bytes are 20 × 10 × 3 × 2 =
    // 1200.
    EXPECT_EQ(rgb.Create(20, 10, RGB_IMAGE, false, 7), 20u * 10 * 3 * 2);
    EXPECT_EQ(rgb.Header().layerCount, 3);
    EXPECT_STREQ(rgb.Header().layerNames[0], "Rot");
    EXPECT_STREQ(rgb.Header().layerNames[1], "Gruen");
    EXPECT_STREQ(rgb.Header().layerNames[2], "Blau");

    CPicture grey;
    // With an overlay the count covers two planes, 10 × 10 × 2 × 2 = 400 bytes. Yet layerCount
    // stays 1, and the overlay sits at index 1.
    EXPECT_EQ(grey.Create(10, 10, BW_IMAGE, true), 10u * 10 * 2 * 2);
    ASSERT_EQ(grey.AllocateLayers(true), PR_OK);
    EXPECT_EQ(grey.Header().layerCount, 1);
    EXPECT_STREQ(grey.Header().layerNames[1], "Overlay");
    EXPECT_NE(grey.Header().layers[1], nullptr);

    const std::string longName(80, 'n');
    const char* names[] = {"Ha", nullptr, longName.c_str()};
    CPicture user;
    ASSERT_NE(user.Create(10, 10, USERDEFINED_IMAGE, false, 3, names), 0u);
    EXPECT_STREQ(user.Header().layerNames[0], "Ha");
    // A null name becomes Layer # followed by the 1-based index in two digits; a longer name is
    // cut to 64 characters.
    EXPECT_STREQ(user.Header().layerNames[1], "Layer #02");
    EXPECT_EQ(std::strlen(user.Header().layerNames[2]), 64u);
}

TEST(Picture, AllocationResults) {
    CPicture never;
    // Allocating before Create gives PR_ZERO_SIZE, and asking for the header before allocation
    // gives PR_NOT_ALLOCATED.
    EXPECT_EQ(never.AllocateLayers(true), PR_ZERO_SIZE);
    CPicture p;
    p.Create(12, 11, CMY_IMAGE, false);
    EXPECT_EQ(p.GetHeader(nullptr), PR_NOT_ALLOCATED);
    Sample px[3];
    EXPECT_EQ(p.GetPixel(0, 0, px), PR_IN_USE);
    ASSERT_EQ(p.AllocateLayers(false), PR_OK);
    EXPECT_EQ(p.AllocateLayers(false), PR_ALREADY);
    // Samples are zero even without the clear flag.
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(p.Layer(l)[y][x], 0);
    EXPECT_EQ(p.Create(20, 20, BW_IMAGE, false), 0u);  // already has samples
}

TEST(Picture, AllocationRefusedWhenMemoryIsShort) {
    // With available memory forced to 1 MiB, Create still accepts the 4000 × 4000 RGB picture of
    // 96 000 000 bytes, because it does not allocate. Allocation is refused and the picture stays
    // unallocated. Setting the override back to 0 lets the same allocation succeed.
    velorium::SetAvailableMemoryOverride(1 << 20);
    CPicture p;
    ASSERT_NE(p.Create(4000, 4000, RGB_IMAGE, false), 0u);
    EXPECT_EQ(p.AllocateLayers(true), PR_NOT_ALLOCATED);
    EXPECT_FALSE(p.IsAllocated());
    EXPECT_EQ(p.GetHeader(nullptr), PR_NOT_ALLOCATED);
    velorium::SetAvailableMemoryOverride(0);
    EXPECT_EQ(p.AllocateLayers(true), PR_OK);
}

TEST(Picture, WeightPlanesFillOneOrAll) {
    CPicture p;
    p.Create(10, 12, RGB_IMAGE, false);
    p.AllocateLayers(true);
    // Passing 5 fills every plane with 1. After FreeWeightPlanes, passing 1 fills only plane 1 and
    // leaves the others 0. A second allocation without freeing is refused with PR_ALREADY.
    ASSERT_EQ(p.AllocateWeightPlanes(5, 1), PR_OK);
    EXPECT_EQ(p.AllocateWeightPlanes(5, 1), PR_ALREADY);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Header().weightPlanes[i][11][9], 1);
    p.FreeWeightPlanes();
    ASSERT_EQ(p.AllocateWeightPlanes(1, 1), PR_OK);
    EXPECT_EQ(p.Header().weightPlanes[0][3][3], 0);
    EXPECT_EQ(p.Header().weightPlanes[1][3][3], 1);
    EXPECT_EQ(p.Header().weightPlanes[2][3][3], 0);
}

TEST(Picture, GetPixelBounds) {
    CPicture p;
    p.Create(10, 10, RGB_IMAGE, true);
    p.AllocateLayers(true);
    p.Layer(2)[4][5] = -7;
    p.Layer(3)[4][5] = 99;  // overlay is not reported
    Sample px[4] = {1, 1, 1, 1};
    // Coordinates outside 0 to 9 give PR_NOT_ALLOCATED. Only the three colour layers are copied
    // out, so px[3] keeps its 1.
    EXPECT_EQ(p.GetPixel(-1, 0, px), PR_NOT_ALLOCATED);
    EXPECT_EQ(p.GetPixel(10, 0, px), PR_NOT_ALLOCATED);
    EXPECT_EQ(p.GetPixel(5, 4, px), PR_OK);
    EXPECT_EQ(px[2], -7);
    EXPECT_EQ(px[3], 1);
}

TEST(Picture, FindExtremumNear) {
    CPicture p;
    p.Create(20, 20, RGB_IMAGE, false);
    p.AllocateLayers(true);
    std::uint16_t x = 0, y = 0;
    // The window of radius 3 is kept inside the picture: centre (1, 0) moves to (3, 3), and (19,
    // 19) moves to (16, 16). On a flat picture the clamped centre is returned.
    p.FindExtremumNear(1, 0, &x, &y, 3, false);  // flat: clamped centre
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    p.FindExtremumNear(19, 19, &x, &y, 3, true);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 16);

    p.Layer(0)[5][6] = 10;  // brightest: summed over layers
    p.Layer(1)[5][6] = 10;
    p.Layer(2)[7][4] = 15;
    p.Layer(0)[2][2] = -4;  // two equally dark positions: first in scan order wins
    p.Layer(0)[2][8] = -4;
    // Around (5, 5) the window spans 2 to 8 on both axes, and the summed 20 at (6, 5) beats 15 at
    // (4, 7).
    p.FindExtremumNear(5, 5, &x, &y, 3, false);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 5);
    p.FindExtremumNear(5, 5, &x, &y, 3, true);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
}

TEST(Picture, LocksRefuseNestedUse) {
    CPicture p;
    p.Create(10, 10, BW_IMAGE, false);
    PictureHeader h;
    EXPECT_EQ(p.LockHeader(&h), PR_NOT_ALLOCATED);
    p.AllocateLayers(true);
    // LockHeader copies the header out and holds the lock until UnlockHeader, and a second lock
    // meanwhile gets PR_IN_USE. The copy shares the layer rows, so writing through it changes the
    // picture.
    EXPECT_EQ(p.LockHeader(&h), PR_OK);
    EXPECT_EQ(p.LockHeader(&h), PR_IN_USE);
    p.UnlockHeader();
    EXPECT_EQ(p.LockHeader(&h), PR_OK);
    h.layers[0][1][2] = 42;  // writing through the copy writes the picture
    p.UnlockHeader();
    EXPECT_EQ(p.Layer(0)[1][2], 42);

    ObservationInfo* info = nullptr;
    EXPECT_EQ(p.LockInfo(&info), PR_OK);
    EXPECT_EQ(p.LockInfo(&info), PR_IN_USE);
    ObservationInfo other;
    other.exposureTime = 5.0f;
    p.SetObservationInfo(&other);  // refused while in use
    EXPECT_EQ(p.Info().exposureTime, 0.0f);
    p.UnlockInfo();
    p.SetObservationInfo(&other);
    EXPECT_EQ(p.Info().exposureTime, 5.0f);
}

TEST(Picture, ObservationInfoCopiesCommentsButNotThePath) {
    CPicture p;
    p.Create(10, 10, BW_IMAGE, false);
    p.SetSourcePath("/data/m42.fts");
    char lines[2][72] = {"first", "second"};
    ObservationInfo info;
    CopyText(info.dateObs, "01/02/03");
    info.julianDate = 2451545.5;
    info.comments = lines;
    info.commentCount = 2;
    p.SetObservationInfo(&info);
    // The comment lines are copied, so changing the caller's buffer afterwards leaves the
    // picture's text unchanged.
    std::strcpy(lines[0], "changed");
    EXPECT_STREQ(p.Info().comments[0], "first");
    EXPECT_EQ(p.Info().commentCount, 2);
    EXPECT_STREQ(p.Info().dateObs, "01/02/03");
    EXPECT_EQ(p.Info().julianDate, 2451545.5);
    EXPECT_STREQ(p.Info().sourcePath, "/data/m42.fts");

    // Passing null clears the observation fields, while the source path survives both calls.
    p.SetObservationInfo(nullptr);
    EXPECT_EQ(p.Info().commentCount, 0);
    EXPECT_STREQ(p.Info().dateObs, "");
    EXPECT_STREQ(p.Info().sourcePath, "/data/m42.fts");
}

TEST(Picture, OverlayOnAndOff) {
    CPicture p;
    p.Create(10, 10, RGB_IMAGE, false);
    p.AllocateLayers(true);
    // Turning the overlay on adds a fourth, zeroed plane named Overlay. Asking again still
    // succeeds, and turning it off drops back to three planes.
    EXPECT_TRUE(p.SetOverlay(true));
    EXPECT_EQ(p.PlaneCount(), 4);
    EXPECT_STREQ(p.Header().layerNames[3], "Overlay");
    EXPECT_EQ(p.Layer(3)[9][9], 0);
    EXPECT_TRUE(p.SetOverlay(true));
    EXPECT_TRUE(p.SetOverlay(false));
    EXPECT_EQ(p.PlaneCount(), 3);
    EXPECT_FALSE(p.Header().hasOverlay);
}

TEST(Picture, ReleaseEmptiesForReuse) {
    CPicture p;
    p.Create(10, 10, LRGB_IMAGE, true);
    p.AllocateLayers(true);
    p.StoredParams().exponent = 2.0f;
    p.StoredParams().black = std::array<std::int16_t, 3>{1, 2, 3};
    p.photometricCoefficient = 3.5f;
    // Release clears the samples, the header, the stored display parameters and the photometric
    // coefficient. Create therefore succeeds again, where it refused while samples were allocated.
    p.Release();
    EXPECT_FALSE(p.IsAllocated());
    EXPECT_EQ(p.Header().width, 0);
    EXPECT_EQ(p.StoredParams().exponent, 0.0f);
    EXPECT_FALSE(p.StoredParams().black);
    EXPECT_EQ(p.photometricCoefficient, 0.0f);
    EXPECT_NE(p.Create(30, 30, BW_IMAGE, false), 0u);
}

}  // namespace

#include "core/image/new_document_request.h"

namespace {

TEST(NewDocument, FiguresOfTheDialog) {
    // Kilobytes include the overlay plane: 800 × 600 × 4 × 2 = 3 840 000 bytes, shifted right by
    // 10, gives 3750. The layers figure still reports 3.
    const NewPictureFigures rgb = ComputeNewPictureFigures(RGB_IMAGE, 800, 600, 1, true);
    EXPECT_EQ(rgb.layers, 3);
    EXPECT_EQ(rgb.pixels, 480000);
    EXPECT_EQ(rgb.kilobytes, 3750);
    // A user-defined picture asked for 1 layer gets 2. For BW the count 5 is ignored and the size
    // has one plane.
    EXPECT_EQ(ComputeNewPictureFigures(USERDEFINED_IMAGE, 10, 10, 1, false).layers, 2);
    EXPECT_EQ(ComputeNewPictureFigures(USERDEFINED_IMAGE, 10, 10, 7, false).layers, 7);
    EXPECT_EQ(ComputeNewPictureFigures(BW_IMAGE, 14000, 14000, 5, false).kilobytes, 14000LL * 14000 * 2 >> 10);
}

TEST(NewDocument, BlankPictureWithZeroHistogram) {
    NewDocumentRequest r;
    r.type = RGB_IMAGE;
    r.width = 800;
    r.height = 600;
    r.withOverlay = true;
    r.pixelWidth = 9.0f;
    CPicture p;
    // BuildNewPicture creates and allocates the picture with the requested overlay and pixel size,
    // then fills the histogram.
    ASSERT_EQ(BuildNewPicture(r, p), NewPictureResult::Ok);
    EXPECT_EQ(p.PlaneCount(), 4);
    EXPECT_EQ(p.Layer(3)[599][799], 0);
    EXPECT_EQ(p.Header().pixelWidth, 9.0f);
    EXPECT_TRUE(p.Histogram().valid);
    // All 480 000 samples are zero and fall in bin 32768, and the test expects both that bin and
    // the maximum to read 65535.
    EXPECT_EQ(p.Histogram().counts[2][32768], 65535);
    EXPECT_EQ(p.Histogram().maxCount, 65535);

    r.width = 9;
    CPicture bad;
    // Width 9 is below the minimum of 10, so the request is refused as BadSize.
    EXPECT_EQ(BuildNewPicture(r, bad), NewPictureResult::BadSize);
}

}  // namespace
