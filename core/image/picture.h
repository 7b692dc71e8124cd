#pragma once
// CPicture: the in-memory image. A stack of layers of signed 16-bit samples of
// equal size, optionally followed by one overlay layer, plus the descriptive
// data that travels with the image through files.
//
// Built in three steps, always in this order: Create (type, size, layer count,
// names) → SetPixelSize / SetObservationInfo → AllocateLayers. Emptied only as
// a whole by Release (also run by the destructor).
//
// Samples are addressed layer → row → column through row tables:
//   header.layers[l][y][x]
// Each layer (and each weight plane) is one block that holds its row table
// followed by its rows, so a single layer can be replaced by one of another
// size (rotation) without touching the others.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image/bayer_pattern.h"
#include "core/image/channel_params.h"
#include "core/image/histogram_data.h"
#include "core/image/image_type.h"
#include "core/image/picture_metadata.h"

using Sample = std::int16_t;
using PictureResult = std::uint16_t;

// Result codes of the buffer operations.
enum : PictureResult {
    PR_OK = 0,
    PR_NOT_ALLOCATED = 1,   // nothing allocated yet / outside the image / allocation failed
    PR_IN_USE = 2,          // header or info in use; no layers (GetPixel)
    PR_ZERO_SIZE = 100,     // width, height or layer count is 0
    PR_ALREADY = 200,       // already allocated; no memory for histogram tables
};

constexpr int kMinPictureSize = 10;
constexpr int kMaxPictureSize = 14000;
constexpr int kMaxComments = 255;
constexpr int kCommentLength = 71;     // characters, buffer 72
constexpr int kSourcePathLength = 511; // characters, buffer 512
constexpr int kLayerNameBuffer = kMaxLayerNameLength + 1;

struct PictureHeader {
    ImageType type = NO_IMAGE;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t layerCount = 0;  // regular layers, without the overlay
    // L (+1 with overlay) row tables; entry L is the overlay.
    Sample*** layers = nullptr;
    // L row tables of 8-bit contribution counters, or null.
    std::uint8_t*** weightPlanes = nullptr;
    // L (+1) names, each a 65-byte buffer; entry L is "Overlay".
    char** layerNames = nullptr;
    float pixelWidth = 0.0f;   // micrometres
    float pixelHeight = 0.0f;
    std::uint8_t hasOverlay = 0;
};

struct ObservationInfo {
    char sourcePath[kSourcePathLength + 1] = {};
    float exposureTime = 0.0f;    // seconds
    float ccdTemperature = 0.0f;  // degrees Celsius
    float longitude = 0.0f;       // degrees
    float latitude = 0.0f;        // degrees
    char dateObs[9] = {};         // "dd/mm/yy"
    char timeObs[9] = {};         // "hh:mm:ss"
    char startTime[9] = {};       // "hh:mm:ss"
    double julianDate = 0.0;
    char (*comments)[kCommentLength + 1] = nullptr;  // commentCount lines
    std::uint8_t commentCount = 0;
};

// Copies a text into a fixed buffer, cut to the buffer's size minus one.
void CopyText(char* dest, std::size_t destSize, const std::string& text);
template <std::size_t N>
void CopyText(char (&dest)[N], const std::string& text) { CopyText(dest, N, text); }

class CPicture {
public:
    CPicture() = default;
    virtual ~CPicture() { Release(); }
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Describes the picture. Returns the bytes the samples will need,
    // width · height · (L + overlay) · 2, or 0 when refused (size outside
    // 10 … 14000, user-defined layer count outside 1 … 32, or already described
    // with samples). `names` (up to 32 entries, entries may be null) only for
    // USERDEFINED_IMAGE.
    std::uint32_t Create(std::uint16_t width, std::uint16_t height, ImageType type, bool withOverlay,
                         std::uint16_t layerCount = 0, const char* const* names = nullptr);
    void SetPixelSize(float width, float height);
    void SetObservationInfo(const ObservationInfo* info);

    PictureResult AllocateLayers(bool clear);
    // One layer of the given size (0, 0: the picture's own); every sample 0.
    Sample** AllocateLayer(std::uint16_t width, std::uint16_t height, bool clear);
    static void FreeLayer(Sample** rows, std::uint16_t width = 0, std::uint16_t height = 0);
    // Re-cuts a block from AllocateLayer(w, h) into `height` rows of `width`
    // samples, where width · height = w · h and {width, height} = {w, h}
    // (the transposed shape). The samples stay where they are; only the row
    // table changes. Lets a 90° rotation reuse a freed layer block.
    static Sample** ReshapeLayer(Sample** rows, std::uint16_t width, std::uint16_t height);

