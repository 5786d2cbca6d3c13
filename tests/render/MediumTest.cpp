/*
 * Checks a homogeneous or ray-varying participating medium against closed-form results:
 * coefficients derived from colours, phase function sampling, distance sampling, emission and
 * bounded marching. The random tests use fixed seeds and compare means with an analytic value
 * inside a tolerance, so a change in how many random numbers are drawn moves the means slightly
 * but should not push them out of range. Most of them go through mediumTransmittance and
 * sampleMedium, which take the same medium and an optional function of distance that supplies the
 * coefficients along the ray.
 */
#include "render/media/Medium.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

void expectRgbNear(const Rgb& a, const Rgb& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

bool finite(const Rgb& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }

// Computes exp(-sigma t) per channel on its own rather than through mediumTransmittance, so that
// the sampling test has a reference that does not share the tested code.
Rgb expRgb(const Rgb& sigma, float t) {
    return {std::exp(-sigma.x * t), std::exp(-sigma.y * t), std::exp(-sigma.z * t)};
}

// The extinction is (0.5, 1, 2) with an albedo of 0.6 in each channel. The channels differ on
// purpose: one sampled distance has to give the right mean for all three.
MediumDef scattering() {
    MediumDef m;
    m.coefficients.scattering = Rgb(0.3f, 0.6f, 1.2f);
    m.coefficients.absorption = Rgb(0.2f, 0.4f, 0.8f);
    return m;
}

/// Monte Carlo means of the weights of segments that scatter and of those that pass.
struct Estimate {
    Rgb passed{0, 0, 0}, scattered{0, 0, 0};
};
// Without a varying function the medium's own coefficients apply. The scattered distance must lie
// in [0, length): a distance equal to the length counts as passing.
Estimate estimate(const MediumDef& m, float length, const CoefficientsAlongRay* varying = nullptr, int n = 200000) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    Estimate e;
    for (int i = 0; i < n; ++i) {
        const MediumSample s = sampleMedium(m, length, u(rng), u(rng), true, varying);
        if (s.scattered) {
            EXPECT_GE(s.t, 0.f);
            EXPECT_LT(s.t, length);
            e.scattered += s.weight;
        } else {
            e.passed += s.weight;
        }
    }
    // Both sums are divided by all n segments, not by the number of their own kind. The
    // probability of each outcome is thus part of the mean: if 40% pass with weight 1, passed is
    // 0.4.
    e.passed *= 1.f / float(n);
    e.scattered *= 1.f / float(n);
    return e;
}

} // namespace

TEST(MediumTest, CoefficientsFromTheRecordsColours) {
    // Light keeps the attenuation colour after the attenuation distance.
    const MediumCoefficients c = mediumCoefficients(Rgb(0.5f, 0.25f, 1.f), 2.f, Rgb(0.8f, 2.f, 0.f), Rgb(2, 2, 2), 4.f);
    MediumDef m;
    m.coefficients = c;
    expectRgbNear(mediumTransmittance(m, 2.f), Rgb(0.5f, 0.25f, 1.f), 1e-6f);
    expectRgbNear(mediumTransmittance(m, 4.f), Rgb(0.25f, 0.0625f, 1.f), 1e-6f);
    // The albedo splits the attenuation into scattering and absorption (an albedo above 1 scatters all).
    expectRgbNear(c.scattering, Rgb(0.8f * std::log(2.f) / 2.f, std::log(4.f) / 2.f, 0.f), 1e-6f);
    expectRgbNear(c.absorption, Rgb(0.2f * std::log(2.f) / 2.f, 0.f, 0.f), 1e-6f);
    expectRgbNear(c.emission, Rgb(0.5f, 0.5f, 0.5f), 1e-7f);
    EXPECT_TRUE(m.active());

    struct Case {
        Rgb color;
        float distance;
        bool attenuates;
    };
    // A black channel is allowed when another channel is not black: (0.9, 0, 0) attenuates, and
    // its transmittance must still be finite although ln(0) is not.
    const float nan = std::nanf("");
    // The default record (black, distance 0) is no medium, and neither is any other that cannot attenuate.
    for (const Case k :
         {Case{Rgb(0, 0, 0), 0.f, false}, Case{Rgb(0, 0, 0), 5.f, false}, Case{Rgb(0.5f, 0.5f, 0.5f), 0.f, false},
          Case{Rgb(0.5f, 0.5f, 0.5f), -1.f, false}, Case{Rgb(0.5f, 0.5f, 0.5f), nan, false},
          Case{Rgb(nan, -1.f, 0.f), 3.f, false}, Case{Rgb(1, 1, 1), 3.f, false}, Case{Rgb(0.9f, 0, 0), 3.f, true}}) {
        SCOPED_TRACE(testing::Message() << k.color.x << " " << k.color.y << " " << k.color.z << " over " << k.distance);
        MediumDef d;
        d.coefficients = mediumCoefficients(k.color, k.distance, Rgb(0.5f, 0.5f, 0.5f), Rgb(0, 0, 0), 0.f);
        EXPECT_EQ(d.active(), k.attenuates);
        // The infinite distance is the hard one: a zero coefficient times infinity is NaN, so a
        // channel without attenuation needs its own handling to give exactly 1.
        for (const float t : {1.f, 100.f, INF}) {
            const Rgb tr = mediumTransmittance(d, t);
            ASSERT_TRUE(finite(tr));
            if (!k.attenuates) {
                EXPECT_EQ(tr, Rgb(1, 1, 1));
            }
        }
    }
    // An emission distance of 0 adds the colour per unit length.
    EXPECT_EQ(mediumCoefficients(Rgb(0, 0, 0), 0.f, Rgb(0, 0, 0), Rgb(2, 1, 0), 0.f).emission, Rgb(2, 1, 0));
    EXPECT_FALSE(MediumDef().active());
}

