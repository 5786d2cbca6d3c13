#pragma once
#include "Brivel/Math.h"

namespace Brivel::Halvet {

class IShadeContext;

/// How strongly a shading point belongs to the corners and edges of its triangle, for wireframes.
class WireShader {
public:
    struct Weights {
        float vertex = 0;
        /// Never more than 1 - vertex.
        float edge = 0;
    };

    /// Widths in world units, else in pixels at the point's distance from the camera.
    bool worldSpace = false;
    bool hasVertex = false;
    bool hasEdge = false;
    /// Draws the diagonals polygons were split along too.
    bool allEdges = false;
    /// Full width of an edge line and diameter of a corner dot.
    float edgeWidth = 1.f;
    float vertexWidth = 1.f;
    /// Share of the half width over which a line fades out (0: a hard border), clamped to 0..1.
    float falloff = 0.f;

    /// Weights 0 off triangles and for widths 0, below or not a number. Only reads the shader.
    Weights eval(const IShadeContext& ctx) const;
    /// `direction` plus the slope of the height the three mono values give across a fading border.
    Dir evalPerturbation(const IShadeContext& ctx, const Dir& direction, float vertexMono, float edgeMono,
                         float baseMono) const;

private:
    struct Feature {
        float weight = 0;
        /// How the weight changes per world unit away from the feature, and that direction.
        float slope = 0;
        Dir away;
    };
    /// The nearest shown edge and the nearest corner.
    void features(const IShadeContext& ctx, Feature& vertex, Feature& edge) const;
};

} // namespace Brivel::Halvet
