#include "render/PathTracer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>

#include "core/RenderingCore.h"
#include "render/Displacement.h"
#include "render/PreviewScene.h"
#include "render/SceneCompiler.h"

namespace Brivel::Halvet::Render {

namespace {

constexpr int MAX_PASS_THROUGH = 64;
/// The component index of light whose first vertex scatters in a medium.
constexpr int VOLUME_LOBE = 4;

float rayEpsilon(const Pos& p) {
    const float m = std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z)));
    return 1e-4f * std::max(1.f, m);
}

/// `eps`: rayEpsilon(sp.position), for a caller that needs it too.
Ray spawn(const ShadePoint& sp, const Dir& dir, float eps) {
    Ray r;
    const Dir off = dot(dir, sp.geometryNormal) >= 0 ? sp.geometryNormal * eps : sp.geometryNormal * -eps;
    r.origin = sp.position + toPos(off);
    r.dir = dir;
    r.time = sp.time;
    if (sp.primitiveKind == PrimitiveKind::Curve) {
        r.skipInstance = sp.instance;
        r.skipStrand = sp.primitive;
        r.skipDistance = sp.strandDiameter;
    }
    return r;
}

Ray spawn(const ShadePoint& sp, const Dir& dir) { return spawn(sp, dir, rayEpsilon(sp.position)); }

/// Continues a ray past a surface it does not stop at.
Ray passThrough(const ShadePoint& sp) { return spawn(sp, sp.rayDir); }

/// Whether a light's include or exclude list lets it reach a point; points in media belong to no node
/// and are always reached.
bool linked(const ExcludedNodes& links, const ShadePoint& receiver) {
    return receiver.hitKind != HitKind::Surface || links.affects(receiver.node);
}

bool matchesTag(const ElementDef& e, const LightTag& t) {
    switch (t.kind) {
    case LightTag::Kind::Environment:
        return std::find(e.lightEnvironments.begin(), e.lightEnvironments.end(), t.environment) !=
                   e.lightEnvironments.end() ||
               (e.lightNodes.empty() && e.lightEnvironments.empty());
    case LightTag::Kind::Sun:
    case LightTag::Kind::Emitter:
        return (t.node && std::find(e.lightNodes.begin(), e.lightNodes.end(), t.node) != e.lightNodes.end()) ||
               (e.lightNodes.empty() && e.lightEnvironments.empty());
    default: return false;
    }
}

/// Dimension pairs of the pixel sequence. Pairs 2g and 2g + 1 are one four-dimensional point, which serves
/// decisions whose outcomes depend on each other: the camera's, then for every bounce one point for the light
/// sample and one for the scattering.
enum SequencePair : int {
    PIXEL_PAIR = 0, // the position in the pixel
    LENS_PAIR = 1,  // the point on the lens
    TIME_PAIR = 2,  // x: the time in the shutter
    FIRST_BOUNCE_PAIR = 4
};
enum BouncePair : int {
    DIRECTION = 0,    // the BSDF's or phase function's direction
    LOBE_CHOICE = 1,  // x: which lobe, y: Russian roulette on arriving at the next bounce
    LIGHT_POINT = 2,  // the point on the light
    LIGHT_CHOICE = 3, // x: which light, y: the opacity test
    BOUNCE_PAIRS = 4
};
int pairOf(int bounce, BouncePair p) { return FIRST_BOUNCE_PAIR + bounce * BOUNCE_PAIRS + int(p); }

bool rouletteSurvives(Rgb& beta, int bounce, Rng& rng) {
    const float q = std::min(1.f, 4.f * maxComponent(beta));
    if (!(rng.sample2(pairOf(bounce - 1, LOBE_CHOICE)).y < q)) return false;
    beta = beta / q;
    return true;
}

/// Russian roulette after the third bounce: ends the path or scales its throughput up. A path whose throughput
/// is still above a quarter always goes on; below that it survives in proportion to it, so that paths are not
/// cut while they still carry much light.
bool survivesRoulette(Rgb& beta, int bounce, Rng& rng) { return bounce <= 3 || rouletteSurvives(beta, bounce, rng); }

/// The same for every instance that shows one core material (a layered material counts as one).
const void* materialIdentity(const SurfaceMaterial* m) {
    if (!m) return nullptr;
    return m->source ? static_cast<const void*>(m->source) : static_cast<const void*>(m);
}

/// Whether a material is a shadow catcher or holds one among its layers.
bool hasCatcher(const SurfaceMaterial* m, int depth = 0) {
    if (!m || depth > 16) return false;
    if (m->kind == SurfaceMaterial::Kind::ShadowCatcher) return true;
    if (hasCatcher(m->base.get(), depth + 1)) return true;
    for (const auto& l : m->layers)
        if (hasCatcher(l.material.get(), depth + 1)) return true;
    return false;
}

/// Whether a surface of this material blocks every shadow ray that meets it, whatever the point.
bool blocksShadows(const SurfaceMaterial* m) {
    if (!m) return false;
    const bool opaque = m->opacity.isConstant() && m->opacity.constantMono() >= 1.f;
    switch (m->kind) {
    case SurfaceMaterial::Kind::Layered: return true;
    case SurfaceMaterial::Kind::Portal: return false;
    case SurfaceMaterial::Kind::Native:
        return opaque && !((m->glassMode == GlassMode::Hybrid || m->glassMode == GlassMode::Thin) &&
                           (m->refractColor.texture || !isBlackColor(m->refractColor.constant)));
    default: return opaque;
    }
}

/// The previous vertex of a path that has none yet.
const ShadePoint& noVertex() {
    static const ShadePoint none;
    return none;
}

/// A shading point's storage, built in place when it is used.
union PointSlot {
    PointSlot() {}
    ShadePoint point;
};
static_assert(std::is_trivially_destructible_v<ShadePoint>);

Rgb idColor(std::uint64_t id) {
    const std::uint64_t h = mix64(id * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL);
    // Bright enough never to read as black.
    return Rgb(0.15f + 0.85f * float(h & 0xff) / 255.f, 0.15f + 0.85f * float((h >> 8) & 0xff) / 255.f,
               0.15f + 0.85f * float((h >> 16) & 0xff) / 255.f);
}

} // namespace

bool PathTracer::sunReaches(const ShadePoint& from, int bounce) const {
    return bounce == 0 || linked(mLights.sun().includeExclude, from);
}

PathTracer::PathTracer() = default;
PathTracer::~PathTracer() = default;

