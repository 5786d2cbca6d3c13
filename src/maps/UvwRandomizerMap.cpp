/*
 * Evaluates an input map under a shade context whose texture coordinates have been randomised. The
 * constructor parses the input, finds its mapper and fills the randomiser and the shader from the
 * same seed. Each evaluation then hashes the shading point to a key, lets the shader alter the
 * coordinates by that key, and calls the matching method of the input through a wrapping context.
 */
#include "maps/UvwRandomizerMap.h"

#include "HalvetCore/OverridableShadeContext.h"
#include "maps/RandomizerReader.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

namespace {

/// Reads the `from`, `to` and `step` of a range element; each keeps its value when absent or unreadable.
void readRange(const XmlReaderNode* node, UvwRandomizerShader::Range& range) {
    // An absent range element leaves the whole range as the shader set it up.
    if (!node) return;
    readValue(node->getChild("from"), range.from);
    readValue(node->getChild("to"), range.to);
    readValue(node->getChild("step"), range.step);
}

} // namespace

UvwRandomizerMap::UvwRandomizerMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                                   const SharedPtr<UvMapper>& mapper)
    : MapBase("UvwRandomizer", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"input", 1, 1, 0},
                                      {"mode", 1, 1, TEXT_PRESENT | TEXT},
                                      {"seed", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"uOffset", 0, 1, 0},
                                      {"vOffset", 0, 1, 0},
                                      {"wRotation", 0, 1, 0},
                                      {"uScale", 0, 1, 0},
                                      {"vScale", 0, 1, 0},
                                      {"lockScale", 0, 1, TEXT_PRESENT | BOOLEAN}});
    validator.validateNode(node, CHILDREN);

    // Just the map of the parsed value is kept. If there is none, the evaluations below return
    // black with alpha 0, or no bump.
    mInput = reader.parseMap(validator, *node.getChild("input"), uvMapper).map;
    // The cast gives null for a null input and for a map not derived from MapBase, and the mapper
    // then stays null. The pointer is not owned, so mInput must not be replaced without renewing
    // it.
    if (const auto* base = dynamic_cast<const MapBase*>(mInput.get())) mInputMapper = base->getUvMapper();
    mRandomizer.seed = readSeed(node.getChild("seed"));
    mRandomizer.mode = loadEnum<RandomizerMode>(*node.getChild("mode"), validator, "mode");
    mShader.seed = mRandomizer.seed;
    readRange(node.getChild("uOffset"), mShader.uOffset);
    readRange(node.getChild("vOffset"), mShader.vOffset);
    readRange(node.getChild("wRotation"), mShader.wRotation);
    // Degrees to radians for the step as well as the ends: a step of 90 becomes about 1.5708.
    mShader.wRotation.from *= DEG_TO_RAD;
    mShader.wRotation.to *= DEG_TO_RAD;
    mShader.wRotation.step *= DEG_TO_RAD;
    readRange(node.getChild("uScale"), mShader.uScale);
    readRange(node.getChild("vScale"), mShader.vScale);
    readValue(node.getChild("lockScale"), mShader.lockScale);
}

// Callers must have checked mInputMapper, which is dereferenced here without a test.
Pos UvwRandomizerMap::randomised(const IShadeContext& ctx) const {
    // Points for which the mode yields no hash share key 0, and so are all altered by the same
    // key.
    const std::uint64_t key = mRandomizer.getHash(ctx).value_or(0);
    // A uvw-mode mapper transforms and wraps the coordinates itself when the input reads them.
    const Pos uvw = mInputMapper->mode == UvMapper::Mode::Uvw ? ctx.getMapCoords(mInputMapper->mapChannel)
                                                              : mInputMapper->computeUvw(ctx);
    return mShader.getUvw(uvw, key);
}

Rgb UvwRandomizerMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    if (!mInput || !mInputMapper) {
        alpha = 0.f;
        return Rgb(0, 0, 0);
    }
    // The wrapping context is a temporary that ends with this statement, so the input must not
    // hold on to it.
    return mInput->evalColor(UvwShadeContext(ctx, randomised(ctx)), cache, alpha);
}

float UvwRandomizerMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    if (!mInput || !mInputMapper) {
        alpha = 0.f;
        return 0.f;
    }
    return mInput->evalMono(UvwShadeContext(ctx, randomised(ctx)), cache, alpha);
}

Dir UvwRandomizerMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    if (!mInput || !mInputMapper) return Dir(0, 0, 0);
    return mInput->evalBump(UvwShadeContext(ctx, randomised(ctx)), cache);
}

} // namespace Brivel::Halvet
