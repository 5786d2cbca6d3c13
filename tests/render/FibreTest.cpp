/*
 * Tests the fibre's scattering by integrating it over the sphere in two independent ways, with
 * uniform directions through eval and with the fibre's own sample. The estimates are compared with
 * each other, with albedo and, for fibres that absorb nothing, with 1. Each drawn sample is also
 * passed back to eval, so a mismatch between the two methods shows even where the totals agree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/Fibre.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

// The solid angle of the sphere. A uniform direction has density 1 / FOUR_PI, so each uniform
// sample is scaled by FOUR_PI / n.
constexpr float FOUR_PI = 12.5663706f;

/// A fibre along x seen from wo, the point at `h` across its width.
FibreBsdf fibreAt(const FibreParams& p, const Dir& wo, float h) {
    // z is wo without its part along the fibre, so wo must not be parallel to x, which would leave
    // a zero vector to normalize. The normal has unit length for h in [-1, 1]: h = 0.6 gives 0.8 z
    // + 0.6 y.
    const Dir x(1, 0, 0);
    const Dir z = normalize(wo - x * dot(wo, x));
    const Dir y = cross(z, x);
    FibreBsdf f;
    f.setup(p, x, z * std::sqrt(1 - h * h) + y * h, wo);
    return f;
}

struct Estimates {
    Rgb uniform{0, 0, 0}; // the integral of f x cos over the sphere, by uniform directions
    // Comes out near 1 when the density that eval reports is normalized over the sphere.
    float pdfIntegral = 0;
    Rgb sampled{0, 0, 0};  // the same integral by the fibre's own sampling
    float worstWeight = 0; // largest relative gap between a sample's weight and eval / pdf
};

Estimates estimate(const FibreBsdf& f, const Dir& wo, int n) {
    Estimates e;
    // The seed is fixed, so every run draws the same numbers and the tolerances cannot fail by
    // chance.
    Rng rng(7, 0, 1, 2);
    for (int i = 0; i < n; ++i) {
        const Dir wi = uniformSphere(rng.uniform2());
        float pdf = 0;
        // No cosine is applied here because eval's result already includes it.
        e.uniform = e.uniform + f.eval(wo, wi, pdf) * (FOUR_PI / float(n));
        e.pdfIntegral += pdf * FOUR_PI / float(n);

        Dir ws;
        Rgb weight;
        float spdf = 0;
        int lobe = -1;
        // Drawn into named variables first, since C++ leaves the evaluation order of call
        // arguments open and the random sequence would depend on it.
        const float uLobe = rng.uniform();
        const Vec2 u = rng.uniform2();
        // A failed draw adds nothing but still counts in n, so it enters the average as zero
        // light.
        if (!f.sample(wo, uLobe, u, ws, weight, spdf, lobe)) continue;
        e.sampled = e.sampled + weight * (1.f / float(n));
        float epdf = 0;
        const Rgb fe = f.eval(wo, ws, epdf);
        const Rgb expect = fe / epdf;
        // The floor of 1e-3 under the divisor keeps nearly black channels from turning rounding
        // noise into a large relative gap.
        for (int c = 0; c < 3; ++c)
            e.worstWeight =
                std::max(e.worstWeight, std::fabs(weight[c] - expect[c]) / std::max(1e-3f, std::fabs(expect[c])));
        // The gap between the two densities goes into the same maximum, so worstWeight covers
        // both.
        e.worstWeight = std::max(e.worstWeight, std::fabs(spdf - epdf) / epdf);
    }
    return e;
}

struct FibreCase {
    const char* what;
    FibreParams params;
    float h;
};

FibreParams with(float longitudinal, float azimuthal, float tilt = 0.035f) {
    FibreParams p;
    p.longitudinal = p.longitudinalR = longitudinal;
    p.azimuthal = azimuthal;
    p.tilt = tilt;
    return p;
}

TEST(Fibre, WhiteFurnaceReturnsAllLightAndNeverMore) {
    FibreParams glossyGlint = with(0.2f, 0.3f);
    glossyGlint.glint = 0.8f;
    glossyGlint.glintOffset = 0.7f;
    FibreParams simplified = with(0.4f, 0.6f);
    simplified.simplification = 0.5f;
    const FibreCase cases[] = {
        {"rough", with(0.8f, 0.9f), 0.3f},
        {"smooth, centre", with(0.25f, 0.3f), 0.f},
        {"smooth, edge", with(0.25f, 0.3f), -0.95f},
        {"no roughness at all", with(0.f, 0.f), 0.5f},
        {"strong tilt", with(0.5f, 0.5f, 0.2f), 0.6f},
        {"glint", glossyGlint, 0.2f},
        {"half simplified", simplified, -0.4f},
    };
    const Dir views[] = {normalize(Dir(0.1f, 0.2f, 1)), normalize(Dir(-0.7f, 0.3f, 0.4f)),
                         normalize(Dir(0.9f, 0, 0.3f))};
    for (const FibreCase& c : cases)
        for (const Dir& wo : views) {
            const FibreBsdf f = fibreAt(c.params, wo, c.h);
            const Estimates e = estimate(f, wo, 50000);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(e.sampled[ch], 1.f, 0.02f) << c.what << " wo.x " << wo.x;
                // Leaves out the glint case at 0.2 and the one without roughness; the sampled
                // estimate above is still checked for both.
                if (c.params.longitudinal >= 0.25f) {
                    EXPECT_NEAR(e.uniform[ch], 1.f, 0.05f) << c.what << " wo.x " << wo.x;
                }
            }
            // Uniform directions resolve only lobes of some width.
            if (c.params.longitudinal >= 0.25f) {
                EXPECT_NEAR(e.pdfIntegral, 1.f, 0.05f) << c.what;
            }
            EXPECT_LT(e.worstWeight, 1e-3f) << c.what;
            EXPECT_NEAR(f.albedo().x, 1.f, 1e-4f) << c.what;
        }
}

TEST(Fibre, SampledAndEvaluatedEstimatesAgree) {
    // Absorption grows from red to blue while the tint falls, which fixes the channel order tested
    // at the end of the loop.
    FibreParams dark = with(0.45f, 0.5f);
    dark.absorption = Rgb(0.4f, 0.7f, 1.4f);
    dark.tint = Rgb(1, 0.8f, 0.6f);
    FibreParams mixed = with(0.6f, 0.7f);
    mixed.absorption = Rgb(2, 3, 5);
    mixed.diffuse = Rgb(0.3f, 0.2f, 0.1f);
    mixed.weightR = 0.5f;
    mixed.weightTT = 0.2f;
    mixed.glint = 0.4f;
    mixed.glintOffset = -1.f;
    const FibreCase cases[] = {{"absorbing and tinted", dark, 0.4f},
                               {"diffuse, weighted lobes and glint", mixed, -0.7f}};
    const Dir wo = normalize(Dir(0.3f, -0.2f, 1));
    for (const FibreCase& c : cases) {
        const FibreBsdf f = fibreAt(c.params, wo, c.h);
        const Estimates e = estimate(f, wo, 100000);
        for (int ch = 0; ch < 3; ++ch) {
            // The tolerance is 3 percent of the value but at least 0.0015, so dark channels are
            // not held to less than the noise.
            EXPECT_NEAR(e.sampled[ch], e.uniform[ch], 0.03f * std::max(0.05f, e.uniform[ch]))
                << c.what << " channel " << ch;
            EXPECT_LT(e.sampled[ch], 1.f) << c.what;
            EXPECT_NEAR(e.sampled[ch], f.albedo()[ch], 0.03f * std::max(0.05f, e.sampled[ch])) << c.what;
        }
        EXPECT_LT(e.worstWeight, 1e-3f) << c.what;
        // Absorption takes most from blue.
        EXPECT_GT(e.sampled.x, e.sampled.y);
        EXPECT_GT(e.sampled.y, e.sampled.z);
    }
}

TEST(Fibre, BlackFibreDrawsNothing) {
    FibreParams none = with(0.5f, 0.5f);
    none.weightR = none.weightTT = none.weightTRT = 0;
    const Dir wo(0, 0, 1);
    const FibreBsdf f = fibreAt(none, wo, 0.2f);
    Dir wi;
    Rgb weight;
    float pdf = 0;
    int lobe = 0;
    // With no lobe to choose, sample has to report failure, the result that estimate counts as
    // zero light.
    EXPECT_FALSE(f.sample(wo, 0.5f, Vec2{0.5f, 0.5f}, wi, weight, pdf, lobe));
    EXPECT_EQ(f.eval(wo, Dir(0, 1, 0), pdf), Rgb(0, 0, 0));
}

} // namespace
