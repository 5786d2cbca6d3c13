/*
 * Gathers the sun, the environments and the emitting primitives of a scene, and draws light
 * samples from them. build fills the tables and must run first; sampleAnyKind then picks one kind
 * of light and a direction within it. The pdf methods give the density of that same sampling for a
 * direction or hit found another way, so both sides must change together. Densities are per solid
 * angle and include the probability of picking the kind. Environment colours pass through
 * envLookup, whether for sampling, for the camera's background or for rays leaving a surface.
 */
#include "render/Lights.h"

#include <algorithm>
#include <cmath>

#include "render/SceneInfo.h"

namespace Brivel::Halvet::Render {

namespace {

/// A light's links, or null when they let it reach every node.
const ExcludedNodes* restricting(const ExcludedNodes& links) {
    // An empty list still restricts when it names the nodes to include; an empty exclusion list
    // does not.
    return links.included || !links.nodes.empty() ? &links : nullptr;
}

// v runs from 0 at +z to 1 at -z, and u turns about z from +x. directionLatLong is the inverse,
// and the sampling grid, its pdf and the map coordinates rely on the two agreeing.
Dir latLongDirection(float u, float v) {
    const float phi = u * TWO_PI;
    const float theta = v * PI;
    const float st = std::sin(theta);
    return {st * std::cos(phi), st * std::sin(phi), std::cos(theta)};
}

void directionLatLong(const Dir& d, float& u, float& v) {
    float phi = std::atan2(d.y, d.x);
    // atan2 gives -pi..pi; the wrap moves the negative half up so that u starts at 0: -pi/2
    // becomes u = 0.75.
    if (phi < 0) phi += TWO_PI;
    u = phi / TWO_PI;
    v = std::acos(std::clamp(d.z, -1.f, 1.f)) / PI;
}

} // namespace

// Keeps the pointers to scene and info, and the emitters point at materials, so these must outlive
// the built lights. The order matters: environment lookups need the members set first, the sky
// tint needs the environment, and the emitters' densities need the final pick probabilities.
void Lights::build(const SceneDef& scene, const SceneGeometry& geometry, const SceneInfo* info) {
    mScene = &scene;
    mInfo = info;
    mSun = scene.sun;
    mEnvironments = scene.environments;
    mConstantEnvironments = std::all_of(mEnvironments.begin(), mEnvironments.end(),
                                        [](const EnvironmentDef& e) { return e.value.isConstant(); });
    mHasIndex.fill(false);
    for (const EnvironmentDef& e : mEnvironments)
        if (e.index >= 0 && e.index < int(mHasIndex.size())) mHasIndex[std::size_t(e.index)] = true;
    // Without an environment of its own, lighting uses the default one. If that is absent too, the
    // grid below is skipped and no environment is sampled.
    mLightingIndex = mHasIndex[EnvironmentUse::LIGHTING] ? EnvironmentUse::LIGHTING : EnvironmentUse::DEFAULT;

    // Environment importance from its radiance on a coarse grid, weighted by each cell's solid angle.
    Stack<float> weights(std::size_t(ENV_W * ENV_H), 0.f);
    mHasEnvironment = false;
    if (mHasIndex[std::size_t(mLightingIndex)]) {
        for (int y = 0; y < ENV_H; ++y) {
            // Cells shrink towards the poles in proportion to the sine of the polar angle; without
            // this factor the poles would draw far too many samples.
            const float st = std::sin((float(y) + 0.5f) / float(ENV_H) * PI);
            for (int x = 0; x < ENV_W; ++x) {
                const Dir d = latLongDirection((float(x) + 0.5f) / float(ENV_W), (float(y) + 0.5f) / float(ENV_H));
                const Rgb c = lightingEnvironment(d);
                // A floor keeps every direction reachable where the grid misses small bright details.
                weights[std::size_t(y * ENV_W + x)] = (std::max(0.f, luminance(c)) + 1e-3f) * st;
                if (maxComponent(c) > 0) mHasEnvironment = true;
            }
        }
    }
    mEnvDist = mHasEnvironment ? Distribution1D(weights) : Distribution1D();
    if (mSun.skyTint && mHasEnvironment) {
        // The sky's hue, at the sun's own brightness.
        const Rgb tinted = mSun.radiance * skyHue();
        const float before = luminance(mSun.radiance), after = luminance(tinted);
        // Rescales to the luminance before tinting: if the tint lowers it from 3 to 2, the colour
        // is multiplied by 1.5. A black or non-finite result leaves the sun untinted.
        if (after > 0 && std::isfinite(after)) mSun.radiance = tinted * (before / after);
    }

    // Emitting primitives.
    const Pos lo = geometry.boundsMin(), hi = geometry.boundsMax();
    // The largest coordinate is added to the diagonal because float rounding grows with the
    // distance from the origin: a unit cube at 1000 on each axis gives about 1003, not 1.7.
    const float sceneSize = length(toDir(hi - lo)) + std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z),
                                                               std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)});
    mEmitters.clear();
    mEmitterIndex.clear();
    Stack<float> power;
    for (std::size_t i = 0; i < scene.instances.size(); ++i) {
        const InstanceDef& inst = scene.instances[i];
        if (inst.group < 0 || std::size_t(inst.group) >= scene.groups.size() || inst.materials.empty()) continue;
        const GroupDef& g = scene.groups[std::size_t(inst.group)];
        const AffineTm tm = geometry.instanceTransform(int(i), 0.5f);
        // Gives null for a material that does not emit or is not to be sampled. Such a primitive
        // gets no table entry, so emitterPdf returns 0 when a ray hits it.
        auto emitterOf = [&](int materialId) -> const SurfaceMaterial* {
            const SurfaceMaterial* m =
                inst.materials[materialSlot(materialId, inst.materials.size())].forRay(RayType::Normal);
            return m && m->emits() && m->emissionSampled ? m : nullptr;
        };
        const MeshDef& mesh = g.mesh;
        if (mesh.timeSamples() > 0) {
            // A deforming mesh is represented by its middle time sample, index 1 of 3.
            const Stack<Pos>& pos = mesh.positions[mesh.positions.size() / 2];
            for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
                const SurfaceMaterial* m = emitterOf(mesh.materialIds.empty() ? 0 : mesh.materialIds[t]);
                if (!m) continue;
                const auto& tri = mesh.triangles[t];
                if (tri[0] >= pos.size() || tri[1] >= pos.size() || tri[2] >= pos.size()) continue;
                Emitter e{int(i),
                          PrimitiveKind::Triangle,
                          int(t),
                          tm.transformPoint(pos[tri[0]]),
                          tm.transformPoint(pos[tri[1]]),
                          tm.transformPoint(pos[tri[2]]),
                          tm,
                          {},
                          0.f,
                          0.f,
                          inst.node,
                          m,
                          {},
                          false,
                          {}};
                e.area = 0.5f * length(cross(toDir(e.p1 - e.p0), toDir(e.p2 - e.p0)));
                // The side hits report: the object-space face normal carried by the inverse transpose, which
                // a mirroring transform turns against the world-space cross product.
                e.normal = normalize(cross(toDir(e.p1 - e.p0), toDir(e.p2 - e.p0)));
                if (tm.det3() < 0) e.normal = -e.normal;
                // Also drops NaN areas. The density scale divides by the area at the end of build.
                if (!(e.area > 0)) continue;
                // Only a still triangle with uniform native emission qualifies: its radiance is
                // known at sampling time, without evaluating the material at the hit.
                e.evaluated = mesh.positions.size() == 1 && inst.transforms.size() <= 1 &&
                              m->kind == SurfaceMaterial::Kind::Native && m->uniformEmission();
                if (e.evaluated) e.hitNormal = geometry.staticTriangleNormal(int(i), int(t));
                if (e.evaluated && !m->emissionTwoSided) {
                    // Shading points and the lamp lie within the scene's bounds: the margin is far above the
                    // rounding of a sample's point and direction over the bounds' size, plus the normal's tilt
                    // off the corners' plane.
                    const float tilt = std::max(std::fabs(dot(e.hitNormal, toDir(e.p1 - e.p0))),
                                                std::fabs(dot(e.hitNormal, toDir(e.p2 - e.p0))));
                    // A point whose offset along hitNormal is below this limit lies behind the
                    // lamp and gets no light from it. For a lamp at height 2 facing up, scene size
                    // 10 and no tilt, the limit is 1.998.
                    e.backLimit = dot(e.hitNormal, toDir(e.p0)) - (2e-4f * sceneSize + 2.f * tilt);
                }
                // Taken before the push, so the size is the slot the emitter is about to fill.
                // power grows in step, which lets one index serve both lists.
                mEmitterIndex[key(e.instance, e.kind, e.primitive)] = mEmitters.size();
                // Power is area times luminance: area 2 at luminance 5 weighs 10. A mapped
                // emission counts as luminance 1, and the floor keeps a very dim emitter
                // reachable.
                power.push_back(e.area *
                                std::max(1e-3f, m->emission.isConstant() ? luminance(m->emission.constant) : 1.f));
                mEmitters.push_back(e);
            }
        }
        for (std::size_t s = 0; s < g.spheres.size(); ++s) {
            const SurfaceMaterial* m = emitterOf(g.spheres[s].materialId);
            if (!m) continue;
            Emitter e{
                int(i), PrimitiveKind::Sphere, int(s), {}, {}, {}, tm, tm.inverse(), 0.f, 0.f, inst.node, m, {}, false,
                {}};
            // sampleEmitter draws on a unit sphere in object space, so the radius follows from the
            // transform's volume scale: a uniform scale of 2 has determinant 8, radius 2 and area
            // 16 pi.
            const float r = std::cbrt(std::fabs(tm.det3()));
            e.area = 4.f * PI * r * r;
            if (!(e.area > 0)) continue;
            mEmitterIndex[key(e.instance, e.kind, e.primitive)] = mEmitters.size();
            power.push_back(e.area * std::max(1e-3f, m->emission.isConstant() ? luminance(m->emission.constant) : 1.f));
            mEmitters.push_back(e);
        }
    }
    mEmitterDist = mEmitters.empty() ? Distribution1D() : Distribution1D(power);

    const bool sun = mSun.enabled && maxComponent(mSun.radiance) > 0;
    // The kinds present share the choice equally: sun and environment without emitters give 1/2,
    // 1/2 and 0. With none present, no division takes place.
    const float kinds = float(int(sun) + int(mHasEnvironment) + int(!mEmitterDist.empty()));
    mPickSun = sun ? 1.f / kinds : 0.f;
    mPickEnv = mHasEnvironment ? 1.f / kinds : 0.f;
    mPickEmitters = !mEmitterDist.empty() ? 1.f / kinds : 0.f;
    mOnlyEmitters = mPickEmitters == 1.f;
    // True only for a few emitters that all have a back limit and no other kind of light, so a
    // point behind all of them can receive no sampled light.
    mOnlyBacks =
        mOnlyEmitters && mEmitters.size() <= 4 &&
        std::all_of(mEmitters.begin(), mEmitters.end(), [](const Emitter& e) { return !std::isnan(e.backLimit); });
    // The density per unit of area, kept ready for emitterPdfAt: pick 0.5, probability 0.25 and
    // area 2 give 0.0625.
    for (std::size_t i = 0; i < mEmitters.size(); ++i)
        mEmitters[i].pdfScale = mPickEmitters * mEmitterDist.probability(i) / mEmitters[i].area;
}

