#include "parsers/ObjScan.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Brivel::Halvet::ObjScan {

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool matchCi(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

/// The decimal digits (at most eight) that start eight bytes of text read as one little-endian word:
/// returns their count and stores their value.
inline int leadingDigits(std::uint64_t word, std::uint64_t& value) {
    const std::uint64_t x = word - 0x3030303030303030ull;
    // High bit set in every byte that is not a digit.
    const std::uint64_t nonDigit = (x | (x + 0x7676767676767676ull)) & 0x8080808080808080ull;
    const int len = nonDigit ? __builtin_ctzll(nonDigit) / 8 : 8;
    // Leading zeros fill the word's low bytes; then pairs, quads and halves combine.
    std::uint64_t d = len == 8 ? x : len == 0 ? 0 : x << (8 * (8 - len));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
    d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
    value = d;
    return len;
}
inline int leadingDigits(const char* s, std::uint64_t& value) {
    std::uint64_t word;
    std::memcpy(&word, s, 8);
    return leadingDigits(word, value);
}

/// Powers of ten, exact as 64-bit integers; as floats up to 10^10.
constexpr std::uint64_t POW10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000,
                                   100000000000,
                                   1000000000000,
                                   10000000000000,
                                   100000000000000,
                                   1000000000000000,
                                   10000000000000000,
                                   100000000000000000,
                                   1000000000000000000};
