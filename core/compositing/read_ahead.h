#pragma once
// Reading picture files one ahead of their use: while the caller works on
// item i, item i + 1 (the next one with a path) is read on another thread.
// The reading thread reports no progress (the bar belongs to the caller).

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/image/picture.h"

// Opens a picture file by its ending; null when it cannot be read.
std::unique_ptr<CPicture> OpenPictureOrNull(const std::string& path);

class ReadAhead {
public:
    // paths[i] empty: item i is not read here.
    explicit ReadAhead(std::vector<std::string> paths);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The picture of item i, or null when it has no path or cannot be read;
    // starts reading the next item.
    std::unique_ptr<CPicture> Take(std::size_t i);

private:
    void Start(std::size_t from);

    std::vector<std::string> m_paths;
    std::size_t m_next = 0;
    std::future<std::unique_ptr<CPicture>> m_pending;
};
