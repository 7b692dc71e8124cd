/*
 * Implements the storage of CPicture: each layer and weight plane allocated here is one guarded
 * block that holds a row table followed by its rows, cut by Allocate2D and re-cut in place by
 * ReshapeLayer. Create only describes the picture and names its layers; AllocateLayers then makes
 * one plane per layer, with the overlay as the plane after the last regular layer. The header's
 * layers, weightPlanes and layerNames point into member vectors, so every change to those vectors
 * is followed by pointing the header at them again. Calls that may change samples mark the
 * histogram invalid, and LockHeader and LockInfo each admit one holder at a time through a flag
 * that the matching Unlock clears.
 */
#include "core/image/picture.h"

#include <algorithm>
#include <cstring>

#include "core/common/memory.h"

namespace {

// Bytes of the row table at the head of a block: room for max(width, height)
// pointers (rounded up to a cache line), so that the same block can be re-cut
// into the transposed shape without moving its samples (see ReshapeLayer).
std::size_t TableBytes(std::uint16_t width, std::uint16_t height) {
    // With 8-byte pointers an 800 × 600 layer needs 800 · 8 = 6400 bytes, already a multiple of
    // 64, while a 10 × 13 layer needs 104 bytes, rounded up to 128; the size depends only on
    // max(width, height), so both orientations of a block put the samples at the same offset.
    return (std::size_t(std::max(width, height)) * sizeof(void*) + 63) & ~std::size_t(63);
}

// One block: the row table followed by the rows.
template <class T>
T** Allocate2D(std::uint16_t width, std::uint16_t height) {
    const std::size_t tableBytes = TableBytes(width, height);
    const std::uint64_t total = tableBytes + std::uint64_t(width) * height * sizeof(T);
    void* block = velorium::AllocateGuarded(total);
    if (!block) return nullptr;
    T** rows = static_cast<T**>(block);
    T* data = reinterpret_cast<T*>(static_cast<char*>(block) + tableBytes);
    // Only `height` of the table's max(width, height) slots are filled here, and the rest stay
    // spare for ReshapeLayer.
    for (std::size_t y = 0; y < height; ++y) rows[y] = data + y * width;
    return rows;
}

}  // namespace

void CopyText(char* dest, std::size_t destSize, const std::string& text) {
    // The whole buffer is always written: the text cut to destSize − 1 bytes, then zeros, so no
    // old bytes remain; for example "Overlay" in 65 bytes leaves 58 zero bytes after it.
    if (destSize == 0) return;
    const std::size_t n = std::min(text.size(), destSize - 1);
    std::memcpy(dest, text.data(), n);
    std::memset(dest + n, 0, destSize - n);
}

std::uint32_t CPicture::Create(std::uint16_t width, std::uint16_t height, ImageType type,
                               bool withOverlay, std::uint16_t layerCount, const char* const* names) {
    // Refuses a picture that still has samples or weight planes, so Release must empty it first.
    if (width < kMinPictureSize || width > kMaxPictureSize || height < kMinPictureSize ||
        height > kMaxPictureSize || m_header.layers || m_header.weightPlanes)
        return 0;
    std::uint16_t count = 0;
    if (type == USERDEFINED_IMAGE) {
        // Only user-defined pictures take the layerCount argument; every other type gets its fixed
        // count from the type table.
        if (layerCount < 1 || layerCount > kMaxUserLayers) return 0;
        count = layerCount;
    } else {
        ::GetTypeName(nullptr, &type, nullptr, &count);
    }

    // The header is rebuilt from scratch, so pixel size and any earlier description are reset as
    // well.
    m_header = PictureHeader{};
    m_header.type = type;
    m_header.width = width;
    m_header.height = height;
    m_header.layerCount = count;
    m_header.hasOverlay = withOverlay ? 1 : 0;

    m_names.assign(count + (withOverlay ? 1 : 0), {});
    // Each layer first gets the type's own name; a non-null entry of `names` replaces it only for
    // USERDEFINED_IMAGE, so RGB layer 1 stays "Gruen" whatever `names` holds.
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string name;
        ::GetTypeName(&name, &type, &i, nullptr);
        if (type == USERDEFINED_IMAGE && names && i < kMaxUserLayers && names[i]) name = names[i];
        CopyText(m_names[i].data(), kLayerNameBuffer, name);
    }
    // The overlay's name sits in slot `count`, right after the regular layers.
    if (withOverlay) CopyText(m_names[count].data(), kLayerNameBuffer, "Overlay");
    RebuildNameTable();

    // Observation data and comment lines from any earlier description are dropped here.
    m_info = ObservationInfo{};
    m_comments.clear();
    // For 800 × 600 RGB with overlay this gives 800 · 600 · 4 · 2 = 3840000 bytes.
    return std::uint32_t(width) * height * (count + (withOverlay ? 1u : 0u)) * 2u;
}

