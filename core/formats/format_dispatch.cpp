#include "core/formats/format_dispatch.h"

#include <algorithm>
#include <cctype>

#include "core/common/text_exception.h"
#include "core/formats/fits_reader.h"
#include "core/formats/fits_writer.h"

const std::vector<PictureFormat>& PictureFormats() {
    static const std::vector<PictureFormat> formats = {
        {"FITS", {".fts", ".fit", ".fits"}, ReadFitsFile, SaveFitsFile},
    };
    return formats;
}

std::string TrimTrailingBlanks(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == ' ') --end;
    return path.substr(0, end);
}

namespace {
bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), text.end() - ending.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}
}  // namespace

const PictureFormat* FindPictureFormat(const std::string& path) {
    const std::string trimmed = TrimTrailingBlanks(path);
    for (const PictureFormat& format : PictureFormats())
        for (const std::string& ending : format.endings)
            if (EndsWithIgnoringCase(trimmed, ending)) return &format;
    return nullptr;
}

void OpenPictureFile(const std::string& path, CPicture& picture) {
    const std::string trimmed = TrimTrailingBlanks(path);
    const PictureFormat* format = FindPictureFormat(trimmed);
    if (!format) throw CTextException("Unbekanntes oder Falsches Dateiformat !");
    format->read(trimmed, picture);
}
