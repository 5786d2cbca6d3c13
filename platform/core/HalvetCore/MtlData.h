#pragma once
// The material records the reader fills and the core makes materials and media from. Each
// createMaterial()/createMedium() returns an object that keeps a full copy of the record (read it
// back with recordOf<Record>(), HalvetCore/Material.h); the record itself is left unchanged.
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

/// A window through which the environment lights the scene.
struct EnviroPortalMtlData {
    static constexpr MaterialKind KIND = MaterialKind::EnviroPortal;
    SharedPtr<IMaterial> createMaterial() const;
    bool operator==(const EnviroPortalMtlData&) const = default;
};

} // namespace Brivel::Halvet
