#pragma once
// The medium a path travels through: the scene's global medium, or the medium of the refracting
// surface it entered last.
#include "render/Camera.h"
#include "render/Sampling.h"
#include "render/SceneDef.h"
#include "render/SceneInfo.h"

namespace Brivel::Halvet::Render {

class MediumPath {
public:
    MediumPath(const SceneDef& scene, const SceneInfo& info);
    /// A path outside every medium, as every path starts in a scene whose global medium is inactive.
    static MediumPath outside(const SceneDef& scene, const SceneInfo& info) { return MediumPath(&scene, &info); }

    bool inside() const { return mMaterial != nullptr; }
    const MediumDef& medium() const { return mMedium; }
    /// Length of a ray's segment in the medium: to its hit, or for a ray that escapes, to where it
    /// leaves the scene's bounds (the global medium fills them).
    float segment(const Ray& ray, const float* hitDistance) const;
    /// Where light travelling the segment scatters, with the medium's emission along it. A path
    /// scatters at most once in a medium that allows only single scattering.
    MediumSample sample(const Ray& ray, float length, Rng& rng);
    Rgb transmittance(const Ray& ray, float length) const;
    /// Follows the path through a surface it crosses: into the surface's medium from its front,
    /// back to the global medium from its back.
    void cross(const SurfaceMaterial& m, const ShadePoint& sp);

private:
    MediumPath(const SceneDef* scene, const SceneInfo* info) : mScene(scene), mInfo(info) {}
    void enter(const MediumMaterial* m, const ShadePoint& sp);

    const SceneDef* mScene;
    const SceneInfo* mInfo;
    const MediumMaterial* mMaterial = nullptr;
    MediumDef mMedium;
    Optional<ShadePoint> mEntry; // where the medium was entered, for its maps
    bool mScattered = false;
};

} // namespace Brivel::Halvet::Render