// Directions come from an even 16 x 16 grid mapped to a cosine-weighted hemisphere, so the sky
// near up counts most. The sum is not averaged, since dividing by its luminance cancels the count.
// A black or non-finite sky gives white, which leaves the sun's colour alone.
Rgb Lights::skyHue() const {
    // The lighting environment's mean over the half around up, scaled to luminance 1.
    const Frame f(mSun.up);
    Rgb sum(0, 0, 0);
    constexpr int N = 16;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            sum += lightingEnvironment(f.toWorld(cosineHemisphere({(float(i) + 0.5f) / N, (float(j) + 0.5f) / N})));
    const float lum = luminance(sum);
    if (!(lum > 0) || !std::isfinite(lum)) return Rgb(1, 1, 1);
    return clampColor(sum / lum, 0.f, 1e30f);
}

// Adds up the environments that carry this index, so several may overlap. Unless all are constant,
// it builds a shading point for the maps to evaluate. The ray starts at the surface point if
// given, else at the camera ray's origin, else at the scene's camera position.
Rgb Lights::envLookup(int index, const Dir& d, const ShadePoint* from, RayType kind, const Ray* cameraRay,
                      Vec2 image) const {
    if (mConstantEnvironments) {
        // Nothing to evaluate at a point.
        Rgb sum(0, 0, 0);
        for (const EnvironmentDef& e : mEnvironments)
            if (e.index == index) sum += e.value.constant;
        return sum;
    }
    ShadePoint sp;
    if (from) sp = *from;
    // The copy still describes the surface the ray left, so the fields that belong to a hit are
    // overwritten or cleared here.
    sp.hitKind = HitKind::Environment;
    sp.rayType = kind;
    sp.rayDepth = from ? from->rayDepth + 1 : 0;
    sp.rayOrigin = from ? from->position : cameraRay ? cameraRay->origin : mInfo ? mInfo->cameraPosition : Pos();
    if (!from && cameraRay) sp.time = cameraRay->time;
    sp.imagePosition = from ? Vec2{-1, -1} : image;
    sp.rayDir = d;
    sp.scene = mInfo;
    sp.position = sp.rayOrigin;
    sp.bsdf = nullptr;
    sp.shadingNormal = sp.geometryNormal = sp.bumpedNormal = -d;
    float u, v;
    directionLatLong(d, u, v);
    // Map coordinates have v = 1 at +z, the reverse of the lat-long v.
    sp.uvw[0] = Pos(u, 1.f - v, 0);
    sp.uvwMesh = nullptr;
    sp.channelCount = 1;
    Rgb sum(0, 0, 0);
    for (const EnvironmentDef& e : mEnvironments)
        if (e.index == index) sum += e.value.color(sp);
    return sum;
}

