#pragma once
#include <atomic>

#include "HalvetCore/Map.h"
#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet::TestSupport {

/// A map answering fixed values, counting its evaluations. Put one into a map library with
/// MtlRun::addScripted and reach it from a library text through class "reference".
class ScriptedMap final : public IMap {
public:
    Rgb color{0, 0, 0};
    float mono = 0.f;
    float alpha = 1.f;
    Dir bump{0, 0, 0};
    /// evalColor and evalMono calls.
    mutable std::atomic<int> evaluations{0};
    mutable std::atomic<int> bumpEvaluations{0};

    ScriptedMap() = default;
    ScriptedMap(const Rgb& c, float m, float a, const Dir& b = Dir(0, 0, 0)) : color(c), mono(m), alpha(a), bump(b) {}

    Rgb evalColor(const IShadeContext&, MapCache*, float& a) const override {
        ++evaluations;
        a = alpha;
        return color;
    }
    float evalMono(const IShadeContext&, MapCache*, float& a) const override {
        ++evaluations;
        a = alpha;
        return mono;
    }
    Dir evalBump(const IShadeContext&, MapCache*) const override {
        ++bumpEvaluations;
        return bump;
    }
    void exportMap(IResourceManager&) const override {}
    String name() const override { return "ScriptedMap"; }
    const UvMapper* getUvMapper() const override { return nullptr; }
};

} // namespace Brivel::Halvet::TestSupport
