/*
 * Turns groups of meshes, strands, spheres and fractals, and the instances that place them, into
 * an Embree scene, traces rays against it and expands hits into shading points. Building makes one
 * scene per group, attaches instances to a top scene under their own index, then stores normals
 * and map derivatives of still triangles. A trace therefore gets the instance index straight from
 * Embree, and the shading step uses it to find the group, transform and stored figures. Pointers
 * to the caller's groups and instances are kept, so both must stay alive and unmoved while the
 * scene is in use. Time-sampled data is interpolated by one shared helper, which keeps shading in
 * step with the traced motion.
 */
#include "render/SceneGeometry.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>

#include "Brivel/Exception.h"
#include "render/Sampling.h"

namespace Brivel::Halvet::Render {

namespace {

// Blends the matrices entry by entry, with no split into rotation and scale, so halfway between
// two rotations the result also shrinks a little. Embree blends instance matrices linearly too,
// and shading must use the same placement as the trace.
AffineTm lerpTm(const AffineTm& a, const AffineTm& b, float f) {
    AffineTm r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * f;
    return r;
}

/// Interpolates time samples spread evenly over [0, 1], as Embree does.
void timeSegment(std::size_t samples, float time, std::size_t& i, float& f) {
    // With one sample there is no segment: callers must not read sample i + 1 then, and they test
    // the sample count before they do.
    if (samples <= 1) {
        i = 0;
        f = 0;
        return;
    }
    const float t = std::clamp(time, 0.f, 1.f) * float(samples - 1);
    // Capped at the last segment so that i + 1 stays a valid sample at time 1. With 3 samples,
    // time 0.75 gives t = 1.5, i = 1, f = 0.5; time 1 gives t = 2, i = 1, f = 1.
    i = std::min(std::size_t(t), samples - 2);
    f = t - float(i);
}

// Takes the inverse matrix, not the forward one, and ignores its translation column. The result is
// not unit length, so callers normalize it.
Dir transformNormal(const AffineTm& worldToObject, const Dir& n) {
    // The inverse transpose: rows of the inverse become columns.
    const auto& m = worldToObject.m;
    return {m[0][0] * n.x + m[1][0] * n.y + m[2][0] * n.z, m[0][1] * n.x + m[1][1] * n.y + m[2][1] * n.z,
            m[0][2] * n.x + m[1][2] * n.y + m[2][2] * n.z};
}

/// The hit's geometric normal in world space, as the surface faces.
Dir faceNormal(const AffineTm& worldToObject, const Hit& hit) {
    return normalize(transformNormal(worldToObject, hit.objectNormal));
}

/// The surface derivatives along a map channel's u and v on a triangle with world edges e1 (corner 0 to 1)
/// and e2 (0 to 2), from the channel's coordinates at the corners; false where they are degenerate.
bool mapDerivatives(const Pos (&t)[3], const Dir& e1, const Dir& e2, Dir& dPdu, Dir& dPdv) {
    // Solves e1 = du1 * dPdu + dv1 * dPdv and e2 = du2 * dPdu + dv2 * dPdv by Cramer's rule. With
    // e1 = (2,0,0), e2 = (0,4,0) and corners at (0,0), (1,0), (0,2), det is 2, dPdu is (2,0,0) and
    // dPdv is (0,2,0). The third map coordinate plays no part.
    const float du1 = t[1].x - t[0].x, dv1 = t[1].y - t[0].y, du2 = t[2].x - t[0].x, dv2 = t[2].y - t[0].y;
    const float det = du1 * dv2 - dv1 * du2;
    // Written as a negated comparison so that a NaN determinant is refused as well. dPdu and dPdv
    // are left untouched on this path.
    if (!(std::fabs(det) > 1e-12f)) return false;
    const float inv = 1.f / det;
    dPdu = (e1 * dv2 - e2 * dv1) * inv;
    dPdv = (e2 * du1 - e1 * du2) * inv;
    return true;
}

/// The face normal a hit on the triangle (p0, p1, p2) is expected to report in object space: the ray tracer's
/// (p2 - p0) x (p0 - p1), its products fused.
Dir reportedNormal(const Pos& p0, const Pos& p1, const Pos& p2) {
    // The edge directions and the order of the operands matter here: the result is compared bit
    // for bit with what Embree reports, and an algebraically equal form could round differently. A
    // mismatch makes describe compute the normal per hit instead of using the stored one.
    const Dir e1 = toDir(p0 - p1), e2 = toDir(p2 - p0);
    return {std::fma(e2.y, e1.z, -(e2.z * e1.y)), std::fma(e2.z, e1.x, -(e2.x * e1.z)),
            std::fma(e2.x, e1.y, -(e2.y * e1.x))};
}

/// Whether two vectors hold the same bits in x, y and z.
bool sameBits(const Dir& a, const Dir& b) {
    // Stricter than ==: 0 and -0 count as different, while NaNs with equal bits count as the same.
    // The w component is left out because deriveStaticTriangles uses it as a marker elsewhere.
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

// An empty material list means material 0 for the whole mesh; otherwise the list needs one entry
// per triangle.
int triangleMaterial(const MeshDef& mesh, std::size_t triangle) {
    return mesh.materialIds.empty() ? 0 : mesh.materialIds[triangle];
}

/// The map coordinates of a triangle's corners in one channel (the origin for an index out of range).
void channelCorners(const MapChannel& ch, std::size_t triangle, Pos (&t)[3]) {
    // The face list is indexed without a test, so callers first check that the channel has an
    // entry for this triangle.
    const auto& f = ch.faces[triangle];
    for (std::size_t k = 0; k < 3; ++k) t[k] = f[k] < ch.coords.size() ? ch.coords[f[k]] : Pos();
}

// Given to Embree as the user pointer of sphere and fractal geometry, from which a callback finds
// its primitive by primID. It refers to the group's own stacks and copies nothing.
struct UserData {
    const Stack<SphereDef>* spheres = nullptr;
    const Stack<FractalDef>* fractals = nullptr;
};

// Each sphere is the unit ball at the object origin, whatever its primID; size and position come
// from the instance transform.
void sphereBounds(const RTCBoundsFunctionArguments* args) {
    RTCBounds* b = args->bounds_o;
    b->lower_x = b->lower_y = b->lower_z = -1.f;
    b->upper_x = b->upper_y = b->upper_z = 1.f;
}

// The half size 1.5 must agree with the box clipped against in fractalIntersect, the extent passed
// in build and the scaling of the Mandelbox.
void fractalBounds(const RTCBoundsFunctionArguments* args) {
    RTCBounds* b = args->bounds_o;
    b->lower_x = b->lower_y = b->lower_z = -1.5f;
    b->upper_x = b->upper_y = b->upper_z = 1.5f;
}

// For user geometry Embree leaves it to the callback to record the hit. Shortening tfar is what
// makes later candidates lose unless they are nearer.
void reportHit(const RTCIntersectFunctionNArguments* args, RTCRayHit* rh, float t, float u, float v, const Dir& n) {
    rh->ray.tfar = t;
    rh->hit.u = u;
    rh->hit.v = v;
    rh->hit.Ng_x = n.x;
    rh->hit.Ng_y = n.y;
    rh->hit.Ng_z = n.z;
    rh->hit.primID = args->primID;
    rh->hit.geomID = args->geomID;
    // Copied from the context, where Embree keeps the instance being traversed; intersect needs it
    // to name the instance hit.
    rh->hit.instID[0] = args->context->instID[0];
}

void sphereIntersect(const RTCIntersectFunctionNArguments* args) {
    // Handles single-ray queries, the kind this code issues; a zero valid flag marks a ray that is
    // not to be tested.
    if (args->N != 1 || !args->valid[0]) return;
    auto* rh = reinterpret_cast<RTCRayHit*>(args->rayhit);
    const Pos o(rh->ray.org_x, rh->ray.org_y, rh->ray.org_z);
    const Dir d(rh->ray.dir_x, rh->ray.dir_y, rh->ray.dir_z);
    // Quadratic with the halved middle term: a*t*t + 2*b*t + c = 0. The direction is not
    // normalized, so t stays in the ray's own units. From (0,0,-3) along (0,0,2): a = 4, b = -6, c
    // = 8, disc = 4, and the roots are 1 and 2.
    const float a = dot(d, d);
    const float b = dot(toDir(o), d);
    const float c = dot(toDir(o), toDir(o)) - 1.f;
    const float disc = b * b - a * c;
    if (!(disc >= 0)) return;
    const float s = std::sqrt(disc);
    // Near root first; the far one serves rays that start inside the ball or whose near root lies
    // before tnear. A zero direction gives NaN roots, which fail both comparisons.
    for (float t : {(-b - s) / a, (-b + s) / a}) {
        if (t > rh->ray.tnear && t < rh->ray.tfar) {
            const Pos p = o + toPos(d * t);
            // Longitude and latitude mapped to 0..1 with the poles on the z axis: the point
            // (1,0,0) gets u = 0.5 and v = 0.5.
            const float u = 0.5f + std::atan2(p.y, p.x) / (2.f * PI);
            // Rounding can put p.z slightly beyond 1, where asin would return NaN, hence the
            // clamp.
            const float v = 0.5f + std::asin(std::clamp(p.z, -1.f, 1.f)) / PI;
            reportHit(args, rh, t, u, v, toDir(p));
            return;
        }
    }
}

// Narrows the incoming range [t0, t1] to the part inside the cube, one pair of planes at a time.
// The caller must set both first, and they may already be changed when the result is false.
bool intersectBox(const Pos& o, const Dir& d, float lo, float hi, float& t0, float& t1) {
    for (int k = 0; k < 3; ++k) {
        // A zero direction component gives an infinite inverse. With the origin strictly between
        // the planes the pair becomes minus and plus infinity and leaves the range as it was;
        // outside them both ends get the same sign and the range becomes empty.
        const float inv = 1.f / d[k];
        float a = (lo - o[k]) * inv, b = (hi - o[k]) * inv;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (!(t0 <= t1)) return false;
    }
    return true;
}

// Marches along the ray by the distance estimate until the surface is nearer than eps, the ray
// leaves the cube or the steps run out. The last two cases count as a miss.
void fractalIntersect(const RTCIntersectFunctionNArguments* args) {
    if (args->N != 1 || !args->valid[0]) return;
    auto* rh = reinterpret_cast<RTCRayHit*>(args->rayhit);
    const auto* ud = static_cast<const UserData*>(args->geometryUserPtr);
    const FractalDef& f = (*ud->fractals)[args->primID];
    const Pos o(rh->ray.org_x, rh->ray.org_y, rh->ray.org_z);
    Dir d(rh->ray.dir_x, rh->ray.dir_y, rh->ray.dir_z);
    const float dl = length(d);
    if (!(dl > 0)) return;
    float t0 = rh->ray.tnear, t1 = rh->ray.tfar;
    if (!intersectBox(o, d, -1.5f, 1.5f, t0, t1)) return;
    // Keeps at least one step and bounds the time a single ray can take, whatever the definition
    // holds.
    const int steps = std::clamp(f.rayMarchingSteps, 1, 100000);
    const float eps = 1e-3f;
    float t = t0;
    for (int i = 0; i < steps && t <= t1; ++i) {
        const Pos p = o + toPos(d * t);
        const float dist = fractalDistance(f, p);
        // An infinite or NaN estimate gives no usable step length, so the ray counts as a miss.
        if (!std::isfinite(dist)) return;
        if (dist < eps) {
            // Central differences of the distance estimate give the gradient, which points away
            // from the surface. It costs six more evaluations, spent just once at the point found,
            // and is left unnormalized.
            const float h = 1e-3f;
            const Dir n(fractalDistance(f, p + Pos(h, 0, 0)) - fractalDistance(f, p - Pos(h, 0, 0)),
                        fractalDistance(f, p + Pos(0, h, 0)) - fractalDistance(f, p - Pos(0, h, 0)),
                        fractalDistance(f, p + Pos(0, 0, h)) - fractalDistance(f, p - Pos(0, 0, h)));
            // Where the gradient vanishes the reversed ray direction stands in, so that a later
            // normalize has something to work on. describe takes a fractal's coordinates from the
            // object-space position, not from the u and v stored here.
            if (t > rh->ray.tnear && t < rh->ray.tfar) reportHit(args, rh, t, p.x, p.y, length(n) > 0 ? n : -d);
            return;
        }
        // The estimate is a length in object space while t counts multiples of d, hence the
        // division: an estimate of 0.3 with a direction of length 2 advances t by 0.15.
        t += std::max(dist, eps * 0.5f) / dl;
    }
}

// Does nothing, so an Embree occlusion query passes straight through spheres and fractals.
// occluded must use intersect whenever such geometry exists.
void occludedAsIntersect(const RTCOccludedFunctionNArguments*) {}

/// The strands of a group as Embree curve segments.
struct CurveUser {
    /// Per segment its strand; per strand its first segment.
    Stack<std::uint32_t> segmentStrand;
    // Lets describe turn a segment index into a place on its strand. Strands of 4 and 3 points
    // give 3 and 2 segments, so this holds 0 and 3, and segment 4 is segment 1 of strand 1.
    Stack<std::uint32_t> firstSegment;
};

/// What one trace asks of the filters besides Embree's own context.
struct TraceContext {
    // Must stay the first member: Embree is handed its address, and curveFilter casts that address
    // back to the whole TraceContext.
    RTCIntersectContext base;
    int skipInstance = -1;
    int skipStrand = -1;
    // Measured along the ray parameter, not in world units, so that it compares directly with
    // tfar.
    float skipT = 0;
};

/// Drops hits on the strand a ray leaves, within its diameter of the origin.
void curveFilter(const RTCFilterFunctionNArguments* args) {
    // Runs for each candidate curve hit during closest-hit queries, so the cheap tests come first
    // and rays that skip nothing leave at once.
    if (args->N != 1 || !args->valid[0]) return;
    const auto* ctx = reinterpret_cast<const TraceContext*>(args->context);
    if (ctx->skipStrand < 0) return;
    // The same strand index occurs in each instance of the group, so the instance has to match as
    // well. Scenes with curves are not flat, so the instance id is set here.
    if (int(RTCHitN_instID(args->hit, 1, 0, 0)) != ctx->skipInstance) return;
    const auto* curves = static_cast<const CurveUser*>(args->geometryUserPtr);
    const std::uint32_t segment = RTCHitN_primID(args->hit, 1, 0);
    if (segment >= curves->segmentStrand.size() || int(curves->segmentStrand[segment]) != ctx->skipStrand) return;
    // While a filter runs, tfar holds the distance of the candidate hit. Clearing the valid flag
    // rejects that hit alone; traversal goes on and can still find the strand farther away.
    if (RTCRayN_tfar(args->ray, 1, 0) < ctx->skipT) args->valid[0] = 0;
}

/// Uniform Catmull-Rom through p1 (u = 0) and p2 (u = 1): the derivative along u.
Dir catmullRomTangent(const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3, float u) {
    // At u = 0 the result is (p2 - p0) / 2 and at u = 1 it is (p3 - p1) / 2, so neighbouring
    // segments share a tangent where they meet. The w component, the radius, is left out.
    Dir d;
    for (int k = 0; k < 3; ++k) {
        const float a = -p0[k] + p2[k], b = 2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k],
                    c = -p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k];
        d[k] = 0.5f * (a + 2 * b * u + 3 * c * u * u);
    }
    return d;
}

/// Embree's ray for `ray`. The origin with the near distance and the direction with the time are each written
/// as one 16-byte block, as Embree reads them (several smaller stores under one load would stall it).
void setRay(RTCRay& r, const Ray& ray) {
    // The copies below start at org_x and dir_x and run 16 bytes, past the named members; this
    // check stops the build if tnear or time does not follow directly.
    static_assert(offsetof(RTCRay, tnear) == offsetof(RTCRay, org_x) + 12 &&
                  offsetof(RTCRay, time) == offsetof(RTCRay, dir_x) + 12);
    using Block = float __attribute__((vector_size(16)));
    const Block org = {ray.origin.x, ray.origin.y, ray.origin.z, ray.tMin};
    // Clamped to the same range as in timeSegment, so that tracing and shading pick the same
    // moment.
    const Block dir = {ray.dir.x, ray.dir.y, ray.dir.z, std::clamp(ray.time, 0.f, 1.f)};
    std::memcpy(&r.org_x, &org, sizeof org);
    std::memcpy(&r.dir_x, &dir, sizeof dir);
    r.tfar = ray.tMax;
    // All bits set, so a geometry mask with at least one bit set lets the ray through.
    r.mask = 0xffffffffu;
    r.id = 0;
    r.flags = 0;
}

// Keeps the first message, since later errors are often consequences of it. Nothing is thrown from
// inside Embree's callback; build raises the exception afterwards.
void errorHandler(void* user, RTCError, const char* message) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty() && message) *text = message;
}

} // namespace

