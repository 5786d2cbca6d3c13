#pragma once
#include <array>
#include <atomic>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "render/Camera.h"
#include "render/SceneDef.h"
#include "render/ShadePoint.h"

struct RTCDeviceTy;
struct RTCSceneTy;

namespace Brivel::Halvet::Render {

/// The closest hit of a ray.
struct Hit {
    float t = 0;
    int instance = -1;
    PrimitiveKind kind = PrimitiveKind::Triangle;
    /// The triangle, sphere, fractal or curve segment.
    int primitive = -1;
    float u = 0, v = 0;
    Dir objectNormal; // geometric normal in object space, not normalised
};

/// The scene's geometry on Embree: one scene per group, instanced by the instances' transforms, with the
/// time samples of moving geometry and transforms spread over the frame (motion blur).
class SceneGeometry {
public:
    SceneGeometry();
    ~SceneGeometry();
    SceneGeometry(const SceneGeometry&) = delete;
    SceneGeometry& operator=(const SceneGeometry&) = delete;

    /// Builds the acceleration structures (in parallel). The definitions must outlive this object.
    void build(const Stack<GroupDef>& groups, const Stack<InstanceDef>& instances);
    bool intersect(const Ray& ray, Hit& hit) const;
    /// Whether anything lies along the ray between tMin and tMax (first hit found, not the closest).
    bool occluded(const Ray& ray) const;
    /// Fills the geometric part of a shading point (position, normals, map coordinates, ids, transforms).
    void describe(const Ray& ray, const Hit& hit, ShadePoint& sp) const;
    /// Whether the ray meets the back of the hit surface (ShadePoint::backside, without describing it).
    bool backside(const Ray& ray, const Hit& hit) const;
    /// The world-space geometric normal of a triangle of an instance that does not move, facing as hits on
    /// it report it (ShadePoint::backside is true for rays along it).
    Dir staticTriangleNormal(int instance, int triangle) const;
    AffineTm instanceTransform(int instance, float time) const;
    /// Where the hit surface point lies in object space at another time: on a triangle whose vertices move,
    /// it moves with them; elsewhere (strands included) it stays at `objectPosition`.
    Pos objectPointAt(const Hit& hit, const Pos& objectPosition, float time) const;
    /// Material id of a hit primitive, before the instance's clamping.
    int materialId(const Hit& hit) const;
    /// World-space bounds of everything.
    Pos boundsMin() const { return mMin; }
    Pos boundsMax() const { return mMax; }
    std::uint64_t triangleCount() const { return mTriangles; }
    /// Curve segments of every group's strands.
    std::uint64_t curveSegmentCount() const { return mCurveSegments; }

private:
    struct GroupScene;
    static constexpr std::size_t NONE = ~std::size_t(0);
    static constexpr std::size_t STATIC_TRIANGLE_BYTES = std::size_t(128) << 20;
    /// Per triangle of a static instance: its object- and world-space face normals, then per channel dPdu
    /// and dPdv.
    static constexpr std::size_t staticStride(std::size_t channels) { return 2 + 2 * channels; }
    /// Finds what hits on the triangles of instances that move neither themselves nor their vertices always
    /// get, as far as the budget goes.
    void deriveStaticTriangles();
    /// Whether every instance places a group of its own, holding only triangles that never move, as it is (the
    /// identity): the top scene can then hold those triangles instead of instances of them.
    bool flatInstances(const Stack<InstanceDef>& instances) const;
    RTCDeviceTy* mDevice = nullptr;
    RTCSceneTy* mTop = nullptr;
    Stack<AutoPtr<GroupScene>> mGroups;
    const Stack<InstanceDef>* mInstances = nullptr;
    Stack<AffineTm> mStaticInverse; // per instance: the inverse of a transform that does not move
    /// Per instance: where its triangles' records start in mStaticTriangles, NONE where hits work it out.
    Stack<std::size_t> mStaticFirst;
    Stack<Dir> mStaticTriangles;
    Stack<const GroupScene*> mInstanceGroups; // per instance: its group's scene (null without a valid group)
    Pos mMin, mMax;
    std::uint64_t mTriangles = 0;
    std::uint64_t mCurveSegments = 0;
    bool mUserGeometry = false;
    bool mFlat = false; // the top scene holds the triangles of instances placed as they are
};

/// The world-space corners of a triangle of `mesh` at `time` (moving vertices interpolated), placed by
/// `objectToWorld`.
std::array<Pos, 3> triangleCorners(const MeshDef& mesh, std::size_t triangle, float time,
                                   const AffineTm& objectToWorld);

/// Distance estimate of a fractal at an object-space point.
float fractalDistance(const FractalDef& f, const Pos& p);

} // namespace Brivel::Halvet::Render
