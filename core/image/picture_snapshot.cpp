/*
 * Copies the scoped planes, rectangle and description of a picture and writes them back. Take
 * clips the scope and checks the total memory before copying anything. ExchangeWith takes a fresh
 * snapshot with the stored scope, restores this one and then keeps the fresh one, so repeated
 * calls alternate. Restore first settles overlay presence and size, the only steps that can fail,
 * then copies samples in the order Take stored them, then the description.
 */
#include "core/image/picture_snapshot.h"

#include <algorithm>
#include <cstring>

#include "core/common/memory.h"

namespace {

struct Clipped {
    int x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// With allPlanes the whole picture is taken and the rectangle is ignored; otherwise, e.g., x0 −5
// and x1 3000 on a 2000-wide picture clip to 0 … 2000.
Clipped ClipTo(const SnapshotScope& s, const PictureHeader& h) {
    if (s.allPlanes) return {0, 0, h.width, h.height};
    return {std::max(0, s.x0), std::max(0, s.y0), std::min<int>(s.x1, h.width), std::min<int>(s.y1, h.height)};
}

// Bit p of planeMask selects plane p, e.g. mask 5 takes planes 0 and 2.
bool InScope(const SnapshotScope& s, int plane) { return s.allPlanes || (s.planeMask >> plane & 1u) != 0; }

}  // namespace

SnapshotScope SnapshotScope::ImageLayers(const CPicture& picture) {
    const PictureHeader& h = picture.Header();
    // A mask of layerCount bits, e.g. 3 layers give 7, which leaves out the overlay bit; 64 or
    // more layers take every bit.
    const std::uint64_t mask = h.layerCount >= 64 ? ~0ull : (1ull << h.layerCount) - 1;
    return Rect(mask, 0, 0, h.width, h.height);
}

SnapshotScope SnapshotScope::Overlay(const CPicture& picture) {
    const PictureHeader& h = picture.Header();
    SnapshotScope s = Rect(1ull << h.layerCount, 0, 0, h.width, h.height);
    s.overlayPresence = true;
    return s;
}

std::optional<PictureSnapshot> PictureSnapshot::Take(const CPicture& picture, const SnapshotScope& scope) {
    PictureSnapshot s;
    s.m_scope = scope;
    const PictureHeader& h = picture.Header();
    s.m_width = h.width;
    s.m_height = h.height;
    s.m_overlay = h.hasOverlay != 0;
    if (picture.IsAllocated()) {
        const Clipped r = ClipTo(scope, h);
        if (!scope.allPlanes) {
            // The clipped rectangle is stored, so Restore writes exactly the rows and columns that
            // were copied.
            s.m_scope.x0 = r.x0, s.m_scope.y0 = r.y0, s.m_scope.x1 = r.x1, s.m_scope.y1 = r.y1;
        }
        const std::size_t rowLength = r.Empty() ? 0 : std::size_t(r.x1 - r.x0);
        const std::size_t planeSamples = r.Empty() ? 0 : rowLength * std::size_t(r.y1 - r.y0);
        std::uint64_t planes = 0;
        for (int p = 0; p < picture.PlaneCount(); ++p) planes += InScope(scope, p);
        // The whole amount is checked once, so a memory shortage fails before any plane is copied.
        if (!velorium::CanAllocate(planes * planeSamples * sizeof(Sample))) return std::nullopt;
        for (int p = 0; p < picture.PlaneCount(); ++p) {
            if (!InScope(scope, p)) continue;
            std::vector<Sample> copy(planeSamples);
            for (int y = r.y0; y < r.y1; ++y)
                std::memcpy(copy.data() + std::size_t(y - r.y0) * rowLength, picture.Layer(p)[y] + r.x0,
                            rowLength * sizeof(Sample));
            s.m_planes.push_back(std::move(copy));
        }
    }
    if (scope.description) {
        s.m_info = picture.Info();
        // The copied record's comment pointer still points into the picture, so it is cleared and
        // the comment texts are kept as strings.
        s.m_info.comments = nullptr;  // kept as strings below
        s.m_info.commentCount = 0;
        for (int i = 0; i < picture.Info().commentCount; ++i) s.m_comments.emplace_back(picture.Info().comments[i]);
        s.m_pixelWidth = h.pixelWidth;
        s.m_pixelHeight = h.pixelHeight;
        for (int l = 0; l < picture.PlaneCount() && h.layerNames; ++l) s.m_layerNames.emplace_back(h.layerNames[l]);
    }
    return s;
}

std::size_t PictureSnapshot::Bytes() const {
    std::size_t bytes = sizeof(*this);
    for (const auto& plane : m_planes) bytes += plane.size() * sizeof(Sample);
    for (const auto& line : m_comments) bytes += line.size();
    return bytes;
}

bool PictureSnapshot::ExchangeWith(CPicture& picture) {
    // The current state is taken first with the same clipped scope; if that fails, the picture is
    // untouched. Only after Restore succeeds does this snapshot hold the old state.
    std::optional<PictureSnapshot> current = Take(picture, m_scope);
    if (!current || !Restore(picture)) return false;
    *this = std::move(*current);
    return true;
}

bool PictureSnapshot::Restore(CPicture& picture) const {
    if ((m_scope.allPlanes || m_scope.overlayPresence) && picture.IsAllocated()) {
        // Only the first two steps can fail; each undoes what came before it.
        const bool hadOverlay = picture.Header().hasOverlay != 0;
        // Adding a missing overlay comes first because it can fail; removing one waits until after
        // the resize, which can fail too.
        if (!hadOverlay && m_overlay && !picture.SetOverlay(true)) return false;
        const PictureHeader& h = picture.Header();
        // Another size (a rotation): every plane gets a block of the old size.
        if (m_scope.allPlanes && (h.width != m_width || h.height != m_height)) {
            std::vector<Sample**> blocks;
            for (int p = 0; p < picture.PlaneCount(); ++p) {
                // Every block is allocated before any is swapped in. On a failure, the new blocks
                // are freed and the overlay just added is removed, leaving the picture as it was.
                Sample** rows = picture.AllocateLayer(m_width, m_height, true);
                if (!rows) {
                    for (Sample** b : blocks) CPicture::FreeLayer(b);
                    if (!hadOverlay && m_overlay) picture.SetOverlay(false);
                    return false;
                }
                blocks.push_back(rows);
            }
            // The old layers are freed as the new ones are exchanged in; the new blocks' contents
            // are written by the copy loop below.
            for (int p = 0; p < int(blocks.size()); ++p) CPicture::FreeLayer(picture.ExchangeLayer(p, blocks[p]));
            picture.SetDimensions(m_width, m_height);
        }
        if (hadOverlay && !m_overlay) picture.SetOverlay(false);
    }
    if (picture.IsAllocated()) {
        // A rectangle snapshot writes its stored clipped width; max keeps an empty rectangle at a
        // row length of 0.
        const std::size_t rowLength = std::size_t(std::max(0, m_scope.allPlanes ? m_width : m_scope.x1 - m_scope.x0));
        const int x0 = m_scope.allPlanes ? 0 : m_scope.x0, y0 = m_scope.allPlanes ? 0 : m_scope.y0;
        const int y1 = m_scope.allPlanes ? m_height : m_scope.y1;
        std::size_t next = 0;
        // next walks m_planes in the order Take filled them, skipping planes outside the scope.
        for (int p = 0; p < picture.PlaneCount() && next < m_planes.size(); ++p) {
            if (!InScope(m_scope, p)) continue;
            const std::vector<Sample>& plane = m_planes[next++];
            for (int y = y0; y < y1; ++y)
                std::memcpy(picture.Layer(p)[y] + x0, plane.data() + std::size_t(y - y0) * rowLength,
                            rowLength * sizeof(Sample));
        }
        picture.InvalidateHistogram();
    }
    if (m_scope.description) {
        picture.SetObservationInfo(&m_info);
        picture.SetComments(m_comments);
        picture.SetPixelSize(m_pixelWidth, m_pixelHeight);
        for (int l = 0; l < int(m_layerNames.size()) && l < picture.Header().layerCount; ++l)
            picture.SetLayerName(l, m_layerNames[l]);
    }
    return true;
}