float fractalDistance(const FractalDef& f, const Pos& p) {
    // The definition's values are clamped here, so a zero or huge count still gives a loop that
    // runs and ends.
    const int iterations = std::clamp(f.iterations, 1, 1000);
    switch (f.type) {
    case FractalDef::Type::Mandelbulb: {
        const float power = float(std::clamp(f.powFactor, 2, 64));
        Pos z = p;
        float dr = 1.f, r = 0.f;
        for (int i = 0; i < iterations; ++i) {
            r = length(toDir(z));
            // Beyond radius 2 the orbit counts as escaped, and r and dr at that moment give the
            // estimate. For p = (3,0,0) that happens at once with dr = 1, giving 0.5 * ln(3) * 3,
            // about 1.65.
            if (r > 2.f) break;
            // At the origin the ratio would be 0 / 0, so 1 is used; the clamp keeps rounding from
            // pushing acos out of its domain.
            const float theta = std::acos(std::clamp(r > 0 ? z.z / r : 1.f, -1.f, 1.f));
            const float phi = std::atan2(z.y, z.x);
            // Running derivative of the orbit with respect to the starting point; the final
            // division by it turns the orbit's size into a distance.
            dr = std::pow(r, power - 1.f) * power * dr + 1.f;
            const float zr = std::pow(r, power);
            z = Pos(std::sin(theta * power) * std::cos(phi * power), std::sin(phi * power) * std::sin(theta * power),
                    std::cos(theta * power)) *
                    zr +
                p;
        }
        // An orbit that ends on the origin is inside; returning 0 also avoids the logarithm of
        // zero.
        if (!(r > 0)) return 0.f;
        return 0.5f * std::log(r) * r / dr;
    }
    case FractalDef::Type::Mandelbox: {
        // Scaled so that the box's bounds fit the object cube.
        const float scale = f.s;
        // For a scale of 2 the bound is 2 * 3 / 1 = 6, so k is 4 and an object coordinate of 1.5
        // maps to 6. Just above 1 the formula grows without limit, which the cap of 50 on the next
        // line contains.
        const float bound = scale > 1.f ? 2.f * (scale + 1.f) / (scale - 1.f) : 6.f;
        const float k = std::min(bound, 50.f) / 1.5f;
        const Pos c = p * k;
        Pos z = c;
        float dr = 1.f;
        // The outer radius is kept slightly above the inner one, so that the two cases of the
        // sphere fold stay in order whatever the definition holds.
        const float minR2 = f.r * f.r, fixedR2 = std::max(f.f * f.f, minR2 + 1e-6f);
        for (int i = 0; i < iterations; ++i) {
            // Box fold: a value within -1..1 stays as it is, one outside is mirrored at the nearer
            // wall, so 1.3 becomes 2 - 1.3 = 0.7.
            for (int a = 0; a < 3; ++a) z[a] = std::clamp(z[a], -1.f, 1.f) * 2.f - z[a];
            const float r2 = dot(toDir(z), toDir(z));
            if (r2 < minR2) {
                // Each scaling of z is applied to dr too; if the two drifted apart, the estimate
                // would no longer be a distance.
                z *= fixedR2 / minR2;
                dr *= fixedR2 / minR2;
            } else if (r2 < fixedR2) {
                z *= fixedR2 / r2;
                dr *= fixedR2 / r2;
            }
            z = z * scale + c;
            dr = dr * std::fabs(scale) + 1.f;
        }
        // The division by k brings the estimate back from fractal units to object units, in which
        // the ray is marched.
        return length(toDir(z)) / std::fabs(dr) / k;
    }
    case FractalDef::Type::Texmap:
    default: {
        // Without a density: the ball of radius 1.
        return length(toDir(p)) - 1.f;
    }
    }
}

