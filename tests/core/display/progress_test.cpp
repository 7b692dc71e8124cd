/*
 * Tests the global progress report through a RecordingSink that logs each Begin, Advance and End
 * as a line of text. The fixture installs the sink and ends any open report. It then puts the
 * previous sink back. The tests cover label formatting, how totals and intervals are derived, a
 * second Begin, and how ProgressScope ends on an exception.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/display/progress.h"

namespace {

struct RecordingSink : ProgressSink {
    std::vector<std::string> events;
    void Begin(const std::string& label, int range, int barSize, int pane) override {
        events.push_back("begin " + label + " " + std::to_string(range));
    }
    void Advance(const std::string& label, int position) override {
        events.push_back("advance " + label + " " + std::to_string(position));
    }
    void End() override { events.push_back("end"); }
};

class ProgressTest : public ::testing::Test {
protected:
    // SetProgressSink returns the sink it replaces, which TearDown puts back.
    void SetUp() override { old_ = SetProgressSink(&sink_); }
    void TearDown() override {
        // Ending first keeps a report left open from writing to the sink that is about to go away.
        EndProgress();
        SetProgressSink(old_);
    }
    RecordingSink sink_;
    ProgressSink* old_ = nullptr;
};

TEST_F(ProgressTest, LabelFormat) {
    EXPECT_EQ(FormatProgressLabel("FITS öffnen", 0), "   FITS öffnen    % ");
    EXPECT_EQ(FormatProgressLabel("X", 5), "   X   5% ");
    EXPECT_EQ(FormatProgressLabel("X", 100), "   X  100% ");
}

TEST_F(ProgressTest, StepArithmetic) {
    BeginProgress("Test", 10, 1, 70, 0);  // small totals count as 30
    EXPECT_EQ(CurrentProgress().total, 30);
    EXPECT_EQ(CurrentProgress().interval, 1);

    // 1000 in steps of 50 gives a range of 20. The 50th step is the first that advances, at
    // position 1, which is 5 %.
    BeginProgress("Histogrammberechnung", 1000, 50, 70, 0);
    EXPECT_EQ(CurrentProgress().interval, 50);
    EXPECT_EQ(CurrentProgress().range, 20);
    for (int i = 0; i < 49; ++i) StepProgress();
    EXPECT_EQ(sink_.events.back(), "begin    Histogrammberechnung    %  20");
    StepProgress();
    EXPECT_EQ(sink_.events.back(), "advance    Histogrammberechnung   5%  1");

    BeginProgress("Big", 100000, 1, 70, 0);  // interval total/100
    EXPECT_EQ(CurrentProgress().interval, 1000);
    BeginProgress("Huge step", 40, 500, 70, 0);  // interval at most total
    EXPECT_EQ(CurrentProgress().interval, 40);
    EXPECT_EQ(CurrentProgress().range, 1);
}

// Without a running report, Step and End send nothing. A second Begin ends the first one, and a
// repeated End adds only one end.
TEST_F(ProgressTest, SecondBeginEndsFirstAndCallsAreSafeWithoutReport) {
    StepProgress();
    EndProgress();
    EXPECT_TRUE(sink_.events.empty());
    BeginProgress("A", 100, 1, 70, 0);
    BeginProgress("B", 100, 1, 70, 0);
    ASSERT_EQ(sink_.events.size(), 3u);
    EXPECT_EQ(sink_.events[1], "end");
    EndProgress();
    EndProgress();
    EXPECT_EQ(sink_.events.size(), 4u);
}

TEST_F(ProgressTest, ScopeEndsReportOnException) {
    try {
        ProgressScope scope("Work", 100);
        scope.Step();
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(CurrentProgress().running);
    EXPECT_EQ(sink_.events.back(), "end");
}

}  // namespace
