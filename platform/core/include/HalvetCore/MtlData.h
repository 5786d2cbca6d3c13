#pragma once
// The material records the reader fills and the core makes materials and media from. Each
// createMaterial()/createMedium() returns an object that keeps a full copy of the record (read it
// back with recordOf<Record>(), HalvetCore/Material.h); the record itself is left unchanged.
#include <array>
#include <cstdint>
#include <limits>

#include "Brivel/Common.h"
#include "Brivel/Ies.h"
#include "Brivel/String.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/Material.h"
#include "HalvetCore/RaySwitcherMap.h"

namespace Brivel::Halvet {

/// Reflection lobe shape.
enum class BsdfLobeType : std::uint8_t { Phong = 0, Ward = 1, Ashikhmin = 2, Ggx = 3 };
/// How refraction is traced: full caustics, as a thin sheet, or caustics only where they are cheap.
enum class GlassMode : std::uint8_t { Caustics = 0, Thin = 1, Hybrid = 2 };
/// How light spreads under a surface: exponential profiles, or a diffusion profile.
enum class BssrdfType : std::uint8_t { Directional = 0, Diffusion = 1 };
/// How the opacity's alpha is treated: as given, or as fully white / black.
enum class AlphaInteraction : std::uint8_t { Default = 0, White = 1, Black = 2 };

/// The common head of the surface records.
struct SharedMtlData {
    /// 1 is fully opaque.
    ColorOrMap opacity{Rgb(1, 1, 1)};
    /// Display name; the reader never sets it.
    String name = "Material";
    bool operator==(const SharedMtlData&) const = default;
};

/// Light given off by a surface.
struct EmissionData {
    /// Emitted radiance.
    ColorOrMap color;
    /// 0 emits diffusely; towards 1 the emission narrows around the normal.
    float glossiness = 0.f;
    /// Emits from both sides instead of the front only.
    bool twoSided = false;
    /// Sharpens the profile's falloff.
    bool iesSharpness = false;
    /// Offset of the profile's centre from the surface point (fourth lane 0).
    Dir iesOffset{0, 0, 0};
    /// The photometric profile; empty: no profile.
    SharedPtr<const IesLight> iesProfile;
    /// Orientation of the profile: an orthonormal 3x3 part (rows of the transform); the fourth
    /// column is what the orthonormalisation left of the written offset (close to 0).
    AffineTm iesOrientation = AFFINETM_IDENTITY;
    /// Scene nodes the emitted light includes or excludes (an empty exclude list lights everything).
    ExcludedNodes includeExclude;
    /// The surface is not sampled as a light (it still emits when hit).
    bool disableSampling = false;
    /// Lights shadow-catcher surfaces.
    bool shadowcatcherIlluminator = false;
    bool emitPhotons = true;
    bool operator==(const EmissionData&) const = default;
};

/// A participating medium.
struct MediumData {
    enum class TextureMappingMode : std::uint8_t { Mapping2D = 0, Mapping3D = 1 };

    /// Colour light tends to after attenuationDist inside the medium; black attenuates nothing.
    ColorOrMap attenuationColor;
    ColorOrMap emissionColor;
    ColorOrMap scatteringAlbedo;
    /// Distance at which the attenuation reaches attenuationColor.
    float attenuationDist = 0.f;
    float emissionDist = 0.f;
    /// Phase function asymmetry, -1 (back) .. 1 (forward).
    float meanCosine = 0.f;
    bool singleScatteringOnly = false;
    /// How the colours' maps are sampled inside the volume: with the surface coordinates or in 3D.
    TextureMappingMode mappingMode = TextureMappingMode::Mapping2D;
    /// Ray-marching step.
    float stepSize = 1.f;

    SharedPtr<IMedium> createMedium() const;
    bool operator==(const MediumData&) const = default;
};

/// The renderer's general surface material.
struct NativeMtlData : SharedMtlData {
    static constexpr MaterialKind KIND = MaterialKind::Native;

