/*
 * Builds a calibration master from many frames of one camera. MasterBuilder::Run reads the frames
 * in order through ReadAhead and checks each one against the first frame's shape. Each frame then
 * has the given masters subtracted in Prepare and is measured when normalisation or weighting
 * needs levels. It is kept either in memory or as one FrameCache scratch entry per layer.
 * StartMaster creates the empty master from the first frame and fixes the zero point that every
 * later frame is brought to. Combine then walks layer by layer and strip by strip through
 * CombineStrip, reading only a strip's rows back from the scratch file.
 */
#include "core/compositing/master_frames.h"

#include <algorithm>

#include "core/common/text_exception.h"
#include "core/compositing/frame_cache.h"
#include "core/compositing/read_ahead.h"
#include "core/display/progress.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/processing/dark_flat.h"

namespace {

// The reason a file does not open (read again: the read-ahead keeps no message).
std::string ReadFailure(const std::string& path) {
    // ReadAhead only hands back a null picture, so the file is opened once more into a throwaway
    // picture to recover the CTextException text; if this second open succeeds, the message
    // carries no reason.
    try {
        CPicture probe;
        QuietProgressScope quiet;
        OpenPictureFile(path, probe);
    } catch (const CTextException& e) {
        return "Das Bild konnte nicht gelesen werden: " + path + "\n(" + e.what() + ")";
    }
    return "Das Bild konnte nicht gelesen werden: " + path;
}

// Shape is width, height, layer count and picture type only; pixel size, zero point and
// observation info may differ between frames.
bool SameShape(const PictureHeader& a, const PictureHeader& b) {
    return a.width == b.width && a.height == b.height && a.layerCount == b.layerCount && a.type == b.type;
}

// One frame after subtraction: in memory, or its layers in the scratch file.
struct HeldFrame {
    // Only one storage is used per frame: picture when frames stay in memory, cached when Run made
    // a scratch file (m_cache set).
    std::unique_ptr<CPicture> picture;
    // Scratch-file indices returned by FrameCache::Put, one per layer in layer order.
    std::vector<int> cached;  // per layer
    // Left empty when neither normalisation nor weighting is asked for; Combine only reads it in
    // the other case.
    std::vector<FrameLevels> levels;  // per layer, physical values
};

class MasterBuilder {
public:
    explicit MasterBuilder(const MasterOptions& o) : m_o(o) {}
    std::unique_ptr<CPicture> Run();

private:
    // An unset callback means the run is never cancelled.
    bool Cancelled() const { return m_o.cancelled && m_o.cancelled(); }
    void Prepare(CPicture& frame, const std::string& path);
    void StartMaster(const CPicture& first);
    bool Combine();