std::array<Pos, 3> triangleCorners(const MeshDef& mesh, std::size_t triangle, float time,
                                   const AffineTm& objectToWorld) {
    const auto& tri = mesh.triangles[triangle];
    std::size_t si;
    float sf;
    timeSegment(mesh.positions.size(), time, si, sf);
    std::array<Pos, 3> corners;
    for (std::size_t k = 0; k < 3; ++k) {
        Pos p = mesh.positions[si][tri[k]];
        // Interpolates in object space before the transform. The caller passes the transform for
        // the same time; sample si + 1 exists just when there are several samples.
        if (mesh.positions.size() > 1) p = p + (mesh.positions[si + 1][tri[k]] - p) * sf;
        corners[k] = objectToWorld.transformPoint(p);
    }
    return corners;
}

Pos mapCoords(const ShadePoint& sp, int channel) {
    // Triangle hits with map channels store the mesh and have their coordinates worked out here on
    // demand, so unused channels cost nothing. Other hits carry the values in the point itself.
    if (!sp.uvwMesh) return sp.uvw[std::size_t(channel)];
    const MapChannel& ch = sp.uvwMesh->channels[std::size_t(channel)];
    const std::size_t prim = std::size_t(sp.primitive);
    if (prim >= ch.faces.size()) return Pos();
    Pos t[3];
    channelCorners(ch, prim, t);
    // baryU weighs corner 1 and baryV corner 2, as in Embree's hits; corner 0 gets the rest.
    return t[0] * (1.f - sp.baryU - sp.baryV) + t[1] * sp.baryU + t[2] * sp.baryV;
}

