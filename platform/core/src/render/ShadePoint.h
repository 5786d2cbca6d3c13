#pragma once
#include <array>
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet::Render {

enum class HitKind : std::uint8_t { Surface = 0, Environment = 1, Volume = 2, Shadow = 3 };

/// What a surface hit lies on.
enum class PrimitiveKind : int { Triangle = 0, Sphere = 1, Fractal = 2, Curve = 3 };

struct MeshDef;
struct SceneInfo;
struct SurfaceMaterial;
class Bsdf;
class Rng;

/// Everything known about one shading point; the material inputs are evaluated from it.
struct ShadePoint {
    HitKind hitKind = HitKind::Surface;
    RayType rayType = RayType::Direct;
    int rayDepth = 0;
    Pos rayOrigin;
    Dir rayDir{0, 0, 1};
    float time = 0.5f;
    /// A camera ray's position in the image (0..1, v downwards); negative for every other ray.
    Vec2 imagePosition{-1, -1};

    Pos position;
    Dir geometryNormal{0, 0, 1}; // faces the incoming ray
    Dir shadingNormal{0, 0, 1};  // faces the incoming ray, before bump
    Dir bumpedNormal{0, 0, 1};
    bool backside = false;
    float distance = 0;

    /// Map coordinates and their derivatives along the surface, per channel (channel 0 first). Read the
    /// coordinates with mapCoords: on a triangle they come from `uvwMesh` when asked; whoever sets uvw
    /// clears it.
    static constexpr int CHANNELS = 4;
    int channelCount = 0;
    const MeshDef* uvwMesh = nullptr;
    std::array<Pos, CHANNELS> uvw{};
    std::array<Dir, CHANNELS> dPdu{};
    std::array<Dir, CHANNELS> dPdv{};

    int group = -1;
    int instance = -1;
    /// The triangle, sphere or fractal, or on a curve the strand (in MeshDef::strands).
    int primitive = -1;
    PrimitiveKind primitiveKind = PrimitiveKind::Triangle;
    /// On a strand: its diameter at the point; rays leaving the point pass through the strand that far.
    float strandDiameter = 0;
    int materialId = 0;
    /// The scene's index of the material the instance shows here (SurfaceMaterial::index), -1 when none.
    int materialIndex = -1;
    NodeId node = nullptr;
    AffineTm objectToWorld;
    AffineTm worldToObject;
    /// Triangles only: the hit's weights of corners 1 and 2 and the edges the mesh shows (bit k: corner k
    /// to k + 1). A displaced piece reports the triangle it came from.
    bool onTriangle = false;
    float baryU = 0, baryV = 0;
    std::uint8_t visibleEdges = 0x7;
    Pos objectBoxMin, objectBoxMax;

    const SceneInfo* scene = nullptr;
    const SurfaceMaterial* material = nullptr;
    const Bsdf* bsdf = nullptr; // once the material's inputs are evaluated
    Rng* rng = nullptr;
    float weight = 1; // mean throughput of the path so far
    /// The path's ray counter, which probe rays asked from the point add to (null: not counted).
    std::uint64_t* rays = nullptr;
};

/// The point's map coordinates in a channel below its channelCount.
Pos mapCoords(const ShadePoint& sp, int channel);

} // namespace Brivel::Halvet::Render
