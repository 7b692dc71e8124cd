/*
 * Keeps a built master file next to a text manifest that records the build options and each
 * input's size, modification time and absolute path. The master is rebuilt only when that text
 * changes. EnsureMaster compares the stored manifest with a freshly made one. On a mismatch it
 * lets the caller's build write a temporary file, renames that file over the master, and writes
 * the manifest last, once the master is in place.
 */
#include "core/compositing/master_cache.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/common/text_exception.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable manifest reads as empty, which never equals a manifest because every
    // manifest starts with its header line.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteTextAtomically(const fs::path& path, const std::string& text) {
    const fs::path temp = path.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the check, so a failed write shows up in the stream state instead of
        // being lost when the file closes.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw CTextException("Die Datei " + path.string() + " konnte nicht geschrieben werden!");
        }
    }
    std::error_code ec;
    // The rename replaces the old manifest in one step, so a reader sees either the old file or
    // the complete new one.
    fs::rename(temp, path, ec);
    if (ec) throw CTextException("Die Datei " + path.string() + " konnte nicht geschrieben werden!");
}

}  // namespace

std::string MasterManifest(const MasterRecipe& recipe) {
    std::ostringstream m;
    m << "VeloriumXP-Master 1\n";
    m << "options " << recipe.options << "\n";
    for (const std::string& input : recipe.inputs) {
        std::error_code ec;
        const fs::path p = fs::absolute(input, ec);
        // A missing input records −1 for both size and time, so its later arrival changes the
        // manifest and forces a rebuild.
        long long size = -1, time = -1;
        const auto s = fs::file_size(p, ec);
        if (!ec) size = static_cast<long long>(s);
        const auto t = fs::last_write_time(p, ec);
        if (!ec) time = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        // Inputs are listed in recipe order, so reordering them also changes the manifest.
        m << "input " << size << " " << time << " " << p.lexically_normal().string() << "\n";
    }
    return m.str();
}

CachedMaster EnsureMaster(const std::string& folder, const MasterRecipe& recipe,
                          const std::function<void(const std::string& tempPath)>& build) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw CTextException("Der Ordner für die Masterbilder " + folder + " konnte nicht angelegt werden!");
    const fs::path master = fs::path(folder) / (recipe.name + ".fits");
    const fs::path manifest = fs::path(folder) / (recipe.name + ".manifest");
    const std::string wanted = MasterManifest(recipe);
    CachedMaster out{master.string(), false};
    // The master is reused only when it is a regular file and the stored manifest matches the new
    // one character for character.
    if (fs::is_regular_file(master, ec) && ReadText(manifest) == wanted) return out;

    // The process id in the temporary name keeps concurrent runs from writing to the same file.
    const fs::path temp = fs::path(folder) / (recipe.name + ".part-" + std::to_string(::getpid()) + ".fits");
    try {
        build(temp.string());
        fs::rename(temp, master, ec);
        if (ec) throw CTextException("Das Masterbild " + master.string() + " konnte nicht gespeichert werden!");
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    WriteTextAtomically(manifest, wanted);
    out.rebuilt = true;
    return out;
}
