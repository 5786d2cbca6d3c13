/*
 * Turns colours and distances into per-length coefficients and integrates them along a ray into a
 * scatter point, a transmittance and the emitted light. Sampling and transmittance both hand a
 * visitor to one marching routine, which cuts the segment into steps of constant coefficients, so
 * both see the same medium. Each visitor carries the transmittance built up so far from step to
 * step, which is why the steps must come in order from the ray's start. Coefficients are cleaned
 * of negative and non-finite values before a visitor sees them.
 */
#include "render/media/Medium.h"

#include <algorithm>
#include <cmath>

namespace Brivel::Halvet::Render {
namespace {

constexpr int MAX_STEPS = 1024;
/// Length given to an unbounded segment where a channel emits without attenuating.
constexpr float UNBOUNDED_EMISSION_LENGTH = 1e4f;

// Negative, infinite and not-a-number values all become 0, so the exponentials and divisions
// further on start from finite input.
float sane(float v) { return std::isfinite(v) && v > 0 ? v : 0.f; }
Rgb sane(const Rgb& c) { return {sane(c.x), sane(c.y), sane(c.z)}; }
MediumCoefficients sane(const MediumCoefficients& c) {
    return {sane(c.absorption), sane(c.scattering), sane(c.emission)};
}
bool anyPositive(const Rgb& c) { return c.x > 0 || c.y > 0 || c.z > 0; }

/// Walks the segment [0, tMax) in steps of constant coefficients; visit returns false to stop.
template <class Visit>
void march(const MediumDef& medium, float tMax, const CoefficientsAlongRay* varying, Visit&& visit) {
    // A constant medium takes one visit, even over an infinite segment, because the visitors use
    // closed forms.
    if (!varying) {
        visit(0.f, tMax, sane(medium.coefficients));
        return;
    }
    const float step = std::isfinite(medium.stepSize) && medium.stepSize > 0 ? medium.stepSize : 0.f;
    if (std::isfinite(tMax)) {
        if (step == 0 || tMax == 0) {
            visit(0.f, tMax, sane((*varying)(tMax * 0.5f)));
            return;
        }
        // The factor just under 1 keeps rounding from adding a step: length 3 with step 1 gives 3
        // steps. Length 10.2 gives 11 steps of about 0.93, and length 10000 is held to 1024 steps
        // of about 9.77.
        const int n = int(std::clamp(std::ceil(double(tMax) / double(step) * (1.0 - 1e-6)), 1.0, double(MAX_STEPS)));
        const float len = tMax / float(n);
        for (int i = 0; i < n; ++i) {
            // The last step ends at tMax itself, so rounding in len * n leaves no gap or
            // overshoot.
            const float a = len * float(i), b = i + 1 == n ? tMax : len * float(i + 1);
            if (!visit(a, b, sane((*varying)((a + b) * 0.5f)))) return;
        }
        return;
    }
    // Unbounded: steps up to the cap, then the last coefficients to infinity.
    if (step == 0) {
        visit(0.f, tMax, sane((*varying)(0.f)));
        return;
    }
    for (int i = 0; i < MAX_STEPS; ++i) {
        const float a = step * float(i), b = step * float(i + 1);
        if (!visit(a, b, sane((*varying)((a + b) * 0.5f)))) return;
    }
    const float last = step * float(MAX_STEPS);
    visit(last, tMax, sane((*varying)(last)));
}

float mean3(const Rgb& c) { return (c.x + c.y + c.z) * (1.f / 3.f); }

Rgb expNeg(const Rgb& sigma, float len) {
    // The test for s > 0 matters on infinite steps, where 0 times infinity would not be a number;
    // a channel without extinction keeps all its light.
    const auto one = [len](float s) { return s > 0 ? std::exp(-s * len) : 1.f; };
    return {one(sigma.x), one(sigma.y), one(sigma.z)};
}

/// Emission over a step of constant coefficients, seen from its start.
Rgb emittedOver(const MediumCoefficients& c, float len) {
    const Rgb sigma = c.extinction();
    const auto one = [len](float le, float s) {
        if (!(le > 0)) return 0.f;
        // The integral of le * exp(-s * x) over the step. With le 2 and s 0.5 an infinite step
        // gives 2 / 0.5 = 4.
        if (s > 0) return std::isfinite(len) ? le * (1.f - std::exp(-s * len)) / s : le / s;
        return le * (std::isfinite(len) ? len : UNBOUNDED_EMISSION_LENGTH);
    };
    return {one(c.emission.x, sigma.x), one(c.emission.y, sigma.y), one(c.emission.z, sigma.z)};
}

} // namespace

MediumCoefficients mediumCoefficients(const Rgb& attenuationColor, float attenuationDist, const Rgb& scatteringAlbedo,
                                      const Rgb& emissionColor, float emissionDist) {
    MediumCoefficients c;
    const Rgb att = sane(attenuationColor);
    if (anyPositive(att) && std::isfinite(attenuationDist) && attenuationDist > 0) {
        const auto sigma = [attenuationDist](float kept) {
            // Inverts exp(-sigma * distance) = kept: half the light kept after distance 2 gives
            // sigma 0.347. The lower clamp keeps the logarithm finite for a channel that is 0
            // while another is positive.
            return -std::log(std::clamp(kept, 1e-4f, 1.f)) / attenuationDist;
        };
        const Rgb extinction{sigma(att.x), sigma(att.y), sigma(att.z)};
        const Rgb albedo = sane(scatteringAlbedo);
        // An albedo above 1 would make the absorption below negative.
        const Rgb a{std::min(albedo.x, 1.f), std::min(albedo.y, 1.f), std::min(albedo.z, 1.f)};
        c.scattering = extinction * a;
        c.absorption = extinction - c.scattering;
    }
    const float perLength = std::isfinite(emissionDist) && emissionDist > 0 ? 1.f / emissionDist : 1.f;
    c.emission = sane(emissionColor) * perLength;
    return c;
}

float usableMeanCosine(float g) { return std::isfinite(g) ? std::clamp(g, -0.99f, 0.99f) : 0.f; }

float henyeyGreenstein(float cosTheta, float g) {
    g = usableMeanCosine(g);
    // With g held to 0.99 in size, this stays at about 0.0001 or more, so the division below is
    // finite.
    const float denom = 1.f + g * g - 2.f * g * std::clamp(cosTheta, -1.f, 1.f);
    return (1.f - g * g) / (4.f * PI * denom * std::sqrt(denom));
}

Dir sampleHenyeyGreenstein(const Dir& travel, float g, Vec2 u, float* pdf) {
    g = usableMeanCosine(g);
    float cosTheta;
    // The inversion in the other branch divides by 2g, so a nearly even medium takes the uniform
    // cosine instead: u.x = 0.25 gives 0.5.
    if (std::fabs(g) < 1e-3f) {
        cosTheta = 1.f - 2.f * u.x;
    } else {
        // Inverts the cumulative distribution of the cosine: u.x = 0 gives sq = 1 + g and cosine
        // -1, u.x = 1 gives sq = 1 - g and cosine 1.
        const float sq = (1.f - g * g) / (1.f - g + 2.f * g * u.x);
        cosTheta = (1.f + g * g - sq * sq) / (2.f * g);
    }
    cosTheta = std::clamp(cosTheta, -1.f, 1.f);
    const float sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    const float phi = 2.f * PI * u.y;
    // A basis around the direction of travel.
    const Dir n = normalize(travel);
    // Taking the sign of n.z keeps sign + n.z at least 1 in size, so the basis has no direction
    // where it divides by zero.
    const float sign = std::copysign(1.f, n.z);
    const float a = -1.f / (sign + n.z);
    const float b = n.x * n.y * a;
    const Dir t(1.f + sign * n.x * n.x * a, sign * b, -sign * n.x);
    const Dir bt(b, sign + n.y * n.y * a, -n.y);
    if (pdf) *pdf = henyeyGreenstein(cosTheta, g);
    return normalize(t * (sinTheta * std::cos(phi)) + bt * (sinTheta * std::sin(phi)) + n * cosTheta);
}

bool MediumDef::active() const {
    const MediumCoefficients c = sane(coefficients);
    return anyPositive(c.extinction()) || anyPositive(c.emission);
}

MediumSample sampleMedium(const MediumDef& medium, float tMax, float u, float uChannel, bool allowScattering,
                          const CoefficientsAlongRay* varying) {
    MediumSample out;
    if (!(tMax > 0)) tMax = 0; // also catches NaN
    const bool sampling = allowScattering && (varying || anyPositive(sane(medium.coefficients).scattering));
    // One channel picks the distance; uChannel 0.5 picks green. The clamp keeps an input of
    // exactly 1 inside the array.
    const int hero = std::clamp(int(uChannel * 3.f), 0, 2);
    // u = 0.5 asks for an optical depth of 0.693. The clamp keeps u below 1, where the depth would
    // be infinite.
    const float target = -std::log1p(-std::clamp(u, 0.f, 0.99999994f)); // optical depth to the scatter
    float depth = 0;                                                    // of the hero channel so far
    Rgb trans{1, 1, 1};
    march(medium, tMax, varying, [&](float a, float b, const MediumCoefficients& c) {
        const float len = b - a;
        const Rgb sigma = c.extinction();
        out.emitted += trans * emittedOver(c, len);
        if (sampling && !out.scattered) {
            const float s = sigma[hero];
            if (s > 0 && target < depth + s * len) {
                // With a = 1, depth 0.2, target 0.693 and s 0.5, the scatter lies at 1 + 0.493 /
                // 0.5 = 1.986.
                const float t = a + (target - depth) / s;
                const Rgb tr = trans * expNeg(sigma, t - a);
                // Averages the density over the three channels that could have been picked, which
                // keeps the weight bounded when they differ. In a grey medium the weight is just
                // the albedo.
                const float pdf = mean3(sigma * tr);
                out.scattered = true;
                out.t = t;
                out.weight = pdf > 0 ? c.scattering * tr / pdf : Rgb(0, 0, 0);
            } else {
                depth += s * len;
            }
        }
        // The walk goes on past a scatter, because the emission covers the whole segment; the
        // weight was already fixed at the scatter point.
        trans = trans * expNeg(sigma, len);
        return true;
    });
    if (!out.scattered) {
        out.t = tMax;
        // The chance of getting through, averaged over the channels as above. When no scatter was
        // sampled the weight is the plain transmittance.
        const float pdf = sampling ? mean3(trans) : 1.f;
        out.weight = pdf > 0 ? trans / pdf : Rgb(0, 0, 0);
    }
    return out;
}

Rgb mediumTransmittance(const MediumDef& medium, float tMax, const CoefficientsAlongRay* varying) {
    if (!(tMax > 0)) return {1, 1, 1};
    Rgb trans{1, 1, 1};
    march(medium, tMax, varying, [&](float a, float b, const MediumCoefficients& c) {
        trans = trans * expNeg(c.extinction(), b - a);
        // Ends the march once every channel is fully absorbed, as further steps cannot change the
        // result.
        return anyPositive(trans);
    });
    return trans;
}

} // namespace Brivel::Halvet::Render