constexpr float POW10F[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

/// 2^(63 + b) / 10^k rounded down, b the bit length of 10^k: in [2^63, 2^64) for k = 1..19.
struct Reciprocal {
    std::uint64_t r;
    int b;
};
constexpr Reciprocal reciprocal(int k) {
    unsigned __int128 p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    int b = 0;
    while ((unsigned __int128)1 << b <= p) ++b;
    return {std::uint64_t(((unsigned __int128)1 << (63 + b)) / p), b};
}
template <std::size_t... K> constexpr std::array<Reciprocal, sizeof...(K)> reciprocals(std::index_sequence<K...>) {
    return {reciprocal(int(K))...};
}
constexpr auto RECIPROCALS = reciprocals(std::make_index_sequence<20>());

/// mantissa / 10^q (mantissa below 10^18) correctly rounded to a float, without a division; false in the
/// rare cases it cannot decide cheaply (q out of range, a value within the product's error of a tie).
inline bool exactShortDecimal(std::uint64_t mantissa, int q, float& out) {
    if (mantissa == 0) {
        out = 0;
        return true;
    }
    if (q <= 0) {
        // An integer: the conversion from 64 bits rounds correctly.
        if (q < -18 || mantissa > std::uint64_t(INT64_MAX) / POW10[-q]) return false;
        out = float(std::int64_t(mantissa * POW10[-q]));
        return true;
    }
    if (q > 19) return false;
    // The product of the mantissa, shifted to fill 64 bits, and the reciprocal falls short of the exact
    // quotient by less than 2^64, so its high word decides the rounding unless the bits below the float's
    // 24 are one short of a half.
    const int z = __builtin_clzll(mantissa);
    const Reciprocal& rc = RECIPROCALS[std::size_t(q)];
    const std::uint64_t high = std::uint64_t(((unsigned __int128)(mantissa << z) * rc.r) >> 64);
    const int top = int(high >> 63);
    const int s = 39 + top;
    const std::uint64_t rest = high & ((std::uint64_t(1) << s) - 1);
    const std::uint64_t half = std::uint64_t(1) << (s - 1);
    if (rest == half - 1) return false;
    const std::uint32_t m = std::uint32_t(high >> s) + std::uint32_t(rest >> (s - 1));
    // m * 2^(s + 64 - z - 63 - b), with m in [2^23, 2^24]: a carry into bit 24 lands in the exponent.
    const int e2 = s + 1 - z - rc.b;
    const std::uint32_t bits = (std::uint32_t(e2 + 149) << 23) + m;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

/// mantissa / 10^f (f at most 10) correctly rounded: a mantissa of at most 2^24 and the power of ten are
/// both exact as floats, so one division rounds correctly; longer mantissas take exactShortDecimal.
inline bool shortDecimal(std::uint64_t mantissa, int f, float& out) {
    if (mantissa <= (1u << 24)) {
        out = float(mantissa) / POW10F[f];
        return true;
    }
    return exactShortDecimal(mantissa, f, out);
}

float slowConvert(std::string_view number) {
    const std::string copy(number);
    return std::strtof(copy.c_str(), nullptr);
}

// One %g conversion at pos (white space already skipped). On success stores the value and moves pos past
// every character the scan consumes.
inline bool scanOneFloat(std::string_view t, std::size_t& pos, float& out) {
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
    // The mantissa's digits as an integer, for the exact short path below.
    std::uint64_t mantissa = 0;
    int fractionDigits = 0;
    bool longMantissa = false;
    std::size_t digits = 0;
    // Accumulates a run of digits, eight a step while eight bytes remain, then two a step; a run too long
    // for 64 bits only sets longMantissa. Returns the run's length.
    auto run = [&]() {
        const std::size_t start = p;
        while (n - p >= 8) {
            std::uint64_t value;
            const int len = leadingDigits(t.data() + p, value);
            if (len == 0) return p - start;
            if (digits + std::size_t(len) > 18) break;
            mantissa = mantissa * POW10[len] + value;
            digits += std::size_t(len);
            p += std::size_t(len);
            if (len < 8) return p - start;
        }
        const std::size_t tail = p;
        while (p < n && isDigit(t[p])) ++p;
        const std::size_t count = p - tail;
        digits += count;
        if (digits > 18) {
            longMantissa = true;
            return p - start;
        }
        std::size_t i = tail;
        if (count % 2) mantissa = mantissa * 10 + unsigned(t[i++] - '0');
        for (; i < p; i += 2) mantissa = mantissa * 100 + unsigned(t[i] - '0') * 10 + unsigned(t[i + 1] - '0');
        return p - start;
    };
    run();
    if (p < n && t[p] == '.') {
        ++p;
        fractionDigits = int(run());
    }
    if (digits == 0) return false;
    std::size_t valueEnd = p;
    int exponentValue = 0;
    if (p < n && lower(t[p]) == 'e') {
        ++p;
        if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
        const bool negativeExponent = t[p - 1] == '-';
        const std::size_t expDigits = p;
        int e = 0;
        while (p < n && isDigit(t[p])) {
            if (e < 100000) e = e * 10 + (t[p] - '0');
            ++p;
        }
        if (p > expDigits) valueEnd = p, exponentValue = negativeExponent ? -e : e;
    }
    if (!longMantissa) {
        float v;
        if (exponentValue == 0 && fractionDigits <= 10
                ? shortDecimal(mantissa, fractionDigits, v)
                : exactShortDecimal(mantissa, fractionDigits - exponentValue, v)) {
            out = negative ? -v : v;
            pos = p;
            return true;
        }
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

/// The eight bytes of text at t + p (of n bytes); those past its end read as zeros (not digits). Near the
/// end, the last eight bytes of the text are read and shifted into place.
inline std::uint64_t loadWord(const char* t, std::size_t p, std::size_t n) {
    std::uint64_t word = 0;
    const std::size_t available = n - p;
    if (available >= 8) {
        std::memcpy(&word, t + p, 8);
    } else if (available > 0 && n >= 8) {
        std::memcpy(&word, t + n - 8, 8);
        word >>= 8 * (8 - available);
    } else {
        for (std::size_t i = 0; i < available; ++i)
            word |= std::uint64_t(static_cast<unsigned char>(t[p + i])) << (8 * i);
    }
    return word;
}

/// The usual number, [sign] digits [. digits] with at most seven digits on either side and no exponent,
/// read as scanOneFloat reads it; false (nothing consumed) for any other form, which scanOneFloat reads.
inline bool scanShortDecimal(std::string_view t, std::size_t& pos, float& out) {
    std::size_t p = pos;
    const std::size_t n = t.size();
    if (p >= n) return false;
    const bool negative = t[p] == '-';
    if (negative || t[p] == '+') ++p;
    std::uint64_t whole, fraction = 0;
    const int wholeDigits = leadingDigits(loadWord(t.data(), p, n), whole);
    if (wholeDigits == 8) return false;
    p += std::size_t(wholeDigits);
    int fractionDigits = 0;
    if (p < n && t[p] == '.') {
        ++p;
        fractionDigits = leadingDigits(loadWord(t.data(), p, n), fraction);
        if (fractionDigits == 8) return false;
        p += std::size_t(fractionDigits);
    }
    if (wholeDigits + fractionDigits == 0) return false;
    if (p < n) {
        const char next = lower(t[p]);
        if (next == 'e' || next == 'x') return false; // an exponent, or the "0x" of a hexadecimal number
    }
    float v;
    if (!shortDecimal(whole * POW10[fractionDigits] + fraction, fractionDigits, v)) return false;
    out = negative ? -v : v;
    pos = p;
    return true;
}

inline void skipSpace(std::string_view t, std::size_t& p) {
    while (p < t.size() && isSpace(t[p])) ++p;
}

// One %d conversion after the white space has been skipped; saturates to 64 bits.
inline bool scanOneInt(std::string_view t, std::size_t& pos, std::int64_t& out) {
    std::size_t p = pos;
    bool negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
    const std::size_t start = p;
    std::uint64_t v = 0;
    {
        // Up to seven digits at once; eight may go on.
        std::uint64_t d;
        const int len = leadingDigits(loadWord(t.data(), p, t.size()), d);
        if (len == 0) return false;
        if (len < 8) {
            out = negative ? -std::int64_t(d) : std::int64_t(d);
            pos = p + std::size_t(len);
            return true;
        }
    }
    while (p < t.size() && isDigit(t[p])) v = v * 10 + unsigned(t[p++] - '0');
    if (p == start) return false;
    if (p - start > 18) {
        // Long numbers again, with the overflow checked.
        constexpr std::uint64_t LIMIT = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        v = 0;
        for (std::size_t i = start; i < p && v != LIMIT; ++i) {
            const unsigned d = unsigned(t[i] - '0');
            v = v > (LIMIT - d) / 10 ? LIMIT : v * 10 + d;
        }
        if (v == LIMIT) {
            out = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
            pos = p;
            return true;
        }
    }
    out = negative ? -std::int64_t(v) : std::int64_t(v);
    pos = p;
    return true;
}

#if defined(__SSE2__)
/// The value of the w (0 to 8) decimal digits that fill the high bytes of a little-endian word (the
/// bytes below are ignored).
inline std::uint64_t highDigits(std::uint64_t word, int w) {
    static constexpr std::uint64_t KEEP[] = {0,
                                             0xFF00000000000000ull,
                                             0xFFFF000000000000ull,
                                             0xFFFFFF0000000000ull,
                                             0xFFFFFFFF00000000ull,
                                             0xFFFFFFFFFF000000ull,
                                             0xFFFFFFFFFFFF0000ull,
                                             0xFFFFFFFFFFFFFF00ull,
                                             0xFFFFFFFFFFFFFFFFull};
    // The bytes below are cleared before the subtraction, whose borrows would otherwise reach the digits.
    std::uint64_t d = (word & KEEP[w]) - (0x3030303030303030ull & KEEP[w]);
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
    return (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
}

inline std::uint64_t wordBefore(const char* e) {
    std::uint64_t word;
    std::memcpy(&word, e - 8, 8);
    return word;
}

/// Bit i set where byte i of the 16 at p is a digit, a space or a point.
inline void classify(const char* p, int shift, std::uint64_t& digit, std::uint64_t& space, std::uint64_t& point) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i d = _mm_sub_epi8(b, _mm_set1_epi8('0'));
    auto bits = [shift](__m128i m) { return std::uint64_t(unsigned(_mm_movemask_epi8(m))) << shift; };
    digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d));
    space |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')));
    point |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('.')));
}

