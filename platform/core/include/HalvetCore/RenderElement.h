#pragma once
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/String.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/Map.h"

namespace Brivel::Halvet {

/// Type codes of the render elements (see the README's table for what each holds).
namespace RenderElementType {
inline constexpr int ALBEDO = 1001;            // colour of one component at the first hit
inline constexpr int COMPONENTS = 1002;        // light through the listed components
inline constexpr int ALPHA = 1003;             // coverage
inline constexpr int UV = 1004;                // texture coordinates of the first hit
inline constexpr int LIGHTING = 1005;          // light reaching one component, before its colour
inline constexpr int LIGHT_SELECT = 1006;      // light of the listed lights and environments
inline constexpr int NORMALS = 1007;           // shading or geometry normal
inline constexpr int WORLD_POSITION = 1008;    // world-space position of the first hit
inline constexpr int BACKGROUND = 1009;        // environment seen by camera rays
inline constexpr int SHADOWS = 1010;           // direct light that shadows take away
inline constexpr int FACING_RATIO = 1011;      // cosine between the view ray and the shading normal
inline constexpr int AMBIENT_OCCLUSION = 1012; // unoccluded fraction of the hemisphere
inline constexpr int VELOCITY = 1013;          // motion over the shutter interval
inline constexpr int Z_DEPTH = 1014;           // camera distance mapped from [min, max] to [1, 0]
inline constexpr int LOCAL_POSITION = 1015;    // object-space position of the first hit
inline constexpr int ID = 1016;                // colour per primitive, group, instance, material or node
inline constexpr int TEXMAP = 1017;            // a map evaluated at the first hit
inline constexpr int DENOISED = 2000;          // the final image, denoised
inline constexpr int NOISE = 2002;             // estimated noise of the final image
} // namespace RenderElementType

/// A render element the frame buffer produces besides the final image.
struct RenderElementData {
    enum VelocityMode : int { WORLD = 0, CAMERA = 1 };
    enum IdType : int { PRIMITIVE = 0, GEOMETRY_GROUP = 1, INSTANCE = 2, MATERIAL = 3, SOURCE_NODE = 4 };
    /// The light sources a light-select element keeps.
    struct LightSelect {
        Stack<NodeId> nodes;     // scene nodes, in document order (duplicates kept)
        Stack<int> environments; // environment indices
    };

    virtual ~RenderElementData() = default;

    /// Type code (RenderElementType); empty until the reader stores it.
    Optional<int> type;
    /// The class name of the type code.
    Brivel::String className;
    Brivel::String instanceName;
    /// ZDepth: camera distances shown as 1 (minimal) to 0 (maximal).
    float minDistance = 0.f;
    float maxDistance = 100.f;
    /// AmbientOcclusion: rays per sample (below 1: the renderer's default).
    int intOption = 0;
    /// Texmap: the map, never empty for that type.
    SharedPtr<IMap> map;
    IdType idType = PRIMITIVE;
    /// Components: per component index 0..3 (diffuse, translucency, reflect, refract), direct and indirect light.
    std::uint8_t direct[4] = {0, 0, 0, 0};
    std::uint8_t indirect[4] = {0, 0, 0, 0};
    std::uint8_t emission = 0;
    std::uint8_t volumetricDirect = 0;
    std::uint8_t volumetricIndirect = 0;
    /// Lighting: component index 0..3.
    std::uint8_t componentByte = 0;
    /// Albedo: component index 0..4 (diffuse, translucency, reflect, refract, opacity).
    int component = 0;
    /// Normals: true for the shading normal, false for the geometry normal.
    bool shadingNormal = true;
    /// Denoised: blend from the noisy (0) to the fully denoised (1) image.
    float denoiseAmount = 1.f;
    /// Noise: relative to the pixel's brightness, scaled by the multiplier.
    bool relative = true;
    float multiplier = 1.f;
    /// Velocity: world or camera space, stored as velocity * multiplier + offset.
    VelocityMode velocityMode = WORLD;
    float velocityMultiplier = 1.f;
    float velocityOffset = 0.f;
    LightSelect lightSelect;
};

/// The type code of a render element class (empty for a name no class has); names compare without
/// letter case.
Optional<int> getRenderElementType(const Brivel::String& className);
/// The class name of a type code, or empty text for an unknown code.
Brivel::String getRenderElementClassName(int type);

} // namespace Brivel::Halvet
