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
    /// A ray leaving a strand does not hit that strand (of that instance) closer than skipDistance: the
    /// strand's segments overlap at their joints, and the origin may lie inside the fibre.
    int skipInstance = -1;
    int skipStrand = -1;
    float skipDistance = 0;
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
    /// The eye that sees image position (u, v): -1 left, 1 right, 0 without stereo.
    int eyeAt(float u, float v) const;
    /// Image position of a world point seen at the given time by an eye (perspective and ortho only;
    /// with stereo, eye 0 stands for the left eye).
    Optional<Vec2> project(const Pos& p, float time, int eye = 0) const;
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
    /// A full-view position as a position within one eye's view: the eye (-1, 0 or 1) and its aspect.
    struct EyeView {
        Vec2 uv;
        int eye;
        float aspect;
    };
    EyeView eyeView(Vec2 full) const;
    Optional<Dir> localDirection(float x, float y, float aspect) const;
    /// Moves a camera ray from the camera's centre to an eye, turned towards the convergence distance.
    void toEye(Ray& ray, const Basis& b, int eye) const;

    CameraDef mDef;
    Optional<Basis> mFixed; // the basis of a camera without motion
    float mTanHalf = 1;     // perspective: the tangent of half the field of view
};

} // namespace Brivel::Halvet::Render
