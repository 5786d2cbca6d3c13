/*
 * Reads values from blank-separated text and writes them back, independent of the locale. Each
 * numeric fromStr puts a NumberCursor over the UTF-8 form of the text, takes one number per field
 * and then requires atEnd, so surplus text fails. Fields are stored as they are read, which is why
 * a late failure leaves the target partly changed.
 */
#include "Brivel/TextValues.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Brivel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// Walks the numbers of a value's text, one field at a time.
class NumberCursor {
public:
    explicit NumberCursor(const String& text)
        : mText(text.toUtf8()), mPos(mText.data()), mEnd(mText.data() + mText.size()) {}

    bool readFloat(float& out) {
        double d = 0;
        bool stored = false;
        const bool ok = read(d, stored);
        // stored tells that a number was parsed, ok that a blank or the end also follows it.
        // "1.5x" therefore sets out to 1.5 and still returns false.
        if (!stored) return false;
        // A finite number too large for a float, such as 1e39, is refused with out unchanged,
        // since that conversion is undefined. Infinity and NaN pass.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
        out = static_cast<float>(d);
        return ok;
    }
    template <class I> bool readInteger(I& out) {
        bool stored = false;
        return read(out, stored);
    }

    /// Nothing but white space is left.
    bool atEnd() {
        skipBlanks();
        return mPos == mEnd;
    }

private:
    void skipBlanks() {
        while (mPos != mEnd && isBlank(*mPos)) ++mPos;
    }
    template <class N> bool read(N& out, bool& stored) {
        skipBlanks();
        const char* p = mPos;
        // from_chars takes a minus sign but no plus, so one plus is skipped here. "+-5" keeps its
        // plus and fails.
        if (p != mEnd && *p == '+' && p + 1 != mEnd && *(p + 1) != '-') ++p;
        N value{};
        std::from_chars_result r;
        if constexpr (std::is_floating_point_v<N>)
            r = std::from_chars(p, mEnd, value, std::chars_format::general);
        else
            r = std::from_chars(p, mEnd, value);
        // Also reached when no field is left or the number does not fit: 300 for an unsigned char
        // fails and leaves out as it was.
        if (r.ec != std::errc()) return false;
        // A number directly followed by other text is stored, but the value does not read.
        out = value;
        stored = true;
        mPos = r.ptr;
        return mPos == mEnd || isBlank(*mPos);
    }

    // Must be declared before the pointers: members are initialised in this order, and both point
    // into this buffer. Copying a cursor would leave the copy pointing into the source's text.
    std::string mText;
    const char* mPos;
    const char* mEnd;
};

template <class V> bool readVec3(const String& text, V& target, int lanes) {
    NumberCursor c(text);
    for (int i = 0; i < lanes; ++i)
        if (!c.readFloat(target[i])) return false;
    return c.atEnd();
}

String floatText(float v) {
    char buf[32];
    // The shortest digits that identify the float, so 0.1f is written as "0.1"; these fit well
    // within the buffer.
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return String(std::string_view(buf, std::size_t(r.ptr - buf)));
}

} // namespace

template <> bool fromStr<float>(const String& text, float& target) {
    NumberCursor c(text);
    return c.readFloat(target) && c.atEnd();
}

template <> bool fromStr<int>(const String& text, int& target) {
    NumberCursor c(text);
    return c.readInteger(target) && c.atEnd();
}

template <> bool fromStr<unsigned char>(const String& text, unsigned char& target) {
    NumberCursor c(text);
    return c.readInteger(target) && c.atEnd();
}

template <> bool fromStr<unsigned long long>(const String& text, unsigned long long& target) {
    NumberCursor c(text);
    return c.readInteger(target) && c.atEnd();
}

template <> bool fromStr<Rgb>(const String& text, Rgb& target) { return readVec3(text, target, 3); }
template <> bool fromStr<Dir>(const String& text, Dir& target) { return readVec3(text, target, 3); }
template <> bool fromStr<Pos>(const String& text, Pos& target) { return readVec3(text, target, 3); }
template <> bool fromStr<Vec4>(const String& text, Vec4& target) { return readVec3(text, target, 4); }

template <> bool fromStr<AffineTm>(const String& text, AffineTm& target) {
    NumberCursor c(text);
    for (auto& row : target.m)
        for (float& v : row)
            if (!c.readFloat(v)) return false;
    return c.atEnd();
}

template <> bool fromStr<bool>(const String& text, bool& target) {
    // The digits are compared as text, not read as a number: " 1 " is true, but "01" is refused.
    const String t = text.trim();
    if (t.equalsCi("true") || t == "1") {
        target = true;
        return true;
    }
    if (t.equalsCi("false") || t == "0") {
        target = false;
        return true;
    }
    return false;
}

template <> bool fromStr<String>(const String& text, String& target) {
    // Outer white space is removed and inner blanks stay. Empty text is accepted too.
    target = text.trim();
    return true;
}

String toStr(float value) { return floatText(value); }

String toStr(const Vec4& value) {
    return floatText(value.x) + " " + floatText(value.y) + " " + floatText(value.z) + " " + floatText(value.w);
}

String toStr(const AffineTm& value) {
    String s;
    for (const auto& row : value.m)
        for (float v : row) {
            if (!s.empty()) s += U' ';
            s += floatText(v);
        }
    return s;
}

} // namespace Brivel
