#pragma once
#include <array>
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/RayType.h"

namespace Brivel::Halvet {

class IMaterial;
class IInstance;
class IGeometryGroup;
struct CameraData;
struct SunParamsSharedWithSky;

/// What a shading point lies on (the low byte of IShadeContext::hitType()).
namespace HitType {
/// No surface: the ray left the scene and the environment is looked up in its direction.
inline constexpr std::uint8_t ENVIRONMENT = 0x00;
/// A point on the surface of an object.
inline constexpr std::uint8_t SURFACE = 0x26;
/// A point inside a participating medium.
inline constexpr std::uint8_t VOLUME = 0x30;
} // namespace HitType

enum class ShadingNormalType : std::uint8_t {
    /// The normal shading uses: interpolated and bumped, facing the ray.
    Shading = 0,
    /// Interpolated from the vertex normals, without bump.
    Smooth = 1,
};

enum class PrimitiveIdType : std::uint8_t {
    /// The primitive within its object (triangle, sphere, hair strand).
    Primitive = 0,
    /// The object within its geometry group.
    Object = 1,
    /// The instance within the scene.
    Instance = 2,
    /// The material the instance shows there: an index the scene gives each material once, in the
    /// order it compiles them, so it is the same on every run and thread count (-1: no material).
    Material = 3,
};

/// Parts of the renderer's colour mapping that colorUnMap leaves out.
enum class ColorMappingExclude : std::uint32_t {
    None = 0,
    Exposure = 0x001,
    WhiteBalance = 0x002,
    Gamma = 0x100,
    ToneMapping = 0x200,
};

struct Ray {
    Pos origin;
    Dir direction;
    bool operator==(const Ray&) const = default;
};

/// The BSDF of the shading point split into its lobes.
struct BsdfComponents {
    Rgb diffuse;
    Rgb reflection;
    Rgb refraction;
    Rgb translucency;
    bool operator==(const BsdfComponents&) const = default;
};

/// Identifies the piece of a mesh the point lies on.
struct MeshComponentId {
    std::int32_t geometryGroup = -1;
    std::int32_t object = -1;
    std::int32_t materialId = -1;
    bool operator==(const MeshComponentId&) const = default;
};

/// Bump basis of a map channel: directions of increasing u and v on the surface, and the normal.
struct BumpBase {
    Dir dPdu;
    Dir dPdv;
    Dir normal;
    bool operator==(const BumpBase&) const = default;
};

/// A direction given in the frame of a bump basis (x along dPdu, y along dPdv, z along the normal, each
/// taken as a unit direction), in world space; zero when the basis has no normal.
Dir fromTangentSpace(const BumpBase& basis, const Dir& t);
/// The perturbation that, added to the basis's unit normal, gives the unit direction of `t` in its frame
/// (a tangent-space normal): unit(fromTangentSpace(basis, t)) - unit(normal). Zero without a basis and
/// when `t` gives no direction.
Dir tangentNormalBump(const BumpBase& basis, const Dir& t);

struct Bbox {
    Pos min;
    Pos max;
    bool operator==(const Bbox&) const = default;
};

/// Derivatives of a map channel's coordinates over one pixel of the image, along x and y.
struct UvwDerivatives {
    Pos dx;
    Pos dy;
    bool operator==(const UvwDerivatives&) const = default;
};

/// A surface found by a probe ray. Normals are the surface's own (not turned towards the probe).
struct ProbeHit {
    float distance = 0;
    Pos position;
    Dir geometryNormal{0, 0, 1};
    /// Interpolated from the vertex normals, without bump.
    Dir shadingNormal{0, 0, 1};
    /// Index of the hit instance within the scene, -1 when none.
    int instance = -1;
    NodeId node = nullptr;
    bool operator==(const ProbeHit&) const = default;
};

/// The hit triangle: corner weights of the hit point, the corners in world space at the hit's time, and
/// which edges the mesh shows (bit k: the edge from corner k to corner k + 1; hidden edges are the
/// diagonals a polygon was split along).
struct TriangleHit {
    StaticArray<float, 3> weights{1, 0, 0};
    StaticArray<Pos, 3> corners{};
    std::uint8_t visibleEdges = 0x7;
    bool operator==(const TriangleHit&) const = default;
};

/// The core's read-only view of one shading point. A map channel the point has no coordinates
/// for (negative, or beyond the channels of its mesh) gives (0, 0, 0) from getMapCoords, zero
/// derivatives from dUvw and a zero basis from bumpBase.
class IShadeContext {
public:
    /// Low byte: a HitType value.
    virtual std::uint8_t hitType() const = 0;
    virtual RayType getRayType() const = 0;
    /// True when the ray hit the side the geometry normal points away from.
    virtual bool isBacksideHit() const = 0;
    virtual Dir getShadingNormal(ShadingNormalType type) const = 0;
    virtual Dir getGeometryNormal() const = 0;
    virtual Ray getRay() const = 0;
    /// The BSDF for light arriving from `direction`: its lobes and the cosine term.
    virtual void forwardBsdfCos(const Dir& direction, BsdfComponents& components, float& cosine) const = 0;
    /// World-space position.
    virtual Pos getPosition() const = 0;
    /// Throughput of the path up to this point (mean of the colour weight).
    virtual float getWeight() const = 0;
    /// Uniform random number in [0, 1) from the point's sampler.
    virtual float generateRandom() const = 0;
    virtual Vec2 generateRandom2() const = 0;
    /// Transmission of the shadow ray from the point to `target` for the given ray type.
    virtual Rgb shadowTransmission(const Pos& target, RayType type) const = 0;
    /// Number of bounces before this point (0 for camera rays).
    virtual int getRayDepth() const = 0;
    /// Position in the object's own space.
    virtual Pos getLocalCoords() const = 0;
    virtual UvwDerivatives dUvw(int channel) const = 0;
    /// Texture coordinates of a map channel (u, v, w; the fourth lane carries no value).
    virtual Pos getMapCoords(int channel) const = 0;
    /// Index of refraction of the medium the ray travels in.
    virtual float refractionIor() const = 0;
    /// Index of the hit primitive within its object, -1 when there is none.
    virtual std::int32_t getPrimitive() const = 0;
    virtual std::int64_t getPrimitiveId(PrimitiveIdType type) const = 0;
    virtual MeshComponentId getMeshComponentId() const = 0;
    /// Image position (in pixels) the point projects to.
    virtual Vec2 unprojectHitpoint() const = 0;
    virtual Pos getCameraPosition() const = 0;
    /// Node identity of the hit instance (null when none).
    virtual NodeId getInstanceData() const = 0;
    virtual const IInstance* getInstance() const = 0;
    /// Corner positions and corner normals of a triangle of the hit object.
    virtual void trianglePoints(int triangle, StaticArray<Pos, 3>& points, StaticArray<Pos, 3>& normals) const = 0;
    virtual BumpBase bumpBase(int channel) const = 0;
    /// World size of one pixel at the given distance from the camera.
    virtual float pixelToWorldRatio(float distance) const = 0;
    virtual AffineTm worldToObjectTm() const = 0;
    virtual AffineTm objectToWorldTm() const = 0;
    virtual const IMaterial* getMaterial() const = 0;
    /// Node identity of the scene node the hit object came from (null when none).
    virtual NodeId getSourceNode() const = 0;
    virtual Bbox getObjectBbox() const = 0;
    /// Position relative to the object's bounding box: 0 at its minimum corner, 1 at its maximum.
    virtual Pos getPositionRelativeToObj() const = 0;
    virtual int getThreadId() const = 0;
    /// Image position (in pixels) a world position projects to.
    virtual Vec2 unproject(const Pos& position) const = 0;
    /// The renderer's colour mapping applied to a colour.
    virtual Rgb colorMap(const Rgb& color) const = 0;
    /// The renderer's colour mapping undone, leaving out the excluded parts.
    virtual Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const = 0;
    virtual Bbox sceneBbox() const = 0;
    /// The scene's sun, or null when the scene has none.
    virtual const SunParamsSharedWithSky* getSunParams() const = 0;
    virtual const CameraData* getCameraData() const = 0;
    virtual Pixel getImageSize() const = 0;
    virtual const IGeometryGroup* getIGeomGroupData() const = 0;
    /// Time within the frame, 0 to 1.
    virtual float getTime() const = 0;

    // The queries below follow the 43 above.
    /// The closest surface along a ray from `origin` within `maxDistance`; geometry only (no material or
    /// map is evaluated). Surfaces nearer than the renderer's self-intersection distance are skipped.
    virtual Optional<ProbeHit> probe(const Pos& origin, const Dir& direction, float maxDistance) const = 0;
    /// Whether any surface lies along the ray within `maxDistance`; cheaper than probe.
    virtual bool probeAny(const Pos& origin, const Dir& direction, float maxDistance) const = 0;
    /// The hit triangle; empty off triangles (spheres, fractals, media, the environment).
    virtual Optional<TriangleHit> triangleHit() const = 0;

protected:
    IShadeContext() = default;
    IShadeContext(const IShadeContext&) = default;
    IShadeContext& operator=(const IShadeContext&) = default;
    ~IShadeContext() = default;
};

} // namespace Brivel::Halvet
