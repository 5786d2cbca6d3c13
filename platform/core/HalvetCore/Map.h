#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

class IShadeContext;
class UvMapper;

/// Opaque per-evaluation cache that maps pass on to their children.
struct MapCache;

/// The core's map interface: evaluated concurrently while rendering.
class IMap {
public:
    virtual ~IMap() = default;
    /// Colour in xyz, alpha in w.
    virtual Vec4 evalColor(const IShadeContext& ctx, MapCache* cache) const = 0;
    /// Value in x, alpha in y.
    virtual Vec2 evalMono(const IShadeContext& ctx, MapCache* cache) const = 0;
    /// Bump perturbation of the shading normal.
    virtual Dir evalBump(const IShadeContext& ctx, MapCache* cache) const = 0;
    virtual Brivel::String name() const = 0;
    virtual SharedPtr<const UvMapper> getUvMapper() const = 0;
};

} // namespace Brivel::Halvet
