#include "core/Denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

constexpr int W = 64, H = 64;

/// A small synthetic render: a textured wall lit by a gradient on the left, a grey wall at right
/// angles on the right, and its albedo and normal images.
struct Scene {
    Bitmap clean{W, H}, albedo{W, H}, normal{W, H};

    Scene() {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool left = x < W / 2;
                const bool checker = ((x / 8) + (y / 8)) % 2 == 0;
                const Rgb a = left ? (checker ? Rgb(0.8f, 0.3f, 0.2f) : Rgb(0.2f, 0.5f, 0.8f)) : Rgb(0.7f, 0.7f, 0.7f);
                const float e = left ? 0.6f + 0.4f * float(y) / H : 0.25f + 0.1f * float(x) / W;
                set(albedo, x, y, a.x, a.y, a.z);
                set(normal, x, y, left ? 0.f : 1.f, 0.f, left ? 1.f : 0.f);
                set(clean, x, y, a.x * e, a.y * e, a.z * e);
            }
    }
    static void set(Bitmap& b, int x, int y, float r, float g, float bl) {
        float* p = b.at(x, y);
        p[0] = r, p[1] = g, p[2] = bl, p[3] = 1;
    }
    /// The mean of `passes` Monte Carlo samples per pixel: each sample is the clean value times an
    /// exponential variate of mean 1, as an unbiased but noisy estimate is.
    Bitmap render(int passes, unsigned seed = 7) const {
        std::mt19937 rng(seed);
        std::exponential_distribution<float> sample(1.f);
        Bitmap out = clean;
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            float m = 0;
            for (int k = 0; k < passes; ++k) m += sample(rng);
            m /= float(passes);
            for (int c = 0; c < 3; ++c) out.pixels[i + std::size_t(c)] = clean.pixels[i + std::size_t(c)] * m;
        }
        return out;
    }
};

/// Root mean square difference over the pixels for which `use(x, y)` holds.
template <class Pred> double rmse(const Bitmap& a, const Bitmap& b, Pred use) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (!use(x, y)) continue;
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.at(x, y)[c]) - double(b.at(x, y)[c]);
                sum += d * d;
                ++n;
            }
        }
    return std::sqrt(sum / std::max(1, n));
}
double rmse(const Bitmap& a, const Bitmap& b) {
    return rmse(a, b, [](int, int) { return true; });
}
/// Pixels next to an edge of the albedo or normal images.
bool nearEdge(int x, int y) {
    const int xm = x % 8, ym = y % 8;
    return x < W / 2 + 1 && (xm == 0 || xm == 7 || ym == 0 || ym == 7 || x == W / 2);
}

} // namespace

TEST(DenoiserTest, LowersTheErrorToTheReferenceAtLowPassCounts) {
    const Scene scene;
    for (const int passes : {1, 2, 4, 16}) {
        SCOPED_TRACE(passes);
        const Bitmap noisy = scene.render(passes);
        const Bitmap denoised = denoise(noisy, &scene.albedo, &scene.normal);
        const double before = rmse(noisy, scene.clean), after = rmse(denoised, scene.clean);
        EXPECT_LT(after, 0.4 * before) << before << " -> " << after;
    }
    // Four denoised passes come closer to the reference than thirty-two plain ones.
    EXPECT_LT(rmse(denoise(scene.render(4), &scene.albedo, &scene.normal), scene.clean),
              rmse(scene.render(32), scene.clean));
}

TEST(DenoiserTest, DoesNotBlurAcrossGuideEdges) {
    const Scene scene;
    // A converged image comes back as it was: neither the texture nor the fold is smoothed.
    const Bitmap same = denoise(scene.clean, &scene.albedo, &scene.normal);
    EXPECT_LT(rmse(same, scene.clean), 1e-4);

    // On a noisy image the guides keep the pixels along the edges apart.
    const Bitmap noisy = scene.render(2);
    const double guided = rmse(denoise(noisy, &scene.albedo, &scene.normal), scene.clean, nearEdge);
    const double unguided = rmse(denoise(noisy, nullptr, nullptr), scene.clean, nearEdge);
    EXPECT_LT(guided, 0.7 * unguided) << guided << " vs " << unguided;
    EXPECT_LT(guided, 0.5 * rmse(noisy, scene.clean, nearEdge));
}

