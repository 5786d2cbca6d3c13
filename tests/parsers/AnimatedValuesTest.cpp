/*
 * Checks how an animated value is read from an XML element, either as plain text or as a list of
 * samples in a child element. Each test passes text through readInto, which parses it and hands
 * its single element to tryGetValue, then looks at the static value and the sample list. Several
 * checks start from a filled value, because a failed read must leave the earlier contents alone.
 */
#include <gtest/gtest.h>

#include "parsers/AnimatedValues.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
// Reads the single element of `xml` into `out`.
template <class T> bool readInto(const std::string& xml, AnimatedType<T>& out) {
    // The document lives only for this call, and its first child is the element under test.
    const XmlReaderNode doc{String(xml)};
    return tryGetValue(doc.getFirstChild(), out);
}
} // namespace

TEST(AnimatedValues, StaticAndSampledForms) {
    struct Case {
        std::string xml;
        bool ok;
        int count;
        Pos value;      // the static value afterwards
        Pos lastSample; // when count > 0
    };
    // Unlike any value in the texts, so a static value that was left alone can be told from one
    // that was written.
    const Pos previous(7, 7, 7);
    // A single sample is folded into the static value, giving count 0, while two or more fill the
    // list and leave the static value as it was. Sample names match in any letter case, and text
    // beside the animated child is ignored. The declared number must be readable and agree with
    // the samples present: 3 declared with 2 given fails.
    const Case cases[] = {
        {"<o>1 2 3</o>", true, 0, Pos(1, 2, 3), {}},
        {"<o>1 2</o>", false, 0, previous, {}},
        {"<o><animatedXyz samples='1'><sample>4 5 6</sample></animatedXyz></o>", true, 0, Pos(4, 5, 6), {}},
        {"<o><animatedXyz samples='2'><sample>1 0 0</sample><Sample>2 0 0</Sample></animatedXyz></o>", true, 2,
         previous, Pos(2, 0, 0)},
        {"<o>9 9 9<animatedXyz samples='2'><sample>1 0 0</sample><SAMPLE>3 0 0</SAMPLE></animatedXyz></o>", true, 2,
         previous, Pos(3, 0, 0)},
        {"<o><animatedXyz samples='3'><sample>1 0 0</sample><sample>2 0 0</sample></animatedXyz></o>",
         false,
         0,
         previous,
         {}},
        {"<o><animatedXyz samples='x'><sample>1 0 0</sample></animatedXyz></o>", false, 0, previous, {}},
        {"<o><animatedXyz><sample>1 0 0</sample></animatedXyz></o>", false, 0, previous, {}},
        {"<o><animatedXyz samples='2'><sample>1 0 0</sample><other>2 0 0</other></animatedXyz></o>",
         false,
         0,
         previous,
         {}},
        {"<o><animatedTm samples='1'><sample>1 0 0</sample></animatedTm></o>", false, 0, previous, {}},
        {"<o><a/><b/></o>", false, 0, previous, {}},
        {"<o><animatedXyz samples='0'/></o>", true, 0, previous, {}},
        // A sample that does not read fails the whole value.
        {"<o><animatedXyz samples='3'><sample>1 0 0</sample><sample>2 0</sample><sample>3 0 "
         "0</sample></animatedXyz></o>",
         false,
         0,
         previous,
         {}},
    };
    for (const Case& c : cases) {
        AnimatedType<Pos> out(previous);
        EXPECT_EQ(readInto(c.xml, out), c.ok) << c.xml;
        EXPECT_EQ(out.count(), c.count) << c.xml;
        EXPECT_EQ(out.value, c.value) << c.xml;
        // Calling back() on an empty list is undefined, so static and failed cases stop here.
        if (c.count > 0) {
            EXPECT_EQ(out.samples.back(), c.lastSample) << c.xml;
        }
    }
    // The cast gives nullptr the node pointer type that the call needs.
    AnimatedType<Pos> none(previous);
    EXPECT_FALSE(tryGetValue(static_cast<const XmlReaderNode*>(nullptr), none));
}

TEST(AnimatedValues, AFailedReadLeavesAnEarlierSampleListWhole) {
    AnimatedType<Dir> out;
    ASSERT_TRUE(
        readInto("<d><animatedXyz samples='2'><sample>1 0 0</sample><sample>0 1 0</sample></animatedXyz></d>", out));
    const AnimatedType<Dir> before = out;
    // Two good samples come before the bad one, so writing straight into the list would leave 5 5
    // 5 behind. The next read declares 2 samples, the length already held, which covers the case
    // where the existing array could be overwritten in place.
    EXPECT_FALSE(readInto(
        "<d><animatedXyz samples='3'><sample>5 5 5</sample><sample>6 6 6</sample><sample>x</sample></animatedXyz></d>",
        out));
    EXPECT_EQ(out, before);
    EXPECT_FALSE(
        readInto("<d><animatedXyz samples='2'><sample>5 5 5</sample><sample>6 6</sample></animatedXyz></d>", out));
    EXPECT_EQ(out, before);
    // samples 0 clears the list and keeps the static value.
    out.value = Dir(1, 1, 1);
    ASSERT_TRUE(readInto("<d><animatedXyz samples='0'/></d>", out));
    EXPECT_TRUE(out.isStatic());
    EXPECT_EQ(out.value, Dir(1, 1, 1));
}

TEST(AnimatedValues, TransformsAndReusedSampleArrays) {
    AnimatedType<AffineTm> tm;
    // Twelve numbers, row by row, with the translation last in each row: 5, 6, 7. Eleven numbers
    // fail below and keep this value.
    ASSERT_TRUE(readInto("<t>1 0 0 5 0 1 0 6 0 0 1 7</t>", tm));
    EXPECT_EQ(tm.value, AffineTm::translation(Dir(5, 6, 7)));
    EXPECT_FALSE(readInto("<t>1 0 0 5 0 1 0 6 0 0 1</t>", tm));
    EXPECT_EQ(tm.value, AffineTm::translation(Dir(5, 6, 7)));
    // Sample i is a translation by i along x, so the last of four has m[0][3] equal to 3.
    auto sampled = [](int n) {
        std::string s = "<t><animatedTm samples='" + std::to_string(n) + "'>";
        for (int i = 0; i < n; ++i) s += "<sample>1 0 0 " + std::to_string(i) + " 0 1 0 0 0 0 1 0</sample>";
        return s + "</animatedTm></t>";
    };
    ASSERT_TRUE(readInto(sampled(4), tm));
    ASSERT_EQ(tm.count(), 4);
    const AffineTm* array = tm.samples.data();
    ASSERT_TRUE(readInto(sampled(4), tm));
    EXPECT_EQ(tm.samples.data(), array); // same length: the array is kept
    EXPECT_EQ(tm.samples[3].m[0][3], 3.f);
    ASSERT_TRUE(readInto(sampled(3), tm));
    EXPECT_EQ(tm.count(), 3);
    // The child element must suit the value type: a transform does not accept position samples.
    EXPECT_FALSE(
        readInto("<t><animatedXyz samples='2'><sample>1 0 0</sample><sample>1 0 0</sample></animatedXyz></t>", tm));
}