    struct Subsurface {
        /// Weight of subsurface scattering against diffuse.
        ColorOrMap level;
        /// Surface colour of the scattering; the reader copies the diffuse colour into it.
        ColorOrMap color{Rgb(0.95f, 0.65f, 0.36f)};
        ColorOrMap scatterColor{Rgb(1.f, 0.35f, 0.2f)};
        /// Mean free path, scene units.
        ColorOrMap radius{Rgb(1, 1, 1)};
        bool operator==(const Subsurface&) const = default;
    };
    struct Refract {
        ColorOrMap glossiness{Rgb(1, 1, 1)};
        /// Index of refraction; a constant is never below 1 (the reader inverts one below 1).
        ColorOrMap ior{Rgb(1, 1, 1)};
        /// Abbe number, 10..100; unset: no dispersion.
        Optional<float> dispersion;
        GlassMode glassMode = GlassMode::Hybrid;
        bool operator==(const Refract&) const = default;
    };
    struct Reflect {
        enum class AnisoMode : std::uint8_t { Object = 0, UVW = 1 };
        ColorOrMap glossiness{Rgb(1, 1, 1)};
        /// 0.5 is isotropic.
        ColorOrMap anisotropy{Rgb(0.5f, 0.5f, 0.5f)};
        /// Rotation of the anisotropy, as written (no unit conversion).
        ColorOrMap anisoRotation;
        /// Fresnel index of refraction; a constant is never below 1.
        ColorOrMap ior{Rgb(1, 1, 1)};
        BsdfLobeType bsdfType = BsdfLobeType::Ggx;
        /// Orientation of the anisotropy: from the object's axes or from a map channel's directions.
        AnisoMode anisoMode = AnisoMode::Object;
        std::int32_t anisoMappingChannel = 0;
        bool operator==(const Reflect&) const = default;
    };

    ColorOrMap diffuseColor;
    ColorOrMap translucencyColor;
    ColorOrMap reflectColor;
    ColorOrMap refractColor;
    ColorOrMap translucencyLevel;
    Subsurface subsurface;
    Refract refract;
    Reflect reflect;
    EmissionData emission;
    /// Bump map; empty: no bump.
    SharedPtr<IMap> bumpMap;
    AlphaInteraction alphaInteraction = AlphaInteraction::Default;
    /// What rays of each type see behind the surface instead of the scene; empty: no override.
    SharedPtr<RaySwitcherMap> bgOverride;
    /// BSDF flag bits, stored as read.
    std::uint8_t bsdfFlags = 16;
    /// The medium inside the surface (every native material has one).
    SharedPtr<IMedium> medium;

    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const NativeMtlData&) const = default;
};

/// Hair fibres: a coloured core under a cuticle. The settings are handed on as read; the renderer
/// keeps its index of refraction and pigment amounts in range (README, hair material).
struct HairMtlData : SharedMtlData {
    static constexpr MaterialKind KIND = MaterialKind::Hair;

    ColorOrMap tint{Rgb(1, 1, 1)};
    ColorOrMap diffuseColor;
    ColorOrMap ior{Rgb(1.55f, 1.55f, 1.55f)};
    ColorOrMap glossiness{Rgb(0.5f, 0.5f, 0.5f)};
    ColorOrMap softness{Rgb(1, 1, 1)};
    ColorOrMap colorlessGlossiness;
    ColorOrMap highlightShift{Rgb(0.4f, 0.4f, 0.4f)};
    ColorOrMap melanin{Rgb(0.5f, 0.5f, 0.5f)};
    ColorOrMap pheomelanin;
    /// 0..1: how far each strand's melanin strays from the set amount.
    float melaninRandomization = 0.f;
    ColorOrMap colorlessSpecular{Rgb(1, 1, 1)};
    ColorOrMap coloredSpecular{Rgb(1, 1, 1)};
    ColorOrMap transmission{Rgb(1, 1, 1)};
    ColorOrMap glintStrength{Rgb(0.2f, 0.2f, 0.2f)};
    /// Bump map; empty: no bump.
    SharedPtr<IMap> bumpMap;
    /// 0..1: the share of the fibre replaced by a diffuse approximation after the first bounce.
    float giSimplification = 0.5f;
    /// Not read from XML.
    std::uint32_t reserved = 0;

    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const HairMtlData&) const = default;
};

/// Materials stacked over a base, each layer weighted.
struct LayeredMtlData {
    static constexpr MaterialKind KIND = MaterialKind::Layered;
    struct MtlEntry {
        /// Empty: the layer is skipped.
        SharedPtr<IMaterial> material;
        ColorOrMap weight;
        bool operator==(const MtlEntry&) const = default;
    };
    /// Empty: the base is invisible.
    SharedPtr<IMaterial> base;
    /// In document order, the first lowest.
    Stack<MtlEntry> layers;

    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const LayeredMtlData&) const = default;
};

/// A surface that shows what lies behind it (the background, the environment or black) darkened by the
/// shadows that fall on it, for laying rendered objects over a photograph.
struct ShadowCatcherMtlData : SharedMtlData {
    static constexpr MaterialKind KIND = MaterialKind::ShadowCatcher;

