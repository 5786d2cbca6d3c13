#pragma once
#include <cstdint>
#include <span>

#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet {

class IShadeContext;
struct MapCache;

/// The arguments of one map evaluation, handed through a shader to what it evaluates.
struct MapEvalData {
    const IShadeContext* context = nullptr;
    MapCache* cache = nullptr;
    float* alpha = nullptr;
};

/// One choice of a multi map: a map or a plain colour.
class IMultiMapSlot {
public:
    virtual ~IMultiMapSlot() = default;
    virtual Rgb evalColor(MapEvalData& data) = 0;
    virtual float evalMono(MapEvalData& data) = 0;
    virtual Dir evalBump(MapEvalData& data) = 0;
    virtual bool isMap() const = 0;
    virtual Rgb getColor() const = 0;
};

/// Picks one of its slots per key and varies the result by the key. With frequencies a key is a random
/// number and picks each slot by its share of the frequencies; without, a key is an id and picks slot id
/// mod count. The mix range blends the picked slot towards the next one; hue and gamma randomisation vary
/// the colour. Evaluations only read the shader (the slots evaluate their maps).
class MultiMapShader {
public:
    /// Takes its own references to the slots and its own copy of the frequencies. A frequency that is
    /// negative or not a number counts 0; when none is above 0 every slot weighs the same.
    void initialize(std::span<const SharedPtr<IMultiMapSlot>> slots, Optional<std::span<const float>> frequencies);

    /// Turn of the hue, at most half a turn either way at 1 (clamped to 0..1; not a number: 0).
    float hueRandomization = 0;
    /// Variation of the gamma, 1 +- this (not a number: 0); a gamma of 0 or below leaves the colour as it is.
    float gammaRandomization = 0;
    /// Keys whose mix number lies below mixMin keep the picked slot, above mixMax take the next one, and
    /// those between blend. No mixing unless mixMax > mixMin.
    float mixMin = 0;
    float mixMax = 0;

    Rgb evalColor(MapEvalData& data, std::uint64_t key) const;
    float evalMono(MapEvalData& data, std::uint64_t key) const;
    Dir evalBump(MapEvalData& data, std::uint64_t key) const;

    /// The slot a key picks; -1 without slots.
    int pick(std::uint64_t key) const;
    std::size_t slotCount() const { return mSlots.size(); }

private:
    /// The weight of the next slot, 0 without mixing.
    float mixWeight(std::uint64_t key) const;
    Rgb randomize(const Rgb& c, std::uint64_t key) const;

    Stack<SharedPtr<IMultiMapSlot>> mSlots;
    /// Running sums of the frequencies; empty: pick by id.
    Stack<double> mCumulative;
};

} // namespace Brivel::Halvet
