/*
 * Parses small documents held in strings and checks the resulting node tree, then runs a validator
 * over such trees. The validator reports a broken rule by throwing, and failureOf turns that into
 * a string the tests can search. Most rule tables break one rule at a time, so the message can be
 * tied to its cause.
 */
#include <gtest/gtest.h>

#include "Brivel/Exception.h"
#include "Brivel/Xml.h"

using namespace Brivel;

TEST(XmlReaderNode, TreeTextAttributesAndLines) {
    XmlReaderNode doc(
        String("<scene>\n  <camera class=\"pinhole\">\n    <fov>45</fov>\n  </camera>\n  <a/><a>2</a>\n</scene>"));
    ASSERT_FALSE(doc.isEmpty());
    // The document node stands above the root element, so its single child is scene.
    ASSERT_EQ(doc.getNumChildren(), 1);
    const XmlReaderNode* scene = doc.getFirstChild();
    EXPECT_EQ(scene->getName(), String("scene"));
    // The line breaks and spaces between the elements do not count as children: only camera and
    // the two a elements do.
    EXPECT_EQ(scene->getNumChildren(), 3);
    const XmlReaderNode* cam = scene->getChild("camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->getLine(), 2);
    String cls;
    EXPECT_TRUE(cam->tryGetAttribute("class", cls));
    EXPECT_EQ(cls, String("pinhole"));
    EXPECT_FALSE(cam->tryGetAttribute("name", cls));
    EXPECT_EQ(cam->getChild("fov")->getValue(), String("45"));
    EXPECT_EQ(cam->getChild("fov")->getLine(), 3);
    EXPECT_EQ(scene->getAllChildren("a").size(), 2u);
    EXPECT_EQ(cam->getNextSibling()->getName(), String("a"));
    EXPECT_EQ(scene->getChild("missing"), nullptr);
}

TEST(XmlReaderNode, MalformedIsEmpty) {
    // In order: no text, an unclosed element, mismatched tags, text without an element, and a
    // repeated attribute.
    for (const char* text : {"", "<a>", "<a></b>", "not xml", "<a x='1' x='2'/>"}) {
        XmlReaderNode doc{String(text)};
        if (std::string(text).empty()) {
            EXPECT_EQ(doc.getNumChildren(), 0);
        } else {
            EXPECT_TRUE(doc.isEmpty()) << text;
        }
    }
}

namespace {
// An empty result means that nothing was thrown. Exceptions of other types pass through and fail
// the test.
std::string failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(XmlValidator, CountsChildrenAttributesText) {
    XmlReaderNode doc(String("<sun>\n<dirTo>0 0 1</dirTo><dirTo>1 0 0</dirTo><bad/><empty> </empty></sun>"));
    const XmlReaderNode& sun = *doc.getFirstChild();
    XmlValidator v("XML Scene", Io::Path("scenes/a.scn"));
    const std::string tooMany = failureOf([&] {
        // Each rule gives a name, the least and greatest count, and a kind. dirTo may occur once
        // here but occurs twice; the message points at the dirTo element, not at its parent.
        v.validateChildren(sun, {{"dirTo", 1, 1, 0x140}, {"bad", 0, 1, 0}, {"empty", 0, 1, 0}});
    });
    EXPECT_NE(tooMany.find("dirTo"), std::string::npos);
    EXPECT_NE(tooMany.find("(XML Scene 'scenes/a.scn', element 'dirTo', line 2)"), std::string::npos) << tooMany;

    const std::string unexpected = failureOf([&] {
        // dirTo may now occur twice, which leaves bad, an element without a rule, as the only
        // offence.
        v.validateChildren(sun, {{"dirTo", 0, 2, 0x140}, {"empty", 0, 1, 0}});
    });
    EXPECT_NE(unexpected.find("'bad'"), std::string::npos) << unexpected;

    const std::string missing = failureOf([&] {
        // The rule for x asks for at least one, and the document has none.
        v.validateChildren(sun, {{"dirTo", 0, 2, 0}, {"bad", 0, 1, 0}, {"empty", 0, 1, 0}, {"x", 1, 1, 0}});
    });
    EXPECT_NE(missing.find("'x'"), std::string::npos) << missing;

    const std::string noText = failureOf([&] {
        // The element holds a single space. Kind 0x104 refuses that, while kind 0 accepts the same
        // element in the last call below.
        v.validateChildren(sun, {{"dirTo", 0, 2, 0}, {"bad", 0, 1, 0}, {"empty", 0, 1, 0x104}});
    });
    EXPECT_NE(noText.find("empty"), std::string::npos) << noText;

    // Text that is not of the kind's type is left to the readers.
    EXPECT_EQ(failureOf([&] {
                  v.validateChildren(sun, {{"dirTo", 0, 9, 0x104}, {"bad", 0, 1, 0}, {"empty", 0, 1, 0}});
              }),
              "");
}

TEST(XmlValidator, NodeAndAttributes) {
    XmlReaderNode doc(String("<map class=\"x\" name=\"n\"><c/></map>"));
    const XmlReaderNode& map = *doc.getFirstChild();
    XmlValidator v("mtl-XML", Io::Path("lib.xml"));
    EXPECT_EQ(failureOf([&] { v.validateAttributes(map, {{"class", 0x402}, {"name", 0x002}}); }), "");
    // The name attribute is present but has no rule, which is enough to fail.
    EXPECT_NE(failureOf([&] { v.validateAttributes(map, {{"class", 0x402}}); }), "");
    EXPECT_NE(failureOf([&] { v.validateAttributes(map, {{"class", 0x402}, {"name", 0}, {"other", 0x402}}); }), "");
    EXPECT_NE(failureOf([&] { v.validateNode(map, 0x201); }), "");
    EXPECT_NE(failureOf([&] { v.validateNode(map, 0x102); }), "");
    const std::string msg = failureOf([&] { v.fail(map, "Some message"); });
    // Searching backwards from position 0 makes this a prefix test: the message must start with
    // this text, and more may follow it.
    EXPECT_EQ(msg.rfind("Some message (mtl-XML 'lib.xml', element 'map', line 1)", 0), 0u) << msg;
}
