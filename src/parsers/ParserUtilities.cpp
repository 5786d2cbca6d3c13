/*
 * Turns keyword tables, node names and include/exclude lists into values that the scene and
 * material readers can store. Keyword reading goes through loadEnumValue, which trims the
 * element's text, searches the table with findKeyword and, on a miss, lists the keywords in the
 * error. Node names become numbers through the one counter in NodeNaming, so parsers that share an
 * instance get the same number for the same name.
 */
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

String stringStackToCsv(const Stack<String>& items) {
    String s;
    for (const auto& item : items) s += "'" + item + "', ";
    return s;
}

Stack<String> enumKeywords(std::span<const EnumItem> table) {
    Stack<String> out;
    for (const auto& row : table) out.push_back(String(row.keyword));
    return out;
}

Optional<std::int64_t> findKeyword(std::span<const EnumItem> table, const String& keyword) {
    for (const auto& row : table)
        if (keyword == String(row.keyword)) return row.value;
    return std::nullopt;
}

std::int64_t loadEnumValue(const XmlReaderNode& node, const XmlValidator& validator, const String& label,
                           std::span<const EnumItem> table) {
    // Blanks around the keyword do not count, as for every other value; the message shows it on one line.
    const String text = node.getValue().trim();
    if (const auto value = findKeyword(table, text)) return *value;
    validator.fail(node, "Unknown value of " + label + "('" + text +
                             "'). Allowed values are: " + stringStackToCsv(enumKeywords(table)));
}

std::uint64_t NodeNaming::getNodeName(const String& name) {
    // The lock covers both the lookup and the counter, so two threads that bring the same new name
    // cannot give it two numbers.
    std::lock_guard<std::mutex> guard(mLock);
    // An existing entry is left as it is and the counter does not move: names a, b, a yield 1, 2,
    // 1.
    const auto [it, inserted] = mNames.try_emplace(name, mNextId);
    if (inserted) ++mNextId;
    return it->second;
}

ExcludedNodes parseExcludeList(const XmlValidator& validator, const XmlReaderNode& element, NodeNaming& naming) {
    validator.validateNode(element, XmlKind::CHILDREN | XmlKind::NO_ATTRIBUTES);
    // An empty name is a node like any other, so the children's text is not required.
    validator.validateChildren(
        element, {{"included", 0, XML_UNBOUNDED, XmlKind::TEXT}, {"excluded", 0, XML_UNBOUNDED, XmlKind::TEXT}});
    const bool hasIncluded = element.getChild("included") != nullptr;
    const bool hasExcluded = element.getChild("excluded") != nullptr;
    // The flags are equal when both kinds of children occur and when neither does, so one
    // comparison refuses both cases.
    if (hasIncluded == hasExcluded)
        validator.fail(element,
                       "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither.");
    ExcludedNodes result;
    result.included = hasIncluded;
    element.enumerateChildren([&](const XmlReaderNode& child) {
        String name;
        fromStr<String>(child.getValue(), name);
        result.nodes.insert(naming.getNodeId(name));
    });
    return result;
}

} // namespace Brivel::Halvet
