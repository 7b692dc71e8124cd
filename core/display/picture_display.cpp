/*
 * Sets up a CPictureDisplay and its parameters. Create binds a picture and allocates the three
 * lookup tables. InitFrom then takes every parameter from another renderer or from the picture's
 * stored parameters, and ends by building or copying the tables. SetMatrix and SetLrgbBias can
 * invalidate the picture's histogram counts, and some setters clear the renderer's own validity
 * flags. No setter rebuilds the tables.
 */
#include "core/display/picture_display.h"

#include <algorithm>
#include <cmath>

#include "core/common/memory.h"

CPictureDisplay::~CPictureDisplay() {
    // The counts of LRGB and user-defined pictures name the renderer that
    // computed them; a later renderer at the same address must not inherit them.
    if (m_picture && m_picture->Histogram().computedBy == this) m_picture->Histogram().computedBy = nullptr;
}

DisplayResult CPictureDisplay::Create(CPicture* picture, DisplayOwner* owner) {
    // A second Create on a renderer with tables fails without rebinding.
    if (HasTables()) return 1;
    // Bound even when the tables fail: Render then answers "no tables".
    m_picture = picture;
    m_owner = owner;
    for (auto& table : m_params.lookupTables) {
        // Each table is checked before it is allocated. A failure frees any table already made, so
        // no partial set remains.
        if (!velorium::CanAllocate(kLookupSize)) {
            ReleaseTables();
            return 2;
        }
        table.assign(kLookupSize, 0);
    }
    // The default scaling is black 0 and white 255 on every channel, exponent 1, equal weights and
    // zoom 1.
    m_params.exponent = 1.0f;
    m_params.weights = std::array<float, 3>{1.0f, 1.0f, 1.0f};
    m_params.black = ChannelValues{0, 0, 0};
    m_params.white = ChannelValues{255, 255, 255};
    m_params.zoom = 1.0f;
    m_params.matrix.reset();
    m_matrixLayers = 0;
    // Only user-defined pictures get a matrix, sized by their layer count; others keep none.
    if (picture && picture->Header().type == USERDEFINED_IMAGE) {
        m_params.matrix = MappingMatrix{};
        m_matrixLayers = picture->Header().layerCount;
    }
    return 0;
}

void CPictureDisplay::ReleaseTables() {
    // Swapping with an empty vector frees the memory, which also makes HasTables false.
    for (auto& table : m_params.lookupTables) std::vector<std::uint8_t>().swap(table);
    m_histogramPictureValid = m_curveValid = m_zoomSeen = m_rectSeen = m_thumbnailValid = false;
    m_histogramLow = m_histogramHigh = 0;
}

void CPictureDisplay::InitFrom(const CPictureDisplay* source) {
    if (!m_picture) return;
    if (source && source != this) {
        SetOverlayVisible(source->m_overlayVisible);
        SetChannelFlags(source->ChannelFlag(0), source->ChannelFlag(1), source->ChannelFlag(2), source->m_keepRatio);
        std::array<float, 3> w = source->Weights();
        SetWeights(w.data());
        if (source->m_params.matrix) SetMatrix(&*source->m_params.matrix);
        const auto& bias = source->m_params.lrgbBias;
        SetLrgbBias(bias[0], bias[1], bias[2], bias[3]);
        SetBlackWhite(&source->Black(), &source->White(), source->m_params.exponent);
        SetStretch(source->m_params.stretch);
        // Rebuilds the tables with the source's invert, periodic, level and false-colour options.
        BuildLookupTables(source->m_invert, source->m_periodic, source->m_levelMode, source->m_falseColour);
        if (source->m_histogramLow < source->m_histogramHigh)
            SetHistogramRange(source->m_histogramLow, source->m_histogramHigh);
        SetZoom(source->m_params.zoom);
        SetVisibleRect(source->m_params.visibleRect);
        return;
    }

    ChannelParams& stored = m_picture->StoredParams();
    SetOverlayVisible(true);
    SetChannelFlags(true, true, true, true);
    std::array<float, 3> w = stored.weights.value_or(std::array<float, 3>{1.0f, 1.0f, 1.0f});
    SetWeights(w.data());
    SetMatrix(stored.matrix ? &*stored.matrix : nullptr);
    SetLrgbBias(stored.lrgbBias[0], stored.lrgbBias[1], stored.lrgbBias[2], stored.lrgbBias[3]);
    const float exponent = stored.exponent == 0.0f ? 1.0f : stored.exponent;
    // Only the exponent is set here; a stored exponent of 0 counts as 1.
    SetBlackWhite(nullptr, nullptr, exponent);
    if (!stored.black || !stored.white) {
        if (AutoScale(6) != 0) {
            // No memory for the counts: keep the preset values, still valid.
            ChannelValues b = Black(), wv = White();
            SetBlackWhite(&b, &wv, 0.0f);
        }
    } else {
        // The stored white values are first balanced so that every channel has the same weighted
        // span.
        BalanceWhitePoints(*stored.black, *stored.white);
        SetBlackWhite(&*stored.black, &*stored.white, exponent);
    }
    SetStretch(stored.stretch);
    // Full-size stored tables are copied as they are; otherwise fresh tables are built with every
    // option off.
    if (stored.lookupTables[0].size() == kLookupSize)
        CopyLookupTables(&stored.lookupTables, nullptr);
    else
        BuildLookupTables(false, false, 0, 0);
    SetHistogramRangeFromScaling();
}

