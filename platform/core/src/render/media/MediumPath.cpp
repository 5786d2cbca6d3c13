/*
 * Follows one light path through the scene's media, remembering the current medium and the point
 * where it was entered. Crossing a surface switches the medium, and sampling or transmittance then
 * applies it to a ray segment whose length the caller passes in. Crossings must therefore be
 * reported in path order, before the next segment is sampled.
 */
#include "render/media/MediumPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brivel::Halvet::Render {

MediumPath::MediumPath(const SceneDef& scene, const SceneInfo& info) : mScene(&scene), mInfo(&info) {
    if (!scene.globalMedium.active()) return; // every path starts outside any medium
    ShadePoint start;
    start.scene = &info;
    start.position = info.cameraPosition;
    enter(&scene.globalMedium, start);
}

void MediumPath::enter(const MediumMaterial* m, const ShadePoint& sp) {
    // An inactive medium is stored as no medium at all, so a material pointer that is not null
    // implies an active medium and a stored entry point.
    if (!m || !m->active()) {
        mMaterial = nullptr;
        mMedium = MediumDef();
        return;
    }
    mMaterial = m;
    mEntry = sp;
    mMedium = m->at(sp);
}

void MediumPath::cross(const SurfaceMaterial& m, const ShadePoint& sp) {
    if (m.kind != SurfaceMaterial::Kind::Native || m.glassMode == GlassMode::Thin) return;
    if (!sp.backside) {
        if (m.medium.active()) enter(&m.medium, sp);
    } else if (mMaterial == &m.medium || !m.medium.active()) {
        // Skipped when already in the global medium, which keeps its original entry point for the
        // maps.
        if (mMaterial != &mScene->globalMedium) enter(&mScene->globalMedium, sp);
    }
}

float MediumPath::segment(const Ray& ray, const float* hitDistance) const {
    if (hitDistance) return *hitDistance;
    // Exit from the scene's bounds (slab test); an unbounded scene leaves the ray unbounded.
    const Pos lo = mInfo->boundsMin, hi = mInfo->boundsMax;
    // Empty bounds, with a minimum above its maximum, give length 0.
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return 0.f;
    float tExit = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        const float o = ray.origin[a], d = ray.dir[a];
        if (d == 0) {
            if (o < lo[a] || o > hi[a]) return 0.f;
            continue;
        }
        const float t0 = (lo[a] - o) / d, t1 = (hi[a] - o) / d;
        // The larger distance per axis is where the ray leaves that slab, and the nearest of these
        // ends the segment: from 0 along +x in bounds -1 to 3 it is 3.
        tExit = std::min(tExit, std::max(t0, t1));
    }
    return std::isfinite(tExit) ? std::max(0.f, tExit) : 0.f;
}

MediumSample MediumPath::sample(const Ray& ray, float length, Rng& rng) {
    // Both numbers are drawn whatever the medium, so each call advances the generator equally.
    const float u = rng.uniform(), uChannel = rng.uniform();
    const bool allow = !(mMedium.singleScatteringOnly && mScattered);
    const Optional<CoefficientsAlongRay> varying =
        mMaterial ? mMaterial->along(*mEntry, ray.origin, ray.dir) : Optional<CoefficientsAlongRay>();
    const MediumSample s = sampleMedium(mMedium, length, u, uChannel, allow, varying ? &*varying : nullptr);
    // Crossing a surface does not clear this, so a scatter in one medium also uses up the single
    // scatter of a later one.
    if (s.scattered) mScattered = true;
    return s;
}

Rgb MediumPath::transmittance(const Ray& ray, float length) const {
    const Optional<CoefficientsAlongRay> varying =
        mMaterial ? mMaterial->along(*mEntry, ray.origin, ray.dir) : Optional<CoefficientsAlongRay>();
    return mediumTransmittance(mMedium, length, varying ? &*varying : nullptr);
}

} // namespace Brivel::Halvet::Render
