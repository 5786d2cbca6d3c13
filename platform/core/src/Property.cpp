/*
 * Converts property values to configuration text and back, and maps value types to their keywords.
 * Writing runs from getConfSerialization to an itemText overload, or to listText for arrays, and
 * ends in floatText and quoted. Reading runs from parseConfValue, for arrays by way of readList,
 * splitList and readItem, to small readers that report failure as false; parseConfValue and
 * readList turn that into an exception through notA. The two directions mirror each other, so a
 * change to escapes, separators or number format on one side needs its counterpart on the other.
 */
#include "HalvetCore/Property.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

namespace {
struct TypeRow {
    const char* keyword;
    PropertyType type;
};
// Serves both directions, and the column width in getAlignedTypeStr as well. A type without a row
// has an empty keyword and is shown by its number.
constexpr TypeRow TYPE_TABLE[] = {
    {"Int", PropertyType::Int},
    {"Float", PropertyType::Float},
    {"Bool", PropertyType::Bool},
    {"Vec3", PropertyType::Vec3},
    {"String", PropertyType::String},
    {"IntArray", PropertyType::IntArray},
    {"FloatArray", PropertyType::FloatArray},
    {"BoolArray", PropertyType::BoolArray},
    {"Vec2Array", PropertyType::Vec2Array},
    {"Vec3Array", PropertyType::Vec3Array},
    {"StringArray", PropertyType::StringArray},
};

// ---- writing ----

String floatText(float v) {
    // NaN and infinity are spelled by hand because the text to_chars gives a NaN can vary with its
    // sign and the library. The sign of a NaN is dropped.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // whatever the locale: 0.1f becomes 0.1. Such a text stays well below 32 characters.
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return String(std::string_view(buf, std::size_t(r.ptr - buf)));
}

// The backslash has to be escaped along with the quote: otherwise a text ending in a backslash
// would turn its closing quote into an escaped one when read back.
String quoted(const String& s) {
    String out("\"");
    for (char32_t c : s) {
        switch (c) {
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    out += U'"';
    return out;
}

// Components are parted by blanks because the comma already parts the items of a list: two Vec2
// values are written as [1 2, 3 4].
String vecText(const Pos& p) { return floatText(p.x) + " " + floatText(p.y) + " " + floatText(p.z); }
String vecText(const Vec2& p) { return floatText(p.x) + " " + floatText(p.y); }
String itemText(int v) { return String::number((long long)v); }
String itemText(float v) { return floatText(v); }
// Without its own overload a bool would be promoted to int and written as 1 or 0.
String itemText(bool v) { return v ? "true" : "false"; }
String itemText(const String& v) { return quoted(v); }
String itemText(const Pos& v) { return vecText(v); }
String itemText(const Vec2& v) { return vecText(v); }

// An empty stack gives [], which splitList reads back as no items.
template <class T> String listText(const Stack<T>& items) {
    String out("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        // Stack<bool> hands out proxies: read each item as its own type.
        out += itemText(static_cast<T>(items[i]));
    }
    out += U']';
    return out;
}

// ---- reading ----

[[noreturn]] void notA(PropertyType type, const String& text) {
    throw Exception("'" + text + "' does not read as " + propertyTypeName(type));
}

// The blank-separated words of a text.
Stack<String> words(const String& text) {
    // Runs of blanks give no empty words. A newline is no separator here: it stays in its word,
    // which then fails as a number.
    Stack<String> out;
    String cur;
    for (char32_t c : text) {
        if (c == U' ' || c == U'\t') {
            if (!cur.empty()) out.push_back(std::move(cur));
            // Starts the next word, and also gives cur a known content again after the move.
            cur = String();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Numbers are ASCII; anything else (or a text with more than a number) does not read.
template <class N> bool readNumber(const String& word, N& out) {
    std::string s;
    for (char32_t c : word) {
        // The cast below would cut a larger code point down to an unrelated character.
        if (c > 127) return false;
        s += char(c);
    }
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars accepts no leading plus, so one is skipped here. It stays when a minus follows,
    // so that +-5 is refused and not read as -5; a lone plus fails too.
    if (b != e && *b == '+' && e - b > 1 && b[1] != '-') ++b;
    if (b == e) return false;
    std::from_chars_result r;
    if constexpr (std::is_same_v<N, float>) {
        // "nan" and "inf" read, so that the store, not the reader, refuses them with the setting's range.
        r = std::from_chars(b, e, out, std::chars_format::general);
    } else {
        r = std::from_chars(b, e, out);
    }
    // The whole word has to be used up: 1.5 read as an int stops at the dot and is refused. A
    // number out of range sets ec and fails as well.
    return r.ec == std::errc() && r.ptr == e;
}

bool readBool(const String& word, bool& out) {
    if (word.equalsCi("true") || word == "1")
        out = true;
    else if (word.equalsCi("false") || word == "0")
        out = false;
    else
        return false;
    return true;
}

// A double-quoted text with \" and \\ escapes; false when the text is not exactly one such string.
bool readQuoted(const String& text, String& out) {
    // The size is tested first, since a lone quote character is both first and last and would pass
    // as a complete string.
    if (text.size() < 2 || text[0] != U'"' || text[text.size() - 1] != U'"') return false;
    out = String();
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\\') {
            if (i + 2 >= text.size()) return false; // the closing quote is escaped
            c = text[++i];
            // An escaped character other than n, r and t stands for itself, which covers the quote
            // and the backslash.
            if (c == U'n')
                c = U'\n';
            else if (c == U'r')
                c = U'\r';
            else if (c == U't')
                c = U'\t';
        } else if (c == U'"') {
            return false;
        }
        out += c;
    }
    return true;
}

// The number of words must match exactly, so 1 2 3 is no Vec2. On failure out may be partly
// filled; the callers then throw and drop it.
template <class V> bool readVec(const String& text, V& out, int lanes) {
    const Stack<String> w = words(text);
    if (int(w.size()) != lanes) return false;
    for (int i = 0; i < lanes; ++i) {
        float f = 0;
        if (!readNumber(w[std::size_t(i)], f)) return false;
        if (i == 0)
            out.x = f;
        else if (i == 1)
            out.y = f;
        else if constexpr (std::is_same_v<V, Pos>)
            out.z = f;
    }
    return true;
}

// Splits "[a, b]" into its items, keeping commas inside quoted texts; false when not bracketed.
bool splitList(const String& text, Stack<String>& items) {
    if (text.size() < 2 || text[0] != U'[' || text[text.size() - 1] != U']') return false;
    const String inner = text.substr(1, text.size() - 2).trim();
    items.clear();
    // Returning here makes [] a list of no items; the push after the loop would add an empty one.
    if (inner.empty()) return true;
    String cur;
    bool inQuotes = false;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char32_t c = inner[i];
        // An escape is copied whole, backslash included, so that an escaped quote does not end the
        // quoted part. Decoding is left to readQuoted.
        if (inQuotes && c == U'\\' && i + 1 < inner.size()) {
            cur += c;
            cur += inner[++i];
            continue;
        }
        if (c == U'"') inQuotes = !inQuotes;
        if (c == U',' && !inQuotes) {
            items.push_back(cur.trim());
            cur = String();
        } else {
            cur += c;
        }
    }
    // What follows the last comma counts as an item, so [1, 2,] ends in an empty one, which the
    // item readers refuse.
    items.push_back(cur.trim());
    return true;
}

// The reader is chosen at compile time; the last branch serves Vec2, the one type left among those
// readList is used with.
template <class T> bool readItem(const String& text, T& out) {
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float>)
        return readNumber(text, out);
    else if constexpr (std::is_same_v<T, bool>)
        return readBool(text, out);
    else if constexpr (std::is_same_v<T, String>)
        return readQuoted(text, out);
    else if constexpr (std::is_same_v<T, Pos>)
        return readVec(text, out, 3);
    else
        return readVec(text, out, 2);
}

// One bad item rejects the whole list, and the message quotes the full text, not the item.
template <class T> Property readList(PropertyType type, const String& text) {
    Stack<String> items;
    if (!splitList(text, items)) notA(type, text);
    Stack<T> out;
    for (const String& item : items) {
        T v{};
        if (!readItem(item, v)) notA(type, text);
        out.push_back(v);
    }
    return Property(std::move(out));
}
} // namespace

Brivel::String propertyTypeKeyword(PropertyType type) {
    for (const auto& r : TYPE_TABLE)
        if (r.type == type) return Brivel::String(r.keyword);
    return Brivel::String();
}

// Falls back to the numeric value, so an error message still identifies a type that has no
// keyword.
Brivel::String propertyTypeName(PropertyType type) {
    const Brivel::String keyword = propertyTypeKeyword(type);
    return keyword.empty() ? Brivel::String::number((long long)type) : keyword;
}

PropertyType propertyTypeFromKeyword(const Brivel::String& keyword) {
    for (const auto& r : TYPE_TABLE)
        if (keyword == Brivel::String(r.keyword)) return r.type;
    throw Exception("Tried to deserialize extended enum, got invalid value " + keyword);
}

void Property::throwIfTypeNot(PropertyType required, const Brivel::String& name) const {
    if (mType != required)
        throw Exception::propertyTypeMismatch(name, propertyTypeName(mType), propertyTypeName(required));
}

// Pads to the longest keyword so that types line up in a column: StringArray has 11 letters, so
// Int gets eight blanks. The sizes are unsigned, so the test before the subtraction keeps a longer
// name from wrapping to a huge count.
Brivel::String Property::getAlignedTypeStr() const {
    std::size_t width = 0;
    for (const auto& r : TYPE_TABLE) width = std::max(width, std::char_traits<char>::length(r.keyword));
    Brivel::String s = propertyTypeName(mType);
    if (s.size() < width) s += Brivel::String(width - s.size(), U' ');
    return s;
}

Brivel::String getConfSerialization(const Property& value) {
    return std::visit(
        [](const auto& v) -> String {
            using T = std::decay_t<decltype(v)>;
            // String is excluded from the container branch by name: it has a size() too, but must
            // be written as one quoted item.
            if constexpr (std::is_same_v<T, Pos>)
                return vecText(v);
            else if constexpr (requires {
                                   v.size();
                                   typename T::value_type;
                               } &&
                               !std::is_same_v<T, String>)
                return listText(v);
            else
                return itemText(v);
        },
        value.value());
}

Property parseConfValue(PropertyType type, const Brivel::String& rawText) {
    const String text = rawText.trim();
    switch (type) {
    case PropertyType::Int: {
        int v = 0;
        if (!readNumber(text, v)) notA(type, text);
        return Property(v);
    }
    case PropertyType::Float: {
        float v = 0;
        if (!readNumber(text, v)) notA(type, text);
        return Property(v);
    }
    case PropertyType::Bool: {
        bool v = false;
        if (!readBool(text, v)) notA(type, text);
        return Property(v);
    }
    case PropertyType::String: {
        String v;
        // A leading quote commits the text to being one complete quoted string. Other text is
        // taken as it stands, backslashes included, so simple values need no quotes; blanks at
        // either end survive only inside quotes.
        if (!text.empty() && text[0] == U'"') {
            if (!readQuoted(text, v)) notA(type, text);
            return Property(std::move(v));
        }
        return Property(text);
    }
    case PropertyType::Vec3: {
        Pos v;
        if (!readVec(text, v, 3)) notA(type, text);
        return Property(v);
    }
    case PropertyType::IntArray: return readList<int>(type, text);
    case PropertyType::FloatArray: return readList<float>(type, text);
    case PropertyType::BoolArray: return readList<bool>(type, text);
    case PropertyType::Vec2Array: return readList<Vec2>(type, text);
    case PropertyType::Vec3Array: return readList<Pos>(type, text);
    case PropertyType::StringArray: return readList<String>(type, text);
    }
    // Reached by a type value without a case. As the switch has no default, compilers can warn
    // when a new enumerator is not handled.
    throw Exception("Cannot read a value of the type " + propertyTypeName(type));
}

} // namespace Brivel::Halvet