void CPicture::RebuildNameTable() {
    // The buffers of m_names move whenever m_names is reassigned or resized, so this must follow
    // every such change; an empty list leaves the header with a null name table.
    m_nameTable.resize(m_names.size());
    for (std::size_t i = 0; i < m_names.size(); ++i) m_nameTable[i] = m_names[i].data();
    m_header.layerNames = m_nameTable.empty() ? nullptr : m_nameTable.data();
}

void CPicture::SetPixelSize(float width, float height) {
    m_header.pixelWidth = width;
    m_header.pixelHeight = height;
}

void CPicture::SetObservationInfo(const ObservationInfo* info) {
    // Does nothing while LockInfo has handed the record out, and holds the same flag while it
    // copies.
    if (m_infoInUse) return;
    m_infoInUse = true;
    if (info) {
        m_info.exposureTime = info->exposureTime;
        m_info.ccdTemperature = info->ccdTemperature;
        m_info.longitude = info->longitude;
        m_info.latitude = info->latitude;
        m_info.julianDate = info->julianDate;
        // The time strings are copied whole and their ninth byte is forced to 0, so each one keeps
        // at most 8 characters; sourcePath is left as it was.
        std::memcpy(m_info.dateObs, info->dateObs, sizeof m_info.dateObs);
        std::memcpy(m_info.timeObs, info->timeObs, sizeof m_info.timeObs);
        std::memcpy(m_info.startTime, info->startTime, sizeof m_info.startTime);
        m_info.dateObs[8] = m_info.timeObs[8] = m_info.startTime[8] = 0;
        // The lines are gathered in a separate vector before m_comments is replaced, so a source
        // whose comments point into this picture's own lines still reads valid memory.
        std::vector<std::array<char, kCommentLength + 1>> copy;
        if (info->comments) {
            copy.resize(info->commentCount);
            for (int i = 0; i < info->commentCount; ++i) {
                std::memcpy(copy[i].data(), info->comments[i], kCommentLength + 1);
                copy[i][kCommentLength] = 0;
            }
        }
        m_comments = std::move(copy);
    } else {
        m_comments.clear();
        m_info.exposureTime = m_info.ccdTemperature = m_info.longitude = m_info.latitude = 0.0f;
        m_info.dateObs[0] = m_info.timeObs[0] = m_info.startTime[0] = 0;
        m_info.julianDate = 0.0;
    }
    // The comment pointer is aimed at the new lines after every replacement, and each 72-byte
    // array is read as one line.
    m_info.comments = m_comments.empty() ? nullptr : reinterpret_cast<char(*)[kCommentLength + 1]>(m_comments.data());
    m_info.commentCount = static_cast<std::uint8_t>(m_comments.size());
    m_infoInUse = false;
}