void PathTracer::setScene(AutoPtr<SceneDef> scene) {
    mGeometry.reset();
    mScene = std::move(scene);
    prepareBsdfs(*mScene);
    for (GroupDef& g : mScene->groups) displaceMesh(g.mesh, g.displacement);
    mGeometry = makeAutoPtr<SceneGeometry>();
    mGeometry->build(mScene->groups, mScene->instances);
    mCamera = Camera(mScene->camera);
    mInfo.cameraPosition = mCamera.position(0.5f);
    mInfo.boundsMin = mGeometry->boundsMin();
    mInfo.boundsMax = mGeometry->boundsMax();
    mInfo.width = mScene->settings.width;
    mInfo.height = mScene->settings.height;
    mInfo.sun = &mScene->sun;
    mInfo.camera = &mScene->camera;
    mInfo.cameraModel = &mCamera;
    mInfo.def = mScene.get();
    mInfo.tracer = this;
    mInfo.exposure = mScene->settings.exposure;
    mInfo.coreCamera = mScene->coreCamera ? &*mScene->coreCamera : nullptr;
    mInfo.coreSun = mScene->coreSun ? &*mScene->coreSun : nullptr;
    mLights.build(*mScene, *mGeometry, &mInfo);
    mStartsInMedium = MediumPath(*mScene, mInfo).inside();
    const auto hasElement = [&](ElementKind kind) {
        return std::any_of(mScene->elements.begin(), mScene->elements.end(),
                           [kind](const ElementDef& e) { return e.kind == kind; });
    };
    mNeedsOcclusion = hasElement(ElementKind::AmbientOcclusion);
    mNeedsVelocity = hasElement(ElementKind::Velocity);
    mNeedsLightSelect = hasElement(ElementKind::LightSelect);
    mNeedsLobeSplit = hasElement(ElementKind::Components) || hasElement(ElementKind::Lighting);
    mNeedsShadows = hasElement(ElementKind::Shadows);
    mOpaqueShadows = true;
    for (const InstanceDef& inst : mScene->instances) {
        if (inst.group < 0 || std::size_t(inst.group) >= mScene->groups.size()) continue;
        // Surfaces without a material let shadow rays through.
        mOpaqueShadows = mOpaqueShadows && !inst.materials.empty();
        for (const MaterialSlots& slots : inst.materials)
            mOpaqueShadows = mOpaqueShadows && blocksShadows(slots.forRay(RayType::Normal));
    }
    bool catchers = false;
    for (const InstanceDef& inst : mScene->instances)
        for (const MaterialSlots& slots : inst.materials)
            for (const auto& m : slots.slots) catchers = catchers || hasCatcher(m.get());
    mCatcherPixels = CatcherPixels();
    if (catchers) mCatcherPixels.allocate(mScene->settings.width, mScene->settings.height);
    mRays = 0;
}

const SurfaceMaterial* PathTracer::resolveMaterial(const ShadePoint& sp, RayType kind) const {
    return slotMaterial(sp.instance, sp.materialId, kind);
}

const SurfaceMaterial* PathTracer::hitMaterial(const Hit& hit, RayType kind) const {
    return slotMaterial(hit.instance, mGeometry->materialId(hit), kind);
}

const SurfaceMaterial* PathTracer::slotMaterial(int instance, int materialId, RayType kind) const {
    const InstanceDef& inst = mScene->instances[std::size_t(instance)];
    if (inst.materials.empty()) return nullptr;
    return inst.materials[materialSlot(materialId, inst.materials.size())].forRay(kind);
}

namespace {

const SurfaceMaterial* pickLayered(const SurfaceMaterial* m, const ShadePoint& sp, Rng& rng) {
    for (int depth = 0; m && m->kind == SurfaceMaterial::Kind::Layered && depth < 16; ++depth) {
        const SurfaceMaterial* chosen = m->base.get();
        // The last layer lies on top: each layer takes its weight of what reaches it.
        float u = rng.uniform();
        for (auto it = m->layers.rbegin(); it != m->layers.rend(); ++it) {
            const float w = std::clamp(it->weight.mono(sp), 0.f, 1.f);
            if (u < w) {
                chosen = it->material.get();
                break;
            }
            u = w < 1.f ? (u - w) / (1.f - w) : 0.f;
        }
        m = chosen;
    }
    return m;
}

} // namespace

const SurfaceMaterial* PathTracer::pickLayer(const SurfaceMaterial* m, const ShadePoint& sp, Rng& rng) const {
    return m && m->kind == SurfaceMaterial::Kind::Layered ? pickLayered(m, sp, rng) : m;
}

Rgb PathTracer::emitted(const SurfaceMaterial& m, const ShadePoint& sp) const {
    if (!m.emits() || (sp.backside && !m.emissionTwoSided)) return Rgb(0, 0, 0);
    Rgb le = m.emission.color(sp);
    if (m.emissionGlossiness > 0) {
        // Glossy emitters send their light closer to the normal.
        const float g = std::clamp(m.emissionGlossiness, 0.f, 0.999f);
        const float n = 1.f / ((1.f - g) * (1.f - g)) - 1.f;
        const float c = std::max(0.f, dot(sp.geometryNormal, -sp.rayDir));
        le = le * (std::pow(c, n) * (n + 2.f) * 0.5f);
    }
    if (!m.emissionIes.empty()) {
        const Pos p = sp.worldToObject.transformPoint(sp.position), to = sp.worldToObject.transformPoint(sp.rayOrigin);
        le = le * m.emissionIes.factor(m.emissionIes.direction(p, to));
    }
    return le;
}

bool PathTracer::opaqueFrom(const ShadePoint& sp, const MediumPath* media) const {
    // A ray leaving a strand skips it, which only the long way does.
    return mOpaqueShadows && !(sp.primitiveKind == PrimitiveKind::Curve && sp.primitive >= 0) &&
           !(media && media->inside());
}

bool PathTracer::opaqueWay(const ShadePoint& sp, const LightSample& ls, const MediumPath* media) const {
    return (ls.tag.kind != LightTag::Kind::Emitter || ls.evaluated) && opaqueFrom(sp, media);
}

bool PathTracer::sendsNothing(const ShadePoint& sp, const LightSample& ls, const MediumPath* media) const {
    return ls.evaluated && isBlackColor(ls.radiance) && opaqueWay(sp, ls, media);
}

