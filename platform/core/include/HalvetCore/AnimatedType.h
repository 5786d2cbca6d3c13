#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet {

/// A value that may move during the frame: one static value, or at least two time samples, first to
/// last. A new value is static and holds T's default (the identity transform, the zero position or
/// direction).
template <class T> struct AnimatedType {
    /// The time samples; empty when the value is static (never a single entry).
    Stack<T> samples;
    /// The static value, used when there are no samples.
    T value{};

    AnimatedType() = default;
    explicit AnimatedType(const T& v) : value(v) {}

    int count() const { return int(samples.size()); }
    bool isStatic() const { return samples.empty(); }
    /// Sample i, or the static value.
    const T& sample(int i) const { return samples.empty() ? value : samples[std::size_t(i)]; }
    const T& first() const { return sample(0); }
    const T& last() const { return samples.empty() ? value : samples.back(); }

    void setStatic(const T& v) {
        samples.clear();
        value = v;
    }
    bool operator==(const AnimatedType&) const = default;
};

} // namespace Brivel::Halvet
