#include "maps/ChannelMap.h"

#include "Brivel/InternalError.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

ChannelMap::ChannelMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                       const SharedPtr<UvMapper>& mapper)
    : MapBase("ChannelMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"child", 1, 1, 0},
                                      {"rSource", 0, 1, TEXT_PRESENT | TEXT},
                                      {"gSource", 0, 1, TEXT_PRESENT | TEXT},
                                      {"bSource", 0, 1, TEXT_PRESENT | TEXT},
                                      {"alphaSource", 0, 1, TEXT_PRESENT | TEXT},
                                      {"monoSource", 0, 1, TEXT_PRESENT | TEXT}});
    validator.validateNode(node, CHILDREN);
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
    const std::pair<const char*, ChannelSource*> sources[] = {{"rSource", &mRSource},
                                                              {"gSource", &mGSource},
                                                              {"bSource", &mBSource},
                                                              {"alphaSource", &mAlphaSource},
                                                              {"monoSource", &mMonoSource}};
    for (const auto& [name, field] : sources)
        if (const XmlReaderNode* child = node.getChild(name))
            *field = loadEnum<ChannelSource>(*child, validator, "channel source");
}

Rgb ChannelMap::input(const IShadeContext& ctx, MapCache* cache) const {
    if (!mChild.hasMap()) return Rgb(mChild.color.x, mChild.color.y, mChild.color.z, 1.f);
    float a = 1.f;
    Rgb c = mChild.map->evalColor(ctx, cache, a);
    c.w = a;
    return c;
}

float ChannelMap::pick(const Rgb& input, ChannelSource source) {
    switch (source) {
    case ChannelSource::R: return input.x;
    case ChannelSource::G: return input.y;
    case ChannelSource::B: return input.z;
    case ChannelSource::A: return input.w;
    case ChannelSource::RgbIntensity: return monoOf(input);
    case ChannelSource::One: return 1.f;
    }
    Detail::throwStopException("maps/Maps", __LINE__);
}

Rgb ChannelMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    const Rgb in = input(ctx, cache);
    alpha = pick(in, mAlphaSource);
    return Rgb(pick(in, mRSource), pick(in, mGSource), pick(in, mBSource));
}

float ChannelMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    return pick(input(ctx, cache), mMonoSource);
}

} // namespace Brivel::Halvet
