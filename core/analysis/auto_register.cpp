/*
 * Registers each enabled exposure of a composite job against one reference image by matching
 * stars, then writes reference points back into the job's entries. RegisterJob finds the reference
 * and detects its stars. It registers the enabled entries of the lists up to the overall list and
 * of the overlay, then RejectByQuality drops exposures by FWHM. From stars lying inside every
 * accepted exposure it places n well-spread points, and maps them through each exposure's
 * transform into that entry's x/y arrays. Failed or rejected entries are disabled and reported.
 * The reference always comes first in out.entries, followed by the registered entries in queue
 * order.
 */
#include "core/analysis/auto_register.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/analysis/reference_pairs.h"
#include "core/display/progress.h"

namespace {

// Falls back from the entry's file name to the picture's source path, then to a fixed placeholder
// text.
std::string EntryName(const CompositeEntry& e, const CPicture* picture) {
    if (!e.file.empty()) return e.file;
    if (picture && picture->Info().sourcePath[0]) return picture->Info().sourcePath;
    return "geöffnetes Bild";
}

std::string Format(const char* format, double a, double b) {
    char text[200];
    // snprintf truncates anything beyond the 200-byte buffer.
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Leaves out the exposures beyond the FWHM limit and those outside the best
// X % by FWHM (ties keep the earlier entry).
void RejectByQuality(std::vector<EntryRegistration>& entries, const RegisterOptions& options) {
    std::vector<EntryRegistration*> ok;
    // Only successfully registered entries of a real list (list ≥ 0) are judged, so the reference
    // and overlay entries are never rejected here.
    for (auto& e : entries)
        if (!e.reference && e.list >= 0 && e.result.ok) ok.push_back(&e);
    // A limit of zero or less turns the FWHM check off.
    if (options.maxFwhm > 0.0f)
        for (EntryRegistration* e : ok)
            if (e->result.quality.fwhm > options.maxFwhm) {
                e->rejected = true;
                e->result.error = Format("ausgelassen: FWHM %.2f Pixel über der Grenze von %.2f Pixel!",
                                         e->result.quality.fwhm, options.maxFwhm);
            }
    if (options.keepBestPercent < 100.0f) {
        std::vector<EntryRegistration*> sorted = ok;
        std::stable_sort(sorted.begin(), sorted.end(), [](const EntryRegistration* a, const EntryRegistration* b) {
            return a->result.quality.fwhm < b->result.quality.fwhm;
        });
        // keep is rounded up: 50 % of 5 entries is 2.5, so 3 stay and the 2 with the largest FWHM
        // are rejected. A negative percentage counts as 0 and rejects every judged entry.
        const std::size_t keep =
            std::size_t(std::ceil(double(std::max(0.0f, options.keepBestPercent)) / 100.0 * double(sorted.size())));
        for (std::size_t i = keep; i < sorted.size(); ++i)
            if (!sorted[i]->rejected) {
                sorted[i]->rejected = true;
                sorted[i]->result.error = Format("ausgelassen: FWHM %.2f Pixel, nicht unter den besten %.0f %%!",
                                                 sorted[i]->result.quality.fwhm, options.keepBestPercent);
            }
    }
}

// Reference stars that land inside every registered exposure (5 pixels from
// the border), so that the points can be checked in each of them.
std::vector<RefPoint> CommonStars(const StarField& reference, const std::vector<const Registration*>& registered,
                                  const std::vector<std::pair<int, int>>& sizes) {
    std::vector<RefPoint> out;
    for (const Star& s : reference.stars) {
        if (!s.Usable()) continue;
        bool inside = true;
        // An empty list of registered exposures lets every usable star through, which RegisterJob
        // uses as a fallback.
        for (std::size_t k = 0; k < registered.size() && inside; ++k) {
            double u, v;
            registered[k]->transform.Apply(s.x, s.y, u, v);
            // Each star is mapped into each exposure and must lie at least 5 pixels from the low
            // edges and width − 6 or height − 6 at most on the high side.
            inside = u >= 5.0 && v >= 5.0 && u <= sizes[k].first - 6.0 && v <= sizes[k].second - 6.0;
        }
        if (inside) out.push_back({float(s.x), float(s.y)});
    }
    return out;
}

}  // namespace

// Summarises one detection: star count, median FWHM and background.
ExposureQuality FieldQuality(const StarField& field) {
    ExposureQuality q;
    q.stars = int(field.stars.size());
    q.fwhm = field.MedianFwhm();
    q.background = field.background;
    return q;
}

// Transform and ok come from the star match. On failure, error holds the matcher's failure text,
// while quality still carries the detection figures and the match counts.
Registration RegisterFields(const StarField& reference, const StarField& exposure, const MatchOptions& options) {
    Registration r;
    r.quality = FieldQuality(exposure);
    r.match = MatchStars(reference, exposure, options);
    r.quality.matched = int(r.match.pairs.size());
    r.quality.rms = r.match.rms;
    r.transform = r.match.transform;
    r.ok = r.match.Ok();
    if (!r.ok) r.error = MatchFailureText(r.match.failure, r.match, options);
    return r;
}

Registration RegisterExposure(const StarField& reference, const CPicture& exposure, const RegisterOptions& options) {
    return RegisterFields(reference, DetectStars(exposure, options.detection), options.matching);
}

std::string EntryMessage(const EntryRegistration& entry) { return entry.name + ": " + entry.result.error; }

JobRegistration RegisterJob(CompositeJob& job, const RegisterOptions& given, CompositeReporter& reporter) {
    JobRegistration out;
    RegisterOptions options = given;
    // The point count is clamped to 1..4 and chooses the transform model that the matcher fits.
    const int n = std::clamp(job.referencePoints, 1, 4);
    options.matching.model = ModelForPointCount(n);

    int refList = 0, refIndex = 0;
    StarField refField;
    std::string refName;
    {
        OpenedPicture ref;
        if (!FindCompositeReference(job, refList, refIndex, ref)) {
            reporter.Message(composite_messages::kNoImage);
            return out;
        }
        // A grey composite may take its reference from the overlay list (list −1 here).
        if (refList >= int(job.lists.size())) refList = -1;
        refName = EntryName(refList < 0 ? job.overlay[refIndex] : job.lists[refList].entries[refIndex], ref.picture);
        refField = DetectStars(*ref.picture, options.detection);
    }
    EntryRegistration refEntry;
    refEntry.list = refList;
    refEntry.index = refIndex;
    refEntry.name = refName;
    refEntry.reference = true;
    refEntry.result.quality = FieldQuality(refField);
    refEntry.result.ok = true;
    // At least three usable reference stars are needed. Otherwise only the failed reference entry
    // is returned and the job is left unchanged.
    if (refField.UsableCount() < 3) {
        refEntry.result.ok = false;
        refEntry.result.error = "Im Referenzbild wurden zu wenige Sterne gefunden!";
        reporter.Message(EntryMessage(refEntry));
        out.entries.push_back(refEntry);
        return out;
    }
    out.entries.push_back(refEntry);

    // Overlay images count as list −1.
    auto entryAt = [&](int list, int index) -> CompositeEntry& {
        return list < 0 ? job.overlay[index] : job.lists[list].entries[index];
    };
    std::vector<std::pair<int, int>> todo;
    // Lists after the overall list are not registered.
    for (int l = 0; l <= job.OverallList() && l < int(job.lists.size()); ++l)
        for (int i = 0; i < int(job.lists[l].entries.size()); ++i)
            if (job.lists[l].entries[i].enabled && !(l == refList && i == refIndex)) todo.push_back({l, i});
    for (int i = 0; i < int(job.overlay.size()); ++i)
        if (job.overlay[i].enabled && !(refList < 0 && i == refIndex)) todo.push_back({-1, i});

    // Sizes stay {0, 0} for entries that fail to open. Those entries are never registered, so
    // their size is never read.
    std::vector<std::pair<int, int>> sizes(todo.size());
    {
        ProgressScope progress("Sterne suchen und zuordnen", int(todo.size()));
        for (std::size_t k = 0; k < todo.size(); ++k) {
            // Cancelling returns with out.ok false, before anything is written into the job.
            if (reporter.Cancelled()) {
                out.cancelled = true;
                return out;
            }
            const CompositeEntry& e = entryAt(todo[k].first, todo[k].second);
            EntryRegistration r;
            r.list = todo[k].first;
            r.index = todo[k].second;
            OpenedPicture image;
            if (!OpenCompositeEntry(e, image)) {
                r.name = EntryName(e, nullptr);
                r.result.error = "Das Bild konnte nicht geöffnet werden!";
            } else {
                r.name = EntryName(e, image.picture);
                sizes[k] = {image.picture->Header().width, image.picture->Header().height};
                r.result = RegisterExposure(refField, *image.picture, options);
            }
            out.entries.push_back(std::move(r));
            progress.Step();
        }
    }
    RejectByQuality(out.entries, options);

    std::vector<const Registration*> registered;
    std::vector<std::pair<int, int>> registeredSizes;
    for (std::size_t k = 0; k < todo.size(); ++k) {
        const EntryRegistration& e = out.entries[k + 1];
        if (e.result.ok && !e.rejected) {
            registered.push_back(&e.result);
            registeredSizes.push_back(sizes[k]);
        }
    }
    ReferencePairs pairs;
    std::vector<RefPoint> stars = CommonStars(refField, registered, registeredSizes);
    const PlaneTransform identity;
    // First tries stars inside every accepted exposure. If n points cannot be placed from them, it
    // retries with all usable reference stars.
    bool placed = PairsFromTransform(identity, n, stars, refField.width, refField.height, pairs);
    if (!placed) {
        stars = CommonStars(refField, {}, {});
        placed = PairsFromTransform(identity, n, stars, refField.width, refField.height, pairs);
    }
    if (!placed) {
        out.entries[0].result.ok = false;
        out.entries[0].result.error = "Die Sterne des Referenzbildes reichen nicht für " + std::to_string(n) +
                                      " gut verteilte Referenzpunkte!";
        reporter.Message(EntryMessage(out.entries[0]));
        return out;
    }
    CompositeEntry& ref = job.lists[refList].entries[refIndex];
    // The reference gets the points in its own pixel coordinates; each accepted entry gets them
    // mapped through its transform.
    for (int i = 0; i < n; ++i) {
        ref.x[i] = pairs.reference[i].x;
        ref.y[i] = pairs.reference[i].y;
    }
    ref.fwhm = out.entries[0].result.quality.fwhm;
    ref.stars = out.entries[0].result.quality.stars;
    for (std::size_t k = 1; k < out.entries.size(); ++k) {
        EntryRegistration& r = out.entries[k];
        CompositeEntry& e = entryAt(r.list, r.index);
        // Failed or rejected entries are disabled, so the stack leaves them out, and their message
        // is reported.
        if (!r.result.ok || r.rejected) {
            e.enabled = false;
            reporter.Message(EntryMessage(r));
            continue;
        }
        for (int i = 0; i < n; ++i) {
            double u, v;
            r.result.transform.Apply(pairs.reference[i].x, pairs.reference[i].y, u, v);
            e.x[i] = float(u);
            e.y[i] = float(v);
        }
        e.fwhm = r.result.quality.fwhm;
        e.stars = r.result.quality.stars;
    }
    // ok is set only once the points have been written into every accepted entry.
    out.ok = true;
    return out;
}
