/*
 * Runs a whole night's processing. For each list with a calibration, Night makes or reuses bias,
 * dark-flat, dark and flat masters through the master cache and calibrates every enabled exposure
 * into a scratch folder. It then points the list's entries at those files, may register and refine
 * them, and finally stacks through RunComposite. OverallProgress turns all the steps into one
 * percentage weighted by frame counts. NightRelay passes reports on with scratch names replaced by
 * the user's and records outcomes. NightTarget owns the stacked picture when the caller gives no
 * target, and each exposure's FrameRecord becomes one line of the returned log.
 */
#include "core/compositing/night_plan.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/common/text_exception.h"
#include "core/compositing/master_cache.h"
#include "core/compositing/master_frames.h"
#include "core/compositing/read_ahead.h"
#include "core/display/progress.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/image/new_document_request.h"
#include "core/processing/dark_flat.h"
#include "core/processing/defect_map.h"

namespace night_messages {
const char* const kCancelled = "Die Verarbeitung wurde abgebrochen.";
}

namespace {

namespace fs = std::filesystem;

std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Everything of the combine options that changes a master, in one line.
std::string CombineText(const CombineOptions& c) {
    // This line becomes a master's manifest options line, so any change to its wording or
    // precision makes every cached master count as stale once.
    std::ostringstream s;
    s << CombineMethodWords()[std::size_t(c.method)] << " kappa " << Fixed(c.kappaLow, 3) << "/" << Fixed(c.kappaHigh, 3) << " iterations "
      << c.iterations << " normalize " << int(c.normalisation) << " weights " << int(c.weighting);
    return s.str();
}

// One percentage for the whole night. Steps have weights (their frame
// counts); the reports a step makes move the bar within the step's share.
// The bar never runs back when a step begins a second report.
class OverallProgress : public ProgressSink {
public:
    // Installs itself as the global progress sink for its lifetime and puts the previous sink back
    // when destroyed.
    explicit OverallProgress(NightReporter& reporter) : m_reporter(reporter) { m_previous = SetProgressSink(this); }
    ~OverallProgress() override { SetProgressSink(m_previous); }
    OverallProgress(const OverallProgress&) = delete;
    OverallProgress& operator=(const OverallProgress&) = delete;

    // Kept at least 1 so that Show never divides by zero.
    void SetTotal(double total) { m_total = std::max(total, 1.0); }
    // A step of `weight` begins; `text` says what runs.
    void Step(const std::string& text, double weight) {
        // The previous step's weight is added to what is done. For example, with total 100, a step
        // of weight 20 and then one of weight 30, the second step starts at 20%, and half-way
        // through it shows 35%.
        CloseStep();
        m_stepStart = std::chrono::steady_clock::now();
        m_stepName = text;
        m_done += m_weight;
        m_weight = weight;
        m_text = text;
        m_range = 1;
        m_follow = true;
        Show(0.0);
    }
    void Finish() {
        CloseStep();
        // Finish jumps to 100% regardless of the weights that were announced.
        m_done = m_total;
        m_weight = 0.0;
        Show(1.0);
    }
    // While a step counts its own units, the reports of the work inside it are not followed.
    void Units(double done, double total) {
        // Once a step reports its own units, Advance calls from inner work are ignored until the
        // next Step turns following on again.
        m_follow = false;
        Show(done / std::max(total, 1.0));
    }
    // Only the range is kept; Advance maps position / range onto the current step's share.
    void Begin(const std::string&, int range, int, int) override { m_range = std::max(range, 1); }
    void Advance(const std::string&, int position) override {
        if (m_follow) Show(double(position) / m_range);
    }
    void End() override {}
    // "Masterbild Bias (20 Bilder) 12.3 s, …": how long each step took.
    std::string Times() {
        // Closes the running step first, so its time is included.
        CloseStep();
        std::string out;
        for (const auto& [text, seconds] : m_times) out += (out.empty() ? "" : ", ") + text + " " + Fixed(seconds, 1) + " s";
        return out;
    }

private:
    void CloseStep() {
        // The name is cleared after recording, so repeated calls record each step only once.
        if (m_stepName.empty()) return;
        m_times.emplace_back(m_stepName,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stepStart).count());
        m_stepName.clear();
    }
    void Show(double within) {
        // Overall percent = (done + weight × fraction within the step) × 100 / total, clamped to 0
        // … 100.
        const int percent = int(std::clamp((m_done + m_weight * std::clamp(within, 0.0, 1.0)) * 100.0 / m_total, 0.0, 100.0));
        // A lower percent is still reported when the text changed, but with the highest percent
        // shown so far, so the bar never runs back.
        if (percent < m_shown && !m_textChanged(m_text)) return;
        m_shown = std::max(percent, m_shown);
        m_reporter.Overall(m_shown, m_text);
    }
    bool m_textChanged(const std::string& text) {
        // Records the text as seen and tells whether it differs from the one last checked.
        const bool changed = text != m_lastText;
        m_lastText = text;
        return changed;
    }

