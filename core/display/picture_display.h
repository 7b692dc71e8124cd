#pragma once
// CPictureDisplay: the renderer of one window. It composes the layers of a
// picture into three linear channels R, G, B (ComposePixel), maps each channel
// through a 65536-entry lookup table to an 8-bit level, lays the overlay over
// the result and writes the colours into a bitmap at a zoom factor (Render).
//
// It keeps its own working set of display parameters (a ChannelParams record:
// black and white values, exponent, weights, LRGB bias, user matrix, lookup
// tables, zoom, visible rectangle) and the options of the tables. The counts
// of the histogram belong to the picture; the shown range, the channel choice
// and the drawn histogram pictures belong to the renderer.
//
// The picture must outlive the renderer. Parameter changes do not rebuild the
// tables by themselves: callers finish with BuildLookupTables.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/image/channel_params.h"
#include "core/image/picture.h"
#include "core/raster/bitmap.h"

using DisplayResult = std::uint16_t;
using LookupTableSet = std::array<std::vector<std::uint8_t>, 3>;
using ChannelValues = std::array<std::int16_t, 3>;  // R, G, B

constexpr int kLookupSize = 65536;
constexpr int kSampleOffset = 32768;  // table index = sample + 32768
// ComposePixel's answer for a box that leaves the picture; callers treat any
// value above 0xFFFFFFFE as "outside".
constexpr std::uint32_t kOutsidePicture = 0xFFFFFFFFu;

// The window that shows a renderer's output (an image view). Previews in
// dialogs have none. The desktop program implements it; the core only asks
// for a repaint after a change that the user made through the renderer.
class DisplayOwner {
public:
    virtual ~DisplayOwner() = default;
    virtual void Redraw() = 0;
};

// Render's result codes.
enum : DisplayResult {
    RENDER_OK = 0,
    RENDER_NO_DATA = 2,       // the picture is empty
    RENDER_NO_BITMAP = 3,     // no bitmap given
    RENDER_BAD_BITMAP = 4,    // size not positive or no pixel memory
    RENDER_NO_LAYERS = 100,   // the picture has no samples
    RENDER_NO_TABLES = 101,   // the renderer has no lookup tables
};

enum LevelMode : std::uint16_t { LEVELS_STANDARD = 0, LEVELS_STEPS = 1, LEVELS_CONTOUR = 2 };

struct ImagePoint {
    int x = 0, y = 0;        // truncated
    float fx = 0, fy = 0;    // exact
};

class CPictureDisplay {
public:
    CPictureDisplay() = default;
    ~CPictureDisplay();
    CPictureDisplay(const CPictureDisplay&) = delete;
    CPictureDisplay& operator=(const CPictureDisplay&) = delete;

    // Binds the renderer to a picture and allocates its tables: 0, 1 when the
    // tables exist already, 2 when memory is short (no partial tables kept).
    DisplayResult Create(CPicture* picture, DisplayOwner* owner);
    // Takes every parameter from another renderer of the same picture, or,
    // without one, from the picture's stored parameters (automatic scaling
    // mode 6 where black or white values are not stored).
    void InitFrom(const CPictureDisplay* source);

    // --- parameters ---
    void SetOverlayVisible(bool visible);
    void SetChannelFlags(std::optional<bool> r, std::optional<bool> g, std::optional<bool> b,
                         std::optional<bool> keepRatio);
    // 0; 1 without a weight array; 2 without weights. Weights ≤ 0 become 0.01,
    // also in the caller's array.
    DisplayResult SetWeights(float* weights);
    // User-defined pictures only: copies the rows, or without rows sets the
    // default (layer l feeds channel l mod 3, each with 1 / number of feeders).
    void SetMatrix(const MappingMatrix* rows);
    void SetLrgbBias(std::int16_t l, std::int16_t r, std::int16_t g, std::int16_t b);
    // exponent 0 leaves it unchanged, else clamped to [0.1, 10]. With both
    // arrays, black == white is separated by one step. Tables are not rebuilt.
    void SetBlackWhite(const ChannelValues* black, const ChannelValues* white, float exponent);
    // Rewrites white so that (white - black) · weight is equal for all channels.
    void BalanceWhitePoints(const ChannelValues& black, ChannelValues& white) const;