TEST(MediumTest, HenyeyGreensteinSamplesItsMeanCosine) {
    struct Case {
        float g, used;
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const Dir travel = normalize(Dir(0.3f, -0.5f, 0.8f));
    // For this phase function the parameter g is the mean cosine between the old and the new
    // direction. The last two cases are unusable inputs: NaN falls back to isotropic scattering,
    // and 1.5 is limited to 0.99.
    for (const Case c : {Case{-0.6f, -0.6f}, Case{0.f, 0.f}, Case{0.3f, 0.3f}, Case{0.9f, 0.9f},
                         Case{std::nanf(""), 0.f}, Case{1.5f, 0.99f}}) {
        SCOPED_TRACE(c.g);
        EXPECT_EQ(usableMeanCosine(c.g), c.used);
        double mean = 0;
        const int n = 100000;
        for (int i = 0; i < n; ++i) {
            float pdf = 0;
            // The raw g is passed here and to henyeyGreenstein below, not the limited one, so both
            // functions have to limit it themselves and in the same way.
            const Dir d = sampleHenyeyGreenstein(travel, c.g, {u(rng), u(rng)}, &pdf);
            ASSERT_NEAR(length(d), 1.f, 1e-4f);
            const float cosTheta = dot(d, travel);
            // The tolerance grows with the density because at g = 0.99 the peak is near 1600,
            // where a rounding error in the cosine changes the value noticeably.
            ASSERT_NEAR(pdf, henyeyGreenstein(cosTheta, c.g), 1e-2f * pdf + 1e-4f);
            mean += cosTheta;
        }
        EXPECT_NEAR(mean / n, c.used, 0.01);
        // The phase function integrates to 1 over the sphere.
        double integral = 0;
        // Midpoint rule over the cosine from -1 to 1, with 2 pi for the azimuth. The step is 1e-5
        // wide, while the peak at g = 0.99 is only about 5e-5 wide, so far fewer steps would miss
        // it.
        const int steps = 200000;
        for (int i = 0; i < steps; ++i)
            integral += 2.0 * PI * henyeyGreenstein(-1.f + 2.f * (float(i) + 0.5f) / steps, c.g) * 2.0 / steps;
        EXPECT_NEAR(integral, 1.0, 2e-3);
    }
}

TEST(MediumTest, DistanceSamplingIsUnbiased) {
    // For the red channel over 0.7: 0.7047 passes, and 0.6 * (1 - 0.7047) = 0.177 scatters. The
    // remaining 0.118 is absorbed and appears in neither mean.
    const MediumDef m = scattering();
    const Rgb sigma = m.coefficients.extinction();
    for (const float length : {0.7f, 2.5f}) {
        SCOPED_TRACE(length);
        const Estimate e = estimate(m, length);
        // Passing: the transmittance; scattering: the integral of sigma_s T(t) over the segment.
        expectRgbNear(e.passed, expRgb(sigma, length), 0.01f);
        const Rgb tl = expRgb(sigma, length);
        const Rgb scatteredExpected{m.coefficients.scattering.x / sigma.x * (1 - tl.x),
                                    m.coefficients.scattering.y / sigma.y * (1 - tl.y),
                                    m.coefficients.scattering.z / sigma.z * (1 - tl.z)};
        expectRgbNear(e.scattered, scatteredExpected, 0.01f);
    }
    // With its single scatter used, a path only sees the transmittance.
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < 1000; ++i) {
        // With scattering switched off there is no randomness left in the result, so the weight is
        // compared exactly and for each draw.
        const MediumSample s = sampleMedium(m, 2.f, u(rng), u(rng), false);
        ASSERT_FALSE(s.scattered);
        ASSERT_EQ(s.weight, mediumTransmittance(m, 2.f));
    }
    // A medium that only absorbs never scatters.
    MediumDef absorbing;
    absorbing.coefficients.absorption = Rgb(1, 1, 1);
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(sampleMedium(absorbing, 5.f, u(rng), u(rng), true).scattered);
}

