#pragma once
#include <cstdint>

#include "Brivel/Common.h"

namespace Brivel::Halvet {

class IShadeContext;

/// What a map's random choice is keyed on.
enum class RandomizerMode : int {
    Primitive = 0,
    Material = 1,
    Instance = 2,
    MaterialId = 3,
    MaterialGId = 4,
    ObjectGId = 5,
    ComponentId = 6,
};

/// Turns a shading point into a key for random choices.
struct MapRandomizer {
    /// -1 (or any value outside the enumeration): no key.
    RandomizerMode mode = RandomizerMode(-1);
    std::uint64_t seed = 0;

    /// The id modes (MaterialId, MaterialGId, ObjectGId) give the id itself, so a consumer can pick by it;
    /// the others the id mixed with the seed. Empty when the point has no such id (a negative one).
    Optional<std::uint64_t> getHash(const IShadeContext& ctx) const;
    static bool isIdMode(RandomizerMode mode);
};

/// Spreads the bits of a value (a bijection on 64 bits).
std::uint64_t mixKey(std::uint64_t value);
/// A number in [0, 1) from a key and a salt, each salt giving an independent number.
float keyToUnit(std::uint64_t key, std::uint64_t salt);

} // namespace Brivel::Halvet
