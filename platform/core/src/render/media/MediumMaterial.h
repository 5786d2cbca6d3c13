#pragma once
// A material's medium as its inputs give it: colours that maps may drive.
#include "render/Texture.h"
#include "render/media/Medium.h"

namespace Brivel::Halvet::Render {

struct MediumMaterial {
    Param attenuation, emission, scattering;
    float attenuationDist = 0, emissionDist = 0, meanCosine = 0;
    bool singleScatteringOnly = false;
    /// Maps are evaluated at every point inside, marched in steps of stepSize; otherwise once, with
    /// the coordinates of the surface where the ray entered.
    bool mapping3D = false;
    float stepSize = 1;

    bool mapped() const { return attenuation.texture || emission.texture || scattering.texture; }
    /// False when the medium can neither attenuate nor emit (the default record).
    bool active() const;
    /// The medium with its inputs evaluated at a shading point.
    MediumDef at(const ShadePoint& sp) const;
    /// Coefficients along a ray from `from` (a point where the medium was entered, or the ray's
    /// start), with the maps evaluated at each point; empty when nothing varies.
    Optional<CoefficientsAlongRay> along(const ShadePoint& from, const Pos& origin, const Dir& dir) const;
};

} // namespace Brivel::Halvet::Render
