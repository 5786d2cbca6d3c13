/*
 * Turns an id of the shaded point into a key, and a key into repeatable pseudo-random numbers.
 * MapRandomizer picks the id by its mode, and keyToUnit draws a number in [0, 1) from a key and a
 * salt. Nothing is stored between calls, so equal inputs give equal results.
 */
#include "HalvetCore/MapRandomizer.h"

#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

std::uint64_t mixKey(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The salt is mixed first, so that neighbouring salts such as 1 and 2 change the key in many bits.
float keyToUnit(std::uint64_t key, std::uint64_t salt) {
    // The top 24 bits: exactly representable, so the result stays below 1.
    return float(mixKey(key ^ mixKey(salt)) >> 40) * (1.f / 16777216.f);
}

bool MapRandomizer::isIdMode(RandomizerMode mode) {
    return mode == RandomizerMode::MaterialId || mode == RandomizerMode::MaterialGId ||
           mode == RandomizerMode::ObjectGId;
}

Optional<std::uint64_t> MapRandomizer::getHash(const IShadeContext& ctx) const {
    std::int64_t id = -1;
    switch (mode) {
    case RandomizerMode::Primitive: id = ctx.getPrimitiveId(PrimitiveIdType::Primitive); break;
    case RandomizerMode::Instance: id = ctx.getPrimitiveId(PrimitiveIdType::Instance); break;
    case RandomizerMode::Material:
    case RandomizerMode::MaterialGId: id = ctx.getPrimitiveId(PrimitiveIdType::Material); break;
    case RandomizerMode::MaterialId: id = ctx.getMeshComponentId().materialId; break;
    case RandomizerMode::ObjectGId: id = ctx.getMeshComponentId().geometryGroup; break;
    case RandomizerMode::ComponentId: {
        const MeshComponentId c = ctx.getMeshComponentId();
        if (c.geometryGroup < 0 || c.object < 0 || c.materialId < 0) return {};
        // Mixing in steps makes the order of the parts count. The mask clears the sign bit, since
        // a negative hash would be taken for a missing id below.
        id = std::int64_t(mixKey(mixKey(std::uint64_t(c.geometryGroup)) ^ std::uint64_t(c.object)) ^
                          std::uint64_t(c.materialId)) &
             0x7fffffffffffffffLL;
        break;
    }
    default: return {};
    }
    if (id < 0) return {};
    // Id modes hand out the plain id, so the seed has no effect on them.
    if (isIdMode(mode)) return std::uint64_t(id);
    return mixKey(std::uint64_t(id) ^ mixKey(seed));
}

} // namespace Brivel::Halvet
