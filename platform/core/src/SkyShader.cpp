/*
 * Computes the sky's radiance in a direction, from an analytic model driven by sun height and
 * turbidity or from a simple colour gradient. Both init forms run setup, which must come before
 * any evaluation: it stores cleaned-up directions, the model's coefficients and zenith values, and
 * last the light reaching the ground, which it gathers through skyAbove and which therefore needs
 * the rest in place. evalSky only reads this state and joins sky and ground at the horizon.
 */
#include "HalvetCore/SkyShader.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/SunData.h"

namespace Brivel::Halvet {

namespace {

/// Scene radiance per kcd/m^2 of the analytic model's luminance.
constexpr float LUMINANCE_SCALE = 1.f / 20.f;
/// Sun elevation (sine) over which the sky fades out below the horizon.
constexpr float FADE_DEPTH = 0.1f;
/// The lowest sun elevation (radians) the analytic model is evaluated at.
constexpr float MIN_MODEL_ELEVATION = 0.01f;

float perez(const float c[5], float cosTheta, float gamma) {
    const float cg = std::cos(gamma);
    return (1.f + c[0] * std::exp(c[1] / cosTheta)) * (1.f + c[2] * std::exp(c[3] * gamma) + c[4] * cg * cg);
}

Rgb xyYToRgb(float x, float y, float Y) {
    // y is a divisor below. The negated test catches NaN as well.
    if (!(y > 1e-6f)) return Rgb(0, 0, 0);
    const float X = x / y * Y, Z = (1.f - x - y) / y * Y;
    // Linear Rec.709 primaries, D65.
    return Rgb(3.2404542f * X - 1.5371385f * Y - 0.4985314f * Z, -0.9692660f * X + 1.8760108f * Y + 0.0415560f * Z,
               0.0556434f * X - 0.2040259f * Y + 1.0572252f * Z);
}

Rgb clean(const Rgb& c) {
    Rgb r;
    for (int k = 0; k < 3; ++k) r[k] = std::isfinite(c[k]) ? std::max(0.f, c[k]) : 0.f;
    return r;
}

Dir unitOr(const Dir& d, const Dir& fallback) {
    const float l = length(d);
    return l > 0 && std::isfinite(l) ? d / l : fallback;
}

// Eases from 0 to 1 with no slope at either end, so blends show no crease.
float smooth(float t) {
    t = std::clamp(t, 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

} // namespace

void SkyShader::init(const SkyParams& params, const SunParamsSharedWithSky& sun) {
    setup(params, sun.dirTo, sun.dirUp);
}

void SkyShader::init(const SkyParams& params, const Dir& sunDirection) { setup(params, sunDirection, Dir(0, 0, 1)); }

void SkyShader::setup(const SkyParams& params, const Dir& sun, const Dir& up) {
    mParams = params;
    mUp = unitOr(up, Dir(0, 0, 1));
    mSun = unitOr(sun, Dir(0, 0, 1));
    // Finiteness is tested first because std::clamp would let a NaN through.
    mTurbidity = std::isfinite(params.turbidity) ? std::clamp(params.turbidity, 1.f, 10.f) : 2.5f;
    const float sinElevation = std::clamp(dot(mSun, mUp), -1.f, 1.f);
    // Full sky with the sun at or above the horizon, none from a sine of -0.1 down; at -0.05 the
    // argument is 0.5, and so is the fade.
    mFade = smooth(1.f + sinElevation / FADE_DEPTH);
    // The model sees the sun no lower than just above the horizon.
    const Dir flat = mSun - mUp * sinElevation;
    // A sun straight above or below has no heading, so some horizontal direction stands in. The
    // axis is chosen by mUp.x so that it is not close to parallel with mUp, which would make the
    // cross product vanish.
    mSunFlat = unitOr(flat, std::fabs(mUp.x) < 0.9f ? normalize(cross(mUp, Dir(1, 0, 0)))
                                                    : normalize(cross(mUp, Dir(0, 1, 0))));
    const float elevation = std::max(std::asin(sinElevation), MIN_MODEL_ELEVATION);
    const Dir modelSun = mSunFlat * std::cos(elevation) + mUp * std::sin(elevation);
    // A sun below the model's lowest elevation is replaced by the raised one, so the angles
    // skyAbove measures to it agree with the thetaS used for the coefficients.
    mSun = sinElevation >= std::sin(MIN_MODEL_ELEVATION) ? mSun : modelSun;

    const float T = mTurbidity, thetaS = 0.5f * PI - elevation;
    // One row each for Y, x and y, in the order skyAbove uses them, holding the five Perez
    // coefficients as linear functions of turbidity.
    const float coeffs[3][5] = {
        {0.1787f * T - 1.4630f, -0.3554f * T + 0.4275f, -0.0227f * T + 5.3251f, 0.1206f * T - 2.5771f,
         -0.0670f * T + 0.3703f},
        {-0.0193f * T - 0.2592f, -0.0665f * T + 0.0008f, -0.0004f * T + 0.2125f, -0.0641f * T - 0.8989f,
         -0.0033f * T + 0.0452f},
        {-0.0167f * T - 0.2608f, -0.0950f * T + 0.0092f, -0.0079f * T + 0.2102f, -0.0441f * T - 1.6537f,
         -0.0109f * T + 0.0529f},
    };
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 5; ++k) mPerez[i][k] = coeffs[i][k];
        // The distribution at the zenith, where the angle to the sun is thetaS. Dividing by it
        // makes skyAbove give exactly the zenith values overhead.
        mPerezSunNorm[i] = perez(mPerez[i], 1.f, thetaS);
    }
    const float chi = (4.f / 9.f - T / 120.f) * (PI - 2.f * thetaS);
    // The formula can fall below zero: at turbidity 1 with the sun overhead it gives about -2.3.
    mZenithY = std::max(0.f, (4.0453f * T - 4.9710f) * std::tan(chi) - 0.2155f * T + 2.4192f);
    const float t3 = thetaS * thetaS * thetaS, t2 = thetaS * thetaS;
    mZenithX = (0.00166f * t3 - 0.00375f * t2 + 0.00209f * thetaS) * T * T +
               (-0.02903f * t3 + 0.06377f * t2 - 0.03202f * thetaS + 0.00394f) * T +
               (0.11693f * t3 - 0.21196f * t2 + 0.06052f * thetaS + 0.25886f);
    mZenithYc = (0.00275f * t3 - 0.00610f * t2 + 0.00317f * thetaS) * T * T +
                (-0.04214f * t3 + 0.08970f * t2 - 0.04153f * thetaS + 0.00516f) * T +
                (0.15346f * t3 - 0.26756f * t2 + 0.06670f * thetaS + 0.26688f);