// One group's Embree scene with what is needed to read its hits back. Embree holds the addresses
// of user and curves, so the object must not move once its geometry is attached; mGroups therefore
// stores pointers. An id left invalid means that the group has no geometry of that kind.
struct SceneGeometry::GroupScene {
    RTCScene scene = nullptr;
    const GroupDef* def = nullptr;
    unsigned meshId = RTC_INVALID_GEOMETRY_ID, sphereId = RTC_INVALID_GEOMETRY_ID, fractalId = RTC_INVALID_GEOMETRY_ID;
    unsigned curveId = RTC_INVALID_GEOMETRY_ID;
    std::size_t channels = 0; // the mesh's map channels that shading points hold
    UserData user;
    CurveUser curves;
    // Starts inside out, so that the first point added sets both ends.
    Pos min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
    bool empty() const {
        return meshId == RTC_INVALID_GEOMETRY_ID && sphereId == RTC_INVALID_GEOMETRY_ID &&
               fractalId == RTC_INVALID_GEOMETRY_ID && curveId == RTC_INVALID_GEOMETRY_ID;
    }
    ~GroupScene() {
        if (scene) rtcReleaseScene(scene);
    }
};

namespace {
// Shared by all SceneGeometry objects, as each device's error function writes to it. build holds
// the lock from start to end, so builds run one at a time and do not clear each other's message.
std::string gEmbreeError;
std::mutex gEmbreeErrorLock;
} // namespace

SceneGeometry::SceneGeometry() {
    mDevice = rtcNewDevice("verbose=0");
    // The error function is not installed yet at this point, so a failed start shows only as a
    // null device.
    if (!mDevice) throw Exception(String::fromUtf8("Cannot start the ray tracing device"));
    rtcSetDeviceErrorFunction(mDevice, errorHandler, &gEmbreeError);
}

SceneGeometry::~SceneGeometry() {
    // Released in reverse order of creation: the top scene, the group scenes through their
    // destructors, then the device.
    if (mTop) rtcReleaseScene(mTop);
    mGroups.clear();
    if (mDevice) rtcReleaseDevice(mDevice);
}