void CPicture::SetComments(const std::vector<std::string>& lines) {
    // At most 255 lines are kept, which is also the most the 8-bit commentCount can record.
    const std::size_t n = std::min<std::size_t>(lines.size(), kMaxComments);
    m_comments.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) CopyText(m_comments[i].data(), kCommentLength + 1, lines[i]);
    m_info.comments = m_comments.empty() ? nullptr : reinterpret_cast<char(*)[kCommentLength + 1]>(m_comments.data());
    m_info.commentCount = static_cast<std::uint8_t>(n);
}

void CPicture::SetLayerName(int index, const std::string& name) {
    if (index >= 0 && index < int(m_names.size())) CopyText(m_names[index].data(), kLayerNameBuffer, name);
}

PictureResult CPicture::AllocateLayers(bool /*clear*/) {
    // Samples are always cleared: a reader that delivers fewer samples than
    // the picture holds leaves zeros, never stale memory.
    if (m_header.layers) return PR_ALREADY;
    // The whole amount is checked with CanAllocate before any plane is made; PlaneCount includes
    // the overlay, so it gets the last plane.
    if (m_header.width == 0 || m_header.height == 0 || m_header.layerCount == 0) return PR_ZERO_SIZE;
    const int planes = PlaneCount();
    const std::uint64_t need = std::uint64_t(m_header.width) * m_header.height * 2 * planes;
    if (!velorium::CanAllocate(need)) return PR_NOT_ALLOCATED;
    m_layerTable.assign(planes, nullptr);
    for (int i = 0; i < planes; ++i) {
        m_layerTable[i] = AllocateLayer(0, 0, true);
        if (!m_layerTable[i]) {
            // A failure part way frees every plane made so far and leaves the picture without
            // samples.
            for (Sample** rows : m_layerTable) FreeLayer(rows);
            m_layerTable.clear();
            return PR_NOT_ALLOCATED;
        }
    }
    // The header points into m_layerTable, which must not grow or shrink afterwards without
    // pointing the header at it again.
    m_header.layers = m_layerTable.data();
    m_histogram.valid = false;
    return PR_OK;
}

Sample** CPicture::AllocateLayer(std::uint16_t width, std::uint16_t height, bool /*clear*/) {
    // A size of (0, 0) means the picture's own size; a size with just one zero dimension gets
    // null.
    if (width == 0 && height == 0) {
        width = m_header.width;
        height = m_header.height;
    }
    if (width == 0 || height == 0) return nullptr;
    return Allocate2D<Sample>(width, height);
}

// The sizes are not used, because the row table and the rows make up a single block that is freed
// as one.
void CPicture::FreeLayer(Sample** rows, std::uint16_t, std::uint16_t) { velorium::FreeGuarded(rows); }

Sample** CPicture::ReshapeLayer(Sample** rows, std::uint16_t width, std::uint16_t height) {
    // Because TableBytes gives the same value for both orientations, the samples start where they
    // did and only the row pointers change; a block made as 800 × 600 and re-cut as 600 × 800
    // keeps its 6400-byte table and fills all 800 slots.
    Sample* data = reinterpret_cast<Sample*>(reinterpret_cast<char*>(rows) + TableBytes(width, height));
    for (std::size_t y = 0; y < height; ++y) rows[y] = data + y * width;
    return rows;
}

