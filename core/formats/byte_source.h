#pragma once
// Where a reader takes its bytes from: a file on disk or a block in memory
// (tests and fuzzing). Reads may deliver fewer bytes than asked for at the
// end of the data; the reader decides what a short read means.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `count` bytes to `dest`; returns how many were delivered.
    virtual std::size_t Read(void* dest, std::size_t count) = 0;
    // Moves to `offset` from the start; false when the source cannot seek there.
    virtual bool Seek(std::uint64_t offset) = 0;
};

// A file opened for reading. IsOpen() is false when the path names no
// readable regular file.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    std::size_t Read(void* dest, std::size_t count) override;
    bool Seek(std::uint64_t offset) override;

private:
    std::FILE* m_file = nullptr;
};

// Bytes in memory, not copied; they must outlive the source. Seeking past the
// end is allowed (a file allows it too); reads there deliver nothing.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t Read(void* dest, std::size_t count) override;
    bool Seek(std::uint64_t offset) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint64_t m_pos = 0;
};
