/*
 * Turns uniform random samples into points on the camera's aperture, and darkens or remaps image
 * positions. An aperture is built by a factory, optionally adjusted by bias and squeeze, and then
 * sampled in that order: shape, bias, squeeze. The image shape and the distortion map check their
 * data once when built, so the lookups can index without further checks. Unusable input falls back
 * to a neutral result: the round aperture, a factor of 1 or the unchanged position.
 */
#include "render/Lens.h"

#include <algorithm>
#include <cmath>

#include "render/Sampling.h"

namespace Brivel::Halvet::Render {
namespace {

/// Index of the bin of cdf (cumulative, starting at 0, ending at 1) holding u, and u's place within it.
std::size_t pickBin(const float* cdf, std::size_t bins, float u, float& rest) {
    // The first edge above u ends the bin, so a u equal to an edge belongs to the bin above it:
    // with edges 0, 0.25, 0.25, 1 and u = 0.25 the result is bin 2, past the empty bin 1.
    const float* it = std::upper_bound(cdf, cdf + bins + 1, u);
    std::size_t i = std::size_t(std::max<std::ptrdiff_t>(0, (it - cdf) - 1));
    i = std::min(i, bins - 1);
    while (i + 1 < bins && !(cdf[i + 1] > cdf[i])) ++i; // skip empty bins
    const float width = cdf[i + 1] - cdf[i];
    // The upper limit is the largest float below 1, so the place never reaches the next bin.
    rest = width > 0 ? std::clamp((u - cdf[i]) / width, 0.f, 0.99999994f) : 0.5f;
    return i;
}

/// Centred frame coordinates: x in [-1, 1] across the width, y with the frame's aspect, and the
/// squared half-diagonal.
struct Centred {
    float x, y, diag2;
};
// Both axes share one unit, half the frame's width: aspect 2 gives y in [-0.5, 0.5] and diag2 =
// 1.25. An unusable aspect counts as square.
Centred centred(Vec2 uv, float aspect) {
    const float a = std::isfinite(aspect) && aspect > 0 ? aspect : 1.f;
    return {2.f * uv.x - 1.f, (2.f * uv.y - 1.f) / a, 1.f + 1.f / (a * a)};
}

} // namespace

Aperture Aperture::polygon(int blades, float rotationDegrees) {
    Aperture a;
    if (blades < 3) return a;
    a.mShape = Shape::Polygon;
    a.mBlades = std::min(blades, 1000);
    a.mRotation = std::isfinite(rotationDegrees) ? std::fmod(rotationDegrees, 360.f) * DEG_TO_RAD : 0.f;
    return a;
}

Aperture Aperture::image(int width, int height, const Stack<float>& brightness) {
    Aperture a;
    if (width <= 0 || height <= 0 || brightness.size() != std::size_t(width) * std::size_t(height)) return a;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // Each row owns w + 1 entries, its leading 0 included, so row y starts at y * (w + 1). Sums
    // run in double to keep dim cells from vanishing in a large total.
    Stack<float> rowCdf(h + 1, 0.f), cellCdf(h * (w + 1), 0.f);
    double total = 0;
    for (std::size_t y = 0; y < h; ++y) {
        double row = 0;
        float* cdf = &cellCdf[y * (w + 1)];
        for (std::size_t x = 0; x < w; ++x) {
            const float b = brightness[y * w + x];
            row += std::isfinite(b) && b > 0 ? b : 0.f;
            cdf[x + 1] = float(row);
        }
        // A dark row keeps its zeros instead of dividing by 0; its width in the row table is zero,
        // so sampling passes over it.
        if (row > 0)
            for (std::size_t x = 1; x <= w; ++x) cdf[x] = float(cdf[x] / row);
        total += row;
        rowCdf[y + 1] = float(total);
    }
    if (!(total > 0)) return a;
    for (float& c : rowCdf) c = float(c / total);
    a.mShape = Shape::Image;
    a.mWidth = width;
    a.mHeight = height;
    a.mRowCdf = std::move(rowCdf);
    a.mCellCdf = std::move(cellCdf);
    return a;
}

Aperture& Aperture::withCenterBias(float bias) {
    const float b = std::isfinite(bias) ? std::clamp(bias, -1.f, 1.f) : 0.f;
    // Bias 1 gives the exponent 1/3 and -1 gives 3: a sample halfway to the rim moves to about
    // 0.79 or to 0.125 of the way.
    mBiasExponent = std::pow(3.f, -b);
    return *this;
}

Aperture& Aperture::withAnamorphic(float squeeze) {
    const float s = std::isfinite(squeeze) ? std::clamp(1.f + squeeze, 0.05f, 20.f) : 1.f;
    // The scales multiply to 1, which keeps the area: squeeze 3 gives 2 vertically and 0.5
    // horizontally.
    mScaleY = std::sqrt(s);
    mScaleX = 1.f / mScaleY;
    return *this;
}

float Aperture::rimDistance(Vec2 p) const {
    if (mShape != Shape::Polygon) return 1.f;
    const float sector = TWO_PI / float(mBlades);
    float phi = std::atan2(p.y, p.x) - (PI / 2.f + mRotation);
    phi = std::fmod(phi, sector);
    if (phi < 0) phi += sector;
    // Distance to the edge's middle, divided by the cosine of the angle away from it: a square
    // gives 1 at its corners and about 0.71 between them.
    return std::cos(PI / float(mBlades)) / std::cos(phi - sector / 2.f);
}

Vec2 Aperture::sampleShape(Vec2 u) const {
    switch (mShape) {
    case Shape::Round: return concentricDisk(u);
    case Shape::Polygon: {
        // One of the triangles between the centre and two neighbouring corners, all of equal area.
        const float scaled = u.x * float(mBlades);
        // The whole part of the scaled sample picks the triangle and the fraction is reused inside
        // it: 6 blades and u.x = 0.4 give 2.4, so triangle 2 and s = sqrt(0.4).
        const int k = std::min(mBlades - 1, int(scaled));
        const float s = std::sqrt(std::clamp(scaled - float(k), 0.f, 1.f));
        const float a0 = PI / 2.f + mRotation + TWO_PI * float(k) / float(mBlades);
        const float a1 = a0 + TWO_PI / float(mBlades);
        const float w0 = s * (1.f - u.y), w1 = s * u.y;
        return {w0 * std::cos(a0) + w1 * std::cos(a1), w0 * std::sin(a0) + w1 * std::sin(a1)};
    }
    case Shape::Image: {
        const std::size_t w = std::size_t(mWidth), h = std::size_t(mHeight);
        float ry = 0, rx = 0;
        const std::size_t y = pickBin(mRowCdf.data(), h, u.y, ry);
        const std::size_t x = pickBin(&mCellCdf[y * (w + 1)], w, u.x, rx);
        const float longest = float(std::max(mWidth, mHeight));
        const float fx = (float(x) + rx) / float(w), fy = (float(y) + ry) / float(h);
        // Rows run from the top, hence the flipped y. A 200 x 100 image spans 1 either way across
        // and 0.5 up and down.
        return {(2.f * fx - 1.f) * float(mWidth) / longest, (1.f - 2.f * fy) * float(mHeight) / longest};
    }
    }
    return {0, 0};
}

Vec2 Aperture::sample(Vec2 u) const {
    Vec2 p = sampleShape(u);
    // The bias comes before the squeeze because rimDistance measures the unstretched shape.
    if (mShape != Shape::Image && mBiasExponent != 1.f) {
        const float r = std::sqrt(p.x * p.x + p.y * p.y);
        if (r > 0) {
            const float rim = rimDistance(p);
            const float rho = std::min(1.f, r / rim);
            const float scale = std::pow(rho, mBiasExponent) / rho;
            p = {p.x * scale, p.y * scale};
        }
    }
    return {p.x * mScaleX, p.y * mScaleY};
}

float vignetting(float amount, Vec2 uv, float aspect) {
    if (!std::isfinite(amount) || amount <= 0) return 1.f;
    const float a = std::min(amount, 1.f);
    const Centred c = centred(uv, aspect);
    const float r2 = (c.x * c.x + c.y * c.y) / c.diag2; // tan^2 of the field angle, 1 in the corners
    const float cos2 = 1.f / (1.f + r2);
    // In a corner cos2 is 0.5, so amount 1 gives 0.25 and amount 0.5 gives 0.625.
    return 1.f - a + a * cos2 * cos2;
}

Vec2 cubicDistortion(Vec2 uv, float amount, float aspect) {
    if (!std::isfinite(amount) || amount == 0) return uv;
    const Centred c = centred(uv, aspect);
    const float k = 1.f + amount * (c.x * c.x + c.y * c.y) / c.diag2;
    const float a = std::isfinite(aspect) && aspect > 0 ? aspect : 1.f;
    // Multiplying by a undoes the division in centred. Amount 0.1 moves the corner (1, 1) to
    // (1.05, 1.05), so results may leave the frame.
    return {(c.x * k + 1.f) * 0.5f, (c.y * k * a + 1.f) * 0.5f};
}

DistortionMap::DistortionMap(int width, int height, Stack<Vec2> coords) {
    if (width <= 0 || height <= 0 || coords.size() != std::size_t(width) * std::size_t(height)) return;
    for (Vec2& c : coords)
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) c = {0.5f, 0.5f};
    mWidth = width;
    mHeight = height;
    mCoords = std::move(coords);
}

Vec2 DistortionMap::lookup(Vec2 uv) const {
    if (mCoords.empty() || !std::isfinite(uv.x) || !std::isfinite(uv.y)) return uv;
    // Cell centres lie at half steps: with 4 cells, 0.5 becomes 1.5, an even blend of cells 1 and
    // 2. The clamp repeats the border cells.
    const float fx = std::clamp(uv.x * float(mWidth) - 0.5f, 0.f, float(mWidth - 1));
    const float fy = std::clamp(uv.y * float(mHeight) - 0.5f, 0.f, float(mHeight - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, mWidth - 1), y1 = std::min(y0 + 1, mHeight - 1);
    const float tx = fx - float(x0), ty = fy - float(y0);
    const auto at = [&](int x, int y) { return mCoords[std::size_t(y) * std::size_t(mWidth) + std::size_t(x)]; };
    const auto lerp = [](Vec2 a, Vec2 b, float t) { return Vec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    const Vec2 st = lerp(lerp(at(x0, y0), at(x1, y0), tx), lerp(at(x0, y1), at(x1, y1), tx), ty);
    // The map's v runs upwards while image positions run downwards.
    return {st.x, 1.f - st.y};
}

} // namespace Brivel::Halvet::Render
