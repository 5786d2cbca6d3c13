#pragma once
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

/// A map that shows another value to each ray type: the override of the shading point's ray type
/// when one was added, else the base. Colour and mono are the chosen value's, by the colour-or-map
/// rule, with alpha 1; the bump is the chosen value's bump.
class RaySwitcherMap final : public IMap {
public:
    explicit RaySwitcherMap(const ColorOrMap& base) : mBase(base) {}
    /// Replaces the override of a ray type.
    void addOverride(const ColorOrMap& value, RayType type);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;
    void exportMap(IResourceManager& manager) const override;
    String name() const override { return "RaySwitcherMap"; }
    const UvMapper* getUvMapper() const override { return nullptr; }

    const ColorOrMap& base() const { return mBase; }
    /// The override of a ray type, or null.
    const ColorOrMap* override(RayType type) const;
    /// What a ray of that type sees.
    const ColorOrMap& chosen(RayType type) const;

private:
    ColorOrMap mBase;
    Optional<ColorOrMap> mOverrides[RAY_TYPE_COUNT];
};

} // namespace Brivel::Halvet