/// The usual coordinate text: up to 48 bytes of numbers [sign] digits [. digits], at most eight digits on
/// either side, one or more spaces apart. The first three are found from bit masks of the bytes' classes,
/// so that each number's place does not wait on the scan of the one before. Returns how many were read,
/// or -1 for any other text. The 8 bytes before t and the 48 from t are read.
inline int scanUsualFloats(const char* t, std::size_t n, float out[3]) {
    if (n > 48) return -1;
    std::uint64_t digit = 0, space = 0, point = 0;
    classify(t, 0, digit, space, point);
    classify(t + 16, 16, digit, space, point);
    if (n > 32) classify(t + 32, 32, digit, space, point);
    const std::uint64_t valid = (std::uint64_t(1) << n) - 1;
    const std::uint64_t token = valid & ~space;
    std::uint64_t starts = token & ~(token << 1);
    std::uint64_t lasts = token & ~(token >> 1);
    const std::uint64_t other = token & ~(digit | point); // signs, which only a number's first byte may be
    if (other & ~starts) return -1;
    float values[3] = {out[0], out[1], out[2]};
    int count = 0;
    for (; count < 3 && starts != 0; ++count) {
        const int s = __builtin_ctzll(starts), e = __builtin_ctzll(lasts) + 1;
        starts &= starts - 1;
        lasts &= lasts - 1;
        const bool signed_ = (other >> s) & 1;
        if (signed_ && t[s] != '-' && t[s] != '+') return -1;
        const int a = s + int(signed_);
        const std::uint64_t points = point & ((std::uint64_t(1) << e) - 1) & ~((std::uint64_t(1) << a) - 1);
        if (points & (points - 1)) return -1;
        const int pointAt = points ? __builtin_ctzll(points) : e;
        const int f = points ? e - pointAt - 1 : 0, digits = pointAt - a + f;
        if (digits == 0) return -1;
        std::uint64_t mantissa;
        if (digits <= 7) {
            // The digits of both sides in one word: those before the point move up over it.
            std::uint64_t word = wordBefore(t + e);
            if (points) {
                const std::uint64_t below = (std::uint64_t(2) << (8 * (7 - f) + 7)) - 1;
                word = (word & ~below) | ((word << 8) & below);
            }
            mantissa = highDigits(word, digits);
        } else {
            if (pointAt - a > 8 || f > 8) return -1;
            mantissa = highDigits(wordBefore(t + pointAt), pointAt - a) * POW10[f] + highDigits(wordBefore(t + e), f);
        }
        float v;
        if (!shortDecimal(mantissa, f, v)) return -1;
        values[count] = t[s] == '-' ? -v : v;
    }
    out[0] = values[0], out[1] = values[1], out[2] = values[2];
    return count;
}
#endif

} // namespace

