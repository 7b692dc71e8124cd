#pragma once
// The one table of picture file formats: which reader opens a file and which
// writer saves one. The end of the file name (trailing blanks removed,
// compared ignoring case) chooses first; the content confirms the choice or,
// when the ending is unknown or the content plainly belongs to another
// format, chooses instead. New formats are new rows of the table in
// format_dispatch.cpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/fits_reader.h"
#include "core/formats/header_text.h"  // TrimTrailingBlanks
#include "core/formats/read_warnings.h"
#include "core/image/picture.h"

struct PictureFormat {
    const char* name;
    std::vector<std::string> endings;  // lower case, with the dot: ".fits"
    // Content test on the first bytes of the file (at most kSniffBytes).
    bool (*sniff)(const std::uint8_t* data, std::size_t size);
    // The test checks a real signature (trusted over a name that says
    // otherwise) rather than only the plausibility of a header.
    bool signature;
    // Fills an empty picture from the file; throws CTextException. Faults
    // that still leave a picture go to `warnings` (may be null).
    void (*read)(const std::string& path, CPicture& picture, ReadWarnings* warnings);
    // Saves the picture with the given display parameters, or null when the
    // format is only read; throws CTextException.
    void (*write)(const std::string& path, CPicture& picture, const ChannelParams& params);
};

// How many leading bytes of a file the content tests see.
inline constexpr std::size_t kSniffBytes = 4096;

const std::vector<PictureFormat>& PictureFormats();

// The format whose ending the path has, or null.
const PictureFormat* FindPictureFormat(const std::string& path);

// The format that opens `path`: the one its ending names unless the content
// says otherwise, or one recognised by content; null means the raster codec.
// `head` holds the file's first bytes (kSniffBytes or fewer).
const PictureFormat* ChoosePictureFormat(const std::string& path, const std::uint8_t* head, std::size_t size);

// Opens `path` (trailing blanks removed) with the reader ChoosePictureFormat
// names; every other file is decoded by the raster codec and becomes a grey
// or RGB picture. Throws CTextException with the reader's or the codec's
// message. A damaged file that still gives a picture opens, and what is
// wrong with it is added to `warnings` (when given) for the user.
void OpenPictureFile(const std::string& path, CPicture& picture, ReadWarnings* warnings = nullptr);

// The rows of `path` for reading by range, when OpenPictureFile reads it
// with the FITS reader and its data is not compressed; null for every other
// file (and for one whose header the reader refuses).
std::unique_ptr<FitsRowReader> OpenFitsRowReader(const std::string& path);
