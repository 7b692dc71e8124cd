#pragma once
// The undo and redo lists of one picture. Each step keeps a snapshot of what
// its command changed (taken before the command ran) and a name for the menu.
// Undo exchanges the snapshot with the picture, so the same step then holds
// what redo needs. The snapshots together stay within a byte limit: the
// oldest steps are dropped first, and a step larger than the limit clears the
// history (older steps cannot be undone past a missing one).
//
// The history also knows which position matches the saved file, so that the
// modified flag follows undo and redo.

#include <cstddef>
#include <deque>
#include <string>

#include "core/image/picture_snapshot.h"

struct UndoStep {
    std::string name;        // the command, for "Rückgängig: …"
    PictureSnapshot snapshot;
    std::string title;       // the document title on the other side of the step
};

class UndoHistory {
public:
    explicit UndoHistory(std::size_t byteLimit = 0) : m_limit(byteLimit) {}

    void SetLimit(std::size_t bytes);
    std::size_t Limit() const { return m_limit; }
    // A command has changed the picture; `step` holds the state before it.
    // Drops the redo list.
    void Record(UndoStep step);
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    const std::string& UndoName() const;
    const std::string& RedoName() const;
    // Exchange the newest step with the picture. `title` is exchanged with the
    // step's title. False (nothing changes) when memory is short or there is no step.
    bool Undo(CPicture& picture, std::string& title);
    bool Redo(CPicture& picture, std::string& title);
    void Clear();

    // The current position is the saved file's.
    void MarkSaved() { m_savedAt = Position(); }
    // A change the history does not know of: no position matches the file any more.
    void ForgetSavedState() { m_savedAt = -1; }
    // Whether the picture is as it was saved (or opened).
    bool AtSavedState() const { return m_savedAt == Position(); }
    std::size_t Bytes() const { return m_bytes; }

private:
    long Position() const { return m_dropped + long(m_undo.size()); }
    // Moves the newest step of `from` to `to`, exchanging it with the picture.
    bool Exchange(std::deque<UndoStep>& from, std::deque<UndoStep>& to, CPicture& picture, std::string& title);
    void Trim();

    std::size_t m_limit;
    std::size_t m_bytes = 0;
    std::deque<UndoStep> m_undo, m_redo;
    long m_dropped = 0;  // steps dropped from the old end: positions stay comparable
    long m_savedAt = 0;  // -1: the saved state can no longer be reached
};