    NightReporter& m_reporter;
    ProgressSink* m_previous = nullptr;
    double m_total = 1.0, m_done = 0.0, m_weight = 0.0;
    int m_range = 1;
    int m_shown = 0;
    bool m_follow = true;
    std::string m_text, m_lastText;
    std::chrono::steady_clock::time_point m_stepStart;
    std::string m_stepName;
    std::vector<std::pair<std::string, double>> m_times;
};

// What the log says about one exposure.
struct FrameRecord {
    std::string name;         // the user's file (or the open picture's source)
    std::string calibration;  // "Bias+Dunkel(x0.50)+Flat" …, "-" without
    std::string quality;      // registration figures, or empty
    std::string outcome;      // "Referenz", "verwendet", or why not
    std::string note;         // a warning of the calibration
};

// The masters of one calibration, opened.
struct ListMasters {
    std::unique_ptr<CPicture> bias, dark, flat;
    std::string biasPath, darkPath, flatPath;
    // Set only for a one-layer flat (its mean); a flat with more layers leaves it 0.
    float flatFactor = 0.0f;
    std::optional<DefectMap> defects;  // with "cosmetic"
};

// Forwards the engine's and the registration's reports, with the scratch
// files' names replaced by the user's, and records the outcome per exposure.
class NightRelay : public CompositeReporter {
public:
    NightRelay(NightReporter& outer, const std::map<std::string, std::string>& names,
               std::map<std::string, FrameRecord*>& records)
        : m_outer(outer), m_names(names), m_records(records) {}
    void Message(const std::string& text) override { m_outer.Message(UserNames(text)); }
    bool Cancelled() override { return m_outer.Cancelled(); }
    void ExposureDone(const CompositeEntry& entry, int list, ExposureOutcome outcome) override {
        // The outcome is written into the record found by the entry's key and then forwarded; each
        // exposure also counts as one unit of the stacking progress.
        if (auto it = m_records.find(Key(entry)); it != m_records.end()) it->second->outcome = OutcomeText(outcome);
        m_outer.ExposureDone(entry, list, outcome);
        if (m_unit) m_unit();
    }
    void SetUnit(std::function<void()> unit) { m_unit = std::move(unit); }
    bool ConfirmOverlay(OverlayEntry& entry, CPicture& picture) override { return m_outer.ConfirmOverlay(entry, picture); }
    void PictureCorrected(CPicture& picture, const std::string& suffix) override {
        m_outer.PictureCorrected(picture, suffix);
    }
    void EditLayerNames(CPicture& picture) override { m_outer.EditLayerNames(picture); }
    CPicture* ShowOverlayImage(const OverlayEntry& entry) override { return m_outer.ShowOverlayImage(entry); }
    void OverlayImageDone(CPicture& picture) override { m_outer.OverlayImageDone(picture); }

    static std::string Key(const CompositeEntry& e) {
        // An open picture is keyed by its address and a file by its path, so two entries with the
        // same file share one record.
        if (e.picture) return "picture:" + std::to_string(reinterpret_cast<std::uintptr_t>(e.picture));
        return e.file;
    }

private:
    static std::string OutcomeText(ExposureOutcome o) {
        switch (o) {
        case ExposureOutcome::Reference: return "Referenz";
        case ExposureOutcome::Added: return "verwendet";
        case ExposureOutcome::AddedUncorrected: return "verwendet, ohne Dunkel-/Flatkorrektur (Größe oder Typ passt nicht)";
        case ExposureOutcome::NotOpened: return "nicht verwendet: Datei nicht lesbar";
        case ExposureOutcome::NotDeveloped: return "nicht verwendet: kein Rohbild einer Farbkamera";
        case ExposureOutcome::NotAdded: return "nicht verwendet: Ausrichtung nicht möglich";
        }
        return {};
    }
    std::string UserNames(std::string text) const {
        for (const auto& [scratch, user] : m_names)
            for (std::size_t at = text.find(scratch); at != std::string::npos; at = text.find(scratch, at + user.size()))
                text.replace(at, scratch.size(), user);
        return text;
    }

