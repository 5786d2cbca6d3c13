#pragma once
// Readers of the values and keywords held in XML elements, node naming and include/exclude lists.
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/String.h"
#include "Brivel/TextValues.h"
#include "Brivel/Xml.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/UvMapper.h"

namespace Brivel::Halvet {

/// Reads the text of an element (null when the element is absent) into the target; false when the
/// element is absent or its text does not read (see fromStr), the target then holding what was read.
template <class T> bool tryGetValue(const XmlReaderNode* node, T& target) {
    if (!node) return false;
    return fromStr<T>(node->getValue(), target);
}

/// Reads the value of an element (null when absent) into the target only when the whole text reads;
/// otherwise the target keeps what it held.
template <class T> bool readValue(const XmlReaderNode* node, T& target) {
    T value = target;
    if (!tryGetValue(node, value)) return false;
    target = value;
    return true;
}

/// One row of a keyword table.
struct EnumItem {
    std::int64_t value;
    const char* keyword;
};

/// The keyword table of an enumeration: specialise with `static constexpr EnumItem mData[]`.
template <class T> struct EnumDef;

/// Each item between apostrophes and followed by a comma and a blank.
String stringStackToCsv(const Stack<String>& items);

/// The keywords of a table, in table order.
Stack<String> enumKeywords(std::span<const EnumItem> table);

/// The value of a keyword (exact match), or empty when the table does not hold it.
Optional<std::int64_t> findKeyword(std::span<const EnumItem> table, const String& keyword);

/// Looks an element's text, without surrounding blanks, up among the table's keywords (exact match); fails
/// through the validator with "Unknown value of <label>('<text>'). Allowed values are: ..." when it is not there.
std::int64_t loadEnumValue(const XmlReaderNode& node, const XmlValidator& validator, const String& label,
                           std::span<const EnumItem> table);

template <class T> T loadEnum(const XmlReaderNode& node, const XmlValidator& validator, const String& label) {
    return static_cast<T>(loadEnumValue(node, validator, label, std::span<const EnumItem>(EnumDef<T>::mData)));
}

// Keyword tables of the texture mapper's enumerations.
template <> struct EnumDef<UvMapper::Mode> {
    static constexpr EnumItem mData[] = {{0, "uvw"}, {1, "world"}, {2, "local"}, {3, "forceEnviro"}};
};
template <> struct EnumDef<UvMapper::WrapMode> {
    static constexpr EnumItem mData[] = {{0, "Clamp"}, {1, "Repeat"}, {2, "Mirror"}};
};
template <> struct EnumDef<UvMapper::EnviroMapping> {
    static constexpr EnumItem mData[] = {{0, "Spherical"}, {1, "Screen"}, {2, "Dome"}, {3, "Cross"}, {4, "MirrorBall"}};
};

/// Turns scene node names into node identities 1, 2, 3, ... in the order names are first seen;
/// names are matched exactly. Safe to call from several threads.
class NodeNaming {
public:
    std::uint64_t getNodeName(const String& name);
    /// The identity as the core takes it.
    NodeId getNodeId(const String& name) {
        return reinterpret_cast<NodeId>(static_cast<std::uintptr_t>(getNodeName(name)));
    }

private:
    std::map<String, std::uint64_t> mNames;
    std::uint64_t mNextId = 1;
    std::mutex mLock;
};

/// Reads an element holding either `included` or `excluded` children (each naming a node).
ExcludedNodes parseExcludeList(const XmlValidator& validator, const XmlReaderNode& element, NodeNaming& naming);

} // namespace Brivel::Halvet
