/*
 * Feeds configuration text and files to Conf::parse and checks which settings change and which
 * warnings come back. The fixture registers two extra properties, builds fresh settings for each
 * test and removes the extra properties afterwards. Most tests go through parseText, which parses
 * a string under a made-up path and returns the warnings in the order they were reported. The
 * listing and file tests call Conf::parse directly, since they need another settings object or a
 * real file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Brivel/Exception.h"
#include "HalvetCore/Conf.h"
#include "HalvetCore/CoreSettings.h"
#include "StandaloneConfig.h"
#include "StandaloneSettings.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

// Ids for the string-array and vector properties that exist only while a test of this fixture
// runs.
constexpr int T_STRINGS = 99101, T_VEC = 99102;

class ConfTest : public testing::Test {
protected:
    // The properties are registered before the settings object is made, so it is built with them
    // already known.
    void SetUp() override {
        Stack<PropertyDescriptor> extra = ADDITIONAL_STANDALONE_PROPERTIES;
        extra.emplace_back(PropertyType::StringArray, T_STRINGS, "test.names", Stack<String>{}, Property(), Property());
        extra.emplace_back(PropertyType::Vec3, T_VEC, "test.vec", Pos(0.f, 0.f, 0.f), Property(), Property());
        PropertyDescriptor::registerAdditional(extra);
        settings = makeSharedPtr<StandaloneSettings>();
    }
    // The registered list does not belong to the fixture object, so entries left in place would
    // carry over into the next test.
    void TearDown() override { PropertyDescriptor::clearAdditional(); }

    // The text is applied to the fixture's settings, so values from an earlier call in the same
    // test stay until a line replaces them.
    Stack<std::string> parseText(const std::string& text, const char* path = "scene/a.conf",
                                 const Conf::SecondCallback& second = nullptr) {
        Stack<std::string> warnings;
        Io::TextInputStream in = Io::TextInputStream::fromString(String(text), Io::Path(path));
        Conf::parse(
            in, *settings, [&](const String& m) { warnings.push_back(m.toUtf8()); }, second);
        return warnings;
    }

    SharedPtr<StandaloneSettings> settings;
};

} // namespace

// Covers comment and blank lines, loose spacing, a CRLF ending, and quoted text in which '#' and
// ',' are plain characters.
TEST_F(ConfTest, LinesThatApply) {
    const auto warnings = parseText("# a comment\n"
                                    "\n"
                                    "   \t  \n"
                                    "image.width = 800\n"
                                    "image.height=600   # trailing comment\n"
                                    "  progressive.timeLimit =   2.5\n"
                                    "toneMapping.operator = Reinhard\r\n"
                                    "toneMapping.srgb = false\n"
                                    "renderStamp.text = \"Frame %n # not a comment\"\n"
                                    "test.names = [\"a, b\", \"c\"]\n"
                                    "test.vec = 1 2 3\n"
                                    "image.width = 1024\n"); // a later line wins
    // The message after << is evaluated only when the check fails, so warnings[0] is not read from
    // an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_WIDTH), Property(1024));
    EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_HEIGHT), Property(600));
    EXPECT_EQ(settings->get(CoreSetting::TIME_LIMIT), Property(2.5f));
    EXPECT_EQ(settings->get(CoreSetting::TONE_MAPPING_OPERATOR), Property(int(ToneMappingOperator::Reinhard)));
    EXPECT_EQ(settings->get(CoreSetting::SRGB_OUTPUT), Property(false));
    EXPECT_EQ(settings->get(CoreSetting::RENDER_STAMP), Property(String("Frame %n # not a comment")));
    EXPECT_EQ(settings->get(T_STRINGS), Property(Stack<String>{"a, b", "c"}));
    EXPECT_EQ(settings->get(T_VEC), Property(Pos(1.f, 2.f, 3.f)));
}

// Each bad line gives one warning naming the file and the line; the lines around it still apply.
TEST_F(ConfTest, BadLinesWarnAndTheRestApplies) {
    struct Case {
        const char* line;
        const char* warning;
    };
    const Case cases[] = {
        {"image.widht = 5", "Unknown setting 'image.widht'"},
        {"Image.Width = 5", "Unknown setting 'Image.Width'"},
        {"image.width", "Expected 'name = value', got 'image.width'"},
        {"= 5", "Expected 'name = value', got '= 5'"},
        {"image.width = abc", "image.width: 'abc' does not read as Int"},
        {"image.width = 12.5", "image.width: '12.5' does not read as Int"},
        {"image.width =", "image.width: '' does not read as Int"},
        {"image.width = 0", "Illegal value of property image.width: '0'; required: Between 1 and 10000000"},
        {"image.height = 10000001",
         "Illegal value of property image.height: '10000001'; required: Between 1 and 10000000"},
        {"toneMapping.exposure = nan",
         "Illegal value of property toneMapping.exposure: 'nan'; required: Between -20 and 20"},
        {"toneMapping.operator = aces",
         "toneMapping.operator: Unknown value 'aces'; allowed values are: 'linear', 'reinhard', 'filmic'"},
        {"toneMapping.srgb = maybe", "toneMapping.srgb: 'maybe' does not read as Bool"},
        {"renderStamp.text = \"unclosed", "renderStamp.text: '\"unclosed' does not read as String"},
        {"test.vec = 1 2", "test.vec: '1 2' does not read as Vec3"},
    };
    for (const auto& c : cases) {
        // Starting at 100 makes the later 300 prove that the line after the bad one was applied.
        settings->set(StandaloneSetting::IMAGE_WIDTH, 100);
        const std::string text = std::string("image.height = 200\n") + c.line + "\nimage.width = 300\n";
        const auto warnings = parseText(text);
        ASSERT_EQ(warnings.size(), 1u) << c.line;
        EXPECT_EQ(warnings[0], std::string("Configuration file 'scene/a.conf' (line 2): ") + c.warning);
        EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_WIDTH), Property(300)) << c.line;
        EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_HEIGHT), Property(200)) << c.line;
    }
}

TEST_F(ConfTest, LineNumbersCountEveryLine) {
    const auto warnings = parseText("# 1\n\nbad.one = 1\nimage.width = 5\n\n\nbad.two = 2", "x.conf");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Configuration file 'x.conf' (line 3): Unknown setting 'bad.one'");
    EXPECT_EQ(warnings[1], "Configuration file 'x.conf' (line 7): Unknown setting 'bad.two'");
}

// Returning false from the callback drops a line quietly: width 0 is below the minimum of 1, yet
// it gives no warning, and the default 640 remains.
TEST_F(ConfTest, SecondCallbackSkipsSettings) {
    const auto warnings = parseText("image.width = 0\nimage.height = 7\n", "a.conf",
                                    [](int id) { return id != StandaloneSetting::IMAGE_WIDTH; });
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_WIDTH), Property(640));
    EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_HEIGHT), Property(7));
}

// A line copied from the listing reads back as the default it shows.
TEST_F(ConfTest, ListingFormReadsBack) {
    std::string text;
    PropertyDescriptor::enumerate([&](const PropertyDescriptor& d) {
        // A property with its own serializer is written by it and the rest by
        // getConfSerialization, so both forms are read back.
        const String value =
            d.serializer ? d.serializer->toString(d.defaultValue) : getConfSerialization(d.defaultValue);
        text += d.name.toUtf8() + " = " + value.toUtf8() + "\n";
    });
    StandaloneSettings changed;
    // One value is moved off its default, so the final comparison fails if its line is not
    // applied.
    changed.set(StandaloneSetting::IMAGE_WIDTH, 33);
    Stack<std::string> warnings;
    Io::TextInputStream in = Io::TextInputStream::fromString(String(text), Io::Path("all.conf"));
    Conf::parse(
        in, changed, [&](const String& m) { warnings.push_back(m.toUtf8()); }, nullptr);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    PropertyDescriptor::enumerate(
        [&](const PropertyDescriptor& d) { EXPECT_EQ(changed.get(d.id), d.defaultValue) << d.name; });
}

TEST_F(ConfTest, Files) {
    halvet_test::TempDir dir;
    const auto file = dir / "bom.conf";
    // The byte order mark must not become part of the first name, and the CRLF endings must not
    // reach the values.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFimage.width = 123\r\nnope = 1\r\n";
    Stack<std::string> warnings;
    Conf::parse(
        Io::Path(file), 0, *settings, [&](const String& m) { warnings.push_back(m.toUtf8()); }, nullptr);
    EXPECT_EQ(settings->get(StandaloneSetting::IMAGE_WIDTH), Property(123));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Configuration file '" + file.string() + "' (line 2): Unknown setting 'nope'");

    // A missing file and a directory must both throw instead of warning. Only the start of the
    // message is compared, since rfind with position 0 can match nowhere else; the reason that
    // follows is left open.
    for (const auto& bad : {dir / "missing.conf", dir.path}) {
        try {
            Conf::parse(Io::Path(bad), 0, *settings, nullptr, nullptr);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot read configuration file '" + bad.string() + "': ", 0), 0u)
                << e.what();
        }
    }
}
