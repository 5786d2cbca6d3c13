#pragma once
// Readers of the values and keywords held in XML elements, node naming and include/exclude lists.
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/String.h"
#include "Brivel/Xml.h"
#include "HalvetCore/ExcludedNodes.h"

namespace Brivel {

/// Reads a bare text as a value: numbers separated by white space, in field order (Rgb: r g b;
/// Dir, Pos: x y z; Vec4: x y z w; AffineTm: twelve numbers, row by row). Numbers are read without
/// regard to the locale. Returns false when the text does not read, including text after the last
/// field; the fields read before the failure are already stored.
template <class T> bool fromStr(const String& text, T& target);
template <> bool fromStr<float>(const String& text, float& target);
template <> bool fromStr<int>(const String& text, int& target);
template <> bool fromStr<unsigned char>(const String& text, unsigned char& target);
template <> bool fromStr<unsigned long long>(const String& text, unsigned long long& target);
template <> bool fromStr<Rgb>(const String& text, Rgb& target);
template <> bool fromStr<Dir>(const String& text, Dir& target);
template <> bool fromStr<Pos>(const String& text, Pos& target);
template <> bool fromStr<Vec4>(const String& text, Vec4& target);
template <> bool fromStr<AffineTm>(const String& text, AffineTm& target);
/// "true"/"false" in any letter case, or "1"/"0"; anything else leaves the target as it was.
template <> bool fromStr<bool>(const String& text, bool& target);
/// The whole text.
template <> bool fromStr<String>(const String& text, String& target);

/// The text form fromStr reads: the fields separated by one blank.
String toStr(float value);
String toStr(const Vec4& value);
String toStr(const AffineTm& value);

} // namespace Brivel

namespace Brivel::Halvet {

/// Reads the text of an element (null when the element is absent) into the target; false when the
/// element is absent or its text does not read (see fromStr), the target then holding what was read.
template <class T> bool tryGetValue(const XmlReaderNode* node, T& target) {
    if (!node) return false;
    return fromStr<T>(node->getValue(), target);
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

/// Turns scene node names into node identities 1, 2, 3, ... in the order names are first seen;
/// names are matched exactly. Safe to call from several threads.
class NodeNaming {
public:
    std::uint64_t getNodeName(const String& name);
    /// The identity as the core takes it.
    NodeId getNodeId(const String& name) { return reinterpret_cast<NodeId>(static_cast<std::uintptr_t>(getNodeName(name))); }

private:
    std::map<String, std::uint64_t> mNames;
    std::uint64_t mNextId = 1;
    std::mutex mLock;
};

/// Reads an element holding either `included` or `excluded` children (each naming a node).
ExcludedNodes parseExcludeList(const XmlValidator& validator, const XmlReaderNode& element, NodeNaming& naming);

} // namespace Brivel::Halvet