// Runs in a fixed order: group geometry, the choice between flat and instanced, the top scene with
// the bounds, then the stored triangle figures, which need the inverses and group pointers set
// while instances are attached.
void SceneGeometry::build(const Stack<GroupDef>& groups, const Stack<InstanceDef>& instances) {
    std::lock_guard<std::mutex> guard(gEmbreeErrorLock);
    gEmbreeError.clear();
    mInstances = &instances;
    mGroups.clear();
    mTriangles = 0;
    mCurveSegments = 0;
    for (const GroupDef& g : groups) {
        auto gs = makeAutoPtr<GroupScene>();
        gs->def = &g;
        // describe and deriveStaticTriangles both loop up to this number, so the stored layout and
        // its reader agree; further channels of the mesh are ignored.
        gs->channels = std::min(g.mesh.channels.size(), std::size_t(ShadePoint::CHANNELS));
        gs->user.spheres = &g.spheres;
        gs->user.fractals = &g.fractals;
        gs->scene = rtcNewScene(mDevice);
        rtcSetSceneBuildQuality(gs->scene, RTC_BUILD_QUALITY_MEDIUM);
        const MeshDef& mesh = g.mesh;
        const int samples = mesh.timeSamples();
        if (samples > 0 && !mesh.triangles.empty()) {
            // The first time sample fixes the vertex count for all of them, since triangles share
            // one index list. A shorter sample is filled up with the origin below.
            const std::size_t nv = mesh.positions[0].size();
            RTCGeometry geom = rtcNewGeometry(mDevice, RTC_GEOMETRY_TYPE_TRIANGLE);
            rtcSetGeometryTimeStepCount(geom, unsigned(samples));
            for (int s = 0; s < samples; ++s) {
                auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, unsigned(s),
                                                                      RTC_FORMAT_FLOAT3, 3 * sizeof(float), nv));
                const Stack<Pos>& src = mesh.positions[std::size_t(s)];
                for (std::size_t i = 0; i < nv; ++i) {
                    const Pos p = i < src.size() ? src[i] : Pos();
                    v[3 * i] = p.x;
                    v[3 * i + 1] = p.y;
                    v[3 * i + 2] = p.z;
                    // Grows the box over all time samples, so it also holds the vertices in
                    // between, which move in straight lines.
                    for (int k = 0; k < 3; ++k) {
                        gs->min[k] = std::min(gs->min[k], p[k]);
                        gs->max[k] = std::max(gs->max[k], p[k]);
                    }
                }
            }
            auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                       3 * sizeof(unsigned), mesh.triangles.size()));
            for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t vi = mesh.triangles[i][std::size_t(k)];
                    // An index out of range becomes vertex 0, which keeps Embree from reading past
                    // the vertex buffer.
                    idx[3 * i + std::size_t(k)] = vi < nv ? vi : 0;
                }
            rtcCommitGeometry(geom);
            // Attaching gives the scene its own reference, so the release that follows drops just
            // the local one.
            gs->meshId = rtcAttachGeometry(gs->scene, geom);
            rtcReleaseGeometry(geom);
            mTriangles += mesh.triangles.size();
        }
        // Spheres and fractals are user geometry in object space, within a cube of the given half size.
        auto attachUser = [&](std::size_t count, RTCBoundsFunction bounds, RTCIntersectFunctionN intersect,
                              float extent) {
            // All primitives of one kind share a single geometry; primID tells them apart. Spheres
            // and fractals each get their own call, and the returned id later tells the kind of a
            // hit.
            RTCGeometry geom = rtcNewGeometry(mDevice, RTC_GEOMETRY_TYPE_USER);
            rtcSetGeometryUserPrimitiveCount(geom, unsigned(count));
            rtcSetGeometryUserData(geom, &gs->user);
            rtcSetGeometryBoundsFunction(geom, bounds, nullptr);
            rtcSetGeometryIntersectFunction(geom, intersect);
            rtcSetGeometryOccludedFunction(geom, occludedAsIntersect);
            rtcCommitGeometry(geom);
            const unsigned id = rtcAttachGeometry(gs->scene, geom);
            rtcReleaseGeometry(geom);
            // The extent must match the bounds callback, or the group's box would disagree with
            // what Embree traverses.
            for (int k = 0; k < 3; ++k) {
                gs->min[k] = std::min(gs->min[k], -extent);
                gs->max[k] = std::max(gs->max[k], extent);
            }
            return id;
        };
        // Sends occluded through intersect, because the occlusion callback of this geometry
        // reports nothing.
        if (!g.spheres.empty() || !g.fractals.empty()) mUserGeometry = true;
        if (!g.spheres.empty()) gs->sphereId = attachUser(g.spheres.size(), sphereBounds, sphereIntersect, 1.f);
        if (!g.fractals.empty()) gs->fractalId = attachUser(g.fractals.size(), fractalBounds, fractalIntersect, 1.5f);
        if (!mesh.strands.empty() && !mesh.strandPoints.empty()) {
            // Round Catmull-Rom curves through the strand's points, its end points doubled so that the curve
            // starts and ends on them: n points make n + 2 control points and n - 1 segments.
            std::size_t controls = 0, segments = 0;
            // Strands of 4 and 3 points add up to 6 + 5 = 11 control points and 3 + 2 = 5
            // segments.
            for (const StrandDef& sd : mesh.strands) {
                controls += sd.pointCount + 2;
                segments += sd.pointCount - 1;
            }
            RTCGeometry geom = rtcNewGeometry(mDevice, RTC_GEOMETRY_TYPE_ROUND_CATMULL_ROM_CURVE);
            rtcSetGeometryTimeStepCount(geom, unsigned(mesh.strandPoints.size()));
            for (std::size_t t = 0; t < mesh.strandPoints.size(); ++t) {
                auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, unsigned(t),
                                                                      RTC_FORMAT_FLOAT4, 4 * sizeof(float), controls));
                const Stack<Vec4>& points = mesh.strandPoints[t];
                std::size_t c = 0;
                for (const StrandDef& sd : mesh.strands)
                    for (std::uint32_t k = 0; k < sd.pointCount + 2; ++k, ++c) {
                        // Doubles the ends: for 3 points, k = 0..4 picks points 0, 0, 1, 2, 2.
                        // describe rebuilds the same control points by clamping, so the two must
                        // change together.
                        const std::size_t i = sd.firstPoint + std::clamp<std::uint32_t>(k, 1, sd.pointCount) - 1;
                        const Vec4 p = i < points.size() ? points[i] : Vec4(0, 0, 0, 0);
                        for (int a = 0; a < 4; ++a) v[4 * c + std::size_t(a)] = p[a];
                        for (int a = 0; a < 3; ++a) {
                            // The w component is the radius, so the box is widened by it on each
                            // side.
                            gs->min[a] = std::min(gs->min[a], p[a] - p.w);
                            gs->max[a] = std::max(gs->max[a], p[a] + p.w);
                        }
                    }
            }
            auto* idx = static_cast<unsigned*>(
                rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, sizeof(unsigned), segments));
            gs->curves.segmentStrand.resize(segments);
            gs->curves.firstSegment.resize(mesh.strands.size());
            // seg counts segments and base counts control points, which differ by three per
            // strand. For strands of 4 and 3 points the indices are 0, 1, 2, 6, 7: each names the
            // first of four consecutive control points, and none reaches into the next strand.
            std::size_t seg = 0, base = 0;
            for (std::size_t i = 0; i < mesh.strands.size(); ++i) {
                gs->curves.firstSegment[i] = std::uint32_t(seg);
                for (std::uint32_t j = 0; j + 1 < mesh.strands[i].pointCount; ++j, ++seg) {
                    idx[seg] = unsigned(base + j);
                    gs->curves.segmentStrand[seg] = std::uint32_t(i);
                }
                base += mesh.strands[i].pointCount + 2;
            }
            rtcSetGeometryUserData(geom, &gs->curves);
            rtcSetGeometryIntersectFilterFunction(geom, curveFilter);
            rtcCommitGeometry(geom);
            gs->curveId = rtcAttachGeometry(gs->scene, geom);
            rtcReleaseGeometry(geom);
            mCurveSegments += segments;
        }
        mGroups.push_back(std::move(gs));
    }
    // Group scenes commit in parallel inside Embree (each build is itself parallel). A flat top scene holds
    // their triangles itself; its low build quality makes Embree's two-level index, a tree per mesh under one
    // over the meshes, as the instances would, without a ray's passage into each instance.
    mFlat = flatInstances(instances);
    // With a flat top scene no ray enters a group's scene, so committing it would build an index
    // for nothing. Otherwise these commits must come before that of the top scene which instances
    // them.
    if (!mFlat)
        for (auto& gs : mGroups) rtcCommitScene(gs->scene);

    mTop = rtcNewScene(mDevice);
    rtcSetSceneBuildQuality(mTop, mFlat ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_MEDIUM);
    mMin = Pos(1e30f, 1e30f, 1e30f);
    mMax = Pos(-1e30f, -1e30f, -1e30f);
    // Stays the identity for an instance without transforms, which is right, and for a moving one,
    // whose inverse has to be computed for each ray's time instead.
    mStaticInverse.assign(instances.size(), AffineTm());
    mInstanceGroups.assign(instances.size(), nullptr);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const InstanceDef& inst = instances[i];
        if (inst.transforms.size() == 1) mStaticInverse[i] = inst.transforms[0].inverse();
        if (inst.group >= 0 && std::size_t(inst.group) < mGroups.size())
            mInstanceGroups[i] = mGroups[std::size_t(inst.group)].get();
        // Nothing is attached and the bounds do not grow. The index is simply left unused as an
        // id, so the ids of the other instances still equal their index.
        if (!mInstanceGroups[i] || mInstanceGroups[i]->empty()) continue;
        const GroupScene& gs = *mInstanceGroups[i];
        // In the flat case this is a borrowed handle to the group's own mesh, which is why that
        // path goes on without releasing it.
        RTCGeometry geom =
            mFlat ? rtcGetGeometry(gs.scene, gs.meshId) : rtcNewGeometry(mDevice, RTC_GEOMETRY_TYPE_INSTANCE);
        // An instance without transforms still needs one step, which then holds the identity.
        const std::size_t steps = std::max<std::size_t>(1, inst.transforms.size());
        if (!mFlat) {
            rtcSetGeometryInstancedScene(geom, gs.scene);
            rtcSetGeometryTimeStepCount(geom, unsigned(steps));
        }
        for (std::size_t s = 0; s < steps; ++s) {
            const AffineTm tm = inst.transforms.empty() ? AffineTm() : inst.transforms[s];
            float m[12];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) m[r * 4 + c] = tm.m[std::size_t(r)][std::size_t(c)];
            if (!mFlat) rtcSetGeometryTransform(geom, unsigned(s), RTC_FORMAT_FLOAT3X4_ROW_MAJOR, m);
            // The bits of cx choose the corner: 5 takes max x, min y and max z. Doing this at each
            // time step covers the motion too, as a corner moves in a straight line between steps.
            for (int cx = 0; cx < 8; ++cx) {
                const Pos corner((cx & 1) ? gs.max.x : gs.min.x, (cx & 2) ? gs.max.y : gs.min.y,
                                 (cx & 4) ? gs.max.z : gs.min.z);
                const Pos w = tm.transformPoint(corner);
                for (int k = 0; k < 3; ++k) {
                    mMin[k] = std::min(mMin[k], w[k]);
                    mMax[k] = std::max(mMax[k], w[k]);
                }
            }
        }
        if (mFlat) {
            // The group's own triangles, under the instance's id.
            rtcAttachGeometryByID(mTop, geom, unsigned(i));
            continue;
        }
        rtcCommitGeometry(geom);
        // Attached under the instance's index, so that the id in a hit can be used directly on
        // mInstances and mInstanceGroups.
        rtcAttachGeometryByID(mTop, geom, unsigned(i));
        rtcReleaseGeometry(geom);
    }
    rtcCommitScene(mTop);
    deriveStaticTriangles();
    // Embree reports errors through the callback and goes on, so they are checked once, after all
    // the work is done.
    if (!gEmbreeError.empty()) throw Exception(String::fromUtf8("Ray tracing device error: " + gEmbreeError));
    // Nothing was placed and the box is still inside out; it becomes a point at the origin.
    if (mMin.x > mMax.x) mMin = mMax = Pos();
}

