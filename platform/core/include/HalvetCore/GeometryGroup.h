#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/AnimatedType.h"
#include "HalvetCore/Map.h"
#include "HalvetCore/Material.h"

namespace Brivel::Halvet {

/// Three floats: a map coordinate (u, v, w) or a packed normal.
struct Float3 {
    float x = 0, y = 0, z = 0;
    constexpr bool operator==(const Float3&) const = default;
};

/// A unit normal in two floats (the third is 0): (u.x * a, s * (u.y * a + 2), 0) with a = 1 / sqrt(1 + |u.z|)
/// and s the sign of u.z (+1 for zero). (0, 0, 0) stands for "no normal": the renderer then uses the
/// geometric normal.
using PackedNormal = Float3;

/// Packs a normal of any length; a zero or non-finite one gives the "no normal" value.
PackedNormal packNormal(double x, double y, double z);
/// Packs `count` normals given as (x, y, z) in place, four at a time: the values packNormal gives.
void packNormals(PackedNormal* normals, std::size_t count);
/// The unit normal, or (0, 0, 0) for "no normal".
Dir unpackNormal(const PackedNormal& n);

/// Base of the records the readers hand to IGeometryGroup::addPrimitive, which copies them.
struct IPrimitiveData {
    virtual ~IPrimitiveData() = default;
    int objectId = -1;
    int componentId = -1;
};

/// A triangle; every index is a zero-based position in the group's lists.
struct TriangleData final : IPrimitiveData {
    int materialId = -1;
    std::array<int, 3> vertices{-1, -1, -1};
    std::array<int, 3> normals{-1, -1, -1};
    std::array<int, 3> mapCoords{0, 0, 0};
    std::array<bool, 3> flags{true, true, true};
};

/// A unit sphere at the origin; the instance transform places and sizes it.
struct SphereData final : IPrimitiveData {
    int materialId = -1;
};

struct VolumeFractalData final : IPrimitiveData {
    enum class Type : int { Mandelbulb = 0, Mandelbox = 1, Texmap = 2 };
    int materialId = -1;
    Type type = Type::Mandelbulb;
    int iterations = 10;
    int powFactor = 8;
    float r = 0.5f;
    float s = 2.0f;
    float f = 1.0f;
    /// The density map of a "Texmap" fractal; no scene element sets it.
    SharedPtr<IMap> map;
    int rayMarchingSteps = 400;
    float stepScale = 0.25f;
    int refineSteps = 5;
    float bailout = 10.0f;
};

/// How one material slot displaces the geometry.
struct DisplacedTriangleData {
    struct Displacement {
        SharedPtr<IMap> map;
        float min = 0;
        float max = 0;
        float waterLevel = -std::numeric_limits<float>::infinity();
        bool enabled = false;
        bool keepContinuity = true;
        bool constant = true;
        bool vectorDisplacement = false;
        int mode = -1;
        Optional<float> limit;
    };
};

/// A triangle as the group keeps it: indices into the group's lists (vertices and normals of every sample,
/// map-coordinate indices) and the material id (a slot of the instance's material list).
struct TriangleRecord {
    std::array<int, 3> vertices{-1, -1, -1};
    std::array<int, 3> normals{-1, -1, -1};
    std::array<int, 3> mapCoords{0, 0, 0};
    int materialId = -1;
    /// The edges a wireframe shows: bit k for the edge from corner k to corner k + 1. A polygon split into
    /// triangles hides its diagonals.
    std::uint8_t visibleEdges = 0x7;
    constexpr bool operator==(const TriangleRecord&) const = default;
};

/// A hair strand as the group keeps it: its points are pointCount consecutive entries from firstPoint of the
/// group's strand point lists (the same range in every time sample). The material id selects a slot like a
/// triangle's; (u, v) is the map coordinate of its root; fileIndex its position among its file's strands.
struct StrandRecord {
    int firstPoint = 0;
    int pointCount = 0;
    int materialId = -1;
    float u = 0, v = 0;
    int fileIndex = 0;
    constexpr bool operator==(const StrandRecord&) const = default;
};

/// A point of a strand: its position and the strand's radius there.
struct StrandPoint {
    float x = 0, y = 0, z = 0, radius = 0;
    constexpr bool operator==(const StrandPoint&) const = default;
};

/// One placed copy of a geometry group: its transform and material sets.
class IInstance {
public:
    virtual ~IInstance() = default;
    /// Appends a slot; material ids follow the call order.
    virtual void addMaterial(const IMaterialSet& material) = 0;
};

/// One geometry group of the scene. The lists are per time sample where a sample is given; readers append
/// to them directly. A group is filled by one thread at a time.
class IGeometryGroup {
public:
    virtual ~IGeometryGroup() = default;

    virtual Stack<Pos>& getVertices(int sample) = 0;
    virtual Stack<PackedNormal>& getNormals(int sample) = 0;
    virtual Stack<Float3>& getMapCoords() = 0;
    /// A triangle's map-coordinate index t selects getMapCoords()[getMapCoordIndices()[t]].
    virtual Stack<int>& getMapCoordIndices() = 0;

    /// Strand points of a time sample, and the strands that use them (HGeo files bring them).
    virtual Stack<StrandPoint>& getStrandPoints(int sample) = 0;
    virtual Stack<StrandRecord>& getStrands() = 0;

    /// The triangles; addPrimitive of a TriangleData appends to it. Readers that fill it in parallel
    /// size it once and write distinct parts.
    virtual Stack<TriangleRecord>& getTriangles() = 0;
    virtual void setDisplacement(const Stack<DisplacedTriangleData::Displacement>& displacement) = 0;

    /// Copies a TriangleData, SphereData or VolumeFractalData.
    virtual void addPrimitive(const IPrimitiveData& primitive) = 0;
    /// Places a copy of the group; the result lives as long as the group.
    virtual IInstance* addInstance(const AnimatedType<AffineTm>& transform, const void* node, int flags) = 0;

    /// The number of time samples becomes segments + 1.
    virtual void setTimeSegments(int segments) = 0;
    /// Makes every sample as long as sample `from`, copying what the others lack from it.
    virtual void prepareSamples(int from) = 0;
};

} // namespace Brivel::Halvet
