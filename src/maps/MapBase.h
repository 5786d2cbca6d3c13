#pragma once
#include "Brivel/Color.h"
#include "Brivel/Common.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/Map.h"
#include "HalvetCore/ShadeContext.h"
#include "HalvetCore/UvMapper.h"

namespace Brivel::Halvet {

/// The common base of the program's map classes: the display name and the UVW mapper.
///
/// A map class's constructor: MapBase part first (its display name and, for classes with UVW
/// mapping, the mapper in force); then its own defaults (ColorOrMap inputs start as black without
/// a map); then it declares the children of its `map` element (with `uvMap` 0..1 for classes that
/// take a mapper), calls validateChildren and validateNode(node, XmlKind::CHILDREN); then reads its
/// values, each child colour-or-map element through MtlParserXml::parseMap with its own mapper.
/// Inputs are evaluated with ColorOrMap::evalColor/evalMono/evalBump, passing ctx and cache on.
class MapBase : public IMap {
public:
    /// Maps are never exported: stops with an internal error.
    void exportMap(IResourceManager& manager) const override;
    String name() const override { return displayName; }
    const UvMapper* getUvMapper() const override { return uvMapper.get(); }

protected:
    explicit MapBase(String name, SharedPtr<UvMapper> mapper = nullptr)
        : displayName(std::move(name)), uvMapper(std::move(mapper)) {}

    /// evalMono of a map that has only a colour: the mean of its colour, with its alpha.
    float monoFromColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
        return monoOf(evalColor(ctx, cache, alpha));
    }
    /// evalColor of a grey-scale map: its mono in every component, with its alpha.
    Rgb colorFromMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
        return Rgb(evalMono(ctx, cache, alpha));
    }

    String displayName;
    SharedPtr<UvMapper> uvMapper;
};

} // namespace Brivel::Halvet
