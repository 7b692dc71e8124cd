#include "core/compositing/composite_engine.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "core/common/text_exception.h"
#include "core/compositing/frame_cache.h"
#include "core/compositing/lrgb_bias.h"
#include "core/compositing/read_ahead.h"
#include "core/compositing/rejection.h"
#include "core/display/picture_display.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"
#include "core/image/new_document_request.h"
#include "core/processing/crop.h"
#include "core/processing/dark_flat.h"
#include "core/processing/series_calibration.h"
#include "core/processing/defect_map.h"
#include "core/processing/resample.h"
#include "core/processing/result_documents.h"
#include "core/settings/app_settings.h"

namespace composite_messages {
const char* const kNoImage = "Es wurde kein Gültiges, zu verwendendes Bild gefunden!";
const char* const kNotCreated = "Komposit/Summenbild konnte nicht erstellt werden!";
const char* const kDarkFailed = "Mindestens ein Dunkelstrombild konnte nicht geladen werden!";
const char* const kFlatFailed = "Mindestens ein Flatfieldbild konnte nicht geladen werden!";
const char* const kBiasFailed = "Mindestens ein Biasbild konnte nicht geladen werden!";
const char* const kNoWeights = "Komposit/Summenbild Bearbeitung wird abgebrochen:\n konnte Gewichtung nicht erstellen!";
const char* const kCorrectionFailed =
    "Bei der Dunkelstrom- und Flatfieldkorrektur ist mindestens ein Fehler aufgetreten:\n Die Bildtypen oder "
    "Bildgrößen stimmen nicht überein!";
const char* const kListsEmpty = "Sie haben noch keine Bilder in die Liste(n) eingefügt!";
const char* const kDebayerNeedsRgb = "Aus Rohdaten einer Farbkamera kann nur ein RGB-Komposit entwickelt werden!";
const char* const kDebayerFailed =
    "Mindestens ein Bild ist kein Rohbild mit Bayer-Muster und wurde nicht zum Farbbild entwickelt!";
}  // namespace composite_messages

CompositeJob NewCompositeJob(ImageType type, std::uint16_t userLayers, const AppSettings& s) {
    CompositeJob job;
    job.type = type;
    if (type == USERDEFINED_IMAGE) {
        job.channels = std::clamp<std::uint16_t>(userLayers, 1, kMaxUserLayers);
    } else {
        std::uint16_t count = 1;
        GetTypeName(nullptr, &type, nullptr, &count);
        job.channels = std::max<std::uint16_t>(count, 1);
    }
    job.lists.resize(job.IsGrey() ? 1 : job.channels + 1);
    DarkFlatSlot slot;
    slot.darkPath = s.m_Reg_DarkFlat_strDarkFile;
    slot.flatPath = s.m_Reg_DarkFlat_strFlatFile;
    slot.biasPath = s.m_Reg_DarkFlat_strBiasFile;
    slot.scaleDark = s.m_Reg_DarkFlat_bScaleDark != 0;
    slot.autoFlatFactor = (s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto & 1) != 0;
    slot.addValue = s.m_Reg_DarkFlat_nAddVal;
    slot.darkDivisor = s.m_Reg_DarkFlat_nDarkDiv;
    slot.flatFactor = s.m_Reg_DarkFlat_nFlatFkt;
    for (auto& list : job.lists) list.darkFlat = slot;
    const int flags = s.m_Reg_nComposite_bBorders_bErrors_bAverage;
    job.average = (flags & 1) != 0;
    job.removeArtefacts = (flags & 2) != 0;
    job.removeBorders = (flags & 4) != 0;
    job.referencePoints = std::clamp(s.m_Reg_nComposite_nRefPoints, 1, 4);
    job.sizeFactor = s.m_Reg_nComposite_nSizeFactor;
    job.redRatio = s.m_Reg_nComposite_nRed;
    job.greenRatio = s.m_Reg_nComposite_nGreen;
    job.blueRatio = s.m_Reg_nComposite_nBlue;
    job.memoryMB = s.m_Reg_nSettings_Ram;
    return job;
}

CompositeEntry NewCompositeEntry(const CompositeJob& job, int list) {
    CompositeEntry e;
    e.factors.assign(job.FactorCount(list), 1.0f);
    return e;
}

int RejectionStripCount(std::uint64_t exposures, int width, int height, std::int32_t memoryMB) {
    const std::uint64_t limit = std::uint64_t(std::max<std::int32_t>(memoryMB, 1)) * 1048576u;
    const std::uint64_t strips = exposures * std::uint64_t(width) * std::uint64_t(height) * 3u / limit + 1u;
    const std::uint64_t most = std::max(1, height / kMinPictureSize);
    return int(std::min(strips, most));
}

