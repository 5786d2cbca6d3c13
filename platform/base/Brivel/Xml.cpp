/*
 * Turns XML text into a tree of owned nodes and checks such nodes against lists of allowed
 * children and attributes. pugixml parses the text first, then a recursive copy moves the result
 * into XmlReaderNode objects, so the finished tree does not depend on the pugixml document. Parse
 * trouble ends in an empty node with parseError() set, whereas failed validation throws an
 * Exception that names the place.
 */
#include "Brivel/Xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>

#include "Brivel/Exception.h"

namespace Brivel {

// Holds the text by reference, so the string must outlive the builder. It must also be the same
// bytes pugixml parsed, because node offsets are looked up in it.
struct XmlBuilder {
    static constexpr int MAX_DEPTH = 2000;
    const std::string& buffer;
    Stack<std::size_t> lineStarts;

    explicit XmlBuilder(const std::string& b) : buffer(b) {
        lineStarts.push_back(0);
        for (std::size_t i = 0; i < b.size(); ++i)
            if (b[i] == '\n') lineStarts.push_back(i + 1);
    }
    int lineOf(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        // The number of line starts at or before the offset is the 1-based line. For "a\nbc" the
        // starts are 0 and 2: offset 1 gives 1, offset 2 gives 2.
        auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), std::size_t(offset));
        return int(it - lineStarts.begin());
    }
    void fill(XmlReaderNode& out, const pugi::xml_node& in, const XmlReaderNode* parent, int depth) {
        out.mEmpty = false;
        out.mParent = parent;
        out.mName = String(in.name());
        out.mLine = in.type() == pugi::node_document ? 0 : lineOf(in.offset_debug());
        for (auto a = in.first_attribute(); a; a = a.next_attribute()) {
            String name(a.name());
            // pugixml accepts repeated attribute names, so they are rejected here; the constructor
            // turns the exception into a parse error.
            for (const auto& [k, v] : out.mAttributes)
                if (k == name) throw Exception("duplicate attribute '" + name + "'");
            out.mAttributes.emplace_back(std::move(name), String(a.value()));
        }
        // Text on both sides of a child element is joined: "a<b/>c" gives the value "ac".
        std::string text;
        int index = 0;
        for (auto c = in.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                text += c.value();
            } else if (c.type() == pugi::node_element) {
                // Checked before the recursive call, so deeply nested input ends in an error
                // instead of exhausting the call stack.
                if (depth > MAX_DEPTH)
                    throw Exception("elements nested more than " + String::number((long long)MAX_DEPTH) +
                                    " levels deep (line " + String::number((long long)lineOf(c.offset_debug())) + ")");
                auto child = makeAutoPtr<XmlReaderNode>();
                // Counts elements only, not text or comments, so it equals the child's position in
                // mChildren; getNextSibling() relies on that.
                child->mIndex = index++;
                // The parent pointer stays valid while siblings are added, since each child is
                // allocated separately and growing mChildren moves only the owning pointers.
                fill(*child, c, &out, depth + 1);
                out.mChildren.push_back(std::move(child));
            }
        }
        out.mValue = String(text);
    }
};

XmlReaderNode::XmlReaderNode(const String& text) {
    const std::string utf8 = text.toUtf8();
    pugi::xml_document doc;
    // load_buffer parses a private copy, so utf8 keeps its newlines for the line lookup.
    // parse_ws_pcdata_single keeps whitespace-only text only where it is the sole child of its
    // element.
    const auto res = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                                     pugi::encoding_utf8);
    if (!res) {
        mParseError = String(res.description()) + " at offset " + String::number((long long)res.offset);
        return;
    }
    XmlBuilder b(utf8);
    try {
        b.fill(*this, doc, nullptr, 0);
    } catch (const Exception& e) {
        *this = XmlReaderNode();
        // Set after the reset, which drops the partly built tree and would also clear the message.
        mParseError = String(e.what());
    }
}

const XmlReaderNode* XmlReaderNode::getChild(const String& name) const {
    for (const auto& c : mChildren)
        if (c->mName == name) return c.get();
    return nullptr;
}

const XmlReaderNode* XmlReaderNode::getNextSibling() const {
    // The document node has no parent and therefore no siblings.
    if (!mParent) return nullptr;
    const std::size_t next = std::size_t(mIndex) + 1;
    return next < mParent->mChildren.size() ? mParent->mChildren[next].get() : nullptr;
}

