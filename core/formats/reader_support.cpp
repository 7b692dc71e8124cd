/*
 * Wraps the picture calls that every reader repeats and turns their failure codes into
 * CTextException with the shared messages. Each lock class takes its mark in the constructor and
 * gives it back once, through Unlock or the destructor.
 */
#include "core/formats/reader_support.h"

#include "core/formats/header_text.h"

void DescribeGreyPicture(CPicture& picture, std::int64_t width, std::int64_t height) {
    if (width < kMinPictureSize || width > kMaxPictureSize || height < kMinPictureSize ||
        height > kMaxPictureSize)
        throw CTextException(readermsg::kBadSize);
    // The range check above makes the narrowing to 16 bits lossless; a refusal by Create itself is
    // also reported as a size error.
    if (picture.Create(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), BW_IMAGE, false) == 0)
        throw CTextException(readermsg::kBadSize);
}

void AllocatePicture(CPicture& picture) {
    if (picture.AllocateLayers(true) != PR_OK) throw CTextException(readermsg::kNoMemory);
}

InfoLock::InfoLock(CPicture& picture) : m_picture(picture) {
    if (picture.LockInfo(&m_info) != PR_OK) throw CTextException(readermsg::kInfoInUse);
}

void InfoLock::Unlock() {
    // A second Unlock, or the destructor after an explicit Unlock, returns here without releasing
    // the mark again.
    if (!m_info) return;
    m_info = nullptr;
    m_picture.UnlockInfo();
}

HeaderLock::HeaderLock(CPicture& picture) : m_picture(picture) {
    if (picture.LockHeader(&m_header) != PR_OK) throw CTextException(readermsg::kHeaderInUse);
    m_locked = true;
}

void HeaderLock::Unlock() {
    if (!m_locked) return;
    m_locked = false;
    m_picture.UnlockHeader();
}

void StoreSourcePath(ObservationInfo& info, const std::string& path) {
    CopyText(info.sourcePath, CutCharacters(path, kSourcePathLength, kSourcePathLength));
}

void StoreShortText(char (&dest)[9], const std::string& text) { CopyText(dest, CutCharacters(text, 8, 8)); }
