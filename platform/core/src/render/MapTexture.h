#pragma once
#include "HalvetCore/Map.h"
#include "render/Texture.h"

namespace Brivel::Halvet::Render {

/// A material input driven by one of the core's maps.
class MapTexture final : public ITexture {
public:
    explicit MapTexture(SharedPtr<IMap> map) : mMap(std::move(map)) {}
    Vec4 color(const ShadePoint& sp) const override;
    Vec2 mono(const ShadePoint& sp) const override;
    Dir bump(const ShadePoint& sp) const override;

private:
    SharedPtr<IMap> mMap;
};

} // namespace Brivel::Halvet::Render
