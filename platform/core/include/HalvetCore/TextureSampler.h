#pragma once
#include <array>
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/UvMapper.h"

namespace Brivel::Halvet {

/// The decoded image a sampler reads; its definition is the core's own.
class ImageTexture;

/// A rectangle in texture coordinates: u to the right, v upwards, (0, 0) the image's lower left corner.
struct TextureRect {
    float startX = 0, startY = 0, endX = 1, endY = 1;
    bool operator==(const TextureRect&) const = default;
};

enum class TextureFilter : std::int32_t { Bilinear = 0, Bicubic = 1, Nearest = 2 };

/// What a sampler draws an image with.
struct TextureSamplerSettings {
    UvMapper::WrapMode wrapU = UvMapper::WrapMode::Repeat;
    UvMapper::WrapMode wrapV = UvMapper::WrapMode::Repeat;
    TextureFilter filter = TextureFilter::Bilinear;
    /// The part of the image drawn.
    bool cropEnabled = false;
    TextureRect crop;
    /// Where in the [0, 1] square the (cropped) image is drawn; outside it the alpha is 0.
    bool placementEnabled = false;
    TextureRect placement;
    /// Transfer of integer images: -1 (or any value not above 0) decodes them with the sRGB curve; a positive
    /// gamma g gives value^g. Float images are linear unless a positive gamma is given.
    float gamma = -1;
};

/// Filtered lookups into one image; immutable once made, so any number of threads may use it.
class TextureSampler {
public:
    /// A sampler without an image: every lookup is transparent black.
    TextureSampler() = default;
    TextureSampler(SharedPtr<const ImageTexture> image, const TextureSamplerSettings& settings);

    bool hasImage() const { return bool(mImage); }
    /// The settings in use: out-of-range, reversed and NaN rectangles and gammas are mended.
    const TextureSamplerSettings& settings() const { return mSettings; }

    /// The colour (linear) and alpha at texture coordinates (u, v), filtered over a footprint of the given
    /// width along u and v (the width of one pixel in texture coordinates; 0 for a point lookup).
    /// Footprints of more than one texel average over the image's smaller levels.
    Vec4 lookup(Vec2 uv, Vec2 footprint = {}) const;
    /// The slope of the image's mean colour along u and v, as height change per texel step (at the level the
    /// footprint selects).
    Vec2 slope(Vec2 uv, Vec2 footprint = {}) const;

private:
    struct Place;
    bool place(Vec2 uv, Vec2 footprint, Place& out) const;
    Vec4 filtered(const Place& p) const;
    Vec4 texel(int level, int x, int y) const;
    Vec4 nearest(const Place& p, int level) const;
    Vec4 bilinear(const Place& p, int level) const;
    Vec4 bicubic(const Place& p, int level) const;
    static int address(int i, int size, int lo, int hi, UvMapper::WrapMode wrap, bool bounded);

    SharedPtr<const ImageTexture> mImage;
    TextureSamplerSettings mSettings;
    bool mDecodeSrgb = false;
    float mGamma = 1;
    bool mLinear = true;
    /// Linear value of every 8-bit sample.
    std::array<float, 256> mTable{};
};

/// The sRGB transfer curve from encoded to linear.
float srgbToLinear(float v);

} // namespace Brivel::Halvet