TEST(DenoiserTest, AmountBlendsBetweenTheInputAndTheFilteredImage) {
    const Scene scene;
    const Bitmap noisy = scene.render(2);
    const Bitmap full = denoise(noisy, &scene.albedo, &scene.normal);
    struct Case {
        float amount;
        float weight; // of the filtered image
    };
    for (const Case c : {Case{0.f, 0.f}, Case{-1.f, 0.f}, Case{std::nanf(""), 0.f}, Case{0.25f, 0.25f}, Case{1.f, 1.f},
                         Case{3.f, 1.f}}) {
        SCOPED_TRACE(c.amount);
        const Bitmap out = denoise(noisy, &scene.albedo, &scene.normal, {.amount = c.amount});
        float worst = 0;
        for (std::size_t i = 0; i < out.pixels.size(); ++i) {
            const float expected =
                i % 4 == 3 ? noisy.pixels[i] : noisy.pixels[i] + (full.pixels[i] - noisy.pixels[i]) * c.weight;
            worst = std::max(worst, std::fabs(out.pixels[i] - expected));
        }
        EXPECT_LT(worst, 1e-5f);
    }
}

TEST(DenoiserTest, ResultDoesNotDependOnTheThreadCount) {
    const Scene scene;
    const Bitmap noisy = scene.render(1);
    const Bitmap one = denoise(noisy, &scene.albedo, &scene.normal, {.threads = 1});
    for (const int threads : {3, 8})
        EXPECT_EQ(one.pixels, denoise(noisy, &scene.albedo, &scene.normal, {.threads = threads}).pixels);
}

TEST(DenoiserTest, NonFinitePixelsAndUnusableGuides) {
    const Scene scene;
    Bitmap noisy = scene.render(4);
    noisy.at(10, 10)[0] = std::numeric_limits<float>::quiet_NaN();
    noisy.at(40, 20)[1] = std::numeric_limits<float>::infinity();
    const Bitmap wrongSize(W / 2, H);
    for (const Bitmap* guide : {&scene.albedo, &wrongSize}) {
        const Bitmap out = denoise(noisy, guide, guide == &wrongSize ? &wrongSize : &scene.normal);
        for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v));
        // The broken pixels take their neighbours' level.
        EXPECT_NEAR(out.at(10, 10)[0], scene.clean.at(10, 10)[0], 0.25f * scene.clean.at(10, 10)[0]);
        EXPECT_NEAR(out.at(40, 20)[1], scene.clean.at(40, 20)[1], 0.25f * scene.clean.at(40, 20)[1]);
    }
    EXPECT_TRUE(denoise(Bitmap(), nullptr, nullptr).pixels.empty());
}

TEST(DenoiserTest, FirefliesAreTakenDownBeforeTheFilterAverages) {
    // Each sample is most of the pixel's value, or rarely a large spike carrying the rest: unbiased, and
    // at 16 passes about one pixel in a hundred holds a spike tens of times its neighbours.
    const Scene scene;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    constexpr int PASSES = 16;
    constexpr float SPIKE = 1.f / 2000.f, SHARE = 0.2f;
    Bitmap noisy = scene.clean;
    for (std::size_t i = 0; i < noisy.pixels.size(); i += 4) {
        float m = 0;
        for (int k = 0; k < PASSES; ++k) m += (1.f - SHARE) + (u(rng) < SPIKE ? SHARE / SPIKE : 0.f);
        for (int c = 0; c < 3; ++c) noisy.pixels[i + std::size_t(c)] *= m / float(PASSES);
    }
    const Bitmap denoised = denoise(noisy, &scene.albedo, &scene.normal);

    // Mean error of the worst 0.1 % of pixels, and of all of them, against the exact image.
    const auto errors = [&](const Bitmap& img) {
        std::vector<double> e;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double d = 0;
                for (int c = 0; c < 3; ++c) d += std::fabs(double(img.at(x, y)[c]) - double(scene.clean.at(x, y)[c]));
                e.push_back(d / 3);
            }
        std::sort(e.begin(), e.end(), std::greater<>());
        const std::size_t worst = std::max<std::size_t>(1, e.size() / 1000);
        double top = 0, all = 0;
        for (std::size_t i = 0; i < e.size(); ++i) (i < worst ? top : all) += e[i];
        return std::pair<double, double>{top / double(worst), (top + all) / double(e.size())};
    };
    const auto [worstBefore, meanBefore] = errors(noisy);
    const auto [worstAfter, meanAfter] = errors(denoised);
    ASSERT_GT(worstBefore, 1.0) << "the noisy image holds fireflies";
    EXPECT_LT(worstAfter, 0.3 * worstBefore) << worstBefore << " -> " << worstAfter;
    EXPECT_LT(meanAfter, meanBefore) << meanBefore << " -> " << meanAfter;
    // No lone pixel is left more than a few times as bright as its neighbours.
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            const auto lum = [&](int xx, int yy) {
                const float* p = denoised.at(xx, yy);
                return p[0] + p[1] + p[2];
            };
            float brightest = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0) brightest = std::max(brightest, lum(x + dx, y + dy));
            EXPECT_LE(lum(x, y), 5.f * brightest) << x << " " << y;
        }
}
