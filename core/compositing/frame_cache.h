#pragma once
// Frames kept outside memory while a stack runs strip by strip: each
// exposure is decoded and corrected once, one layer of it goes into a scratch
// file, and every strip reads back only the rows it needs. The file lives in
// a temporary folder on disk (TMPDIR, else /var/tmp or /tmp; never one in
// memory) and has no name: nothing is left behind, not even after a crash.

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/picture.h"

// Makes `band` a one-layer picture of `width` that holds at least `rows`
// rows of a frame `frameHeight` rows high (it grows, never shrinks, and is
// at least the smallest picture there is). False when it cannot be had.
bool FitBand(CPicture& band, int width, int rows, int frameHeight);

class FrameCache {
public:
    // IsOpen() tells whether the scratch file exists.
    FrameCache();
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Appends layer `layer` of `picture`; returns its index, or −1 when it
    // could not be written (a full disk).
    int Put(const CPicture& picture, int layer);
    // Rows first … first + count − 1 of frame `index` into the top rows of
    // `band`, a one-layer picture of the frame's width that grows (never
    // shrinks) to hold them, with the frame's zero point. False on a read error.
    bool ReadRows(int index, int first, int count, CPicture& band);

private:
    struct Frame {
        std::uint64_t offset;
        int width, height;
        std::int32_t zeroPoint;  // the exposure's, given to every band read from it
    };
    int m_fd = -1;
    std::uint64_t m_end = 0;
    std::vector<Frame> m_frames;
};
