/*
 * Provides small float vectors, pixel coordinates and a 3x4 affine transform as plain values
 * without shared state. One four-float base holds the storage, and a template with an empty tag
 * per kind turns it into separate colour, position and direction types. Their operators compute on
 * three lanes and keep the left vector's w. The transform applies its translation to positions but
 * not to directions.
 */
#pragma once
#include <array>
#include <cmath>

namespace Brivel {

/// Three float lanes plus a fourth that carries no value (alpha where a Part uses it).
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_ = 0) : x(x_), y(y_), z(z_), w(w_) {}
    // Every index other than 0, 1 and 2 selects w.
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

// The tag adds no data and only makes the types distinct. The converting constructor accepts any
// Vec4, and so any tagged vector: adding a Dir to a Pos compiles and gives a Pos. dot and cross
// deduce one tag for both arguments and refuse such a mix.
template <class Tag> struct Vec3T : Vec4 {
    using Vec4::Vec4;
    constexpr Vec3T() = default;
    constexpr explicit Vec3T(float v) : Vec4(v, v, v, 0) {}
    constexpr Vec3T(const Vec4& v) : Vec4(v) {}
    constexpr Vec3T operator+(const Vec3T& o) const { return {x + o.x, y + o.y, z + o.z, w}; }
    constexpr Vec3T operator-(const Vec3T& o) const { return {x - o.x, y - o.y, z - o.z, w}; }
    constexpr Vec3T operator-() const { return {-x, -y, -z, w}; }
    constexpr Vec3T operator*(float s) const { return {x * s, y * s, z * s, w}; }
    constexpr Vec3T operator/(float s) const { return {x / s, y / s, z / s, w}; }
    constexpr Vec3T operator*(const Vec3T& o) const { return {x * o.x, y * o.y, z * o.z, w}; }
    constexpr Vec3T& operator+=(const Vec3T& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3T& operator-=(const Vec3T& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3T& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Ignores w, so two colours that differ only in alpha compare equal.
    constexpr bool operator==(const Vec3T& o) const { return x == o.x && y == o.y && z == o.z; }
    friend constexpr Vec3T operator*(float s, const Vec3T& v) { return v * s; }
};

struct RgbTag {};
struct PosTag {};
struct DirTag {};
using Rgb = Vec3T<RgbTag>;
using Pos = Vec3T<PosTag>;
using Dir = Vec3T<DirTag>;

template <class T> constexpr float dot(const Vec3T<T>& a, const Vec3T<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T> constexpr Vec3T<T> cross(const Vec3T<T>& a, const Vec3T<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class T> inline float length(const Vec3T<T>& a) { return std::sqrt(dot(a, a)); }
// (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A zero vector fails the test and comes back
// unchanged, so callers cannot count on unit length.
template <class T> inline Vec3T<T> normalize(const Vec3T<T>& a) {
    const float l = length(a);
    return l > 0 ? a / l : a;
}
// Building from three lanes resets w to 0, whereas the implicit conversion would carry it over.
inline Dir toDir(const Pos& p) { return Dir(p.x, p.y, p.z); }
inline Pos toPos(const Dir& d) { return Pos(d.x, d.y, d.z); }

struct Pixel {
    int x = 0, y = 0;
    constexpr bool operator==(const Pixel&) const = default;
};

struct Vec2 {
    float x = 0, y = 0;
    constexpr bool operator==(const Vec2&) const = default;
};

/// 3x4 affine transform: m[row][col], the last column is the translation.
struct AffineTm {
    // Starts as the identity, which lets translation() and scale() write only the elements they
    // set.
    std::array<std::array<float, 4>, 3> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

    constexpr AffineTm() = default;
    static constexpr AffineTm identity() { return AffineTm(); }
    static AffineTm translation(const Dir& d) {
        AffineTm t;
        t.m[0][3] = d.x;
        t.m[1][3] = d.y;
        t.m[2][3] = d.z;
        return t;
    }
    static AffineTm scale(float sx, float sy, float sz) {
        AffineTm t;
        t.m[0][0] = sx;
        t.m[1][1] = sy;
        t.m[2][2] = sz;
        return t;
    }
    Pos transformPoint(const Pos& p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    }
    Dir transformDir(const Dir& d) const {
        return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
    }
    // The right operand acts first: translation(1, 0, 0) * scale(2, 2, 2) moves x = 1 to 3, while
    // the reverse order moves it to 4.
    AffineTm operator*(const AffineTm& o) const {
        AffineTm r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                // The fourth row is not stored and counts as (0, 0, 0, 1), so only the last column
                // picks up this matrix's own translation.
                float v = (j == 3 ? m[i][3] : 0.f);
                for (int k = 0; k < 3; ++k) v += m[i][k] * o.m[k][j];
                r.m[i][j] = v;
            }
        return r;
    }
    float det3() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    /// Inverse; a singular 3x3 part gives the identity.
    AffineTm inverse() const {
        const float d = det3();
        AffineTm r;
        // The negated comparison catches a NaN determinant as well as zero; isfinite catches an
        // infinite one.
        if (!(std::fabs(d) > 0) || !std::isfinite(d)) return r;
        const float id = 1.f / d;
        r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
        r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
        r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
        r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
        r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
        r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
        r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
        r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
        r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
        // Needs the finished 3x3 part, since the new translation is the old one passed through it
        // and negated. A scale of 2 with a translation of 6 inverts to 0.5 and -3.
        for (int i = 0; i < 3; ++i) r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
        return r;
    }
    constexpr bool operator==(const AffineTm&) const = default;
};

inline constexpr AffineTm AFFINETM_IDENTITY{};
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float DEG_TO_RAD = 0.017453292f;

} // namespace Brivel
