/*
 * Pins down how setting values are written as text and read back, and how settings are described.
 * The first tests send values through getConfSerialization and parseConfValue: exact output,
 * tolerated spellings, and refusals with their messages. The later ones check type keywords, the
 * lookup of descriptors by id and by name, and the serializer that maps an integer setting to
 * words. Messages are compared word for word, so changing one means changing it here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Brivel/Exception.h"
#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/PropertyDescriptor.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
// Converts to std::string so that a failed comparison prints readable text.
std::string confText(const Property& p) { return getConfSerialization(p).toUtf8(); }
} // namespace

// Every type writes a text that reads back as the same value.
TEST(Property, ConfFormRoundTrips) {
    const std::string nl = "line\nbreak";
    struct Case {
        Property value;
        const char* text;
    };
    // The smallest int is built by subtraction because the literal 2147483648 does not fit an int.
    // Floats are expected in a short form that still restores the same value, so 0.1f gives 0.1
    // without further digits. Strings are quoted, with quotes, backslashes and line breaks
    // escaped, so the # and | inside one stay part of the text.
    const Case cases[] = {
        {Property(640), "640"},
        {Property(-2147483647 - 1), "-2147483648"},
        {Property(0.5f), "0.5"},
        {Property(1.e7f), "1e+07"},
        {Property(0.1f), "0.1"},
        {Property(-20.f), "-20"},
        {Property(true), "true"},
        {Property(false), "false"},
        {Property(String()), "\"\""},
        {Property(String(nl)), "\"line\\nbreak\""},
        {Property(String("Halvet %bn | \"quoted\" \\ # not a comment")),
         "\"Halvet %bn | \\\"quoted\\\" \\\\ # not a comment\""},
        {Property(Pos(1.f, -2.5f, 3.f)), "1 -2.5 3"},
        {Property(Stack<int>{1, -2, 3}), "[1, -2, 3]"},
        {Property(Stack<int>{}), "[]"},
        {Property(Stack<float>{0.25f, 2.f}), "[0.25, 2]"},
        {Property(Stack<bool>{true, false}), "[true, false]"},
        {Property(Stack<Vec2>{{1.f, 2.f}, {3.f, 4.f}}), "[1 2, 3 4]"},
        {Property(Stack<Pos>{Pos(1.f, 2.f, 3.f)}), "[1 2 3]"},
        {Property(Stack<String>{"a, b", "\"c\"", ""}), "[\"a, b\", \"\\\"c\\\"\", \"\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(confText(c.value), c.text);
        // The type has to be passed in because the text does not carry it: 640 would read as a
        // Float just as well.
        const Property back = parseConfValue(c.value.type(), getConfSerialization(c.value));
        EXPECT_TRUE(back == c.value) << c.text << " read back as " << confText(back);
    }
}

TEST(Property, ConfFormReadsLenientSpellings) {
    struct Case {
        PropertyType type;
        const char* text;
        Property expected;
    };
    // Accepted but not written in this form: outer blanks, a plus sign, other letter case or
    // digits for Bool, a string without quotes, tabs between vector parts, and blanks around array
    // commas.
    const Case cases[] = {
        {PropertyType::Int, "  +12 ", Property(12)},
        {PropertyType::Float, "1e-3", Property(1e-3f)},
        {PropertyType::Float, "7", Property(7.f)},
        {PropertyType::Bool, "TRUE", Property(true)},
        {PropertyType::Bool, "0", Property(false)},
        {PropertyType::String, "plain text", Property(String("plain text"))},
        {PropertyType::Vec3, "1\t2   3", Property(Pos(1.f, 2.f, 3.f))},
        {PropertyType::IntArray, "[ 1,2 ,3 ]", Property(Stack<int>{1, 2, 3})},
        {PropertyType::StringArray, "[ ]", Property(Stack<String>{})},
    };
    for (const auto& c : cases) {
        const Property p = parseConfValue(c.type, c.text);
        EXPECT_TRUE(p == c.expected) << c.text << " read as " << confText(p);
    }
    // NaN reads, so that the store refuses it with the setting's range.
    EXPECT_TRUE(std::isnan(parseConfValue(PropertyType::Float, "nan").getFloat()));
}

TEST(Property, ConfFormRefusesWhatDoesNotRead) {
    struct Case {
        PropertyType type;
        const char* text;
    };
    // The edges are chosen closely: 2147483648 is one above the largest int, and 1e99 exceeds what
    // a float can hold. Numbers must be used up to their last character, so 12abc and 1.5f fail.
    // Vectors need their exact count of parts, and arrays need brackets and no empty last item. A
    // string inside an array must be quoted, although a single one need not be.
    const Case cases[] = {
        {PropertyType::Int, ""},
        {PropertyType::Int, "5.0"},
        {PropertyType::Int, "12abc"},
        {PropertyType::Int, "2147483648"},
        {PropertyType::Int, "+"},
        {PropertyType::Int, "0x10"},
        {PropertyType::Float, "one"},
        {PropertyType::Float, "1.5f"},
        {PropertyType::Float, "1e99"},
        {PropertyType::Bool, "yes"},
        {PropertyType::Bool, ""},
        {PropertyType::String, "\"open"},
        {PropertyType::String, "\"a\" b\""},
        {PropertyType::Vec3, "1 2"},
        {PropertyType::Vec3, "1 2 3 4"},
        {PropertyType::IntArray, "1, 2"},
        {PropertyType::IntArray, "[1, x]"},
        {PropertyType::IntArray, "[1,]"},
        {PropertyType::StringArray, "[a]"},
        {PropertyType::Vec2Array, "[1 2 3]"},
    };
    for (const auto& c : cases) {
        try {
            parseConfValue(c.type, c.text);
            // Reached only if the parse returned; the thrown case goes on to compare the message.
            ADD_FAILURE() << "'" << c.text << "' read as " << propertyTypeKeyword(c.type);
        } catch (const Exception& e) {
            // The message quotes the trimmed text, so an empty input for Int reads: '' does not
            // read as Int.
            EXPECT_EQ(std::string(e.what()), "'" + String(c.text).trim().toUtf8() + "' does not read as " +
                                                 propertyTypeKeyword(c.type).toUtf8());
        }
    }
}

TEST(Property, TypeKeywordsAndAlignment) {
    const std::pair<PropertyType, const char*> table[] = {
        {PropertyType::Int, "Int"},
        {PropertyType::Float, "Float"},
        {PropertyType::Bool, "Bool"},
        {PropertyType::Vec3, "Vec3"},
        {PropertyType::String, "String"},
        {PropertyType::IntArray, "IntArray"},
        {PropertyType::FloatArray, "FloatArray"},
        {PropertyType::BoolArray, "BoolArray"},
        {PropertyType::Vec2Array, "Vec2Array"},
        {PropertyType::Vec3Array, "Vec3Array"},
        {PropertyType::StringArray, "StringArray"},
    };
    // Both directions are checked, so a keyword that is written but not read, or the reverse,
    // fails here.
    for (const auto& [type, keyword] : table) {
        EXPECT_EQ(propertyTypeKeyword(type), keyword);
        EXPECT_EQ(propertyTypeFromKeyword(keyword), type);
    }
    // The keyword is padded with blanks to 11 characters, the length of StringArray, so that
    // columns line up: Int gets eight of them.
    EXPECT_EQ(Property(1).getAlignedTypeStr(), "Int        ");
    EXPECT_EQ(Property(Stack<String>{}).getAlignedTypeStr(), "StringArray");
    try {
        propertyTypeFromKeyword("Double");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Tried to deserialize extended enum, got invalid value Double");
    }
    // A type outside the table is named by its number.
    EXPECT_THROW(
        {
            try {
                Property(1.f).throwIfTypeNot(PropertyType(42), "x");
            } catch (const Exception& e) {
                // The inner handler checks the wording and throws on, because the surrounding
                // EXPECT_THROW has to see the exception as well.
                EXPECT_STREQ(e.what(), "Property x is Float, not 42");
                throw;
            }
        },
        Exception);
}

TEST(PropertyDescriptor, GetEnumerateAndUnknownIds) {
    // Starts at the lowest int so that the first id passes the comparison. As each id must be
    // strictly greater than the last, duplicates fail too.
    int count = 0, last = std::numeric_limits<int>::min();
    PropertyDescriptor::enumerate([&](const PropertyDescriptor& d) {
        ++count;
        EXPECT_GT(d.id, last) << "enumerate visits by ascending id";
        last = d.id;
        // Comparing addresses shows that id and name lead to one and the same descriptor; two
        // settings sharing a name would fail for at least one of them.
        EXPECT_EQ(&PropertyDescriptor::get(d.id), PropertyDescriptor::find(d.name));
        EXPECT_EQ(d.defaultValue.type(), d.type) << d.name;
        // Bounds must have the setting's own type, for example Int bounds for an Int setting.
        // Other types are not checked for bounds.
        if (d.type == PropertyType::Int || d.type == PropertyType::Float) {
            EXPECT_EQ(d.minimum.type(), d.type) << d.name;
            EXPECT_EQ(d.maximum.type(), d.type) << d.name;
        }
    });
    // At least as many, not exactly as many: enumerate may also visit settings that are not in the
    // core list.
    EXPECT_GE(count, int(coreSettingDescriptors().size()));
    EXPECT_EQ(PropertyDescriptor::get(CoreSetting::RENDER_STAMP).type, PropertyType::String);
    EXPECT_EQ(PropertyDescriptor::get(CoreSetting::PASS_LIMIT).type, PropertyType::Int);
    EXPECT_EQ(PropertyDescriptor::get(CoreSetting::PASS_LIMIT).minimum, Property(0));
    EXPECT_EQ(PropertyDescriptor::find("no.such.setting"), nullptr);
    // An unknown id throws, whereas the unknown name above gives a null pointer.
    for (int id : {-1, 0, 99, 1899, 123456}) {
        try {
            PropertyDescriptor::get(id);
            ADD_FAILURE() << id;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "No setting has the id " + std::to_string(id));
        }
    }
}

TEST(PropertyDescriptor, CoreSettingsAreDottedLowerCamel) {
    for (const auto& d : coreSettingDescriptors()) {
        const std::string n = d.name.toUtf8();
        ASSERT_FALSE(n.empty());
        // The cast matters: the character functions are undefined for negative values, which a
        // plain char can have.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(n[0]))) << n;
        EXPECT_NE(n.find('.'), std::string::npos) << n;
        for (char c : n) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.') << n;
    }
}

TEST(PropertyDescriptor, KeywordSerializer) {
    const auto& d = PropertyDescriptor::get(CoreSetting::TONE_MAPPING_OPERATOR);
    ASSERT_TRUE(d.serializer);
    const auto allowed = d.serializer->getAllowedValues();
    ASSERT_TRUE(allowed);
    ASSERT_EQ(allowed->size(), 3u);
    // The position in the list is the stored integer: the third word must read as 2, and 2 must be
    // written as the third word. Reordering the words would change what stored numbers mean.
    for (std::size_t i = 0; i < allowed->size(); ++i) {
        const Property p = d.serializer->fromString((*allowed)[i]);
        EXPECT_EQ(p, Property(int(i)));
        EXPECT_EQ(d.serializer->toString(p), (*allowed)[i]);
    }
    // Outer blanks and letter case are ignored on reading.
    EXPECT_EQ(d.serializer->fromString(" Reinhard "), Property(int(ToneMappingOperator::Reinhard)));
    try {
        d.serializer->fromString("aces");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown value 'aces'; allowed values are: 'linear', 'reinhard', 'filmic'");
    }
}
