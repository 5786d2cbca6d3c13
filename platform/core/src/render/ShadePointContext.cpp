/*
 * Answers a material's questions about one shading point from its ShadePoint record and the
 * SceneInfo that record points to. Plain facts are read straight from the record, while occlusion,
 * probe rays and neighbouring triangles go to the path tracer, and projections go to the camera
 * model. The scene, tracer, camera, BSDF and random generator are optional pointers, so methods
 * test what they need and fall back to a neutral answer such as white, 0.5 or null. Several
 * answers build on others here: map footprints use the pixel size, which uses the camera position
 * at the point's time.
 */
#include "render/ShadePointContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "render/Bsdf.h"
#include "render/Camera.h"
#include "render/PathTracer.h"
#include "render/SceneGeometry.h"
#include "render/SceneInfo.h"

namespace Brivel::Halvet::Render {

// Shadow hits have no case of their own and are reported as surface hits.
std::uint8_t ShadePointContext::hitType() const {
    switch (mSp.hitKind) {
    case HitKind::Environment: return HitType::ENVIRONMENT;
    case HitKind::Volume: return HitType::VOLUME;
    default: return HitType::SURFACE;
    }
}

// Splits the BSDF's value for light from `direction` into its four lobes. The cosine is taken
// against the bumped normal and keeps its sign, so it is negative below the surface. It is set
// even without a BSDF, when the components stay as they were reset.
void ShadePointContext::forwardBsdfCos(const Dir& direction, BsdfComponents& components, float& cosine) const {
    components = BsdfComponents{};
    cosine = dot(normalize(direction), mSp.bumpedNormal);
    if (!mSp.bsdf) return;
    float pdf;
    LobeColors lobes;
    // The ray direction points at the surface, while eval is given the direction back along the
    // ray, hence the minus sign. The pdf is required by the call but not used.
    mSp.bsdf->eval(-mSp.rayDir, normalize(direction), pdf, &lobes);
    components.diffuse = lobes[std::size_t(Lobe::Diffuse)];
    components.translucency = lobes[std::size_t(Lobe::Translucency)];
    components.reflection = lobes[std::size_t(Lobe::Reflect)];
    components.refraction = lobes[std::size_t(Lobe::Refract)];
}

// Without a generator the answer is the middle of the range, so the result is constant rather than
// random.
float ShadePointContext::generateRandom() const { return mSp.rng ? mSp.rng->uniform() : 0.5f; }
Vec2 ShadePointContext::generateRandom2() const { return mSp.rng ? mSp.rng->uniform2() : Vec2{0.5f, 0.5f}; }

// The ray type is ignored: the tracer gets only the point and the target. With no tracer nothing
// blocks the light, so the answer is white.
Rgb ShadePointContext::shadowTransmission(const Pos& target, RayType) const {
    if (!mSp.scene || !mSp.scene->tracer) return Rgb(1, 1, 1);
    return mSp.scene->tracer->transmission(mSp, target);
}

UvwDerivatives ShadePointContext::dUvw(int channel) const {
    if (channel < 0 || channel >= mSp.channelCount) return {};
    // One pixel's footprint at the point, expressed in the channel's coordinates.
    const float w = pixelToWorldRatio(mSp.scene ? length(toDir(mSp.position - getCameraPosition())) : mSp.distance);
    // dPdu is the distance covered per unit of u, so dividing the footprint by its length gives
    // the change of u across a pixel: a footprint of 0.01 with a dPdu of length 2 gives 0.005. A
    // zero-length derivative gives 0 instead of a division by zero.
    const float lu = length(mSp.dPdu[std::size_t(channel)]), lv = length(mSp.dPdv[std::size_t(channel)]);
    return UvwDerivatives{Pos(lu > 0 ? w / lu : 0.f, 0, 0), Pos(0, lv > 0 ? w / lv : 0.f, 0)};
}

Pos ShadePointContext::getMapCoords(int channel) const {
    if (channel < 0 || channel >= mSp.channelCount) return Pos(0, 0, 0);
    return mapCoords(mSp, channel);
}

std::int64_t ShadePointContext::getPrimitiveId(PrimitiveIdType type) const {
    switch (type) {
    case PrimitiveIdType::Object: return 0;
    case PrimitiveIdType::Instance: return mSp.instance;
    case PrimitiveIdType::Material: return mSp.materialIndex;
    default: {
        // The group index is checked against the scene before the mesh is touched; points without
        // a group carry -1. Whatever finds no entry in the tables below, spheres and fractals
        // included, answers with its plain primitive index.
        if (mSp.scene && mSp.scene->def && mSp.group >= 0 && std::size_t(mSp.group) < mSp.scene->def->groups.size() &&
            mSp.primitive >= 0) {
            const MeshDef& mesh = mSp.scene->def->groups[std::size_t(mSp.group)].mesh;
            const std::size_t i = std::size_t(mSp.primitive);
            // A triangle's id as the file gave it; a strand's index in its file.
            if (mSp.primitiveKind == PrimitiveKind::Triangle && i < mesh.primitiveIds.size())
                return mesh.primitiveIds[i];
            if (mSp.primitiveKind == PrimitiveKind::Curve && i < mesh.strands.size())
                return mesh.strands[i].primitiveId;
        }
        return mSp.primitive;
    }
    }
}

float ShadePointContext::refractionIor() const {
    // A ray that reaches the back side of a refracting material travels inside it; any other in air.
    const SurfaceMaterial* m = mSp.material;
    if (!mSp.backside || !m || m->kind != SurfaceMaterial::Kind::Native || m->glassMode == GlassMode::Thin) return 1.f;
    // A constant black refraction colour means nothing is refracted, so the ray counts as
    // travelling in air. A textured colour is not evaluated here and counts as refracting.
    if (!m->refractColor.texture && isBlackColor(m->refractColor.constant)) return 1.f;
    const float ior = m->refractIor.mono(mSp);
    // A texture may yield a non-finite value, which becomes 1, and an index below 1 is raised to
    // 1: 0.8 gives 1, 1.5 stays 1.5.
    return std::isfinite(ior) ? std::max(1.f, ior) : 1.f;
}

Pos ShadePointContext::getCameraPosition() const {
    if (!mSp.scene) return Pos();
    // Where the camera stood when the ray that found the point left it.
    return mSp.scene->cameraModel ? mSp.scene->cameraModel->position(mSp.time) : mSp.scene->cameraPosition;
}

const IInstance* ShadePointContext::getInstance() const {
    if (!mSp.scene || !mSp.scene->def || mSp.instance < 0 ||
        std::size_t(mSp.instance) >= mSp.scene->def->instances.size())
        return nullptr;
    return mSp.scene->def->instances[std::size_t(mSp.instance)].source;
}

// Without a tracer both arrays keep whatever the caller put in them.
void ShadePointContext::trianglePoints(int triangle, StaticArray<Pos, 3>& points, StaticArray<Pos, 3>& normals) const {
    if (mSp.scene && mSp.scene->tracer) mSp.scene->tracer->trianglePoints(mSp, triangle, points, normals);
}

// Uses the shading normal from before bump, so the base does not depend on the bump result
// computed from it.
BumpBase ShadePointContext::bumpBase(int channel) const {
    if (channel < 0 || channel >= mSp.channelCount) return {};
    return BumpBase{mSp.dPdu[std::size_t(channel)], mSp.dPdv[std::size_t(channel)], mSp.shadingNormal};
}

// World-space width of one pixel at `distance`. An orthographic camera has the same width
// everywhere, so the distance drops out. For perspective, a field of view of 90 degrees, 1000
// pixels and a distance of 10 give 2 * tan(45°) / 1000 * 10 = 0.02. Other cameras are treated as
// spreading a full turn across the image width.
float ShadePointContext::pixelToWorldRatio(float distance) const {
    if (!mSp.scene || !mSp.scene->camera || mSp.scene->width <= 0) return 0.001f * distance;
    const CameraDef& c = *mSp.scene->camera;
    const float w = float(mSp.scene->width);
    switch (c.kind) {
    case CameraKind::Ortho: return (c.orthoWidth.empty() ? 1.f : c.orthoWidth[0]) / w;
    // The clamp keeps half the angle below a quarter turn, where the tangent would blow up and
    // then change sign.
    case CameraKind::Perspective: return 2.f * std::tan(std::clamp(c.fov, 1e-4f, PI - 1e-3f) * 0.5f) / w * distance;
    default: return TWO_PI / w * distance;
    }
}

const IMaterial* ShadePointContext::getMaterial() const { return mSp.material ? mSp.material->source : nullptr; }

Pos ShadePointContext::getPositionRelativeToObj() const {
    const Pos p = getLocalCoords();
    Pos r;
    for (int k = 0; k < 3; ++k) {
        // Each axis maps the object's box to 0..1: with a box from 2 to 6, a coordinate of 3 gives
        // 0.25. An axis with no extent, as on a flat object, gives 0 rather than dividing by zero.
        // Points outside the box are not clamped.
        const float size = mSp.objectBoxMax[k] - mSp.objectBoxMin[k];
        r[k] = size > 0 ? (p[k] - mSp.objectBoxMin[k]) / size : 0.f;
    }
    return r;
}

int ShadePointContext::getThreadId() const {
    static std::atomic<int> next{0};
    // Each thread takes the next number on its first call here and keeps it until it ends, so ids
    // count up from 0 in order of first use and are not handed out again.
    thread_local const int id = next.fetch_add(1);
    return id;
}

Vec2 ShadePointContext::unprojectHitpoint() const {
    if (mSp.hitKind != HitKind::Environment) return unproject(mSp.position);
    if (mSp.imagePosition.x >= 0 && mSp.scene)
        return {mSp.imagePosition.x * float(mSp.scene->width), mSp.imagePosition.y * float(mSp.scene->height)};
    // An environment hit is a direction, not a place, so a point one unit along the ray stands in
    // for it.
    return unproject(mSp.rayOrigin + toPos(mSp.rayDir));
}

Vec2 ShadePointContext::unproject(const Pos& position) const {
    if (!mSp.scene || !mSp.scene->cameraModel) return {};
    const Optional<Vec2> p = mSp.scene->cameraModel->project(position, mSp.time);
    // A point the camera cannot project gives -1, -1, which no pixel inside the image has.
    if (!p) return {-1, -1};
    return {p->x * float(mSp.scene->width), p->y * float(mSp.scene->height)};
}

Rgb ShadePointContext::colorMap(const Rgb& color) const {
    const float e = mSp.scene ? mSp.scene->exposure : 0.f;
    // Exposure is in stops, so 2 multiplies the colour by 4; colorUnMap divides by the same factor
    // unless exposure is excluded.
    return color * std::exp2(e);
}

Rgb ShadePointContext::colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    if (exclude.any(ColorMappingExclude::Exposure)) return color;
    const float e = mSp.scene ? mSp.scene->exposure : 0.f;
    return color * std::exp2(-e);
}