void RefineReferencePoints(CompositeEntry& entry, const CPicture& picture, int n, const RefSearchSet& params) {
    for (int i = 0; i < std::clamp(n, 0, 4); ++i) {
        const RefSearchResult r =
            FindReference(picture, params[i].method, entry.x[i], entry.y[i], params[i].search, params[i].gravity);
        entry.x[i] = r.x;
        entry.y[i] = r.y;
    }
}

namespace {

bool OpenEntry(const CompositeEntry& e, OpenedPicture& out) {
    out = OpenedPicture{};
    if (e.picture) {
        out.picture = e.picture;
        return e.picture->IsAllocated();
    }
    if (e.file.empty()) return false;
    out.owned = OpenPictureOrNull(e.file);
    out.picture = out.owned.get();
    return out.picture != nullptr;
}

// One entry per factor a layer may ask for: missing factors count 1.0.
std::array<float, kMaxUserLayers + 1> Factors(const CompositeEntry& e) {
    std::array<float, kMaxUserLayers + 1> f;
    f.fill(1.0f);
    std::copy_n(e.factors.begin(), std::min<std::size_t>(e.factors.size(), f.size()), f.begin());
    return f;
}

// One exposure of the strip-wise stack and what is kept of it between strips.
struct StripSource {
    StripSource(const CompositeEntry* e, int l) : entry(e), list(l) {}
    const CompositeEntry* entry;
    int list;
    bool usable = false;  // added in the first strip
    int layer = 0;        // the source layer this channel takes
    int width = 0, height = 0;
    int cached = -1;      // its frame in the scratch cache
    // Read per strip straight from its file instead (a plain FITS file that
    // needs no work on the whole frame).
    std::unique_ptr<FitsRowReader> rows;
    FrameLevels levels;
    std::unique_ptr<CPicture> partial;
};

// A partial holds its exposure on the composite's zero point, so that the
// combination of a strip adds physical values.
bool MakePartial(StripSource& s, int width, int rows, std::int32_t zeroPoint) {
    auto p = std::make_unique<CPicture>();
    if (p->Create(std::uint16_t(width), std::uint16_t(std::max(rows, kMinPictureSize)), BW_IMAGE, false) == 0 ||
        p->AllocateLayers(true) != PR_OK || p->AllocateWeightPlanes(0, 0) != PR_OK)
        return false;
    p->SetZeroPoint(zeroPoint);
    s.partial = std::move(p);
    return true;
}

// Pixels no exposure reached hold the physical value 0 (on a zero point
// other than 0 a fresh picture's samples would read as that zero point).
void ClearUncovered(CPicture& picture) {
    const PictureHeader& h = picture.Header();
    if (!h.weightPlanes || picture.ZeroPoint() == 0) return;
    const Sample empty = Sample(std::clamp<std::int32_t>(-picture.ZeroPoint(), -32768, 32767));
    for (int l = 0; l < h.layerCount; ++l)
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x)
                if (h.weightPlanes[l][y][x] == 0) h.layers[l][y][x] = empty;
    picture.InvalidateHistogram();
}

// A partial holds nothing again: samples and weights 0.
void ClearPartial(CPicture& p) {
    const PictureHeader& h = p.Header();
    for (int y = 0; y < h.height; ++y) {
        std::fill_n(h.layers[0][y], h.width, Sample(0));
        std::fill_n(h.weightPlanes[0][y], h.width, std::uint8_t(0));
    }
}

class Engine {
public:
    Engine(const CompositeJob& job, CompositeReporter& reporter, CompositeTarget& target)
        : m_job(job), m_reporter(reporter), m_target(target) {}
    CPicture* Run();

private:
    // The entries of list l; a grey composite's list 1 is its overlay list.
    std::size_t EntryCount(int l) const {
        return l < int(m_job.lists.size()) ? m_job.lists[l].entries.size() : m_job.overlay.size();
    }
    const CompositeEntry& EntryAt(int l, std::size_t i) const {
        return l < int(m_job.lists.size()) ? m_job.lists[l].entries[i] : m_job.overlay[i];
    }
    bool FindReferenceImage(OpenedPicture& ref);
    void LoadDarkFlat();
    bool Correct(OpenedPicture& image, int list);
    void Done(const CompositeEntry& e, int list, ExposureOutcome outcome) { m_reporter.ExposureDone(e, list, outcome); }
    bool CancelNow() { return m_cancelled || (m_cancelled = m_reporter.Cancelled()); }
    bool Develop(OpenedPicture& image);
    RefPoint Mapped(RefPoint p) const;
    void CountFactors(const CompositeEntry& e, int list);
    void Accumulate();
    void AccumulateWithRejection();
    bool NeedsCorrection(int list) const;
    void OpenRowReaders(std::vector<StripSource>& sources, int channel, int width, int rows);
    void AddBandStrip(std::vector<StripSource>& sources, FrameCache* cache, std::vector<CPicture>& bands, int r0,
                      int r1);
    void PaintOverlay();
    void CropBorders();
    void SetColourWeights();

