#pragma once
#include "HalvetCore/MapRandomizer.h"
#include "maps/UvMapperReader.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

template <> struct EnumDef<RandomizerMode> {
    static constexpr EnumItem mData[] = {{0, "Primitive"},   {1, "Material"},  {2, "Instance"},   {3, "MaterialId"},
                                         {4, "MaterialGId"}, {5, "ObjectGId"}, {6, "ComponentId"}};
};

/// The `seed` element of a randomising map: 1234 unless its whole text is an unsigned 64-bit number.
inline std::uint64_t readSeed(const XmlReaderNode* node) {
    unsigned long long seed = 1234;
    readValue(node, seed);
    return seed;
}

} // namespace Brivel::Halvet
