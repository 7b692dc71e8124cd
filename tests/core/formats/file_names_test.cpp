/*
 * Checks the file name SuggestFileName proposes from a picture title. Characters that file names
 * cannot hold become underscores. A path, a leading dot or surrounding whitespace is dropped, and
 * a title left empty gets a default stem. A known ending is kept, while an unknown one is replaced
 * by the proposal's first ending. Long titles are cut on a UTF-8 character boundary.
 */
#include <gtest/gtest.h>

#include "core/formats/file_names.h"

namespace {

TEST(SuggestFileName, TitlesBecomeSafeNamesWithOneEnding) {
    const FileNameProposal fits{".fts", {".fts", ".fit", ".fits"}};
    const FileNameProposal bmp{".bmp", {}};
    struct Case { const char* title; const FileNameProposal& proposal; const char* name; };
    // A suffix in angle brackets becomes "_" plus its text. ".fits" and ".FIT" stay with their
    // case because the proposal lists them, while ".ST7" and an inner ".png" are replaced. A
    // proposal with no ending leaves the title bare.
    const Case cases[] = {
        {"frame0.fts<Dunkelkorr.>", fits, "frame0_Dunkelkorr.fts"},
        {"frame0.FITS<Dunkel+Flatkorr.>", fits, "frame0_Dunkel+Flatkorr.fts"},
        {"m13.fits", fits, "m13.fits"},
        {"m13.FIT", fits, "m13.FIT"},
        {"m13.fits", bmp, "m13.bmp"},
        {"Komposit", fits, "Komposit.fts"},
        {"Unscharf Maskiert", bmp, "Unscharf Maskiert.bmp"},
        {"m31_jpg", fits, "m31_jpg.fts"},
        {"guide.ST7", fits, "guide.fts"},
        {"bild.png.fts", fits, "bild.fts"},
        {"v1.2 test", fits, "v1.2 test.fts"},
        {"a/b\\c:d*e?f\"g|h", fits, "a_b_c_d_e_f_g_h.fts"},
        {"../../etc/passwd", fits, "etc_passwd.fts"},
        {".versteckt", fits, "versteckt.fts"},
        {"Zeile\n2\t", fits, "Zeile_2.fts"},
        {"<>", fits, "Bild.fts"},
        {"", bmp, "Bild.bmp"},
        {"Rot-Anteil", FileNameProposal{}, "Rot-Anteil"},
    };
    for (const Case& c : cases) EXPECT_EQ(SuggestFileName(c.title, c.proposal), c.name) << c.title;
}

TEST(SuggestFileName, LongTitlesAreCutWithoutSplittingACharacter) {
    std::string title;
    for (int i = 0; i < 150; ++i) title += "ä";  // two bytes each
    const std::string name = SuggestFileName(title, {".fts", {}});
    // The 150 two-byte letters make 300 bytes. The name is cut to 196 bytes, 98 whole letters,
    // plus ".fts", so no letter is split.
    EXPECT_EQ(name.size(), 196u + 4u);
    EXPECT_EQ(name.substr(0, 4), "ää");
    EXPECT_EQ(name.substr(name.size() - 6), "ä.fts");
}

}  // namespace
