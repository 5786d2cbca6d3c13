#pragma once
// Pixel filters sampled by importance: a pair of uniform numbers becomes an offset from the pixel's centre
// distributed as the filter, so that every sample is weighted 1 and only ever counts in its own pixel.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Brivel/Math.h"
#include "render/Sampling.h"

namespace Brivel::Halvet::Render {

enum class PixelFilter {
    Box,            // one pixel wide
    Tent,           // radius 1
    Gaussian,       // radius 1.5, sigma 0.5
    BlackmanHarris, // radius 1.5
};

namespace FilterDetail {

/// The inverse of a separable filter's distribution along one axis, for a piecewise constant density over
/// BINS bins of [-radius, radius].
class InverseCdf {
public:
    static constexpr int BINS = 512;

    template <class F> InverseCdf(float radius, F weight) : mRadius(radius), mBins(binWeights(radius, weight)) {}

    float operator()(float u) const {
        float rest = 0;
        const std::size_t bin = mBins.sample(u, nullptr, &rest);
        return std::clamp((float(bin) + rest) / BINS * 2 * mRadius - mRadius, -mRadius, mRadius);
    }

private:
    template <class F> static Stack<float> binWeights(float radius, F weight) {
        Stack<float> w(BINS);
        for (int i = 0; i < BINS; ++i)
            w[std::size_t(i)] = float(std::max(0.0, weight((double(i) + 0.5) / BINS * 2 * radius - radius)));
        return w;
    }

    float mRadius;
    Distribution1D mBins;
};

inline float tent(float u) { return u < 0.5f ? std::sqrt(2.f * u) - 1.f : 1.f - std::sqrt(2.f - 2.f * u); }

inline const InverseCdf& gaussian() {
    static const InverseCdf table(1.5f, [](double x) {
        constexpr double s2 = 2 * 0.5 * 0.5;
        return std::exp(-x * x / s2) - std::exp(-1.5 * 1.5 / s2);
    });
    return table;
}

inline const InverseCdf& blackmanHarris() {
    static const InverseCdf table(1.5f, [](double x) {
        const double t = 2 * 3.14159265358979323846 * (x / 3.0 + 0.5);
        return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    });
    return table;
}

} // namespace FilterDetail

/// The offset from the pixel's centre, in pixels, of the sample that takes the numbers `u`.
inline Vec2 filterOffset(PixelFilter filter, Vec2 u) {
    switch (filter) {
    case PixelFilter::Box: break;
    case PixelFilter::Tent: return {FilterDetail::tent(u.x), FilterDetail::tent(u.y)};
    case PixelFilter::Gaussian: return {FilterDetail::gaussian()(u.x), FilterDetail::gaussian()(u.y)};
    case PixelFilter::BlackmanHarris: return {FilterDetail::blackmanHarris()(u.x), FilterDetail::blackmanHarris()(u.y)};
    }
    return {u.x - 0.5f, u.y - 0.5f};
}

} // namespace Brivel::Halvet::Render
