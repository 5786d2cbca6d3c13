/*
 * Checks conversion between bytes and code points, comparison without case, trimming, identifier
 * making, and the decoding of text into lines. Non-ASCII input is written as escaped bytes, so the
 * results do not depend on the source encoding.
 */
#include <gtest/gtest.h>

#include "Brivel/String.h"
#include "Brivel/TextStream.h"

using Brivel::String;

TEST(String, Utf8RoundTripAndInvalidBytes) {
    // One sequence each of one, two, three and four bytes: ten bytes that make four code points,
    // which is what size counts.
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    const String s(text);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.toUtf8(), text);
    // A lone continuation byte and a truncated sequence become U+FFFD, the rest survives.
    const String bad(std::string("x\x80y\xe2\x82"));
    // The truncated sequence yields one U+FFFD for each of its two bytes, not one for the whole.
    EXPECT_EQ(bad.u32(), std::u32string(U"x\uFFFDy\uFFFD\uFFFD"));
}

TEST(String, CaseInsensitiveCompare) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {{"-confHelp", "-CONFHELP", true},
                          {"/help", "/HeLp", true},
                          {"abc", "abd", false},
                          {"abc", "ab", false},
                          {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(String(c.a).equalsCi(String(c.b)), c.equal) << c.a << " vs " << c.b;
        if (c.equal) {
            // Strings that compare equal must not be ordered either way, or sorting and equality
            // would disagree.
            EXPECT_FALSE(String(c.a).lessCi(String(c.b)));
            EXPECT_FALSE(String(c.b).lessCi(String(c.a)));
        }
    }
}

TEST(String, TrimAndIdentifier) {
    EXPECT_EQ(String(" \t a b \r\n").trim(), String("a b"));
    EXPECT_EQ(String("  ").trim(), String());
    EXPECT_EQ(String("0").toIdentifier(), String("0"));
    EXPECT_EQ(String("2nd mat").toIdentifier(), String("2nd_mat"));
    // Accented letters are dropped rather than replaced, so nothing remains here.
    EXPECT_EQ(String("\xc3\xa9\xc3\xa9").toIdentifier(), String());
}

TEST(TextInputStream, DecodesBomsAndLineEnds) {
    using Brivel::Io::decodeText;
    EXPECT_EQ(decodeText("\xef\xbb\xbfhi"), std::u32string(U"hi"));
    // The length is given because the embedded zero bytes would otherwise end the string early.
    EXPECT_EQ(decodeText(std::string("\xff\xfeh\0i\0", 6)), std::u32string(U"hi"));
    EXPECT_EQ(decodeText(std::string("\xfe\xff\0h\0i", 6)), std::u32string(U"hi"));
    auto s = Brivel::Io::TextInputStream::fromString(String("a\r\nb\n\nc"));
    String line;
    std::vector<std::string> lines;
    while (s.readLine(line)) lines.push_back(line.toUtf8());
    // "\r\n" counts as one line end, the blank line is kept, and the last line needs no line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
}
