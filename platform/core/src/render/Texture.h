#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "render/ShadePoint.h"

namespace Brivel::Halvet::Render {

/// A spatially varying input: a map evaluated at a shading point.
class ITexture {
public:
    virtual ~ITexture() = default;
    /// Colour in xyz, alpha in w.
    virtual Vec4 color(const ShadePoint& sp) const = 0;
    /// Value in x, alpha in y.
    virtual Vec2 mono(const ShadePoint& sp) const = 0;
    virtual Dir bump(const ShadePoint&) const { return {}; }
};

/// A material input: a constant, optionally with a texture blended over it by the texture's alpha.
struct Param {
    Rgb constant{0, 0, 0};
    SharedPtr<const ITexture> texture;

    Param() = default;
    Param(float v) : constant(v, v, v) {}
    Param(const Rgb& c) : constant(c) {}
    Param(const Rgb& c, SharedPtr<const ITexture> t) : constant(c), texture(std::move(t)) {}

    float constantMono() const { return (constant.x + constant.y + constant.z) * 0.333333343f; }
    bool isConstant() const { return !texture; }
    Rgb color(const ShadePoint& sp) const {
        if (!texture) return constant;
        const Vec4 c = texture->color(sp);
        return Rgb(c.x, c.y, c.z) * c.w + constant * (1.f - c.w);
    }
    float mono(const ShadePoint& sp) const {
        if (!texture) return constantMono();
        const Vec2 m = texture->mono(sp);
        return m.x * m.y + constantMono() * (1.f - m.y);
    }
};

} // namespace Brivel::Halvet::Render
