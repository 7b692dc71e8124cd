/*
 * Keeps the undo and redo step lists, the byte total of their snapshots and the saved position. A
 * position is m_dropped plus the undo count, so dropping old steps keeps positions comparable with
 * m_savedAt.
 */
#include "core/image/undo_history.h"

namespace {
// Returned by reference when a list has no step.
const std::string kNone;
}

void UndoHistory::SetLimit(std::size_t bytes) {
    m_limit = bytes;
    Trim();
}

void UndoHistory::Record(UndoStep step) {
    // The saved state lay among the dropped redo steps: it is gone for good.
    if (m_savedAt > Position()) m_savedAt = -1;
    for (const UndoStep& s : m_redo) m_bytes -= s.snapshot.Bytes();
    m_redo.clear();
    m_bytes += step.snapshot.Bytes();
    m_undo.push_back(std::move(step));
    Trim();
}

void UndoHistory::Trim() {
    // Redo steps go first, then the oldest undo steps.
    while (m_bytes > m_limit && !m_redo.empty()) {
        // The front of redo is the farthest step; the state after it sits at Position() plus the
        // redo count.
        if (m_savedAt == Position() + long(m_redo.size())) m_savedAt = -1;
        m_bytes -= m_redo.front().snapshot.Bytes();
        m_redo.pop_front();
    }
    while (m_bytes > m_limit && !m_undo.empty()) {
        // Dropping the oldest undo step makes the state at position m_dropped unreachable.
        if (m_savedAt <= m_dropped) m_savedAt = -1;
        m_bytes -= m_undo.front().snapshot.Bytes();
        m_undo.pop_front();
        ++m_dropped;
    }
}

const std::string& UndoHistory::UndoName() const { return m_undo.empty() ? kNone : m_undo.back().name; }
const std::string& UndoHistory::RedoName() const { return m_redo.empty() ? kNone : m_redo.back().name; }

bool UndoHistory::Undo(CPicture& picture, std::string& title) { return Exchange(m_undo, m_redo, picture, title); }

bool UndoHistory::Redo(CPicture& picture, std::string& title) { return Exchange(m_redo, m_undo, picture, title); }

bool UndoHistory::Exchange(std::deque<UndoStep>& from, std::deque<UndoStep>& to, CPicture& picture,
                           std::string& title) {
    if (from.empty()) return false;
    UndoStep& step = from.back();
    const std::size_t before = step.snapshot.Bytes();
    if (!step.snapshot.ExchangeWith(picture)) return false;
    std::swap(title, step.title);
    // The snapshot now holds the picture's former part, so its size may differ. Trim may then drop
    // steps, the one just moved included.
    m_bytes = m_bytes - before + step.snapshot.Bytes();
    to.push_back(std::move(step));
    from.pop_back();
    Trim();
    return true;
}

void UndoHistory::Clear() {
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    if (m_savedAt != Position()) m_savedAt = -1;
    m_dropped = 0;
    // After clearing, the position is 0, so a saved state that matched the current one moves to 0.
    m_savedAt = m_savedAt == -1 ? -1 : 0;
}
