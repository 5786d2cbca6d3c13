#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

class IShadeContext;
class UvMapper;
class IResourceManager;

/// Opaque per-evaluation cache: maps pass the pointer on to their child maps unchanged and never
/// look into it.
struct MapCache;

/// A texture map node. The core evaluates one map object from many render threads at once, so the
/// evaluations only read the map's fields.
class IMap {
public:
    virtual ~IMap() = default;
    /// Colour at the shading point; writes the map's alpha on every path (callers do not set it).
    virtual Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const = 0;
    /// Grey value at the shading point; writes the map's alpha on every path.
    virtual float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const = 0;
    /// Perturbation of the shading normal; the zero direction for maps without bump.
    virtual Dir evalBump(const IShadeContext& ctx, MapCache* cache) const = 0;
    /// Writes the map into a resource manager; not supported by the program's maps.
    virtual void exportMap(IResourceManager& manager) const = 0;
    /// Display name of the map's class.
    virtual String name() const = 0;
    /// The mapper that places this map, or null for maps without UVW mapping. Not owning.
    virtual const UvMapper* getUvMapper() const = 0;

    /// Levels of maps an evaluation of this map goes through, itself included: 1 + the depth of its deepest
    /// child map. Set once by the reader that builds the map, before the map is shared; 1 until then.
    int nestingDepth() const { return mNestingDepth; }
    void setNestingDepth(int depth) { mNestingDepth = depth; }

private:
    int mNestingDepth = 1;
};

} // namespace Brivel::Halvet