bool PathTracer::shadow(const ShadePoint& sp, const LightSample& ls, Rgb& arriving, bool& throughGlass,
                        std::uint64_t& rays, const MediumPath* media) const {
    throughGlass = false;
    if (sendsNothing(sp, ls, media)) return false;
    const float eps = rayEpsilon(sp.position);
    Ray ray = spawn(sp, ls.wi, eps);
    const bool toEmitter = ls.tag.kind == LightTag::Kind::Emitter;
    const bool blocksOnly = opaqueWay(sp, ls, media);
    float distance = ls.distance;
    if (toEmitter) {
        // Aimed at the light's point from where the ray starts: a ray along the sample's direction passes
        // the offset from the surface beside it, and misses a light it grazes.
        const Dir to = toDir(sp.position + toPos(ls.wi * ls.distance) - ray.origin);
        const float d = length(to);
        if (d > 0) {
            ray.dir = to / d;
            distance = d;
        }
    }
    if (blocksOnly) {
        // Whatever the ray meets before the light blocks it; the last part of the way to an emitter belongs to
        // its surface, as below.
        ray.tMax = toEmitter ? distance * 0.999f - eps : 1e30f;
        ++rays;
        if (mGeometry->occluded(ray)) return false;
        arriving = ls.radiance;
        return true;
    }
    // The path's medium, copied only when a crossing changes it.
    Optional<MediumPath> crossed;
    const MediumPath* medium = media;
    float remaining = toEmitter ? distance * 1.001f + eps : 1e30f;
    Rgb trans(1, 1, 1);
    for (int i = 0; i < MAX_PASS_THROUGH; ++i) {
        ray.tMax = remaining;
        Hit hit;
        ++rays;
        const bool found = mGeometry->intersect(ray, hit);
        if (medium && medium->inside())
            trans = trans * medium->transmittance(ray, medium->segment(ray, found ? &hit.t : nullptr));
        if (!found) {
            if (toEmitter) return false;
            arriving = ls.radiance * trans;
            return true;
        }
        remaining -= hit.t;
        const SurfaceMaterial* m = hitMaterial(hit, RayType::Normal);
        // The shading point is described only when the material's inputs or the next ray need it.
        Optional<ShadePoint> described;
        const auto point = [&]() -> ShadePoint& {
            if (!described) {
                described.emplace();
                described->scene = &mInfo;
                described->rayType = RayType::Normal;
                mGeometry->describe(ray, hit, *described);
                described->materialIndex = m ? m->index : -1;
            }
            return *described;
        };
        const auto mono = [&](const Param& p) { return p.isConstant() ? p.constantMono() : p.mono(point()); };
        if (toEmitter && remaining <= distance * 0.002f + eps * 2.f) {
            // Reached the emitter's surface.
            if (!m || m->kind != SurfaceMaterial::Kind::Native) return false;
            // Constant light that neither glows towards the normal nor follows a profile needs only the side.
            const Rgb le =
                !m->emits() ? Rgb(0, 0, 0)
                : m->uniformEmission()
                    ? (mGeometry->backside(ray, hit) && !m->emissionTwoSided ? Rgb(0, 0, 0) : m->emission.constant)
                    : emitted(*m, point());
            arriving = le * trans;
            return !isBlackColor(arriving);
        }
        if (m && m->kind == SurfaceMaterial::Kind::Native) {
            const float o = std::clamp(mono(m->opacity), 0.f, 1.f);
            Rgb through(1.f - o, 1.f - o, 1.f - o);
            if (o > 0 && (m->glassMode == GlassMode::Hybrid || m->glassMode == GlassMode::Thin) &&
                (m->refractColor.texture || !isBlackColor(m->refractColor.constant))) {
                ShadePoint& hp = point();
                Bsdf b;
                b.setup(*m, hp);
                // Rough refraction in hybrid mode blocks light; smooth or thin glass lets it through.
                if (m->glassMode == GlassMode::Thin || m->refractGlossiness.mono(hp) >= 0.99f) {
                    through += b.straightTransmission(-hp.rayDir) * o;
                    throughGlass = true;
                    if (medium) {
                        if (!crossed) crossed = *medium;
                        crossed->cross(*m, hp);
                        medium = &*crossed;
                    }
                }
            }
            trans = trans * through;
        } else if (m && m->kind == SurfaceMaterial::Kind::Layered) {
            return false;
        } else if (m && m->kind != SurfaceMaterial::Kind::Portal) {
            trans = trans * (1.f - std::clamp(mono(m->opacity), 0.f, 1.f));
        }
        if (isBlackColor(trans)) return false;
        ray = passThrough(point());
    }
    return false;
}

/// One camera sample's path: the transport loop and the state it carries from vertex to vertex. The
/// first surface it stops at fills the result's first-hit record; everything else it finds is light.
/// Each step below is one kind of vertex (a scattering point in a medium, the escape to the environment,
/// a surface); a new kind of surface adds its branch to `surface` and keeps the rest.
class PathTracer::Transport {
public:
    Transport(const PathTracer& tracer, Rng& rng, PathResult& result, float u, float v)
        : t(tracer), rng(rng), r(result), u(u), v(v),
          media(tracer.mStartsInMedium ? MediumPath(*tracer.mScene, tracer.mInfo)
                                       : MediumPath::outside(*tracer.mScene, tracer.mInfo)) {}

    void run(const Ray& cameraRay) {
        ray = cameraRay;
        camera = cameraRay;
        const float vignette = t.mCamera.vignettingAt(u, v);
        beta = Rgb(vignette, vignette, vignette);
        maxDepth = std::max(1, t.mScene->settings.maxDepth);
        Hit hit; // every hit found fills it whole
        while (true) {
            ++r.rays;
            const bool found = t.mGeometry->intersect(ray, hit);
            if (media.inside()) {
                const Step s = throughMedium(found ? &hit : nullptr);
                if (s == Step::End) break;
                if (s == Step::Next) continue;
            }
            if (!found) {
                escape();
                break;
            }
            if (surface(hit) == Step::End) break;
        }
    }

private:
    enum class Step { Next, End, Stay };

    // ---- light ----

    /// Direct light from a tagged light counts for each light select output that takes the light.
    void selectLight(const Rgb& c, const LightTag& tag) {
        if (!t.mNeedsLightSelect) return;
        const auto& elements = t.mScene->elements;
        for (std::size_t e = 0; e < elements.size(); ++e)
            if (elements[e].kind == ElementKind::LightSelect && matchesTag(elements[e], tag)) r.lightSelect[e] += c;
    }

    /// lobe: the component the light counts for (-2: the first vertex's).
    void addLight(const Rgb& c, const LightTag* tag, bool direct, int lobe = -2) {
        if (!isFiniteColor(c)) return;
        r.color += c;
        if (lobe == -2) lobe = firstLobe;
        if (lobe == VOLUME_LOBE) {
            if (direct)
                r.volumetricDirect += c;
            else
                r.volumetricIndirect += c;
        } else if (lobe >= 0) {
            if (direct)
                r.direct[std::size_t(lobe)] += c;
            else
                r.indirect[std::size_t(lobe)] += c;
        }
        if (tag && direct) selectLight(c, *tag);
    }

    /// Light sampled at a surface point, weighed against the BSDF's own sampling; `fromSequence` is false
    /// for a second light sample at one bounce, which takes the stream's numbers. At a shadow catcher the
    /// same sample also gives the light arriving there with and without shadows.
    void nextEvent(const ShadePoint& at, const Bsdf& b, const Dir& wo, bool fromSequence = true,
                   CatcherLight* catcher = nullptr) {
        if (!b.hasNonDelta() && !catcher) return;
        // A sample known to bring nothing needs neither the BSDF nor a ray, unless its unshadowed light counts;
        // where every emitter shows the point its back, none is made, when that leaves the stream as it is.
        const bool unshadowedCounts = catcher || (bounce == 0 && t.mNeedsShadows);
        if (!unshadowedCounts && t.mLights.showsOnlyBacks(at.position) && t.opaqueFrom(at, &media) && fromSequence &&
            rng.inSequence(pairOf(bounce, LIGHT_CHOICE)) && rng.inSequence(pairOf(bounce, LIGHT_POINT))) {
            throughGlass = false;
            return;
        }
        LightSample ls;
        const float uPick = fromSequence ? rng.sample2(pairOf(bounce, LIGHT_CHOICE)).x : rng.uniform();
        const Vec2 ul = fromSequence ? rng.sample2(pairOf(bounce, LIGHT_POINT)) : rng.uniform2();
        if (t.mLights.sample(at, uPick, ul, ls) && dot(ls.wi, at.geometryNormal) != 0 &&
            (!ls.linking || linked(*ls.linking, at)) && (unshadowedCounts || !t.sendsNothing(at, ls, &media))) {
            float bsdfPdf = 0;
            LobeColors lobes;
            const bool split = bounce == 0 && t.mNeedsLobeSplit;
            const Rgb f = b.hasNonDelta() ? b.eval(wo, ls.wi, bsdfPdf, split ? &lobes : nullptr) : Rgb(0, 0, 0);
            const float cosCatcher = catcher && ls.catcherLight ? std::max(0.f, dot(ls.wi, at.bumpedNormal)) : 0.f;
            if (cosCatcher > 0) catcher->unshadowed += ls.unshadowed * (cosCatcher / ls.pdf);
            if (!isBlackColor(f) || cosCatcher > 0) {
                Rgb arriving;
                bool glass = false;
                if (bounce == 0 && t.mNeedsShadows)
                    r.unshadowed += beta * f * ls.unshadowed * (powerHeuristic(ls.pdf, bsdfPdf) / ls.pdf);
                const bool reached = t.shadow(at, ls, arriving, glass, r.rays, &media) && !isBlackColor(arriving);
                if (reached && cosCatcher > 0) catcher->shadowed += arriving * (cosCatcher / ls.pdf);
                if (reached && !isBlackColor(f)) {
                    const float w = glass ? 1.f : powerHeuristic(ls.pdf, bsdfPdf);
                    const Rgb c = beta * f * arriving * (w / ls.pdf);
                    if (bounce == 0) {
                        // Per-lobe split of the first vertex's direct light.
                        r.color += c;
                        if (t.mNeedsShadows) r.shadowed += c;
                        const float sum = split ? luminance(f) : 0.f;
                        for (std::size_t l = 0; l < 4; ++l)
                            if (sum > 0) r.direct[l] += c * (luminance(lobes[l]) / sum);
                        selectLight(c, ls.tag);
                    } else {
                        addLight(c, nullptr, false);
                    }
                }
            }
        }
        throughGlass = false;
    }