    NightReporter& m_outer;
    const std::map<std::string, std::string>& m_names;
    std::map<std::string, FrameRecord*>& m_records;
    std::function<void()> m_unit;  // one unit of the stacking step's progress
};

// Pictures of the run's own, or the caller's target; every change is a unit of progress.
class NightTarget : public CompositeTarget {
public:
    NightTarget(CompositeTarget* outer, std::function<void()> unit) : m_outer(outer), m_unit(std::move(unit)) {}
    CPicture* Create(const NewDocumentRequest& request) override {
        // With a caller's target, creating and discarding go to it, and NightTarget owns nothing.
        if (m_outer) return m_outer->Create(request);
        auto picture = std::make_unique<CPicture>();
        if (BuildNewPicture(request, *picture) != NewPictureResult::Ok) return nullptr;
        m_own.push_back(std::move(picture));
        return m_own.back().get();
    }
    void Discard(CPicture* picture) override {
        if (m_outer) return m_outer->Discard(picture);
        std::erase_if(m_own, [picture](const auto& p) { return p.get() == picture; });
    }
    void Changed(CPicture& picture) override {
        if (m_outer) m_outer->Changed(picture);
        // Every change counts as one unit, whichever target holds the picture.
        m_unit();
    }
    std::unique_ptr<CPicture> Take(CPicture* picture) {
        // Hands ownership to the caller and leaves a null entry behind; a picture not made here
        // gives null.
        for (auto& p : m_own)
            if (p.get() == picture) return std::move(p);
        return nullptr;
    }

private:
    CompositeTarget* m_outer;
    std::function<void()> m_unit;
    std::vector<std::unique_ptr<CPicture>> m_own;
};