    const CompositeJob& m_job;
    CompositeReporter& m_reporter;
    CompositeTarget& m_target;
    int m_overall = 0;
    int m_channel = 0;    // c: the reference's list
    int m_refEntry = 0;   // its index in that list
    int m_n = 1;
    float m_f = 1.0f;
    std::array<RefPoint, 4> m_B{};
    CPicture* m_out = nullptr;  // one of m_target's
    std::vector<std::unique_ptr<CPicture>> m_darks, m_flats, m_biases;
    std::vector<std::optional<DefectMap>> m_defects;
    bool m_correctionFailed = false;
    bool m_cancelled = false;
    bool m_developFailed = false;
    std::array<float, 3> m_colourSums{};
};

bool Engine::FindReferenceImage(OpenedPicture& ref) {
    return FindCompositeReference(m_job, m_channel, m_refEntry, ref);
}

void Engine::LoadDarkFlat() {
    bool darkFailed = false, flatFailed = false, biasFailed = false;
    std::string mapFailure;  // the reader's message names the file
    m_darks.resize(m_job.lists.size());
    m_flats.resize(m_job.lists.size());
    m_biases.resize(m_job.lists.size());
    m_defects.resize(m_job.lists.size());
    for (std::size_t l = 0; l < m_job.lists.size(); ++l) {
        const DarkFlatSlot& s = m_job.lists[l].darkFlat;
        if (s.useDark && !s.darkPath.empty() && !(m_darks[l] = OpenPictureOrNull(s.darkPath))) darkFailed = true;
        if (s.useFlat && !s.flatPath.empty() && !(m_flats[l] = OpenPictureOrNull(s.flatPath))) flatFailed = true;
        if (s.useBias && !s.biasPath.empty() && !(m_biases[l] = OpenPictureOrNull(s.biasPath))) biasFailed = true;
        if (s.useDefectMap && !s.defectMapPath.empty()) {
            try {
                m_defects[l] = LoadDefectMap(s.defectMapPath);
            } catch (const CTextException& e) {
                mapFailure = e.what();
            }
        }
    }
    if (darkFailed) m_reporter.Message(composite_messages::kDarkFailed);
    if (flatFailed) m_reporter.Message(composite_messages::kFlatFailed);
    if (biasFailed) m_reporter.Message(composite_messages::kBiasFailed);
    if (!mapFailure.empty()) m_reporter.Message(mapFailure);
}

// False when the list's dark, flat or defect map did not fit the image (a
// dark or flat that does not fit leaves it uncorrected).
bool Engine::Correct(OpenedPicture& image, int list) {
    if (list >= int(m_job.lists.size())) return true;  // the overlay list has no dark/flat slot
    const DarkFlatSlot& s = m_job.lists[list].darkFlat;
    const CPicture* dark = s.useDark ? m_darks[list].get() : nullptr;
    const CPicture* flat = s.useFlat ? m_flats[list].get() : nullptr;
    const CPicture* bias = s.useBias ? m_biases[list].get() : nullptr;
    const DefectMap* defects = m_defects[list] ? &*m_defects[list] : nullptr;
    // A map of another sensor is an error of this image; dark and flat still apply.
    bool fits = true;
    if (defects && !DefectMapMismatch(*image.picture, *defects).empty()) {
        m_correctionFailed = true;
        fits = false;
        defects = nullptr;
    }
    const bool corrects = dark || flat || bias;
    std::string suffix;
    if (corrects) {
        // The calibration of a light: the classic correction, or with a bias or scaled dark
        // those first (the defect map follows below, also when dark and flat do not fit).
        LightCalibration c;
        c.bias = bias;
        c.dark = dark;
        c.flat = flat;
        c.params.useDark = dark != nullptr;
        c.params.useFlat = flat != nullptr;
        c.params.addend = std::int16_t(std::clamp<std::int32_t>(s.addValue, -32768, 32767));
        c.params.darkDivisor = s.darkDivisor;
        c.params.flatFactor = s.autoFlatFactor ? 0.0f : s.flatFactor;
        c.scaleDark = s.scaleDark;
        if (!CalibrateTitledLight(*image.picture, suffix, c).empty()) {
            m_correctionFailed = true;
            return false;
        }
    }
    const int replaced = defects ? ApplyDefectMap(*image.picture, *defects) : 0;
    if ((corrects || replaced > 0) && !image.fromFile()) m_reporter.PictureCorrected(*image.picture, suffix);
    return fits;
}

