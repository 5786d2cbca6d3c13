#pragma once
#include <atomic>

#include "Brivel/Common.h"
#include "core/TileRenderer.h"
#include "render/Bsdf.h"
#include "render/Camera.h"
#include "render/FirstHit.h"
#include "render/Lights.h"
#include "render/SceneDef.h"
#include "render/SceneGeometry.h"
#include "render/SceneInfo.h"
#include "render/ShadowCatcher.h"
#include "render/media/MediumPath.h"
#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet::Render {

/// The light a shadow catcher's light sample finds, with and without its shadows.
struct CatcherLight {
    Rgb shadowed{0, 0, 0}, unshadowed{0, 0, 0};
};

/// What one camera sample found: the first-hit record and the light the path carried, split as the
/// render elements show it.
struct PathResult {
    FirstHit first;
    Rgb color{0, 0, 0};
    Rgb emission{0, 0, 0};
    Rgb background{0, 0, 0};
    Rgb unshadowed{0, 0, 0}; // the first vertex's direct light without its shadows
    Rgb shadowed{0, 0, 0};
    LobeColors direct{};
    LobeColors indirect{};
    Rgb volumetricDirect{0, 0, 0}; // light whose first vertex scatters in a medium
    Rgb volumetricIndirect{0, 0, 0};
    Stack<Rgb> lightSelect; // per element, when there is a light select element
    /// The first hit's shadow catcher: what its shadows darken and the light there; what the pixel's sums
    /// take away for this sample, and whether they set its alpha.
    Optional<CatcherSample> catcher;
    Rgb catcherDarkening{0, 0, 0};
    bool catcherOpacity = false;
    std::uint64_t rays = 0;
};

/// A progressive path tracer: one sample per pixel and pass, next-event estimation with multiple
/// importance sampling, Russian roulette.
class PathTracer final : public ITileRenderer {
public:
    PathTracer();
    ~PathTracer() override;

    /// Compiles the core's scene, settings and frame buffer, then builds what rendering needs.
    void prepare(RenderingCore& core) override;
    /// Takes a compiled scene and builds what rendering needs.
    void setScene(AutoPtr<SceneDef> scene);
    void renderTile(int pass, std::uint64_t seed, TileSamples& out, const std::atomic<bool>& cancelled) override;
    std::uint64_t rayCount() const override { return mRays.load(); }

    /// One camera sample through image position (u, v).
    PathResult trace(float u, float v, Rng& rng) const;
    const SceneDef& scene() const { return *mScene; }
    /// What reaches `target` from the shading point along a straight line (1 when nothing is between).
    Rgb transmission(const ShadePoint& sp, const Pos& target) const;
    /// Object-space corners and corner normals of a triangle of the hit object; false when it has none.
    bool trianglePoints(const ShadePoint& sp, int triangle, std::array<Pos, 3>& points,
                        std::array<Pos, 3>& normals) const;
    /// Probe rays asked by a shading point's maps: geometry only, counted in the point's ray counter.
    Optional<ProbeHit> probe(const ShadePoint& sp, const Pos& origin, const Dir& direction, float maxDistance) const;
    bool probeAny(const ShadePoint& sp, const Pos& origin, const Dir& direction, float maxDistance) const;
    const SceneGeometry& geometry() const { return *mGeometry; }
    const SceneInfo& info() const { return mInfo; }

private:
    /// The transport loop of one path (PathTracer.cpp).
    class Transport;
    const SurfaceMaterial* resolveMaterial(const ShadePoint& sp, RayType kind) const;
    /// The same for a hit not described yet.
    const SurfaceMaterial* hitMaterial(const Hit& hit, RayType kind) const;
    const SurfaceMaterial* slotMaterial(int instance, int materialId, RayType kind) const;
    const SurfaceMaterial* pickLayer(const SurfaceMaterial* m, const ShadePoint& sp, Rng& rng) const;
    Rgb emitted(const SurfaceMaterial& m, const ShadePoint& sp) const;
    /// Whether the sun's light reaches a path's previous vertex (camera rays always see it).
    bool sunReaches(const ShadePoint& from, int bounce) const;
    /// Whether shadow rays from a point only ask whether anything is in the way of lights whose light comes
    /// with their sample (opaqueWay but for the light).
    bool opaqueFrom(const ShadePoint& sp, const MediumPath* media) const;
    /// Whether a shadow ray only asks whether anything is in the way: every surface blocks it, it starts outside
    /// every medium and off a strand, and an emitter's light comes with the sample.
    bool opaqueWay(const ShadePoint& sp, const LightSample& ls, const MediumPath* media) const;
    /// Whether a light sample is known to bring nothing: an emitter that shows the point its back, with only
    /// surfaces on the way that block every shadow ray.
    bool sendsNothing(const ShadePoint& sp, const LightSample& ls, const MediumPath* media) const;
    /// Light arriving from a light sample, after everything between; false when blocked.
    bool shadow(const ShadePoint& sp, const LightSample& ls, Rgb& arriving, bool& throughGlass, std::uint64_t& rays,
                const MediumPath* media = nullptr) const;
    void writeElements(const PathResult& r, TileSamples& out, int x, int y) const;
    float ambientOcclusion(const ShadePoint& sp, Rng& rng, int rays) const;
    /// Where light entering at `entry` comes out again, with the profile's weight per channel; false
    /// when the probe finds no surface of the same object (the weight is then set all the same, unless
    /// the profile gives none).
    bool subsurfaceExit(const ShadePoint& entry, const SubsurfaceProfile& profile, Rng& rng, ShadePoint& exit,
                        Rgb& weight, std::uint64_t& rays) const;

    AutoPtr<SceneDef> mScene;
    AutoPtr<SceneGeometry> mGeometry;
    Camera mCamera;
    Lights mLights;
    SceneInfo mInfo;
    /// Paths start in the scene's global medium.
    bool mStartsInMedium = false;
    SharedPtr<void> mKeepAlive; // what the compiled scene's textures refer to
    bool mNeedsOcclusion = false;
    bool mNeedsVelocity = false;
    bool mNeedsLightSelect = false;
    bool mNeedsLobeSplit = false; // an element shows light by lobe
    bool mNeedsShadows = false;
    /// Every surface blocks light rays that meet it: a shadow ray asks only whether anything is in the way.
    bool mOpaqueShadows = false;
    /// Per pixel, the sums of the shadow catchers' samples (empty without catchers).
    CatcherPixels mCatcherPixels;
    mutable std::atomic<std::uint64_t> mRays{0};
    friend class SceneCompiler;
};

} // namespace Brivel::Halvet::Render
