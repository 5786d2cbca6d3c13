/*
 * Turns a linear colour into a display colour: exposure, contrast and saturation work on unbounded
 * values, then the curve limits each channel before the optional sRGB encoding.
 */
#include "core/ToneMapping.h"

#include <algorithm>
#include <cmath>

#include "render/Sampling.h"

namespace Brivel::Halvet {

namespace {

float srgbEncode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f; }

float applyCurve(ToneMappingOperator op, float x) {
    // Saturation can leave a channel negative, which would break Reinhard's division at -1.
    x = std::max(x, 0.f);
    switch (op) {
    case ToneMappingOperator::Reinhard: return x / (1.f + x);
    case ToneMappingOperator::Filmic: {
        // A fitted filmic S-curve: toe below grey, soft shoulder towards white.
        const float y = (x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f);
        return std::clamp(y, 0.f, 1.f);
    }
    case ToneMappingOperator::Linear:
    default: return std::min(x, 1.f);
    }
}

} // namespace

Rgb applyContrast(Rgb c, float contrast) {
    // With contrast 2, 0.36 becomes 0.18 * 2^2 = 0.72, while 0.18 stays put.
    for (int i = 0; i < 3; ++i) c[i] = MIDDLE_GREY * std::pow(std::max(c[i], 0.f) / MIDDLE_GREY, contrast);
    return c;
}

Rgb applySaturation(Rgb c, float saturation) {
    const float luma = Render::luminance(c);
    // A factor above 1 can go below zero: luma 0.2, channel 0.05 and factor 2 give -0.1.
    for (int i = 0; i < 3; ++i) c[i] = luma + (c[i] - luma) * saturation;
    return c;
}

Rgb ToneMapping::apply(Rgb c) const {
    c *= std::exp2(exposure);
    if (contrast != 1.f) c = applyContrast(c, contrast);
    if (saturation != 1.f) c = applySaturation(c, saturation);
    for (int i = 0; i < 3; ++i) {
        c[i] = applyCurve(curve, c[i]);
        if (srgb) c[i] = srgbEncode(c[i]);
    }
    return c;
}

} // namespace Brivel::Halvet
