#include "parsers/ObjScan.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace Brivel::Halvet::ObjScan {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool matchCi(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

float slowConvert(std::string_view number) {
    const std::string copy(number);
    return std::strtof(copy.c_str(), nullptr);
}

// One %g conversion at pos (white space already skipped). On success stores the value and moves pos past
// every character the scan consumes.
bool scanOneFloat(std::string_view t, std::size_t& pos, float& out) {
    std::size_t p = pos;
    const std::size_t n = t.size();
    bool negative = false;
    if (p < n && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
    if (p < n && (lower(t[p]) == 'i' || lower(t[p]) == 'n')) {
        float v;
        if (matchCi(t, p, "inf")) {
            p += 3;
            if (p < n && lower(t[p]) == 'i') {
                if (!matchCi(t, p, "inity")) return false;
                p += 5;
            }
            v = std::numeric_limits<float>::infinity();
        } else if (matchCi(t, p, "nan")) {
            p += 3;
            v = std::numeric_limits<float>::quiet_NaN();
        } else {
            return false;
        }
        out = negative ? -v : v;
        pos = p;
        return true;
    }
    const std::size_t mantissaStart = p;
    if (p + 1 < n && t[p] == '0' && lower(t[p + 1]) == 'x') {
        p += 2;
        if (p >= n || !(isHexDigit(t[p]) || t[p] == '.')) return false;
        while (p < n && isHexDigit(t[p])) ++p;
        if (p < n && t[p] == '.') {
            ++p;
            while (p < n && isHexDigit(t[p])) ++p;
        }
        std::size_t valueEnd = p;
        if (p < n && lower(t[p]) == 'p') {
            ++p;
            if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
            const std::size_t digits = p;
            while (p < n && isDigit(t[p])) ++p;
            if (p > digits) valueEnd = p;
        }
        const float v = slowConvert(t.substr(mantissaStart, valueEnd - mantissaStart));
        out = negative ? -v : v;
        pos = p;
        return true;
    }
    std::size_t digits = 0;
    while (p < n && isDigit(t[p])) ++p, ++digits;
    if (p < n && t[p] == '.') {
        ++p;
        while (p < n && isDigit(t[p])) ++p, ++digits;
    }
    if (digits == 0) return false;
    std::size_t valueEnd = p;
    if (p < n && lower(t[p]) == 'e') {
        ++p;
        if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
        const std::size_t expDigits = p;
        while (p < n && isDigit(t[p])) ++p;
        if (p > expDigits) valueEnd = p;
    }
    const char* first = t.data() + mantissaStart;
    const char* last = t.data() + valueEnd;
    float v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last) v = slowConvert(t.substr(mantissaStart, valueEnd - mantissaStart));
    out = negative ? -v : v;
    pos = p;
    return true;
}

void skipSpace(std::string_view t, std::size_t& p) {
    while (p < t.size() && isSpace(t[p])) ++p;
}

// One %d conversion (skips white space first); saturates to 64 bits.
bool scanOneInt(std::string_view t, std::size_t& pos, std::int64_t& out) {
    std::size_t p = pos;
    skipSpace(t, p);
    bool negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
    if (p >= t.size() || !isDigit(t[p])) return false;
    std::uint64_t v = 0;
    bool overflow = false;
    constexpr std::uint64_t LIMIT = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    while (p < t.size() && isDigit(t[p])) {
        const unsigned d = unsigned(t[p++] - '0');
        if (!overflow) {
            if (v > (LIMIT - d) / 10) overflow = true;
            else v = v * 10 + d;
        }
    }
    if (overflow) out = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    else out = negative ? -std::int64_t(v) : std::int64_t(v);
    pos = p;
    return true;
}

} // namespace

int scanFloats(std::string_view text, float out[3]) {
    std::size_t p = 0;
    int count = 0;
    while (count < 3) {
        skipSpace(text, p);
        if (!scanOneFloat(text, p, out[count])) break;
        ++count;
    }
    return count;
}

int scanFace(std::string_view line, bool withMapCoords, std::int64_t out[12]) {
    if (line.empty() || line[0] != 'f') return line.empty() ? -1 : 0;
    std::size_t p = 1;
    const int perCorner = withMapCoords ? 3 : 2;
    int count = 0;
    for (int corner = 0; corner < 4; ++corner) {
        skipSpace(line, p);
        for (int k = 0; k < perCorner; ++k) {
            if (k > 0) {
                if (p >= line.size() || line[p] != '/') return count;
                ++p;
                if (!withMapCoords) {
                    if (p >= line.size() || line[p] != '/') return count;
                    ++p;
                }
            }
            std::size_t q = p;
            skipSpace(line, q);
            if (q >= line.size()) return count == 0 ? -1 : count;
            if (!scanOneInt(line, p, out[count])) return count;
            ++count;
        }
    }
    return count;
}

bool scanStreamInt(std::string_view text, int& out) {
    std::size_t p = 0;
    skipSpace(text, p);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || !isDigit(text[p])) return false;
    long long v = 0;
    while (p < text.size() && isDigit(text[p])) {
        v = v * 10 + (text[p++] - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
    out = int(v);
    return true;
}

} // namespace Brivel::Halvet::ObjScan
