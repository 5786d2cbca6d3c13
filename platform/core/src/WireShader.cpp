/*
 * Draws wires along triangle edges and dots at corners. features() finds the nearest edge and
 * corner to the hit point and gets a weight, a slope and a direction for each from coverage().
 * eval() returns the weights for blending, while evalPerturbation() turns the slopes into a bump.
 */
#include "HalvetCore/WireShader.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

namespace {

/// Coverage of a point `d` from a feature by a line of half width h that fades over the outer share f.
void coverage(float d, float h, float f, float& weight, float& slope) {
    weight = 0;
    slope = 0;
    // Written as !(d < h) so that a NaN distance, or the INFINITY left when no edge qualified,
    // gives no coverage.
    if (!(h > 0) || !std::isfinite(h) || !(d < h)) return;
    // With h = 2 and f = 0.5 the line is solid up to 1; at d = 1.5 the weight is 0.5 and the slope
    // -1. With f = 0 each covered point returns as solid, so the band is never divided by.
    const float inner = h * (1.f - f);
    if (d <= inner) {
        weight = 1;
        return;
    }
    const float band = h - inner; // > 0 here: f > 0
    weight = (h - d) / band;
    slope = -1.f / band;
}

} // namespace

void WireShader::features(const IShadeContext& ctx, Feature& vertex, Feature& edge) const {
    const Optional<TriangleHit> tri = ctx.triangleHit();
    if (!tri) return;
    Pos p;
    for (std::size_t k = 0; k < 3; ++k) p = p + tri->corners[k] * tri->weights[k];
    float scale = 1.f;
    // Otherwise the widths count pixels, and this converts them to world units at the hit's
    // distance.
    if (!worldSpace) scale = ctx.pixelToWorldRatio(length(toDir(p - ctx.getCameraPosition())));
    const float f = std::clamp(std::isfinite(falloff) ? falloff : 0.f, 0.f, 1.f);
    if (hasEdge) {
        float best = INFINITY;
        Dir away;
        for (std::size_t k = 0; k < 3; ++k) {
            // Bit k stands for the edge from corner k to the next one.
            if (!allEdges && !(tri->visibleEdges & (1u << k))) continue;
            const Pos& a = tri->corners[k];
            const Pos& b = tri->corners[(k + 1) % 3];
            const Dir ab = toDir(b - a);
            const float len2 = dot(ab, ab);
            // The clamp keeps the nearest point on the segment; an edge of no length is measured
            // from its first corner.
            const float t = len2 > 0 ? std::clamp(dot(toDir(p - a), ab) / len2, 0.f, 1.f) : 0.f;
            const Dir off = toDir(p - (a + toPos(ab * t)));
            const float d = length(off);
            if (d < best) {
                best = d;
                // Exactly on the feature there is no direction away from it, and dividing by d
                // would give NaN.
                away = d > 0 ? off / d : Dir(0, 0, 0);
            }
        }
        coverage(best, edgeWidth * scale * 0.5f, f, edge.weight, edge.slope);
        edge.away = away;
    }
    if (hasVertex) {
        float best = INFINITY;
        Dir away;
        for (std::size_t k = 0; k < 3; ++k) {
            const Dir off = toDir(p - tri->corners[k]);
            const float d = length(off);
            if (d < best) {
                best = d;
                away = d > 0 ? off / d : Dir(0, 0, 0);
            }
        }
        coverage(best, vertexWidth * scale * 0.5f, f, vertex.weight, vertex.slope);
        vertex.away = away;
    }
    // The corner dot lies over the line: together they never cover more than the point.
    edge.weight = std::min(edge.weight, 1.f - vertex.weight);
}

WireShader::Weights WireShader::eval(const IShadeContext& ctx) const {
    Feature v, e;
    features(ctx, v, e);
    return Weights{v.weight, e.weight};
}

Dir WireShader::evalPerturbation(const IShadeContext& ctx, const Dir& direction, float vertexMono, float edgeMono,
                                 float baseMono) const {
    Feature v, e;
    features(ctx, v, e);
    // Height h = base + v (vertex - base) + e (edge - base); a bump leans against its gradient.
    const Dir gradient = v.away * (v.slope * (vertexMono - baseMono)) + e.away * (e.slope * (edgeMono - baseMono));
    // With slope -1, edge 1 and base 0 the gradient is -away, so the result leans away from the
    // wire, down its flank.
    const Dir b = direction - gradient;
    // A single infinite or NaN component makes the sum non-finite, so one test covers all three.
    return std::isfinite(b.x + b.y + b.z) ? b : direction;
}

} // namespace Brivel::Halvet
