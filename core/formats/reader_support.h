#pragma once
// Steps every image reader takes in the same way: describing and allocating
// the picture with the program's messages, and holding the picture's
// header and info marks for exactly the time a reader writes through them.

#include <cstdint>
#include <string>

#include "core/common/text_exception.h"
#include "core/image/picture.h"

namespace readermsg {
inline constexpr const char* kCannotOpen = "Datei konnte nicht geöffnet werden!";
inline constexpr const char* kBadSize = "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!";
inline constexpr const char* kNoMemory = "Nicht genügend Speicherplatz vorhanden!";
inline constexpr const char* kHeaderInUse = "Unerwarteter Fehler: Code 00011";
inline constexpr const char* kInfoInUse = "Unerwarteter Fehler: Code 00012";
}  // namespace readermsg

// Create for a grey picture without overlay. The sizes are the values as the
// file gives them: they are checked before they are narrowed to 16 bits, so a
// width of 65546 is a size error and not a width of 10.
void DescribeGreyPicture(CPicture& picture, std::int64_t width, std::int64_t height);

// AllocateLayers; every sample starts at 0.
void AllocatePicture(CPicture& picture);

// The picture's observation record, marked in use while the object lives.
class InfoLock {
public:
    explicit InfoLock(CPicture& picture);
    ~InfoLock() { Unlock(); }
    InfoLock(const InfoLock&) = delete;
    InfoLock& operator=(const InfoLock&) = delete;
    ObservationInfo* operator->() const { return m_info; }
    void Unlock();

private:
    CPicture& m_picture;
    ObservationInfo* m_info = nullptr;
};

// A copy of the picture's header (its row tables reach the samples), the
// header marked in use while the object lives.
class HeaderLock {
public:
    explicit HeaderLock(CPicture& picture);
    ~HeaderLock() { Unlock(); }
    HeaderLock(const HeaderLock&) = delete;
    HeaderLock& operator=(const HeaderLock&) = delete;
    const PictureHeader& Header() const { return m_header; }
    Sample* Row(int y) const { return m_header.layers[0][y]; }
    void Unlock();

private:
    CPicture& m_picture;
    PictureHeader m_header;
    bool m_locked = false;
};

// The path as the picture's source path, cut to the buffer without splitting
// a character.
void StoreSourcePath(ObservationInfo& info, const std::string& path);

// A text (UTF-8) into one of the short date/time buffers (8 characters).
void StoreShortText(char (&dest)[9], const std::string& text);