// A use that is out of range or has no environment of its own falls back to the default one.
int Lights::environmentIndex(int use) const {
    return use >= 0 && use < int(mHasIndex.size()) && mHasIndex[std::size_t(use)] ? use : EnvironmentUse::DEFAULT;
}

Rgb Lights::environment(const Dir& d, int use, const ShadePoint* from) const {
    const RayType kind = use == EnvironmentUse::BACKGROUND   ? RayType::Direct
                         : use == EnvironmentUse::REFLECTION ? RayType::Reflect
                         : use == EnvironmentUse::REFRACTION ? RayType::Refract
                                                             : RayType::Normal;
    return envLookup(environmentIndex(use), d, from, kind);
}

Rgb Lights::background(const Ray& cameraRay, Vec2 image) const {
    return envLookup(environmentIndex(EnvironmentUse::BACKGROUND), cameraRay.dir, nullptr, RayType::Direct, &cameraRay,
                     image);
}

Rgb Lights::lightingEnvironment(const Dir& d) const { return envLookup(mLightingIndex, d, nullptr, RayType::Normal); }

float Lights::environmentPdf(const Dir& d) const {
    if (!mHasEnvironment) return 0;
    float u, v;
    directionLatLong(d, u, v);
    const int x = std::clamp(int(u * float(ENV_W)), 0, ENV_W - 1);
    const int y = std::clamp(int(v * float(ENV_H)), 0, ENV_H - 1);
    const float sinTheta = std::max(1e-6f, std::sin(v * PI));
    const float p = mEnvDist.probability(std::size_t(y * ENV_W + x));
    // Within a cell u and v are uniform, so the density over (u, v) is p times the cell count; the
    // divisor is the solid angle per unit of (u, v). With equal cells this gives 1 / (2 pi^2),
    // about 0.051, at the horizon, times the pick probability. The sine is floored to keep the
    // poles finite.
    return mPickEnv * p * float(ENV_W * ENV_H) / (2.f * PI * PI * sinTheta);
}

