#pragma once
#include <cstdint>
#include <initializer_list>

#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel {

/// An XML element (or the document) with its text, attributes and child elements.
class XmlReaderNode {
public:
    XmlReaderNode() = default;
    /// Parses a whole document; text that is not well-formed gives an empty node (isEmpty()).
    explicit XmlReaderNode(const String& text);
    XmlReaderNode(const XmlReaderNode&) = delete;
    XmlReaderNode& operator=(const XmlReaderNode&) = delete;
    XmlReaderNode(XmlReaderNode&&) = default;
    XmlReaderNode& operator=(XmlReaderNode&&) = default;

    bool isEmpty() const { return mEmpty; }
    /// The parse error of a document that is not well formed.
    const String& parseError() const { return mParseError; }

    const String& getName() const { return mName; }
    /// The element's own text (its text children, concatenated).
    const String& getValue() const { return mValue; }
    /// 1-based line of the element in its document (0 for the document).
    int getLine() const { return mLine; }

    int getNumChildren() const { return int(mChildren.size()); }
    /// The first child element of that name, or null.
    const XmlReaderNode* getChild(const String& name) const;
    const XmlReaderNode* getFirstChild() const { return mChildren.empty() ? nullptr : mChildren.front().get(); }
    const XmlReaderNode* getNextSibling() const;
    const XmlReaderNode* getParent() const { return mParent; }
    /// Every child element of that name, in document order.
    Stack<const XmlReaderNode*> getAllChildren(const String& name) const;
    Stack<const XmlReaderNode*> children() const;
    void enumerateChildren(const Function<void(const XmlReaderNode&)>& fn) const;

    bool tryGetAttribute(const String& name, String& out) const;
    bool hasAttribute(const String& name) const;
    const Stack<std::pair<String, String>>& attributes() const { return mAttributes; }

private:
    friend struct XmlBuilder;
    String mName;
    String mValue;
    String mParseError;
    int mLine = 0;
    int mIndex = 0;
    bool mEmpty = true;
    const XmlReaderNode* mParent = nullptr;
    Stack<std::pair<String, String>> mAttributes;
    Stack<AutoPtr<XmlReaderNode>> mChildren;
};

/// Value kinds and node flags the readers pass to the validator.
namespace XmlKind {
inline constexpr std::uint32_t CHILDREN = 0x001;
inline constexpr std::uint32_t TEXT = 0x002;
inline constexpr std::uint32_t FLOAT = 0x004;
inline constexpr std::uint32_t INTEGER = 0x008;
inline constexpr std::uint32_t COLOR = 0x010;
inline constexpr std::uint32_t DIRECTION = 0x040;
inline constexpr std::uint32_t BOOLEAN = 0x080;
inline constexpr std::uint32_t TEXT_PRESENT = 0x100;
inline constexpr std::uint32_t NO_ATTRIBUTES = 0x200;
inline constexpr std::uint32_t REQUIRED = 0x400;
} // namespace XmlKind

struct AllowedChild {
    String name;
    int minimum = 0;
    int maximum = 1;
    std::uint32_t kind = 0;
};

struct AllowedAttribute {
    String name;
    std::uint32_t kind = 0;
};

inline constexpr int XML_UNBOUNDED = 2147483647;

/// Checks elements against what their reader allows; fail() raises and never returns.
class XmlValidator {
public:
    String label;
    Io::Path file;

    XmlValidator() = default;
    XmlValidator(String label_, Io::Path file_) : label(std::move(label_)), file(std::move(file_)) {}

    /// Each listed child occurs between its minimum and maximum times; no other child element occurs.
    /// A child whose kind has TEXT_PRESENT must hold text.
    void validateChildren(const XmlReaderNode& node, const Stack<AllowedChild>& allowed) const;
    /// Only listed attributes occur; those with REQUIRED are present.
    void validateAttributes(const XmlReaderNode& node, const Stack<AllowedAttribute>& allowed) const;
    /// NO_ATTRIBUTES: the element has none; TEXT_PRESENT: it holds text.
    void validateNode(const XmlReaderNode& node, std::uint32_t flags) const;
    /// Raises Exception with the message followed by the place: label, file, element and line.
    [[noreturn]] void fail(const XmlReaderNode& node, const String& message) const;
    /// The place suffix fail() adds.
    String placeOf(const XmlReaderNode& node) const;
};

} // namespace Brivel
