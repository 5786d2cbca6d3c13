#pragma once
#include "maps/MapBase.h"

namespace Brivel::Halvet {

/// One constant colour everywhere, alpha 1. Made by the scene reader when a render element's map
/// setting is a plain colour.
class SolidMap final : public MapBase {
public:
    explicit SolidMap(const Rgb& color) : MapBase("SolidMap"), mColor(color) {}

    Rgb evalColor(const IShadeContext&, MapCache*, float& alpha) const override {
        alpha = 1.f;
        return mColor;
    }
    float evalMono(const IShadeContext&, MapCache*, float& alpha) const override {
        alpha = 1.f;
        return monoOf(mColor);
    }
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    const Rgb& color() const { return mColor; }

private:
    Rgb mColor;
};

} // namespace Brivel::Halvet
