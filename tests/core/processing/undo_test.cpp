// Undo and redo of every command that changes a picture in place: the
// picture after undo equals the one before the command bit for bit, and the
// one after redo equals the command's result.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/image/undo_history.h"
#include "core/processing/dark_flat.h"
#include "core/processing/series_calibration.h"
#include "core/processing/repair.h"
#include "core/processing/rotate_mirror.h"

namespace {

// Everything an in-place command may change, for exact comparison.
struct PictureState {
    // Header values are copied as well as samples, so a command that only toggles the overlay or
    // resizes the picture still makes the states differ.
    int width = 0, height = 0, layers = 0;
    bool overlay = false;
    // One flat, row-major copy per plane that PlaneCount reports, so a change in any layer or in
    // the overlay shows up in the comparison.
    std::vector<std::vector<Sample>> planes;
    std::vector<std::string> names, comments;
    float pixelWidth = 0, pixelHeight = 0, exposure = 0;
    std::string date;

    // Member-wise equality: every dimension, sample, layer name, comment and description field
    // must match for two states to be equal.
    bool operator==(const PictureState&) const = default;
};

// Only reads the picture, so it can be called before and after each step without disturbing what
// is compared.
PictureState StateOf(const CPicture& p) {
    PictureState s;
    const PictureHeader& h = p.Header();
    s.width = h.width, s.height = h.height, s.layers = h.layerCount, s.overlay = h.hasOverlay;
    for (int l = 0; l < p.PlaneCount(); ++l) {
        std::vector<Sample> plane(std::size_t(h.width) * h.height);
        // Copies one row at a time because each row is reached through its own pointer; width * 2
        // bytes assumes a two-byte Sample.
        for (int y = 0; y < h.height; ++y) std::memcpy(&plane[std::size_t(y) * h.width], p.Layer(l)[y], h.width * 2);
        s.planes.push_back(std::move(plane));
        // A name is kept for each plane index, so a rename through SetLayerName becomes part of
        // the state.
        s.names.emplace_back(h.layerNames[l]);
    }
    for (int i = 0; i < p.Info().commentCount; ++i) s.comments.emplace_back(p.Info().comments[i]);
    s.pixelWidth = h.pixelWidth, s.pixelHeight = h.pixelHeight, s.exposure = p.Info().exposureTime;
    s.date = p.Info().dateObs;
    return s;
}

// Creates the picture, sets a pixel size and two comment lines, and fills every plane with
// pseudo-random samples, so that any command moving, dropping or rewriting samples changes the
// state. A failed ASSERT returns from this helper only.
void Fill(CPicture& p, ImageType type, int w, int h, bool overlay, int layers = 0) {
    ASSERT_NE(p.Create(std::uint16_t(w), std::uint16_t(h), type, overlay, std::uint16_t(layers)), 0u);
    p.SetPixelSize(6.8f, 9.0f);
    ASSERT_EQ(p.AllocateLayers(true), PR_OK);
    // Fixed seed: equal calls give equal pictures.
    std::uint32_t seed = 12345;
    for (int l = 0; l < p.PlaneCount(); ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Linear congruential step; each sample takes the upper 16 bits of the 32-bit
                // state.
                seed = seed * 1103515245u + 12345u;
                p.Layer(l)[y][x] = Sample(seed >> 16);
            }
    p.SetComments({"first line", "second line"});
}

// One command under test: the picture type and overlay flag it starts from, the snapshot scope
// taken before it, and the command, which returns true on success.
struct InPlaceCase {
    const char* name;
    ImageType type;
    bool overlay;
    std::function<SnapshotScope(const CPicture&)> scope;
    std::function<bool(CPicture&)> run;
};

// Built on first use and kept for the rest of the process; its 23 × 17 size matches the pictures
// the cases run on.
CPicture& Dark() {
    static CPicture dark;
    if (!dark.IsAllocated()) {
        Fill(dark, BW_IMAGE, 23, 17, false);
        // Overwrites the random fill with x + y, so the dark frame is a known ramp.
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) dark.Layer(0)[y][x] = Sample(x + y);
    }
    return dark;
}

}  // namespace