    // ---- vertices ----

    /// The path goes on from `from` along `next` after a diffuse or medium bounce (a normal ray); End
    /// when Russian roulette stops it.
    Step scatterFrom(const ShadePoint& from, const Ray& next, float pdf) {
        prevDelta = false;
        prevPdf = pdf;
        cameraPath = false;
        throughGlass = false;
        kind = RayType::Normal;
        prev = std::construct_at(&away.point, from);
        ++bounce;
        passes = 0;
        if (!survivesRoulette(beta, bounce, rng)) return Step::End;
        ray = next;
        return Step::Next;
    }

    /// The segment through the medium the path is in: its emission and attenuation, and a scattering
    /// point with its light sample and new direction. Stay: the segment reaches the next surface.
    Step throughMedium(const Hit* hit) {
        const MediumSample ms = media.sample(ray, media.segment(ray, hit ? &hit->t : nullptr), rng);
        // What the medium gives off before the first vertex counts as its direct light.
        addLight(beta * ms.emitted, nullptr, bounce == 0, bounce == 0 ? VOLUME_LOBE : -2);
        beta = beta * ms.weight;
        if (isBlackColor(beta) || !isFiniteColor(beta)) return Step::End;
        if (!ms.scattered) return Step::Stay;
        if (bounce >= maxDepth) return Step::End;
        // A scattering point in the medium: light sampled through the phase function, then a new direction.
        ShadePoint mp;
        mp.scene = &t.mInfo;
        mp.hitKind = HitKind::Volume;
        mp.rayType = kind;
        mp.rayDepth = bounce;
        mp.rayOrigin = ray.origin;
        mp.rayDir = ray.dir;
        mp.time = ray.time;
        mp.position = ray.origin + toPos(ray.dir * ms.t);
        mp.geometryNormal = mp.shadingNormal = mp.bumpedNormal = -ray.dir;
        mp.rng = &rng;
        mp.rays = &r.rays;
        const float g = media.medium().meanCosine;
        if (bounce == 0) firstLobe = VOLUME_LOBE;
        LightSample ls;
        const float uPick = rng.sample2(pairOf(bounce, LIGHT_CHOICE)).x;
        const Vec2 ul = rng.sample2(pairOf(bounce, LIGHT_POINT));
        if (t.mLights.sample(mp, uPick, ul, ls)) {
            Rgb arriving;
            bool glass = false;
            if (t.shadow(mp, ls, arriving, glass, r.rays, &media) && !isBlackColor(arriving)) {
                const float ph = henyeyGreenstein(dot(ray.dir, ls.wi), g);
                const float w = ls.delta || glass ? 1.f : powerHeuristic(ls.pdf, ph);
                addLight(beta * arriving * (ph * w / ls.pdf), &ls.tag, bounce == 0);
            }
        }
        float pdf = 0;
        const Dir wi = sampleHenyeyGreenstein(ray.dir, g, rng.sample2(pairOf(bounce, DIRECTION)), &pdf);
        return scatterFrom(mp, Ray{mp.position, wi, 0, 1e30f, ray.time}, pdf);
    }

    /// The path leaves the scene: the environment and the sun it sees, as the ray's type sees them.
    void escape() {
        const Lights& lights = t.mLights;
        const bool direct = bounce == 1;
        if (prevDelta) {
            int use = EnvironmentUse::DEFAULT;
            switch (kind) {
            case RayType::Direct: use = EnvironmentUse::BACKGROUND; break;
            case RayType::Reflect: use = EnvironmentUse::REFLECTION; break;
            case RayType::Refract: use = EnvironmentUse::REFRACTION; break;
            default: use = EnvironmentUse::LIGHTING; break;
            }
            Rgb le;
            if (bgOverride && cameraPath && bgOverride->bgOverride) {
                ShadePoint sp = *prev;
                sp.hitKind = HitKind::Environment;
                sp.rayDir = ray.dir;
                sp.rayType = kind;
                const Vec4 c = bgOverride->bgOverride->color(sp);
                le = Rgb(c.x, c.y, c.z);
            } else {
                le = bounce > 0 ? lights.environment(ray.dir, use, prev) : lights.background(ray, Vec2{u, v});
            }
            const bool sunVisible = kind == RayType::Direct    ? lights.sun().visibleDirect
                                    : kind == RayType::Reflect ? lights.sun().visibleReflect
                                    : kind == RayType::Refract ? lights.sun().visibleRefract
                                                               : true;
            Rgb sun(0, 0, 0);
            if (sunVisible && !(throughGlass && kind != RayType::Direct) && t.sunReaches(*prev, bounce))
                sun = lights.sunRadiance(ray.dir);
            const LightTag envTag = lights.environmentTag(lights.environmentIndex(use));
            const LightTag sunTag{LightTag::Kind::Sun, lights.sun().node, -1};
            if (bounce == 0) r.background = le + sun;
            addLight(beta * le, &envTag, direct);
            if (!isBlackColor(sun)) addLight(beta * sun, &sunTag, direct);
        } else if (!throughGlass) {
            const Rgb env = lights.lightingEnvironment(ray.dir);
            if (!isBlackColor(env)) {
                const LightTag tag = lights.environmentTag();
                addLight(beta * env * powerHeuristic(prevPdf, lights.environmentPdf(ray.dir)), &tag, direct);
            }
            const Rgb sun = t.sunReaches(*prev, bounce) ? lights.sunRadiance(ray.dir) : Rgb(0, 0, 0);
            if (!isBlackColor(sun)) {
                const LightTag tag{LightTag::Kind::Sun, lights.sun().node, -1};
                addLight(beta * sun * powerHeuristic(prevPdf, lights.sunPdf()), &tag, direct);
            }
        }
    }