    // --- lookup tables ---
    // 0, or 1 without tables. Absent options stay unchanged.
    DisplayResult BuildLookupTables(std::optional<bool> invert = std::nullopt,
                                    std::optional<bool> periodic = std::nullopt,
                                    std::optional<std::uint16_t> levelMode = std::nullopt,
                                    std::optional<std::uint16_t> falseColour = std::nullopt);
    // null = the renderer's own tables. 0; 1 when both are the same; 2 when
    // a table is missing.
    DisplayResult CopyLookupTables(const LookupTableSet* from, LookupTableSet* to);
    // The transfer function: the 8-bit level of `value` between black and
    // white for channel 0 = R, 1 = G, 2 = B with the renderer's options.
    std::uint8_t MapValue(std::int32_t value, std::int32_t black, std::int32_t white, int channel) const;

    // --- composition and drawing ---
    // Packed colour 0x00RRGGBB of the box boxWidth × boxHeight at (x, y), or
    // kOutsidePicture. `linear` receives R, G, B before the lookup.
    std::uint32_t ComposePixel(int x, int y, const PictureHeader& header, bool withOverlay,
                               std::int16_t* linear, int boxWidth, int boxHeight) const;
    // Renders the rectangle (in zoomed-image pixels) into `bitmap`. zoomY 0
    // means zoomX. Result codes above.
    DisplayResult Render(int x0, int y0, int x1, int y1, float zoomX, Bitmap* bitmap, bool withOverlay,
                         bool grey8, float zoomY = 0.0f, std::uint32_t background = 0,
                         bool greyIn32 = false, bool keep32Bit = false) const;

    // --- zoom and visible rectangle of the owner view ---
    float MinZoom() const;
    float MaxZoom() const;
    float SetZoom(float zoom);
    float ZoomIn();
    float ZoomOut();
    // Client point of an image point: the float pair unless both are 0.
    std::pair<int, int> ImageToClient(int x, int y, float fx = 0.0f, float fy = 0.0f) const;
    ImagePoint ClientToImage(int cx, int cy) const;
    void SetVisibleRect(const std::array<std::int32_t, 4>& rect);
    float Zoom() const { return m_params.zoom; }
    const std::array<std::int32_t, 4>& VisibleRect() const { return m_params.visibleRect; }

    // --- histogram ---
    // 0, or 200 when the counts cannot be allocated. Nothing to do when the
    // picture's counts are valid for this renderer.
    DisplayResult ComputeHistogram();
    bool HistogramValid() const;
    void SetHistogramRange(int a, int b);
    // Sets the range to the lowest and highest of the six black and white values.
    void SetHistogramRangeFromScaling();
    // First and last value that histogram column `column` of `columns` shows.
    std::pair<int, int> ColumnRange(int column, int columns) const;
    // Bars into the bar picture: 0, or 1 when a side is below 10.
    DisplayResult DrawHistogramPicture(int width, int height);
    // Bars plus lookup curves (and the colour strip of a grey picture) into
    // the finished picture: 0, or 1 when the bar picture is below 10 × 10.
    DisplayResult DrawHistogramCurves();

    // --- scaling ---
    // 0, or 1 when the histogram cannot be computed. Tables not rebuilt.
    DisplayResult AutoScale(int mode);
    // Sets one black or white value (keeping the weighted ratios with
    // keepRatio), rebuilds the tables and redraws. Nothing without owner.
    void SetScalingValue(int value, bool isBlack, int channel, bool keepRatio);
    // 0; 1 when no pixel of the probe disc lies in the picture; 2 without owner.
    DisplayResult SetBlackPointAt(int x, int y);
    // 0; 1 when (x, y) lies outside; 2 without owner.
    DisplayResult SetWhitePointAt(int x, int y);
    // Stores new scaling values, rebuilds the tables with unchanged options
    // and asks the owner to redraw: the common ending of the scaling commands.
    void ApplyScaling(const ChannelValues& black, const ChannelValues& white, float exponent);
    // The automatic stretch (stretch.h): black from the sky background, white
    // from the brightest sample, and the curve `kind` with `parameter` (MTF:
    // the target level of the background, asinh: the strength; 0 = default).
    // Linear only drops the curve. 0, or 1 without samples. Tables not rebuilt.
    DisplayResult AutoStretch(StretchKind kind, float parameter = 0.0f);
    // Takes a curve as it is (an invalid one falls back to linear). Tables not rebuilt.
    void SetStretch(const DisplayStretch& stretch);
    const DisplayStretch& Stretch() const { return m_params.stretch; }

