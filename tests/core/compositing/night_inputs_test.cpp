// File patterns of a job's lists and the cache of calibration masters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/common/text_exception.h"
#include "core/compositing/file_patterns.h"
#include "core/compositing/master_cache.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Writes the text in binary, creating or replacing the file. The stream is a temporary that closes
// at the end of the statement, so the content is on disk before the next line.
void Touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p, std::ios::binary) << text; }

// Keeps only the file names, so the order can be compared without the temporary folder's path.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
}

TEST(FilePatterns, ExpandRelativeSortedByNameAndNumber) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "lights");
    // Mixed-case and mixed endings, a text file, and below a folder named like a picture. "*.fits"
    // must skip that folder.
    for (const char* n : {"l10.fits", "l2.fits", "l1.FITS", "notes.txt", "l3.fts"}) Touch(dir / "lights" / n);
    fs::create_directories(dir / "lights" / "sub.fits");  // a folder is no file
    const std::string base = dir.path().string();

    // The pattern matches "fits" by case here: l1.FITS and l3.fts stay out. Natural order puts l2
    // before l10.
    EXPECT_EQ(Names(ExpandFilePatterns({"lights/*.fits"}, base)), (std::vector<std::string>{"l2.fits", "l10.fits"}));
    // A folder: every picture in it, any case of ending; patterns in a list keep their order, no file twice.
    EXPECT_EQ(Names(ExpandFilePatterns({"lights"}, base)),
              (std::vector<std::string>{"l1.FITS", "l2.fits", "l3.fts", "l10.fits"}));
    // The explicit name comes first and the braces expand to both l1 and l2, each sorted within
    // its own pattern.
    EXPECT_EQ(Names(ExpandFilePatterns({"lights/l3.fts", "lights/l{1,2}.*"}, base)),
              (std::vector<std::string>{"l3.fts", "l1.FITS", "l2.fits"}));
    // l2.fits already came from the first pattern, so the wildcard adds only l10. The kept path is
    // the base joined with the relative name.
    const auto twice = ExpandFilePatterns({"lights/l2.fits", "lights/*.fits"}, base);
    EXPECT_EQ(Names(twice), (std::vector<std::string>{"l2.fits", "l10.fits"}));
    EXPECT_EQ(fs::path(twice[0]), dir / "lights" / "l2.fits");
    // Plain names stay as they are, existing or not; absolute names ignore the base.
    EXPECT_EQ(ExpandFilePatterns({"later.fts"}, base), std::vector<std::string>{(dir / "later.fts").string()});
    EXPECT_EQ(ExpandFilePatterns({"/abs/x.fts"}, base), std::vector<std::string>{"/abs/x.fts"});
}

TEST(FilePatterns, EmptyPatternOrFolderIsAnErrorNamingIt) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "empty");
    Touch(dir / "empty" / "readme.txt");
    const std::pair<std::string, std::string> cases[] = {
        {"darks/*.fits", "Das Muster \"darks/*.fits\" passt auf keine Datei!"},
        {"empty", "Im Ordner \"empty\" wurde kein Bild gefunden!"},
        {"", "Ein leerer Dateiname oder ein leeres Muster ist nicht erlaubt!"},
    };
    for (const auto& [item, message] : cases) {
        try {
            ExpandFilePatterns({item}, dir.path().string());
            // Reached only if nothing was thrown for this item.
            ADD_FAILURE() << item;
        } catch (const CTextException& e) {
            // The error text has to match exactly, including the pattern or folder it names.
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(FilePatterns, NaturalOrder) {
    // Each name must be less than every later one and no other. So a1 comes before a01, a number
    // before a following letter, and no name is less than itself.
    const std::vector<std::string> sorted = {"a", "a1", "a01", "a2", "a10", "a10b", "b", "b0"};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(NaturalNameLess(sorted[i], sorted[j]), i < j) << sorted[i] << " " << sorted[j];
}

TEST(MasterCache, RebuiltOnlyWhenInputsOrOptionsChange) {
    testsupport::TempDir dir;
    Touch(dir / "b1.fits", "one");
    Touch(dir / "b2.fits", "two");
    const std::string cache = (dir / "masters").string();
    MasterRecipe recipe{"bias", {(dir / "b1.fits").string(), (dir / "b2.fits").string()}, "median"};
    int builds = 0;
    // Writes into the temporary path that EnsureMaster hands over. The build count inside the
    // content shows which build produced the cached master.
    auto build = [&](const std::string& temp) {
        ++builds;
        Touch(temp, "master " + std::to_string(builds));
    };
    auto content = [&] {
        // The master of the recipe named "bias" sits as bias.fits in the cache folder.
        std::ifstream in(dir / "masters" / "bias.fits");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    EXPECT_TRUE(EnsureMaster(cache, recipe, build).rebuilt);
    EXPECT_FALSE(EnsureMaster(cache, recipe, build).rebuilt);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(content(), "master 1");

    // A touched input (same content, new time), other options, another input order, a lost master.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Touch(dir / "b2.fits", "two");
    EXPECT_TRUE(EnsureMaster(cache, recipe, build).rebuilt);
    recipe.options = "mean";
    EXPECT_TRUE(EnsureMaster(cache, recipe, build).rebuilt);
    // Inputs in another order count as a changed recipe, though the files are the same.
    std::swap(recipe.inputs[0], recipe.inputs[1]);
    EXPECT_TRUE(EnsureMaster(cache, recipe, build).rebuilt);
    fs::remove(dir / "masters" / "bias.fits");
    EXPECT_TRUE(EnsureMaster(cache, recipe, build).rebuilt);
    // Nothing changed since the last build, so the cached master is used. That makes five builds
    // in all.
    EXPECT_FALSE(EnsureMaster(cache, recipe, build).rebuilt);
    EXPECT_EQ(builds, 5);

    // A failed build keeps the master it had and leaves no temporary file.
    Touch(dir / "b1.fits", "changed");
    // The build writes a partial file and then throws. The exception reaches the caller, the
    // cached "master 5" stays, and no ".part" file is left behind.
    EXPECT_THROW(EnsureMaster(cache, recipe,
                              [](const std::string& temp) {
                                  Touch(temp, "half");
                                  throw CTextException("Platte voll");
                              }),
                 CTextException);
    EXPECT_EQ(content(), "master 5");
    for (const auto& e : fs::directory_iterator(dir / "masters"))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    // b1 changed and the failed build left no record, so the next call builds again.
    EXPECT_TRUE(EnsureMaster(cache, recipe, build).rebuilt);
}

}  // namespace
