#pragma once
#include <cstdint>

#include "Brivel/Math.h"

namespace Brivel::Halvet {

class IShadeContext;

/// How a map obtains its texture coordinates at a shading point. Complete once made and then only
/// read, shared by a map, its child maps and the shaders that copied it. The rules of
/// computeUvw, computeDUvw and computeTollanTransform are described in docs/uvw-mapping.md.
class UvMapper {
public:
    enum class WrapMode : std::int32_t { Clamp = 0, Repeat = 1, Mirror = 2 };
    enum class EnviroMapping : std::int32_t { Spherical = 0, Screen = 1, Dome = 2, Cross = 3, MirrorBall = 4 };
    enum class Mode : std::int32_t { Uvw = 0, World = 1, Local = 2, ForceEnviro = 3 };

    WrapMode wrapModeU = WrapMode::Repeat;
    WrapMode wrapModeV = WrapMode::Repeat;
    /// Projection of a direction onto the texture for environment lookups.
    EnviroMapping enviroMode = EnviroMapping::Spherical;
    /// Applied to the coordinates before wrapping (see computeTollanTransform).
    AffineTm transform = AFFINETM_IDENTITY;
    /// Turn of the environment about the up axis (z), radians.
    float enviroRotation = 0.f;
    Mode mode = Mode::Uvw;
    /// Multiplies the filter footprint computeDUvw reports (1 = one pixel).
    float blur = 1.f;
    /// The map channel read in uvw mode.
    std::int32_t mapChannel = 0;

    /// Texture coordinates of the shading point: (u, v, w), fourth lane 0.
    Pos computeUvw(const IShadeContext& ctx) const;
    /// Width of one pixel's footprint in texture coordinates, per lane (u, v, w), fourth lane 0.
    Pos computeDUvw(const IShadeContext& ctx) const;

    /// The coordinate transform: scale, then rotate by `rotation` radians in the uv plane, then
    /// offset. Scaling and rotation pivot at 0.5 along an axis whose wrap mode is Clamp and at 0
    /// along the others. With useRealWorldScale the scale is the size of one tile, so coordinates
    /// are divided by it (a size of 0 leaves that axis unscaled).
    static AffineTm computeTollanTransform(const Dir& scale, const Dir& offset, float rotation, WrapMode wrapU,
                                           WrapMode wrapV, bool useRealWorldScale);
    /// A direction (world space, z up) as texture coordinates by one of the environment projections;
    /// `rotation` turns the environment about z. Screen has no direction rule and gives (0, 0, 0).
    static Pos projectDirection(const Dir& direction, EnviroMapping projection, float rotation);
    /// One coordinate wrapped into [0, 1] by a wrap mode.
    static float wrap(float t, WrapMode mode);
};

} // namespace Brivel::Halvet