    // --- state ---
    CPicture* Picture() const { return m_picture; }
    DisplayOwner* Owner() const { return m_owner; }
    const ChannelParams& Params() const { return m_params; }
    const ChannelValues& Black() const { return *m_params.black; }
    const ChannelValues& White() const { return *m_params.white; }
    const std::array<float, 3>& Weights() const { return *m_params.weights; }
    float Exponent() const { return m_params.exponent; }
    const LookupTableSet& LookupTables() const { return m_params.lookupTables; }
    bool HasTables() const { return m_params.lookupTables[0].size() == kLookupSize; }
    bool ChannelFlag(int channel) const { return m_histogramChannels[2 - channel]; }
    bool KeepRatio() const { return m_keepRatio; }
    bool Invert() const { return m_invert; }
    bool Periodic() const { return m_periodic; }
    bool OverlayVisible() const { return m_overlayVisible; }
    std::uint16_t GetLevelMode() const { return m_levelMode; }
    std::uint16_t FalseColour() const { return m_falseColour; }
    int HistogramLow() const { return m_histogramLow; }
    int HistogramHigh() const { return m_histogramHigh; }
    bool HistogramPictureValid() const { return m_histogramPictureValid; }
    bool CurveValid() const { return m_curveValid; }
    bool ZoomSeen() const { return m_zoomSeen; }
    bool RectSeen() const { return m_rectSeen; }
    void SetSeen() { m_zoomSeen = m_rectSeen = true; }  // the owner has drawn
    bool ThumbnailValid() const { return m_thumbnailValid; }
    void SetThumbnailValid(bool valid) { m_thumbnailValid = valid; }
    Bitmap& Thumbnail() { return m_thumbnail; }
    const Bitmap& HistogramBars() const { return m_histogramBars; }
    const Bitmap& HistogramPicture() const { return m_histogramPicture; }

private:
    void ReleaseTables();
    // Exact counts of the linear values of every pixel, `channels` blocks of
    // 65536 (one for a grey picture, else R, G, B), indexed by value + 32768.
    std::vector<std::uint64_t> CountLinearValues(int& channels) const;
    void BuildNormalTable(int channel);
    void BuildPeriodicTable(int channel);
    // Linear R, G, B of a box that lies inside the picture, clamped to 16 bits.
    void ComposeLinear(const PictureHeader& header, int x, int y, int boxWidth, int boxHeight,
                       std::int16_t* out) const;
    // Linear values of one picture row for the columns xs[0 … n-1] (entries
    // below 0 are skipped): the row form of ComposeLinear.
    void ComposeLinearRow(const PictureHeader& header, int y, const std::int32_t* xs, int n, int boxWidth,
                          int boxHeight, std::int16_t* r, std::int16_t* g, std::int16_t* b) const;
    std::uint32_t Lookup(const std::int16_t* linear) const;
    void Redraw() const { if (m_owner) m_owner->Redraw(); }

    CPicture* m_picture = nullptr;
    DisplayOwner* m_owner = nullptr;
    ChannelParams m_params;
    int m_matrixLayers = 0;
    std::array<bool, 3> m_histogramChannels{};  // B, G, R
    bool m_keepRatio = false;
    bool m_invert = false;
    bool m_periodic = false;
    bool m_overlayVisible = false;
    std::uint16_t m_levelMode = 0;
    std::uint16_t m_falseColour = 0;
    bool m_histogramPictureValid = false;
    bool m_curveValid = false;
    std::int16_t m_histogramLow = 0;
    std::int16_t m_histogramHigh = 0;
    bool m_zoomSeen = false;
    bool m_rectSeen = false;
    bool m_thumbnailValid = false;
    Bitmap m_thumbnail;
    Bitmap m_histogramBars;
    Bitmap m_histogramPicture;
};

// Packed colour helpers.
constexpr std::uint32_t PackColour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 16) | (g << 8) | b;
}
// The grey level of a packed colour: (30 R + 59 G + 11 B + 50) div 100.
constexpr std::uint32_t GreyOf(std::uint32_t c) {
    return (30u * ((c >> 16) & 0xFF) + 59u * ((c >> 8) & 0xFF) + 11u * (c & 0xFF) + 50u) / 100u;
}
