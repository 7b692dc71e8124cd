#pragma once
// Where a reader takes its bytes from: a file on disk or a block in memory
// (tests and fuzzing). Reads are positional; sequential Read/Seek sit on top
// for readers that walk a file front to back. Reads may deliver fewer bytes
// than asked for at the end of the data; the reader decides what that means.

#include <cstddef>
#include <cstdint>
#include <string>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes from `offset`; fewer (possibly 0) at the end.
    virtual std::size_t ReadAt(std::uint64_t offset, void* dest, std::size_t count) = 0;

    // Up to `count` bytes from the current position, which moves past them.
    std::size_t Read(void* dest, std::size_t count) {
        const std::size_t n = ReadAt(m_position, dest, count);
        m_position += n;
        return n;
    }
    // Moves to `offset` from the start (past the end too: reads there deliver nothing).
    bool Seek(std::uint64_t offset) {
        if (offset > std::uint64_t(INT64_MAX)) return false;
        m_position = offset;
        return true;
    }

private:
    std::uint64_t m_position = 0;
};

// A regular file opened for reading. IsOpen() is false when the path names
// no readable regular file; it is opened without blocking, so that a named
// pipe cannot hang the reader.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    std::size_t ReadAt(std::uint64_t offset, void* dest, std::size_t count) override;

private:
    int m_fd = -1;
};

// Bytes in memory, not copied; they must outlive the source.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
    std::size_t ReadAt(std::uint64_t offset, void* dest, std::size_t count) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};
