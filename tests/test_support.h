#pragma once
// Helpers shared by the tests: temporary folders, the third-party corpus, and
// running external judges (fitsverify, astropy).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system's temp folder, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("velorium_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline bool RunningInCi() { return std::getenv("CI") != nullptr; }

// A file of the third-party corpus. When the corpus is missing the test is
// skipped visibly, except under CI, where a missing corpus is a failure.
inline fs::path CorpusFile(const std::string& relative) { return fs::path(VELORIUM_TESTDATA_DIR) / relative; }

#define VELORIUM_REQUIRE_CORPUS(path)                                                   \
    do {                                                                                \
        if (!std::filesystem::exists(path)) {                                           \
            if (testsupport::RunningInCi()) FAIL() << "corpus file missing: " << (path); \
            GTEST_SKIP() << "corpus file missing: " << (path);                         \
        }                                                                               \
    } while (0)

// Runs a shell command and returns its exit status and combined output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace testsupport