PictureResult CPicture::AllocateWeightPlanes(std::uint16_t layer, std::uint8_t initial) {
    if (m_header.weightPlanes) return PR_ALREADY;
    // Weight planes hold one byte per sample, with one plane for each regular layer and none for
    // the overlay.
    const int L = m_header.layerCount;
    if (m_header.width == 0 || m_header.height == 0 || L == 0) return PR_ZERO_SIZE;
    if (!velorium::CanAllocate(std::uint64_t(m_header.width) * m_header.height * L)) return PR_NOT_ALLOCATED;
    m_weightTable.assign(L, nullptr);
    for (int i = 0; i < L; ++i) {
        m_weightTable[i] = Allocate2D<std::uint8_t>(m_header.width, m_header.height);
        if (!m_weightTable[i]) {
            // FreeWeightPlanes releases the planes made so far and sets the header pointer back to
            // null.
            m_header.weightPlanes = m_weightTable.data();
            FreeWeightPlanes();
            return PR_NOT_ALLOCATED;
        }
    }
    m_header.weightPlanes = m_weightTable.data();
    for (int i = 0; i < L; ++i) {
        // With L = 3 and initial 5, a `layer` of 1 fills only plane 1 with 5s, while a `layer` of
        // 3 or more fills all three; planes whose value is 0 are not written.
        const std::uint8_t value = (i == layer || layer >= L) ? initial : 0;
        if (value)
            for (int y = 0; y < m_header.height; ++y) std::memset(m_weightTable[i][y], value, m_header.width);
    }
    return PR_OK;
}

void CPicture::FreeWeightPlanes() {
    for (std::uint8_t** rows : m_weightTable) velorium::FreeGuarded(rows);
    m_weightTable.clear();
    m_header.weightPlanes = nullptr;
}

PictureResult CPicture::GetHeader(PictureHeader* dest) const {
    if (!m_header.layers) return PR_NOT_ALLOCATED;
    // The copy's pointers still lead into this picture's own tables and names.
    if (dest) *dest = m_header;
    return PR_OK;
}

PictureResult CPicture::GetInfo(ObservationInfo* dest) const {
    if (!m_header.layers) return PR_NOT_ALLOCATED;
    // The copy's comment pointer leads into this picture's lines and holds only until they are
    // replaced.
    if (dest) *dest = m_info;
    return PR_OK;
}

PictureResult CPicture::LockHeader(PictureHeader* dest) {
    if (!m_header.layers) return PR_NOT_ALLOCATED;
    if (m_headerInUse) return PR_IN_USE;
    m_headerInUse = true;
    // Only one holder at a time gets the header, until UnlockHeader clears the flag.
    m_histogram.valid = false;  // the holder may write samples
    if (dest) *dest = m_header;
    return PR_OK;
}

PictureResult CPicture::LockInfo(ObservationInfo** dest) {
    if (m_infoInUse) return PR_IN_USE;
    m_infoInUse = true;
    // Unlike LockHeader this needs no samples and hands out the picture's own record; until
    // UnlockInfo, SetObservationInfo ignores every call.
    if (dest) *dest = &m_info;
    return PR_OK;
}

PictureResult CPicture::GetPixel(std::int16_t x, std::int16_t y, Sample* out) const {
    if (!m_header.layers) return PR_IN_USE;
    if (x < 0 || y < 0 || x >= m_header.width || y >= m_header.height) return PR_NOT_ALLOCATED;
    // `out` needs room for layerCount samples, and the overlay is not read.
    for (int l = 0; l < m_header.layerCount; ++l) out[l] = m_header.layers[l][y][x];
    return PR_OK;
}

void CPicture::FindExtremumNear(std::uint16_t x, std::uint16_t y, std::uint16_t* outX, std::uint16_t* outY,
                                std::uint16_t r, bool darkest) const {
    const int w = m_header.width, h = m_header.height;
    // The centre is clamped so that the window of radius r fits: with w = 100 and r = 5, x = 2
    // gives cx = 5 and x = 98 gives cx = 94.
    int cx = std::min<int>(std::max<int>(x, r), w - r - 1);
    int cy = std::min<int>(std::max<int>(y, r), h - r - 1);
    // With at most 32 layers of 16-bit samples a sum stays within ±1048576, well inside these
    // start values.
    std::int32_t minSum = 3276700, maxSum = -3276800;
    int minX = cx, minY = cy, maxX = cx, maxY = cy;
    if (m_header.layers) {
        for (int v = cy - r; v <= cy + r; ++v) {
            if (v < 0 || v >= h) continue;  // window larger than the picture
            for (int u = cx - r; u <= cx + r; ++u) {
                if (u < 0 || u >= w) continue;
                std::int32_t sum = 0;
                for (int l = 0; l < m_header.layerCount; ++l) sum += m_header.layers[l][v][u];
                // The strict comparisons keep the first position in row order when several
                // positions tie.
                if (sum < minSum) { minSum = sum; minX = u; minY = v; }
                if (sum > maxSum) { maxSum = sum; maxX = u; maxY = v; }
            }
        }
    }
    // A flat window, where every sum is equal, returns the clamped centre; with no samples both
    // branches give the centre too.
    if (minSum != maxSum) {
        *outX = static_cast<std::uint16_t>(darkest ? minX : maxX);
        *outY = static_cast<std::uint16_t>(darkest ? minY : maxY);
    } else {
        *outX = static_cast<std::uint16_t>(cx);
        *outY = static_cast<std::uint16_t>(cy);
    }
}