    /// A surface the ray hit: passed through, or its emission, the first-hit record, next-event
    /// estimation and the bounce off it.
    Step surface(const Hit& hit) {
        ShadePoint& sp = *std::construct_at(&slots[slot].point, noVertex());
        sp.scene = &t.mInfo;
        sp.rayType = kind;
        sp.rayDepth = bounce;
        sp.rng = &rng;
        sp.weight = (beta.x + beta.y + beta.z) / 3.f;
        sp.rays = &r.rays;
        // The material is looked up from the hit, so that its chain of loads runs while the point is described.
        const SurfaceMaterial* resolved = t.hitMaterial(hit, kind);
        t.mGeometry->describe(ray, hit, sp);
        sp.materialIndex = resolved ? resolved->index : -1;
        const SurfaceMaterial* mtl = t.pickLayer(resolved, sp, rng);
        sp.material = mtl;
        if (!mtl || mtl->kind == SurfaceMaterial::Kind::Portal) return passOver(sp);
        const float opacity = std::clamp(mtl->opacity.mono(sp), 0.f, 1.f);
        // Each surface passed at one bounce takes its own number: the sequence's for the first.
        if (opacity < 1.f && (passes == 0 ? rng.sample2(pairOf(bounce, LIGHT_CHOICE)).y : rng.uniform()) >= opacity)
            return passOver(sp);
        if (bounce == 0) recordFirstHit(sp, hit, resolved, *mtl);
        if (mtl->bgOverride && cameraPath) bgOverride = mtl;
        if (mtl->kind == SurfaceMaterial::Kind::ShadowCatcher) return shadowCatcher(sp, *mtl);
        emission(sp, hit, *mtl);
        if (bounce >= maxDepth) return Step::End;

        Bsdf bsdf;
        bsdf.setup(*mtl, sp);
        bsdf.setChannel(channel);
        sp.bsdf = &bsdf;
        if (bounce == 0) recordFirstLobes(sp, bsdf, opacity);
        const Dir wo = -ray.dir;
        nextEvent(sp, bsdf, wo);
        return bounceOff(sp, bsdf, *mtl, wo);
    }

    /// A shadow catcher shows what lies behind it, darkened by its shadows, and reflects. The camera sees
    /// the plate (its darkening comes from the pixel's sums, see CatcherPixels); other rays see the
    /// override or the plate projected from the camera, darkened by their own light sample, and end there.
    Step shadowCatcher(ShadePoint& sp, const SurfaceMaterial& mtl) {
        const ShadowCatcherDef& sc = mtl.catcher;
        if (sc.projectAllMaps) screenCoordinates(sp, t.mCamera);
        Bsdf bsdf;
        bsdf.setup(mtl, sp);
        sp.bsdf = &bsdf;
        CatcherLight light;
        const Dir wo = -ray.dir;
        nextEvent(sp, bsdf, wo, true, &light);
        if (bounce > 0) {
            const Rgb lit = Rgb(1, 1, 1) - catcherShadow(sc.shadowAmount, light.shadowed, light.unshadowed);
            addLight(beta * catcherOffscreen(mtl, t.mLights, t.mCamera, sp) * lit, nullptr, bounce <= 1);
            return Step::End;
        }
        // Composite leaves the plate out: laid over it, the image gives the final one.
        const Rgb emitted = mtl.emission.color(sp);
        const Rgb shown = sc.shading == ShadowCatcherDef::Shading::Composite
                              ? emitted
                              : catcherPlate(sc, t.mLights, camera, Vec2{u, v}) + emitted;
        r.catcher = CatcherSample{beta * shown, sc.shadowAmount, light.shadowed, light.unshadowed};
        r.color += beta * shown;
        r.catcherOpacity = sc.shading != ShadowCatcherDef::Shading::FinalNoAlpha;
        r.first.alpha = r.catcherOpacity ? 0.f : 1.f;
        r.first.albedo[std::size_t(Lobe::Reflect)] = bsdf.lobeColors()[std::size_t(Lobe::Reflect)];
        if (bounce >= maxDepth) return Step::End;
        return bounceOff(sp, bsdf, mtl, wo);
    }

    /// Continues the ray past a surface it does not stop at.
    Step passOver(const ShadePoint& sp) {
        if (++passes > MAX_PASS_THROUGH) return Step::End;
        ray = passThrough(sp);
        return Step::Next;
    }

    /// Light given off by the surface, unless its links keep it from the point it would light.
    void emission(const ShadePoint& sp, const Hit& hit, const SurfaceMaterial& mtl) {
        if (!mtl.emits()) return;
        const Rgb le = bounce > 0 && !linked(mtl.emissionIncludeExclude, *prev) ? Rgb(0, 0, 0) : t.emitted(mtl, sp);
        if (isBlackColor(le)) return;
        float w = 1.f;
        if (!prevDelta && mtl.emissionSampled) {
            const float lp =
                t.mLights.emitterPdf(sp.instance, hit.kind, hit.primitive, hit.t, dot(sp.geometryNormal, ray.dir));
            w = powerHeuristic(prevPdf, lp);
        } else if (prevDelta && throughGlass && mtl.emissionSampled && kind != RayType::Direct) {
            w = 0.f; // the light arrived through glass already, with the light sample
        }
        const LightTag tag{LightTag::Kind::Emitter, sp.node, -1};
        if (bounce == 0) r.emission += beta * le;
        addLight(beta * le * w, &tag, bounce <= 1);
    }

    /// The BSDF's sampled direction: into the surface and out again nearby (subsurface), or on as a
    /// reflection, refraction or translucency of its ray type.
    Step bounceOff(const ShadePoint& sp, const Bsdf& bsdf, const SurfaceMaterial& mtl, const Dir& wo) {
        BsdfSample bs;
        const float uChannel = bsdf.disperses() && channel < 0 ? rng.uniform() : 0.5f;
        const Vec2 uDir = rng.sample2(pairOf(bounce, DIRECTION));
        const float uLobe = rng.sample2(pairOf(bounce, LOBE_CHOICE)).x;
        if (!bsdf.sample(wo, uLobe, uDir, bs, uChannel)) return Step::End;
        if (!isFiniteColor(bs.weight)) return Step::End;
        beta = beta * bs.weight;
        channel = bs.channel;
        if (bs.subsurface) return subsurface(sp, bsdf);
        if (bs.transmission && bs.lobe != Lobe::Translucency) media.cross(mtl, sp);
        if (bounce == 0) firstLobe = int(bs.lobe);
        prevDelta = bs.delta;
        prevPdf = bs.pdf;
        if (!bs.delta) cameraPath = false;
        if (bs.delta && bs.transmission &&
            (bsdf.glassMode() == GlassMode::Hybrid || bsdf.glassMode() == GlassMode::Thin) && !cameraPath)
            throughGlass = true;
        if (bs.transmission)
            kind = bs.lobe == Lobe::Translucency ? RayType::Normal : RayType::Refract;
        else
            kind = bs.lobe == Lobe::Diffuse ? RayType::Normal : RayType::Reflect;
        // The point stays in its slot as the previous vertex (sp is that slot); the next surface takes the
        // other one.
        ShadePoint& vertex = slots[slot].point;
        vertex.bsdf = nullptr; // ends with this vertex
        prev = &vertex;
        slot ^= 1;
        ++bounce;
        passes = 0;
        if (!survivesRoulette(beta, bounce, rng)) return Step::End;
        // Built in place: a copy of a ray built aside would read its parts back before they reach memory.
        ::new (&ray) Ray(spawn(sp, bs.wi));
        return Step::Next;
    }

