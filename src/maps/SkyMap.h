#pragma once
#include <atomic>
#include <mutex>

#include "Brivel/Xml.h"
#include "HalvetCore/SkyShader.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

template <> struct EnumDef<SkyParams::Model> {
    static constexpr EnumItem mData[] = {{0, "preetham"}, {1, "rawafake"}, {2, "hosek"}};
};

/// Map class "sky": the procedural sky seen along the shading ray, set up from the scene's sun on first use.
class SkyMap final : public MapBase {
public:
    SkyMap(const XmlValidator& validator, const XmlReaderNode& node);

    /// Alpha 1. The first evaluation on any thread sets the shader up; the others wait for it.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    const SkyParams& params() const { return mParams; }

private:
    SkyParams mParams;
    // Written once, under the lock, by the first evaluation.
    mutable SkyShader mShader;
    mutable std::atomic<bool> mPending{true};
    mutable std::mutex mLock;
};

} // namespace Brivel::Halvet