int CPicture::GetTypeName(std::string* name, const std::uint16_t* layer, std::uint16_t* count) const {
    return ::GetTypeName(name, &m_header.type, layer, count);
}

bool CPicture::SetOverlay(bool on) {
    // Before AllocateLayers only the name and flag change, and AllocateLayers then includes the
    // overlay plane through PlaneCount.
    if (bool(m_header.hasOverlay) == on) return true;
    const int L = m_header.layerCount;
    if (on) {
        if (m_header.layers) {
            Sample** rows = AllocateLayer(0, 0, true);
            if (!rows) return false;
            m_layerTable.push_back(rows);
            // push_back may move m_layerTable's storage, so the header is pointed at it again.
            m_header.layers = m_layerTable.data();
        }
        m_names.resize(L + 1);
        CopyText(m_names[L].data(), kLayerNameBuffer, "Overlay");
        m_header.hasOverlay = 1;
    } else {
        if (m_header.layers) {
            // The overlay is always entry L, right after the regular layers.
            FreeLayer(m_layerTable[L]);
            m_layerTable.resize(L);
            m_header.layers = m_layerTable.data();
        }
        m_names.resize(L);
        m_header.hasOverlay = 0;
    }
    RebuildNameTable();
    m_histogram.valid = false;
    return true;
}

Sample** CPicture::ExchangeLayer(int index, Sample** rows) {
    // `index` must be below PlaneCount(), and the caller owns the returned block.
    Sample** old = m_layerTable[index];
    m_layerTable[index] = rows;
    m_histogram.valid = false;
    return old;
}

std::uint8_t** CPicture::ExchangeWeightPlane(int index, std::uint8_t** rows) {
    std::uint8_t** old = m_weightTable[index];
    m_weightTable[index] = rows;
    // Unlike ExchangeLayer this leaves the histogram valid.
    return old;
}

void CPicture::SetDimensions(std::uint16_t width, std::uint16_t height) {
    // Only the header changes, so every layer must already have the new shape; AllocateLayer(0, 0)
    // uses the new size from then on.
    m_header.width = width;
    m_header.height = height;
    m_histogram.valid = false;
}

void CPicture::FreeLayers() {
    for (Sample** rows : m_layerTable) FreeLayer(rows);
    m_layerTable.clear();
    m_header.layers = nullptr;
}

void CPicture::Release() {
    // Every field goes back to its default except currentView, which is left as it is, so Create
    // can describe the picture anew.
    m_histogram.Reset();
    FreeWeightPlanes();
    FreeLayers();
    m_names.clear();
    m_nameTable.clear();
    m_comments.clear();
    m_headerInUse = m_infoInUse = false;
    m_header = PictureHeader{};
    m_info = ObservationInfo{};
    m_params.Reset();
    photometricCoefficient = 0.0f;
    photometricReferenceCount = 0;
    m_zeroPoint = 0;
    m_metadata = {};
    m_bayer = BayerPattern{};
    ownerDocument = nullptr;
}
