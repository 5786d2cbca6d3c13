/*
 * Looks up filtered colours and brightness slopes in an image by texture coordinates. The
 * constructor mends the settings and prepares colour decoding; lookup then lets place turn
 * coordinates and footprint into an image position and level of detail, and filtered picks the
 * filter. The filters fetch through texel, which decodes colour first, so blending works on linear
 * values. slope compares four lookups around a point. With no loaded image, or outside the placed
 * rectangle, a lookup gives transparent black.
 */
#include "HalvetCore/TextureSampler.h"

#include <algorithm>
#include <cmath>

#include "core/ImageTexture.h"

namespace Brivel::Halvet {

namespace {

/// NaN takes the default, values are kept inside [0, 1] and a reversed rectangle is turned round.
TextureRect mendRect(TextureRect r) {
    // NaN is replaced before clamping, as std::clamp would pass it on.
    const auto unit = [](float v, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, 0.f, 1.f); };
    r.startX = unit(r.startX, 0);
    r.startY = unit(r.startY, 0);
    r.endX = unit(r.endX, 1);
    r.endY = unit(r.endY, 1);
    if (r.startX > r.endX) std::swap(r.startX, r.endX);
    if (r.startY > r.endY) std::swap(r.startY, r.endY);
    return r;
}

Vec4 lerp(const Vec4& a, const Vec4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

void addScaled(Vec4& acc, const Vec4& v, float w) {
    acc.x += v.x * w;
    acc.y += v.y * w;
    acc.z += v.z * w;
    acc.w += v.w * w;
}

} // namespace

float srgbToLinear(float v) {
    // Zero, negative values and NaN all end here, so pow never sees them.
    if (!(v > 0.f)) return 0.f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Worked out once per lookup, so that the filters and both blended levels share the same position.
struct TextureSampler::Place {
    float u = 0, v = 0; // image coordinates in [0, 1], v upwards
    float lod = 0;      // level of detail; 0 with a footprint of at most one texel
    bool magnified = true;
    bool bounded = false; // crop or placement: neighbours stay inside the drawn part
};

// An image that is not loaded counts as none, so the other methods need to test mImage only.
TextureSampler::TextureSampler(SharedPtr<const ImageTexture> image, const TextureSamplerSettings& settings)
    : mImage(image && image->isLoaded() ? std::move(image) : nullptr), mSettings(settings) {
    mSettings.crop = mendRect(mSettings.crop);
    mSettings.placement = mendRect(mSettings.placement);
    // A negative gamma means none was given: F32 images are then taken as linear, and other sample
    // types are decoded as sRGB.
    if (!(mSettings.gamma > 0.f) || !std::isfinite(mSettings.gamma)) mSettings.gamma = -1;
    if (!mImage) return;
    const bool encoded = mImage->sampleType() != Io::SampleType::F32;
    mDecodeSrgb = encoded && mSettings.gamma < 0;
    mGamma = mSettings.gamma > 0 ? mSettings.gamma : 1.f;
    mLinear = !mDecodeSrgb && mGamma == 1.f;
    for (int i = 0; i < 256; ++i) {
        const float v = float(i) / 255.f;
        // An 8-bit sample has only 256 values, so texel can look the result up instead of calling
        // pow for each channel.
        mTable[std::size_t(i)] = mDecodeSrgb ? srgbToLinear(v) : std::pow(v, mGamma);
    }
}

bool TextureSampler::place(Vec2 uv, Vec2 footprint, Place& out) const {
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
    float u = UvMapper::wrap(uv.x, mSettings.wrapU);
    float v = UvMapper::wrap(uv.y, mSettings.wrapV);
    float scaleX = 1, scaleY = 1;
    // The placement rectangle is stretched to the whole image, and nothing is drawn outside it.
    // With x from 0.25 to 0.75, u = 0.5 stays 0.5 and scaleX becomes 2, because the image is drawn
    // at half width and a footprint covers twice the texels.
    if (mSettings.placementEnabled) {
        const TextureRect& p = mSettings.placement;
        const float w = p.endX - p.startX, h = p.endY - p.startY;
        if (!(w > 0.f) || !(h > 0.f) || u < p.startX || u > p.endX || v < p.startY || v > p.endY) return false;
        u = (u - p.startX) / w;
        v = (v - p.startY) / h;
        scaleX /= w;
        scaleY /= h;
    }
    // Applied after placement, so the placed rectangle shows the cropped part: with x from 0.5 to
    // 1, u = 0.5 lands at 0.75.
    if (mSettings.cropEnabled) {
        const TextureRect& c = mSettings.crop;
        u = c.startX + u * (c.endX - c.startX);
        v = c.startY + v * (c.endY - c.startY);
        scaleX *= c.endX - c.startX;
        scaleY *= c.endY - c.startY;
    }
    out.u = std::clamp(u, 0.f, 1.f);
    out.v = std::clamp(v, 0.f, 1.f);
    out.bounded = mSettings.cropEnabled || mSettings.placementEnabled;
    const float w = float(mImage->width()) * scaleX, h = float(mImage->height()) * scaleY;
    // The footprint in texels of the full-size level. The wider axis decides, which prefers blur
    // to aliasing.
    float texels = std::max(std::fabs(footprint.x) * w, std::fabs(footprint.y) * h);
    if (!std::isfinite(texels)) texels = 0;
    out.magnified = texels <= 1.f;
    const float maxLod = float(mImage->levels().size() - 1);
    // Each level counts as half the size of the one before: a footprint of 4 texels gives level 2,
    // up to the last level there is.
    out.lod = out.magnified ? 0.f : std::min(std::log2(texels), maxLod);
    return true;
}

int TextureSampler::address(int i, int size, int lo, int hi, UvMapper::WrapMode wrap, bool bounded) {
    if (bounded) return std::clamp(i, lo, hi);
    switch (wrap) {
    case UvMapper::WrapMode::Repeat: {
        // The remainder keeps the sign of i in C++: with a size of 4, -1 gives -1 and is moved to
        // 3.
        const int m = i % size;
        return m < 0 ? m + size : m;
    }
    case UvMapper::WrapMode::Mirror: {
        // One period runs forward and then back, repeating the edge texel: with a size of 4, index
        // 4 gives 3, 5 gives 2 and -1 gives 0.
        const int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case UvMapper::WrapMode::Clamp:
    default: return std::clamp(i, 0, size - 1);
    }
}

Vec4 TextureSampler::texel(int level, int x, int y) const {
    float raw[4];
    mImage->texel(level, x, y, raw);
    Vec4 out(raw[0], raw[1], raw[2], raw[3]);
    // Alpha is returned as stored on every path; the decoding loops stop at the third channel.
    if (mLinear) return out;
    if (mImage->sampleType() == Io::SampleType::U8) {
        // Samples arrive as fractions of 255; adding a half before the cut recovers the byte that
        // indexes the table.
        for (int c = 0; c < 3; ++c) out[c] = mTable[std::size_t(std::clamp(int(raw[c] * 255.f + 0.5f), 0, 255))];
    } else if (mDecodeSrgb) {
        for (int c = 0; c < 3; ++c) out[c] = srgbToLinear(raw[c]);
    } else {
        for (int c = 0; c < 3; ++c) out[c] = raw[c] > 0.f ? std::pow(raw[c], mGamma) : 0.f;
    }
    return out;
}

namespace {
/// Texel bounds of the drawn part of a level: all of it, or the cropped rectangle (rows top to bottom).
struct Bounds {
    int x0, x1, y0, y1;
};
Bounds boundsOf(const TextureSamplerSettings& s, int w, int h, bool bounded) {
    if (!bounded || !s.cropEnabled) return {0, w - 1, 0, h - 1};
    const TextureRect& c = s.crop;
    Bounds b;
    // With a width of 100, a crop from 0.25 to 0.5 covers texels 25 to 49. The lower limit on x1
    // and y1 keeps one texel even in an empty crop.
    b.x0 = std::clamp(int(std::floor(c.startX * float(w))), 0, w - 1);
    b.x1 = std::clamp(int(std::ceil(c.endX * float(w))) - 1, b.x0, w - 1);
    // v runs upwards but rows run downwards, so the top row comes from endY and the bottom row
    // from startY.
    b.y0 = std::clamp(int(std::floor((1.f - c.endY) * float(h))), 0, h - 1);
    b.y1 = std::clamp(int(std::ceil((1.f - c.startY) * float(h))) - 1, b.y0, h - 1);
    return b;
}
} // namespace

Vec4 TextureSampler::nearest(const Place& p, int level) const {
    const auto& l = mImage->levels()[std::size_t(level)];
    const Bounds b = boundsOf(mSettings, l.width, l.height, p.bounded);
    // A u of exactly 1 falls one past the last texel and is brought back by the clamp.
    const int x = std::clamp(int(std::floor(p.u * float(l.width))), b.x0, b.x1);
    const int y = std::clamp(int(std::floor((1.f - p.v) * float(l.height))), b.y0, b.y1);
    return texel(level, x, y);
}

Vec4 TextureSampler::bilinear(const Place& p, int level) const {
    const auto& l = mImage->levels()[std::size_t(level)];
    const Bounds b = boundsOf(mSettings, l.width, l.height, p.bounded);
    // Texel centres lie at half positions, hence the shift: with a width of 4, u = 0.5 gives 1.5,
    // halfway between texels 1 and 2.
    const float fx = p.u * float(l.width) - 0.5f, fy = (1.f - p.v) * float(l.height) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const int x0 = int(x0f), y0 = int(y0f);
    // Near an edge x0 can be -1 and x0 + 1 can equal the width, so both pass through address.
    const int xa = address(x0, l.width, b.x0, b.x1, mSettings.wrapU, p.bounded),
              xb = address(x0 + 1, l.width, b.x0, b.x1, mSettings.wrapU, p.bounded);
    const int ya = address(y0, l.height, b.y0, b.y1, mSettings.wrapV, p.bounded),
              yb = address(y0 + 1, l.height, b.y0, b.y1, mSettings.wrapV, p.bounded);
    return lerp(lerp(texel(level, xa, ya), texel(level, xb, ya), tx),
                lerp(texel(level, xa, yb), texel(level, xb, yb), tx), ty);
}

Vec4 TextureSampler::bicubic(const Place& p, int level) const {
    const auto& l = mImage->levels()[std::size_t(level)];
    const Bounds b = boundsOf(mSettings, l.width, l.height, p.bounded);
    const float fx = p.u * float(l.width) - 0.5f, fy = (1.f - p.v) * float(l.height) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const auto weights = [](float t, float w[4]) {
        // Catmull-Rom.
        const float t2 = t * t, t3 = t2 * t;
        // The four weights add up to 1, and at t = 0 they are 0, 1, 0, 0, so the curve passes
        // through the texels themselves.
        w[0] = 0.5f * (-t3 + 2.f * t2 - t);
        w[1] = 0.5f * (3.f * t3 - 5.f * t2 + 2.f);
        w[2] = 0.5f * (-3.f * t3 + 4.f * t2 + t);
        w[3] = 0.5f * (t3 - t2);
    };
    float wx[4], wy[4];
    weights(fx - x0f, wx);
    weights(fy - y0f, wy);
    Vec4 acc(0, 0, 0, 0);
    for (int j = 0; j < 4; ++j) {
        // The four rows run from one before y0 to two after it.
        const int y = address(int(y0f) - 1 + j, l.height, b.y0, b.y1, mSettings.wrapV, p.bounded);
        for (int i = 0; i < 4; ++i) {
            const int x = address(int(x0f) - 1 + i, l.width, b.x0, b.x1, mSettings.wrapU, p.bounded);
            addScaled(acc, texel(level, x, y), wx[i] * wy[j]);
        }
    }
    // The curve overshoots at edges: keep colours non-negative and alpha a fraction.
    acc.x = std::max(acc.x, 0.f);
    acc.y = std::max(acc.y, 0.f);
    acc.z = std::max(acc.z, 0.f);
    acc.w = std::clamp(acc.w, 0.f, 1.f);
    return acc;
}

Vec4 TextureSampler::filtered(const Place& p) const {
    if (p.magnified) {
        switch (mSettings.filter) {
        case TextureFilter::Nearest: return nearest(p, 0);
        case TextureFilter::Bicubic: return bicubic(p, 0);
        case TextureFilter::Bilinear:
        default: return bilinear(p, 0);
        }
    }
    // Nearest does not blend levels: a lod of 1.4 uses level 1 alone.
    if (mSettings.filter == TextureFilter::Nearest) return nearest(p, int(std::lround(p.lod)));
    // When minified, Bicubic also takes this path: two bilinear samples blended between levels. A
    // lod of 1.25 mixes a quarter of level 2 into level 1.
    const int l0 = int(std::floor(p.lod));
    const int last = int(mImage->levels().size()) - 1;
    const float t = p.lod - float(l0);
    const Vec4 a = bilinear(p, l0);
    return t > 0.f && l0 < last ? lerp(a, bilinear(p, l0 + 1), t) : a;
}

Vec4 TextureSampler::lookup(Vec2 uv, Vec2 footprint) const {
    if (!mImage) return {0, 0, 0, 0};
    Place p;
    if (!place(uv, footprint, p)) return {0, 0, 0, 0};
    return filtered(p);
}

Vec2 TextureSampler::slope(Vec2 uv, Vec2 footprint) const {
    if (!mImage) return {};
    Place p;
    if (!place(uv, footprint, p)) return {};
    // One texel of the level in use, as a step of the caller's coordinates.
    const auto& l = mImage->levels()[std::size_t(std::lround(p.lod))];
    // These factors repeat the scaling in place: an image 100 texels wide placed at half width has
    // sx = 2, so one texel is a step of 0.005. Placement needs no lower limit, as place has
    // already refused an empty rectangle; an empty crop does.
    float sx = 1, sy = 1;
    if (mSettings.placementEnabled) {
        sx /= mSettings.placement.endX - mSettings.placement.startX;
        sy /= mSettings.placement.endY - mSettings.placement.startY;
    }
    if (mSettings.cropEnabled) {
        sx *= std::max(mSettings.crop.endX - mSettings.crop.startX, 1e-6f);
        sy *= std::max(mSettings.crop.endY - mSettings.crop.startY, 1e-6f);
    }
    const float du = 1.f / (float(l.width) * sx), dv = 1.f / (float(l.height) * sy);
    const auto height = [&](float u, float v) {
        // Passing through lookup applies wrapping and cropping to the neighbours too; a step off
        // the placed rectangle reads as height 0.
        const Vec4 c = lookup({u, v}, footprint);
        return (c.x + c.y + c.z) * (1.f / 3.f);
    };
    // The two samples lie two texels apart, so half their difference is the change per texel, not
    // per unit of uv.
    return {(height(uv.x + du, uv.y) - height(uv.x - du, uv.y)) * 0.5f,
            (height(uv.x, uv.y + dv) - height(uv.x, uv.y - dv)) * 0.5f};
}

} // namespace Brivel::Halvet
