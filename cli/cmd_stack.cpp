// stack JOB.json OUT: the composite builder without its dialogs.
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "cli/stack_job.h"
#include "core/analysis/auto_register.h"
#include "core/compositing/composite_engine.h"

namespace {

// The builder's messages, which the program shows in boxes, go to stderr.
struct StderrReporter : CompositeReporter {
    void Message(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

}  // namespace

int RunStack(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(2);
    StackJobFile file = ReadStackJob(args.positional[0]);
    StderrReporter reporter;
    if (file.autoRegister && !RegisterJob(file.job, *file.autoRegister, reporter).ok) return 1;
    if (file.refine) RefineJob(file.job, *file.refine);
    std::unique_ptr<CPicture> result = RunComposite(file.job, reporter);
    if (!result) return 1;
    SavePicture(args.positional[1], *result, ResultParams(*result));
    return 0;
}