TEST(Undo, EveryInPlaceCommandRoundTripsBitForBit) {
    auto everything = [](const CPicture&) { return SnapshotScope::Everything(); };
    const InPlaceCase cases[] = {
        {"rotate 180", RGB_IMAGE, true, everything, [](CPicture& p) { return Rotate(p, 0); }},
        {"rotate right", BW_IMAGE, true, everything, [](CPicture& p) { return Rotate(p, 1); }},
        {"rotate left", LRGB_IMAGE, false, everything, [](CPicture& p) { return Rotate(p, 2); }},
        {"mirror rows", RGB_IMAGE, true, everything, [](CPicture& p) { Mirror(p, true); return true; }},
        {"mirror columns", BW_IMAGE, false, everything, [](CPicture& p) { Mirror(p, false); return true; }},
        {"overlay added", RGB_IMAGE, false, [](const CPicture& p) { return SnapshotScope::Overlay(p); },
         [](CPicture& p) { return p.SetOverlay(true); }},
        {"overlay removed", BW_IMAGE, true, [](const CPicture& p) { return SnapshotScope::Overlay(p); },
         [](CPicture& p) { return p.SetOverlay(false); }},
        {"dark and flat", BW_IMAGE, true, [](const CPicture& p) { return SnapshotScope::ImageLayers(p); },
         [](CPicture& p) {
             // The title is passed by reference; the command counts as successful when the
             // returned string is empty.
             std::string title = "t";
             LightCalibration calibration;
             // Only the dark is used, with addend 7; the snapshot for this case holds the image
             // layers.
             calibration.params.useDark = true;
             calibration.params.addend = 7;
             calibration.dark = &Dark();
             return CalibrateTitledLight(p, title, calibration).empty();
         }},
        {"column repaired in one layer", RGB_IMAGE, false,
         [](const CPicture&) { return SnapshotScope::Rect(1u << 1, 5, 2, 6, 12); },
         [](CPicture& p) { RepairColumn(p, 5, 2, 12, 1); return true; }},
        {"row repaired in every layer", RGB_IMAGE, true,
         [](const CPicture& p) { return SnapshotScope::Rect((1u << p.Header().layerCount) - 1, 0, 16, 23, 17); },
         [](CPicture& p) { RepairRow(p, 0, 16, 23, 9); return true; }},
        {"image information edited", BW_IMAGE, false, [](const CPicture&) { return SnapshotScope::Description(); },
         [](CPicture& p) {
             // Starts from a copy of the current info, so only the fields set below differ.
             ObservationInfo info = p.Info();
             info.exposureTime = 120.0f;
             CopyText(info.dateObs, "13/12/26");
             // The copied comment list is cleared; the new comments are set separately through
             // SetComments below.
             info.comments = nullptr;
             info.commentCount = 0;
             p.SetObservationInfo(&info);
             p.SetComments({"replaced"});
             p.SetPixelSize(1.5f, 2.5f);
             return true;
         }},
        {"layer names edited", USERDEFINED_IMAGE, false, [](const CPicture&) { return SnapshotScope::Description(); },
         [](CPicture& p) {
             // Index 2 exists because the loop creates USERDEFINED_IMAGE pictures with three
             // layers.
             p.SetLayerName(0, "Halpha");
             p.SetLayerName(2, "OIII");
             return true;
         }},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPicture p;
        // USERDEFINED_IMAGE gets 3 layers; every other type is created with a layer count of 0.
        Fill(p, c.type, 23, 17, c.overlay, c.type == USERDEFINED_IMAGE ? 3 : 0);
        const PictureState before = StateOf(p);
        // A 1 GiB limit, so the one recorded step is never dropped.
        UndoHistory history(1u << 30);
        // Taken before run() changes the picture; it holds only what the case's scope selects.
        auto snapshot = PictureSnapshot::Take(p, c.scope(p));
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(c.run(p));
        // The step pairs the pre-command snapshot with the title the picture had before; Undo
        // hands that title back.
        history.Record({c.name, std::move(*snapshot), "old title"});
        const PictureState after = StateOf(p);
        // A command that changed nothing would let the round trip pass without testing anything.
        ASSERT_NE(after, before);  // the command did change something

        // Undo replaces this title with "old title" and must keep "new title" so that Redo can
        // restore it.
        std::string title = "new title";
        ASSERT_TRUE(history.Undo(p, title));
        EXPECT_EQ(StateOf(p), before);
        EXPECT_EQ(title, "old title");
        ASSERT_TRUE(history.Redo(p, title));
        EXPECT_EQ(StateOf(p), after);
        EXPECT_EQ(title, "new title");
        // And once more: the exchange keeps working in both directions.
        ASSERT_TRUE(history.Undo(p, title));
        EXPECT_EQ(StateOf(p), before);
    }
}

