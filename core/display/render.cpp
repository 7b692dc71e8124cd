// Render: a rectangle of the zoomed picture into an 8-bit grey or a 32-bit
// bitmap. Rows are independent and split across cores; every pixel is the
// same as ComposePixel gives for it.
#include <algorithm>
#include <vector>

#include "core/display/compose_internal.h"
#include "core/display/picture_display.h"

namespace {

// Box side for a zoom: the samples one screen pixel averages when zoomed
// out; the 0.0001 margin makes 1 / (1/3) count as 3.
int BoxStep(float zoom) {
    const float n = 1.0f / zoom + 0.0001f;
    return n >= 65536.0f ? 65536 : std::max(1, int(n));
}

}  // namespace

DisplayResult CPictureDisplay::Render(int x0, int y0, int x1, int y1, float zoomX, Bitmap* bitmap, bool withOverlay,
                                      bool grey8, float zoomY, std::uint32_t background, bool greyIn32,
                                      bool keep32Bit) const {
    if (!m_picture) return RENDER_NO_DATA;
    const PictureHeader& h = m_picture->Header();
    if (h.width == 0 || h.height == 0) return RENDER_NO_DATA;
    if (!h.layers || h.layerCount == 0) return RENDER_NO_LAYERS;
    if (!HasTables()) return RENDER_NO_TABLES;
    if (zoomY == 0.0f) zoomY = zoomX;
    if (!bitmap) return RENDER_NO_BITMAP;

    if (h.type != BW_IMAGE || m_falseColour != 0) grey8 = false;
    withOverlay = withOverlay && h.hasOverlay && m_overlayVisible;
    if (withOverlay) grey8 = false;
    if (greyIn32 && !keep32Bit) grey8 = true;
    const bool grey = grey8 || greyIn32;

    const std::int64_t width = std::int64_t(x1) - x0, height = std::int64_t(y1) - y0;
    const Bitmap::Format format = grey8 ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32;
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || !(zoomX > 0.0f) ||
        !(zoomY > 0.0f)) {
        bitmap->Clear();
        return RENDER_BAD_BITMAP;
    }
    const int W = int(width), H = int(height);
    // Every pixel is written below, so a bitmap of the right form is reused.
    if (bitmap->IsNull() || bitmap->Width() != W || bitmap->Height() != H || bitmap->GetFormat() != format) {
        if (!bitmap->Create(W, H, format)) return RENDER_BAD_BITMAP;
    } else if (grey8) {
        for (int i = 0; i < 256; ++i) bitmap->Palette()[i] = std::uint32_t(i) * 0x010101u;
    }

    const int stepX = BoxStep(zoomX), stepY = BoxStep(zoomY);
    std::vector<std::int32_t> xs(W);
    for (int k = 0; k < W; ++k) {
        // Background only where the box really leaves the picture: the rule
        // "stepX + fx >= width + 0.5" would also blank the right half of the
        // last column when zoomed in.
        const float fx = float(x0 + k) / zoomX;
        xs[k] = (fx < 0.0f || std::int64_t(fx) + stepX > h.width) ? -1 : int(fx);
    }
    const std::uint8_t background8 = std::uint8_t(background & 0xFF);
    const Sample* const* overlay = withOverlay ? h.layers[h.layerCount] : nullptr;
    const bool direct = stepX == 1 && stepY == 1 && !grey && (h.type == BW_IMAGE || h.type == RGB_IMAGE);

#pragma omp parallel if (std::int64_t(W) * H >= 16384)
    {
        std::vector<std::int16_t> lr(W), lg(W), lb(W);
#pragma omp for schedule(static)
        for (int r = 0; r < H; ++r) {
            const float q = float(y0 + r) / zoomY;
            const int y = q < 0.0f ? -1 : int(q);
            std::uint8_t* row8 = grey8 ? bitmap->Row(r) : nullptr;
            std::uint32_t* row32 = grey8 ? nullptr : bitmap->Row32(r);
            if (y < 0 || std::int64_t(y) + stepY > h.height) {
                if (grey8) std::fill(row8, row8 + W, background8);
                else std::fill(row32, row32 + W, background);
                continue;
            }
            const std::uint8_t* t0 = m_params.lookupTables[0].data() + kSampleOffset;
            const std::uint8_t* t1 = m_params.lookupTables[1].data() + kSampleOffset;
            const std::uint8_t* t2 = m_params.lookupTables[2].data() + kSampleOffset;
            const Sample* ov = overlay ? overlay[y] : nullptr;
            if (direct) {
                // One sample per pixel of a grey or RGB picture: its linear values are the
                // samples themselves, so the tables read the layers directly.
                const Sample* s0 = h.layers[0][y];
                const Sample* s1 = h.layers[h.type == RGB_IMAGE ? 1 : 0][y];
                const Sample* s2 = h.layers[h.type == RGB_IMAGE ? 2 : 0][y];
                for (int k = 0; k < W; ++k) {
                    const int x = xs[k];
                    if (x < 0) {
                        row32[k] = background;
                        continue;
                    }
                    std::uint32_t c = PackColour(t0[s0[x]], t1[s1[x]], t2[s2[x]]);
                    if (ov) c = ApplyOverlay(c, ov[x]);
                    row32[k] = c;
                }
                continue;
            }
            ComposeLinearRow(h, y, xs.data(), W, stepX, stepY, lr.data(), lg.data(), lb.data());
            for (int k = 0; k < W; ++k) {
                const int x = xs[k];
                if (x < 0) {
                    if (grey8) row8[k] = background8;
                    else row32[k] = background;
                    continue;
                }
                std::uint32_t c = PackColour(t0[lr[k]], t1[lg[k]], t2[lb[k]]);
                if (ov) c = ApplyOverlay(c, ov[x]);
                if (grey) {
                    const std::uint32_t g = GreyOf(c);
                    if (grey8) row8[k] = std::uint8_t(g);
                    else row32[k] = g * 0x010101u;
                } else {
                    row32[k] = c;
                }
            }
        }
    }
    return RENDER_OK;
}
