#pragma once
// The renderer's own description of a scene: what the core's records compile into before rendering.
#include <array>
#include <cstdint>
#include <limits>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/CameraData.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/GeometryGroup.h"
#include "HalvetCore/MtlData.h"
#include "HalvetCore/SunData.h"
#include "render/IesProfile.h"
#include "render/Lens.h"
#include "render/PixelFilter.h"
#include "render/Texture.h"
#include "render/media/MediumMaterial.h"

namespace Brivel::Halvet {
class IInstance;
class IGeometryGroup;
class IMaterial;
} // namespace Brivel::Halvet

namespace Brivel::Halvet::Render {

// ---- geometry -------------------------------------------------------------------------------------------

/// One set of map coordinates: a coordinate list and, per triangle, the indices of its three corners.
struct MapChannel {
    Stack<Pos> coords;
    Stack<std::array<std::uint32_t, 3>> faces;
};

/// A hair strand: pointCount points (at least 2) from firstPoint of MeshDef::strandPoints, root first.
struct StrandDef {
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    int materialId = 0;
    /// Map coordinate of the root.
    float u = 0, v = 0;
    /// Its index among its file's strands, for the strand maps and id outputs.
    std::int64_t primitiveId = 0;
};

/// The triangles of one geometry group, with one position list per time sample (all of equal length).
struct MeshDef {
    Stack<Stack<Pos>> positions;
    Stack<std::array<std::uint32_t, 3>> triangles;
    /// Optional shading normals: per time sample a list, and per triangle the indices of its corners.
    Stack<Stack<Dir>> normals;
    Stack<std::array<std::uint32_t, 3>> normalFaces;
    Stack<int> materialIds; // per triangle; empty = all 0
    Stack<MapChannel> channels;
    Stack<std::int64_t> primitiveIds; // per triangle, for id outputs; empty = the triangle's index
    /// Hair strands: per time sample the points (x, y, z, radius in w), and the strands that use them.
    Stack<Stack<Vec4>> strandPoints;
    Stack<StrandDef> strands;
    /// Per triangle, the edges drawn as wire (bit k: corner k to k + 1); empty = all.
    Stack<std::uint8_t> visibleEdges;
    /// Per triangle after displacement: the object-space corners of the triangle it came from (first time
    /// sample); empty when nothing was displaced.
    Stack<std::array<Pos, 3>> sourceCorners;

    int timeSamples() const { return positions.empty() ? 0 : int(positions.size()); }
};

/// A sphere of radius 1 around the object-space origin.
struct SphereDef {
    int materialId = 0;
};

/// A fractal surface in the object-space cube [-1.5, 1.5]^3, found by marching its distance estimate.
struct FractalDef {
    using Type = VolumeFractalData::Type;
    Type type = Type::Mandelbulb;
    int materialId = 0;
    int iterations = 10;
    int powFactor = 8;
    float r = 0.5f, s = 2.f, f = 1.f;
    int rayMarchingSteps = 400;
    SharedPtr<const ITexture> map; // Texmap: density from the map
};

/// How the triangles of one material id are displaced.
struct DisplacementDef {
    /// Empty: the triangles stay as they are.
    SharedPtr<const ITexture> map;
    float min = 0, max = 0;
    /// Displacement below this level is raised to it.
    float waterLevel = -std::numeric_limits<float>::infinity();
    /// Neighbouring triangles share the vertices of their common edges and move them along one
    /// averaged normal, so the surface does not tear.
    bool keepContinuity = true;
};

struct GroupDef {
    const IGeometryGroup* source = nullptr;
    MeshDef mesh;
    /// Per material id, clamped like the material slots; empty: nothing displaces.
    Stack<DisplacementDef> displacement;
    Stack<SphereDef> spheres;
    Stack<FractalDef> fractals;
};

// ---- materials ------------------------------------------------------------------------------------------

/// Where the anisotropy's direction comes from: the object's x axis, or a map channel's u direction.
using AnisoMode = NativeMtlData::Reflect::AnisoMode;

/// Bits of the native material's BSDF flags.
namespace BsdfFlag {
/// Reflection keeps its colour at every angle instead of following the Fresnel curve.
inline constexpr std::uint8_t NO_FRESNEL = 1;
/// The lobes under the reflection get only the light the reflection leaves (set by default).
inline constexpr std::uint8_t CONSERVE_ENERGY = 16;
} // namespace BsdfFlag

/// How light spreads under a surface from where it entered: one exponential per distance, or a diffusion
/// profile (a sum of two exponentials that reaches further).
enum class SubsurfaceProfileShape { Exponential = 0, Diffusion = 1 };

/// One reflection layer of the skin material: colour times a dielectric Fresnel term, at a glossiness.
struct ReflectionLayerDef {
    Param color{0.f};
    Param ior{1.4f};
    Param glossiness{0.5f};
};

/// One scattering layer of the skin material: its share of the profile, its colour and mean distance.
struct ScatterLayerDef {
    Param color{1.f};
    Param radius{1.f};
    Param weight{1.f};
};

/// What the shadow catcher shows and how it is laid over the plate.
struct ShadowCatcherDef {
    using Shading = ShadowCatcherMtlData::ShadingMode;
    using Projection = ShadowCatcherMtlData::ProjectMode;
    Shading shading = Shading::Final;
    Projection projection = Projection::Backplate;
    /// The catcher's maps read screen coordinates.
    bool projectAllMaps = true;
    float shadowAmount = 1.f;
    /// What reflections and bounces see of the catcher, when given.
    Param offscreen{0.f};
    bool offscreenGiven = false;
};

/// What the BSDF makes of a material's constants alone, worked out when its scene is set (Bsdf::prepare).
/// It holds for the object it was made for: copies and assignments do not carry it, so a copy, or a material
/// assigned over, is set up from its own fields at each hit; a material changed field by field after its scene
/// was set takes effect when it is set again.
struct BsdfPreset {
    BsdfPreset() = default;
    BsdfPreset(const BsdfPreset&) {}
    BsdfPreset& operator=(const BsdfPreset&) {
        shape = Shape::Unprepared;
        return *this;
    }

