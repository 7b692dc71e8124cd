// stack JOB.json OUT [--log FILE]: the composite builder without its dialogs,
// with the night plan's calibration and the log of every frame.
#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "cli/stack_job.h"
#include "cli/terminal_progress.h"
#include "core/compositing/night_plan.h"
#include "core/display/progress.h"

namespace {

// The builder's messages, which the program shows in boxes, go to stderr; a
// terminal sees one bar for the whole night.
struct StderrReporter : NightReporter {
    void Message(const std::string& text) override {
        if (m_drawn) m_bar.End();
        m_drawn = false;
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void Overall(int percent, const std::string& step) override {
        if (!m_terminal) return;
        if (!m_drawn) m_bar.Begin({}, 100, 0, 0);
        m_drawn = true;
        m_bar.Advance(FormatProgressLabel(step, percent), percent);
    }
    ~StderrReporter() override {
        if (m_drawn) m_bar.End();
    }

private:
    TerminalProgress m_bar;
    bool m_terminal = isatty(STDERR_FILENO) != 0;
    bool m_drawn = false;
};

}  // namespace

int RunStack(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--log"});
    args.RequirePositional(2);
    const NightJob job = ReadStackJob(args.positional[0]);
    const std::string out = args.positional[1];
    const std::string logPath = args.Get("--log").value_or(NightLogPath(out));
    NightResult result;
    {
        StderrReporter reporter;
        result = RunNight(job, reporter);
    }
    if (result.picture) SavePicture(out, *result.picture, ResultParams(*result.picture));
    WriteNightLog(logPath, result.log);
    return result.picture ? 0 : 1;
}
