#pragma once
#include "HalvetCore/MapRandomizer.h"
#include "HalvetCore/MultiMapShader.h"
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Map classes "select" and "multi": one of several slots per shading point, chosen by a key of the point.
class MultiMap final : public MapBase {
public:
    /// A slot: a map, or a plain colour with alpha 1.
    class Slot final : public IMultiMapSlot {
    public:
        Slot(SharedPtr<IMap> map, const Rgb& color) : mMap(std::move(map)), mColor(color) {}
        Rgb evalColor(MapEvalData& data) override;
        float evalMono(MapEvalData& data) override;
        Dir evalBump(MapEvalData& data) override;
        bool isMap() const override { return mMap != nullptr; }
        Rgb getColor() const override { return mColor; }

    private:
        SharedPtr<IMap> mMap;
        Rgb mColor;
    };

    MultiMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
             const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const MultiMapShader& shader() const { return mShader; }
    const MapRandomizer& randomizer() const { return mRandomizer; }
    /// The frequencies handed to the shader; empty for the id modes.
    const Optional<Stack<float>>& frequencies() const { return mFrequencies; }

private:
    std::uint64_t key(const IShadeContext& ctx) const { return mRandomizer.getHash(ctx).value_or(0); }

    MultiMapShader mShader;
    MapRandomizer mRandomizer;
    Optional<Stack<float>> mFrequencies;
};

} // namespace Brivel::Halvet
