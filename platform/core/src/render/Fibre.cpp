/*
 * Computes how a hair-like fibre scatters light: lobes for light that is reflected, passes
 * through, reflects once inside or reflects more often, plus a share spread evenly over all
 * directions. setup must run first; it fixes the axes, lobe widths, attenuations and choice
 * probabilities for one wo, and eval, sample and albedo only read them. eval and sample therefore
 * need that same wo. sample picks a lobe, draws a direction and hands it to eval, so both report
 * the same density.
 */
#include "render/Fibre.h"

#include <algorithm>
#include <cmath>

#include "render/Bsdf.h"

namespace Brivel::Halvet::Render {

namespace {

constexpr float INV_FOUR_PI = 0.0795774715f;

float safeSqrt(float x) { return std::sqrt(std::max(0.f, x)); }
float safeAsin(float x) { return std::asin(std::clamp(x, -1.f, 1.f)); }

// Sums ten terms of the power series (x * x / 4)^i / (i!)^2. The sum falls short for large x,
// which is why logBesselI0 switches to another form above 12.
double besselI0(double x) {
    double value = 0, x2i = 1, factorial = 1, four = 1;
    for (int i = 0; i < 10; ++i) {
        if (i > 1) factorial *= i;
        value += x2i / (four * factorial * factorial);
        x2i *= x * x;
        four *= 4;
    }
    return value;
}

double logBesselI0(double x) {
    if (x > 12) return x + 0.5 * (-std::log(2 * double(PI)) + std::log(1 / x) + 1 / (8 * x));
    return std::log(besselI0(x));
}

/// Longitudinal scattering for variance v.
float longitudinalLobe(float cosThetaI, float cosThetaO, float sinThetaI, float sinThetaO, float v) {
    const double a = double(cosThetaI) * cosThetaO / v;
    const double b = double(sinThetaI) * sinThetaO / v;
    // For small v, sinh(1 / v) leaves the range of a double (1 / v = 1000 already does), so the
    // product is formed from logarithms. 0.6931 is ln 2, from sinh(y) being close to exp(y) / 2.
    if (v <= 0.1f) return float(std::exp(logBesselI0(a) - b - 1.0 / v + 0.6931 + std::log(1.0 / (2.0 * v))));
    return float(std::exp(-b) * besselI0(a) / (std::sinh(1.0 / v) * 2.0 * v));
}

float logistic(float x, float s) {
    x = std::fabs(x);
    const float e = std::exp(-x / s);
    return e / (s * (1 + e) * (1 + e));
}
float logisticCdf(float x, float s) { return 1 / (1 + std::exp(-x / s)); }
float trimmedLogistic(float x, float s) { return logistic(x, s) / (logisticCdf(PI, s) - logisticCdf(-PI, s)); }
float sampleTrimmedLogistic(float u, float s) {
    const float k = logisticCdf(PI, s) - logisticCdf(-PI, s);
    // Inverts the cumulative distribution: u = 0.5 gives 0. For u = 0 and a very small s the
    // logarithm is infinite, and the clamp brings the result back to -PI.
    const float x = -s * std::log(1 / (u * k + logisticCdf(-PI, s)) - 1);
    return std::clamp(x, -PI, PI);
}
float wrapAngle(float a) {
    while (a > PI) a -= TWO_PI;
    while (a < -PI) a += TWO_PI;
    return a;
}
/// The exit azimuth of lobe p.
float exitAngle(int p, float gammaO, float gammaT) { return 2 * float(p) * gammaT - 2 * gammaO + float(p) * PI; }

float longitudinalVariance(float beta) {
    const float b2 = beta * beta, b4 = b2 * b2, b8 = b4 * b4, b16 = b8 * b8;
    const float v = 0.726f * beta + 0.812f * b2 + 3.7f * b16 * b4;
    return v * v;
}
float azimuthalScale(float beta) {
    const float b2 = beta * beta, b4 = b2 * b2, b8 = b4 * b4, b16 = b8 * b8;
    return 0.626657069f * (0.265f * beta + 1.194f * b2 + 5.372f * b16 * b4 * b2);
}

float mean(const Rgb& c) { return (c.x + c.y + c.z) * (1.f / 3.f); }
Rgb expColor(const Rgb& c) { return Rgb(std::exp(c.x), std::exp(c.y), std::exp(c.z)); }

/// The lowest roughness the lobes take: a smaller one makes a lobe too narrow to sample or represent.
constexpr float MIN_ROUGHNESS = 0.02f;

} // namespace

void FibreBsdf::setup(const FibreParams& params, const Dir& tangent, const Dir& normal, const Dir& wo) {
    mP = params;
    mX = normalize(tangent);
    // The part of wo across the fibre becomes mZ, so wo itself has azimuth PI / 2. Looking along
    // the fibre leaves nothing; the normal, and after it a perpendicular axis from Frame, stands
    // in.
    Dir z = wo - mX * dot(wo, mX);
    if (!(length(z) > 1e-6f)) z = normal - mX * dot(normal, mX);
    if (!(length(z) > 1e-6f)) z = Frame(mX).t;
    mZ = normalize(z);
    mY = cross(mZ, mX);
    // The offset of the hit across the fibre's width: 0 in the middle, 1 or -1 at the silhouette.
    // Its arcsine is the angle at which the ray meets the round cross-section.
    mH = std::clamp(dot(normal, mY), -1.f, 1.f);
    mGammaO = safeAsin(mH);

    const float betaM = std::clamp(params.longitudinal, MIN_ROUGHNESS, 1.f);
    const float betaR = std::clamp(params.longitudinalR, MIN_ROUGHNESS, 1.f);
    // The transmission is narrower and the internal reflection wider than the roughness says.
    mV[0] = longitudinalVariance(betaR);
    mV[1] = longitudinalVariance(betaM) * 0.25f;
    mV[2] = longitudinalVariance(betaM) * 4.f;
    mV[3] = mV[2];
    mS = azimuthalScale(std::clamp(params.azimuthal, MIN_ROUGHNESS, 1.f));
    mGlintS = mS * 0.25f;
    mSin2kAlpha[0] = std::sin(params.tilt);
    mCos2kAlpha[0] = safeSqrt(1 - mSin2kAlpha[0] * mSin2kAlpha[0]);
    // Double-angle formulas: entries 0, 1 and 2 hold one, two and four times the tilt, so 2
    // degrees give 2, 4 and 8.
    for (int k = 1; k < 3; ++k) {
        mSin2kAlpha[k] = 2 * mCos2kAlpha[k - 1] * mSin2kAlpha[k - 1];
        mCos2kAlpha[k] = mCos2kAlpha[k - 1] * mCos2kAlpha[k - 1] - mSin2kAlpha[k - 1] * mSin2kAlpha[k - 1];
    }

    const Local o = toLocal(wo);
    mAp = attenuations(o);
    const float kd = std::clamp(std::max(params.diffuse.x, std::max(params.diffuse.y, params.diffuse.z)), 0.f, 1.f);
    const float simplify = std::clamp(params.simplification, 0.f, 1.f);
    Rgb total(0, 0, 0);
    for (const Rgb& a : mAp) total = total + a;
    // Simplification moves energy from the lobes to the even part without losing any: with kd =
    // 0.2 and simplify = 0.5, the lobes keep 0.4 of their total and mIsotropic gains 0.4 of it.
    mFibreScale = (1 - kd) * (1 - simplify);
    mIsotropic = clampColor(params.diffuse, 0.f, 1.f) + total * ((1 - kd) * simplify);
    float sum = 0;
    for (std::size_t p = 0; p <= P_MAX; ++p) sum += mApPdf[p] = mean(mAp[p]);
    for (float& q : mApPdf) q = sum > 0 ? q / sum : 0;
    const float fibreShare = mFibreScale * sum, isoShare = mean(mIsotropic);
    mIsotropicChoice = fibreShare + isoShare > 0 ? isoShare / (fibreShare + isoShare) : 0;
}

FibreBsdf::Local FibreBsdf::toLocal(const Dir& w) const {
    const float x = dot(w, mX), y = dot(w, mY), z = dot(w, mZ);
    const float sinTheta = std::clamp(x, -1.f, 1.f);
    return {sinTheta, safeSqrt(1 - sinTheta * sinTheta), std::atan2(z, y)};
}

std::array<Rgb, FibreBsdf::P_MAX + 1> FibreBsdf::attenuations(const Local& o) const {
    const float eta = mP.eta;
    const float cosThetaO = std::max(o.cosTheta, 1e-4f);
    const float etap = safeSqrt(eta * eta - o.sinTheta * o.sinTheta) / cosThetaO;
    const float sinThetaT = o.sinTheta / eta;
    const float cosThetaT = safeSqrt(1 - sinThetaT * sinThetaT);
    const float sinGammaT = mH / etap;
    const float cosGammaT = safeSqrt(1 - sinGammaT * sinGammaT);
    // Twice cosGammaT is the chord through a circle of radius 1; dividing by cosThetaT lengthens
    // it for the slant along the fibre.
    const Rgb transmittance = expColor(mP.absorption * (-2 * cosGammaT / std::max(cosThetaT, 1e-4f)));
    const float f = fresnelDielectric(o.cosTheta * safeSqrt(1 - mH * mH), eta);
    std::array<Rgb, P_MAX + 1> ap;
    ap[0] = Rgb(f, f, f);
    ap[1] = transmittance * ((1 - f) * (1 - f));
    ap[2] = ap[1] * transmittance * f;
    const Rgb tf = transmittance * f;
    // Sums the endless series of further internal reflections. With no absorption and f = 0.04 the
    // four parts are 0.04, 0.9216, 0.036864 and 0.001536, together 1. A channel whose tf reaches 1
    // would divide by zero and gets 0.
    const Rgb rest(tf.x < 1 ? 1 / (1 - tf.x) : 0, tf.y < 1 ? 1 / (1 - tf.y) : 0, tf.z < 1 ? 1 / (1 - tf.z) : 0);
    ap[3] = ap[2] * tf * rest;
    const Rgb tint = clampColor(mP.tint, 0.f, 1.f);
    ap[0] = ap[0] * std::clamp(mP.weightR, 0.f, 1.f);
    ap[1] = ap[1] * tint * std::clamp(mP.weightTT, 0.f, 1.f);
    ap[2] = ap[2] * tint * std::clamp(mP.weightTRT, 0.f, 1.f);
    ap[3] = ap[3] * tint * std::clamp(mP.weightTRT, 0.f, 1.f);
    return ap;
}

// Turns the inclination of o by -2, +1 and +4 times the tilt for p = 0, 1 and 2, and leaves the
// last lobe unturned.
void FibreBsdf::tilted(int p, const Local& o, float& sinThetaOp, float& cosThetaOp) const {
    switch (p) {
    case 0:
        sinThetaOp = o.sinTheta * mCos2kAlpha[1] - o.cosTheta * mSin2kAlpha[1];
        cosThetaOp = o.cosTheta * mCos2kAlpha[1] + o.sinTheta * mSin2kAlpha[1];
        break;
    case 1:
        sinThetaOp = o.sinTheta * mCos2kAlpha[0] + o.cosTheta * mSin2kAlpha[0];
        cosThetaOp = o.cosTheta * mCos2kAlpha[0] - o.sinTheta * mSin2kAlpha[0];
        break;
    case 2:
        sinThetaOp = o.sinTheta * mCos2kAlpha[2] + o.cosTheta * mSin2kAlpha[2];
        cosThetaOp = o.cosTheta * mCos2kAlpha[2] - o.sinTheta * mSin2kAlpha[2];
        break;
    default: sinThetaOp = o.sinTheta; cosThetaOp = o.cosTheta;
    }
    cosThetaOp = std::fabs(cosThetaOp);
}

float FibreBsdf::azimuthal(int p, float dphi, float gammaO, float gammaT) const {
    if (p >= P_MAX) return 0.5f * INV_PI;
    // For a hit in the middle both gammas are 0 and the exit angle is p * PI: back towards wo for
    // p = 0, straight through for p = 1.
    const float d = wrapAngle(dphi - exitAngle(p, gammaO, gammaT));
    if (p != 2 || mP.glint <= 0) return trimmedLogistic(d, mS);
    const float g = std::clamp(mP.glint, 0.f, 1.f);
    // Both terms integrate to 1 over a turn, so the blend does too and the glint moves energy
    // without adding any.
    return (1 - g) * trimmedLogistic(d, mS) + g * trimmedLogistic(wrapAngle(d - mP.glintOffset), mGlintS);
}

Rgb FibreBsdf::fibre(const Local& o, const Local& i, float& pdf) const {
    const float eta = mP.eta;
    const float etap = safeSqrt(eta * eta - o.sinTheta * o.sinTheta) / std::max(o.cosTheta, 1e-4f);
    const float gammaT = safeAsin(mH / etap);
    const float dphi = i.phi - o.phi;
    Rgb f(0, 0, 0);
    pdf = 0;
    for (int p = 0; p <= P_MAX; ++p) {
        float sinThetaOp, cosThetaOp;
        tilted(p, o, sinThetaOp, cosThetaOp);
        const float m = longitudinalLobe(i.cosTheta, cosThetaOp, i.sinTheta, sinThetaOp, mV[std::size_t(p)]);
        const float n = azimuthal(p, dphi, mGammaO, gammaT);
        f = f + mAp[std::size_t(p)] * (m * n);
        pdf += mApPdf[std::size_t(p)] * m * n;
    }
    return f;
}

Rgb FibreBsdf::eval(const Dir& wo, const Dir& wi, float& pdf) const {
    float fibrePdf = 0;
    const Rgb f = fibre(toLocal(wo), toLocal(wi), fibrePdf);
    pdf = (1 - mIsotropicChoice) * fibrePdf + mIsotropicChoice * INV_FOUR_PI;
    return f * mFibreScale + mIsotropic * INV_FOUR_PI;
}

bool FibreBsdf::sample(const Dir& wo, float uLobe, Vec2 u, Dir& wi, Rgb& weight, float& pdf, int& lobe) const {
    if (mIsotropicChoice <= 0 && mFibreScale <= 0) return false;
    if (uLobe < mIsotropicChoice) {
        wi = uniformSphere(u);
        lobe = LOBE_ISOTROPIC;
    } else {
        // One random number is used three times. With mIsotropicChoice = 0.2 and uLobe = 0.6, v is
        // 0.5; lobe shares of 0.1 and 0.6 then leave v = 0.4 in lobe 1, and uPhi is 0.67.
        float v = mIsotropicChoice < 1 ? (uLobe - mIsotropicChoice) / (1 - mIsotropicChoice) : 0;
        int p = 0;
        for (; p < P_MAX; ++p) {
            if (v < mApPdf[std::size_t(p)]) break;
            v -= mApPdf[std::size_t(p)];
        }
        if (!(mApPdf[std::size_t(p)] > 0)) return false;
        // What is left of the lobe choice is uniform again: it places the azimuth.
        const float uPhi = std::clamp(v / mApPdf[std::size_t(p)], 0.f, 0.99999994f);
        const Local o = toLocal(wo);
        float sinThetaOp, cosThetaOp;
        tilted(p, o, sinThetaOp, cosThetaOp);
        const float vp = mV[std::size_t(p)];
        // For narrow lobes the exponential below underflows to 0; this floor keeps the logarithm
        // finite.
        const float u0 = std::max(u.x, 1e-5f);
        const float cosTheta = 1 + vp * std::log(u0 + (1 - u0) * std::exp(-2 / vp));
        const float sinTheta = safeSqrt(1 - cosTheta * cosTheta);
        const float cosPhi = std::cos(TWO_PI * u.y);
        // With cosTheta = 1 this is -sinThetaOp, the mirrored inclination; sinTheta and cosPhi
        // spread the directions around it.
        const float sinThetaI = std::clamp(-cosTheta * sinThetaOp + sinTheta * cosPhi * cosThetaOp, -1.f, 1.f);
        const float cosThetaI = safeSqrt(1 - sinThetaI * sinThetaI);
        const float eta = mP.eta;
        const float etap = safeSqrt(eta * eta - o.sinTheta * o.sinTheta) / std::max(o.cosTheta, 1e-4f);
        const float gammaT = safeAsin(mH / etap);
        float dphi;
        if (p == P_MAX) {
            dphi = TWO_PI * uPhi;
        } else if (p == 2 && mP.glint > 0) {
            // The glint's share of the lobe, by the same number once more.
            const float g = std::clamp(mP.glint, 0.f, 1.f);
            // uPhi stays below 1, so g = 1 takes this branch and the division by 1 - g is not
            // reached.
            if (uPhi < g)
                dphi = exitAngle(p, mGammaO, gammaT) + mP.glintOffset + sampleTrimmedLogistic(uPhi / g, mGlintS);
            else
                dphi = exitAngle(p, mGammaO, gammaT) + sampleTrimmedLogistic((uPhi - g) / (1 - g), mS);
        } else {
            dphi = exitAngle(p, mGammaO, gammaT) + sampleTrimmedLogistic(uPhi, mS);
        }
        const float phiI = o.phi + dphi;
        wi = mX * sinThetaI + mY * (cosThetaI * std::cos(phiI)) + mZ * (cosThetaI * std::sin(phiI));
        lobe = std::min(p, LOBE_TRT);
    }
    // Weighs the direction with all lobes, not only the one drawn, since the others could have
    // produced it too.
    const Rgb f = eval(wo, wi, pdf);
    if (!(pdf > 0)) return false;
    weight = f / pdf;
    return true;
}

Rgb FibreBsdf::albedo() const {
    Rgb total(0, 0, 0);
    for (const Rgb& a : mAp) total = total + a;
    // The simplification cancels out here: what mFibreScale loses, mIsotropic holds.
    return total * mFibreScale + mIsotropic;
}

} // namespace Brivel::Halvet::Render
