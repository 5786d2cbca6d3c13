/*
 * Looks up a texture at a shade point and returns its colour, a bump offset or a normal-map bump.
 * configure() must run first: it builds the sampler and copies the sampler's own crop, placement
 * and gamma back into the config. The eval methods then take coordinates and filter widths from
 * the config's uv mapper and pass them to that sampler, reporting through `inside` whether the map
 * applies.
 */
#include "HalvetCore/TextureShader.h"

#include <cmath>

#include "core/ImageTexture.h"
#include "core/ImageTextureCache.h"

namespace Brivel::Halvet {

SharedPtr<IImageTexture> TextureShader::getImageTexture(const Io::Path& path,
                                                        const Optional<SharedPtr<Io::VirtualFileSystem>>& vfs) {
    return ImageTextureCache::instance().get(path, vfs ? *vfs : nullptr);
}

void TextureShader::configure(const Config& config) {
    mConfig = config;
    TextureSamplerSettings s;
    s.wrapU = config.uvMapper.wrapModeU;
    s.wrapV = config.uvMapper.wrapModeV;
    s.filter = config.interpolation;
    s.cropEnabled = config.cropEnabled;
    s.crop = config.crop;
    s.placementEnabled = config.placementEnabled;
    s.placement = config.placement;
    s.gamma = config.gamma;
    // An image that is not an ImageTexture casts to null here, just like having no image.
    mSampler = TextureSampler(std::dynamic_pointer_cast<const ImageTexture>(config.image), s);
    // Keep the mended values, so that what the shader reports is what it draws.
    mConfig.crop = mSampler.settings().crop;
    mConfig.placement = mSampler.settings().placement;
    mConfig.gamma = mSampler.settings().gamma;
    if (!std::isfinite(mConfig.bumpStrength)) mConfig.bumpStrength = 0.f;
}

Rgb TextureShader::eval(const IShadeContext& ctx, bool filtered, bool& inside) const {
    const Pos uvw = mConfig.uvMapper.computeUvw(ctx);
    const Pos width = filtered ? mConfig.uvMapper.computeDUvw(ctx) : Pos(0, 0, 0);
    const Vec4 c = mSampler.lookup({uvw.x, uvw.y}, {width.x, width.y});
    // A fourth component of exactly 0 counts as outside the map.
    inside = c.w > 0.f;
    return Rgb(c);
}

Dir TextureShader::evalBumpMap(const IShadeContext& ctx, bool& inside) const {
    // Set before the early return, so the caller finds a defined value there too.
    inside = false;
    if (!mSampler.hasImage()) return Dir(0, 0, 0);
    const Pos uvw = mConfig.uvMapper.computeUvw(ctx);
    const Pos width = mConfig.uvMapper.computeDUvw(ctx);
    const Vec2 slope = mSampler.slope({uvw.x, uvw.y}, {width.x, width.y});
    inside = true;
    // Height rising along u tilts the surface back towards -u.
    const float s = mConfig.bumpStrength;
    return fromTangentSpace(ctx.bumpBase(mConfig.uvMapper.mapChannel), Dir(-s * slope.x, -s * slope.y, 0.f));
}

Dir TextureShader::evalNormalMap(const IShadeContext& ctx, bool& inside) const {
    const Rgb c = eval(ctx, true, inside);
    if (!mSampler.hasImage()) return Dir(0, 0, 0);
    // Stored colours 0 to 1 become components -1 to 1: (0.5, 0.5, 1) gives (0, 0, 1), the unbent
    // normal.
    return tangentNormalBump(ctx.bumpBase(mConfig.uvMapper.mapChannel),
                             Dir(2.f * c.x - 1.f, 2.f * c.y - 1.f, 2.f * c.z - 1.f));
}

} // namespace Brivel::Halvet
