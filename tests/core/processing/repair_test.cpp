/*
 * Checks RepairColumn and RepairRow. Each replaces a run of samples in one column or row by the
 * mean of the two neighbouring columns or rows, truncated toward zero. At the picture's edge it
 * copies the single inner neighbour. A layer index at or beyond the layer count repairs every
 * layer.
 */
#include <gtest/gtest.h>

#include "core/processing/repair.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

auto Ramp() {
    // Every sample encodes its layer, column and row, so any wrong source shows.
    return MakePicture(12, 10, RGB_IMAGE, false, [](int l, int x, int y) { return l * 1000 + x * 10 + y * 3 - 50; });
}

TEST(Repair, ColumnTakesTheMeanOfItsNeighboursAndUsesTheInnerOneAtEdges) {
    auto p = Ramp();
    // Column 5, rows 2 to 5 (the end 6 is exclusive), layer 1.
    RepairColumn(*p, 5, 2, 6, 1);  // layer 1, rows 2 … 5
    EXPECT_EQ(At(*p, 1, 5, 2), (At(*p, 1, 4, 2) + At(*p, 1, 6, 2)) / 2);
    EXPECT_EQ(At(*p, 1, 5, 1), 1000 + 50 + 3 - 50);  // outside the rows: unchanged
    EXPECT_EQ(At(*p, 1, 5, 6), 1000 + 50 + 18 - 50);
    p->Layer(0)[3][5] = 7;
    RepairColumn(*p, 5, 3, 4, 1);
    EXPECT_EQ(At(*p, 0, 5, 3), 7);  // other layers untouched

    RepairColumn(*p, 0, 0, 10, 3);  // index ≥ L: every layer; column 0 becomes column 1
    RepairColumn(*p, 11, 0, 10, 3);
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < 10; ++y) {
            EXPECT_EQ(At(*p, l, 0, y), At(*p, l, 1, y));
            EXPECT_EQ(At(*p, l, 11, y), At(*p, l, 10, y));
        }
}

TEST(Repair, RowTruncatesTowardZero) {
    auto p = MakePicture(10, 10, BW_IMAGE, false, [](int, int, int y) { return y == 3 ? -4 : y == 5 ? 1 : 0; });
    // Row 4, columns 0 to 9, from rows 3 and 5.
    RepairRow(*p, 0, 4, 10, 0);
    EXPECT_EQ(At(*p, 0, 0, 4), -1);  // (−4 + 1) / 2 = −1.5 → −1
    // Columns 2 to 4 only, so column 5 stays 0.
    RepairRow(*p, 2, 9, 5, 0);       // bottom edge: row 8 twice
    EXPECT_EQ(At(*p, 0, 2, 9), At(*p, 0, 2, 8));
    EXPECT_EQ(At(*p, 0, 5, 9), 0);
    RepairRow(*p, 0, 0, 10, 0);  // top edge: row 1
    EXPECT_EQ(At(*p, 0, 3, 0), At(*p, 0, 3, 1));
}

}  // namespace