// The scratch folder of the calibrated lights, removed with this object.
struct ScratchFolder {
    fs::path path;
    ~ScratchFolder() {
        std::error_code ec;
        // Errors while removing are ignored, so destruction never throws.
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

class Night {
public:
    // The composite job is copied, so entries can be pointed at scratch files without touching the
    // caller's job.
    Night(const NightJob& job, NightReporter& reporter) : m_job(job), m_work(job.composite), m_reporter(reporter) {}
    NightResult Run(CompositeTarget* target, CPicture** result);

private:
    // Both are thrown inside Run and caught there, ending the run with a log rather than an error.
    struct Cancelled {};
    struct NothingToStack {};
    void CheckCancel() {
        if (m_reporter.Cancelled()) throw Cancelled{};
    }
    std::string CacheFolder() const;
    const ListMasters& Masters(const NightCalibration& c);
    std::string EnsureKind(MasterKind kind, const CalibrationFrames& frames, const CPicture* bias,
                           const std::string& biasPath, const CPicture* dark, const std::string& darkPath);
    void CheckMaster(const CPicture* master, const std::string& path, const CPicture& light, const std::string& lightName);
    void CalibrateList(int list, const NightCalibration& c);
    std::string ScratchPath(const std::string& name);
    void Log(const std::string& line) { m_log.push_back(line); }

    const NightJob& m_job;
    CompositeJob m_work;
    NightReporter& m_reporter;
    std::unique_ptr<OverallProgress> m_progress;
    std::vector<std::string> m_log;
    // Keyed by the calibration's address, so lists sharing one NightCalibration make and open
    // their masters once.
    std::map<const NightCalibration*, ListMasters> m_masters;
    // Run reserves room for every entry first, so the pointers to these records held in m_records
    // stay valid while records are appended.
    std::vector<FrameRecord> m_frames;                // in list order
    // Re-keyed in CalibrateList when an entry is switched to its scratch file.
    std::map<std::string, FrameRecord*> m_records;    // by the entry's key (scratch file)
    std::map<std::string, std::string> m_userNames;   // scratch file → the user's
    ScratchFolder m_scratch;
    // Numbers scratch files so that exposures with the same stem never share a name.
    int m_scratchCount = 0;
    int m_lightWidth = 0, m_lightHeight = 0;  // of the first calibrated light
};

std::string Night::CacheFolder() const {
    if (!m_job.cacheFolder.empty()) return m_job.cacheFolder;
    // Without a configured folder, masters go to a fixed folder under the system's temporary
    // directory.
    return (fs::temp_directory_path() / "veloriumxp-masters").string();
}

// One master of a calibration from the cache, made when needed. A set of one
// file is that file.
std::string Night::EnsureKind(MasterKind kind, const CalibrationFrames& frames, const CPicture* bias,
                              const std::string& biasPath, const CPicture* dark, const std::string& darkPath) {
    const std::string kindName = MasterKindName(kind);
    // A set of one file counts as a finished master: it is used as is, with no manifest and no
    // progress step.
    if (frames.files.size() == 1) {
        Log("  " + kindName + ": " + frames.files[0] + " (fertiges Masterbild)");
        return frames.files[0];
    }
    MasterRecipe recipe;
    recipe.inputs = frames.files;
    // The masters subtracted from the frames are inputs too, so rebuilding the bias or the
    // dark-flat master changes this manifest and rebuilds this one.
    if (bias) recipe.inputs.push_back(biasPath);
    if (dark) recipe.inputs.push_back(darkPath);
    recipe.options = CombineText(frames.combine);
    // Masters of different frame sets live side by side: the name carries a digest of the set.
    std::uint64_t digest = 1469598103934665603ull;
    for (const std::string& f : recipe.inputs)
        for (unsigned char ch : fs::absolute(f).lexically_normal().string() + "\n") digest = (digest ^ ch) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08llx",
                  kind == MasterKind::Bias       ? "bias"
                  : kind == MasterKind::Dark     ? "dark"
                  : kind == MasterKind::Flat     ? "flat"
                                                 : "darkflat",
                  static_cast<unsigned long long>(digest & 0xffffffffull));
    recipe.name = name;
    // The weight is the frame count, matching what Run added to the total for sets of more than
    // one file.
    m_progress->Step("Masterbild " + kindName + " (" + std::to_string(frames.files.size()) + " Bilder)",
                     double(frames.files.size()));
    // The builder runs only when the cached master is not current; a cancelled build is turned
    // into Night's Cancelled and ends the run.
    const CachedMaster cached = EnsureMaster(CacheFolder(), recipe, [&](const std::string& temp) {
        MasterOptions options;
        options.kind = kind;
        options.files = frames.files;
        options.combine = frames.combine;
        options.bias = bias;
        options.dark = dark;
        // scaleDark stays false: the frames of a master are combined without scaling the dark.
        options.memoryMB = m_job.masterMemoryMB;
        options.cancelled = [this] { return m_reporter.Cancelled(); };
        std::unique_ptr<CPicture> master = BuildMaster(options);
        if (!master) throw Cancelled{};
        WriteMaster(temp, *master);
    });
    Log("  " + kindName + ": " + cached.path + (cached.rebuilt ? " neu erstellt aus " : " wiederverwendet, aus ") +
        std::to_string(frames.files.size()) + " Bildern (" + CombineMethodWords()[std::size_t(frames.combine.method)] + ")");
    return cached.path;
}

std::unique_ptr<CPicture> OpenMaster(const std::string& path) {
    auto p = std::make_unique<CPicture>();
    try {
        OpenPictureFile(path, *p);
    } catch (const CTextException& e) {
        // The reader's error is passed on with the master's path.
        throw CTextException("Das Masterbild " + path + " konnte nicht gelesen werden: " + e.what());
    }
    return p;
}

const ListMasters& Night::Masters(const NightCalibration& c) {
    // Masters are made in a fixed order: bias, dark flat, dark, then flat, which needs the dark
    // flat or the bias; cancellation is checked between them.
    if (auto it = m_masters.find(&c); it != m_masters.end()) return it->second;
    ListMasters m;
    if (!c.bias.Empty()) {
        m.biasPath = EnsureKind(MasterKind::Bias, c.bias, nullptr, {}, nullptr, {});
        m.bias = OpenMaster(m.biasPath);
    }
    CheckCancel();
    std::unique_ptr<CPicture> darkFlat;
    std::string darkFlatPath;
    if (!c.darkFlats.Empty()) {
        // Darks and dark flats are combined with nothing subtracted from them.
        darkFlatPath = EnsureKind(MasterKind::DarkFlat, c.darkFlats, nullptr, {}, nullptr, {});
        darkFlat = OpenMaster(darkFlatPath);
    }
    CheckCancel();
    if (!c.darks.Empty()) {
        m.darkPath = EnsureKind(MasterKind::Dark, c.darks, nullptr, {}, nullptr, {});
        m.dark = OpenMaster(m.darkPath);
    }
    CheckCancel();
    if (!c.flats.Empty()) {
        // The flats lose their dark-flat master (which holds the bias), or else the bias.
        const CPicture* bias = darkFlat ? nullptr : m.bias.get();
        m.flatPath = EnsureKind(MasterKind::Flat, c.flats, bias, bias ? m.biasPath : std::string(), darkFlat.get(),
                                darkFlatPath);
        m.flat = OpenMaster(m.flatPath);
        const int layers = m.flat->Header().layerCount;
        double mean = 0.0;
        // The smallest of the layer means is checked: for example, layer means of 1200, 950 and
        // 1100 give 950. Any layer at 0 or below, or a NaN mean, stops the run.
        for (int l = 0; l < layers; ++l) mean = std::min(l == 0 ? 1e300 : mean, double(FlatMean(*m.flat, l)));
        if (!(mean > 0.0))
            throw CTextException("Das Flatfield " + m.flatPath +
                                 " hat keinen positiven Mittelwert: durch dieses Bild kann nicht geteilt werden!");
        if (layers == 1) m.flatFactor = FlatMean(*m.flat, 0);
        // Pixels at 0 or below cannot divide: the lights keep their value there.
        std::uint64_t dead = 0;
        const PictureHeader& fh = m.flat->Header();
        for (int l = 0; l < layers; ++l)
            for (int y = 0; y < fh.height; ++y)
                for (int x = 0; x < fh.width; ++x) dead += int(fh.layers[l][y][x]) + m.flat->ZeroPoint() <= 0;
        if (dead > 0)
            Log("  Warnung: " + std::to_string(dead) + " Pixel des Flatfields " + m.flatPath +
                " sind 0 oder kleiner; dort wird nicht durch das Flatfield geteilt.");
    }
    if (c.cosmetic) {
        if (!m.dark && !m.flat)
            throw CTextException("Für die Fehlerpixelkorrektur (\"cosmetic\") wird ein Dunkelbild oder Flatfield gebraucht!");
        // Found from the dark and the flat, and kept beside the masters for a look.
        m.defects = FindDefects(m.dark.get(), m.flat.get(), DefectOptions{});
        // The map is named after the dark master (else the flat), e.g. "dark-<digest>.defects.txt"
        // in the cache folder.
        const fs::path master(m.dark ? m.darkPath : m.flatPath);
        const std::string mapPath = (fs::path(CacheFolder()) / (master.stem().string() + ".defects.txt")).string();
        SaveDefectMap(mapPath, *m.defects);
        Log("  Fehlerpixel: " + mapPath + ", " + std::to_string(m.defects->HotCount()) + " heiße und " +
            std::to_string(m.defects->ColdCount()) + " kalte Pixel");
    }
    CheckCancel();
    // Stored under the calibration's address, so the next list with the same calibration returns
    // at the top.
    return m_masters.emplace(&c, std::move(m)).first->second;
}

void Night::CheckMaster(const CPicture* master, const std::string& path, const CPicture& light,
                        const std::string& lightName) {
    // A master that is absent is not checked.
    if (!master) return;
    const PictureHeader& m = master->Header();
    const PictureHeader& l = light.Header();
    if (m.width != l.width || m.height != l.height)
        throw CTextException("Das Masterbild " + path + " (" + std::to_string(m.width) + " x " + std::to_string(m.height) +
                             ") passt nicht zum Bild " + lightName + " (" + std::to_string(l.width) + " x " +
                             std::to_string(l.height) + ")!");
    // A BW_IMAGE master fits a light of any type of the same size; other masters must match both
    // type and layer count.
    if (m.type != BW_IMAGE && (m.type != l.type || m.layerCount != l.layerCount))
        throw CTextException("Das Masterbild " + path + " hat einen anderen Bildtyp als das Bild " + lightName + "!");
}

std::string Night::ScratchPath(const std::string& name) {
    if (m_scratch.path.empty()) {
        // Created on first use and named with the process id; whatever an earlier run of the same
        // id left there is removed first.
        m_scratch.path = fs::path(CacheFolder()) / ("kalibriert-" + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove_all(m_scratch.path, ec);
        fs::create_directories(m_scratch.path, ec);
        if (ec)
            throw CTextException("Der Ordner " + m_scratch.path.string() + " konnte nicht angelegt werden!");
    }
    char prefix[16];
    // For example, the third call for "/x/M42_001.cr2" gives "00002-M42_001.fits" in the scratch
    // folder.
    std::snprintf(prefix, sizeof prefix, "%05d-", m_scratchCount++);
    std::string stem = fs::path(name).stem().string();
    if (stem.empty()) stem = "Bild";
    return (m_scratch.path / (prefix + stem + ".fits")).string();
}

// Every enabled exposure of the list, calibrated into the scratch folder.
void Night::CalibrateList(int list, const NightCalibration& c) {
    std::vector<CompositeEntry>& entries = m_work.lists[std::size_t(list)].entries;
    const ListMasters& masters = Masters(c);
    std::vector<std::string> paths(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].enabled && !entries[i].picture) paths[i] = entries[i].file;
    m_progress->Step("Bilder kalibrieren", double(std::count_if(entries.begin(), entries.end(),
                                                                [](const CompositeEntry& e) { return e.enabled; })));
    ProgressScope progress("Bilder kalibrieren", int(entries.size()));
    ReadAhead ahead(paths);
    bool checked = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CompositeEntry& e = entries[i];
        if (!e.enabled) continue;
        CheckCancel();
        progress.Step();
        QuietProgressScope quiet;  // the lights have one bar
        // Every entry got a record under its key in Run, so at() finds it.
        FrameRecord& record = *m_records.at(NightRelay::Key(e));
        std::unique_ptr<CPicture> owned;
        CPicture* light = e.picture;
        if (!light) {
            owned = ahead.Take(i);
            light = owned.get();
        }
        // An unreadable file leaves the stack; its record says why.
        if (!light || !light->IsAllocated()) {
            record.outcome = "nicht verwendet: Datei nicht lesbar";
            e.enabled = false;
            continue;
        }
        if (!checked) {
            // The masters must fit the lights before any is touched.
            CheckMaster(masters.bias.get(), masters.biasPath, *light, record.name);
            CheckMaster(masters.dark.get(), masters.darkPath, *light, record.name);
            CheckMaster(masters.flat.get(), masters.flatPath, *light, record.name);
            checked = true;
            if (m_lightWidth == 0) {
                m_lightWidth = light->Header().width;
                m_lightHeight = light->Header().height;
            }
        }
        // The copy takes one scratch number and the calibrated file another.
        if (!owned) {  // an open picture is calibrated in a copy: the user's stays as it is
            owned = std::make_unique<CPicture>();
            const std::string copy = ScratchPath(record.name);
            SaveFitsFile(copy, *light, light->StoredParams());
            OpenPictureFile(copy, *owned);
            light = owned.get();
        }
        std::string applied;
        PictureResult r = DF_OK;
        if (masters.bias || masters.dark) {
            BiasDarkParams p;
            p.bias = masters.bias.get();
            p.dark = masters.dark.get();
            // The dark still holds the bias and there is no bias master, so scaling it would scale
            // the bias as well; it is subtracted unscaled, with a note only when the exposure
            // times differ.
            if (p.dark && c.scaleDark && !p.bias && DarkHoldsBias(*p.dark)) {
                const double s = DarkScaleFor(*light, *p.dark);
                if (s > 0.0 && s != 1.0) record.note = "andere Belichtungszeit als das Dunkelbild: ohne Bias nicht skaliert";
            } else if (p.dark && c.scaleDark) {
                const double s = DarkScaleFor(*light, *p.dark);
                // A usable scale is applied; otherwise the note tells when only one of the two
                // exposure times is known.
                if (s > 0.0) p.darkScale = s;
                else if ((light->Info().exposureTime > 0.0f) != (p.dark->Info().exposureTime > 0.0f))
                    record.note = "Belichtungszeit nur von einem bekannt: Dunkelbild unskaliert";
            }
            // Subtraction keeps the light's own zero point.
            r = SubtractBiasDark(*light, p, light->ZeroPoint());
            if (r == DF_OK) {
                if (p.bias) applied += "Bias";
                if (p.dark)
                    applied += std::string(applied.empty() ? "" : "+") + "Dunkel" +
                               (p.darkScale != 1.0 ? "(x" + Fixed(p.darkScale, 3) + ")" : "");
            }
        }
        if (r == DF_OK && masters.flat) {
            r = DarkFlatCorrect(*light, nullptr, masters.flat.get(), masters.flatFactor, 1.0f, 0);
            if (r == DF_OK) applied += std::string(applied.empty() ? "" : "+") + "Flat";
        }
        if (r != DF_OK) {
            // Another size or type than the first light: left out, named in the log.
            record.calibration = "-";
            record.outcome = "nicht verwendet: " + DarkFlatMessage(r);
            e.enabled = false;
            continue;
        }
        if (masters.defects) {
            // A light the defect map does not fit is left out, and its record says why.
            if (const std::string mismatch = DefectMapMismatch(*light, *masters.defects); !mismatch.empty()) {
                record.outcome = "nicht verwendet: " + mismatch;
                e.enabled = false;
                continue;
            }
            const int replaced = ApplyDefectMap(*light, *masters.defects);
            applied += std::string(applied.empty() ? "" : "+") + "Fehlerpixel(" + std::to_string(replaced) + ")";
        }
        record.calibration = applied.empty() ? "-" : applied;
        // The calibrated light replaces the entry: the scratch name is mapped back to the user's
        // for messages, and the record is re-keyed from the old key to the scratch path. The old
        // key is erased before the entry changes.
        const std::string scratch = ScratchPath(record.name);
        SaveFitsFile(scratch, *light, light->StoredParams());
        m_userNames[scratch] = record.name;
        m_records.erase(NightRelay::Key(e));
        e.file = scratch;
        e.picture = nullptr;
        m_records[NightRelay::Key(e)] = &record;
    }
}

