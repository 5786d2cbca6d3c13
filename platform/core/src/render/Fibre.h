#pragma once
#include <array>

#include "Brivel/Math.h"
#include "render/Sampling.h"

namespace Brivel::Halvet::Render {

/// The settings of one fibre at one shading point, already in the model's terms.
struct FibreParams {
    /// Absorption of the fibre's interior per unit of its radius.
    Rgb absorption{0, 0, 0};
    /// Index of refraction of the cuticle (above 0).
    float eta = 1.55f;
    /// Longitudinal roughness of the coloured lobes (TT, TRT), 0..1; the reflection's is set apart.
    float longitudinal = 0.3f;
    float longitudinalR = 0.3f;
    /// Azimuthal roughness, 0..1.
    float azimuthal = 0.3f;
    /// Tilt of the cuticle scales, radians.
    float tilt = 0.035f;
    /// Weights of the reflection (R), the transmission (TT) and the internal reflection (TRT and beyond), 0..1.
    float weightR = 1, weightTT = 1, weightTRT = 1;
    /// Colour the light passing through the fibre picks up (TT, TRT and beyond), 0..1.
    Rgb tint{1, 1, 1};
    /// Share of the TRT lobe gathered into a narrow glint, 0..1, at this azimuthal offset (radians).
    float glint = 0;
    float glintOffset = 0;
    /// Colour of the fibre's isotropic diffuse part, 0..1; the fibre lobes keep 1 - its largest component.
    Rgb diffuse{0, 0, 0};
    /// Share of the fibre lobes replaced by an isotropic lobe of the same albedo, 0..1.
    float simplification = 0;
};

/// The published physically based fibre model: R, TT and TRT lobes with a longitudinal part (a von
/// Mises-Fisher-like lobe around the cone of the tilted cuticle) and an azimuthal part (a trimmed
/// logistic around each lobe's exit angle), a residual of the higher orders, absorption inside the fibre
/// and Fresnel at the cuticle. Directions are in world space; the fibre runs along `tangent`, and `h` is
/// where across its width the point lies (-1..1). eval returns f x |cos| (the model's own measure).
class FibreBsdf {
public:
    void setup(const FibreParams& params, const Dir& tangent, const Dir& normal, const Dir& wo);

    Rgb eval(const Dir& wo, const Dir& wi, float& pdf) const;
    /// Draws wi; `weight` is eval / pdf. `uLobe` picks the lobe and is reused for the azimuth.
    bool sample(const Dir& wo, float uLobe, Vec2 u, Dir& wi, Rgb& weight, float& pdf, int& lobe) const;
    /// The share of light the fibre sends back over all directions, for wo as at setup.
    Rgb albedo() const;
    /// Lobe of a sampled direction: 0 reflection (R), 1 transmission (TT), 2 internal reflection and higher
    /// orders, 3 the isotropic part.
    static constexpr int LOBE_R = 0, LOBE_TT = 1, LOBE_TRT = 2, LOBE_ISOTROPIC = 3;
    float h() const { return mH; }

private:
    static constexpr int P_MAX = 3;
    struct Local {
        float sinTheta, cosTheta, phi;
    };
    Local toLocal(const Dir& w) const;
    /// Attenuations of the lobes and the residual for an outgoing direction.
    std::array<Rgb, P_MAX + 1> attenuations(const Local& o) const;
    /// Sum of the fibre lobes (f x cos) and their sampling density for a pair of directions.
    Rgb fibre(const Local& o, const Local& i, float& pdf) const;
    /// The outgoing elevation turned by the cuticle tilt for lobe p.
    void tilted(int p, const Local& o, float& sinThetaOp, float& cosThetaOp) const;
    float azimuthal(int p, float dphi, float gammaO, float gammaT) const;

    Dir mX, mY, mZ; // tangent, across the fibre, towards wo
    float mH = 0, mGammaO = 0;
    FibreParams mP;
    std::array<float, P_MAX + 1> mV{};
    float mS = 0, mGlintS = 0;
    std::array<float, 3> mSin2kAlpha{}, mCos2kAlpha{};
    // For the wo of setup.
    std::array<Rgb, P_MAX + 1> mAp{};
    std::array<float, P_MAX + 1> mApPdf{};
    float mFibreScale = 1;
    Rgb mIsotropic{0, 0, 0};
    float mIsotropicChoice = 0; // probability of sampling the isotropic part
};

} // namespace Brivel::Halvet::Render