    // What the sky gives a diffuse ground: the cosine-weighted mean over the upper hemisphere.
    mGroundLight = Rgb(0, 0, 0);
    const Dir side = mSunFlat, other = cross(mUp, mSunFlat);
    constexpr int RINGS = 12, SECTORS = 24;
    for (int i = 0; i < RINGS; ++i) {
        // Even steps in the squared cosine place the directions by cosine weight, so the plain
        // mean of the 288 samples is already the weighted one.
        const float cosT = std::sqrt((float(i) + 0.5f) / float(RINGS)),
                    sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
        for (int j = 0; j < SECTORS; ++j) {
            const float phi = 2.f * PI * (float(j) + 0.5f) / float(SECTORS);
            mGroundLight += skyAbove(side * (sinT * std::cos(phi)) + other * (sinT * std::sin(phi)) + mUp * cosT);
        }
    }
    mGroundLight = clean(mGroundLight / float(RINGS * SECTORS));
}

Rgb SkyShader::skyAbove(const Dir& d) const {
    const float cosTheta = std::max(dot(d, mUp), 0.01f);
    const float cosGamma = std::clamp(dot(d, mSun), -1.f, 1.f);
    if (mParams.model == SkyParams::RAWAFAKE) {
        // Our gradient: the horizon colour rises into the zenith colour, with a glow about the sun and a
        // wider, weaker one along its side of the sky.
        const float t = std::pow(1.f - cosTheta, 3.f);
        // t is 0 at the zenith and nearly 1 at the horizon; halfway, at a cosine of 0.5, it is
        // 0.125, so the horizon colour stays low.
        Rgb c = mParams.zenith * (1.f - t) + mParams.horizon * t;
        const float near = std::max(0.f, cosGamma);
        const float glow = (std::isfinite(mParams.sunGlow) ? mParams.sunGlow : 0.f) * std::pow(near, 64.f);
        const float sideGlow =
            (std::isfinite(mParams.sunSideGlow) ? mParams.sunSideGlow : 0.f) * std::pow(near, 4.f) * t;
        c += Rgb(1.f, 0.85f, 0.6f) * glow + Rgb(1.f, 0.75f, 0.5f) * sideGlow;
        return clean(c * mFade);
    }
    const float gamma = std::acos(cosGamma);
    const float Y = mZenithY * perez(mPerez[0], cosTheta, gamma) / mPerezSunNorm[0];
    const float x = mZenithX * perez(mPerez[1], cosTheta, gamma) / mPerezSunNorm[1];
    const float y = mZenithYc * perez(mPerez[2], cosTheta, gamma) / mPerezSunNorm[2];
    // Some chromaticities give negative linear components, which clean cuts to zero.
    return clean(xyYToRgb(x, y, Y * LUMINANCE_SCALE) * mFade);
}

Rgb SkyShader::evalSky(const Dir& direction) const {
    const float m = mParams.multiplier;
    if (!std::isfinite(m)) return Rgb(0, 0, 0);
    const Dir d = unitOr(direction, mUp);
    const float sinElevation = dot(d, mUp);
    const Rgb ground = mParams.skyAffectGround ? mParams.groundColor * mGroundLight : mParams.groundColor;
    Rgb c;
    if (sinElevation >= 0) {
        c = skyAbove(d);
    } else {
        const float blur = mParams.horizonBlur;
        // The angle below the horizon in radians, the unit horizonBlur is compared in. The max
        // keeps rounding from taking asin out of its domain.
        const float depth = -std::asin(std::max(sinElevation, -1.f));
        if (blur > 0 && std::isfinite(blur) && depth < blur) {
            // The ground fades into the sky seen at the horizon in the same heading.
            const Dir level = unitOr(d - mUp * sinElevation, mSunFlat);
            // At the horizon t is 0 and the colour equals the sky's, so there is no seam. With a
            // blur of 0.1, a depth of 0.05 mixes both halves equally.
            const float t = smooth(depth / blur);
            c = skyAbove(level) * (1.f - t) + ground * t;
        } else {
            c = ground;
        }
    }
    return clean(c * m);
}

} // namespace Brivel::Halvet