Bbox ShadePointContext::sceneBbox() const {
    return mSp.scene ? Bbox{mSp.scene->boundsMin, mSp.scene->boundsMax} : Bbox{};
}
const SunParamsSharedWithSky* ShadePointContext::getSunParams() const {
    return mSp.scene ? mSp.scene->coreSun : nullptr;
}
const CameraData* ShadePointContext::getCameraData() const { return mSp.scene ? mSp.scene->coreCamera : nullptr; }
Pixel ShadePointContext::getImageSize() const {
    return mSp.scene ? Pixel{mSp.scene->width, mSp.scene->height} : Pixel{};
}

const IGeometryGroup* ShadePointContext::getIGeomGroupData() const {
    if (!mSp.scene || !mSp.scene->def || mSp.group < 0 || std::size_t(mSp.group) >= mSp.scene->def->groups.size())
        return nullptr;
    return mSp.scene->def->groups[std::size_t(mSp.group)].source;
}

Optional<ProbeHit> ShadePointContext::probe(const Pos& origin, const Dir& direction, float maxDistance) const {
    if (!mSp.scene || !mSp.scene->tracer) return {};
    return mSp.scene->tracer->probe(mSp, origin, direction, maxDistance);
}

bool ShadePointContext::probeAny(const Pos& origin, const Dir& direction, float maxDistance) const {
    return mSp.scene && mSp.scene->tracer && mSp.scene->tracer->probeAny(mSp, origin, direction, maxDistance);
}