// A corrected mosaic becomes its RGB picture when the job asks for it (an
// open picture stays as it is; the colour picture is a copy). False when the
// exposure is no mosaic: it is left out.
bool Engine::Develop(OpenedPicture& image) {
    if (!m_job.debayer) return true;
    try {
        image.owned = DebayerToNewPicture(*image.picture, *m_job.debayer);
        image.picture = image.owned.get();
        return true;
    } catch (const CTextException&) {
        m_developFailed = true;
        return false;
    }
}

// A reference point of a mosaic in its developed picture: super-pixel
// pixel i covers mosaic columns 2i and 2i + 1, centred on 2i + 0.5.
RefPoint Engine::Mapped(RefPoint p) const {
    if (!m_job.debayer || m_job.debayer->method != DebayerMethod::SuperPixel) return p;
    return {p.x * 0.5f - 0.25f, p.y * 0.5f - 0.25f};
}

// The factors of every added exposure, summed per colour for the display weights.
void Engine::CountFactors(const CompositeEntry& e, int list) {
    if (m_job.type != RGB_IMAGE && m_job.type != LRGB_IMAGE) return;
    const auto f = Factors(e);
    const int first = m_job.type == LRGB_IMAGE ? 1 : 0;  // LRGB: colours after the luminance
    if (list == m_overall) {
        for (int k = 0; k < 3; ++k) m_colourSums[k] += f[first + k];
    } else if (list - first >= 0 && list - first < 3) {
        m_colourSums[list - first] += f[0];
    }
}

void Engine::Accumulate() {
    const int lastList = m_job.IsGrey() ? m_channel : m_overall;
    for (int l = m_channel; l <= lastList; ++l) {
        for (std::size_t i = l == m_channel ? m_refEntry + 1 : 0; i < EntryCount(l); ++i) {
            if (CancelNow()) return;
            const CompositeEntry& e = EntryAt(l, i);
            if (!e.enabled) continue;
            OpenedPicture image;
            if (!OpenEntry(e, image)) {
                Done(e, l, ExposureOutcome::NotOpened);
                continue;
            }
            const bool corrected = Correct(image, l);
            if (!Develop(image)) {
                Done(e, l, ExposureOutcome::NotDeveloped);
                continue;
            }
            RefPoint A[4];
            for (int k = 0; k < 4; ++k) A[k] = Mapped(e.Point(k));
            const auto f = Factors(e);
            if (AlignAndAdd(*m_out, *image.picture, A, m_B.data(), m_n, m_job.average ? nullptr : f.data(),
                            std::uint16_t(l), m_f, 0, false, nullptr) == 0) {
                CountFactors(e, l);
                m_target.Changed(*m_out);
                Done(e, l, corrected ? ExposureOutcome::Added : ExposureOutcome::AddedUncorrected);
            } else {
                Done(e, l, ExposureOutcome::NotAdded);
            }
        }
    }
}

// Whether Correct changes the exposures of list l.
bool Engine::NeedsCorrection(int list) const {
    if (list >= int(m_job.lists.size())) return false;
    const DarkFlatSlot& s = m_job.lists[list].darkFlat;
    return (s.useDark && m_darks[list]) || (s.useFlat && m_flats[list]) || (s.useBias && m_biases[list]);
}

// Exposures that are plain FITS files and need no work on the whole frame
// (no correction, no development, no levels) are read per strip, only the
// rows each strip needs, straight from their files: no scratch copy and no
// frame held whole. Every other one goes through the cache.
void Engine::OpenRowReaders(std::vector<StripSource>& sources, int channel, int width, int rows) {
    for (StripSource& s : sources) {
        if (s.entry->picture || s.entry->file.empty() || NeedsCorrection(s.list)) continue;
        s.rows = OpenFitsRowReader(s.entry->file);
        if (!s.rows) continue;
        if (!s.partial && !MakePartial(s, width, rows, m_out->ZeroPoint())) {
            s.rows.reset();
            continue;
        }
        const PictureHeader& h = s.rows->Shape().Header();
        s.usable = true;
        s.layer = channel < h.layerCount ? channel : 0;
        s.width = h.width;
        s.height = h.height;
    }
}

