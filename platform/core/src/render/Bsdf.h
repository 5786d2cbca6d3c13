#pragma once
#include <array>
#include <type_traits>

#include "Brivel/Math.h"
#include "render/Sampling.h"
#include "render/Fibre.h"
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

/// How far light travels under a surface before it comes out: up to three layers, each with a mean
/// distance per colour channel and a share of the light.
struct SubsurfaceProfile {
    struct Layer {
        Rgb distances{1, 1, 1};
        float weight = 0;
    };
    std::array<Layer, 3> layers{};
    int count = 0;
    SubsurfaceProfileShape shape = SubsurfaceProfileShape::Exponential;

    /// Adds a layer; one without a positive weight scatters nothing and is left out.
    void add(const Rgb& distances, float weight);
    bool empty() const { return count == 0; }
    /// Per channel, the density of coming out at distance r (each channel integrates to 1 over r).
    Rgb density(float r) const;
    /// A distance drawn from the mixture of every layer and channel; its density is the mean of density().
    float sample(float uLayer, float uChannel, float uRadius) const;
    /// The longest mean distance of any channel.
    float reach() const;
};

/// The mean distance of each colour channel under a surface: the radius (0 when below 0 or not finite)
/// times the channel's share of the tint, never quite zero.
Rgb scatterDistances(float radius, const Rgb& tint);

/// Per-lobe values of an evaluation (for the component outputs).
using LobeColors = std::array<Rgb, 4>;

/// The native material's scattering at one shading point, its inputs already evaluated.
class Bsdf {
public:
    Bsdf() {}
    /// Evaluates the material's inputs at the shading point (bump included: sp.bumpedNormal is set), once,
    /// on a Bsdf as constructed.
    void setup(const SurfaceMaterial& mtl, ShadePoint& sp);
    /// Works out what setup takes from the material's constants alone (its bsdfPreset), for this object.
    static void prepare(const SurfaceMaterial& mtl);

    /// f * |cos wi| for a pair of directions (wo towards the viewer), with the pdf of sampling wi.
    Rgb eval(const Dir& wo, const Dir& wi, float& pdf, LobeColors* lobes = nullptr) const {
        if (!mDiffuseOnly) return evalLobes(wo, wi, pdf, lobes);
        pdf = 0;
        if (lobes) lobes->fill(Rgb(0, 0, 0));
        return evalDiffuse(wo, wi, pdf, lobes);
    }
    /// uChannel picks the colour channel a dispersive refraction follows when none is chosen yet.
    bool sample(const Dir& wo, float uLobe, Vec2 u, BsdfSample& out, float uChannel = 0.5f) const {
        if (!mDiffuseOnly) return sampleLobes(wo, uLobe, u, out, uChannel);
        if (dot(wo, mFrame.n) <= 0) return false;
        out = BsdfSample();
        out.channel = mChannel;
        out.wi = mFrame.toWorld(normalize(cosineHemisphere(u)));
        const Rgb f = evalDiffuse(wo, out.wi, out.pdf);
        if (!(out.pdf > 0) || isBlackColor(f)) return false;
        out.weight = f / out.pdf;
        return true;
    }
    /// The colour channel the path follows after a dispersive refraction (-1: all of them).
    void setChannel(int channel) { mChannel = channel; }
    bool disperses() const { return mAbbe > 0 && !isBlackColor(mRefract); }
    /// How far the light that scatters under the surface travels.
    const SubsurfaceProfile& subsurfaceProfile() const { return mProfile; }
    /// A plain white diffuse surface at the point (where subsurface light comes out).
    void setupLambert(const ShadePoint& sp);