int scanFloats(std::string_view text, float out[3], std::string_view readable) {
#if defined(__SSE2__)
    const std::uintptr_t t = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(readable.data()), end = begin + readable.size();
    if (t >= begin + 8 && t <= end && end - t >= 48) {
        const int count = scanUsualFloats(text.data(), text.size(), out);
        if (count >= 0) return count;
    }
#else
    (void)readable;
#endif
    return scanFloats(text, out);
}

int scanFloats(std::string_view text, float out[3]) {
    std::size_t p = 0;
    int count = 0;
    while (count < 3) {
        skipSpace(text, p);
        if (!scanShortDecimal(text, p, out[count]) && !scanOneFloat(text, p, out[count])) break;
        ++count;
    }
    return count;
}

namespace {

template <bool withMapCoords> int scanFaceAs(std::string_view line, std::int64_t out[12]) {
    if (line.empty() || line[0] != 'f') return line.empty() ? -1 : 0;
    std::size_t p = 1;
    constexpr int perCorner = withMapCoords ? 3 : 2;
    int count = 0;
    for (int corner = 0; corner < 4; ++corner) {
        skipSpace(line, p);
        for (int k = 0; k < perCorner; ++k) {
            if (k > 0) {
                if (p >= line.size() || line[p] != '/') return count;
                ++p;
                if constexpr (!withMapCoords) {
                    if (p >= line.size() || line[p] != '/') return count;
                    ++p;
                }
            }
            skipSpace(line, p);
            if (p >= line.size()) return count == 0 ? -1 : count;
            if (!scanOneInt(line, p, out[count])) return count;
            ++count;
        }
    }
    return count;
}

} // namespace

int scanFace(std::string_view line, bool withMapCoords, std::int64_t out[12]) {
    return withMapCoords ? scanFaceAs<true>(line, out) : scanFaceAs<false>(line, out);
}

int scanPlainFace(std::string_view line, std::int64_t out[12], bool& withMapCoords) {
    const char* const t = line.data();
    const std::size_t n = line.size();
    if (n < 2 || t[0] != 'f' || t[1] != ' ') return 0;
    std::size_t p = 2;
    // One to seven digits at p, then `after`, which a space matches at the end of the line too.
    auto number = [&](std::int64_t& value, char after) {
        std::uint64_t d;
        const int len = leadingDigits(loadWord(t, p, n), d);
        if (len == 0 || len == 8) return false;
        p += std::size_t(len);
        value = std::int64_t(d);
        if (p == n) return after == ' ';
        return t[p++] == after;
    };
    std::int64_t* v = out;
    for (int corner = 0; corner < 4; ++corner) {
        if (!number(v[0], '/')) return 0;
        if (corner == 0) withMapCoords = p >= n || t[p] != '/';
        if (withMapCoords) {
            if (!number(v[1], '/')) return 0;
        } else {
            if (p >= n || t[p] != '/') return 0;
            ++p;
        }
        if (!number(v[withMapCoords ? 2 : 1], ' ')) return 0;
        v += withMapCoords ? 3 : 2;
        if (corner == 3) return 4;
        if (p >= n) return corner == 2 ? 3 : 0;
    }
    return 0;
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
