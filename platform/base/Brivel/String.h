#pragma once
#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Brivel {

/// Text as a sequence of Unicode code points (UTF-32). UTF-8 in and out.
class String {
    std::u32string mData;

public:
    String() = default;
    String(const char* utf8);
    String(std::string_view utf8);
    String(const std::string& utf8) : String(std::string_view(utf8)) {}
    String(std::u32string text) : mData(std::move(text)) {}
    String(const char32_t* text) : mData(text) {}
    String(std::size_t count, char32_t c) : mData(count, c) {}

    static String fromUtf8(std::string_view utf8) { return String(utf8); }
    /// Decodes Latin-1 bytes one by one.
    static String fromLatin1(std::string_view bytes);
    static String number(long long value);
    static String number(double value);

    std::string toUtf8() const;
    const std::u32string& u32() const { return mData; }
    std::u32string& u32() { return mData; }

    std::size_t size() const { return mData.size(); }
    bool empty() const { return mData.empty(); }
    char32_t operator[](std::size_t i) const { return mData[i]; }
    char32_t& operator[](std::size_t i) { return mData[i]; }
    auto begin() const { return mData.begin(); }
    auto end() const { return mData.end(); }

    String& operator+=(const String& o) {
        mData += o.mData;
        return *this;
    }
    String& operator+=(char32_t c) {
        mData += c;
        return *this;
    }
    friend String operator+(String a, const String& b) {
        a += b;
        return a;
    }
    friend String operator+(String a, const char* b) {
        a += String(b);
        return a;
    }
    friend String operator+(const char* a, const String& b) { return String(a) + b; }

    bool operator==(const String& o) const = default;
    auto operator<=>(const String& o) const { return mData <=> o.mData; }
    bool operator==(const char* o) const { return *this == String(o); }

    /// Equal ignoring the letter case of ASCII and Latin-1 letters.
    bool equalsCi(const String& o) const;
    /// Strict weak order ignoring letter case, consistent with equalsCi.
    bool lessCi(const String& o) const;
    String toLower() const;
    String toUpper() const;
    /// Without leading and trailing white space.
    String trim() const;
    bool startsWith(const String& prefix) const;
    bool endsWith(const String& suffix) const;
    /// Position of the first occurrence, or npos.
    std::size_t find(const String& what, std::size_t from = 0) const;
    std::size_t find(char32_t c, std::size_t from = 0) const { return mData.find(c, from); }
    String substr(std::size_t pos, std::size_t count = npos) const { return String(mData.substr(pos, count)); }
    String replaceAll(const String& what, const String& with) const;

    /// Turns a name into a form usable as an identifier in generated code.
    /// Rule: ASCII letters, digits and '_' are kept as they are (so "0" and names
    /// that begin with a digit are unchanged); every other ASCII character becomes
    /// '_'; characters outside ASCII are dropped. A name with no ASCII characters
    /// gives empty text.
    String toIdentifier() const;

    struct CiComparator {
        bool operator()(const String& a, const String& b) const { return a.lessCi(b); }
    };
    struct Hash {
        std::size_t operator()(const String& s) const { return std::hash<std::u32string>()(s.mData); }
    };

    static constexpr std::size_t npos = std::u32string::npos;
};

std::ostream& operator<<(std::ostream& out, const String& s);

/// The items in order, separator between them and lastSeparator between the last two.
String listToStr(const std::vector<String>& items, const String& separator, const String& lastSeparator);

/// Decodes UTF-8; invalid sequences become U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view text);

} // namespace Brivel
