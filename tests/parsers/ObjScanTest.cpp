// The hand-written scanning of coordinate and face lines against the C library's scan formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parsers/ObjScan.h"
#include "parsers/ObjTestSupport.h"

using namespace Brivel::Halvet;

namespace {

// Tokens that %g takes whole ("0x1p3", "infinity"), takes in part ("1.5.5" gives 1.5 and leaves
// ".5" for the next conversion) or refuses ("abc", "+-1"). "1e40" and "1e-50" lie beyond the two
// ends of the float range.
const char* const NUMBERS[] = {
    "1",   "-2",  "+3",    "0",   "12",   "007",      "1.5",  "-.5", ".25",   "5.",    "1e3",   "1E-3",        "2e+2",
    "1e",  "1e+", "3e-",   "inf", "-INF", "infinity", "nan",  "NaN", "0x1p3", "0x1.8", ".",     "-",           "+",
    "abc", "1,2", "1.5.5", "e5",  "1ee",  "-0",       "infi", "+-1", "99999", "1e40",  "1e-50", "3.4028235e38"};
// The empty separator glues neighbouring tokens together: "1" and "-2" become "1-2", which still
// scans as two numbers, while "12" and "007" become the single number 12007. The vertical tab,
// form feed and carriage return count as blanks for the C scan too.
const char* const SEPARATORS[] = {" ", "  ", "\t", " \t ", "", "\v", "\f", "\r"};
// Holds both limits of a 32-bit int, then tokens that end a scan: "x", the empty one and a lone
// sign give %d no digits, and "3.5" yields 3 and leaves ".5" where a slash or blank is due.
const char* const INTS[] = {"1",          "2",           "-3", "+4", "0", "17", "123456",
                            "2147483647", "-2147483648", "x",  "",   "+", "-",  "3.5"};
// Blanks matter on one side of a slash only: " /" stops the C scan because a literal in the format
// does not skip blanks, whereas "/ " passes in the %d/%d form because %d skips the blanks before
// its number.
const char* const SLASHES[] = {"/", "//", "", " /", "/ ", "///"};

// N comes from the array's type, so a table can grow without a change here. The distribution
// includes both of its bounds, hence N - 1.
template <class T, std::size_t N> const char* pick(std::mt19937& rng, const T (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// Hand-picked edge cases followed by 20000 random lines of 0 to 5 tokens. The lines carry no
// leading "v" or "vt"; the chunking test at the end of the file prepends those itself.
std::vector<std::string> coordinateCorpus() {
    std::vector<std::string> corpus = {"",
                                       " ",
                                       "1 2 3",
                                       "1 2",
                                       "1",
                                       "  1\t2\t3",
                                       "1-2-3",
                                       "1e 2 3",
                                       "1e+ 2 3",
                                       "1ex 2 3",
                                       "0x 2 3",
                                       "0x1p 2 3",
                                       "inf 2 3",
                                       "infi 2 3",
                                       "nan(1) 2",
                                       ". 2 3",
                                       "1.e 2 3",
                                       "1.5e5.5 2",
                                       "1 2 3 4",
                                       "1,2,3",
                                       "-0 +0 -.0",
                                       "1e999 -1e999 1e-999",
                                       "1e-40 2 3",
                                       " \v1\f2\r3",
                                       "+inf -nan 1",
                                       "0x1.8p1 0X2 0x.8",
                                       "12345678901234567890 1 2",
                                       "1e 1e 1e",
                                       "1e+x 2 3",
                                       "3.4028236e38 1 1"};
    // A fixed seed makes the corpus the same on each run of a build, so a failing line can be
    // reproduced. Adding or removing a draw changes the random lines that come after it.
    std::mt19937 rng(7);
    // Runs of 0 to 24 digits before and after the point (leading zeros too), some with an exponent: the
    // lengths around 8 and 18 digits cross the scanner's word steps and its exact short path.
    auto digits = [&rng] {
        // The string starts as a run of zeros of the drawn length, which may be 0, so a number can
        // lack its integer part, its fraction or both.
        std::string d(std::uniform_int_distribution<std::size_t>(0, 24)(rng), '0');
        // A third of the digits are forced to zero and the rest are drawn from 0 to 9, so about 40
        // in 100 end up zero, which gives long runs of leading and trailing zeros.
        for (char& c : d) c = char('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
        return d;
    };
    // Both digit runs can be empty, so this also yields "", "-", "." or "-.e12", texts that hold
    // no number and must end the scan at the same count as the C library does.
    auto longNumber = [&] {
        std::string n = rng() % 4 == 0 ? "-" : "";
        n += digits();
        if (rng() % 3 != 0) n.append(1, '.').append(digits());
        // Exponents from -45 to 40 reach past both ends of the float range, so results that become
        // infinite, denormal or zero are compared as well.
        if (rng() % 5 == 0) n.append(1, 'e').append(std::to_string(std::uniform_int_distribution<int>(-45, 40)(rng)));
        return n;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const int tokens = std::uniform_int_distribution<int>(0, 5)(rng);
        for (int t = 0; t < tokens; ++t) {
            // The separator goes before the token, so lines may begin with blanks or with none.
            // With no tokens drawn the line is empty.
            s += pick(rng, SEPARATORS);
            s += rng() % 3 == 0 ? longNumber() : pick(rng, NUMBERS);
        }
        corpus.push_back(s);
    }
    return corpus;
}

// Three groups of lines: hand-picked cases, 30000 random ones with frequent damage, and 10000
// close to what real files hold. The face test scans every line with both corner formats, so a
// line written in one form also tests how the other form gives up on it.
std::vector<std::string> faceCorpus() {
    std::vector<std::string> corpus = {"f",
                                       "f ",
                                       "f 1/2/3 4/5/6 7/8/9",
                                       "f1/2/3 4/5/6 7/8/9",
                                       "f 1/ 2/ 3 4/5/6 7/8/9",
                                       "f 1 /2/3 4/5/6 7/8/9",
                                       "f 1/2/3/4/5/6/7/8/9",
                                       "f 1/2/3-4/5/6-7/8/9",
                                       "f 1//2 3//4 5//6",
                                       "f 1// 2 3//4 5//6 7//8",
                                       "f 1//2 3//4 5//6 7//8 9//10",
                                       "f 1/2/3 4/5/6 7/8/9 1/2/3 5/5/5",
                                       "f 1/2/3 4/5/6 7/8/9 1/2",
                                       "f 1/2/3 4/5/6 7/8/9 1 2 3",
                                       "f  \t1/2/3\t4/5/6   7/8/9",
                                       "f 1/2/3 4/5/6 + 7/8/9",
                                       "f --1/2/3",
                                       "f 1 2 3",
                                       "f 1/1 2/2 3/3",
                                       "f 1/2/3 4/5/6 7/8/9x",
                                       "f 1//2 3//4 5//6 7//",
                                       "g 1/2/3",
                                       "f 1/2/3 4/5/6 7/8/ \t9"};
    std::mt19937 rng(11);
    for (int i = 0; i < 30000; ++i) {
        // No blank follows the "f" here. When the empty separator is drawn the line starts like
        // "f1/2/3", which the format accepts because its blank matches zero or more blanks.
        std::string s = "f";
        const bool vtForm = rng() % 2 == 0;
        // Up to six corners, two more than the formats have conversions for, so lines with
        // leftover corners are covered.
        const int corners = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int c = 0; c < corners; ++c) {
            s += pick(rng, SEPARATORS);
            const int parts = vtForm ? 3 : 2;
            for (int k = 0; k < parts; ++k) {
                // About one join in eight takes an arbitrary entry of SLASHES; the others use the
                // slash that belongs to the line's form.
                if (k > 0) s += rng() % 8 == 0 ? pick(rng, SLASHES) : (vtForm ? "/" : "//");
                if (rng() % 10 == 0) s += pick(rng, SEPARATORS);
                s += rng() % 4 == 0 ? pick(rng, INTS) : std::to_string(std::uniform_int_distribution<int>(-5, 50)(rng));
            }
        }
        if (rng() % 5 == 0) s += pick(rng, SEPARATORS);
        corpus.push_back(s);
    }
    // Lines of the usual shape, one space apart, with a few digits too many, a sign, a lone slash or a
    // different ending here and there.
    const char* const ENDINGS[] = {"", "", "", " ", "  ", "\t", " x", "/", " 1", " 1/2"};
    for (int i = 0; i < 10000; ++i) {
        const bool vtForm = rng() % 2 == 0;
        std::string s = "f";
        // Two corners are too few for a face and five are more than the formats read, so both
        // neighbours of the usual 3 and 4 occur.
        const int corners = std::uniform_int_distribution<int>(2, 5)(rng);
        for (int c = 0; c < corners; ++c) {
            s += " ";
            for (int k = 0; k < (vtForm ? 3 : 2); ++k) {
                // The || binds tighter than the ?:, so this reads as (vtForm or one in 50) ? "/" :
                // "//". A two-part corner thus gets a lone slash now and then, as in "3/4".
                if (k > 0) s += vtForm || rng() % 50 == 0 ? "/" : "//";
                // A single draw decides among the rare tokens, so each of the four turns up in
                // about one number of a hundred and the rest are plain indices from 1 to 60.
                const unsigned r = rng() % 100;
                s += r == 0   ? "-1"
                     : r == 1 ? "12345678"
                     : r == 2 ? "1234567"
                     : r == 3 ? "0"
                              : std::to_string(1 + rng() % 60);
            }
        }
        corpus.push_back(s + pick(rng, ENDINGS));
    }
    return corpus;
}

// Reads text as a line of a file does, with more of the file around it: digits and points, which a
// scanner that reads past the text's ends would take for part of it.
int scanFloatsInFile(const std::string& text, float out[3]) {
    // The prefix is eight characters long, which is the 8 in the substr below. For the text "1 2
    // 3" the view covers offsets 8 to 12, with a '.' in front and a '7' behind: a scanner running
    // past the end would read the last number as 3777... instead of 3.
    const std::string file = "7.7.7.7." + text + std::string(64, '7');
    return ObjScan::scanFloats(std::string_view(file).substr(8, text.size()), out, file);
}

// A number too large for an int is kept whole (and is then an invalid index); the C scan wraps it.
bool sameInt(std::int64_t got, int ref) { return got > INT32_MAX || got < INT32_MIN || got == ref; }

// NaNs match whatever their bits are. Everything else is compared by its bits, so -0 and 0 differ,
// which a plain == would let through.
bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(ObjScan, CoordinatesMatchTheScanFormat) {
    for (const std::string& text : coordinateCorpus()) {
        float ref[3] = {0, 0, 0};
        int refCount = std::sscanf(text.c_str(), "%g %g %g", &ref[0], &ref[1], &ref[2]);
        // sscanf returns EOF, a negative number, when the text ends before the first conversion.
        // scanFloats is expected to report 0 for that, so the reference is brought to the same
        // value.
        if (refCount < 0) refCount = 0;
        // Both calls see the same text, first alone and then embedded in a larger buffer, and must
        // give the same count and values.
        for (bool inFile : {false, true}) {
            float got[3] = {0, 0, 0};
            const int count = inFile ? scanFloatsInFile(text, got) : ObjScan::scanFloats(text, got);
            ASSERT_EQ(count, refCount) << "[" << text << "]" << (inFile ? " in a file" : "");
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(sameFloat(got[i], ref[i]))
                    << "[" << text << "] value " << i << (inFile ? " in a file" : "");
        }
    }
}

TEST(ObjScan, DecimalsRoundLikeStrtof) {
    // Short decimals in every length of mantissa and fraction, with and without exponents, and the
    // decimal forms of values on and next to the midpoints between neighbouring floats, where a fast
    // path that rounds twice or from an approximation goes wrong.
    std::mt19937_64 rng(23);
    // Several of these are ties. Floats at 2^23 are 1 apart, so 8388608.5 goes to the even 8388608
    // and 8388609.5 to 8388610; at 2^24 they are 2 apart, so 16777217 goes to 16777216 and
    // 16777219 to 16777220. The long 1.0000000596... lies just below the midpoint after 1 and must
    // give 1.
    std::vector<std::string> numbers = {"0.5",
                                        "8388608.5",
                                        "8388609.5",
                                        "16777217",
                                        "16777219",
                                        "0.1",
                                        "3.4028235e38",
                                        "1e-19",
                                        "9.99999999999999999",
                                        "1.00000005960464477539",
                                        "0.000000000000000001",
                                        "999999999999999999",
                                        "123456789012345678e-30"};
    char buf[64];
    for (int i = 0; i < 400000; ++i) {
        const int digits = 1 + int(rng() % 18);
        std::string d;
        for (int k = 0; k < digits; ++k) d += char('0' + rng() % 10);
        // The point may stand at any of digits + 1 places, ends included, so ".123" and "123." are
        // produced as well.
        const int point = int(rng() % std::uint64_t(digits + 1));
        std::string n = d.substr(0, std::size_t(point)) + "." + d.substr(std::size_t(point));
        // rng() % 41 is 0 to 40, so the exponent runs from -25 to 15.
        if (rng() % 4 == 0) n += "e" + std::to_string(int(rng() % 41) - 25);
        numbers.push_back(n);
    }
    for (int i = 0; i < 100000; ++i) {
        // Floats from 2^-20 to 2^30, where exact midpoints have few enough digits for the short path.
        std::uint32_t bits = std::uint32_t(0x35800000u + rng() % (0x4E800000u - 0x35800000u));
        // The bits are drawn evenly, not the values, so small and large powers of two are
        // represented about equally.
        float f, g;
        std::memcpy(&f, &bits, sizeof f);
        g = std::nextafter(f, INFINITY);
        // The midpoint is exact in a double: it needs 25 significant bits, one more than a float
        // has, and a double holds 53.
        const double mid = (double(f) + double(g)) / 2;
        for (int precision : {9, 12, 17}) {
            std::snprintf(buf, sizeof buf, "%.*g", precision, mid);
            numbers.push_back(buf);
        }
        // The midpoint's exact decimal form, whose last digit decides the tie.
        int places = 0;
        while (places < 40 && std::ldexp(mid, places) != std::floor(std::ldexp(mid, places))) ++places;
        std::snprintf(buf, sizeof buf, "%.*f", places, mid);
        numbers.push_back(buf);
        // One double step below and above the midpoint the tie rule no longer applies: the first
        // must round to f and the second to g. Seventeen digits are enough to tell neighbouring
        // doubles apart.
        std::snprintf(buf, sizeof buf, "%.17g", std::nextafter(mid, 0.0));
        numbers.push_back(buf);
        std::snprintf(buf, sizeof buf, "%.17g", std::nextafter(mid, INFINITY));
        numbers.push_back(buf);
    }
    for (const std::string& n : numbers) {
        const float ref = std::strtof(n.c_str(), nullptr);
        float got[3] = {0, 0, 0};
        ASSERT_EQ(ObjScan::scanFloats(n, got), 1) << n;
        ASSERT_TRUE(sameFloat(got[0], ref)) << n;
        // Three of them in a line: the second negative, the third with a sign.
        const std::string line = " " + n + "  -" + n + " +" + n;
        ASSERT_EQ(scanFloatsInFile(line, got), 3) << line;
        // For a number equal to zero, -ref is -0, and sameFloat then requires the scanner to keep
        // the sign.
        ASSERT_TRUE(sameFloat(got[0], ref) && sameFloat(got[1], -ref) && sameFloat(got[2], ref)) << line;
    }
}

TEST(ObjScan, FaceCornersMatchTheScanFormats) {
    int plain = 0;
    for (const std::string& line : faceCorpus()) {
        int ref[12];
        std::int64_t got[12];
        // The result is not raised to 0 as in the coordinate test. For the bare line "f" the input
        // ends before the first conversion and sscanf returns EOF, so scanFace has to return that
        // same negative number; the loop over the values then does nothing.
        const int refFirst =
            std::sscanf(line.c_str(), "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d", &ref[0], &ref[1], &ref[2], &ref[3],
                        &ref[4], &ref[5], &ref[6], &ref[7], &ref[8], &ref[9], &ref[10], &ref[11]);
        const int first = ObjScan::scanFace(line, true, got);
        ASSERT_EQ(first, refFirst) << "[" << line << "]";
        for (int i = 0; i < first; ++i) ASSERT_TRUE(sameInt(got[i], ref[i])) << "[" << line << "] value " << i;
        // The two-part form reads at most eight numbers, so the later entries of ref and got still
        // hold what the first scan left and must not be compared.
        const int refSecond = std::sscanf(line.c_str(), "f %d//%d %d//%d %d//%d %d//%d", &ref[0], &ref[1], &ref[2],
                                          &ref[3], &ref[4], &ref[5], &ref[6], &ref[7]);
        const int second = ObjScan::scanFace(line, false, got);
        ASSERT_EQ(second, refSecond) << "[" << line << "]";
        for (int i = 0; i < second; ++i) ASSERT_TRUE(sameInt(got[i], ref[i])) << "[" << line << "] value " << i;
        // The short path for the usual lines reads what the first form, or else the second, reads.
        bool withMapCoords = false;
        const int corners = ObjScan::scanPlainFace(line, got, withMapCoords);
        plain += corners != 0;
        // Zero corners means the short path declined the line, which is allowed for any line; the
        // general scan above has already been checked.
        if (corners == 0) continue;
        ASSERT_TRUE(corners == 3 || corners == 4) << "[" << line << "]";
        const int expected = withMapCoords ? first : second;
        // An accepted line must be a complete face in its form: 9 or 12 numbers with map
        // coordinates, 6 or 8 without.
        ASSERT_EQ(corners * (withMapCoords ? 3 : 2), expected) << "[" << line << "]";
        // The three-part form takes precedence, so a line that it reads as a full triangle or quad
        // may not be reported as the two-part form.
        if (!withMapCoords) {
            ASSERT_TRUE(first != 9 && first != 12) << "[" << line << "]";
        }
        // Compared with the 64-bit values of scanFace rather than with ref, because sameInt lets
        // through whatever lies beyond an int.
        std::int64_t general[12];
        ObjScan::scanFace(line, withMapCoords, general);
        for (int i = 0; i < expected; ++i) ASSERT_EQ(got[i], general[i]) << "[" << line << "] value " << i;
    }
    EXPECT_GT(plain, 1000); // the short path is exercised
}

// 4294967297 is 2^32 + 1 and would turn into the plausible index 1 if cut to 32 bits. Numbers
// beyond 64 bits stop at the limit of their sign, and the scan still goes on to read all six
// values.
TEST(ObjScan, IntegersBeyondAnIntAreKeptInSixtyFourBits) {
    std::int64_t v[12];
    ASSERT_EQ(ObjScan::scanFace("f 4294967297//1 2//1 3//1", false, v), 6);
    EXPECT_EQ(v[0], 4294967297LL);
    ASSERT_EQ(ObjScan::scanFace("f 99999999999999999999999//1 -99999999999999999999999//1 3//1", false, v), 6);
    EXPECT_EQ(v[0], INT64_MAX);
    EXPECT_EQ(v[2], INT64_MIN);
}

// Text after the digits does not make the read fail (" 3abc" gives 3), but a number outside the
// int range does. The lowest int is written as -2147483647 - 1 because 2147483648 alone does not
// fit an int.
TEST(ObjScan, MaterialNumbersReadLikeAStreamInt) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {{" 2", true, 2},
                          {"\t-1", true, -1},
                          {" +7", true, 7},
                          {" 3abc", true, 3},
                          {" 2.5", true, 2},
                          {"", false, 0},
                          {" wood", false, 0},
                          {" -", false, 0},
                          {" 2147483647", true, 2147483647},
                          {" -2147483648", true, -2147483647 - 1},
                          {" 2147483648", false, 0},
                          {" 99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(ObjScan::scanStreamInt(c.text, v), c.ok) << c.text;
        // The value is checked for successful reads only, so the zeros in the failing rows carry
        // no expectation.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Compares complete parser runs: a line that is read, skipped with a warning or refused must leave
// the same data, messages and error text however the file is cut into chunks.
TEST(ObjScan, CorpusLinesReadTheSameChunkedAndOnOneThread) {
    // Each corpus line in a small file with what its indices can refer to, then a valid face.
    const std::string head =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvn 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl 1\n";
    std::vector<std::string> lines = faceCorpus();
    // The comma makes both pushes the body of the loop, so each coordinate line is tried as a
    // vertex and as a map coordinate.
    for (const std::string& c : coordinateCorpus()) lines.push_back("v" + c), lines.push_back("vt" + c);
    int checked = 0, read = 0;
    // One line in five keeps the run time down, since each line costs three parser runs.
    for (std::size_t i = 0; i < lines.size(); i += 5) {
        const std::string text = head + lines[i] + "\nf 1//1 2//1 3//1\n";
        const halvet_test::ObjRun one = halvet_test::readObj(text, halvet_test::oneThread());
        // Chunk sizes far below the length of the text, so that the cuts fall close together
        // around the line under test.
        for (std::size_t bytes : {std::size_t(1), std::size_t(16)})
            ASSERT_TRUE(halvet_test::readObj(text, halvet_test::chunked(bytes)) == one)
                << "[" << lines[i] << "], chunks of " << bytes;
        ++checked;
        read += one.error.empty();
    }
    // Guards against a corpus that proves nothing: more than a tenth of the files must read
    // without an error, and at least one must fail.
    EXPECT_GT(read, checked / 10); // both outcomes are exercised
    EXPECT_LT(read, checked);
}