    bool hasNonDelta() const { return mNonDelta; }
    bool isBlack() const { return mSumWeight <= 0; }
    GlassMode glassMode() const { return mGlass; }
    /// The colour that light passing straight through keeps (thin and hybrid glass in shadows).
    Rgb straightTransmission(const Dir& wo) const;
    /// Diffuse-like reflectance, for the albedo output.
    Rgb albedo() const { return mDiffuse + mSubsurface + mTransl + mCoatColor + mUnder.color + mRefract; }
    /// The share of light each lobe takes (diffuse with subsurface, translucency, reflection, refraction).
    LobeColors lobeColors() const { return {mDiffuse + mSubsurface, mTransl, mCoatColor + mUnder.color, mRefract}; }
    const Dir& normal() const { return mFrame.n; }

private:
    static constexpr std::size_t SUBSURFACE = 4;    // the lobe slot of subsurface scattering
    static constexpr std::size_t UNDER_REFLECT = 5; // the skin's second reflection layer (counted as reflection)
    /// The hair material: a fibre along the point's u direction.
    void setupHair(const SurfaceMaterial& mtl, const ShadePoint& sp);
    /// A glossy reflection lobe: colour, Fresnel index and roughness.
    struct Coat {
        Rgb color;
        float ior = 1;
        float ax = 0, ay = 0;
    };
    float lobeProbability(Lobe l) const { return mProb[std::size_t(l)]; }
    Rgb coatFactor(float cosO) const;
    /// The Fresnel term of a reflection lobe at cosine c.
    float coatFresnel(float c, float ior) const;
    /// f * cos of a glossy reflection lobe and the density of sampling it (0 when it does not reflect wi).
    Rgb glossyReflection(const Coat& coat, BsdfLobeType shape, const Frame& frame, const Dir& woW, const Dir& wiW,
                         float& pdf) const;
    /// A reflection layer of a dielectric's Fresnel curve.
    static Coat dielectricLayer(const Param& color, const Param& ior, const Param& glossiness, const ShadePoint& sp);
    /// eval and sample of every lobe but a diffuse one alone.
    Rgb evalLobes(const Dir& wo, const Dir& wi, float& pdf, LobeColors* lobes) const;
    bool sampleLobes(const Dir& wo, float uLobe, Vec2 u, BsdfSample& out, float uChannel) const;
    /// eval when the diffuse lobe is all there is (adds to pdf and lobes).
    Rgb evalDiffuse(const Dir& woW, const Dir& wiW, float& pdf, LobeColors* lobes = nullptr) const {
        Rgb total(0, 0, 0);
        const float cosO = dot(woW, mFrame.n), cosI = dot(wiW, mFrame.n);
        if (cosO <= 0 || !(dot(wiW, mGeomN) > 0 && cosI > 0)) return total;
        total += mDiffuse * (cosI * INV_PI);
        pdf += mProb[0] * (cosI * INV_PI);
        if (lobes) (*lobes)[std::size_t(Lobe::Diffuse)] += total;
        return total;
    }
    /// A surface with nothing but a diffuse lobe, the frame already set; zeros: the other lobes' colours
    /// come out +0, as constructed, and are left as they are.
    void setupDiffuse(const SurfaceMaterial& mtl, const ShadePoint& sp, bool zeros);
    /// Every other material, the frame already set; rot turns the anisotropy's direction.
    void setupLobes(const SurfaceMaterial& mtl, const ShadePoint& sp, float rot);
    /// The skin's lobes, the frame already set.
    void setupSkin(const SurfaceMaterial& mtl, const ShadePoint& sp);
    /// The shadow catcher's reflection, alone, the frame already set.
    void setupCatcher(const SurfaceMaterial& mtl, const ShadePoint& sp);
    /// The lobe probabilities from their weights, and whether any is not a mirror.
    void normalizeLobes();
    /// The refraction's reflectance at a facet (cosine cosI, eta = n_t / n_i).
    float refractionFresnel(float cosI, float eta) const;
    /// The refraction's index for the path's colour channel.
    float refractIor() const { return mChannel >= 0 && mChannel < 3 && mAbbe > 0 ? mChannelIor[mChannel] : mRefrIor; }

    Frame mFrame;
    Frame mAniso; // the reflection's frame, turned by the anisotropy's orientation
    Dir mGeomN;
    bool mBackside = false;
    Rgb mDiffuse, mTransl, mCoatColor, mRefract, mSubsurface;
    SubsurfaceProfile mProfile;
    /// The skin's second reflection layer and the share of light the first leaves it.
    Coat mUnder;
    Rgb mUnderScale{0, 0, 0};
    /// The reflection follows a dielectric's Fresnel curve down to nothing at index 1 (skin).
    bool mDielectricCoat = false;
    float mCoatIor = 1, mRefrIor = 1;
    bool mFresnel = true;
    bool mCoated = false; // a reflect layer lies over the refraction
    float mAbbe = 0;
    std::array<float, 3> mChannelIor{1, 1, 1};
    int mChannel = -1;
    BsdfLobeType mBsdfType = BsdfLobeType::Ggx;
    float mAx = 0, mAy = 0; // reflection roughness (anisotropic)
    float mRefrAlpha = 0;   // refraction roughness
    GlassMode mGlass = GlassMode::Hybrid;
    std::array<float, 6> mProb{}; // the four lobes, then subsurface and the skin's second reflection
    float mSumWeight = 0;
    bool mNonDelta = false;
    bool mDiffuseOnly = false; // the diffuse lobe alone, with probability 1
    Rgb mBaseScale{1, 1, 1};   // (1 - coat) at wo, applied to the lobes under the coat
    /// The hair material's fibre, built only for it (mHair): left out of the other materials' construction.
    bool mHair = false;
    union {
        FibreBsdf mFibre;
    };
};

static_assert(std::is_trivially_copyable_v<FibreBsdf> && std::is_trivially_destructible_v<FibreBsdf>,
              "Bsdf copies and drops its fibre as bytes");

/// Bsdf::prepare for every material the scene's instances show, the layers of layered ones included.
void prepareBsdfs(const SceneDef& scene);

/// Fresnel reflectance of a dielectric for the cosine on the incident side and eta = n_t / n_i.
float fresnelDielectric(float cosI, float eta);

/// Index of refraction at the red, green and blue wavelengths of a glass with index ior (at the
/// yellow line) and the given Abbe number, by Cauchy's formula.
std::array<float, 3> dispersedIor(float ior, float abbe);

/// A reflection's index of refraction as read, as a dielectric's: one between 0 and 1 is taken as its
/// reciprocal; one at or below 0, or not finite, as 1 (which reflects nothing).
float reflectionIor(float read);

/// Roughness from a glossiness in [0, 1] (1 = mirror).
float glossinessToAlpha(float glossiness);

} // namespace Brivel::Halvet::Render
