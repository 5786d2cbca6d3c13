#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "render/SceneDef.h"

namespace Brivel::Halvet::Render {

struct Ray {
    Pos origin;
    Dir dir{0, 0, 1};
    float tMin = 0;
    float tMax = 1e30f;
    float time = 0.5f;
};

/// Turns image positions into camera rays for every camera class.
class Camera {
public:
    Camera() = default;
    explicit Camera(const CameraDef& def);

    /// Ray through image position (u, v) in [0, 1]^2 (u to the right, v downwards), with a lens sample and
    /// a time in [0, 1] within the shutter. Empty where the camera sees nothing (outside a fisheye circle).
    Optional<Ray> generate(float u, float v, Vec2 lens, float time) const;
    /// Brightness factor of the lens's vignetting at image position (u, v).
    float vignettingAt(float u, float v) const;
    /// Image position of a world point seen at the given time (perspective and ortho only).
    Optional<Vec2> project(const Pos& p, float time) const;
    /// The camera position at mid-shutter.
    Pos position(float time = 0.5f) const;
    /// Time within the frame for a shutter sample in [0, 1].
    float shutterTime(float s) const { return mDef.shutterOpen + (mDef.shutterClose - mDef.shutterOpen) * s; }
    const CameraDef& def() const { return mDef; }

private:
    struct Basis {
        Pos origin;
        Dir forward, right, up;
        float orthoWidth;
    };
    Basis basisAt(float time) const;
    /// Full-view position of an image position (the image may show only a region of the view).
    Vec2 fullView(float u, float v) const;
    Optional<Dir> localDirection(float x, float y) const;

    CameraDef mDef;
};

} // namespace Brivel::Halvet::Render
