/*
 * Converts between UTF-8 bytes and a sequence of code points, and implements the text operations
 * on that sequence. Incoming UTF-8 goes through decodeUtf8 on construction, so sizes, positions
 * and comparisons count code points, and encodeUtf8 rebuilds bytes for output. Neither conversion
 * reports failure: what cannot be represented becomes U+FFFD. The case-insensitive comparisons and
 * toLower share foldCase and so agree with each other.
 */
#include "Brivel/String.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ostream>

namespace Brivel {

std::u32string decodeUtf8(std::string_view in) {
    std::u32string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += char32_t(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input gives one U+FFFD per byte: a final E2 82
        // fails here for E2, then 82 fails as a lead byte.
        if (i + len > n) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs len bytes. A lower value is an overlong form and is
        // refused: C0 80 decodes to 0, below 0x80.
        const char32_t minCp = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (!ok || cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += U'\uFFFD';
            // Only the lead byte is skipped, not len bytes, so that a good character after a
            // broken lead survives: C3 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Must come before the length is chosen, so that a surrogate or a value past the Unicode
        // range is written as EF BF BD and the output stays valid UTF-8.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x80)
            out += char(cp);
        else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // For example U+20AC: the top 4 bits give E2, the middle 6 give 82 and the low 6 give
            // AC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// A null pointer gives empty text; building a string_view from it would read through the pointer.
String::String(const char* utf8) : mData(utf8 ? decodeUtf8(utf8) : std::u32string()) {}
String::String(std::string_view utf8) : mData(decodeUtf8(utf8)) {}

String String::fromLatin1(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    // Latin-1 byte values are the code points themselves. The unsigned cast matters where char is
    // signed: E9 would otherwise extend to FFFFFFE9.
    for (char c : bytes) out += char32_t(static_cast<unsigned char>(c));
    return String(std::move(out));
}

String String::number(long long value) { return String(std::to_string(value)); }

String String::number(double value) {
    char buf[64];
    // Writes the shortest digits that identify the double, at most 24 characters, so the buffer
    // cannot run out. No terminator is written; the length comes from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return String(std::string_view(buf, std::size_t(res.ptr - buf)));
}

std::string String::toUtf8() const { return encodeUtf8(mData); }

namespace {
char32_t foldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    // The Latin-1 capitals lie 32 below their small letters. D7 is the multiplication sign, and
    // shifting it would turn it into the division sign F7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}
char32_t upperCase(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    // Mirrors foldCase, leaving out the division sign F7. FF is outside the range because its
    // capital is not 32 below it.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}
bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0xA0 || c == 0xFEFF;
}
} // namespace

bool String::equalsCi(const String& o) const {
    // Folding maps one code point to one code point, so texts of different sizes can never match.
    if (size() != o.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (foldCase(mData[i]) != foldCase(o.mData[i])) return false;
    return true;
}

bool String::lessCi(const String& o) const {
    return std::lexicographical_compare(mData.begin(), mData.end(), o.mData.begin(), o.mData.end(),
                                        [](char32_t a, char32_t b) { return foldCase(a) < foldCase(b); });
}

String String::toLower() const {
    std::u32string r = mData;
    for (auto& c : r) c = foldCase(c);
    return String(std::move(r));
}

String String::toUpper() const {
    std::u32string r = mData;
    for (auto& c : r) c = upperCase(c);
    return String(std::move(r));
}

String String::trim() const {
    std::size_t b = 0, e = mData.size();
    while (b < e && isSpace(mData[b])) ++b;
    while (e > b && isSpace(mData[e - 1])) --e;
    return String(mData.substr(b, e - b));
}

bool String::startsWith(const String& p) const {
    return mData.size() >= p.size() && mData.compare(0, p.size(), p.mData) == 0;
}

bool String::endsWith(const String& s) const {
    // The size test must come first: with a longer suffix the subtraction would wrap around. An
    // empty suffix matches.
    return mData.size() >= s.size() && mData.compare(mData.size() - s.size(), s.size(), s.mData) == 0;
}

std::size_t String::find(const String& what, std::size_t from) const { return mData.find(what.mData, from); }

String String::replaceAll(const String& what, const String& with) const {
    // An empty pattern is found at every position without moving pos forward, so the loop below
    // would never end.
    if (what.empty()) return *this;
    std::u32string r;
    std::size_t pos = 0;
    while (true) {
        std::size_t f = mData.find(what.mData, pos);
        if (f == npos) break;
        r.append(mData, pos, f - pos);
        r += with.mData;
        // The search goes on in the source after the match, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "a" gives "aa".
        pos = f + what.size();
    }
    r.append(mData, pos, npos);
    return String(std::move(r));
}

String String::toIdentifier() const {
    std::u32string r;
    for (char32_t c : mData) {
        if (c >= 0x80) continue;
        const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
        // Different names can give the same result, as "a b" and "a-b" both become "a_b"; a caller
        // that needs unique names has to ensure that itself.
        r += keep ? c : U'_';
    }
    return String(std::move(r));
}

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.toUtf8(); }

String listToStr(const std::vector<String>& items, const String& separator, const String& lastSeparator) {
    String out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Three items with ", " and " and " give "a, b and c". Two items use only lastSeparator,
        // one item uses neither.
        if (i) out += i + 1 == items.size() ? lastSeparator : separator;
        out += items[i];
    }
    return out;
}

} // namespace Brivel
