/*
 * Turns file names, folders and wildcard patterns into picture paths, each listed once.
 * ExpandFilePatterns resolves relative items against the base folder. It reads a folder's regular
 * files whose endings the open dialog's preselected filter lists, and expands patterns with glob.
 * It sorts each item's files with NaturalNameLess and drops paths already taken. Empty items,
 * folders without pictures and patterns without matches throw; a plain name is passed on
 * unchecked.
 */
#include "core/compositing/file_patterns.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "core/common/text_exception.h"
#include "core/formats/file_filters.h"

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every ending the open dialog offers under "all supported formats".
bool IsPictureName(const fs::path& path) {
    // Built once, on the first call: a pattern "*.fits" yields ".fits", and patterns not starting
    // with '*' are skipped.
    static const std::vector<std::string> endings = [] {
        std::vector<std::string> out;
        const std::vector<FileFilter> filters = OpenFileFilters();  // kept alive for the loop
        for (const std::string& p : filters[kPreselectedOpenFilter].patterns)
            if (p.size() > 1 && p[0] == '*') out.push_back(p.substr(1));
        return out;
    }();
    const std::string name = Lower(path.filename().string());
    return std::any_of(endings.begin(), endings.end(), [&](const std::string& e) {
        // The name must be longer than the ending, so a file named just ".fits" does not count.
        return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    });
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::vector<std::string> FolderPictures(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // If the folder cannot be read, ec is set and the loop yields nothing; the listing order does
    // not matter because the caller sorts.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (IsRegularFile(e.path()) && IsPictureName(e.path())) out.push_back(e.path().string());
    return out;
}

std::vector<std::string> Matches(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    // No sorting here because the caller sorts; GLOB_BRACE expands "{a,b}". Any nonzero result,
    // including no match, leaves the list empty.
    const int r = glob(pattern.c_str(), GLOB_NOSORT | GLOB_BRACE, nullptr, &g);
    if (r == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i)
            if (IsRegularFile(g.gl_pathv[i])) out.emplace_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
}

}  // namespace

bool IsFilePattern(const std::string& item) { return item.find_first_of("*?[{") != std::string::npos; }

bool NaturalNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            // Compare the values without leading zeros: first by length, then digit by digit.
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Shorter digit run means smaller value: "img9" comes before "img10" because "9" has 1
            // digit and "10" has 2.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            // Equal values: fewer leading zeros first, so the order stays total.
            if (ie - i != je - j) return ie - i < je - j;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // When one name runs out, less remaining text sorts first, so "a" comes before "a1".
    return a.size() - i < b.size() - j;
}

std::vector<std::string> ExpandFilePatterns(const std::vector<std::string>& items, const std::string& baseFolder) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& item : items) {
        if (item.empty()) throw CTextException("Ein leerer Dateiname oder ein leeres Muster ist nicht erlaubt!");
        const fs::path p(item);
        const fs::path full = p.is_absolute() || baseFolder.empty() ? p : fs::path(baseFolder) / p;
        std::vector<std::string> files;
        std::error_code ec;
        // Folders are tested before patterns, so an existing folder whose name contains '*' is
        // read as a folder.
        if (fs::is_directory(full, ec)) {
            files = FolderPictures(full);
            if (files.empty())
                throw CTextException("Im Ordner \"" + item + "\" wurde kein Bild gefunden!");
        } else if (IsFilePattern(item)) {
            files = Matches(full.string());
            if (files.empty())
                throw CTextException("Das Muster \"" + item + "\" passt auf keine Datei!");
        } else {
            files.push_back(full.string());
        }
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return NaturalNameLess(a, b);
        });
        // seen spans all items, so a path matched again keeps its first position.
        for (std::string& f : files)
            if (seen.insert(f).second) out.push_back(std::move(f));
    }
    return out;
}
