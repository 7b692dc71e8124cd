#include "core/formats/byte_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

FileByteSource::FileByteSource(const std::string& path) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) return;
    // A folder opens on Linux but reads nothing; treat it as not openable.
    struct stat st {};
    if (::fstat(::fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

FileByteSource::~FileByteSource() {
    if (m_file) std::fclose(m_file);
}

std::size_t FileByteSource::Read(void* dest, std::size_t count) {
    return count ? std::fread(dest, 1, count, m_file) : 0;
}

bool FileByteSource::Seek(std::uint64_t offset) {
    if (offset > std::uint64_t(INT64_MAX)) return false;
    return ::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::size_t MemoryByteSource::Read(void* dest, std::size_t count) {
    if (m_pos >= m_size) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, m_size - m_pos);
    if (n) std::memcpy(dest, m_data + m_pos, n);
    m_pos += n;
    return n;
}

bool MemoryByteSource::Seek(std::uint64_t offset) {
    m_pos = offset;
    return true;
}