    // Held by reference, so the options must outlive the builder; BuildMaster builds and runs it
    // within one expression.
    const MasterOptions& m_o;
    std::vector<HeldFrame> m_frames;
    std::unique_ptr<FrameCache> m_cache;
    std::unique_ptr<CPicture> m_master;
    // Set by StartMaster from the first frame; Prepare shifts every frame to it, so all frames are
    // combined on one scale.
    std::int32_t m_zeroPoint = 0;
    // Sums over all frames, divided by the frame count in Run to give the master's mean exposure
    // time and temperature.
    double m_exposureSum = 0.0, m_temperatureSum = 0.0;
};

// Subtracts the masters and brings the frame to the master's zero point.
void MasterBuilder::Prepare(CPicture& frame, const std::string& path) {
    BiasDarkParams p;
    p.bias = m_o.bias;
    p.dark = m_o.dark;
    // A scale of 0 is taken as a missing exposure time and stops the run, rather than subtracting
    // an unscaled dark.
    if (m_o.dark && m_o.scaleDark) {
        p.darkScale = DarkScaleFor(frame, *m_o.dark);
        if (p.darkScale == 0.0)
            throw CTextException("Für die Skalierung des Dunkelstrombilds fehlt eine Belichtungszeit: " + path);
    }
    // With nothing to subtract and the frame already at the master's zero point, the frame is left
    // untouched; SubtractBiasDark runs only when it changes something.
    if (!p.bias && !p.dark && frame.ZeroPoint() == m_zeroPoint) return;
    QuietProgressScope quiet;  // the master has its own bar
    // A non-zero result is an error; its message gets the file name added on a second line.
    if (const PictureResult r = SubtractBiasDark(frame, p, m_zeroPoint))
        throw CTextException(DarkFlatMessage(r) + "\n" + path);
}

void MasterBuilder::StartMaster(const CPicture& first) {
    const PictureHeader& h = first.Header();
    const bool subtracted = m_o.bias || m_o.dark;
    const bool darkKind = m_o.kind == MasterKind::Dark || m_o.kind == MasterKind::DarkFlat;
    // A dark without its bias lies around 0 and may go below it.
    m_zeroPoint = darkKind && subtracted ? 0 : first.ZeroPoint();
    m_master = std::make_unique<CPicture>();
    // Layer names are handed to Create only for USERDEFINED_IMAGE; the first frame may have no
    // names at all, which gives null entries.
    std::vector<const char*> names(h.layerCount);
    for (int l = 0; l < h.layerCount; ++l) names[l] = h.layerNames ? h.layerNames[l] : nullptr;
    // Any failure of Create (0) or of the two allocations is reported as lack of memory; the
    // weight planes made here are freed again in Run after Combine.
    if (m_master->Create(h.width, h.height, h.type, false, h.layerCount,
                         h.type == USERDEFINED_IMAGE ? names.data() : nullptr) == 0 ||
        m_master->AllocateLayers(false) != PR_OK || m_master->AllocateWeightPlanes(0, 0) != PR_OK)
        throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    m_master->SetPixelSize(h.pixelWidth, h.pixelHeight);
    m_master->SetObservationInfo(&first.Info());
    m_master->SetZeroPoint(m_zeroPoint);
    m_master->SetBayer(first.Bayer());
    // The display scales itself to the master's own levels; a user type keeps its mapping.
    m_master->StoredParams().matrix = first.StoredParams().matrix;
    // The first frame's metadata is copied but reset to a plain single-HDU, uncompressed,
    // unconverted FITS of the master's own frame type.
    PictureMetadata meta = first.Metadata();
    meta.hdu = 0;
    meta.compressed = false;
    meta.conversion.reset();
    meta.frameType = MasterFrameType(m_o.kind);
    // Builds the calibration entry, e.g. "BD" when both bias and dark were subtracted; with
    // neither, the first frame's own entry is dropped instead of copied.
    std::string steps;
    if (m_o.bias) steps += 'B';
    if (m_o.dark) steps += 'D';
    if (steps.empty()) meta.calibration.reset();
    else meta.calibration = steps;
    m_master->Metadata() = meta;
}

std::unique_ptr<CPicture> MasterBuilder::Run() {
    // Both checks come before any file is read, so a wrong request costs no I/O.
    if (m_o.files.empty()) throw CTextException("Für das Masterbild wurden keine Bilder angegeben!");
    if (m_o.kind == MasterKind::Bias && (m_o.bias || m_o.dark))
        throw CTextException("Von Biasbildern wird kein Bias- oder Dunkelstrombild abgezogen!");
    const std::size_t n = m_o.files.size();
    const bool needLevels = m_o.combine.normalisation != FrameNormalisation::None ||
                            m_o.combine.weighting != FrameWeighting::None;
    // The memory limit in bytes, at least 1 MiB; the default 512 gives 536,870,912.
    const std::uint64_t limit = std::uint64_t(std::max<std::int32_t>(m_o.memoryMB, 1)) << 20;

    {
        ProgressScope progress("Masterbild: Bilder lesen", int(n));
        ReadAhead ahead(m_o.files);
        for (std::size_t i = 0; i < n; ++i) {
            if (Cancelled()) return nullptr;
            const std::string& path = m_o.files[i];
            std::unique_ptr<CPicture> frame = ahead.Take(i);
            if (!frame) throw CTextException(ReadFailure(path));
            const PictureHeader& h = frame->Header();
            if (i == 0) {
                StartMaster(*frame);
                // Estimate at 2 bytes per pixel: for example, 50 frames of 4000 × 3000 with one
                // layer need 1.2e9 bytes, which is above 512 MiB, so the frames go to the scratch
                // file.
                const std::uint64_t all = std::uint64_t(h.width) * h.height * h.layerCount * 2u * n;
                if (all > limit) {
                    m_cache = std::make_unique<FrameCache>();
                    // When the scratch file cannot be opened, the frames are held in memory
                    // despite the limit.
                    if (!m_cache->IsOpen()) m_cache.reset();  // no disk for scratch: frames stay in memory
                }
            } else if (!SameShape(h, m_master->Header())) {
                throw CTextException("Das Bild hat eine andere Größe oder einen anderen Bildtyp als das erste (" +
                                     m_o.files[0] + "): " + path);
            }
            // Subtraction comes before measuring and storing, so levels and the stored pixels are
            // those of the calibrated frame.
            Prepare(*frame, path);
            m_exposureSum += frame->Info().exposureTime;
            m_temperatureSum += frame->Info().ccdTemperature;
            HeldFrame held;
            for (int l = 0; l < h.layerCount && needLevels; ++l) {
                held.levels.push_back(MeasureFrame(*frame, l));
            }
            if (m_cache) {
                for (int l = 0; l < h.layerCount; ++l) {
                    // Each layer is written separately; a negative index means the write failed.
                    const int index = m_cache->Put(*frame, l);
                    if (index < 0)
                        throw CTextException("Die Zwischendatei für das Masterbild konnte nicht geschrieben werden "
                                             "(Festplatte voll?).");
                    held.cached.push_back(index);
                }
            } else {
                held.picture = std::move(frame);
            }
            m_frames.push_back(std::move(held));
            progress.Step();
        }
    }
    // Combine returns false only when cancelled, so a cancel during combining also yields null.
    if (!Combine()) return nullptr;
    ObservationInfo* info = nullptr;
    // If the info cannot be locked, the master keeps the first frame's values; the source path is
    // cleared so the master does not name one frame's file.
    if (m_master->LockInfo(&info) == PR_OK) {
        info->exposureTime = float(m_exposureSum / double(n));
        info->ccdTemperature = float(m_temperatureSum / double(n));
        info->sourcePath[0] = '\0';
        m_master->UnlockInfo();
    }
    // The weight planes are only needed while combining; the histogram is invalidated because
    // every pixel was written.
    m_master->FreeWeightPlanes();
    m_master->InvalidateHistogram();
    return std::move(m_master);
}

// Strip by strip and layer by layer; with frames in memory one strip is the whole picture.
bool MasterBuilder::Combine() {
    const PictureHeader& h = m_master->Header();
    const std::size_t n = m_frames.size();
    CombineOptions options = m_o.combine;
    // A master is always a mean level, so a summing option from the caller is overridden.
    options.sum = false;
    const bool needLevels = options.normalisation != FrameNormalisation::None ||
                            options.weighting != FrameWeighting::None;
    // In memory the whole picture is one strip, because each frame is read in full.
    int rows = h.height;
    if (m_cache) {
        const std::uint64_t limit = std::uint64_t(std::max<std::int32_t>(m_o.memoryMB, 1)) << 20;
        const std::uint64_t perRow = std::uint64_t(h.width) * 2u * n;
        // The strip height is the memory limit divided by one row of every frame. For example, 512
        // MiB / (4000 × 2 × 50) gives 1342 rows, kept between kMinPictureSize and the height. A
        // row covers one layer only, because layers are combined one after another.
        rows = int(std::clamp<std::uint64_t>(limit / perRow, std::uint64_t(kMinPictureSize), h.height));
    }
    // One reusable one-layer band per frame, refilled by ReadRows for each strip; unused when the
    // frames are in memory.
    std::vector<CPicture> bands(m_cache ? n : 0);
    ProgressScope progress("Masterbild kombinieren", h.height * h.layerCount);
    for (int l = 0; l < h.layerCount; ++l) {
        std::vector<CombineInput> inputs(n);
        std::vector<FrameLevels> levels;
        for (std::size_t i = 0; i < n; ++i) {
            // Scratch bands hold a single layer, hence layer 0; frames in memory are addressed by
            // the real layer l.
            inputs[i].picture = m_cache ? &bands[i] : m_frames[i].picture.get();
            inputs[i].layer = m_cache ? 0 : l;
            if (needLevels) levels.push_back(m_frames[i].levels[l]);
        }
        // Levels and combination are in physical values.
        if (needLevels) ApplyFrameLevels(inputs, levels, options);
        for (int r0 = 0; r0 < h.height; r0 += rows) {
            // Cancellation is polled once per strip, so in memory it is checked only once per
            // layer.
            if (Cancelled()) return false;
            const int r1 = std::min<int>(h.height, r0 + rows);
            if (m_cache) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (!m_cache->ReadRows(m_frames[i].cached[l], r0, r1 - r0, bands[i]))
                        throw CTextException("Die Zwischendatei für das Masterbild konnte nicht gelesen werden.");
                    // Tells CombineStrip which picture row the band's first row stands for.
                    inputs[i].firstRow = r0;
                }
            }
            // Writes rows r0 to r1 − 1 of layer l of the master.
            CombineStrip(*m_master, l, r0, r1, inputs, options);
        }
    }
    return true;
}

}  // namespace