Stack<const XmlReaderNode*> XmlReaderNode::getAllChildren(const String& name) const {
    Stack<const XmlReaderNode*> r;
    for (const auto& c : mChildren)
        if (c->mName == name) r.push_back(c.get());
    return r;
}

Stack<const XmlReaderNode*> XmlReaderNode::children() const {
    Stack<const XmlReaderNode*> r;
    for (const auto& c : mChildren) r.push_back(c.get());
    return r;
}

void XmlReaderNode::enumerateChildren(const Function<void(const XmlReaderNode&)>& fn) const {
    for (const auto& c : mChildren) fn(*c);
}

bool XmlReaderNode::tryGetAttribute(const String& name, String& out) const {
    for (const auto& [k, v] : mAttributes)
        if (k == name) {
            // Written only on a match; otherwise the caller's value stays as it was.
            out = v;
            return true;
        }
    return false;
}

bool XmlReaderNode::hasAttribute(const String& name) const {
    String dummy;
    return tryGetAttribute(name, dummy);
}

namespace {
// Whitespace alone does not count as text.
bool hasText(const XmlReaderNode& n) { return !n.getValue().trim().empty(); }
} // namespace

String XmlValidator::placeOf(const XmlReaderNode& node) const {
    String s = " (" + label;
    if (!file.empty()) s += " '" + file.genericStr() + "'";
    if (!node.getName().empty()) s += ", element '" + node.getName() + "'";
    if (node.getLine() > 0) s += ", line " + String::number((long long)node.getLine());
    return s + ")";
}

void XmlValidator::fail(const XmlReaderNode& node, const String& message) const {
    throw Exception(message + placeOf(node));
}

void XmlValidator::validateChildren(const XmlReaderNode& node, const Stack<AllowedChild>& allowed) const {
    std::map<String, int> counts;
    for (const auto* c : node.children()) {
        auto it =
            std::find_if(allowed.begin(), allowed.end(), [&](const AllowedChild& a) { return a.name == c->getName(); });
        // Relies on fail() not returning: the code below dereferences the iterator.
        if (it == allowed.end()) fail(*c, "Unexpected element '" + c->getName() + "' in '" + node.getName() + "'");
        ++counts[c->getName()];
        if ((it->kind & XmlKind::TEXT_PRESENT) && !hasText(*c))
            fail(*c, "Element '" + c->getName() + "' must hold a value");
    }
    for (const auto& a : allowed) {
        // A listed child that never occurred gets a count of 0 here, which is how a missing
        // required child is noticed.
        const int n = counts[a.name];
        if (n < a.minimum) {
            fail(node, "Element '" + node.getName() + "' must have " +
                           (a.minimum == 1 ? String("a") : "at least " + String::number((long long)a.minimum)) +
                           " child '" + a.name + "'");
        }
        if (n > a.maximum) {
            // Points at the first surplus child: with a maximum of 1 and three occurrences, index
            // 1 is the second one. The index exists because n is greater than the maximum.
            fail(*node.getAllChildren(a.name)[std::size_t(a.maximum)],
                 "Element '" + node.getName() + "' can have at most " + String::number((long long)a.maximum) +
                     " child '" + a.name + "'");
        }
    }
}

void XmlValidator::validateAttributes(const XmlReaderNode& node, const Stack<AllowedAttribute>& allowed) const {
    for (const auto& attribute : node.attributes()) {
        const auto& k = attribute.first;
        const bool ok =
            std::any_of(allowed.begin(), allowed.end(), [&](const AllowedAttribute& a) { return a.name == k; });
        if (!ok) fail(node, "Unexpected attribute '" + k + "'");
    }
    for (const auto& a : allowed)
        if ((a.kind & XmlKind::REQUIRED) && !node.hasAttribute(a.name))
            fail(node, "Missing required attribute '" + a.name + "'");
}

void XmlValidator::validateNode(const XmlReaderNode& node, std::uint32_t flags) const {
    if ((flags & XmlKind::NO_ATTRIBUTES) && !node.attributes().empty())
        fail(node, "Element '" + node.getName() + "' cannot have attributes");
    if ((flags & XmlKind::TEXT_PRESENT) && !hasText(node))
        fail(node, "Element '" + node.getName() + "' must hold a value");
}

} // namespace Brivel