Rgb Lights::sunRadiance(const Dir& d) const {
    if (!mSun.enabled || dot(d, mSun.direction) < mSun.cosHalfAngle) return Rgb(0, 0, 0);
    const float solidAngle = TWO_PI * (1.f - mSun.cosHalfAngle);
    // Spreads the sun over its disc so that radiance times solid angle is pi times mSun.radiance:
    // a white diffuse surface facing a small sun then reflects mSun.radiance. The disc must have a
    // size above zero.
    return mSun.radiance * (PI / solidAngle);
}

// Uniform over the disc. It takes no direction, so it holds only for directions inside the disc.
float Lights::sunPdf() const { return mPickSun / (TWO_PI * (1.f - mSun.cosHalfAngle)); }

LightTag Lights::environmentTag(int index) const {
    LightTag t;
    t.kind = LightTag::Kind::Environment;
    t.environment = index >= 0 ? index : mLightingIndex;
    return t;
}

// Density with which light sampling would have produced this hit; 0 for a primitive outside the
// table.
float Lights::emitterPdf(int instance, PrimitiveKind kind, int primitive, float dist, float cosL) const {
    if (mEmitterDist.empty()) return 0;
    const auto it = mEmitterIndex.find(key(instance, kind, primitive));
    return it == mEmitterIndex.end() ? 0 : emitterPdfAt(it->second, dist, cosL);
}