NightResult Night::Run(CompositeTarget* target, CPicture** result) {
    NightResult out;
    // Installed for the whole run, so every ProgressScope inside reports through it.
    m_progress = std::make_unique<OverallProgress>(m_reporter);
    // Every exposure has its line in the log, in list order.
    std::size_t count = 0;
    for (const CompositeList& l : m_work.lists) count += l.entries.size();
    m_frames.reserve(count);
    int lights = 0;
    for (const CompositeList& l : m_work.lists)
        for (const CompositeEntry& e : l.entries) {
            FrameRecord r;
            // An open picture is named by its source path; one without a source gets a placeholder
            // name.
            r.name = e.picture ? e.picture->Info().sourcePath : e.file;
            if (r.name.empty()) r.name = "(geöffnetes Bild)";
            r.calibration = "-";
            r.outcome = e.enabled ? "nicht verwendet" : "ausgeschaltet";
            m_frames.push_back(r);
            m_records[NightRelay::Key(e)] = &m_frames.back();
            if (e.enabled) ++lights;
        }

    // Weights: every master frame, and each light once for calibration, registration and stacking.
    double total = (m_job.autoRegister ? 3.0 : 2.0) * lights;
    for (int l = 0; l < int(m_work.lists.size()); ++l)
        if (const NightCalibration* c = m_job.CalibrationOf(l))
            for (const CalibrationFrames* f : {&c->bias, &c->darks, &c->flats, &c->darkFlats})
                if (f->files.size() > 1) total += double(f->files.size());
    m_progress->SetTotal(total);

    try {
        bool anyCalibration = false;
        for (int l = 0; l < int(m_work.lists.size()); ++l) {
            const NightCalibration* c = m_job.CalibrationOf(l);
            if (!c || c->Empty()) continue;
            const DarkFlatSlot& slot = m_work.lists[std::size_t(l)].darkFlat;
            // A list that already corrects with its own dark, flat or bias slot cannot also be
            // calibrated.
            if (slot.useDark || slot.useFlat || slot.useBias)
                throw CTextException("Liste " + std::to_string(l + 1) +
                                     ": Dunkel-/Flatfeldkorrektur und Kalibrierung zusammen würden doppelt korrigieren!");
            if (!anyCalibration) Log("Masterbilder (in " + CacheFolder() + "):");
            anyCalibration = true;
            CalibrateList(l, *c);
        }
        CheckCancel();
        if (m_job.autoRegister) {
            m_progress->Step("Bilder registrieren", double(lights));
            NightRelay relay(m_reporter, m_userNames, m_records);
            const JobRegistration reg = RegisterJob(m_work, *m_job.autoRegister, relay);
            if (reg.cancelled) throw Cancelled{};
            for (const EntryRegistration& er : reg.entries) {
                // Entries without a list position are skipped.
                if (er.list < 0) continue;
                const CompositeEntry& e = m_work.lists[std::size_t(er.list)].entries[std::size_t(er.index)];
                auto it = m_records.find(NightRelay::Key(e));
                if (it == m_records.end()) continue;
                const ExposureQuality& q = er.result.quality;
                // The reference shows its stars and FWHM; other registered exposures also show
                // pairs and RMS.
                if (er.reference)
                    it->second->quality = std::to_string(q.stars) + " Sterne, FWHM " + Fixed(q.fwhm, 2) + " px";
                else if (er.result.ok)
                    it->second->quality = std::to_string(q.stars) + " Sterne, " + std::to_string(q.matched) +
                                          " gepaart, RMS " + Fixed(q.rms, 2) + " px, FWHM " + Fixed(q.fwhm, 2) + " px";
                // A failed registration or the FWHM limit overrides the outcome set earlier.
                if (!er.result.ok && !er.reference)
                    it->second->outcome = "nicht verwendet: " + er.result.error;
                else if (er.rejected)
                    it->second->outcome = "nicht verwendet: Qualitätsgrenze (FWHM)";
            }
            if (!reg.ok) throw NothingToStack{};  // the reason went to the reporter
        }
        CheckCancel();
        if (m_job.refine) RefineJob(m_work, *m_job.refine);
        // Stacking counts its exposures and the changes of the picture
        // (each exposure, or each strip of the strip-wise stack).
        m_progress->Step("Bilder stapeln", double(lights));
        // The strip count is derived from the first calibrated light's size; without calibration
        // it is 1.
        const int strips = m_lightWidth > 0 ? RejectionStripCount(std::uint64_t(lights), m_lightWidth, m_lightHeight,
                                                                  m_work.memoryMB)
                                            : 1;
        // Units are one per exposure plus one per picture change. For example, 40 lights stacked
        // strip-wise in 6 strips and 3 channels give 40 + 18 = 58; otherwise 40 + 40 = 80.
        const double units = double(lights) + (m_work.CombinesStripWise() ? double(strips * m_work.channels) : lights);
        double done = 0.0;
        auto unit = [&] { m_progress->Units(++done, units); };
        NightRelay relay(m_reporter, m_userNames, m_records);
        relay.SetUnit(unit);
        NightTarget stackTarget(target, unit);
        CPicture* made = RunComposite(m_work, relay, stackTarget);
        if (target) *result = made;
        else out.picture = stackTarget.Take(made);
        // A cancel seen during stacking still discards the picture made.
        if (m_reporter.Cancelled()) throw Cancelled{};
        // Only a stack that produced a picture moves the bar to 100%.
        if (made) m_progress->Finish();
    } catch (const NothingToStack&) {
        Log("Die Bilder ließen sich nicht registrieren: es wurde nichts gestapelt.");
    } catch (const Cancelled&) {
        out.cancelled = true;
        // Nothing of a cancelled run is returned, not even a picture already made.
        out.picture.reset();
        if (result) *result = nullptr;
        Log(night_messages::kCancelled);
    }

    // The log: masters first, then one line per exposure.
    std::vector<std::string> lines = m_log;
    int used = 0;
    lines.push_back("Bilder:");
    for (const FrameRecord& r : m_frames) {
        std::string line = "  " + r.name + " | Kalibrierung: " + r.calibration;
        if (!r.quality.empty()) line += " | " + r.quality;
        line += " | " + r.outcome;
        if (!r.note.empty()) line += " | " + r.note;
        lines.push_back(line);
        // Counts "Referenz" and outcomes that begin with "verwendet"; "nicht verwendet" begins
        // differently and is not counted.
        if (r.outcome == "Referenz" || r.outcome.rfind("verwendet", 0) == 0) ++used;
    }
    lines.push_back("Dauer: " + m_progress->Times());
    lines.push_back(std::to_string(used) + " von " + std::to_string(m_frames.size()) + " Bildern im Stapel.");
    out.log = std::move(lines);
    return out;
}

}  // namespace

