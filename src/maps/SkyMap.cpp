/*
 * Reads the sky's settings at construction but puts off the shader's setup until a point is
 * shaded, because the sun comes from the shade context. evalColor runs that setup once under a
 * lock, then asks the shader for the colour along the ray. evalMono goes through evalColor, so
 * either may be called first. Once mPending is false, evaluations take no lock.
 */
#include "maps/SkyMap.h"

#include "HalvetCore/ShadeContext.h"
#include "HalvetCore/SunData.h"
#include "maps/UvMapperReader.h"

namespace Brivel::Halvet {

SkyMap::SkyMap(const XmlValidator& validator, const XmlReaderNode& node) : MapBase("SkyMap") {
    using namespace XmlKind;
    validator.validateChildren(node, {{"turbidity", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"groundColor", 1, 1, TEXT_PRESENT | COLOR},
                                      {"multiplier", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"horizonBlur", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"skyAffectGround", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      // Declared as a number, read as a keyword.
                                      {"mode", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"rawafake", 0, 1, CHILDREN}});
    validator.validateNode(node, CHILDREN);
    readValue(node.getChild("turbidity"), mParams.turbidity);
    readValue(node.getChild("groundColor"), mParams.groundColor);
    readValue(node.getChild("multiplier"), mParams.multiplier);
    readValue(node.getChild("horizonBlur"), mParams.horizonBlur);
    readValue(node.getChild("skyAffectGround"), mParams.skyAffectGround);
    if (const XmlReaderNode* mode = node.getChild("mode"))
        mParams.model = loadEnum<SkyParams::Model>(*mode, validator, "mode");
    const XmlReaderNode* fake = node.getChild("rawafake");
    // The model has to be read before this test. With another model the element is ignored: its
    // children are neither checked nor read, and the four values keep their defaults.
    if (mParams.model == SkyParams::RAWAFAKE && fake) {
        validator.validateChildren(*fake, {{"horizon", 0, 1, TEXT_PRESENT | COLOR},
                                           {"zenith", 0, 1, TEXT_PRESENT | COLOR},
                                           {"sunGlow", 0, 1, TEXT_PRESENT | FLOAT},
                                           {"sunSideGlow", 0, 1, TEXT_PRESENT | FLOAT}});
        validator.validateNode(*fake, NO_ATTRIBUTES | CHILDREN);
        readValue(fake->getChild("horizon"), mParams.horizon);
        readValue(fake->getChild("zenith"), mParams.zenith);
        readValue(fake->getChild("sunGlow"), mParams.sunGlow);
        readValue(fake->getChild("sunSideGlow"), mParams.sunSideGlow);
    }
}

Rgb SkyMap::evalColor(const IShadeContext& ctx, MapCache*, float& alpha) const {
    // Acquire pairs with the release store below, so a thread that sees false here also sees the
    // finished shader.
    if (mPending.load(std::memory_order_acquire)) {
        const std::lock_guard guard(mLock);
        // A thread that waited for the lock finds the work done and must not run init again while
        // others evaluate.
        if (mPending.load(std::memory_order_relaxed)) {
            // The first context decides the sun for the life of the map. A null sun gives the
            // direction (0, 0, 1).
            if (const SunParamsSharedWithSky* sun = ctx.getSunParams())
                mShader.init(mParams, *sun);
            else
                mShader.init(mParams, Dir(0, 0, 1));
            // Cleared after init, since clearing it earlier would let other threads evaluate a
            // half-built shader.
            mPending.store(false, std::memory_order_release);
        }
    }
    alpha = 1.f;
    return mShader.evalSky(ctx.getRay().direction);
}

float SkyMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    const Rgb c = evalColor(ctx, cache, alpha);
    // Equal weights: (0.3, 0.6, 0.9) gives 0.6.
    return c.x * ONE_THIRD + c.y * ONE_THIRD + c.z * ONE_THIRD;
}

} // namespace Brivel::Halvet
