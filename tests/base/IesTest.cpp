/*
 * Feeds short IES photometric texts to the parser from memory and checks the resulting light, the
 * message raised for a malformed text, and the interpolated intensity. One helper parses and lets
 * exceptions through; the other turns a raised exception into its message, so that failures can be
 * compared in a table. The intensity test builds its lights with the same parser, so a parsing
 * error shows there as well.
 */
#include <gtest/gtest.h>

#include "Brivel/Exception.h"
#include "Brivel/Ies.h"

using namespace Brivel;

namespace {

SharedPtr<IesLight> parse(const std::string& text) {
    auto stream = Io::TextInputStream::fromString(String(text));
    return IesParser().parseIesLight(stream);
}

// Only the library's Exception is turned into text; another type escapes and fails the test.
std::string failure(const std::string& text) {
    try {
        parse(text);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(IesParser, ReadsAProfile) {
    // The counts 3 and 2 call for 3 x 2 = 6 candela values, one run of vertical samples per
    // horizontal angle. Spaces, commas and CRLF line ends all appear as separators.
    const auto light = parse("IESNA:LM-63-1995\r\n[TEST] lab\r\n[LUMINAIRE] downlight\r\nTILT=NONE\r\n"
                             "2 1500 2.0 3 2 1 2 0.1 0.2 0.05\r\n0.5 1 60\r\n"
                             "0 45 90\r\n0 90\r\n"
                             "100 80 10\r\n50,40,5\r\n");
    EXPECT_EQ(light->lampCount, 2);
    EXPECT_EQ(light->lumensPerLamp, 1500.f);
    EXPECT_EQ(light->photometricType, 1);
    EXPECT_EQ(light->unitsType, 2);
    EXPECT_EQ(light->width, 0.1f);
    EXPECT_EQ(light->height, 0.05f);
    EXPECT_EQ(light->inputWatts, 60.f);
    EXPECT_EQ(light->verticalAngles, (Stack<float>{0, 45, 90}));
    EXPECT_EQ(light->horizontalAngles, (Stack<float>{0, 90}));
    // Candela multiplier 2 and ballast factor 0.5 applied.
    EXPECT_EQ(light->candela, (Stack<float>{100, 80, 10, 50, 40, 5}));
    EXPECT_EQ(light->maxCandela(), 100.f);
}

TEST(IesParser, TiltIncludedAndOldFilesWithoutVersion) {
    // The tilt block (one number, the count 3, three angles, three multipliers) sits before the
    // lamp data, so reading one value too few would shift all that follows.
    const auto light =
        parse("[TEST] old\nTILT=INCLUDE\n1\n3\n0 45 90\n1 0.9 0.8\n1 -1 1 2 1 1 1 0 0 0\n1 1 0\n0 90\n0\n7 3\n");
    EXPECT_EQ(light->tiltAngles, (Stack<float>{0, 45, 90}));
    EXPECT_EQ(light->tiltMultipliers, (Stack<float>{1, 0.9f, 0.8f}));
    EXPECT_EQ(light->lumensPerLamp, -1.f);
    EXPECT_EQ(light->candela, (Stack<float>{7, 3}));
}

TEST(IesParser, Failures) {
    // 1e999 exceeds the range of a float and is reported as an invalid number, not stored as
    // infinity.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The file is empty"},
        {"IESNA:LM-63-2002\n[TEST] x\n1 1000 1 1 1 1 2 0 0 0\n", "Missing TILT line"},
        {"TILT=lamp.tlt\n", "Tilt data in a separate file ('lamp.tlt') is not supported"},
        {"TILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 50\n0 45 90\n0\n100 50\n",
         "Unexpected end of file while reading candela values"},
        {"TILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 50\n0 45 x\n", "Invalid number while reading vertical angles: 'x'"},
        {"TILT=NONE\n1 1000 1 0 1 1 2 0 0 0\n1 1 50\n",
         "The profile needs at least one vertical and one horizontal angle"},
        {"TILT=NONE\n1 1000 1 2 1 4 2 0 0 0\n1 1 50\n", "Unknown photometric type 4"},
        {"TILT=NONE\n1 1000 1 2 1 1 3 0 0 0\n1 1 50\n", "Unknown units type 3"},
        {"TILT=NONE\n1 1000 1 2 1 1 2 0 0 0\n1 1 50\n45 0\n0\n1 2\n", "Vertical angles must ascend"},
        {"TILT=NONE\n1.5 1000 1 2 1 1 2 0 0 0\n", "Expected a whole number for the number of lamps"},
        {"TILT=NONE\n1 1e999 1 2 1 1 2 0 0 0\n", "Invalid number while reading the lumens per lamp: '1e999'"},
        {"TILT=INCLUDE\n1\n-2\n", "Negative number of tilt angles"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(failure(text), message) << text;
}

TEST(IesLight, IntensityInterpolatesAndUsesSymmetry) {
    // Quadrant symmetry: horizontal angles 0..90.
    const auto quadrant = parse("TILT=NONE\n1 1000 1 2 2 1 2 0 0 0\n1 1 0\n0 90\n0 90\n100 0\n200 50\n");
    // Angles beyond 90 fold back: 135 becomes 180 - 135 = 45, halfway between 100 and 200, so 150.
    // At (45, 45) the four corners average to (100 + 0 + 200 + 50) / 4 = 87.5. Vertical angles
    // outside the table give 0, not the nearest sample.
    struct Case {
        float v, h, expected;
    } cases[] = {
        {0, 0, 100},   {90, 0, 0},    {45, 0, 50},   {0, 90, 200},  {45, 45, 87.5f}, {0, 180, 100},
        {0, 270, 200}, {0, 135, 150}, {0, -90, 200}, {0, 315, 150}, {120, 0, 0},     {-1, 0, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(quadrant->intensity(c.v, c.h), c.expected, 1e-4) << c.v << " " << c.h;
    // One horizontal angle: the same all around.
    const auto round = parse("TILT=NONE\n1 1000 1 2 1 1 2 0 0 0\n1 1 0\n0 180\n0\n10 30\n");
    EXPECT_NEAR(round->intensity(90, 123), 20, 1e-4);
    // Half symmetry: 0..180 mirrors across the 0-180 plane.
    const auto half = parse("TILT=NONE\n1 1000 1 1 3 1 2 0 0 0\n1 1 0\n0\n0 90 180\n10 20 30\n");
    // 270 mirrors to 360 - 270 = 90, a stored angle; 225 mirrors to 135, halfway between 20 and
    // 30.
    EXPECT_NEAR(half->intensity(0, 270), 20, 1e-4);
    EXPECT_NEAR(half->intensity(0, 225), 25, 1e-4);
}

} // namespace