    /// The set-up a material takes (Unprepared: found from its fields at each hit); ZeroLobes with a constant
    /// diffuse colour comes with its fields below.
    enum class Shape : std::uint8_t { Unprepared, General, PlainDiffuse, ZeroLobes, ConstantDiffuse };
    Shape shape = Shape::Unprepared;
    bool fresnel = true;
    GlassMode glass = GlassMode::Hybrid;
    BsdfLobeType type = BsdfLobeType::Ggx;
    Rgb diffuse{0, 0, 0};
    float share = 0, sum = 0, abbe = 0;
};

struct SurfaceMaterial {
    enum class Kind { Native, Layered, Portal, ShadowCatcher, Skin, Hair };
    Kind kind = Kind::Native;
    const IMaterial* source = nullptr;
    /// Given once per material in the order the scene compiles them.
    int index = -1;

    Param opacity{1.f};
    Param diffuse{0.f};
    Param translucencyColor{0.f};
    Param translucencyLevel{0.f};
    Param reflectColor{0.f};
    Param reflectGlossiness{1.f};
    Param reflectIor{1.f};
    Param anisotropy{0.5f};
    Param anisoRotation{0.f};
    /// Microfacet distribution of the reflection: Phong (round, whatever the anisotropy), Ward
    /// (Beckmann), Ashikhmin (anisotropic Phong), Ggx (the longest tail).
    BsdfLobeType bsdfType = BsdfLobeType::Ggx;
    AnisoMode anisoMode = AnisoMode::Object;
    int anisoMappingChannel = 0;
    Param refractColor{0.f};
    Param refractGlossiness{1.f};
    Param refractIor{1.f};
    /// Abbe number of the refraction (lower disperses more); 0: no dispersion.
    float abbe = 0;
    GlassMode glassMode = GlassMode::Hybrid;
    /// Share of the diffuse light that scatters under the surface, and how: the colour it comes
    /// out with, the colour that travels furthest and the mean distance travelled (scene units).
    Param subsurfaceLevel{0.f};
    Param subsurfaceColor{0.f};
    Param scatterColor{0.f};
    Param scatterRadius{1.f};
    std::uint8_t bsdfFlags = BsdfFlag::CONSERVE_ENERGY;
    AlphaInteraction alphaInteraction = AlphaInteraction::Default;

    Param emission{0.f};
    float emissionGlossiness = 0;
    bool emissionTwoSided = false;
    bool emissionSampled = true;
    /// The emitted light counts for the shadows on shadow catchers.
    bool emissionCatcherLight = false;
    ExcludedNodes emissionIncludeExclude;
    IesProfile emissionIes;
    /// The medium inside the surface, entered and left by refraction.
    MediumMaterial medium;

    SharedPtr<const ITexture> bump;
    /// Seen instead of the background by camera rays that pass this surface; evaluated per ray kind.
    SharedPtr<const ITexture> bgOverride;

