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
    Lobe lobe = Lobe::Diffuse;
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
    bool sample(const Dir& wo, float uLobe, Vec2 u, BsdfSample& out) const;

    bool hasNonDelta() const { return mNonDelta; }
    bool isBlack() const { return mSumWeight <= 0; }
    GlassMode glassMode() const { return mGlass; }
    /// The colour that light passing straight through keeps (thin and hybrid glass in shadows).
    Rgb straightTransmission(const Dir& wo) const;
    /// Diffuse-like reflectance, for the albedo output.
    Rgb albedo() const { return mDiffuse + mTransl + mCoatColor + mRefract; }
    /// The share of light each lobe takes (diffuse, translucency, reflection, refraction).
    LobeColors lobeColors() const { return {mDiffuse, mTransl, mCoatColor, mRefract}; }
    const Dir& normal() const { return mFrame.n; }

private:
    float lobeProbability(Lobe l) const { return mProb[std::size_t(l)]; }
    Rgb coatFactor(float cosO) const;

    Frame mFrame;
    Dir mGeomN;
    bool mBackside = false;
    Rgb mDiffuse, mTransl, mCoatColor, mRefract;
    float mCoatIor = 1, mRefrIor = 1;
    float mAx = 0, mAy = 0;       // reflection roughness (anisotropic)
    float mRefrAlpha = 0;         // refraction roughness
    GlassMode mGlass = GlassMode::Hybrid;
    std::array<float, 4> mProb{};
    float mSumWeight = 0;
    bool mNonDelta = false;
    Rgb mBaseScale{1, 1, 1}; // (1 - coat) at wo, applied to the lobes under the coat
};

/// Fresnel reflectance of a dielectric for the cosine on the incident side and eta = n_t / n_i.
float fresnelDielectric(float cosI, float eta);

/// Roughness from a glossiness in [0, 1] (1 = mirror).
float glossinessToAlpha(float glossiness);

} // namespace Brivel::Halvet::Render