    /// The light comes out near by and leaves that point as from a white diffuse surface.
    Step subsurface(const ShadePoint& sp, const Bsdf& bsdf) {
        ShadePoint exit = sp;
        Rgb profile(1, 1, 1);
        // Nothing found under the point: the light comes out where it went in, still weighted by the
        // distance drawn (a weight of 1 there would favour the channels that travel least).
        if (!t.subsurfaceExit(sp, bsdf.subsurfaceProfile(), rng, exit, profile, r.rays)) exit = sp;
        beta = beta * profile;
        if (bounce == 0) firstLobe = int(Lobe::Diffuse);
        if (!isFiniteColor(beta) || isBlackColor(beta)) return Step::End;
        Bsdf lambert;
        lambert.setupLambert(exit);
        exit.bsdf = &lambert;
        const Dir out = exit.bumpedNormal;
        nextEvent(exit, lambert, out, false);
        BsdfSample bs;
        if (!lambert.sample(out, 0.f, rng.uniform2(), bs)) return Step::End;
        beta = beta * bs.weight;
        return scatterFrom(exit, spawn(exit, bs.wi), bs.pdf);
    }

    // ---- the first-hit record ----

    /// What the render elements show of the first surface: the point, its material and alpha, and its
    /// motion over the shutter when an element asks for it.
    void recordFirstHit(const ShadePoint& sp, const Hit& hit, const SurfaceMaterial* resolved,
                        const SurfaceMaterial& mtl) {
        FirstHit& f = r.first;
        f.hit = true;
        if (!t.mScene->elements.empty()) f.point = sp; // only the render elements show it
        f.material = resolved;
        f.alpha = mtl.alphaInteraction == AlphaInteraction::Black ? 0.f : 1.f;
        if (!t.mNeedsVelocity) return;
        // Screen and world motion of the point over the shutter.
        const SceneGeometry& geometry = *t.mGeometry;
        const Pos objP = sp.worldToObject.transformPoint(sp.position);
        const float open = t.mScene->camera.shutterOpen, close = t.mScene->camera.shutterClose;
        const Pos p0 =
            geometry.instanceTransform(sp.instance, open).transformPoint(geometry.objectPointAt(hit, objP, open));
        const Pos p1 =
            geometry.instanceTransform(sp.instance, close).transformPoint(geometry.objectPointAt(hit, objP, close));
        f.worldVelocity = toDir(p1 - p0);
        const int eye = t.mCamera.eyeAt(u, v);
        const Optional<Vec2> s0 = t.mCamera.project(p0, open, eye);
        const Optional<Vec2> s1 = t.mCamera.project(p1, close, eye);
        if (s0 && s1)
            f.pixelVelocity = Vec2{(s1->x - s0->x) * float(t.mInfo.width), (s1->y - s0->y) * float(t.mInfo.height)};
    }

    /// The first surface's albedo per lobe and its ambient occlusion (each occlusion output with its own
    /// ray count), for the render elements that show them.
    void recordFirstLobes(const ShadePoint& sp, const Bsdf& bsdf, float opacity) {
        if (t.mScene->elements.empty()) return;
        FirstHit& f = r.first;
        // The first hit's outputs show the normal its material bumped.
        if (f.point) f.point->bumpedNormal = sp.bumpedNormal;
        const LobeColors lc = bsdf.lobeColors();
        for (std::size_t l = 0; l < 4; ++l) f.albedo[l] = lc[l];
        f.albedo[4] = Rgb(opacity, opacity, opacity);
        if (!t.mNeedsOcclusion) return;
        const auto& elements = t.mScene->elements;
        for (std::size_t e = 0; e < elements.size(); ++e)
            if (elements[e].kind == ElementKind::AmbientOcclusion)
                f.occlusion[e] = t.ambientOcclusion(sp, rng, std::clamp(elements[e].rays, 1, 256));
    }

    const PathTracer& t;
    Rng& rng;
    PathResult& r;
    const float u, v;
    MediumPath media;
    int maxDepth = 1;

    Ray ray;
    Ray camera; // the camera ray the path started with
    Rgb beta{1, 1, 1};
    RayType kind = RayType::Direct;
    bool prevDelta = true;
    float prevPdf = 0;
    bool throughGlass = false; // passed smooth hybrid or thin glass since the last light-sampled vertex
    bool cameraPath = true;    // only delta bounces so far
    const SurfaceMaterial* bgOverride = nullptr;
    int bounce = 0;
    int passes = 0;
    int firstLobe = -1;
    int channel = -1; // the colour channel a dispersive refraction left the path with
    /// The surface points of the last two vertices, and the previous vertex when it was in a medium or
    /// where subsurface light came out.
    std::array<PointSlot, 2> slots;
    int slot = 0;
    PointSlot away;
    const ShadePoint* prev = &noVertex();
};

PathResult PathTracer::trace(float u, float v, Rng& rng) const {
    PathResult r;
    if (mNeedsLightSelect) r.lightSelect.assign(mScene->elements.size(), Rgb(0, 0, 0));
    if (mNeedsOcclusion) r.first.occlusion.assign(mScene->elements.size(), 0.f);
    const float time = mCamera.shutterTime(rng.sample1(TIME_PAIR));
    const Vec2 lens = rng.sample2(LENS_PAIR);
    const Optional<Ray> cam = mCamera.generate(u, v, lens, time);
    if (!cam) return r;
    Transport(*this, rng, r, u, v).run(*cam);
    if (!isFiniteColor(r.color)) r.color = Rgb(0, 0, 0);
    return r;
}

bool PathTracer::subsurfaceExit(const ShadePoint& entry, const SubsurfaceProfile& profile, Rng& rng, ShadePoint& exit,
                                Rgb& weight, std::uint64_t& rays) const {
    if (profile.empty()) return false;
    // A distance from the profile of one layer and channel, in a direction around the normal.
    const float uLayer = profile.count > 1 ? rng.uniform() : 0.f;
    const float uChannel = rng.uniform();
    const float radius = profile.sample(uLayer, uChannel, rng.uniform());
    const float phi = TWO_PI * rng.uniform();
    const Rgb density = profile.density(radius);
    const float mean = (density.x + density.y + density.z) / 3.f;
    if (!(mean > 0) || !std::isfinite(mean)) return false;
    weight = density / mean;
    // Where the surface lies under that point: a probe along the normal, on the same object.
    const Frame f(entry.bumpedNormal);
    const Dir n = entry.geometryNormal;
    const float reach = std::max(radius, profile.reach()) * 2.f + rayEpsilon(entry.position);
    const Pos target = entry.position + toPos((f.t * std::cos(phi) + f.b * std::sin(phi)) * radius);
    Ray probe{target + toPos(n * reach), -n, 0, 2.f * reach, entry.time};
    for (int i = 0; i < 8; ++i) {
        Hit hit;
        ++rays;
        if (!mGeometry->intersect(probe, hit)) return false;
        if (hit.instance == entry.instance) {
            exit = ShadePoint();
            exit.scene = &mInfo;
            exit.rayType = RayType::Normal;
            exit.rayDepth = entry.rayDepth;
            exit.rng = entry.rng;
            mGeometry->describe(probe, hit, exit);
            return true;
        }
        probe.tMax -= hit.t;
        probe.origin = probe.origin + toPos(probe.dir * (hit.t + rayEpsilon(probe.origin)));
    }
    return false;
}

