#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Rebuilds a colour, an alpha and a mono value from the channels of its child's raw colour and alpha
/// (map class "channel"): each output picks red, green, blue, alpha, the mean of the colour, or 1.
class ChannelMap final : public MapBase {
public:
    enum class ChannelSource : int { R = 0, G = 1, B = 2, A = 3, RgbIntensity = 4, One = 5 };

    ChannelMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
               const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// The pick of monoSource; alpha 1.
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override { return mChild.evalBump(ctx, cache); }

private:
    /// The child map's colour with its alpha in the fourth lane, not blended over the constant; the
    /// constant with alpha 1 without a map.
    Rgb input(const IShadeContext& ctx, MapCache* cache) const;
    static float pick(const Rgb& input, ChannelSource source);

    ColorOrMap mChild;
    ChannelSource mRSource = ChannelSource::R;
    ChannelSource mGSource = ChannelSource::G;
    ChannelSource mBSource = ChannelSource::B;
    ChannelSource mAlphaSource = ChannelSource::A;
    ChannelSource mMonoSource = ChannelSource::RgbIntensity;
};

template <> struct EnumDef<ChannelMap::ChannelSource> {
    static constexpr EnumItem mData[] = {{0, "R"}, {1, "G"}, {2, "B"}, {3, "A"}, {4, "RgbIntensity"}, {5, "One"}};
};

} // namespace Brivel::Halvet