    /// Final: the catcher with its shadows; Composite: only what it adds over the plate (for laying the
    /// image over the background); FinalNoAlpha: Final with alpha 1.
    enum class ShadingMode : std::uint8_t { Final = 1, Composite = 2, FinalNoAlpha = 3 };
    /// What the catcher shows: the background at the pixel, the environment along the ray, or black.
    enum class ProjectMode : std::uint8_t { Backplate = 0, Environment = 1, None = 2 };

    struct Reflect {
        ColorOrMap color;
        /// Fresnel index of refraction, as read.
        ColorOrMap ior{Rgb(1, 1, 1)};
        ColorOrMap glossiness{Rgb(1, 1, 1)};
        bool operator==(const Reflect&) const = default;
    };

    ShadingMode shadingMode = ShadingMode::Final;
    ProjectMode projectionMode = ProjectMode::Backplate;
    /// The catcher's own maps read screen coordinates, so that they line up with the plate.
    bool projectAllMaps = true;
    ColorOrMap emission;
    /// How much the shadows darken, as read (the core clamps what it applies).
    float shadowAmount = 1.f;
    Reflect reflect;
    /// Stored as read; it means nothing to the core.
    std::uint8_t flags = 16;
    /// Bump map; empty: no bump.
    SharedPtr<IMap> bumpMap;
    /// What reflections and bounces see of the catcher, when offscreenOverrideGiven.
    ColorOrMap offscreenOverride;
    bool offscreenOverrideGiven = false;

    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const ShadowCatcherMtlData&) const = default;
};

/// Skin: two reflection layers over a diffuse lobe and subsurface scattering of up to three layers.
struct SkinMtlData : SharedMtlData {
    static constexpr MaterialKind KIND = MaterialKind::Skin;

    struct SubsurfaceLayer {
        ColorOrMap scatterColor;
        /// Mean distance, scene units, before sssRadiusScale.
        ColorOrMap radius;
        /// Share of this layer in the profile.
        ColorOrMap weight{Rgb(1, 1, 1)};
        bool operator==(const SubsurfaceLayer&) const = default;
    };
    struct ReflectionLayer {
        ColorOrMap color;
        /// Fresnel index of refraction, as read.
        ColorOrMap ior{Rgb(1.4f, 1.4f, 1.4f)};
        ColorOrMap glossiness{Rgb(0.5f, 0.5f, 0.5f)};
        bool operator==(const ReflectionLayer&) const = default;
    };
    static constexpr int SUBSURFACE_LAYERS = 3;
    static constexpr int REFLECTION_LAYERS = 2;

    ColorOrMap skinColor{Rgb(0.560784f, 0.27451f, 0.160784f)};
    /// Multiplies every layer's radius, as read.
    float sssRadiusScale = 1.f;
    /// Share of the light under the reflections that scatters under the surface (the rest is diffuse).
    ColorOrMap sssFraction{Rgb(1, 1, 1)};
    BssrdfType sssMode = BssrdfType::Directional;
    std::array<SubsurfaceLayer, SUBSURFACE_LAYERS> subsurface{
        SubsurfaceLayer{ColorOrMap(Rgb(0.521569f, 0.635294f, 0.666667f)), ColorOrMap(Rgb(0.75f, 0.75f, 0.75f)),
                        ColorOrMap(Rgb(1, 1, 1))},
        SubsurfaceLayer{ColorOrMap(Rgb(0.439216f, 0.156863f, 0.0784314f)), ColorOrMap(Rgb(1.5f, 1.5f, 1.5f)),
                        ColorOrMap(Rgb(1, 1, 1))},
        SubsurfaceLayer{ColorOrMap(Rgb(0.439216f, 0.0784314f, 0.0196078f)), ColorOrMap(Rgb(4, 4, 4)),
                        ColorOrMap(Rgb(1, 1, 1))}};
    /// Layer 0 lies over layer 1.
    std::array<ReflectionLayer, REFLECTION_LAYERS> reflection{
        ReflectionLayer{ColorOrMap(Rgb(1, 1, 1)), ColorOrMap(Rgb(1.4f, 1.4f, 1.4f)), ColorOrMap(Rgb(0.5f, 0.5f, 0.5f))},
        ReflectionLayer{ColorOrMap(Rgb(0, 0, 0)), ColorOrMap(Rgb(1.4f, 1.4f, 1.4f)),
                        ColorOrMap(Rgb(0.5f, 0.5f, 0.5f))}};
    /// Bump map; empty: no bump.
    SharedPtr<IMap> bumpMap;

    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const SkinMtlData&) const = default;
};

/// A window through which the environment lights the scene.
struct EnviroPortalMtlData {
    static constexpr MaterialKind KIND = MaterialKind::EnviroPortal;
    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const EnviroPortalMtlData&) const = default;
};

} // namespace Brivel::Halvet