TEST(MediumTest, EmissionAlongTheSegment) {
    MediumDef glow;
    glow.coefficients.emission = Rgb(0.5f, 1.f, 0.f);
    expectRgbNear(sampleMedium(glow, 3.f, 0.5f, 0.5f, true).emitted, Rgb(1.5f, 3.f, 0.f), 1e-6f);
    // In green the medium emits without absorbing. The formula becomes 0 / 0 there, and the result
    // has to be its limit, Le times L = 3.
    glow.coefficients.absorption = Rgb(2.f, 0.f, 1.f);
    // Emission seen through the medium's own attenuation: Le (1 - exp(-sigma L)) / sigma.
    expectRgbNear(sampleMedium(glow, 3.f, 0.5f, 0.5f, true).emitted, Rgb(0.25f * (1 - std::exp(-6.f)), 3.f, 0.f),
                  1e-5f);
    // Red converges to 0.5 / 2 = 0.25 on an endless segment. Green, which has no attenuation,
    // would grow without limit; it only has to stay finite, so its value is not checked.
    const Rgb unbounded = sampleMedium(glow, INF, 0.5f, 0.5f, true).emitted;
    ASSERT_TRUE(finite(unbounded));
    EXPECT_NEAR(unbounded.x, 0.25f, 1e-6f);
}

TEST(MediumTest, VaryingMediumIsMarchedInBoundedSteps) {
    // Empty up to t = 1, then an absorbing coefficient of 1.
    int calls = 0;
    const CoefficientsAlongRay slab = [&calls](float t) {
        ++calls;
        MediumCoefficients c;
        if (t >= 1.f) c.absorption = Rgb(1, 1, 1);
        return c;
    };
    MediumDef m;
    m.stepSize = 0.01f;
    EXPECT_NEAR(mediumTransmittance(m, 3.f, &slab).x, std::exp(-2.f), 1e-3f);
    // One evaluation per step: 3 / 0.01 = 300.
    EXPECT_EQ(calls, 300);

    struct Case {
        float step, length;
        int maxCalls;
    };
    const float nan = std::nanf("");
    // A step of 1e-9 over 10 would need 1e10 evaluations, so the count is capped. A step or a
    // length that is zero, negative or NaN falls back to at most one evaluation, and an infinite
    // length must end as well.
    for (const Case c :
         {Case{1e-9f, 10.f, 1024}, Case{0.f, 10.f, 1}, Case{-1.f, 10.f, 1}, Case{nan, 10.f, 1}, Case{0.5f, INF, 1025},
          Case{0.f, INF, 1}, Case{0.5f, 0.f, 1}, Case{0.5f, nan, 1}, Case{0.5f, -2.f, 1}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " over " << c.length);
        m.stepSize = c.step;
        calls = 0;
        const MediumSample s = sampleMedium(m, c.length, 0.3f, 0.5f, true, &slab);
        EXPECT_LE(calls, c.maxCalls);
        EXPECT_TRUE(finite(s.weight) && finite(s.emitted) && !std::isnan(s.t));
        // The counter is shared through the captured reference, so it restarts before each call to
        // keep the limit per call.
        calls = 0;
        EXPECT_TRUE(finite(mediumTransmittance(m, c.length, &slab)));
        EXPECT_LE(calls, c.maxCalls);
    }
    // A varying medium that happens to be constant samples as the constant one does.
    const MediumDef constant = scattering();
    const CoefficientsAlongRay same = [&constant](float) { return constant.coefficients; };
    MediumDef marched = constant;
    marched.stepSize = 0.1f;
    // Both sides are noisy here, and the marched one uses half the samples because it evaluates
    // the function many times per segment. The tolerance is therefore wider than against the exact
    // values.
    const Estimate a = estimate(constant, 2.f), b = estimate(marched, 2.f, &same, 100000);
    expectRgbNear(a.passed, b.passed, 0.015f);
    expectRgbNear(a.scattered, b.scattered, 0.015f);
}