// The exposures a strip takes as bands of rows (from their files or from the
// cache), one per thread: each adds its rows alone (its row loops run on the
// calling thread), so a strip starts one team of threads instead of one per
// exposure and block of rows.
void Engine::AddBandStrip(std::vector<StripSource>& sources, FrameCache* cache, std::vector<CPicture>& bands, int r0,
                          int r1) {
    const int count = int(sources.size());
    const int W = m_out->Header().width;
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < count; ++i) {
        QuietProgressScope quiet;  // progress belongs to the calling thread
        StripSource& s = sources[std::size_t(i)];
        if (!s.usable || (!s.rows && (s.cached < 0 || !cache))) continue;
        ClearPartial(*s.partial);
        RefPoint A[4];
        for (int k = 0; k < 4; ++k) A[k] = Mapped(s.entry->Point(k));
        const auto f = Factors(*s.entry);
        int first, last;
        if (!SourceRowsNeeded(A, m_B.data(), m_n, m_f, W, r0, r1 - r0, s.width, s.height, &first, &last)) continue;
        const int rows = last - first + 1;
        CPicture& band = bands[std::size_t(omp_get_thread_num()) % bands.size()];
        bool read;
        if (s.rows) {
            read = FitBand(band, s.width, rows, s.height) &&
                   s.rows->ReadRows(s.layer, first, rows, band.Header().layers[0]);
            band.SetZeroPoint(s.rows->ZeroPoint());
        } else {
            read = cache->ReadRows(s.cached, first, rows, band);
        }
        if (!read) {
            s.usable = false;
            continue;
        }
        AddRegion region;
        region.firstRow = r0;
        region.sourceFirstRow = first;
        region.sourceHeight = s.height;
        region.sourceRows = rows;
        AlignAndAddRegion(*s.partial, band, A, m_B.data(), m_n, &f[s.layer], 0, m_f, 0, true, region);
    }
}