    // Skin: two reflection layers (the first on top) over the skin colour, of which sssFraction scatters
    // under the surface through up to three layers; every layer's radius is scaled by skinRadiusScale.
    std::array<ReflectionLayerDef, 2> skinReflection;
    std::array<ScatterLayerDef, 3> skinScatter;
    Param skinColor{0.f};
    Param sssFraction{1.f};
    float skinRadiusScale = 1.f;
    // Hair: a fibre (README, hair material); opacity and bump as above.
    struct HairInputs {
        Param tint{1.f}, diffuse{0.f}, ior{1.55f}, glossiness{0.5f}, softness{1.f}, colorlessGlossiness{0.f};
        Param highlightShift{0.4f}, melanin{0.5f}, pheomelanin{0.f}, colorlessSpecular{1.f}, coloredSpecular{1.f};
        Param transmission{1.f}, glint{0.2f};
        float melaninRandomization = 0.f;
        float giSimplification = 0.5f;
    } hair;
    SubsurfaceProfileShape skinProfile = SubsurfaceProfileShape::Exponential;

    // Shadow catcher: emission and the reflect parameters above are its own, with bump.
    ShadowCatcherDef catcher;

    // Layered: the layers over the base, in order, each weighted by its mono.
    SharedPtr<const SurfaceMaterial> base;
    struct Layer {
        SharedPtr<const SurfaceMaterial> material;
        Param weight;
    };
    Stack<Layer> layers;

    mutable BsdfPreset bsdfPreset;

    bool emits() const { return kind == Kind::Native && (emission.texture || !isBlack(emission.constant)); }
    /// The same light at every point and in every direction (the side aside): constant, neither glowing
    /// towards the normal nor following a profile.
    bool uniformEmission() const { return emission.isConstant() && !(emissionGlossiness > 0) && emissionIes.empty(); }

private:
    static bool isBlack(const Rgb& c) { return c.x <= 0 && c.y <= 0 && c.z <= 0; }
};

/// What one material id of an instance shows to each ray kind; an unset slot falls back to the first,
/// a disabled kind does not see the surface at all.
struct MaterialSlots {
    std::array<SharedPtr<const SurfaceMaterial>, 4> slots;
    std::array<bool, 4> enabled{true, true, true, true};

