/*
 * Keeps a single process-wide report in g_state and passes it to one sink. BeginProgress sets the
 * interval and range. StepProgress counts, and it tells the sink only on multiples of the
 * interval. EndProgress resets the state and tells the sink. While t_quiet is set on a thread, all
 * three return at once on that thread.
 */
#include "core/display/progress.h"

#include <algorithm>
#include <cstdio>

namespace {
ProgressSink* g_sink = nullptr;
ProgressState g_state;
thread_local bool t_quiet = false;
}  // namespace

QuietProgressScope::QuietProgressScope() : m_previous(t_quiet) { t_quiet = true; }
QuietProgressScope::~QuietProgressScope() { t_quiet = m_previous; }

ProgressSink* SetProgressSink(ProgressSink* sink) {
    ProgressSink* old = g_sink;
    g_sink = sink;
    return old;
}

std::string FormatProgressLabel(const std::string& text, int percent) {
    // The first call, with a null buffer, only measures the length. The second writes into the
    // string; size + 1 leaves room for the terminator that std::string already holds. "%2.0i"
    // prints 0 as two blanks.
    const int n = std::snprintf(nullptr, 0, "   %s  %2.0i%% ", text.c_str(), percent);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, "   %s  %2.0i%% ", text.c_str(), percent);
    return out;
}

void BeginProgress(const std::string& text, int total, int minStep, int barSize, int pane) {
    if (t_quiet) return;
    // A running report is ended first, so the sink always sees End before the next Begin.
    EndProgress();
    // Total 500 with minStep 1 gives interval 5 and range 100. Total 10 is raised to 30, giving
    // interval 1 and range 30.
    total = std::max(total, 30);
    int interval = std::max(total / 100, minStep);
    interval = std::clamp(interval, 1, total);
    g_state.running = true;
    g_state.text = text;
    g_state.total = total;
    g_state.interval = interval;
    g_state.count = 0;
    g_state.range = total / interval;
    g_state.label = FormatProgressLabel(text, 0);
    if (g_sink) g_sink->Begin(g_state.label, g_state.range, barSize, pane);
}

void StepProgress() {
    if (t_quiet || !g_state.running) return;
    ++g_state.count;
    if (g_state.count % g_state.interval == 0) {
        g_state.label = FormatProgressLabel(
            g_state.text, static_cast<int>(static_cast<long long>(g_state.count) * 100 / g_state.total));
        if (g_sink) g_sink->Advance(g_state.label, g_state.count / g_state.interval);
    }
}

void EndProgress() {
    if (t_quiet || !g_state.running) return;
    g_state = ProgressState{};
    if (g_sink) g_sink->End();
}

const ProgressState& CurrentProgress() { return g_state; }