// The strip-wise stack. With more than one strip, a plain FITS exposure that
// needs no work on the whole frame is read by every strip, only the rows it
// maps to, straight from its file. Every other one is read and corrected
// once and its channel layer goes to a scratch cache, from which every strip
// reads back only the source rows it maps to. The next file is read on
// another thread while the current one is added. Partial buffers are made
// once per channel and cleared per strip.
void Engine::AccumulateWithRejection() {
    const int N = m_job.channels;
    const bool refFromOverall = !m_job.IsGrey() && m_channel == m_overall;
    const int W = m_out->Header().width, H = m_out->Header().height;
    CombineOptions options = m_job.combine;
    options.sum = !m_job.average;
    const bool needLevels =
        options.normalisation != FrameNormalisation::None || options.weighting != FrameWeighting::None;
    auto enabledCount = [&](int l) {
        return std::count_if(m_job.lists[l].entries.begin(), m_job.lists[l].entries.end(),
                             [](const CompositeEntry& e) { return e.enabled; });
    };
    const int channels = m_job.IsGrey() ? 1 : N;
    for (int j = refFromOverall ? 0 : m_channel; j < channels; ++j) {
        std::vector<StripSource> sources;
        const auto& own = m_job.lists[j].entries;
        for (std::size_t i = j == m_channel ? m_refEntry + 1 : 0; i < own.size(); ++i)
            if (own[i].enabled) sources.emplace_back(&own[i], j);
        std::uint64_t count = std::uint64_t(enabledCount(j));
        if (!m_job.IsGrey()) {
            const auto& all = m_job.lists[m_overall].entries;
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i].enabled && !(refFromOverall && int(i) == m_refEntry))
                    sources.emplace_back(&all[i], m_overall);
            count += std::uint64_t(enabledCount(m_overall));
        }
        if (sources.empty()) continue;
        const int strips = RejectionStripCount(count, W, H, m_job.memoryMB);
        auto stripFirst = [&](int strip) { return int(std::int64_t(strip) * H / strips); };
        int maxRows = 0;
        for (int strip = 0; strip < strips; ++strip) maxRows = std::max(maxRows, stripFirst(strip + 1) - stripFirst(strip));
        // The overall list's factors are counted in its first channel pass only.
        const bool firstPass = j == (refFromOverall ? 0 : m_channel);
        FrameLevels ownLevels;
        if (needLevels) {
            ownLevels = MeasureFrame(*m_out, j);
            const CompositeEntry& ref = m_job.lists[std::size_t(m_channel)].entries[std::size_t(m_refEntry)];
            ownLevels.fwhm = ref.fwhm;
            ownLevels.stars = ref.stars;
        }
        std::unique_ptr<FrameCache> cache;
        if (strips > 1) {
            cache = std::make_unique<FrameCache>();
            if (!needLevels && !m_job.debayer) OpenRowReaders(sources, j, W, maxRows);
        }
        std::vector<CPicture> bands(std::size_t(std::max(1, omp_get_max_threads())));

        for (int strip = 0; strip < strips; ++strip) {
            if (CancelNow()) return;
            const int r0 = stripFirst(strip), r1 = stripFirst(strip + 1);
            // Files to read whole in this strip: after the first, only exposures
            // that were added and are neither cached nor read as rows.
            std::vector<std::string> paths(sources.size());
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const StripSource& s = sources[i];
                if (!s.entry->picture && !s.rows && !(strip > 0 && (s.cached >= 0 || !s.usable)))
                    paths[i] = s.entry->file;
            }
            ReadAhead ahead(paths);
            if (cache) AddBandStrip(sources, cache.get(), bands, r0, r1);
            for (std::size_t i = 0; i < sources.size(); ++i) {
                if (CancelNow()) return;
                StripSource& s = sources[i];
                if (s.rows) {
                    // Read as bands; its factors count where a whole exposure's would.
                    if (strip == 0 && (s.list != m_overall || firstPass || m_job.IsGrey()))
                        CountFactors(*s.entry, s.list);
                    continue;
                }
                if (strip > 0 && (!s.usable || s.cached >= 0)) continue;
                // Outcomes are told once, in the first channel pass and strip.
                const bool tell = strip == 0 && (s.list != m_overall || firstPass || m_job.IsGrey());
                if (!s.partial && !MakePartial(s, W, maxRows, m_out->ZeroPoint())) {
                    if (tell) Done(*s.entry, s.list, ExposureOutcome::NotAdded);
                    continue;
                }
                ClearPartial(*s.partial);
                RefPoint A[4];
                for (int k = 0; k < 4; ++k) A[k] = Mapped(s.entry->Point(k));
                const auto f = Factors(*s.entry);
                AddRegion region;
                region.firstRow = r0;
                OpenedPicture image;
                if (paths[i].empty() ? !OpenEntry(*s.entry, image)
                                     : !(image.picture = (image.owned = ahead.Take(i)).get())) {
                    if (tell) Done(*s.entry, s.list, ExposureOutcome::NotOpened);
                    continue;
                }
                // An open picture is corrected in place once; a file every time it is read.
                bool corrected = true;
                if (strip == 0 || image.fromFile()) corrected = Correct(image, s.list);
                if (!Develop(image)) {
                    if (tell) Done(*s.entry, s.list, ExposureOutcome::NotDeveloped);
                    continue;
                }
                const PictureHeader& ph = image.picture->Header();
                if (AlignAndAddRegion(*s.partial, *image.picture, A, m_B.data(), m_n, f.data(), 0, m_f,
                                      std::uint16_t(j), true, region) != 0) {
                    if (tell) Done(*s.entry, s.list, ExposureOutcome::NotAdded);
                    continue;
                }
                if (strip > 0) continue;
                if (tell) Done(*s.entry, s.list, corrected ? ExposureOutcome::Added : ExposureOutcome::AddedUncorrected);
                s.usable = true;
                s.layer = j < ph.layerCount ? j : 0;
                s.width = ph.width;
                s.height = ph.height;
                if (needLevels) {
                    s.levels = MeasureFrame(*image.picture, s.layer, f[s.layer]);
                    s.levels.fwhm = s.entry->fwhm;
                    s.levels.stars = s.entry->stars;
                }
                if (cache && image.fromFile()) s.cached = cache->Put(*image.picture, s.layer);
                if (s.list != m_overall || firstPass || m_job.IsGrey()) CountFactors(*s.entry, s.list);
            }
            std::vector<CombineInput> inputs{{m_out, j, 0}};
            std::vector<FrameLevels> levels{ownLevels};
            for (StripSource& s : sources)
                if (s.usable) {
                    inputs.push_back({s.partial.get(), 0, r0});
                    levels.push_back(s.levels);
                }
            if (inputs.size() == 1) continue;
            if (needLevels) {
                // Without the reference in this channel the first exposure sets the level.
                if (j != m_channel) levels[0] = levels[1];
                ApplyFrameLevels(inputs, levels, options);
            }
            ProgressScope progress("Bilder Zusammenführen", r1 - r0, 10, 70, 0);
            CombineStrip(*m_out, j, r0, r1, inputs, options);
            m_target.Changed(*m_out);
        }
    }
}