bool SceneGeometry::flatInstances(const Stack<InstanceDef>& instances) const {
    // Compared as bytes rather than by value, so a matrix holding -0 does not pass as the identity
    // and the scene is instanced.
    static constexpr AffineTm identity;
    // Counts placements per group: a second one returns false, since the flat scene attaches a
    // group's geometry itself, under a single instance id.
    Stack<char> placed(mGroups.size(), 0);
    for (const InstanceDef& inst : instances) {
        if (inst.group < 0 || std::size_t(inst.group) >= mGroups.size()) continue;
        const GroupScene& gs = *mGroups[std::size_t(inst.group)];
        if (gs.empty()) continue;
        // Only triangles that never move, under the identity bit for bit (through which a ray into the instance
        // keeps its values, so the hits stay as they were).
        if (placed[std::size_t(inst.group)]++ || gs.meshId == RTC_INVALID_GEOMETRY_ID ||
            gs.sphereId != RTC_INVALID_GEOMETRY_ID || gs.fractalId != RTC_INVALID_GEOMETRY_ID ||
            gs.curveId != RTC_INVALID_GEOMETRY_ID || gs.def->mesh.positions.size() != 1 || inst.transforms.size() > 1 ||
            (!inst.transforms.empty() && std::memcmp(&inst.transforms[0], &identity, sizeof identity) != 0))
            return false;
    }
    return true;
}

void SceneGeometry::deriveStaticTriangles() {
    const Stack<InstanceDef>& instances = *mInstances;
    // Holds offsets rather than pointers, as the stack may reallocate while later instances are
    // added. NONE tells describe to work from the hit.
    mStaticFirst.assign(instances.size(), NONE);
    mStaticTriangles.clear();
    // Bounded: past the budget, the remaining instances work per hit (the same figures, found later).
    const std::size_t budget = STATIC_TRIANGLE_BYTES / sizeof(Dir);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const GroupScene* gs = mInstanceGroups[i];
        if (instances[i].transforms.size() > 1 || !gs) continue;
        const MeshDef& mesh = gs->def->mesh;
        const std::size_t channels = gs->channels;
        const std::size_t count = staticStride(channels) * mesh.triangles.size();
        // Skips this instance only; a later, smaller one may still fit the budget.
        if (mesh.positions.size() != 1 || count == 0 || mStaticTriangles.size() + count > budget) continue;
        const AffineTm objectToWorld = instanceTransform(int(i), 0.f);
        mStaticFirst[i] = mStaticTriangles.size();
        mStaticTriangles.resize(mStaticTriangles.size() + count);
        // Taken after the resize, which may move the data. Each triangle fills 2 + 2 * channels
        // entries: object normal, world normal, then dPdu and dPdv per channel. With 2 channels,
        // triangle 10 starts at entry 60. staticStride has to give the same number.
        Dir* out = mStaticTriangles.data() + mStaticFirst[i];
        const Stack<Pos>& pos = mesh.positions[0];
        for (std::size_t tri = 0; tri < mesh.triangles.size(); ++tri) {
            // The face normal as hits report it in object space, and that normal in world space.
            const auto& c = mesh.triangles[tri];
            out[0] = reportedNormal(pos[c[0]], pos[c[1]], pos[c[2]]);
            // The same steps as faceNormal, so a hit reporting the same object normal gets the
            // same result either way.
            out[1] = normalize(transformNormal(mStaticInverse[i], out[0]));
            out += 2;
            const std::array<Pos, 3> corners = triangleCorners(mesh, tri, 0.f, objectToWorld);
            const Dir e1 = toDir(corners[1] - corners[0]), e2 = toDir(corners[2] - corners[0]);
            for (std::size_t ch = 0; ch < channels; ++ch, out += 2) {
                const MapChannel& map = mesh.channels[ch];
                Pos t[3];
                // Without a face entry t stays unfilled, so the next condition has to test the
                // range before it calls mapDerivatives.
                if (tri < map.faces.size()) channelCorners(map, tri, t);
                // w marks a pair that is not there (degenerate coordinates); found pairs have w = 0.
                if (tri >= map.faces.size() || !mapDerivatives(t, e1, e2, out[0], out[1])) out[0].w = 1;
            }
        }
    }
}

// Finds the nearest hit between tMin and tMax. On a miss it returns false and leaves hit as it
// was.
bool SceneGeometry::intersect(const Ray& ray, Hit& hit) const {
    TraceContext ctx;
    rtcInitIntersectContext(&ctx.base);
    if (ray.skipStrand >= 0) {
        const float len = length(ray.dir);
        ctx.skipInstance = ray.skipInstance;
        ctx.skipStrand = ray.skipStrand;
        // Converts a world distance to ray parameter units: a skip distance of 0.2 with a
        // direction of length 2 becomes 0.1.
        ctx.skipT = len > 0 ? ray.skipDistance / len : 0;
    }
    RTCRayHit rh;
    setRay(rh.ray, ray);
    // Embree writes these just when it finds something, and rh is not initialized, so the miss
    // marker has to be set before each trace.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(mTop, &ctx.base, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    // No instances exist in a flat scene; the mesh was attached under the instance's index, so
    // geomID carries it, and all geometry there is triangles.
    if (mFlat) {
        hit.instance = int(rh.hit.geomID);
        hit.kind = PrimitiveKind::Triangle;
    } else {
        if (rh.hit.instID[0] == RTC_INVALID_GEOMETRY_ID) return false;
        hit.instance = int(rh.hit.instID[0]);
        const GroupScene& gs = *mInstanceGroups[std::size_t(hit.instance)];
        hit.kind = rh.hit.geomID == gs.meshId     ? PrimitiveKind::Triangle
                   : rh.hit.geomID == gs.sphereId ? PrimitiveKind::Sphere
                   : rh.hit.geomID == gs.curveId  ? PrimitiveKind::Curve
                                                  : PrimitiveKind::Fractal;
    }
    // In multiples of ray.dir, which need not be unit length.
    hit.t = rh.ray.tfar;
    hit.primitive = int(rh.hit.primID);
    hit.u = rh.hit.u;
    hit.v = rh.hit.v;
    hit.objectNormal = Dir(rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z);
    return true;
}

