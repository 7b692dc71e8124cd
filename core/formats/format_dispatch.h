#pragma once
// The one table of picture file formats: which reader opens a file and which
// writer saves one, chosen by the end of the file name (trailing blanks
// removed, compared ignoring case). New formats are new rows of the table in
// format_dispatch.cpp.

#include <string>
#include <vector>

#include "core/formats/header_text.h"  // TrimTrailingBlanks
#include "core/image/picture.h"

struct PictureFormat {
    const char* name;
    std::vector<std::string> endings;  // lower case, with the dot: ".fits"
    // Fills an empty picture from the file; throws CTextException.
    void (*read)(const std::string& path, CPicture& picture);
    // Saves the picture with the given display parameters, or null when the
    // format is only read; throws CTextException.
    void (*write)(const std::string& path, CPicture& picture, const ChannelParams& params);
};

const std::vector<PictureFormat>& PictureFormats();

// The format whose ending the path has, or null.
const PictureFormat* FindPictureFormat(const std::string& path);

// Opens `path` (trailing blanks removed) with the reader its ending names;
// every other file is decoded by the raster codec and becomes a grey or RGB
// picture. Throws CTextException with the reader's or the codec's message.
void OpenPictureFile(const std::string& path, CPicture& picture);