CombineOptions MasterCombineDefaults(MasterKind kind) {
    CombineOptions o;
    o.method = CombineMethod::SigmaClip;
    o.kappaLow = o.kappaHigh = 3.0f;
    o.iterations = 5;
    // Only flats differ from the shared defaults; all other kinds keep the default normalisation
    // of CombineOptions.
    if (kind == MasterKind::Flat) o.normalisation = FrameNormalisation::Multiplicative;
    return o;
}

const char* MasterFrameType(MasterKind kind) {
    switch (kind) {
    case MasterKind::Bias: return "Master Bias";
    case MasterKind::Dark: return "Master Dark";
    case MasterKind::Flat: return "Master Flat";
    case MasterKind::DarkFlat: return "Master Dark Flat";
    }
    // An enum value outside the four kinds gives an empty string.
    return "";
}

const char* MasterKindName(MasterKind kind) {
    switch (kind) {
    case MasterKind::Bias: return "Bias";
    case MasterKind::Dark: return "Dunkelbild";
    case MasterKind::Flat: return "Flatfield";
    case MasterKind::DarkFlat: return "Dunkelbild der Flatfields";
    }
    return "";
}

std::unique_ptr<CPicture> BuildMaster(const MasterOptions& options) { return MasterBuilder(options).Run(); }

void WriteMaster(const std::string& path, CPicture& master) {
    // The format is judged from the path alone, so only a name ending the FITS reader knows is
    // accepted.
    const PictureFormat* format = FindPictureFormat(path);
    if (!format || std::string(format->name) != "FITS")
        throw CTextException("Ein Masterbild wird als FITS-Datei gespeichert (.fts, .fit, .fits): " + path);
    try {
        SaveFitsFile(TrimTrailingBlanks(path), master, master.StoredParams());
    } catch (const CTextException& e) {
        // A save error is passed on with the target path added on a new line.
        throw CTextException("Das Masterbild konnte nicht gespeichert werden: " + path + "\n(" + e.what() + ")");
    }
}