void CPictureDisplay::SetOverlayVisible(bool visible) {
    if (m_overlayVisible != visible) m_thumbnailValid = false;
    m_overlayVisible = visible;
}

void CPictureDisplay::SetChannelFlags(std::optional<bool> r, std::optional<bool> g, std::optional<bool> b,
                                      std::optional<bool> keepRatio) {
    const std::optional<bool> in[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        if (!in[k]) continue;
        // The flags are stored B, G, R, hence index 2 - k; an absent flag keeps its value.
        bool& flag = m_histogramChannels[2 - k];
        if (flag != *in[k]) m_histogramPictureValid = false;
        flag = *in[k];
    }
    if (keepRatio) m_keepRatio = *keepRatio;
}

DisplayResult CPictureDisplay::SetWeights(float* weights) {
    if (!m_params.weights) return 1;
    if (!weights) return 2;
    for (int k = 0; k < 3; ++k) {
        // NaN is also caught. The replacement 0.01 is written back into the caller's array.
        if (!(weights[k] > 0.0f)) weights[k] = 0.01f;
        (*m_params.weights)[k] = weights[k];
    }
    return 0;
}

void CPictureDisplay::SetMatrix(const MappingMatrix* rows) {
    if (!m_picture || m_picture->Header().type != USERDEFINED_IMAGE) return;
    const int layers = m_picture->Header().layerCount;
    MappingMatrix next{};
    if (rows) {
        next = *rows;
    } else {
        for (int l = 0; l < layers; ++l) {
            const int k = l % 3;
            // The feeders of channel k are the layers with l mod 3 = k. Example: with 5 layers,
            // channel 0 gets layers 0 and 3 at 1/2 each, channel 1 gets layers 1 and 4, and
            // channel 2 gets layer 2 alone at 1.
            const int feeders = std::max(1, (layers + 2 - k) / 3);
            next[k][l] = 1.0f / float(feeders);
        }
    }
    // Only the picture's layers take part; the rest of a row stays 0.
    for (auto& row : next)
        for (int l = layers; l < kMaxUserLayers; ++l) row[l] = 0.0f;
    // The counts of a user-defined picture follow the matrix.
    if (!m_params.matrix || *m_params.matrix != next) m_picture->InvalidateHistogram();
    m_params.matrix = next;
    m_matrixLayers = layers;
}

void CPictureDisplay::SetLrgbBias(std::int16_t l, std::int16_t r, std::int16_t g, std::int16_t b) {
    m_params.lrgbBias = {l, r, g, b};
    // Splits 3·l among R, G, B in proportion to their bias, each taken as at least 1. Example: l =
    // 10, r = 2, g = b = 1 gives 15, 7, 7 (7.5 truncated).
    const float rr = float(std::max<int>(1, r)), gg = float(std::max<int>(1, g)), bb = float(std::max<int>(1, b));
    const float s = rr + gg + bb;
    const float lf = float(l);
    m_params.lrgbOffset = {std::int32_t(lf * 3.0f * rr / s), std::int32_t(lf * 3.0f * gg / s),
                           std::int32_t(lf * 3.0f * bb / s)};
    if (m_picture) m_picture->InvalidateHistogram();
}

void CPictureDisplay::SetBlackWhite(const ChannelValues* black, const ChannelValues* white, float exponent) {
    if (exponent != 0.0f) m_params.exponent = std::clamp(exponent, 0.1f, 10.0f);
    if (!black || !white) return;
    ChannelValues b = *black, w = *white;
    for (int k = 0; k < 3; ++k) {
        if (b[k] != w[k]) continue;
        // At the top of the range black moves down instead, so white never passes 32767.
        if (b[k] == 32767) --b[k];
        else ++w[k];
    }
    m_params.black = b;
    m_params.white = w;
}

void CPictureDisplay::BalanceWhitePoints(const ChannelValues& black, ChannelValues& white) const {
    const std::array<float, 3> weight = Weights();
    float d[3];
    bool anyPositive = false;
    // Example: weights 1, 1, 2, black 0, white 100, 200, 50 give spans 100, 200, 100, so m = 200
    // and the new white is 200, 200, 100.
    for (int k = 0; k < 3; ++k) {
        d[k] = float(white[k] - black[k]) * weight[k];
        anyPositive = anyPositive || d[k] > 0.0f;
    }
    // m is the largest weighted span when any span is positive, else the most negative one.
    float m = anyPositive ? std::max(0.0f, std::max({d[0], d[1], d[2]}))
                          : std::min(0.0f, std::min({d[0], d[1], d[2]}));
    float limited = m;
    for (int k = 0; k < 3; ++k) {
        // A channel whose new white would leave 16 bits scales m down so that this channel lands
        // exactly on the limit.
        const std::int32_t provisional = black[k] + std::int32_t(m / weight[k]);
        if (anyPositive && provisional > 32767)
            limited = std::min(limited, float(32767 - black[k]) * m / float(provisional - black[k]));
        if (!anyPositive && provisional < -32768)
            limited = std::max(limited, float(-32768 - black[k]) * m / float(provisional - black[k]));
    }
    for (int k = 0; k < 3; ++k) {
        // Rounding of the limit can never carry a value past 16 bits.
        const std::int32_t v = black[k] + std::int32_t(limited / weight[k]);
        white[k] = std::int16_t(std::clamp<std::int32_t>(v, -32768, 32767));
    }
}
