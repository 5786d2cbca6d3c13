#pragma once
#include "Brivel/Common.h"
#include "Brivel/Xml.h"
#include "HalvetCore/UvMapper.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

template <> struct EnumDef<UvMapper::Mode> {
    static constexpr EnumItem mData[] = {{0, "uvw"}, {1, "world"}, {2, "local"}, {3, "forceEnviro"}};
};
template <> struct EnumDef<UvMapper::WrapMode> {
    static constexpr EnumItem mData[] = {{0, "Clamp"}, {1, "Repeat"}, {2, "Mirror"}};
};
template <> struct EnumDef<UvMapper::EnviroMapping> {
    static constexpr EnumItem mData[] = {{0, "Spherical"}, {1, "Screen"}, {2, "Dome"}, {3, "Cross"}, {4, "MirrorBall"}};
};

/// Reads the value of an element (null when absent) into the target only when the whole text reads;
/// otherwise the target keeps what it held.
template <class T> bool readValue(const XmlReaderNode* node, T& target) {
    T value = target;
    if (!tryGetValue(node, value)) return false;
    target = value;
    return true;
}

/// Reads a `uvMap` element into a new mapper.
AutoPtr<UvMapper> createUvMapper(const XmlValidator& validator, const XmlReaderNode& node);

} // namespace Brivel::Halvet
