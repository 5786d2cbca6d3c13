#pragma once

namespace Brivel::Halvet {

/// Reflectance of a smooth dielectric surface for unpolarised light.
struct FresnelShader {
    /// Index of refraction of the surface over that of the medium the light comes from.
    float ior = 1.52f;

    /// The reflectance where the light arrives at the given cosine to the normal (clamped to [-1, 1]; a
    /// negative cosine arrives from inside). An ior below 1 reflects totally beyond its critical angle.
    float eval(float cosine) const;
};

} // namespace Brivel::Halvet