void Engine::PaintOverlay() {
    for (const OverlayEntry& stored : m_job.overlay) {
        if (!stored.enabled) continue;
        OverlayEntry entry = stored;
        OpenedPicture image;
        // A file is shown to the user while its properties are asked, where the program can.
        CPicture* shown = entry.picture ? nullptr : m_reporter.ShowOverlayImage(entry);
        struct Done {
            CompositeReporter& reporter;
            CPicture* shown;
            ~Done() {
                if (shown) reporter.OverlayImageDone(*shown);
            }
        } done{m_reporter, shown};
        if (shown) image.picture = shown;
        else if (!OpenEntry(entry, image)) continue;
        if (!m_reporter.ConfirmOverlay(entry, *image.picture)) continue;
        CPictureDisplay own;
        const CPictureDisplay* display = entry.display;
        if (!display || display->Picture() != image.picture) {
            if (own.Create(image.picture, nullptr) != 0) continue;
            own.InitFrom(nullptr);
            display = &own;
        }
        RefPoint A[4];
        for (int k = 0; k < 4; ++k) A[k] = entry.Point(k);
        AlignAndAdd(*m_out, *image.picture, A, m_B.data(), m_n, nullptr, 0, m_f, entry.filter, entry.transparent,
                    display);
        m_target.Changed(*m_out);
    }
}

void Engine::CropBorders() {
    const CoveredRect r = FindCoveredRect(*m_out, -1, -1);
    if (r.right - r.left <= 10 || r.bottom - r.top <= 10) return;
    const NewDocumentRequest request =
        RequestFromSource(*m_out, std::uint16_t(r.right - r.left), std::uint16_t(r.bottom - r.top));
    CPicture* cropped = m_target.Create(request);
    if (!cropped) return;
    Crop(*cropped, std::uint16_t(r.left), std::uint16_t(r.top), *m_out);
    cropped->StoredParams() = m_out->StoredParams();
    m_target.Discard(m_out);
    m_out = cropped;
}

void Engine::SetColourWeights() {
    if (m_job.type != RGB_IMAGE && m_job.type != LRGB_IMAGE) return;
    std::array<float, 3> sums = m_colourSums;
    for (float& s : sums)
        if (s == 0.0f || m_job.average) s = 1.0f;
    const float r = m_job.redRatio / sums[0];
    const std::array<float, 3> w{1.0f, (m_job.greenRatio / sums[1]) / r, (m_job.blueRatio / sums[2]) / r};
    // A zero red ratio defines no weights: the display keeps its own.
    if (std::isfinite(w[1]) && std::isfinite(w[2])) m_out->StoredParams().weights = w;
}

CPicture* Engine::Run() {
    m_overall = m_job.OverallList();
    m_n = m_job.referencePoints;
    m_f = m_job.sizeFactor;
    if (int(m_job.lists.size()) <= m_overall) {
        m_reporter.Message(composite_messages::kNoImage);
        return nullptr;
    }

    if (m_job.debayer && m_job.type != RGB_IMAGE) {
        m_reporter.Message(composite_messages::kDebayerNeedsRgb);
        return nullptr;
    }
    OpenedPicture ref;
    if (!FindReferenceImage(ref)) {
        m_reporter.Message(composite_messages::kNoImage);
        return nullptr;
    }
    const CompositeEntry& refEntry = EntryAt(m_channel, std::size_t(m_refEntry));

    const PictureHeader& rh = ref.picture->Header();
    const bool half = m_job.debayer && m_job.debayer->method == DebayerMethod::SuperPixel;
    const int refWidth = half ? rh.width / 2 : rh.width, refHeight = half ? rh.height / 2 : rh.height;
    const float width = float(refWidth - 1) * m_f + 1.0f, height = float(refHeight - 1) * m_f + 1.0f;
    NewDocumentRequest request;
    request.type = m_job.type;
    request.layerCount = m_job.channels;
    request.layerNames = m_job.layerNames;
    request.withOverlay = false;
    request.info = &ref.picture->Info();
    // The composite keeps the reference's zero point: a mean stays on the level
    // of its frames, and a sum of physical values then spans the same range
    // (0 … 65535 for unsigned frames) before it clamps.
    request.zeroPoint = ref.picture->ZeroPoint();
    // An enlarged composite has proportionally smaller pixels.
    const float binning = half ? 2.0f : 1.0f;
    request.pixelWidth = m_f > 0.0f ? rh.pixelWidth * binning / m_f : rh.pixelWidth * binning;
    request.pixelHeight = m_f > 0.0f ? rh.pixelHeight * binning / m_f : rh.pixelHeight * binning;
    const bool sizeOk = m_f > 0.0f && width >= float(kMinPictureSize) && width < float(kMaxPictureSize + 1) &&
                        height >= float(kMinPictureSize) && height < float(kMaxPictureSize + 1);
    if (sizeOk) {
        request.width = std::uint16_t(width);
        request.height = std::uint16_t(height);
    }
    if (sizeOk) m_out = m_target.Create(request);
    if (!m_out) {
        m_reporter.Message(composite_messages::kNotCreated);
        return nullptr;
    }

    LoadDarkFlat();
    const bool refCorrected = Correct(ref, m_channel);
    if (!Develop(ref)) {
        m_reporter.Message(composite_messages::kDebayerFailed);
        return nullptr;
    }
    const auto refFactors = Factors(refEntry);
    Resample(*m_out, *ref.picture, m_f, refFactors.data(), std::uint16_t(m_channel));
    CountFactors(refEntry, m_channel);
    m_target.Changed(*m_out);
    Done(refEntry, m_channel, refCorrected ? ExposureOutcome::Reference : ExposureOutcome::AddedUncorrected);
    ref = OpenedPicture{};  // a picture read here is closed

    for (int k = 0; k < 4; ++k) {
        const RefPoint p = Mapped(refEntry.Point(k));
        m_B[k] = {p.x * m_f, p.y * m_f};
    }

    if (m_out->AllocateWeightPlanes(std::uint16_t(m_channel), 1) != PR_OK) {
        m_target.Discard(m_out);
        m_reporter.Message(composite_messages::kNoWeights);
        return nullptr;
    }
    if (m_job.CombinesStripWise()) AccumulateWithRejection();
    else Accumulate();
    if (m_cancelled) {
        m_target.Discard(m_out);
        return nullptr;
    }
    ClearUncovered(*m_out);

    m_darks.clear();
    m_flats.clear();
    m_biases.clear();
    m_defects.clear();
    if (m_correctionFailed) m_reporter.Message(composite_messages::kCorrectionFailed);
    if (m_developFailed) m_reporter.Message(composite_messages::kDebayerFailed);

    PaintOverlay();
    if (m_job.removeBorders) CropBorders();
    m_out->FreeWeightPlanes();
    SetColourWeights();
    if (m_job.type == USERDEFINED_IMAGE) m_reporter.EditLayerNames(*m_out);
    if (m_job.type == LRGB_IMAGE) {
        std::array<std::int16_t, 4> bias{};
        if (FindLrgbBias(*m_out, bias) == 0) m_out->StoredParams().lrgbBias = bias;
    }
    m_out->InvalidateHistogram();
    return m_out;
}

