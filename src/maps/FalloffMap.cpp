/*
 * Computes one cosine per shading point and spreads it as grey. The constructor settles the mode
 * before it reads the axis, because the mode decides how strictly the axis is checked. Evaluation
 * then picks the direction by mode and applies the sign rule last.
 */
#include "maps/FalloffMap.h"

#include <cmath>

#include "Brivel/InternalError.h"
#include "maps/MapValues.h"
#include "maps/UvMapperReader.h"

namespace Brivel::Halvet {

FalloffMap::FalloffMap(const XmlValidator& validator, const XmlReaderNode& node) : MapBase("FalloffMap") {
    using namespace XmlKind;
    // The axis element is required in view mode too, although its value goes unused there.
    validator.validateChildren(node, {{"mode", 1, 1, TEXT_PRESENT | TEXT},
                                      {"axis", 1, 1, TEXT_PRESENT | DIRECTION},
                                      {"absValue", 0, 1, TEXT_PRESENT | BOOLEAN}});
    validator.validateNode(node, CHILDREN);
    mMode = loadEnum<Mode>(*node.getChild("mode"), validator, "mode");
    // The view mode has no use for the axis.
    if (mMode == Mode::View)
        readValue(node.getChild("axis"), mAxis);
    else
        mAxis = readFiniteDir(validator, *node.getChild("axis"));
    readValue(node.getChild("absValue"), mAbsValue);
}

float FalloffMap::evalMono(const IShadeContext& ctx, MapCache*, float& alpha) const {
    alpha = 1.f;
    if (ctx.hitType() != HitType::SURFACE) return 0.f;
    const Dir n = ctx.getShadingNormal(ShadingNormalType::Shading);
    float v = 0.f;
    switch (mMode) {
    case Mode::World: v = dot(mAxis, n); break;
    case Mode::Local: {
        const Dir w = ctx.objectToWorldTm().transformDir(mAxis);
        const float ww = dot(w, w);
        // Written as a negated comparison so that NaN is rejected along with zero; the finite test
        // catches a length that overflowed.
        if (!(ww > 0.f) || !std::isfinite(ww)) return 0.f;
        v = dot(w * (1.f / std::sqrt(ww)), n);
        break;
    }
    case Mode::View: v = dot(ctx.getRay().direction, n); break;
    default: Detail::throwStopException("maps/Maps", __LINE__);
    }
    // A view ray runs towards the surface, so direction (0, 0, -1) on normal (0, 0, 1) gives v =
    // -1, and negating it makes facing surfaces positive. With the normal turned away, the
    // absolute value is still 1 but the negation is -1.
    return mAbsValue ? std::fabs(v) : -v;
}

Rgb FalloffMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    const float v = evalMono(ctx, cache, alpha);
    return Rgb(v, v, v, v);
}

} // namespace Brivel::Halvet
