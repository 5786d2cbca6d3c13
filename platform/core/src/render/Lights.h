#pragma once
#include <limits>
#include <unordered_map>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "render/Sampling.h"
#include "render/SceneDef.h"
#include "render/SceneGeometry.h"

namespace Brivel::Halvet::Render {

/// Environment indices: 0 serves every ray; the others, when given, replace it for one use.
namespace EnvironmentUse {
inline constexpr int DEFAULT = 0;
inline constexpr int BACKGROUND = 1; // camera rays
inline constexpr int REFLECTION = 2;
inline constexpr int REFRACTION = 3;
inline constexpr int LIGHTING = 4; // diffuse bounces and light sampling
} // namespace EnvironmentUse

/// Which light a contribution came from (for the light-select output).
struct LightTag {
    enum class Kind { None, Sun, Environment, Emitter } kind = Kind::None;
    NodeId node = nullptr;
    int environment = -1;
};

/// Lights::sample sets every field of a sample it returns; the record gives its fields no starting values.
struct LightSample {
    Dir wi;
    float distance;
    Rgb radiance;   // arriving radiance
    Rgb unshadowed; // for emitters: the constant part of their emission, before anything blocks it
    float pdf;      // solid angle, including the choice of the light
    bool delta;
    LightTag tag;
    /// The nodes the light reaches (null: every node).
    const ExcludedNodes* linking;
    /// The light counts for the shadows on shadow catchers (the sun, the environment, and emitters that say so).
    bool catcherLight;
    /// An emitter whose radiance is known without reaching it (constant light from a surface that does not
    /// move): `radiance` holds what arrives unless something blocks the way.
    bool evaluated;
};

/// Sun, environments and emitting primitives, with their sampling for next-event estimation.
class Lights {
public:
    void build(const SceneDef& scene, const SceneGeometry& geometry, const SceneInfo* info);

    bool sample(const ShadePoint& sp, float uPick, Vec2 u, LightSample& out) const {
        // With emitters alone, the choice of a kind would take 0 from uPick twice and divide it by 1.
        return mOnlyEmitters ? sampleEmitter(sp, uPick, u, out) : sampleAnyKind(sp, uPick, u, out);
    }
    /// Whether every sample at a point x would be black: the only lights are a few one-sided emitters of
    /// constant light, and x lies behind each one's plane by far more than a sample's rounding.
    bool showsOnlyBacks(const Pos& x) const {
        if (!mOnlyBacks) return false;
        for (const Emitter& e : mEmitters)
            if (!(dot(e.hitNormal, toDir(x)) < e.backLimit)) return false;
        return true;
    }

    /// Environment radiance in a direction for a ray kind (after a delta bounce or from the camera).
    Rgb environment(const Dir& d, int use, const ShadePoint* from) const;
    /// What a camera ray sent through image position `image` sees of the environment.
    Rgb background(const Ray& cameraRay, Vec2 image) const;
    /// The environment that light sampling uses, and the density of sampling it in direction d.
    Rgb lightingEnvironment(const Dir& d) const;
    float environmentPdf(const Dir& d) const;
    /// Sun radiance when d is within its disk, else black.
    Rgb sunRadiance(const Dir& d) const;
    float sunPdf() const;
    const SunDef& sun() const { return mSun; }
    /// Density of sampling an emitting primitive at a point seen at distance dist with cosine cosL (solid angle).
    float emitterPdf(int instance, PrimitiveKind kind, int primitive, float dist, float cosL) const;
    bool hasEnvironment() const { return mHasEnvironment; }
    /// The light-select tag of an environment index (by default the one light sampling uses).
    LightTag environmentTag(int index = -1) const;
    /// The environment index a use looks up: its own when the scene has it, else the default.
    int environmentIndex(int use) const;

private:
    struct Emitter {
        int instance;
        PrimitiveKind kind;
        int primitive;
        Pos p0, p1, p2;   // triangle corners in world space (mid-shutter)
        AffineTm tm;      // spheres
        AffineTm inverse; // spheres: tm's inverse, which carries their normals
        float area;
        /// The solid-angle density's constant part: the chance of picking this emitter over its area.
        float pdfScale = 0;
        NodeId node;
        const SurfaceMaterial* material;
        Dir normal; // triangles: the face's
        /// Static triangles of constant light: the normal hits report, which tells the side a ray meets.
        bool evaluated = false;
        Dir hitNormal;
        /// One-sided ones of those: a shading point p with dot(hitNormal, p) below this sees their back
        /// whatever the sample, with a margin far above its rounding (not a number for the others).
        float backLimit = std::numeric_limits<float>::quiet_NaN();
    };
    /// `from`: the shading point the ray leaves (null: the camera, `cameraRay` when known); `kind`: the ray's kind.
    Rgb envLookup(int index, const Dir& d, const ShadePoint* from, RayType kind, const Ray* cameraRay = nullptr,
                  Vec2 image = {-1, -1}) const;
    /// sample's choice between the sun, the environment and the emitters, and the sun's and the environment's
    /// samples.
    bool sampleAnyKind(const ShadePoint& sp, float uPick, Vec2 u, LightSample& out) const;
    /// An emitter's sample, uPick in [0, 1) choosing among the emitters.
    bool sampleEmitter(const ShadePoint& sp, float uPick, Vec2 u, LightSample& out) const;
    /// emitterPdf for the emitter at an index of mEmitters.
    float emitterPdfAt(std::size_t index, float dist, float cosL) const;
    /// The hue that the sky gives sunlight in the sky-tinted colour mode.
    Rgb skyHue() const;
    static std::uint64_t key(int instance, PrimitiveKind kind, int primitive) {
        return (std::uint64_t(std::uint32_t(instance)) << 34) | (std::uint64_t(kind) << 32) | std::uint32_t(primitive);
    }

    SunDef mSun;
    Stack<EnvironmentDef> mEnvironments;
    bool mConstantEnvironments = true; // no environment has a map
    std::array<bool, 5> mHasIndex{};
    bool mHasEnvironment = false;
    const SceneInfo* mInfo = nullptr;
    const SceneDef* mScene = nullptr;
    int mLightingIndex = 0;

    // Choice between the sun, the environment and the emitters.
    float mPickSun = 0, mPickEnv = 0, mPickEmitters = 0;
    bool mOnlyEmitters = false; // neither the sun nor the environment gives light
    bool mOnlyBacks = false;    // and those are a few that have a back limit
    Stack<Emitter> mEmitters;
    Distribution1D mEmitterDist;
    std::unordered_map<std::uint64_t, std::size_t> mEmitterIndex;

    // Environment importance: a latitude-longitude grid.
    static constexpr int ENV_W = 128, ENV_H = 64;
    Distribution1D mEnvDist;
};

} // namespace Brivel::Halvet::Render