Rgb PathTracer::transmission(const ShadePoint& sp, const Pos& target) const {
    const Dir d = toDir(target - sp.position);
    const float dist = length(d);
    if (!(dist > 0)) return Rgb(1, 1, 1);
    // Stops short of the target: it may lie on a surface.
    Ray ray = spawn(sp, d / dist);
    ray.tMax = dist * 0.999f;
    Rgb trans(1, 1, 1);
    for (int i = 0; i < MAX_PASS_THROUGH && !isBlackColor(trans); ++i) {
        Hit hit;
        if (!mGeometry->intersect(ray, hit)) return trans;
        ShadePoint hp;
        hp.scene = &mInfo;
        mGeometry->describe(ray, hit, hp);
        const SurfaceMaterial* m = resolveMaterial(hp, RayType::Normal);
        hp.materialIndex = m ? m->index : -1;
        if (m && m->kind != SurfaceMaterial::Kind::Portal)
            trans = trans * (1.f - std::clamp(m->opacity.mono(hp), 0.f, 1.f));
        const float left = ray.tMax - hit.t;
        ray = passThrough(hp);
        ray.tMax = left;
    }
    return isBlackColor(trans) ? Rgb(0, 0, 0) : trans;
}

bool PathTracer::trianglePoints(const ShadePoint& sp, int triangle, std::array<Pos, 3>& points,
                                std::array<Pos, 3>& normals) const {
    // Only a point on a triangle has triangles to ask for: a sphere's, fractal's or strand's index is none.
    if (sp.primitiveKind != PrimitiveKind::Triangle) return false;
    if (sp.group < 0 || std::size_t(sp.group) >= mScene->groups.size()) return false;
    const MeshDef& mesh = mScene->groups[std::size_t(sp.group)].mesh;
    if (triangle < 0 || std::size_t(triangle) >= mesh.triangles.size() || mesh.positions.empty()) return false;
    const auto& tri = mesh.triangles[std::size_t(triangle)];
    const Stack<Pos>& pos =
        mesh.positions[std::min(mesh.positions.size() - 1,
                                std::size_t(std::clamp(sp.time, 0.f, 1.f) * float(mesh.positions.size() - 1) + 0.5f))];
    for (std::size_t k = 0; k < 3; ++k) points[k] = tri[k] < pos.size() ? pos[tri[k]] : Pos();
    const Dir face = normalize(cross(toDir(points[1] - points[0]), toDir(points[2] - points[0])));
    for (std::size_t k = 0; k < 3; ++k) {
        Dir n = face;
        if (!mesh.normals.empty() && std::size_t(triangle) < mesh.normalFaces.size()) {
            const std::uint32_t idx = mesh.normalFaces[std::size_t(triangle)][k];
            if (idx < mesh.normals[0].size()) n = mesh.normals[0][idx];
        }
        normals[k] = toPos(n);
    }
    return true;
}

namespace {

/// A probe ray, or nothing for a direction or distance no ray can have.
Optional<Ray> probeRay(const ShadePoint& sp, const Pos& origin, const Dir& direction, float maxDistance) {
    const float len = length(direction);
    if (!(len > 0) || !std::isfinite(len) || !(maxDistance > 0) || !std::isfinite(origin.x + origin.y + origin.z))
        return {};
    return Ray{origin, direction / len, rayEpsilon(origin), std::min(maxDistance, 1e30f), sp.time};
}

} // namespace

Optional<ProbeHit> PathTracer::probe(const ShadePoint& sp, const Pos& origin, const Dir& direction,
                                     float maxDistance) const {
    const Optional<Ray> ray = probeRay(sp, origin, direction, maxDistance);
    if (!ray) return {};
    if (sp.rays) ++*sp.rays;
    Hit hit;
    if (!mGeometry->intersect(*ray, hit)) return {};
    ShadePoint hp;
    hp.scene = &mInfo;
    mGeometry->describe(*ray, hit, hp);
    // describe turns the normals towards the ray; a probe reports the surface's own.
    const float side = hp.backside ? -1.f : 1.f;
    return ProbeHit{hit.t, hp.position, hp.geometryNormal * side, hp.shadingNormal * side, hp.instance, hp.node};
}

bool PathTracer::probeAny(const ShadePoint& sp, const Pos& origin, const Dir& direction, float maxDistance) const {
    const Optional<Ray> ray = probeRay(sp, origin, direction, maxDistance);
    if (!ray) return false;
    if (sp.rays) ++*sp.rays;
    return mGeometry->occluded(*ray);
}

float PathTracer::ambientOcclusion(const ShadePoint& sp, Rng& rng, int rays) const {
    const Dir d = toDir(mInfo.boundsMax - mInfo.boundsMin);
    const float reach = std::max(1e-3f, length(d) * 0.1f);
    const Frame f(sp.bumpedNormal);
    int open = 0;
    for (int i = 0; i < rays; ++i) {
        Dir w = f.toWorld(cosineHemisphere(rng.uniform2()));
        if (dot(w, sp.geometryNormal) <= 0) w = sp.geometryNormal;
        Ray ray = spawn(sp, w);
        ray.tMax = reach;
        Hit hit;
        if (!mGeometry->intersect(ray, hit)) ++open;
    }
    return float(open) / float(rays);
}