    const SurfaceMaterial* forRay(RayType kind) const {
        const int k = int(kind);
        if (!enabled[std::size_t(k)]) return nullptr;
        if (slots[std::size_t(k)]) return slots[std::size_t(k)].get();
        return slots[0].get();
    }
};

/// The slot of a material id among `count` slots (count > 0): ids past the end, and negative ones, use the last.
inline std::size_t materialSlot(int materialId, std::size_t count) {
    return materialId >= 0 && std::size_t(materialId) < count ? std::size_t(materialId) : count - 1;
}

/// A placed copy of a group: transform samples spread evenly over the frame (one = static).
struct InstanceDef {
    const IInstance* source = nullptr;
    int group = 0;
    Stack<AffineTm> transforms{AffineTm()};
    NodeId node = nullptr;
    Stack<MaterialSlots> materials;
};

// ---- camera ---------------------------------------------------------------------------------------------

enum class CameraKind { Ortho = 0, Perspective = 1, Spherical = 2, Cylindrical = 3, Cubemap = 4, Fisheye = 5 };
enum class FisheyeFormat { Circular = 0, Cropped = 1, Fullframe = 2, Manual = 3 };

/// A camera placement at one time sample.
struct CameraPlacement {
    Pos origin{0, 0, 0};
    Dir forward{0, 1, 0};
    Dir up{0, 0, 1};
    /// Explicit image-plane vectors (right, up), used instead of forward x up when set.
    Optional<std::array<Dir, 2>> imagePlane;
};

/// Side-by-side stereo: the left half of the frame is the left eye's view, the right half the right eye's.
struct StereoDef {
    bool enabled = false;
    float eyeSeparation = 0.065f;
    float frontOffset = 0;         // the eyes stand this far in front of the camera
    float convergenceDistance = 0; // the two views meet at this distance; 0: parallel views
};

struct CameraDef {
    CameraKind kind = CameraKind::Perspective;
    Stack<CameraPlacement> placements; // spread over the frame; none: the default placement
    float fov = 0.8f;                  // horizontal, radians
    Stack<float> orthoWidth{1.f};
    float cylindricalHeight = 1.f;
    float fisheyeFov = PI;
    float fisheyeMappingFactor = 0.f;
    FisheyeFormat fisheyeFormat = FisheyeFormat::Circular;
    bool fisheyeClampToFov = true;
    float fisheyeSensorWidth = 36.f;
    float fisheyeFocalLength = 8.f;
    float aspectRatio = 1.f; // width / height of the full view
    Vec2 regionStart{0, 0};  // part of the full view the image shows, as fractions
    Vec2 regionEnd{1, 1};
    bool dof = false;
    float apertureRadius = 0; // scene units
    float focusDistance = 10;
    float shutterOpen = 0, shutterClose = 1;
    // Lens effects.
    Aperture aperture;
    float vignetting = 0;
    float distortionAmount = 0;  // cubic
    DistortionMap distortionMap; // used instead of the cubic distortion when given
    StereoDef stereo;
};

// ---- lights ---------------------------------------------------------------------------------------------

struct SunDef {
    bool enabled = false;
    Dir direction{0, 0, 1}; // towards the sun
    Rgb radiance{1, 1, 1};  // irradiance on a surface facing it, divided by pi
    float cosHalfAngle = 0.99998918f;
    bool visibleDirect = true, visibleReflect = true, visibleRefract = true;
    NodeId node = nullptr;
    ExcludedNodes includeExclude;
    /// The sky tints the sun's light: its colour takes the hue of the lighting environment's upper half.
    bool skyTint = false;
    Dir up{0, 0, 1};
};

/// An environment: a colour or map looked up by direction.
struct EnvironmentDef {
    int index = 0;
    Param value;
};

// ---- outputs --------------------------------------------------------------------------------------------

enum class ElementKind {
    Albedo,        // colour of one component at the first hit
    Components,    // light through the listed components
    Alpha,         // coverage
    MapCoords,     // map coordinates of the first hit
    Lighting,      // light reaching one component, before its colour
    LightSelect,   // light of the listed lights and environments
    Normals,       // shading or geometry normal
    WorldPosition, // world-space position of the first hit
    Background,    // environment seen by camera rays
    Shadows,       // direct light that shadows take away
    FacingRatio,   // cosine between the view ray and the shading normal
    AmbientOcclusion,
    Velocity,
    Depth,         // camera distance from [min, max] to [1, 0]
    LocalPosition, // object-space position of the first hit
    Ids,
    Texmap,
    Beauty, // the final image again (the denoised output starts from it)
    Noise,  // the final image squared, from which the frame buffer estimates its noise
};

/// Components of the native material, as the outputs number them.
enum class Component { Diffuse = 0, Translucency = 1, Reflect = 2, Refract = 3, Opacity = 4, Volumetric = 5 };

struct ElementDef {
    ElementKind kind = ElementKind::Beauty;
    float minDistance = 0, maxDistance = 100;
    bool shadingNormals = true;
    enum class IdKind { Primitive = 0, GeometryGroup = 1, Instance = 2, Material = 3, SourceNode = 4 };
    IdKind idKind = IdKind::Primitive;
    SharedPtr<const ITexture> map;
    std::array<bool, 4> direct{false, false, false, false};
    std::array<bool, 4> indirect{false, false, false, false};
    bool emission = false;
    bool volumetricDirect = false, volumetricIndirect = false;
    int component = 0;
    int channel = 0;
    int rays = 1;
    bool cameraVelocity = false;
    float velocityMultiplier = 1, velocityOffset = 0;
    Stack<NodeId> lightNodes;
    Stack<int> lightEnvironments;
};

// ---- the whole ------------------------------------------------------------------------------------------

struct RenderSettings {
    int width = 64, height = 64;
    int maxDepth = 8;
    std::uint64_t seed = 0;
    float exposure = 0; // stops
    /// Pass k of a pixel takes point k of the pixel's scrambled low-discrepancy sequence; off, every pass
    /// draws independent numbers (the benchmarks compare the two).
    bool lowDiscrepancy = true;
    /// How a pass's sample is placed around the pixel's centre (the benchmarks compare the filters).
    PixelFilter pixelFilter = PixelFilter::Box;
};

struct SceneDef {
    Stack<GroupDef> groups;
    Stack<InstanceDef> instances;
    CameraDef camera;
    SunDef sun;
    Stack<EnvironmentDef> environments;
    Stack<ElementDef> elements;
    /// The medium that fills the scene's bounds outside every other medium.
    MediumMaterial globalMedium;
    RenderSettings settings;
    /// The core's records the scene came from, for maps that ask for them (empty for the renderer's own scenes).
    Optional<CameraData> coreCamera;
    Optional<SunParamsSharedWithSky> coreSun; // empty without a sun
};

} // namespace Brivel::Halvet::Render
