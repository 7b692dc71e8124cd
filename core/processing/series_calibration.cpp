#include "core/processing/series_calibration.h"

#include <omp.h>

#include <future>
#include <memory>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"

namespace {

struct Loaded {
    std::unique_ptr<CPicture> picture;
    std::string error;
};

Loaded Load(const std::string& path) {
    QuietProgressScope quiet;
    Loaded out;
    out.picture = std::make_unique<CPicture>();
    try {
        OpenPictureFile(path, *out.picture);
    } catch (const CTextException& e) {
        out.picture.reset();
        out.error = e.what();
    }
    return out;
}

}  // namespace

std::vector<SeriesFailure> CalibrateSeries(const std::vector<SeriesItem>& items, const SeriesCalibration& c) {
    std::vector<SeriesFailure> failures;
    const CPicture* dark = c.params.useDark ? c.dark : nullptr;
    const CPicture* flat = c.params.useFlat ? c.flat : nullptr;
    float flatFactor = c.params.flatFactor;
    // A one-layer flat has one automatic factor for every exposure: work it out once.
    if (flatFactor == 0.0f && flat && flat->IsAllocated() && flat->Header().layerCount == 1)
        flatFactor = FlatMean(*flat, 0);

    ProgressScope progress("Dunkelstrom/Flatfield", int(items.size()));
    std::future<Loaded> next;
    if (!items.empty()) next = std::async(std::launch::async, Load, items[0].input);
    std::future<std::string> writing;
    std::string writingPath;
    auto finishWrite = [&] {
        if (!writing.valid()) return;
        const std::string error = writing.get();
        if (!error.empty()) failures.push_back({writingPath, error});
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        Loaded current = next.get();
        if (i + 1 < items.size()) next = std::async(std::launch::async, Load, items[i + 1].input);
        progress.Step();
        if (!current.picture) {
            failures.push_back({items[i].input, current.error});
            continue;
        }
        PictureResult r;
        {
            QuietProgressScope quiet;  // the series has its own bar
            // Reading and writing already keep the other cores busy; a team
            // of threads waiting at each row block's barrier for a core would
            // cost more than it gains.
            const int threads = omp_get_max_threads();
            omp_set_num_threads(1);
            r = DarkFlatCorrect(*current.picture, dark, flat, flatFactor, c.params.darkDivisor, c.params.addend);
            omp_set_num_threads(threads);
        }
        if (r != DF_OK) {
            failures.push_back({items[i].input, DarkFlatMessage(r)});
            continue;
        }
        finishWrite();
        writingPath = items[i].output;
        std::shared_ptr<CPicture> picture(std::move(current.picture));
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
    finishWrite();
    return failures;
}