// Pictures of the run's own: the finished one goes to the caller.
class OwnTarget : public CompositeTarget {
public:
    CPicture* Create(const NewDocumentRequest& request) override {
        auto picture = std::make_unique<CPicture>();
        if (BuildNewPicture(request, *picture) != NewPictureResult::Ok) return nullptr;
        m_pictures.push_back(std::move(picture));
        return m_pictures.back().get();
    }
    void Discard(CPicture* picture) override {
        std::erase_if(m_pictures, [picture](const auto& p) { return p.get() == picture; });
    }
    std::unique_ptr<CPicture> Take(CPicture* picture) {
        for (auto& p : m_pictures)
            if (p.get() == picture) return std::move(p);
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<CPicture>> m_pictures;
};

}  // namespace

bool OpenCompositeEntry(const CompositeEntry& entry, OpenedPicture& out) { return OpenEntry(entry, out); }

bool FindCompositeReference(const CompositeJob& job, int& list, int& index, OpenedPicture& ref) {
    // Lists 0 … N; a grey composite also looks in its overlay list (N + 1).
    const int last = job.IsGrey() ? job.OverallList() + 1 : job.OverallList();
    for (int l = 0; l <= last; ++l) {
        const bool overlay = l >= int(job.lists.size());
        if (overlay && l != job.OverallList() + 1) break;
        const std::size_t count = overlay ? job.overlay.size() : job.lists[l].entries.size();
        for (std::size_t i = 0; i < count; ++i) {
            const CompositeEntry& e = overlay ? job.overlay[i] : job.lists[l].entries[i];
            if (!e.enabled || !OpenEntry(e, ref)) continue;
            list = l;
            index = int(i);
            return true;
        }
    }
    return false;
}

CPicture* RunComposite(const CompositeJob& job, CompositeReporter& reporter, CompositeTarget& target) {
    return Engine(job, reporter, target).Run();
}

std::unique_ptr<CPicture> RunComposite(const CompositeJob& job, CompositeReporter& reporter) {
    OwnTarget target;
    return target.Take(RunComposite(job, reporter, target));
}

int RefineJob(CompositeJob& job, const RefSearchSet& params) {
    int dropped = 0;
    auto refine = [&](auto& entries) {
        for (auto it = entries.begin(); it != entries.end();) {
            OpenedPicture image;
            if (!OpenEntry(*it, image)) {
                it = entries.erase(it);
                ++dropped;
                continue;
            }
            RefineReferencePoints(*it, *image.picture, job.referencePoints, params);
            ++it;
        }
    };
    for (auto& list : job.lists) refine(list.entries);
    refine(job.overlay);
    return dropped;
}
