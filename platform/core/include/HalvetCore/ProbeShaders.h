#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/ExcludedNodes.h"

namespace Brivel::Halvet {

class IShadeContext;

/// Ambient occlusion at a shading point: the share of probe rays around the normal that find nothing
/// within a distance (1: open, 0: fully occluded).
class AoShader {
public:
    enum class NormalMode : int { Outside = 0, Inside = 1, Both = 2 };
    /// Which surfaces occlude: those the node list lets through, the point's own object only, or every
    /// other object.
    enum class ExcludeMode : int { List = 0, Same = 1, Other = 2 };

    static constexpr int DEFAULT_SAMPLES = 16;
    static constexpr int MAX_SAMPLES = 256;
    static constexpr float DEFAULT_PHONG_EXPONENT = 1.f;
    static constexpr float DEFAULT_MIX_EXPONENT = 1.f;
    /// Surfaces of nodes the rules leave out that one ray passes before it gives up.
    static constexpr int MAX_PASSED = 16;

    /// Rays per point, clamped to 1..MAX_SAMPLES.
    int samples = DEFAULT_SAMPLES;
    /// Rays spread by cos^e about the normal (0: uniform, 1: cosine); below 0 or not a number: the default.
    float phongExponent = DEFAULT_PHONG_EXPONENT;
    /// The open share is raised to this; 0, below or not a number: the default.
    float mixExponent = DEFAULT_MIX_EXPONENT;
    NormalMode normalMode = NormalMode::Outside;
    ExcludeMode excludeMode = ExcludeMode::List;
    /// Moves the rays' origin (world space).
    Dir offset{0, 0, 0};

    /// Keeps a copy of the list (the nodes that occlude in List mode).
    void setExcludedNodes(const ExcludedNodes& nodes) { mNodes = nodes; }
    const ExcludedNodes& excludedNodes() const { return mNodes; }

    /// The open share within `distance` of the point (or of `position` when given). 1 without probing
    /// when the distance is not above 0 or not a number, and off surfaces (environment, media).
    float eval(const IShadeContext& ctx, float distance, const Optional<Pos>& position) const;
    /// The samples eval uses.
    int clampedSamples() const;

private:
    /// Whether a ray from `origin` finds a surface the rules count.
    bool occluded(const IShadeContext& ctx, const Pos& origin, const Dir& dir, float distance) const;

    ExcludedNodes mNodes;
};

/// Rounds sharp edges: the shading normal turned towards the faces of the same object found within a
/// radius of the point, as a bump.
class RoundEdgesShader {
public:
    static constexpr int DEFAULT_SAMPLES = 8;
    static constexpr int MAX_SAMPLES = 64;

    /// Probe rays per point, clamped to 1..MAX_SAMPLES.
    int samples = DEFAULT_SAMPLES;
    /// Faces of every object count, so edges where two objects meet round too.
    bool legacyMode = false;

    /// What to add to the smooth shading normal; zero for a radius not above 0 or not a number and off surfaces.
    Dir evalPerturbation(const IShadeContext& ctx, float radius) const;
    int clampedSamples() const;
};

/// A unit normal with two unit tangents completing its frame.
struct ProbeFrame {
    explicit ProbeFrame(const Dir& normal);
    Dir t, b, n;
};

/// Directions about a frame's normal for probe rays: sample i of n, rotated by the point's own random
/// numbers, spread by cos^exponent.
Dir probeDirection(const ProbeFrame& frame, int i, int n, const Vec2& rotation, float exponent);

} // namespace Brivel::Halvet
