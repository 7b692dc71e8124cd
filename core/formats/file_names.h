#pragma once
// File names offered in the save and export dialogs. They are made from the
// window title, which may carry anything ("frame0.fts<Dunkelkorr.>"); a file
// name must not.

#include <string>
#include <vector>

struct FileNameProposal {
    std::string ending;                    // appended, with its dot (".fts"); empty: none
    std::vector<std::string> keepEndings;  // lower case, with the dot: a title ending so keeps it
};

// The title made safe as a file name: characters that file systems or shells
// treat specially (/ \ : * ? " < > | and control characters) separate words,
// which are joined with "_"; a picture file ending at the end of a word is
// dropped, so that no ending is doubled; blanks and dots around words go (no
// hidden file); the name is cut to 200 bytes without splitting a character.
// Then `proposal.ending` is appended, unless the title ends with one of
// `proposal.keepEndings` ("m13.fits" stays "m13.fits" when saving as FITS).
// An empty result becomes "Bild".
std::string SuggestFileName(const std::string& title, const FileNameProposal& proposal);