void PathTracer::writeElements(const PathResult& r, TileSamples& out, int x, int y) const {
    const FirstHit& f = r.first;
    float* px = out.at(0, x, y);
    px[0] += r.color.x;
    px[1] += r.color.y;
    px[2] += r.color.z;
    px[3] += f.alpha;
    const int n = std::min(out.elementCount, int(mScene->elements.size()));
    for (int e = 0; e < n; ++e) {
        const ElementDef& def = mScene->elements[std::size_t(e)];
        float* p = out.at(e + 1, x, y);
        Rgb v(0, 0, 0);
        float a = f.alpha;
        const ShadePoint& sp = f.point ? *f.point : noVertex();
        switch (def.kind) {
        case ElementKind::Alpha:
            v = Rgb(f.alpha, f.alpha, f.alpha);
            a = 1.f;
            break;
        case ElementKind::Depth: {
            const float range = def.maxDistance - def.minDistance;
            const float d = f.hit ? (range != 0 ? (sp.distance - def.minDistance) / range : 0.f) : 1.f;
            const float cd = 1.f - std::clamp(d, 0.f, 1.f);
            v = Rgb(cd, cd, cd);
            break;
        }
        case ElementKind::Normals:
            if (f.hit) {
                const Dir nn = def.shadingNormals ? sp.bumpedNormal : sp.geometryNormal;
                v = Rgb(nn.x * 0.5f + 0.5f, nn.y * 0.5f + 0.5f, nn.z * 0.5f + 0.5f);
            }
            break;
        case ElementKind::Ids:
            if (f.hit) {
                std::uint64_t id = 0;
                switch (def.idKind) {
                case ElementDef::IdKind::Primitive:
                    id = (std::uint64_t(sp.group) << 32) ^ std::uint64_t(sp.primitive);
                    break;
                case ElementDef::IdKind::GeometryGroup: id = std::uint64_t(sp.group); break;
                case ElementDef::IdKind::Instance: id = std::uint64_t(sp.instance); break;
                case ElementDef::IdKind::Material:
                    id = std::uint64_t(reinterpret_cast<std::uintptr_t>(materialIdentity(f.material)));
                    break;
                case ElementDef::IdKind::SourceNode:
                    id = std::uint64_t(reinterpret_cast<std::uintptr_t>(sp.node));
                    break;
                }
                v = idColor(id);
            }
            break;
        case ElementKind::Texmap:
            if (def.map) {
                ShadePoint ep = sp;
                if (!f.hit) {
                    ep.scene = &mInfo;
                    ep.hitKind = HitKind::Environment;
                }
                const Vec4 m = def.map->color(ep);
                v = Rgb(m.x, m.y, m.z);
                a = 1.f;
            }
            break;
        case ElementKind::Albedo: v = f.albedo[std::size_t(std::clamp(def.component, 0, 4))]; break;
        case ElementKind::Components:
            for (std::size_t l = 0; l < 4; ++l) {
                if (def.direct[l]) v += r.direct[l];
                if (def.indirect[l]) v += r.indirect[l];
            }
            if (def.emission) v += r.emission;
            if (def.volumetricDirect) v += r.volumetricDirect;
            if (def.volumetricIndirect) v += r.volumetricIndirect;
            break;
        case ElementKind::Lighting: {
            const std::size_t l = std::size_t(std::clamp(def.component, 0, 3));
            const Rgb light = r.direct[l] + r.indirect[l];
            const Rgb c = f.albedo[l];
            v = Rgb(c.x > 1e-4f ? light.x / c.x : 0.f, c.y > 1e-4f ? light.y / c.y : 0.f,
                    c.z > 1e-4f ? light.z / c.z : 0.f);
            break;
        }
        case ElementKind::LightSelect: v = r.lightSelect[std::size_t(e)]; break;
        case ElementKind::MapCoords:
            if (f.hit) {
                const int ch = std::clamp(def.channel, 0, std::max(0, sp.channelCount - 1));
                const Pos uvw = mapCoords(sp, ch);
                v = Rgb(uvw.x, uvw.y, uvw.z);
            }
            break;
        case ElementKind::WorldPosition:
            if (f.hit) v = Rgb(sp.position.x, sp.position.y, sp.position.z);
            break;
        case ElementKind::LocalPosition:
            if (f.hit) {
                const Pos lp = sp.worldToObject.transformPoint(sp.position);
                v = Rgb(lp.x, lp.y, lp.z);
            }
            break;
        case ElementKind::Background:
            v = r.background;
            a = 1.f;
            break;
        case ElementKind::Shadows:
            v = r.catcher ? r.catcherDarkening : clampColor(r.unshadowed - r.shadowed, 0.f, 1e30f);
            break;
        case ElementKind::FacingRatio:
            if (f.hit) {
                const float f = std::fabs(dot(sp.bumpedNormal, sp.rayDir));
                v = Rgb(f, f, f);
            }
            break;
        case ElementKind::AmbientOcclusion:
            if (f.hit) v = Rgb(f.occlusion[std::size_t(e)], f.occlusion[std::size_t(e)], f.occlusion[std::size_t(e)]);
            break;
        case ElementKind::Velocity:
            if (f.hit) {
                const Dir w = def.cameraVelocity ? Dir(f.pixelVelocity.x, f.pixelVelocity.y, 0) : f.worldVelocity;
                v = Rgb(w.x, w.y, w.z) * def.velocityMultiplier +
                    Rgb(def.velocityOffset, def.velocityOffset, def.velocityOffset);
            }
            break;
        case ElementKind::Beauty: v = r.color; break;
        case ElementKind::Noise: v = r.color * r.color; break;
        }
        p[0] += v.x;
        p[1] += v.y;
        p[2] += v.z;
        p[3] += a;
    }
}

void PathTracer::renderTile(int pass, std::uint64_t seed, TileSamples& out, const std::atomic<bool>& cancelled) {
    if (!mScene) return;
    const int w = std::max(1, mScene->settings.width), h = std::max(1, mScene->settings.height);
    std::uint64_t rays = 0;
    out.samplesPerPixel = 1;
    const std::uint64_t renderSeed = mix64(seed) ^ mScene->settings.seed;
    const Rng::Pass stream(renderSeed, pass);
    const Sobol::SharedDigits shared{std::uint32_t(pass)};
    // A pixel's stream, with the camera's numbers made: the next pixel's is made, in the other slot, while a pixel
    // is traced.
    Rng streams[2] = {Rng(stream, 0, 0), Rng(stream, 0, 0)};
    const auto startStream = [&](Rng& rng, int x, int y) {
        rng = Rng(stream, x, y);
        if (mScene->settings.lowDiscrepancy)
            rng.setSequence(mix64(renderSeed ^ mix64(std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y))),
                            shared);
        rng.prepare(PIXEL_PAIR);
    };
    for (int y = out.tile.y0; y < out.tile.y1; ++y) {
        if (cancelled.load(std::memory_order_relaxed)) break;
        startStream(streams[0], out.tile.x0, y);
        for (int x = out.tile.x0; x < out.tile.x1; ++x) {
            Rng& rng = streams[(x - out.tile.x0) & 1];
            if (x + 1 < out.tile.x1) startStream(streams[(x + 1 - out.tile.x0) & 1], x + 1, y);
            const Vec2 jitter = rng.sample2(PIXEL_PAIR);
            Vec2 film{float(x) + jitter.x, float(y) + jitter.y};
            if (mScene->settings.pixelFilter != PixelFilter::Box) {
                const Vec2 d = filterOffset(mScene->settings.pixelFilter, jitter);
                film = {float(x) + 0.5f + d.x, float(y) + 0.5f + d.y};
            }
            PathResult r = trace(film.x / float(w), film.y / float(h), rng);
            if (!mCatcherPixels.empty()) {
                // What a catcher's shadows take away comes from the sums of every pass so far.
                float opacity = 0;
                mCatcherPixels.resolve(x, y, pass, r.catcher ? &*r.catcher : nullptr, r.catcherDarkening, opacity);
                r.color -= r.catcherDarkening;
                if (r.catcherOpacity) r.first.alpha += opacity;
            }
            rays += r.rays;
            writeElements(r, out, x, y);
        }
    }
    mRays.fetch_add(rays, std::memory_order_relaxed);
}

void PathTracer::prepare(RenderingCore& core) {
    SceneCompiler compiler;
    if (const auto& preview = core.mtlPreview()) {
        setScene(
            buildPreviewScene(preview->setup, compiler.slots(preview->material), SceneCompiler::sizedSettings(core)));
        return;
    }
    setScene(compiler.compile(core));
}

} // namespace Brivel::Halvet::Render

namespace Brivel::Halvet {
AutoPtr<ITileRenderer> createPathTracer() { return makeAutoPtr<Render::PathTracer>(); }
} // namespace Brivel::Halvet
