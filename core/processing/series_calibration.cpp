/*
 * Corrects single lights with bias, dark, flat and defect-map masters, and runs that correction
 * over a series as a three-stage pipeline. CalibrateSeries keeps one std::async read of the next
 * item and one std::async write of the previous result in flight while the current picture is
 * corrected on the calling thread. Every failure, whether from reading, CalibrateLight or the
 * writer, becomes a SeriesFailure entry, and the loop goes on with the next item. A write's error
 * is collected only when the next write is about to start or after the loop, so it can land after
 * later items' read or correction failures.
 */
#include "core/processing/series_calibration.h"

#include <omp.h>

#include <future>
#include <memory>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"

namespace {

// Result of one background read: either a picture or, with picture null, the text of the
// CTextException that stopped it.
struct Loaded {
    std::unique_ptr<CPicture> picture;
    std::string error;
};

// Runs on the loader thread, with the reader's own progress kept quiet. Only CTextException is
// caught; any other exception is stored in the future and rethrown by next.get() in
// CalibrateSeries.
Loaded Load(const std::string& path) {
    QuietProgressScope quiet;
    Loaded out;
    out.picture = std::make_unique<CPicture>();
    try {
        OpenPictureFile(path, *out.picture);
    } catch (const CTextException& e) {
        // The half-filled picture is dropped, so a null picture is what tells the caller the read
        // failed.
        out.picture.reset();
        out.error = e.what();
    }
    return out;
}

}  // namespace

// Masters count only when their params flag is set. `used` is fixed before the bias branch clears
// dark, so DarkFlatCorrect still runs for the flat and addend after a bias or scaled-dark
// subtraction.
std::string CalibrateLight(CPicture& light, const LightCalibration& c) {
    const CPicture* dark = c.params.useDark ? c.dark : nullptr;
    const CPicture* flat = c.params.useFlat ? c.flat : nullptr;
    const bool used = dark || flat;
    if (c.defects) {
        // A defect map that does not fit the light stops everything before any pixel is touched.
        if (std::string problem = DefectMapMismatch(light, *c.defects); !problem.empty()) return problem;
    }
    // A bias, or a dark that must be scaled by exposure, goes through SubtractBiasDark instead of
    // the dark path of DarkFlatCorrect.
    if (c.bias || (dark && c.scaleDark)) {
        BiasDarkParams p{c.bias, dark, 1.0};
        if (dark && c.scaleDark) {
            // A zero scale is reported as a missing exposure time rather than subtracting an
            // unscaled dark.
            p.darkScale = DarkScaleFor(light, *dark);
            if (p.darkScale == 0.0) return "Für die Skalierung des Dunkelstrombilds fehlt eine Belichtungszeit!";
        }
        // Checked before anything changes: the flat must fit as well.
        if (PictureResult r = CheckDarkFlat(light, nullptr, flat)) return DarkFlatMessage(r);
        // The dark is subtracted in place here and then cleared, so the following DarkFlatCorrect
        // applies neither it nor the dark divisor a second time.
        if (PictureResult r = SubtractBiasDark(light, p, light.ZeroPoint())) return DarkFlatMessage(r);
        dark = nullptr;
    }
    // As the correction command: the addend comes with a dark or a flat only.
    if (used)
        if (PictureResult r = DarkFlatCorrect(light, dark, flat, c.params.flatFactor, c.params.darkDivisor, c.params.addend))
            return DarkFlatMessage(r);
    // Defect pixels are replaced last, on the already corrected values.
    if (c.defects) ApplyDefectMap(light, *c.defects);
    return {};
}

// The suffix comes from the flags and master pointers, so a dark subtracted through the bias path
// still counts as a dark correction.
std::string CalibrateTitledLight(CPicture& light, std::string& title, const LightCalibration& c) {
    std::string failure = CalibrateLight(light, c);
    if (failure.empty()) title += DarkFlatTitleSuffix(c.params.useDark && c.dark, c.params.useFlat && c.flat);
    return failure;
}

std::vector<SeriesFailure> CalibrateSeries(const std::vector<SeriesItem>& items, const SeriesCalibration& c) {
    std::vector<SeriesFailure> failures;
    const CPicture* flat = c.params.useFlat ? c.flat : nullptr;
    // A copy of the base part, so the automatic flat factor can be filled in without touching the
    // caller's parameters; the write callback stays on c.
    LightCalibration light = c;
    // A one-layer flat has one automatic factor for every exposure: work it out once.
    if (light.params.flatFactor == 0.0f && flat && flat->IsAllocated() && flat->Header().layerCount == 1)
        light.params.flatFactor = FlatMean(*flat, 0);

    ProgressScope progress("Dunkelstrom/Flatfield", int(items.size()));
    std::future<Loaded> next;
    // The first read starts before the loop; each iteration waits for the current read and then
    // starts the following one.
    if (!items.empty()) next = std::async(std::launch::async, Load, items[0].input);
    std::future<std::string> writing;
    std::string writingPath;
    // Waits for the pending write and records its error under the output path saved when it
    // started. valid() is false before the first write and after get(), so extra calls do nothing.
    auto finishWrite = [&] {
        if (!writing.valid()) return;
        const std::string error = writing.get();
        if (!error.empty()) failures.push_back({writingPath, error});
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        Loaded current = next.get();
        if (i + 1 < items.size()) next = std::async(std::launch::async, Load, items[i + 1].input);
        progress.Step();
        // A failed read is reported under the input path and never reaches correction or writing.
        if (!current.picture) {
            failures.push_back({items[i].input, current.error});
            continue;
        }
        std::string problem;
        {
            QuietProgressScope quiet;  // the series has its own bar
            // Reading and writing already keep the other cores busy; a team
            // of threads waiting at each row block's barrier for a core would
            // cost more than it gains.
            const int threads = omp_get_max_threads();
            // The thread count is put back afterwards so later parallel work on this thread gets
            // its usual team.
            omp_set_num_threads(1);
            problem = CalibrateLight(*current.picture, light);
            omp_set_num_threads(threads);
        }
        if (!problem.empty()) {
            failures.push_back({items[i].input, problem});
            continue;
        }
        // The previous write must end before this one starts, which keeps the writer's calls one
        // at a time.
        finishWrite();
        writingPath = items[i].output;
        // The picture moves into a shared_ptr so the lambda, which std::async holds on to, owns it
        // after current goes out of scope.
        std::shared_ptr<CPicture> picture(std::move(current.picture));
        // c is captured by reference; the final finishWrite makes sure the write is over before c
        // can go away.
        writing = std::async(std::launch::async, [picture, path = items[i].output, &c]() -> std::string {
            QuietProgressScope quiet;
            try {
                c.write(path, *picture);
            } catch (const CTextException& e) {
                return e.what();
            }
            return {};
        });
    }
    // Collects the last write, so no background write outlives the call.
    finishWrite();
    return failures;
}
