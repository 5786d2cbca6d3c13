// The discrete distribution: the index alone is the one the full sample finds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/Sampling.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

TEST(Distribution, IndexMatchesSample) {
    const float inf = std::numeric_limits<float>::infinity();
    const Stack<Stack<float>> cases = {
        {1.f},
        {1.f, 1.f},
        {3.f, 1.f, 2.f},
        {0.f, 2.f, 0.f, 0.f, 1.f, 0.f}, // empty bins at both ends and between
        {1e-30f, 1.f, 1e-30f},
        {std::nanf(""), 1.f, -2.f, 1.f}, // weights that count nothing
        {3e38f, 3e38f},                  // a total past the float range
        {inf, 1.f},
        {1, 2, 3, 4, 5, 6, 7, 8, 9}, // past the short search
    };
    const float edges[] = {0.f, -0.f, 0.25f, 0.5f, 0.75f, 0.99999994f, 1.f, -1e-8f, -1.f, 2.f, std::nanf("")};
    for (const Stack<float>& w : cases) {
        const Distribution1D d(w);
        if (d.empty()) continue;
        // A fine grid, and the floats just below and above each of its points (bounds such as 1/2 lie on it).
        for (int k = 0; k <= 1 << 14; ++k) {
            const float g = float(k) / float(1 << 14);
            for (float u : {g, std::nextafter(g, -1.f), std::nextafter(g, 2.f)})
                ASSERT_EQ(d.index(u), d.sample(u)) << "u " << u << ", bins " << w.size();
        }
        for (float u : edges) EXPECT_EQ(d.index(u), d.sample(u)) << "u " << u << ", bins " << w.size();
    }
}
