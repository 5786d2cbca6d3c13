/*
 * Reads a curve from XML points and evaluates it by linear interpolation, extending it in straight
 * lines beyond both ends. The constructor sorts the points and works out the end slopes once, and
 * eval relies on that order without checking it.
 */
#include "HalvetCore/Curve.h"

#include <cmath>

#include "Brivel/TextValues.h"

namespace Brivel::Halvet {

namespace {

/// The slope between two points; 0 when they share one position.
float slope(const Curve::Point& a, const Curve::Point& b) {
    // Points at one position would divide by zero, so a vertical step counts as flat.
    const float width = b.position - a.position;
    return width > 0.f ? (b.value - a.value) / width : 0.f;
}

} // namespace

float readPointPosition(const XmlValidator& validator, const XmlReaderNode& point) {
    String text;
    float position = 0.f;
    if (!point.tryGetAttribute("position", text) || !fromStr(text, position) || !std::isfinite(position))
        validator.fail(point, "Missing required float attribute: 'position'");
    return position;
}

Curve::Curve(Stack<Point> points) : mPoints(std::move(points)) {
    sortByPosition(mPoints);
    if (mPoints.size() < 2) return;
    mStartSlope = slope(mPoints[0], mPoints[1]);
    mEndSlope = slope(mPoints[mPoints.size() - 2], mPoints.back());
}

Curve Curve::read(const XmlValidator& validator, const XmlReaderNode& element) {
    using namespace XmlKind;
    Stack<Point> points;
    for (const XmlReaderNode* point : element.getAllChildren("point")) {
        validator.validateAttributes(*point, {{"position", REQUIRED | FLOAT}});
        validator.validateNode(*point, TEXT_PRESENT);
        Point p{0.f, 0.f};
        if (!fromStr(point->getValue(), p.value))
            validator.fail(*point, "Curve point value is not a number: '" + point->getValue() + "'");
        p.position = readPointPosition(validator, *point);
        points.push_back(p);
    }
    return Curve(std::move(points));
}

float Curve::eval(float x) const {
    // A curve without points is the identity.
    if (mPoints.empty()) return x;
    const Point& first = mPoints.front();
    const Point& last = mPoints.back();
    // The negated comparison also catches a NaN x, which yields NaN here instead of reaching the
    // segment search.
    if (!(x > first.position)) return first.value + (x - first.position) * mStartSlope;
    if (x >= last.position) return last.value + (x - last.position) * mEndSlope;
    const auto [j, k] = segmentAround(mPoints, x);
    // For points (0, 0) and (2, 10), x = 0.5 gives t = 0.25 and the result 2.5.
    const float t = (x - j->position) / (k->position - j->position);
    return (1.f - t) * j->value + t * k->value;
}

} // namespace Brivel::Halvet
