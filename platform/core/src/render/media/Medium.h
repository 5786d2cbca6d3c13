#pragma once
// Participating media: absorption, scattering with a Henyey-Greenstein phase function and emission,
// either constant along a ray or evaluated in steps where maps drive them.
#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet::Render {

/// What a medium does to light per unit length, per colour channel.
struct MediumCoefficients {
    Rgb absorption{0, 0, 0};
    Rgb scattering{0, 0, 0};
    /// Radiance added per unit length.
    Rgb emission{0, 0, 0};

    Rgb extinction() const { return absorption + scattering; }
    bool operator==(const MediumCoefficients&) const = default;
};

/// Coefficients from a medium's colours: light keeps attenuationColor after attenuationDist (a
/// black colour, or a distance that is not positive, attenuates nothing); scatteringAlbedo is the
/// part of the attenuation that scatters instead of being absorbed; emissionColor is added over
/// every emissionDist of path (a distance that is not positive counts as 1).
MediumCoefficients mediumCoefficients(const Rgb& attenuationColor, float attenuationDist, const Rgb& scatteringAlbedo,
                                      const Rgb& emissionColor, float emissionDist);

/// Henyey-Greenstein phase function for the cosine between the direction of travel and the
/// scattered direction; g in (-1, 1) is the mean cosine (0 scatters evenly). Integrates to 1 over
/// the sphere.
float henyeyGreenstein(float cosTheta, float g);
/// A scattered direction for light travelling along `travel` (unit), with its phase pdf.
Dir sampleHenyeyGreenstein(const Dir& travel, float g, Vec2 u, float* pdf = nullptr);
/// The mean cosine as used: clamped to [-0.99, 0.99], 0 when not a number.
float usableMeanCosine(float g);

/// A medium's settings as the renderer uses them.
struct MediumDef {
    MediumCoefficients coefficients; // where the coefficients do not vary
    float meanCosine = 0;
    /// Light scatters in the medium at most once along a path.
    bool singleScatteringOnly = false;
    /// Step length when the coefficients vary along the ray.
    float stepSize = 1;

    /// False for the medium of the default record: nothing attenuates, scatters or emits.
    bool active() const;
};

/// Coefficients at a distance t along the ray; the medium varies when such a function is given.
using CoefficientsAlongRay = Function<MediumCoefficients(float t)>;

/// The outcome of a ray segment of length tMax (may be infinite) inside a medium.
struct MediumSample {
    /// True when the light scatters at t inside the segment; false when it reaches the segment's end.
    bool scattered = false;
    float t = 0;
    /// Factor for the path's throughput: transmittance (and scattering) over the sampling pdf.
    Rgb weight{1, 1, 1};
    /// Radiance the medium emits along the whole segment towards its start, as seen from there.
    Rgb emitted{0, 0, 0};
};

/// Samples where light travelling the segment scatters, from two uniform numbers. Without
/// scattering allowed (the path has used its single scatter) the segment only attenuates. A
/// varying medium is evaluated at the middle of each step of stepSize (at most 1024 steps, longer
/// ones when the segment needs more; a step that is not positive covers the segment at once).
MediumSample sampleMedium(const MediumDef& medium, float tMax, float u, float uChannel, bool allowScattering,
                          const CoefficientsAlongRay* varying = nullptr);

/// Transmittance over a segment (shadow rays).
Rgb mediumTransmittance(const MediumDef& medium, float tMax, const CoefficientsAlongRay* varying = nullptr);

} // namespace Brivel::Halvet::Render
