/*
 * Opens picture files by their ending, giving null instead of throwing a CTextException. ReadAhead
 * keeps at most one background read: after each Take it starts reading the next item with a path.
 * Take uses that read only when it is for the asked item; otherwise it reads on the caller's
 * thread.
 */
#include "core/compositing/read_ahead.h"

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"

std::unique_ptr<CPicture> OpenPictureOrNull(const std::string& path) {
    auto p = std::make_unique<CPicture>();
    try {
        OpenPictureFile(path, *p);
    } catch (const CTextException&) {
        // Only CTextException becomes null; other exceptions still propagate.
        return nullptr;
    }
    return p;
}

namespace {

std::unique_ptr<CPicture> ReadQuietly(const std::string& path) {
    QuietProgressScope quiet;
    return OpenPictureOrNull(path);
}

}  // namespace

ReadAhead::ReadAhead(std::vector<std::string> paths) : m_paths(std::move(paths)) { Start(0); }

ReadAhead::~ReadAhead() {
    // Waits so the background read does not outlive the object.
    if (m_pending.valid()) m_pending.wait();
}

std::unique_ptr<CPicture> ReadAhead::Take(std::size_t i) {
    std::unique_ptr<CPicture> out;
    if (m_pending.valid() && m_next == i) out = m_pending.get();
    else if (i < m_paths.size() && !m_paths[i].empty()) out = ReadQuietly(m_paths[i]);
    Start(i + 1);
    return out;
}

void ReadAhead::Start(std::size_t from) {
    while (from < m_paths.size() && m_paths[from].empty()) ++from;
    // Nothing is started past the end or when the wanted item is already being read.
    if (from >= m_paths.size() || (m_pending.valid() && m_next == from)) return;
    // The earlier result is waited for and then thrown away.
    if (m_pending.valid()) m_pending.wait();  // an item the caller skipped
    m_next = from;
    m_pending = std::async(std::launch::async, ReadQuietly, m_paths[from]);
}
