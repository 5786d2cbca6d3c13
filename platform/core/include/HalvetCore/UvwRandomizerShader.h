#pragma once
#include <cstdint>

#include "Brivel/Math.h"

namespace Brivel::Halvet {

/// Offsets, turns and scales texture coordinates by a key: each setting is drawn from its range.
class UvwRandomizerShader {
public:
    /// A value drawn between from and to; a step above 0 keeps it to from + k x step (a step of 0,
    /// below 0 or not a number: any value between).
    struct Range {
        float from = 0, to = 0, step = 0;
    };
    Range uOffset;
    Range vOffset;
    /// Radians, in the uv plane.
    Range wRotation;
    Range uScale{1, 1, 0};
    Range vScale{1, 1, 0};
    /// v takes the scale drawn for u.
    bool lockScale = false;
    /// Where scaling and rotation leave the coordinates in place.
    Vec2 pivot{0.5f, 0.5f};
    /// Mixed into every key, so id keys draw differently per seed.
    std::uint64_t seed = 0;

    /// The coordinates moved by the values the key draws; w passes unchanged. Only reads the shader.
    Pos getUvw(const Pos& uvw, std::uint64_t key) const;
    /// The value a key draws from a range; `salt` tells the ranges apart. Not a number: `fallback`.
    float draw(const Range& range, std::uint64_t key, std::uint64_t salt, float fallback) const;
};

} // namespace Brivel::Halvet
