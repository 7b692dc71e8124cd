#include "core/compositing/frame_cache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A folder on a disk: a scratch file in memory (tmpfs) would hold every
// frame in RAM and defeat the memory limit. TMPDIR when it is set (and only
// it: the user chose it), else the usual folders for large temporary files;
// empty when none qualifies.
std::string TemporaryFolder() {
    std::vector<std::string> candidates{"/var/tmp", "/tmp"};
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) candidates = {dir};
    for (const std::string& dir : candidates) {
        struct statfs fs;
        if (statfs(dir.c_str(), &fs) == 0 && fs.f_type != TMPFS_MAGIC) return dir;
    }
    return {};
}

// Whole transfers despite short reads and writes: `io` is pread or pwrite.
template <class Io, class Byte>
bool TransferAll(Io io, int fd, Byte* p, std::size_t bytes, std::uint64_t offset) {
    while (bytes > 0) {
        const ssize_t n = io(fd, p, bytes, off_t(offset));
        if (n <= 0) return false;
        p += n;
        bytes -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t bytes, std::uint64_t offset) {
    return TransferAll(pwrite, fd, static_cast<const char*>(data), bytes, offset);
}

bool ReadAll(int fd, void* data, std::size_t bytes, std::uint64_t offset) {
    return TransferAll(pread, fd, static_cast<char*>(data), bytes, offset);
}

// Rows first … first + count − 1 lie one after another in memory.
bool Contiguous(Sample* const* rows, int first, int count, int width) {
    for (int i = 1; i < count; ++i)
        if (rows[first + i] != rows[first] + std::size_t(i) * width) return false;
    return true;
}

}  // namespace

bool FitBand(CPicture& band, int width, int rows, int frameHeight) {
    const PictureHeader& b = band.Header();
    if (band.IsAllocated() && b.height >= rows && b.width == width) return true;
    band.Release();
    const int height = std::min(frameHeight, std::max(rows, kMinPictureSize));
    return band.Create(std::uint16_t(width), std::uint16_t(height), BW_IMAGE, false) != 0 &&
           band.AllocateLayers(false) == PR_OK;
}

FrameCache::FrameCache() {
    const std::string dir = TemporaryFolder();
    if (dir.empty()) return;  // strips read their exposures again instead
    m_fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // File systems without unnamed files: a named one, removed at once.
        std::string name = dir + "/veloriumxp-stack-XXXXXX";
        m_fd = mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0) unlink(name.c_str());
    }
}

FrameCache::~FrameCache() {
    if (m_fd >= 0) close(m_fd);
}

int FrameCache::Put(const CPicture& picture, int layer) {
    const PictureHeader& h = picture.Header();
    if (m_fd < 0 || !picture.IsAllocated() || layer >= h.layerCount) return -1;
    const std::size_t rowBytes = std::size_t(h.width) * sizeof(Sample);
    Sample* const* rows = h.layers[layer];
    if (Contiguous(rows, 0, h.height, h.width)) {
        if (!WriteAll(m_fd, rows[0], rowBytes * h.height, m_end)) return -1;
    } else {
        for (int y = 0; y < h.height; ++y)
            if (!WriteAll(m_fd, rows[y], rowBytes, m_end + rowBytes * std::uint64_t(y))) return -1;
    }
    m_frames.push_back({m_end, h.width, h.height, picture.ZeroPoint()});
    m_end += rowBytes * h.height;
    return int(m_frames.size()) - 1;
}

bool FrameCache::ReadRows(int index, int first, int count, CPicture& band) {
    if (m_fd < 0 || index < 0 || index >= int(m_frames.size())) return false;
    const Frame& f = m_frames[index];
    if (first < 0 || count <= 0 || first + count > f.height) return false;
    if (!FitBand(band, f.width, count, f.height)) return false;
    band.SetZeroPoint(f.zeroPoint);
    const std::size_t rowBytes = std::size_t(f.width) * sizeof(Sample);
    const std::uint64_t start = f.offset + std::uint64_t(first) * rowBytes;
    Sample* const* rows = band.Header().layers[0];
    if (Contiguous(rows, 0, count, f.width)) return ReadAll(m_fd, rows[0], rowBytes * count, start);
    for (int y = 0; y < count; ++y)
        if (!ReadAll(m_fd, rows[y], rowBytes, start + rowBytes * std::uint64_t(y))) return false;
    return true;
}