NightCalibration DefaultNightCalibration() {
    NightCalibration c;
    c.bias.combine = MasterCombineDefaults(MasterKind::Bias);
    c.darks.combine = MasterCombineDefaults(MasterKind::Dark);
    c.flats.combine = MasterCombineDefaults(MasterKind::Flat);
    c.darkFlats.combine = MasterCombineDefaults(MasterKind::DarkFlat);
    return c;
}

const NightCalibration* NightJob::CalibrationOf(int list) const {
    // A list's own calibration wins, and the shared one is the fallback. For example, with two
    // per-list entries, list 3 uses the shared calibration, or gets null when there is none.
    if (list >= 0 && list < int(listCalibration.size()) && listCalibration[std::size_t(list)])
        return &*listCalibration[std::size_t(list)];
    return calibration ? &*calibration : nullptr;
}

NightResult RunNight(const NightJob& job, NightReporter& reporter) { return Night(job, reporter).Run(nullptr, nullptr); }

NightResult RunNight(const NightJob& job, NightReporter& reporter, CompositeTarget& target, CPicture** result) {
    *result = nullptr;
    return Night(job, reporter).Run(&target, result);
}

void WriteNightLog(const std::string& path, const std::vector<std::string>& lines) {
    // The log is written to "<path>.part" and renamed only when complete; a failed write removes
    // the partial file.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines) out << l << "\n";
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw CTextException("Das Protokoll " + path + " konnte nicht geschrieben werden!");
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) throw CTextException("Das Protokoll " + path + " konnte nicht geschrieben werden!");
}

std::string NightLogPath(const std::string& resultPath) {
    fs::path p(resultPath);
    // For example, "/data/m42.fits" gives "/data/m42.log"; a name without an extension gets ".log"
    // appended.
    p.replace_extension(".log");
    return p.string();
}
