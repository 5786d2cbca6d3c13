#include "HalvetCore/TextureShader.h"

#include <cmath>

#include "core/ImageTexture.h"
#include "core/ImageTextureCache.h"

namespace Brivel::Halvet {

namespace {

Dir unit(const Dir& d) {
    const float l = length(d);
    return l > 0.f && std::isfinite(l) ? d / l : Dir(0, 0, 0);
}

/// A direction given in the tangent frame of the basis (x along u, y along v, z along the normal), in world
/// space; zero when the point has no basis.
Dir fromTangentSpace(const BumpBase& basis, const Dir& t) {
    const Dir n = unit(basis.normal);
    if (length(n) == 0.f) return Dir(0, 0, 0);
    return unit(basis.dPdu) * t.x + unit(basis.dPdv) * t.y + n * t.z;
}

} // namespace

SharedPtr<IImageTexture> TextureShader::getImageTexture(const Io::Path& path, const Optional<SharedPtr<Io::VirtualFileSystem>>& vfs) {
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
    inside = c.w > 0.f;
    return Rgb(c);
}

Dir TextureShader::evalBumpMap(const IShadeContext& ctx, bool& inside) const {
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
    const BumpBase basis = ctx.bumpBase(mConfig.uvMapper.mapChannel);
    const Dir n = fromTangentSpace(basis, Dir(2.f * c.x - 1.f, 2.f * c.y - 1.f, 2.f * c.z - 1.f));
    return length(n) > 0.f ? unit(n) - unit(basis.normal) : n;
}

} // namespace Brivel::Halvet
