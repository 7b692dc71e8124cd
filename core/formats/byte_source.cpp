/*
 * Implements the positional reads behind ByteSource's Read and Seek. The file source loops over
 * pread until the count is met, and the memory source copies what lies inside its block. Both
 * report a short count at the end of the data instead of failing.
 */
#include "core/formats/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

FileByteSource::FileByteSource(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) return;
    // A folder or a device opens on Linux but is no picture file.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileByteSource::~FileByteSource() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t FileByteSource::ReadAt(std::uint64_t offset, void* dest, std::size_t count) {
    // Offsets above INT64_MAX do not fit a signed file offset.
    if (offset > std::uint64_t(INT64_MAX)) return 0;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, static_cast<char*>(dest) + done, count - done, off_t(offset + done));
        // An interrupted call is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file or an error: the rest is missing
        done += std::size_t(n);
    }
    return done;
}

std::size_t MemoryByteSource::ReadAt(std::uint64_t offset, void* dest, std::size_t count) {
    if (offset >= m_size) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, m_size - offset);
    if (n) std::memcpy(dest, m_data + offset, n);
    return n;
}
