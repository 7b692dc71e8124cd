/*
 * Turns a window title into a proposed file name. SuggestFileName splits the title into words at
 * separator characters and trims each word. It strips trailing picture endings, which
 * PictureEnding recognises from the program's formats or the raster codec, and joins what is left
 * with "_". It then cuts the result to fit, together with the ending, into kMaxNameBytes.
 */
#include "core/formats/file_names.h"

#include <algorithm>
#include <cctype>

#include "core/formats/format_dispatch.h"
#include "core/formats/header_text.h"
#include "core/raster/raster_codec.h"

namespace {

// The limit counts the appended ending too: the name itself gets 200 minus the ending's bytes.
constexpr std::size_t kMaxNameBytes = 200;

bool IsSeparator(unsigned char c) {
    // Control characters and DEL separate words just as the listed characters do; two separators
    // in a row yield an empty word, which is skipped later.
    return c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The ending of `word` (".fts") when it names a picture file format, else empty.
std::string PictureEnding(const std::string& word) {
    const std::size_t dot = word.find_last_of('.');
    // A dot in the first position is no ending, so a word like ".fts" is not stripped.
    if (dot == std::string::npos || dot == 0) return {};
    const std::string ending = Lower(word.substr(dot));
    for (const PictureFormat& format : PictureFormats())
        if (std::find(format.endings.begin(), format.endings.end(), ending) != format.endings.end()) return ending;
    // The match uses the lower-cased ending, so ".FTS" counts as ".fts".
    return RasterFormatForExtension(ending) ? ending : std::string();
}

std::string TrimBlanksAndDots(const std::string& word) {
    const std::size_t first = word.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    return word.substr(first, word.find_last_not_of(" .") - first + 1);
}

}  // namespace

std::string SuggestFileName(const std::string& title, const FileNameProposal& proposal) {
    // Starts with one empty word so that the first characters have a word to go into.
    std::vector<std::string> words(1);
    for (char c : title) {
        if (IsSeparator(static_cast<unsigned char>(c)))
            words.emplace_back();
        else
            words.back() += c;
    }
    std::string name, kept;
    for (std::string word : words) {
        word = TrimBlanksAndDots(word);
        // Endings are dropped ("bild.png.fts" is "bild"); only the title's
        // own last one may stay, as it stands.
        bool hadEnding = false;
        // Endings are stripped repeatedly: "bild.png.fts" becomes "bild.png", then "bild".
        // hadEnding makes only the outermost ending decide what is kept.
        for (std::string ending = PictureEnding(word); !ending.empty(); ending = PictureEnding(word)) {
            // The ending keeps the title's own spelling, so "M13.FITS" keeps ".FITS".
            const std::string asWritten = word.substr(word.size() - ending.size());
            if (!hadEnding)
                kept = std::find(proposal.keepEndings.begin(), proposal.keepEndings.end(), ending) !=
                               proposal.keepEndings.end()
                           ? asWritten
                           : std::string();
            hadEnding = true;
            word = TrimBlanksAndDots(word.substr(0, word.size() - ending.size()));
        }
        // A later word without an ending clears kept, so only the title's final word can keep its
        // ending: in "m13.fits<Dunkelkorr.>" the word "Dunkelkorr" clears it.
        if (!hadEnding && !word.empty()) kept.clear();
        if (word.empty()) continue;
        if (!name.empty()) name += '_';
        name += word;
    }
    if (name.empty()) name = "Bild";
    const std::string ending = kept.empty() ? proposal.ending : kept;
    // The guard keeps room at 0 when the ending alone is longer than the limit.
    const std::size_t room = kMaxNameBytes > ending.size() ? kMaxNameBytes - ending.size() : 0;
    // Trimming again removes any blank or dot left at the end of the cut.
    name = TrimBlanksAndDots(CutCharacters(name, room, room));
    return (name.empty() ? std::string("Bild") : name) + ending;
}
