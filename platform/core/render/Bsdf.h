#pragma once
#include <array>

#include "Brivel/Math.h"
#include "render/Sampling.h"
#include "render/SceneDef.h"
#include "render/ShadePoint.h"

namespace Brivel::Halvet::Render {

/// The lobes of the native material, in the order of the components they feed.
enum class Lobe : int { Diffuse = 0, Translucency = 1, Reflect = 2, Refract = 3, Count = 4 };

struct BsdfSample {
    Dir wi;
    Rgb weight; // f * |cos| / pdf
    float pdf = 0;
    bool delta = false;
    bool transmission = false;
    /// The light enters the surface and leaves it elsewhere (counted as diffuse).
    bool subsurface = false;
    Lobe lobe = Lobe::Diffuse;
    /// The colour channel a dispersive refraction chose for the rest of the path, or -1.
    int channel = -1;
};

/// Per-lobe values of an evaluation (for the component outputs).
using LobeColors = std::array<Rgb, 4>;

/// The native material's scattering at one shading point, its inputs already evaluated.
class Bsdf {
public:
    /// Evaluates the material's inputs at the shading point (bump included: sp.bumpedNormal is set).
    void setup(const SurfaceMaterial& mtl, ShadePoint& sp);

    /// f * |cos wi| for a pair of directions (wo towards the viewer), with the pdf of sampling wi.
    Rgb eval(const Dir& wo, const Dir& wi, float& pdf, LobeColors* lobes = nullptr) const;
    /// uChannel picks the colour channel a dispersive refraction follows when none is chosen yet.
    bool sample(const Dir& wo, float uLobe, Vec2 u, BsdfSample& out, float uChannel = 0.5f) const;
    /// The colour channel the path follows after a dispersive refraction (-1: all of them).
    void setChannel(int channel) { mChannel = channel; }
    bool disperses() const { return mAbbe > 0 && !isBlackColor(mRefract); }
    /// Mean distance each colour channel travels under the surface.
    const Rgb& scatterDistances() const { return mScatterDist; }
    /// A plain white diffuse surface at the point (where subsurface light comes out).
    void setupLambert(const ShadePoint& sp);

    bool hasNonDelta() const { return mNonDelta; }
    bool isBlack() const { return mSumWeight <= 0; }
    GlassMode glassMode() const { return mGlass; }
    /// The colour that light passing straight through keeps (thin and hybrid glass in shadows).
    Rgb straightTransmission(const Dir& wo) const;
    /// Diffuse-like reflectance, for the albedo output.
    Rgb albedo() const { return mDiffuse + mSubsurface + mTransl + mCoatColor + mRefract; }
    /// The share of light each lobe takes (diffuse with subsurface, translucency, reflection, refraction).
    LobeColors lobeColors() const { return {mDiffuse + mSubsurface, mTransl, mCoatColor, mRefract}; }
    const Dir& normal() const { return mFrame.n; }

private:
    static constexpr std::size_t SUBSURFACE = 4; // the lobe slot of subsurface scattering
    float lobeProbability(Lobe l) const { return mProb[std::size_t(l)]; }
    Rgb coatFactor(float cosO) const;
    /// The refraction's reflectance at a facet (cosine cosI, eta = n_t / n_i).
    float refractionFresnel(float cosI, float eta) const;
    /// The refraction's index for the path's colour channel.
    float refractIor() const { return mChannel >= 0 && mChannel < 3 && mAbbe > 0 ? mChannelIor[mChannel] : mRefrIor; }

    Frame mFrame;
    Frame mAniso; // the reflection's frame, turned by the anisotropy's orientation
    Dir mGeomN;
    bool mBackside = false;
    Rgb mDiffuse, mTransl, mCoatColor, mRefract, mSubsurface;
    Rgb mScatterDist{1, 1, 1};
    float mCoatIor = 1, mRefrIor = 1;
    bool mFresnel = true;
    bool mCoated = false; // a reflect layer lies over the refraction
    float mAbbe = 0;
    std::array<float, 3> mChannelIor{1, 1, 1};
    int mChannel = -1;
    LobeShape mShape = LobeShape::Ggx;
    float mAx = 0, mAy = 0;       // reflection roughness (anisotropic)
    float mRefrAlpha = 0;         // refraction roughness
    GlassMode mGlass = GlassMode::Hybrid;
    std::array<float, 5> mProb{}; // the four lobes, then subsurface
    float mSumWeight = 0;
    bool mNonDelta = false;
    Rgb mBaseScale{1, 1, 1}; // (1 - coat) at wo, applied to the lobes under the coat
};

/// Fresnel reflectance of a dielectric for the cosine on the incident side and eta = n_t / n_i.
float fresnelDielectric(float cosI, float eta);

/// Index of refraction at the red, green and blue wavelengths of a glass with index ior (at the
/// yellow line) and the given Abbe number, by Cauchy's formula.
std::array<float, 3> dispersedIor(float ior, float abbe);

/// Roughness from a glossiness in [0, 1] (1 = mirror).
float glossinessToAlpha(float glossiness);

} // namespace Brivel::Halvet::Render
