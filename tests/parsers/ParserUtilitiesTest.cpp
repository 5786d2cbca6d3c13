/*
 * Checks the helpers that turn XML text into values, enum constants and node identities, along
 * with the texts of the errors they raise. Most tests walk a table of inputs, start the target
 * from a known value and then look at both the returned flag and what became of the target, since
 * a failed read may still have stored the fields before the bad one. Failures that throw are
 * caught by raised(), which hands back the message so that it can be compared like any other
 * value.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Brivel/Exception.h"
#include "parsers/IParser.h"
#include "parsers/ParserUtilities.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

/// The message the call raised, or "" when it did not raise.
template <class F> std::string raised(F&& f) {
    // Only the library's Exception is turned into text. Anything else leaves this function and
    // fails the test that called it.
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// The gap between 1 and 5 makes a constant's value differ from its position in the table, so a
// lookup that returned the position would give 2 for "plum" and be noticed.
enum class Fruit { APPLE = 0, PEAR = 1, PLUM = 5 };

} // namespace

// The specialization that loadEnum<Fruit> looks its keywords up in. It has to be declared before
// the first use of loadEnum<Fruit>. "Pear" has a capital on purpose: the LoadEnum test expects
// "pear" to be refused.
template <> struct Brivel::Halvet::EnumDef<Fruit> {
    static constexpr EnumItem mData[] = {{0, "apple"}, {1, "Pear"}, {5, "plum"}};
};

// The target starts at 7, so the value column tells two kinds of failure apart. "1.5abc" and "1,5"
// fail after a number was read and leave 1.5 and 1, while "abc", "+-1" and numbers beyond a float
// (1e39 is above about 3.4e38) leave the 7.
TEST(FromStr, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},     {"  -2e3\n", true, -2000.f}, {"+0.25", true, 0.25f}, {".5", true, 0.5f},
        {"1.5abc", false, 1.5f}, {"1,5", false, 1.f},         {"", false, 7.f},       {"abc", false, 7.f},
        {"1 2", false, 1.f},     {"1e400", false, 7.f},       {"1e39", false, 7.f},   {"+-1", false, 7.f},
    };
    for (const auto& c : cases) {
        float v = 7.f;
        EXPECT_EQ(fromStr<float>(c.text, v), c.ok) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
}

TEST(FromStr, IntegersKeepTheirWidth) {
    int i = 9;
    EXPECT_TRUE(fromStr<int>(" -42 ", i));
    EXPECT_EQ(i, -42);
    // One above the largest int: it must fail rather than wrap.
    EXPECT_FALSE(fromStr<int>("2147483648", i));
    EXPECT_FALSE(fromStr<int>("1.5", i));
    EXPECT_EQ(i, 1); // the field read before the trailing text
    unsigned char b = 3;
    EXPECT_TRUE(fromStr<unsigned char>("255", b));
    EXPECT_EQ(b, 255);
    // 300 and -1 do not fit a byte. Both must fail and leave the 255 from the successful read,
    // which the check below confirms.
    EXPECT_FALSE(fromStr<unsigned char>("300", b));
    EXPECT_FALSE(fromStr<unsigned char>("-1", b));
    EXPECT_EQ(b, 255);
    unsigned long long u = 0;
    EXPECT_TRUE(fromStr<unsigned long long>("18446744073709551615", u));
    EXPECT_EQ(u, 18446744073709551615ull);
    // Unsigned conversions of the C library accept a minus sign and wrap, so -5 would come out as
    // a huge number; here it has to be refused.
    EXPECT_FALSE(fromStr<unsigned long long>("-5", u));
}

TEST(FromStr, CompoundValuesStoreFieldsAsRead) {
    // All three channels start at 9, so the untouched z shows that a short text stores the fields
    // it has and leaves the rest.
    Rgb c(9.f);
    EXPECT_FALSE(fromStr<Rgb>("0.1 0.2", c));
    EXPECT_FLOAT_EQ(c.x, 0.1f);
    EXPECT_FLOAT_EQ(c.y, 0.2f);
    EXPECT_FLOAT_EQ(c.z, 9.f);
    EXPECT_TRUE(fromStr<Rgb>("\n 1\t2  3 \n", c));
    EXPECT_EQ(c, Rgb(1, 2, 3));
    // A surplus value makes the read fail just as a missing one does.
    EXPECT_FALSE(fromStr<Rgb>("1 2 3 4", c));

    Dir d;
    EXPECT_TRUE(fromStr<Dir>("0 0 2", d));
    EXPECT_EQ(d, Dir(0, 0, 2));
    Pos p;
    EXPECT_FALSE(fromStr<Pos>("1 x 3", p));
    EXPECT_FLOAT_EQ(p.x, 1.f);

    AffineTm tm;
    // The text is read row by row, four numbers to a row: the 4th value lands in m[0][3], the 5th
    // in m[1][0] and the 12th in m[2][3].
    EXPECT_TRUE(fromStr<AffineTm>("1 2 3 4\n5 6 7 8\n9 10 11 12", tm));
    EXPECT_FLOAT_EQ(tm.m[0][3], 4.f);
    EXPECT_FLOAT_EQ(tm.m[1][0], 5.f);
    EXPECT_FLOAT_EQ(tm.m[2][3], 12.f);
    AffineTm partial;
    // Six numbers fill the first row and half of the second, so m[1][1] becomes 2 while m[2][2]
    // keeps the 1 it was constructed with.
    EXPECT_FALSE(fromStr<AffineTm>("2 0 0 1 0 2", partial));
    EXPECT_FLOAT_EQ(partial.m[0][0], 2.f);
    EXPECT_FLOAT_EQ(partial.m[1][1], 2.f);
    EXPECT_FLOAT_EQ(partial.m[2][2], 1.f);
    // The text written reads back as the same value.
    AffineTm back;
    EXPECT_TRUE(fromStr<AffineTm>(toStr(tm), back));
    EXPECT_EQ(back, tm);
}

TEST(TryGetValue, BoolForms) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    const Case cases[] = {{"TRUE", true, true},  {"False", true, false}, {"1", true, true},    {"0", true, false},
                          {"yes", false, false}, {"2", false, false},    {"01", false, false}, {"on", false, false}};
    // Runs with both starting values: with one alone, a refused text that wrongly stored that same
    // value would go unnoticed.
    for (bool start : {false, true})
        for (const auto& c : cases) {
            XmlReaderNode doc(String("<v>") + c.text + "</v>");
            bool v = start;
            EXPECT_EQ(tryGetValue<bool>(doc.getFirstChild(), v), c.ok) << c.text;
            EXPECT_EQ(v, c.ok ? c.value : start) << c.text;
        }
}

TEST(TryGetValue, AbsentElementKeepsTheTarget) {
    float f = 3.f;
    String s = "keep";
    bool b = true;
    // A null element is the way an absent child arrives here. The result is false and the target
    // keeps its value, so a caller can preset its default.
    EXPECT_FALSE(tryGetValue<float>(nullptr, f));
    EXPECT_FALSE(tryGetValue<String>(nullptr, s));
    EXPECT_FALSE(tryGetValue<bool>(nullptr, b));
    EXPECT_EQ(f, 3.f);
    EXPECT_EQ(s, String("keep"));
    XmlReaderNode doc(String("<v> a b.conf </v>"));
    // Blanks at the ends are dropped, the one inside the text stays.
    EXPECT_TRUE(tryGetValue<String>(doc.getFirstChild(), s));
    EXPECT_EQ(s, String("a b.conf"));
}

TEST(LoadEnum, KeywordsAndFailureText) {
    XmlValidator v("XML Scene", Io::Path("a.scn"));
    XmlReaderNode ok(String("<fruit>plum</fruit>"));
    EXPECT_EQ(loadEnum<Fruit>(*ok.getFirstChild(), v, "fruit kind"), Fruit::PLUM);
    // Blanks around a keyword do not count.
    XmlReaderNode pear(String("<fruit>\n  Pear\t\n</fruit>"));
    EXPECT_EQ(loadEnum<Fruit>(*pear.getFirstChild(), v, "fruit kind"), Fruit::PEAR);
    struct Bad {
        const char* text;
        const char* shown;
    };
    // "pear" differs from the keyword in case alone. The last row expects the message to show the
    // keyword without the line breaks around it.
    for (const Bad& b : {Bad{"pear", "pear"}, Bad{"kiwi", "kiwi"}, Bad{"", ""}, Bad{"\n   kiwi\n", "kiwi"}}) {
        XmlReaderNode bad(String("<s>\n<fruit>") + b.text + "</fruit></s>");
        const std::string msg =
            raised([&] { loadEnum<Fruit>(*bad.getFirstChild()->getChild("fruit"), v, "fruit kind"); });
        // rfind with position 0 can match only at the very start, so it returns 0 exactly when the
        // message begins with this text.
        EXPECT_EQ(msg.rfind(std::string("Unknown value of fruit kind('") + b.shown +
                                "'). Allowed values are: 'apple', 'Pear', 'plum', ",
                            0),
                  0u)
            << msg;
        EXPECT_NE(msg.find("line 2"), std::string::npos) << msg;
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
}

// The separator also follows the last item, which is why the message checked in LoadEnum has ", "
// after 'plum'.
TEST(StringStackToCsv, EveryItemEndsWithCommaBlank) {
    EXPECT_EQ(stringStackToCsv({}), String(""));
    EXPECT_EQ(stringStackToCsv({"Directional", "Diffusion"}), String("'Directional', 'Diffusion', "));
}

// Numbers start at 1 and go up by one for each new name. The empty name is a name like any other,
// and "B" is not "b". A NodeId is the same number held in a pointer-sized value, so getNodeId("a")
// equals 2.
TEST(NodeNaming, IdentitiesInFirstSeenOrderAndExact) {
    NodeNaming n;
    EXPECT_EQ(n.getNodeName("b"), 1u);
    EXPECT_EQ(n.getNodeName("a"), 2u);
    EXPECT_EQ(n.getNodeName("b"), 1u);
    EXPECT_EQ(n.getNodeName("B"), 3u);
    EXPECT_EQ(n.getNodeName(""), 4u);
    EXPECT_EQ(n.getNodeId("a"), reinterpret_cast<NodeId>(std::uintptr_t(2)));
}

TEST(NodeNaming, ConcurrentCallersShareIdentities) {
    NodeNaming n;
    Stack<std::thread> threads;
    // Given its four slots before the threads start, so the outer stack does not move while they
    // run and each thread appends to its own slot without a lock.
    Stack<Stack<std::uint64_t>> got(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) got[std::size_t(t)].push_back(n.getNodeName(String::number((long long)i)));
        });
    for (auto& th : threads) th.join();
    // Which number a name gets depends on which thread comes first, so the threads' answers are
    // compared with each other and not with fixed numbers.
    for (int t = 1; t < 4; ++t) EXPECT_EQ(got[std::size_t(t)], got[0]);
    // The 200 shared names must have used up exactly 1 to 200. A name numbered twice in a race
    // would make this larger than 201.
    EXPECT_EQ(n.getNodeName("new"), 201u);
}

TEST(ParseExcludeList, Forms) {
    XmlValidator v("XML Scene", Io::Path("a.scn"));
    const std::string both =
        "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither.";
    struct Case {
        const char* xml;
        std::string error; // prefix of the message; "" for success
        bool included;
        // The numbers the names must have received; compared as a set, so the order and a repeated
        // name do not matter.
        Stack<std::uint64_t> ids;
    };
    const Case cases[] = {
        {"<l><included>b</included><included>a</included><included>b</included></l>", "", true, {1, 2}},
        {"<l><excluded>a</excluded><excluded></excluded></l>", "", false, {2, 3}},
        {"<l><included>a</included><excluded>b</excluded></l>", both, false, {}},
        {"<l></l>", both, false, {}},
        {"<l><other>a</other></l>", "Unexpected element", false, {}},
        {"<l x='1'><included>a</included></l>", "Element 'l' cannot have attributes", false, {}},
    };
    for (const auto& c : cases) {
        NodeNaming n; // every case starts from a fresh table
        // Registering "b" first makes it 1 and gives the next new name 2. The first case therefore
        // expects {1, 2} although b is listed twice, and the second {2, 3} for "a" and the empty
        // name.
        n.getNodeName("b");
        XmlReaderNode doc{String(c.xml)};
        ExcludedNodes got;
        const std::string msg = raised([&] { got = parseExcludeList(v, *doc.getFirstChild(), n); });
        if (!c.error.empty()) {
            EXPECT_EQ(msg.rfind(c.error, 0), 0u) << c.xml << ": " << msg;
            // In a failing case got was not assigned, so there is nothing more to compare.
            continue;
        }
        EXPECT_EQ(msg, "") << c.xml;
        EXPECT_EQ(got.included, c.included) << c.xml;
        std::set<NodeId> want;
        for (auto id : c.ids) want.insert(reinterpret_cast<NodeId>(std::uintptr_t(id)));
        EXPECT_EQ(got.nodes, want) << c.xml;
    }
}

namespace {
// Keeps the messages in the order they arrive, with errors apart from the rest, so a test can
// check the kind, the text and the number of reports.
struct RecordingLogger : ILogger {
    Stack<LogMsg> messages;
    Stack<ErrorMsg> errors;
    void logMsg(const LogMsg& m) override { messages.push_back(m); }
    void logErrorMsg(const ErrorMsg& m) override { errors.push_back(m); }
};
} // namespace

// The first argument decides what a report does: true throws the text with "Fatal error", false
// logs it with "Warning" and returns. The line number is printed as given, even -3, and the quoted
// line keeps its blanks.
TEST(IParser, ReportTexts) {
    auto logger = makeSharedPtr<RecordingLogger>();
    IParser p("XML-Scene", Io::Path("scenes/a.scn"), logger, nullptr);
    EXPECT_EQ(raised([&] { p.generalError(true, "Input XML is not well formed"); }),
              "Fatal error in XML-Scene file: 'scenes/a.scn': Input XML is not well formed");
    EXPECT_EQ(raised([&] { p.generalError(true, ""); }), "Fatal error in XML-Scene file: 'scenes/a.scn': ");
    EXPECT_EQ(raised([&] { p.lineFormatError(true, "Bad face", "f 1 2", -3); }),
              "Fatal error in XML-Scene file: 'scenes/a.scn' (line -3): Bad face\nWhole line: f 1 2");
    // Has to stand before the reports with false below: it shows that the fatal ones threw without
    // also logging a message.
    EXPECT_TRUE(logger->messages.empty());

    EXPECT_EQ(raised([&] { p.generalError(false, "odd"); }), "");
    EXPECT_EQ(raised([&] { p.lineFormatError(false, "skipped", "  vt 1  ", 12); }), "");
    ASSERT_EQ(logger->messages.size(), 2u);
    EXPECT_EQ(logger->messages[0].kind, LOG_KIND_MESSAGE);
    EXPECT_EQ(logger->messages[0].text, String("Warning in XML-Scene file: 'scenes/a.scn': odd"));
    EXPECT_EQ(logger->messages[1].text,
              String("Warning in XML-Scene file: 'scenes/a.scn' (line 12): skipped\nWhole line:   vt 1  "));
}