bool SceneGeometry::occluded(const Ray& ray) const {
    if (mUserGeometry) {
        // Spheres and fractals answer closest-hit queries only.
        Hit hit;
        // Slower than an any-hit query, as it looks for the nearest hit, but it gives the right
        // yes or no for all kinds of geometry.
        return intersect(ray, hit);
    }
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRay r;
    setRay(r, ray);
    rtcOccluded1(mTop, &ctx, &r);
    // Embree marks a blocked ray by setting its far distance to minus infinity.
    return r.tfar < 0 && std::isinf(r.tfar);
}

AffineTm SceneGeometry::instanceTransform(int instance, float time) const {
    const Stack<AffineTm>& tms = (*mInstances)[std::size_t(instance)].transforms;
    // The cases for one and no transform come first, so that sample i + 1 exists for the
    // interpolation below.
    if (tms.size() == 1) return tms[0];
    if (tms.empty()) return AffineTm();
    std::size_t i;
    float f;
    timeSegment(tms.size(), time, i, f);
    return lerpTm(tms[i], tms[i + 1], f);
}

// Moves a triangle hit to where the same surface point lies in object space at another time,
// following the mesh's deformation. The instance's own motion is not included.
Pos SceneGeometry::objectPointAt(const Hit& hit, const Pos& objectPosition, float time) const {
    if (hit.kind != PrimitiveKind::Triangle) return objectPosition;
    const MeshDef& mesh = mGroups[std::size_t((*mInstances)[std::size_t(hit.instance)].group)]->def->mesh;
    if (mesh.positions.size() < 2) return objectPosition;
    const auto& tri = mesh.triangles[std::size_t(hit.primitive)];
    std::size_t i;
    float f;
    timeSegment(mesh.positions.size(), time, i, f);
    // Weights of the three corners; they add up to 1, so the blended point stays on the triangle.
    const float w[3] = {1.f - hit.u - hit.v, hit.u, hit.v};
    Pos p;
    for (std::size_t k = 0; k < 3; ++k) {
        const Pos& a = mesh.positions[i][tri[k]];
        p = p + (a + (mesh.positions[i + 1][tri[k]] - a) * f) * w[k];
    }
    return p;
}

// Expects hit.primitive as intersect set it: for a curve that is the segment, looked up here to
// find the strand. The primitive that describe stores is already the strand and must not be passed
// in.
int SceneGeometry::materialId(const Hit& hit) const {
    const GroupScene& gs = *mInstanceGroups[std::size_t(hit.instance)];
    const GroupDef& g = *gs.def;
    switch (hit.kind) {
    case PrimitiveKind::Triangle: return triangleMaterial(g.mesh, std::size_t(hit.primitive));
    case PrimitiveKind::Sphere: return g.spheres[std::size_t(hit.primitive)].materialId;
    case PrimitiveKind::Curve: return g.mesh.strands[gs.curves.segmentStrand[std::size_t(hit.primitive)]].materialId;
    case PrimitiveKind::Fractal: return g.fractals[std::size_t(hit.primitive)].materialId;
    }
    return 0;
}

// The same test as in describe, on the face normal before any flip, for callers that need no full
// shading point. A moving instance pays for a matrix inverse at each call.
bool SceneGeometry::backside(const Ray& ray, const Hit& hit) const {
    const Dir n = (*mInstances)[std::size_t(hit.instance)].transforms.size() > 1
                      ? faceNormal(instanceTransform(hit.instance, ray.time).inverse(), hit)
                      : faceNormal(mStaticInverse[std::size_t(hit.instance)], hit);
    return dot(n, ray.dir) > 0;
}

// Meant for meshes with one position sample in instances that do not move: it reads sample 0 and
// the stored inverse. Corners (0,0,0), (1,0,0), (0,1,0) under the identity give (0,0,1).
Dir SceneGeometry::staticTriangleNormal(int instance, int triangle) const {
    const MeshDef& mesh = mGroups[std::size_t((*mInstances)[std::size_t(instance)].group)]->def->mesh;
    const Stack<Pos>& pos = mesh.positions[0];
    const auto& tri = mesh.triangles[std::size_t(triangle)];
    // Hits report the object-space normal as (p1 - p0) x (p2 - p0).
    const Dir n = cross(toDir(pos[tri[1]] - pos[tri[0]]), toDir(pos[tri[2]] - pos[tri[0]]));
    return normalize(transformNormal(mStaticInverse[std::size_t(instance)], n));
}