    PictureResult AllocateWeightPlanes(std::uint16_t layer, std::uint8_t initial);
    void FreeWeightPlanes();

    PictureResult GetHeader(PictureHeader* dest) const;
    PictureResult GetInfo(ObservationInfo* dest) const;
    PictureResult LockHeader(PictureHeader* dest);
    void UnlockHeader() { m_headerInUse = false; }
    PictureResult LockInfo(ObservationInfo** dest);
    void UnlockInfo() { m_infoInUse = false; }

    PictureResult GetPixel(std::int16_t x, std::int16_t y, Sample* out) const;
    void FindExtremumNear(std::uint16_t x, std::uint16_t y, std::uint16_t* outX, std::uint16_t* outY,
                          std::uint16_t r, bool darkest) const;
    int GetTypeName(std::string* name, const std::uint16_t* layer, std::uint16_t* count) const;

    // Adds an empty overlay (every sample 0) or removes it. True on success
    // and when already in the asked state; false when memory is short.
    bool SetOverlay(bool on);

    void Release();

    // --- direct access for the subsystems that work on the picture ---
    const PictureHeader& Header() const { return m_header; }
    const ObservationInfo& Info() const { return m_info; }
    bool IsAllocated() const { return m_header.layers != nullptr; }
    Sample** Layer(int index) const { return m_header.layers[index]; }
    int PlaneCount() const { return m_header.layerCount + (m_header.hasOverlay ? 1 : 0); }

    // Swaps one layer's row table for another (e.g. a rotated copy of another
    // size) and returns the old one, which the caller frees. The caller sets
    // the new size with SetDimensions once every layer is replaced.
    Sample** ExchangeLayer(int index, Sample** rows);
    std::uint8_t** ExchangeWeightPlane(int index, std::uint8_t** rows);
    void SetDimensions(std::uint16_t width, std::uint16_t height);

    // Replaces layer name `index` (cut to 64 characters).
    void SetLayerName(int index, const std::string& name);
    // Replaces the comment lines (at most 255, each cut to 71 characters).
    void SetComments(const std::vector<std::string>& lines);
    void SetSourcePath(const std::string& path) { CopyText(m_info.sourcePath, path); }

    ChannelParams& StoredParams() { return m_params; }
    const ChannelParams& StoredParams() const { return m_params; }
    HistogramData& Histogram() { return m_histogram; }
    const HistogramData& Histogram() const { return m_histogram; }
    // Every change of samples goes through here (or LockHeader).
    void InvalidateHistogram() { m_histogram.valid = false; }

    // Zero point of the samples: the physical value of a sample is
    // sample + ZeroPoint() (the file's BZERO; 32768 for unsigned 16-bit data,
    // 0 for the program's own files). Arithmetic that depends on the absolute
    // level works on physical values; writers store the zero point back.
    std::int32_t ZeroPoint() const { return m_zeroPoint; }
    void SetZeroPoint(std::int32_t zeroPoint) { m_zeroPoint = zeroPoint; }
    std::int32_t PhysicalValue(Sample sample) const { return std::int32_t(sample) + m_zeroPoint; }

    // Capture keywords and the origin of the samples (see picture_metadata.h).
    PictureMetadata& Metadata() { return m_metadata; }
    const PictureMetadata& Metadata() const { return m_metadata; }
    // The colour filter mosaic of a grey raw picture (none for every other).
    const BayerPattern& Bayer() const { return m_bayer; }
    void SetBayer(const BayerPattern& bayer) { m_bayer = bayer; }

    void* ownerDocument = nullptr;  // not owned
    void* currentView = nullptr;    // not owned
    float photometricCoefficient = 0.0f;
    std::uint8_t photometricReferenceCount = 0;

private:
    void FreeLayers();
    void RebuildNameTable();

    bool m_headerInUse = false;
    bool m_infoInUse = false;
    PictureHeader m_header;
    ObservationInfo m_info;
    ChannelParams m_params;
    HistogramData m_histogram;
    std::int32_t m_zeroPoint = 0;
    PictureMetadata m_metadata;
    BayerPattern m_bayer;

    std::vector<Sample**> m_layerTable;
    std::vector<std::uint8_t**> m_weightTable;
    std::vector<std::array<char, kLayerNameBuffer>> m_names;
    std::vector<char*> m_nameTable;
    std::vector<std::array<char, kCommentLength + 1>> m_comments;
};
