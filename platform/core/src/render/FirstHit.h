#pragma once
#include <array>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "render/ShadePoint.h"

namespace Brivel::Halvet::Render {

struct SurfaceMaterial;

/// The visible-surface record of one camera sample: what the first surface the path stops at shows to
/// the render elements, apart from the light the path carries. Filled by the transport loop at its
/// first surface vertex; `hit` is false when the camera ray reached no surface.
struct FirstHit {
    bool hit = false;
    /// Coverage: 1 on a surface (0 under AlphaInteraction::Black), 0 where nothing was hit.
    float alpha = 0;
    /// Position, normals, map coordinates, ids and the ray that reached it (its facing); only when a render
    /// element shows it.
    Optional<ShadePoint> point;
    /// The instance's material there, before a layer is picked.
    const SurfaceMaterial* material = nullptr;
    /// Diffuse, translucency, reflection, refraction, opacity (only when a render element shows them).
    std::array<Rgb, 5> albedo{};
    /// Per render element: the unoccluded fraction of the point's hemisphere (only when one asks).
    Stack<float> occlusion;
    /// Motion of the point over the shutter, in pixels and in world units (only when one asks).
    Vec2 pixelVelocity{0, 0};
    Dir worldVelocity;
};

} // namespace Brivel::Halvet::Render
