/*
 * Gives standard containers, smart pointers and function wrappers the short names used in the
 * codebase, and adds a typed bit set over mask enumerations. The aliases are the standard types
 * themselves, so the standard rules on ownership and iterator validity apply unchanged.
 */
#pragma once
// Standard-library types under the names the codebase uses.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace Brivel {

template <class T> using Stack = std::vector<T>;
template <class T> using SharedPtr = std::shared_ptr<T>;
template <class T> using AutoPtr = std::unique_ptr<T>;
template <class T> using Optional = std::optional<T>;
template <class Sig> using Function = std::function<Sig>;
template <class T, std::size_t N> using StaticArray = std::array<T, N>;

template <class T, class... Args> SharedPtr<T> makeSharedPtr(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}
template <class T, class... Args> AutoPtr<T> makeAutoPtr(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...);
}

/// Bit set over an enumeration whose values are bit masks.
template <class E> class Flags {
    using U = std::underlying_type_t<E>;
    U mBits = 0;

public:
    constexpr Flags() = default;
    constexpr Flags(E e) : mBits(static_cast<U>(e)) {}
    // The unused int keeps raw bits apart from the enumeration constructor, so a plain number does
    // not become a flag set by accident.
    constexpr explicit Flags(U bits, int) : mBits(bits) {}
    // Needs every bit of e, whereas any() needs one: with bits 5, has(6) is false because 5 & 6 is
    // 4, but any(6) is true. A zero mask gives false in both.
    constexpr bool has(E e) const { return (mBits & static_cast<U>(e)) == static_cast<U>(e) && static_cast<U>(e) != 0; }
    constexpr bool any(E e) const { return (mBits & static_cast<U>(e)) != 0; }
    constexpr Flags& set(E e, bool on = true) {
        mBits = on ? (mBits | static_cast<U>(e)) : (mBits & ~static_cast<U>(e));
        return *this;
    }
    constexpr Flags operator|(E e) const { return Flags(U(mBits | static_cast<U>(e)), 0); }
    constexpr U bits() const { return mBits; }
    constexpr bool operator==(const Flags&) const = default;
};

} // namespace Brivel
