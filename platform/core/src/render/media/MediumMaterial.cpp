/*
 * Evaluates a material's colour inputs into medium coefficients, once at a surface point or
 * repeatedly along a ray when the maps are three-dimensional.
 */
#include "render/media/MediumMaterial.h"

namespace Brivel::Halvet::Render {

bool MediumMaterial::active() const {
    static const ShadePoint nowhere;
    // Without textures the inputs ignore the shading point, so a default one serves; a mapped
    // medium counts as active without its maps being evaluated.
    return mapped() || at(nowhere).active();
}

MediumDef MediumMaterial::at(const ShadePoint& sp) const {
    MediumDef m;
    m.coefficients = mediumCoefficients(attenuation.color(sp), attenuationDist, scattering.color(sp),
                                        emission.color(sp), emissionDist);
    m.meanCosine = usableMeanCosine(meanCosine);
    m.singleScatteringOnly = singleScatteringOnly;
    m.stepSize = stepSize;
    return m;
}

Optional<CoefficientsAlongRay> MediumMaterial::along(const ShadePoint& from, const Pos& origin, const Dir& dir) const {
    if (!mapping3D || !mapped()) return {};
    // The point and ray are copied, but the material is held by pointer and must outlive the
    // returned function.
    return CoefficientsAlongRay([this, from, origin, dir](float t) {
        ShadePoint p = from;
        p.hitKind = HitKind::Volume;
        p.position = origin + toPos(dir * t);
        // Three-dimensional mapping: the object-space point is the map coordinate.
        const Pos local = p.worldToObject.transformPoint(p.position);
        for (int c = 0; c < ShadePoint::CHANNELS; ++c) p.uvw[std::size_t(c)] = local;
        p.uvwMesh = nullptr;
        return at(p).coefficients;
    });
}

} // namespace Brivel::Halvet::Render
