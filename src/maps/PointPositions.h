#pragma once
// The positioned points shared by the curve and interpolation maps.
#include <algorithm>
#include <utility>

#include "Brivel/Common.h"
#include "Brivel/Xml.h"

namespace Brivel::Halvet {

/// The `position` attribute of a point: a finite number, else the reading fails at the point.
float readPointPosition(const XmlValidator& validator, const XmlReaderNode& point);

/// Sorts points by ascending position, keeping points of one position in document order.
template <class Key> void sortByPosition(Stack<Key>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.position < b.position; });
}

/// For x strictly inside (first position, last position): the neighbouring points j, k with
/// position(j) <= x < position(k), by one binary search.
template <class Key> std::pair<const Key*, const Key*> segmentAround(const Stack<Key>& keys, float x) {
    const auto k = std::upper_bound(keys.begin(), keys.end(), x, [](float v, const Key& key) { return v < key.position; });
    return {&*(k - 1), &*k};
}

/// The slope between two points of a curve; 0 when they share one position.
template <class Key> float segmentSlope(const Key& a, const Key& b) {
    const float width = b.position - a.position;
    return width > 0.f ? (b.value - a.value) / width : 0.f;
}

} // namespace Brivel::Halvet