Optional<TriangleHit> ShadePointContext::triangleHit() const {
    if (mSp.hitKind != HitKind::Surface || !mSp.onTriangle) return {};
    const MeshDef* mesh =
        mSp.scene && mSp.scene->def && mSp.group >= 0 && std::size_t(mSp.group) < mSp.scene->def->groups.size()
            ? &mSp.scene->def->groups[std::size_t(mSp.group)].mesh
            : nullptr;
    if (!mesh || mSp.primitive < 0 || std::size_t(mSp.primitive) >= mesh->triangles.size()) return {};
    TriangleHit t;
    t.visibleEdges = mSp.visibleEdges;
    t.weights = {1.f - mSp.baryU - mSp.baryV, mSp.baryU, mSp.baryV};
    // Corners are taken at the point's own time, so on moving vertices they match the surface the
    // ray met.
    const std::array<Pos, 3> corners = triangleCorners(*mesh, std::size_t(mSp.primitive), mSp.time, mSp.objectToWorld);
    t.corners = {corners[0], corners[1], corners[2]};
    if (std::size_t(mSp.primitive) < mesh->sourceCorners.size()) {
        // A displaced piece: the triangle it came from, with the point's weights on that triangle's plane.
        const std::array<Pos, 3>& src = mesh->sourceCorners[std::size_t(mSp.primitive)];
        const Pos p = mSp.worldToObject.transformPoint(mSp.position);
        const Dir e1 = toDir(src[1] - src[0]), e2 = toDir(src[2] - src[0]), d = toDir(p - src[0]);
        // Solves for the weights u and v by least squares, which projects the point onto the
        // source triangle's plane. With e1 = (2,0,0), e2 = (0,4,0) and d = (1,1,0), det is 64, u
        // is 16 * 2 / 64 = 0.5 and v is 4 * 4 / 64 = 0.25, leaving 0.25 for corner 0.
        const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2), d1 = dot(d, e1), d2 = dot(d, e2);
        const float det = d11 * d22 - d12 * d12;
        // A source triangle without area has no solution, so the weights of the displaced piece
        // set above remain.
        if (det > 0 && std::isfinite(det)) {
            const float u = (d22 * d1 - d12 * d2) / det, v = (d11 * d2 - d12 * d1) / det;
            t.weights = {1.f - u - v, u, v};
        }
        for (std::size_t k = 0; k < 3; ++k) t.corners[k] = mSp.objectToWorld.transformPoint(src[k]);
    }
    return t;
}

} // namespace Brivel::Halvet::Render
