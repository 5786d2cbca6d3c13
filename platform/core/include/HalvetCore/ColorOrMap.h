#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/Map.h"

namespace Brivel::Halvet {

/// A constant colour, optionally with a map in front of it. The four derived values are computed
/// from `color` when the value is made; nothing sets them on their own. Copies share the map.
struct ColorOrMap {
    /// The map node; empty for a constant.
    SharedPtr<IMap> map;
    /// The constant.
    Rgb color{0, 0, 0};
    /// The constant in the wide-gamut space (TM_LIN_RGB_TO_LIN_WIDE_RGB), clamped below at 0.
    Rgb wideColor;
    /// The unclamped wide-gamut constant times WIDE_WEIGHTS, clamped to 0..1.
    Rgb weightedWideColor;
    /// Mean of the constant's three components.
    float mono = 0.f;
    /// mono clamped to 0..1.
    float clampedMono = 0.f;

    /// Per-component weights of weightedWideColor.
    static constexpr Rgb WIDE_WEIGHTS{1.08869147f, 0.979384661f, 0.746475697f};

    /// Constant black without a map.
    ColorOrMap() : ColorOrMap(Rgb(0, 0, 0)) {}
    explicit ColorOrMap(const Rgb& constant) : ColorOrMap(nullptr, constant) {}
    ColorOrMap(SharedPtr<IMap> map, const Rgb& constant);

    bool hasMap() const { return map != nullptr; }

    /// The map's colour blended over the constant by the alpha the map reports; the constant alone
    /// without a map.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache) const {
        if (!map) return color;
        float a = 0.f;
        const Rgb m = map->evalColor(ctx, cache, a);
        return m * a + color * (1.f - a);
    }
    /// As evalColor, on the map's mono and the constant's mono.
    float evalMono(const IShadeContext& ctx, MapCache* cache) const {
        if (!map) return mono;
        float a = 0.f;
        const float m = map->evalMono(ctx, cache, a);
        return a * m + (1.f - a) * mono;
    }
    /// The map's bump unchanged (never blended); zero without a map.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const {
        return map ? map->evalBump(ctx, cache) : Dir(0, 0, 0);
    }

    bool operator==(const ColorOrMap&) const = default;
};

} // namespace Brivel::Halvet
