#pragma once
// Curves and gradients through positioned points.
#include <algorithm>
#include <utility>

#include "Brivel/Common.h"
#include "Brivel/Xml.h"

namespace Brivel::Halvet {

/// Sorts points by ascending position, keeping points of one position in document order.
template <class Point> void sortByPosition(Stack<Point>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.position < b.position; });
}

/// For x strictly inside (first position, last position) of sorted points: the neighbours j, k with
/// position(j) <= x < position(k), by one binary search.
template <class Point> std::pair<const Point*, const Point*> segmentAround(const Stack<Point>& points, float x) {
    const auto k =
        std::upper_bound(points.begin(), points.end(), x, [](float v, const Point& p) { return v < p.position; });
    return {&*(k - 1), &*k};
}

/// The `position` attribute of a point element: a finite number, else the reading fails at the point
/// with "Missing required float attribute: 'position'".
float readPointPosition(const XmlValidator& validator, const XmlReaderNode& point);

/// A piecewise-linear curve through points, extended beyond its first and last points along the slopes
/// of its end segments (flat where an end segment has no width). A curve without points is the identity.
class Curve {
public:
    struct Point {
        float value;
        float position;
    };

    Curve() = default;
    /// At least two points with finite positions, in any order; points of one position keep their order.
    explicit Curve(Stack<Point> points);

    /// Reads the `point` children of an element: each holds its value as text and has only the
    /// attribute `position`; a value or position that is not a number fails at its point.
    static Curve read(const XmlValidator& validator, const XmlReaderNode& element);

    bool isIdentity() const { return mPoints.empty(); }
    /// One binary search.
    float eval(float x) const;
    /// By ascending position.
    const Stack<Point>& points() const { return mPoints; }

private:
    Stack<Point> mPoints;
    float mStartSlope = 0.f;
    float mEndSlope = 0.f;
};

} // namespace Brivel::Halvet