float Lights::emitterPdfAt(std::size_t index, float dist, float cosL) const {
    const float cosAbs = std::fabs(cosL);
    if (!(cosAbs > 1e-6f)) return 0;
    // Converts from area to solid angle: scale 0.0625 at distance 2 and cosine 0.5 gives 0.5.
    // Edge-on views return 0 above, before the division could blow up.
    return mEmitters[index].pdfScale * dist * dist / cosAbs;
}

// One number picks the kind and is then reused: the shares already passed are subtracted and the
// rest is stretched back to 0..1. With three kinds at 1/3 each, 0.5 leaves 0.167 for the
// environment, which becomes 0.5 again.
bool Lights::sampleAnyKind(const ShadePoint& sp, float uPick, Vec2 u, LightSample& out) const {
    if (uPick < mPickSun) {
        const Frame f(mSun.direction);
        out.wi = normalize(f.toWorld(uniformCone(u, mSun.cosHalfAngle)));
        out.distance = 1e30f;
        out.radiance = sunRadiance(out.wi);
        // Rounding can put a direction drawn at the disc's rim just outside it, where sunRadiance
        // is black; the disc's value is used instead.
        if (isBlackColor(out.radiance)) out.radiance = mSun.radiance * (PI / (TWO_PI * (1.f - mSun.cosHalfAngle)));
        out.pdf = sunPdf();
        out.delta = false;
        out.tag = {LightTag::Kind::Sun, mSun.node, -1};
        out.linking = restricting(mSun.includeExclude);
        out.unshadowed = out.radiance;
        out.catcherLight = true;
        out.evaluated = false;
        return true;
    }
    uPick -= mPickSun;
    if (uPick < mPickEnv) {
        float pdfCell, rest;
        const std::size_t cell = mEnvDist.sample(uPick / mPickEnv, &pdfCell, &rest);
        const int x = int(cell) % ENV_W, y = int(cell) / ENV_W;
        const float uu = (float(x) + u.x) / float(ENV_W), vv = (float(y) + u.y) / float(ENV_H);
        out.wi = latLongDirection(uu, vv);
        out.distance = 1e30f;
        out.radiance = lightingEnvironment(out.wi);
        // Computed from the direction, as for any other lookup, so a sampled direction and the
        // same one found by a scattered ray get matching densities.
        out.pdf = environmentPdf(out.wi);
        out.delta = false;
        out.tag = environmentTag();
        out.linking = nullptr;
        out.unshadowed = out.radiance;
        out.catcherLight = true;
        out.evaluated = false;
        return out.pdf > 0;
    }
    uPick -= mPickEnv;
    // Rounding in the subtractions can leave a remainder past the last share even when there are
    // no emitters.
    if (mPickEmitters <= 0) return false;
    return sampleEmitter(sp, uPick / mPickEmitters, u, out);
}