TEST(Undo, SnapshotsHoldOnlyTheirScope) {
    CPicture p;
    Fill(p, RGB_IMAGE, 100, 80, true);
    // Layer bit 2, columns 40 to 41 over all 80 rows: 80 two-byte samples, 160 bytes, with 2048
    // bytes allowed for bookkeeping.
    const auto column = PictureSnapshot::Take(p, SnapshotScope::Rect(1u << 2, 40, 0, 41, 80));
    const auto description = PictureSnapshot::Take(p, SnapshotScope::Description());
    const auto everything = PictureSnapshot::Take(p, SnapshotScope::Everything());
    ASSERT_TRUE(column && description && everything);
    EXPECT_LT(column->Bytes(), 80 * 2 + 2048);
    EXPECT_LT(description->Bytes(), 4096);
    // RGB with overlay gives 4 planes here, so the whole picture needs at least 4 × 100 × 80 × 2 =
    // 64000 bytes.
    EXPECT_GE(everything->Bytes(), 4u * 100 * 80 * 2);
    // A rectangle reaching past the picture is clipped.
    const auto clipped = PictureSnapshot::Take(p, SnapshotScope::Rect(1, 90, 70, 500, 500));
    ASSERT_TRUE(clipped);
    EXPECT_LT(clipped->Bytes(), 10 * 10 * 2 + 2048);
}

TEST(Undo, HistoryStaysWithinItsLimitAndTracksTheSavedState) {
    CPicture p;
    Fill(p, BW_IMAGE, 50, 40, false);
    // Size of one whole-picture snapshot, the unit the limit below is built from.
    const std::size_t one = PictureSnapshot::Take(p, SnapshotScope::Everything())->Bytes();
    // 2.5 snapshots: two steps fit, and a third forces the oldest out.
    UndoHistory history(2 * one + one / 2);  // room for two steps
    // Records the state before mirroring and then mirrors, in the order a real command would.
    auto mirror = [&](const char* name) {
        history.Record({name, std::move(*PictureSnapshot::Take(p, SnapshotScope::Everything())), ""});
        Mirror(p, true);
    };
    // A fresh history counts as being at the saved state.
    EXPECT_TRUE(history.AtSavedState());
    mirror("a");
    EXPECT_FALSE(history.AtSavedState());
    std::string title;
    ASSERT_TRUE(history.Undo(p, title));
    EXPECT_TRUE(history.AtSavedState());
    ASSERT_TRUE(history.Redo(p, title));
    // The saved state is now the picture after "a".
    history.MarkSaved();
    mirror("b");
    mirror("c");  // "a" is dropped: two steps fit
    EXPECT_LE(history.Bytes(), history.Limit());
    EXPECT_EQ(history.UndoName(), "c");
    // Two undos reach the state before "b", which is the state after "a" that was marked saved.
    ASSERT_TRUE(history.Undo(p, title));
    ASSERT_TRUE(history.Undo(p, title));
    EXPECT_TRUE(history.AtSavedState());  // back where "b" started, the saved state
    // "a" was dropped, so no older step is left.
    EXPECT_FALSE(history.CanUndo());
    // A new command while the saved state lies ahead in the redo list: unreachable.
    ASSERT_TRUE(history.Redo(p, title));
    // The state after "b" becomes the saved one; the following undo moves before it, leaving it in
    // the redo list.
    history.MarkSaved();
    ASSERT_TRUE(history.Undo(p, title));
    // Recording a new step clears the redo list, and the saved state with it.
    mirror("d");
    EXPECT_FALSE(history.CanRedo());
    ASSERT_TRUE(history.Undo(p, title));
    // The saved state lay in the discarded redo list, so no position in the history reaches it any
    // more.
    EXPECT_FALSE(history.AtSavedState());

    // A step larger than the limit clears the history.
    UndoHistory small(one / 2);
    // This single snapshot is about twice the limit, so the history ends empty at 0 bytes.
    small.Record({"big", std::move(*PictureSnapshot::Take(p, SnapshotScope::Everything())), ""});
    EXPECT_FALSE(small.CanUndo());
    EXPECT_EQ(small.Bytes(), 0u);
}
