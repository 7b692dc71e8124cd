// Black-box tests of veloriumxp-cli info and convert on SBIG and OES camera files.
#include <gtest/gtest.h>

#include <fstream>

#include "core/formats/format_dispatch.h"
#include "tests/core/formats/oes_test_file.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

using clitest::Cli;

// Writes the raw bytes; the temporary stream is flushed and closed at the end of the statement.
void WriteFile(const std::filesystem::path& path, const oestest::Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each expected piece only has to appear somewhere in the output, in any order.
void ExpectLines(const std::string& output, const std::vector<std::string>& lines) {
    for (const auto& line : lines) EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

TEST(CliCamera, InfoOnAnOesFile) {
    testsupport::TempDir dir;
    oestest::OesHeader h;
    h.width = 772;
    h.height = 290;
    h.bytes = 4;
    h.isSigned = 1;
    h.type = 34;
    h.flags = 0x11;  // dates and exposure, no pixel size: the size gives 8 × 16 µm
    // The date is packed as 512 × year + 32 × month + day for 2004-03-15, which info prints as
    // 15/03/04.
    h.date = 512.0f * 2004 + 32 * 3 + 15;
    // 3725 seconds is 1 h 2 min 5 s, the expected timeObs 01:02:05.
    h.time = 3725.0f;
    h.exposure = 60.0f;
    h.text = {"NGC 7000"};
    const auto path = dir / "nebula.AST";
    // The pixel data is all zeros, 772 × 290 samples of 4 bytes each.
    WriteFile(path, h.Build(oestest::Bytes(772 * 290 * 4, 0)));

    const auto result = RunCommand(Cli("info --json " + ShellQuote(path.string())));
    ASSERT_EQ(result.status, 0) << result.output;
    ExpectLines(result.output, {"\"type\": \"BW_IMAGE\"", "\"width\": 772", "\"height\": 290", "\"pixelWidth\": 8",
                                "\"pixelHeight\": 16", "\"dateObs\": \"15/03/04\"", "\"timeObs\": \"01:02:05\"",
                                "\"exposureTime\": 60",
                                "\"comments\": [\"NGC 7000\", \"\", \"\", \"\", \"Quelle: OES-ast-Format, "
                                "Typcode=34,  Sign=1\"]"});
}

TEST(CliCamera, InfoAndConvertOnAnSbigFile) {
    const auto st7 = testsupport::CorpusFile("sbig/derived/SIMIMAGE_compressed.ST7");
    VELORIUM_REQUIRE_CORPUS(st7);
    // Plain info prints a text summary; each expected line is looked up as a substring.
    auto result = RunCommand(Cli("info " + ShellQuote(st7.string())));
    ASSERT_EQ(result.status, 0) << result.output;
    ExpectLines(result.output, {"BW_IMAGE (Graubild)", "765 x 510", "pixel size      9 x 9 um", "exposure        2200 s",
                                "black           1014 1014 1014", "white           1638 1638 1638",
                                "  Observer = Benoit Schillings"});

    // Saved as FITS, the picture reads back with the same samples.
    testsupport::TempDir dir;
    const std::string out = (dir / "simimage.fts").string();
    result = RunCommand(Cli("convert " + ShellQuote(st7.string()) + " " + ShellQuote(out)));
    ASSERT_EQ(result.status, 0) << result.output;
    CPicture a, b;
    OpenPictureFile(st7.string(), a);
    OpenPictureFile(out, b);
    ASSERT_EQ(b.Header().width, 765);
    // Counts the differing samples over the whole 765 × 510 frame.
    long long mismatches = 0;
    for (int y = 0; y < 510; ++y)
        for (int x = 0; x < 765; ++x) mismatches += a.Layer(0)[y][x] != b.Layer(0)[y][x];
    EXPECT_EQ(mismatches, 0);
}

TEST(CliCamera, DamagedCameraFiles) {
    testsupport::TempDir dir;
    oestest::Bytes sbig;
    const std::string header = "ST-7 Image\n\rWidth = 20\n\rHeight = 20\n\rEnd\n\r";
    sbig.assign(header.begin(), header.end());
    // The header is padded to 2048 bytes. 20 × 20 two-byte samples need 800 data bytes.
    sbig.resize(2048 + 100, 0);  // 100 of 800 data bytes: 2 whole rows
    WriteFile(dir / "cut.st7", sbig);
    oestest::OesHeader oes;
    oes.bytes = 3;
    // An OES file with 3-byte samples is not supported.
    WriteFile(dir / "odd.ast", oes.Build());

    // Short pixel data: the picture opens, a warning says what is missing.
    const std::string cut = (dir / "cut.st7").string();
    const auto opened = RunCommand(Cli("info " + ShellQuote(cut)));
    EXPECT_EQ(opened.status, 0) << opened.output;
    // With 2 of 20 rows present, 18 are missing. The picture still opens at its full size of 20 x
    // 20.
    ExpectLines(opened.output, {"Warnung: " + cut + ": " + MissingRowsMessage(18, 20), "20 x 20"});

    struct Case { std::string file, message; };
    for (const Case& c : {Case{"odd.ast", "Dieses OES-Datenformat wird nicht unterstützt!"},
                          Case{"missing.stx", "Datei konnte nicht geöffnet werden!"}}) {
        const auto result = RunCommand(Cli("info " + ShellQuote((dir / c.file).string())));
        EXPECT_EQ(result.status, 1) << c.file;
        // A failure prints exactly its message plus a newline and exits with 1.
        EXPECT_EQ(result.output, c.message + "\n") << c.file;
    }
}

}  // namespace
