#pragma once
// A copy of the part of a picture that one in-place command changes, so that
// the command can be undone and redone. The scope says what that part is:
// every plane with the picture's size and overlay (geometry, overlay add and
// remove, corrections of the whole picture), a rectangle of some planes (a
// repaired row or column), or only the descriptive data (observation record,
// comments, pixel size, layer names). Nothing outside the scope is copied.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/image/picture.h"

struct SnapshotScope {
    // Every plane, the size and whether there is an overlay (with the
    // description: a rotation also turns the pixel size).
    bool allPlanes = false;
    // Otherwise: the planes whose bit is set (bit L is the overlay) …
    std::uint64_t planeMask = 0;
    // … inside this rectangle (x0, y0 inclusive, x1, y1 exclusive; clipped to the picture).
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The observation record, comments, pixel size and layer names.
    bool description = false;
    // Whether there is an overlay (with planeMask's overlay bit: its samples).
    bool overlayPresence = false;

    static SnapshotScope Everything() { return {true, 0, 0, 0, 0, 0, true, true}; }
    static SnapshotScope Description() { return {false, 0, 0, 0, 0, 0, true, false}; }
    static SnapshotScope Rect(std::uint64_t planes, int x0, int y0, int x1, int y1) {
        return {false, planes, x0, y0, x1, y1, false, false};
    }
    // The overlay: whether there is one, and its samples.
    static SnapshotScope Overlay(const CPicture& picture);
    // Every regular layer (not the overlay), whole.
    static SnapshotScope ImageLayers(const CPicture& picture);
};

class PictureSnapshot {
public:
    // The scoped part of `picture`; none when memory is short.
    static std::optional<PictureSnapshot> Take(const CPicture& picture, const SnapshotScope& scope);
    // Puts the snapshot back into `picture` and keeps what was there instead,
    // so that a second call reverses the first (undo, then redo). False when
    // memory is short; the picture is then unchanged.
    bool ExchangeWith(CPicture& picture);
    // Memory the snapshot holds.
    std::size_t Bytes() const;

private:
    bool Restore(CPicture& picture) const;

    SnapshotScope m_scope;
    std::uint16_t m_width = 0, m_height = 0;
    bool m_overlay = false;
    std::vector<std::vector<Sample>> m_planes;  // scoped planes in plane order, rows of the rectangle
    // Description.
    ObservationInfo m_info{};
    std::vector<std::string> m_comments;
    float m_pixelWidth = 0.0f, m_pixelHeight = 0.0f;
    std::vector<std::string> m_layerNames;
};
