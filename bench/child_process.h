#pragma once
// Whole-process measurements for the benchmarks that compare us with other
// programs: each run happens in a child process, so that its wall time and
// peak resident memory (the counter peak_MB) are its own. Our rows fork and
// call the core; a peer's rows exec its command line with output discarded.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace benchchild {

struct ChildRun {
    double seconds = -1;
    double peakMB = 0;
    double cpuSeconds = 0;  // user + system: less disturbed than wall time on a busy machine
};

// Runs `body` (returning the exit status) in a child process.
template <class Fn>
ChildRun InChild(Fn&& body) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    ChildRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

// Runs a command line (argv[0] looked up on PATH), stdout and stderr discarded.
inline ChildRun Exec(const std::vector<std::string>& argv) {
    return InChild([&] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        return 127;
    });
}

// A Siril script of bench/ with @WORK@ replaced by `work`, and any further
// placeholders ("@DATA@" …) by their values.
inline std::string SirilScript(const std::string& sourceDir, const std::string& name, const std::string& work,
                               std::vector<std::pair<std::string, std::string>> values = {}) {
    std::ifstream in(sourceDir + "/bench/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    values.emplace_back("@WORK@", work);
    for (const auto& [key, value] : values)
        for (std::size_t at; (at = script.find(key)) != std::string::npos;) script.replace(at, key.size(), value);
    return script;
}

// One run of the Siril script `name` of bench/ in a fresh folder `work`
// holding links to `files` of the folder `from`.
inline ChildRun RunSirilScript(const std::string& sourceDir, const std::string& name, const std::filesystem::path& work,
                               const std::filesystem::path& from, const std::vector<std::string>& files) {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    for (const std::string& f : files) std::filesystem::create_symlink(from / f, work / f);
    std::ofstream(work / "run.ssf") << SirilScript(sourceDir, name, work.string());
    return Exec({"siril-cli", "-s", (work / "run.ssf").string()});
}

inline bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// False, with the row marked, when the peer `program` is not installed.
inline bool PeerInstalled(benchmark::State& state, const std::string& program) {
    if (Installed(program)) return true;
    state.SkipWithError((program + " not installed").c_str());
    return false;
}

// Manual time and peak memory of one run; a failed run marks the row.
inline void Report(benchmark::State& state, const ChildRun& r) {
    if (r.seconds < 0) {
        state.SkipWithError("run failed");
        return;
    }
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = r.peakMB;
    state.counters["cpu_s"] = r.cpuSeconds;
}

}  // namespace benchchild