bool Lights::sampleEmitter(const ShadePoint& sp, float uPick, Vec2 u, LightSample& out) const {
    // The rescaled pick can round up to 1, so it is held just below.
    const std::size_t i = mEmitters.size() == 1 ? 0 : mEmitterDist.index(std::min(uPick, 0.99999994f));
    const Emitter& e = mEmitters[i];
    Pos p;
    Dir n;
    if (e.kind == PrimitiveKind::Triangle) {
        // The square root makes points uniform over the area: u.x = 0.25 gives b0 = 0.5, and three
        // quarters of the points lie nearer the edge p1-p2 than that.
        const float su = std::sqrt(u.x);
        const float b0 = 1.f - su, b1 = u.y * su;
        p = e.p0 * b0 + e.p1 * b1 + e.p2 * (1.f - b0 - b1);
        n = e.normal;
    } else {
        const Dir local = uniformSphere(u);
        p = e.tm.transformPoint(toPos(local));
        const auto& m = e.inverse.m;
        // On a unit sphere the point is its own normal. It is carried by the transpose of the
        // inverse, which keeps it perpendicular to the surface under uneven scaling.
        n = normalize(Dir(m[0][0] * local.x + m[1][0] * local.y + m[2][0] * local.z,
                          m[0][1] * local.x + m[1][1] * local.y + m[2][1] * local.z,
                          m[0][2] * local.x + m[1][2] * local.y + m[2][2] * local.z));
    }
    Dir d = toDir(p - sp.position);
    const float dist = length(d);
    if (!(dist > 1e-6f)) return false;
    d = d / dist;
    const float cosL = dot(n, -d);
    out.wi = d;
    out.distance = dist;
    // The density ignores which side faces the point, so a one-sided emitter seen from behind is
    // still a valid sample, only a black one.
    out.pdf = emitterPdfAt(i, dist, cosL);
    out.delta = false;
    out.radiance = Rgb(0, 0, 0); // unless evaluated, the integrator evaluates the emitter's material where it arrives
    out.unshadowed = e.material->emissionTwoSided || cosL > 0 ? e.material->emission.constant : Rgb(0, 0, 0);
    out.tag = {LightTag::Kind::Emitter, e.node, -1};
    out.linking = restricting(e.material->emissionIncludeExclude);
    out.catcherLight = e.material->emissionCatcherLight;
    out.evaluated = e.evaluated;
    // Uses the normal a hit would report, so the side that lights here is the same one that a ray
    // arriving at the lamp finds.
    if (e.evaluated && (e.material->emissionTwoSided || !(dot(e.hitNormal, d) > 0)))
        out.radiance = e.material->emission.constant;
    return out.pdf > 0;
}

} // namespace Brivel::Halvet::Render
