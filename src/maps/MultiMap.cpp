/*
 * Loads a list of slots with their frequencies and, at each shading point, lets the shader
 * evaluate them for a key derived from that point. The constructor wraps each item in a Slot,
 * hands the slots to the shader and sets up the randomizer. An evaluation packs context, cache and
 * alpha pointer into a MapEvalData, computes the key and calls the shader, which works with the
 * slots through the IMultiMapSlot interface. Alpha travels back through the pointer in that
 * structure, so the pointer must be valid for each call.
 */
#include "maps/MultiMap.h"

#include "maps/RandomizerReader.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

// A map writes its own alpha through the pointer. For a plain colour nothing else would set it, so
// the slot stores 1 itself; otherwise the caller would keep whatever value was there before.
Rgb MultiMap::Slot::evalColor(MapEvalData& data) {
    if (mMap) return mMap->evalColor(*data.context, data.cache, *data.alpha);
    *data.alpha = 1.f;
    return mColor;
}

float MultiMap::Slot::evalMono(MapEvalData& data) {
    if (mMap) return mMap->evalMono(*data.context, data.cache, *data.alpha);
    *data.alpha = 1.f;
    // The mono of a plain colour is derived on each call, so the slot needs to hold only the
    // colour.
    return monoOf(mColor);
}

Dir MultiMap::Slot::evalBump(MapEvalData& data) {
    // A plain colour has no relief and so gives a zero bump. Alpha is left untouched in both
    // cases.
    return mMap ? mMap->evalBump(*data.context, data.cache) : Dir(0, 0, 0);
}

MultiMap::MultiMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                   const SharedPtr<UvMapper>& mapper)
    : MapBase("MultiMap", mapper) {
    using namespace XmlKind;
    // This covers the direct children only. What a slot contains is checked in the loop below.
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"mixMin", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"mixMax", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"mode", 1, 1, TEXT_PRESENT | TEXT},
                                      {"seed", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"hueRandomization", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"gammaRandomization", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"slot", 1, XML_UNBOUNDED, 0}});
    validator.validateNode(node, CHILDREN);

    Stack<SharedPtr<IMultiMapSlot>> slots;
    Stack<float> frequencies;
    // Slots and frequencies grow together, so entry i of one list belongs to entry i of the other.
    for (const XmlReaderNode* slot : node.getAllChildren("slot")) {
        const XmlReaderNode* item = slot->getChild("item");
        // The number in the message counts from 0, since it is the count of slots already stored:
        // a third slot without an item is reported as slot 2.
        if (!item)
            validator.fail(*slot,
                           "Invalid MultiMap format, missing item in slot " + String::number((long long)slots.size()));
        const ColorOrMap value = reader.parseMap(validator, *item, uvMapper);
        // An item given as a plain colour has a null map, which makes the slot fall back to the
        // colour.
        slots.push_back(makeSharedPtr<Slot>(value.map, value.color));
        // Weight 1 is the starting value for a slot that names no frequency.
        float frequency = 1.f;
        readValue(slot->getChild("frequency"), frequency);
        frequencies.push_back(frequency);
    }
    const auto mode = loadEnum<RandomizerMode>(*node.getChild("mode"), validator, "mode");
    float mixMin = 0.f, mixMax = 0.f;
    // The two limits count only as a pair. With mixMax 0.5 and no mixMin, both end up 0, so a
    // half-given range never reaches the shader.
    if (!readValue(node.getChild("mixMin"), mixMin) || !readValue(node.getChild("mixMax"), mixMax))
        mixMin = mixMax = 0.f;
    const std::uint64_t seed = readSeed(node.getChild("seed"));
    float hue = 0.f, gamma = 0.f;
    readValue(node.getChild("hueRandomization"), hue);
    readValue(node.getChild("gammaRandomization"), gamma);

    // The list must move into the member before initialize is called: the span passed there points
    // into the member's storage, which lives on after the constructor, unlike the local list. For
    // id modes the member stays empty and the shader is given no frequencies.
    if (!MapRandomizer::isIdMode(mode)) mFrequencies = std::move(frequencies);
    mShader.initialize(slots, mFrequencies ? Optional<std::span<const float>>(*mFrequencies)
                                           : Optional<std::span<const float>>());
    mShader.hueRandomization = hue;
    mShader.gammaRandomization = gamma;
    mShader.mixMin = mixMin;
    mShader.mixMax = mixMax;
    mRandomizer.seed = seed;
    mRandomizer.mode = mode;
}

Rgb MultiMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    MapEvalData data{&ctx, cache, &alpha};
    // A point for which the randomizer yields no hash uses key 0, so all such points share one
    // key.
    return mShader.evalColor(data, key(ctx));
}

float MultiMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    MapEvalData data{&ctx, cache, &alpha};
    return mShader.evalMono(data, key(ctx));
}

Dir MultiMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    // Bump evaluation has no alpha to return, but MapEvalData carries a pointer to one, so a local
    // takes whatever is written.
    float scratch = 1.f;
    MapEvalData data{&ctx, cache, &scratch};
    return mShader.evalBump(data, key(ctx));
}

} // namespace Brivel::Halvet