// Expects the ray that produced the hit, since position, time and facing are all derived from it.
// Triangles take the stored figures where they exist; the other kinds build one coordinate channel
// of their own.
void SceneGeometry::describe(const Ray& ray, const Hit& hit, ShadePoint& sp) const {
    const InstanceDef& inst = (*mInstances)[std::size_t(hit.instance)];
    const GroupScene& gs = *mInstanceGroups[std::size_t(hit.instance)];
    const GroupDef& g = *gs.def;
    sp.hitKind = HitKind::Surface;
    sp.rayOrigin = ray.origin;
    sp.rayDir = ray.dir;
    sp.time = ray.time;
    sp.distance = hit.t;
    sp.position = ray.origin + toPos(ray.dir * hit.t);
    sp.instance = hit.instance;
    sp.group = inst.group;
    sp.primitive = hit.primitive;
    sp.primitiveKind = hit.kind;
    sp.strandDiameter = 0;
    sp.node = inst.node;
    // A moving instance needs its matrix and inverse at the ray's time; for a still one both are
    // at hand.
    if (inst.transforms.size() > 1) {
        sp.objectToWorld = instanceTransform(hit.instance, ray.time);
        sp.worldToObject = sp.objectToWorld.inverse();
    } else {
        sp.objectToWorld = inst.transforms.empty() ? AffineTm() : inst.transforms[0];
        sp.worldToObject = mStaticInverse[std::size_t(hit.instance)];
    }
    sp.objectBoxMin = gs.min;
    sp.objectBoxMax = gs.max;
    const std::size_t prim = std::size_t(hit.primitive);
    sp.materialId = hit.kind == PrimitiveKind::Triangle ? triangleMaterial(g.mesh, prim) : materialId(hit);

    // A triangle that never moves has its normal and map derivatives from the build; the normal only while
    // the hit reports the face normal found there.
    const std::size_t channels = gs.channels;
    // Points at the triangle's first entry in the layout written by deriveStaticTriangles, or is
    // null when the instance has none stored.
    const Dir* known = hit.kind == PrimitiveKind::Triangle && mStaticFirst[std::size_t(hit.instance)] != NONE
                           ? &mStaticTriangles[mStaticFirst[std::size_t(hit.instance)] + prim * staticStride(channels)]
                           : nullptr;
    Dir ng = known && sameBits(known[0], hit.objectNormal) ? known[1] : faceNormal(sp.worldToObject, hit);
    Dir ns = ng;
    sp.channelCount = 0;
    if (hit.kind == PrimitiveKind::Triangle) {
        const MeshDef& mesh = g.mesh;
        const float w0 = 1.f - hit.u - hit.v;
        sp.onTriangle = true;
        sp.baryU = hit.u;
        sp.baryV = hit.v;
        sp.visibleEdges = prim < mesh.visibleEdges.size() ? mesh.visibleEdges[prim] : 0x7;
        if (!mesh.normals.empty() && prim < mesh.normalFaces.size()) {
            const auto& nf = mesh.normalFaces[prim];
            std::size_t ni;
            float nfrac;
            // Normals may have a different number of time samples from the positions, so they get
            // their own segment.
            timeSegment(mesh.normals.size(), ray.time, ni, nfrac);
            Dir n;
            const float w[3] = {w0, hit.u, hit.v};
            bool complete = true;
            for (int k = 0; k < 3 && complete; ++k) {
                const Stack<Dir>& na = mesh.normals[ni];
                const std::uint32_t idx = nf[std::size_t(k)];
                // One missing corner normal makes the whole triangle shade with its face normal; a
                // blend of the remaining two would be lopsided.
                if (idx >= na.size()) {
                    complete = false;
                    break;
                }
                Dir nk = na[idx];
                if (mesh.normals.size() > 1 && idx < mesh.normals[ni + 1].size())
                    nk = nk + (mesh.normals[ni + 1][idx] - nk) * nfrac;
                complete = length(nk) > 0; // a zero normal: shade with the face
                n += nk * w[k];
            }
            // Corner normals can cancel each other out, so the blended length is tested as well
            // before normalizing.
            if (complete && length(n) > 0) ns = normalize(transformNormal(sp.worldToObject, n));
        }
        Dir e1, e2;
        // The world edges serve mapDerivatives only, so they are skipped when the derivatives are
        // stored or there are no channels.
        if (!known && channels > 0) {
            const std::array<Pos, 3> corners = triangleCorners(mesh, prim, ray.time, sp.objectToWorld);
            e1 = toDir(corners[1] - corners[0]);
            e2 = toDir(corners[2] - corners[0]);
        }
        for (std::size_t c = 0; c < channels; ++c) {
            const MapChannel& ch = mesh.channels[c];
            if (prim >= ch.faces.size()) continue;
            bool found;
            if (known) {
                // Skips the two normals, then two entries per channel: channel 1 is at offsets 4
                // and 5.
                const Dir* pair = known + 2 + 2 * c;
                found = pair[0].w == 0;
                if (found) {
                    sp.dPdu[c] = pair[0];
                    sp.dPdv[c] = pair[1];
                }
            } else {
                Pos t[3];
                channelCorners(ch, prim, t);
                found = mapDerivatives(t, e1, e2, sp.dPdu[c], sp.dPdv[c]);
            }
            if (!found) {
                // Degenerate coordinates give no direction along the surface, so an arbitrary
                // tangent pair around the shading normal is used.
                const Frame fr(ns);
                sp.dPdu[c] = fr.t;
                sp.dPdv[c] = fr.b;
            }
            // The highest channel filled plus one, not a tally: with channels 0 and 2 present it
            // becomes 3, and mapCoords answers for channel 1 with the origin.
            sp.channelCount = int(c) + 1;
        }
        sp.uvwMesh = sp.channelCount > 0 ? &mesh : nullptr;
    } else {
        sp.onTriangle = false;
        sp.uvwMesh = nullptr;
        const Pos op = sp.worldToObject.transformPoint(sp.position);
        if (hit.kind == PrimitiveKind::Curve) {
            const std::uint32_t strand = gs.curves.segmentStrand[std::size_t(hit.primitive)];
            const StrandDef& sd = g.mesh.strands[strand];
            const std::uint32_t j = std::uint32_t(hit.primitive) - gs.curves.firstSegment[strand];
            // Replaces the segment index by the strand's, so a shading point names the whole
            // strand.
            sp.primitive = int(strand);
            // The segment's four control points at the ray's time.
            std::size_t si;
            float sf;
            timeSegment(g.mesh.strandPoints.size(), ray.time, si, sf);
            Vec4 c[4];
            for (int k = 0; k < 4; ++k) {
                // Repeats the doubled end points of build: on a strand of 4 points, segment 0 uses
                // points 0, 0, 1, 2 and segment 2 uses 1, 2, 3, 3.
                const std::size_t i =
                    sd.firstPoint + std::size_t(std::clamp<int>(int(j) + k - 1, 0, int(sd.pointCount) - 1));
                c[k] = g.mesh.strandPoints[si][i];
                if (g.mesh.strandPoints.size() > 1) {
                    const Vec4& b = g.mesh.strandPoints[si + 1][i];
                    for (int a = 0; a < 4; ++a) c[k][a] += (b[a] - c[k][a]) * sf;
                }
            }
            Dir tangent = catmullRomTangent(c[0], c[1], c[2], c[3], hit.u);
            // The derivative vanishes where control points coincide; the chord of the segment is
            // tried next, then any direction perpendicular to the normal.
            if (!(length(tangent) > 0)) tangent = Dir(c[2].x - c[1].x, c[2].y - c[1].y, c[2].z - c[1].z);
            Dir t = normalize(sp.objectToWorld.transformDir(tangent));
            if (!(length(t) > 0)) t = Frame(ng).t;
            // The third coordinate runs from 0 at the root to 1 at the tip: with 5 points, segment
            // 2 at u = 0.5 gives 2.5 / 4 = 0.625.
            sp.uvw[0] = Pos(sd.u, sd.v, (float(j) + hit.u) / float(sd.pointCount - 1));
            sp.dPdu[0] = t;
            sp.dPdv[0] = normalize(cross(ng, t));
            // The radius is in object space: scaled as the instance scales the fibre's cross-section.
            const float scale = length(sp.objectToWorld.transformDir(normalize(hit.objectNormal)));
            // Takes the thicker end of the segment: radii 0.1 and 0.08 under a scale of 3 give a
            // diameter of 0.6. A collapsed scale falls back to 1.
            sp.strandDiameter = 2.f * std::max(c[1].w, c[2].w) * (scale > 0 ? scale : 1.f);
        } else if (hit.kind == PrimitiveKind::Sphere) {
            sp.uvw[0] = Pos(hit.u, hit.v, 0);
            // Tangent along growing longitude; it is zero at the poles, where an arbitrary tangent
            // takes its place.
            const Dir t = normalize(sp.objectToWorld.transformDir(Dir(-op.y, op.x, 0)));
            sp.dPdu[0] = length(t) > 0 ? t : Frame(ng).t;
            sp.dPdv[0] = cross(ng, sp.dPdu[0]);
        } else {
            sp.uvw[0] = op;
            const Frame fr(ng);
            sp.dPdu[0] = fr.t;
            sp.dPdv[0] = fr.b;
        }
        sp.channelCount = 1;
    }
    // A triangle without usable map channels still gets channel 0, with the origin as its
    // coordinates; uvwMesh is null here, so mapCoords reads the stored value.
    if (sp.channelCount == 0) {
        sp.uvw[0] = Pos();
        const Frame fr(ns);
        sp.dPdu[0] = fr.t;
        sp.dPdv[0] = fr.b;
        sp.channelCount = 1;
    }
    // Normals face the incoming ray; the side hit is remembered.
    sp.backside = dot(ng, ray.dir) > 0;
    // The face normal is turned first and the shading normal then follows it, so both end on the
    // ray's side even when the blended corner normals oppose the face. The derivatives above were
    // built from the normals before this turn and are left alone.
    if (sp.backside) ng = -ng;
    if (dot(ns, ng) < 0) ns = -ns;
    sp.geometryNormal = ng;
    sp.shadingNormal = ns;
    sp.bumpedNormal = ns;
}

} // namespace Brivel::Halvet::Render
