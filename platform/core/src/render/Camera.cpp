/*
 * Turns an image position into a world-space ray and, for perspective and ortho, a world point
 * back into an image position. generate takes the position through the visible region, the stereo
 * half and the lens distortion, builds a direction from the basis at the given time, then moves
 * the ray to an eye and finally across the lens. project takes the region, stereo and perspective
 * steps backwards, so a change to one of them in generate or toEye needs its counterpart there.
 * The constructor repairs the definition and caches what does not change with time.
 */
#include "render/Camera.h"

#include <algorithm>
#include <cmath>

#include "render/Sampling.h"

namespace Brivel::Halvet::Render {

// The order matters: the lists get a default entry before basisAt reads them, and mFixed is still
// empty during that call, so the basis is really computed.
Camera::Camera(const CameraDef& def) : mDef(def) {
    if (mDef.placements.empty()) mDef.placements.push_back(CameraPlacement());
    if (mDef.orthoWidth.empty()) mDef.orthoWidth.push_back(1.f);
    if (!(mDef.aspectRatio > 0) || !std::isfinite(mDef.aspectRatio)) mDef.aspectRatio = 1.f;
    // A camera that does not move has one basis at every time.
    if (mDef.placements.size() == 1 && mDef.orthoWidth.size() == 1) mFixed = basisAt(0.5f);
    // The clamp keeps the half angle above zero, where project would divide by zero, and below a
    // quarter turn, where the tangent has no bound.
    mTanHalf = std::tan(std::clamp(mDef.fov, 1e-4f, PI - 1e-3f) * 0.5f);
}

namespace {
// Treats the samples as evenly spaced over [0, 1] and blends the two around time. With 3 samples,
// time 0.75 gives t = 1.5, so s[1] and s[2] are mixed half and half. The list must not be empty.
template <class T> T lerpSamples(const Stack<T>& s, float time, T (*lerp)(const T&, const T&, float)) {
    if (s.size() == 1) return s[0];
    const float t = std::clamp(time, 0.f, 1.f) * float(s.size() - 1);
    // At time 1 the index would be the last sample, which has no successor; the limit picks the
    // last pair with a blend factor of 1.
    const std::size_t i = std::min(std::size_t(t), s.size() - 2);
    return lerp(s[i], s[i + 1], t - float(i));
}
float lerpFloat(const float& a, const float& b, float f) { return a + (b - a) * f; }
// forward and up are blended linearly and can lose their unit length; basisAt normalises them. An
// image plane is blended only when both samples have one, otherwise the earlier sample's choice
// holds for the whole interval.
CameraPlacement lerpPlacement(const CameraPlacement& a, const CameraPlacement& b, float f) {
    CameraPlacement r;
    r.origin = a.origin + (b.origin - a.origin) * f;
    r.forward = a.forward + (b.forward - a.forward) * f;
    r.up = a.up + (b.up - a.up) * f;
    if (a.imagePlane && b.imagePlane)
        r.imagePlane = std::array<Dir, 2>{(*a.imagePlane)[0] + ((*b.imagePlane)[0] - (*a.imagePlane)[0]) * f,
                                          (*a.imagePlane)[1] + ((*b.imagePlane)[1] - (*a.imagePlane)[1]) * f};
    else
        r.imagePlane = a.imagePlane;
    return r;
}
} // namespace

Camera::Basis Camera::basisAt(float time) const {
    if (mFixed) return *mFixed;
    const CameraPlacement p = lerpSamples<CameraPlacement>(mDef.placements, time, lerpPlacement);
    Basis b;
    b.origin = p.origin;
    b.forward = normalize(p.forward);
    if (!(length(b.forward) > 0)) b.forward = Dir(0, 1, 0);
    if (p.imagePlane) {
        b.right = normalize((*p.imagePlane)[0]);
        b.up = normalize((*p.imagePlane)[1]);
    } else {
        Dir up = normalize(p.up);
        // With forward (0, 1, 0) and up (0, 0, 1) this gives right (1, 0, 0), and the cross
        // product below gives up (0, 0, 1) again. An up that leans towards forward is straightened
        // that way.
        Dir right = cross(b.forward, up);
        if (!(length(right) > 1e-6f)) {
            // Looking along the up direction: any perpendicular will do.
            right = cross(b.forward, std::fabs(b.forward.z) < 0.9f ? Dir(0, 0, 1) : Dir(0, 1, 0));
        }
        b.right = normalize(right);
        b.up = cross(b.right, b.forward);
    }
    b.orthoWidth = lerpSamples<float>(mDef.orthoWidth, time, lerpFloat);
    return b;
}

Pos Camera::position(float time) const { return basisAt(time).origin; }

/// Direction in camera space (x right, y up, z forward) for full-view coordinates x, y in [-1, 1]
/// (y upwards), for the direction-only classes.
Optional<Dir> Camera::localDirection(float x, float y, float aspect) const {
    switch (mDef.kind) {
    case CameraKind::Spherical: {
        const float phi = x * PI;          // longitude, 0 straight ahead
        const float theta = y * PI * 0.5f; // latitude
        return Dir(std::sin(phi) * std::cos(theta), std::sin(theta), std::cos(phi) * std::cos(theta));
    }
    case CameraKind::Cubemap: {
        // Three columns by two rows: +x -x +y / -y +z -z of camera space (right, up, forward).
        const float u = (x + 1.f) * 1.5f, v = (1.f - y);
        const int col = std::clamp(int(u), 0, 2), row = std::clamp(int(v), 0, 1);
        // a and b run from -1 to 1 across one cell, b upwards. For x = 0 and y = 0.5 both are 0 in
        // cell 1, which looks along -x.
        const float a = (u - float(col)) * 2.f - 1.f, b = 1.f - (v - float(row)) * 2.f;
        const int face = row * 3 + col;
        switch (face) {
        case 0: return normalize(Dir(1, b, -a));
        case 1: return normalize(Dir(-1, b, a));
        case 2: return normalize(Dir(a, 1, -b));
        case 3: return normalize(Dir(a, -1, b));
        case 4: return normalize(Dir(a, b, 1));
        default: return normalize(Dir(-a, b, -1));
        }
    }
    case CameraKind::Fisheye: {
        // Normalised radius: 1 on the image circle.
        float rx = x, ry = y / aspect;
        float circle = 1.f;
        switch (mDef.fisheyeFormat) {
        case FisheyeFormat::Circular: circle = 1.f / aspect; break; // circle fits the height
        case FisheyeFormat::Cropped: circle = 1.f; break;           // circle fits the width
        case FisheyeFormat::Fullframe: circle = std::sqrt(1.f + 1.f / (aspect * aspect)); break;
        case FisheyeFormat::Manual: circle = 1.f; break;
        }
        const float rho = std::sqrt(rx * rx + ry * ry) / circle;
        const float m = mDef.fisheyeMappingFactor;
        // Maps an angle off the axis to a radius: a sine curve for positive m, a tangent for
        // negative m, and the plain angle near zero, where the division by m would fail. gInv
        // undoes it.
        auto g = [m](float th) {
            if (m > 1e-6f) return std::sin(m * th) / m;
            if (m < -1e-6f) return std::tan(-m * th) / -m;
            return th;
        };
        auto gInv = [m](float r) {
            // A sine curve does not reach radii above 1 / m; NAN marks them, and the isfinite test
            // below turns them into an empty result.
            if (m > 1e-6f) return std::fabs(r * m) <= 1.f ? std::asin(r * m) / m : NAN;
            if (m < -1e-6f) return std::atan(-r * m) / -m;
            return r;
        };
        float theta;
        if (mDef.fisheyeFormat == FisheyeFormat::Manual) {
            const float f = std::max(1e-4f, mDef.fisheyeFocalLength);
            const float rmm = rho * std::max(1e-4f, mDef.fisheyeSensorWidth) * 0.5f;
            theta = gInv(rmm / f);
        } else {
            const float halfFov = std::min(mDef.fisheyeFov * 0.5f, PI);
            // Scaled so that the edge of the circle looks at half the field of view: with 180
            // degrees, m = 0 and rho = 0.5, theta is 45 degrees.
            theta = gInv(rho * g(halfFov));
        }
        if (!std::isfinite(theta) || theta > PI) return {};
        if (mDef.fisheyeClampToFov && theta > mDef.fisheyeFov * 0.5f + 1e-6f) return {};
        if (mDef.fisheyeFormat != FisheyeFormat::Manual && mDef.fisheyeClampToFov && rho > 1.f) return {};
        const float len = std::sqrt(rx * rx + ry * ry);
        const float cx = len > 0 ? rx / len : 0, cy = len > 0 ? ry / len : 0;
        const float st = std::sin(theta);
        return Dir(cx * st, cy * st, std::cos(theta));
    }
    default: return {};
    }
}

Vec2 Camera::fullView(float u, float v) const {
    return {mDef.regionStart.x + (mDef.regionEnd.x - mDef.regionStart.x) * u,
            mDef.regionStart.y + (mDef.regionEnd.y - mDef.regionStart.y) * v};
}

Camera::EyeView Camera::eyeView(Vec2 full) const {
    if (!mDef.stereo.enabled) return {full, 0, mDef.aspectRatio};
    if (full.x < 0.5f) return {{full.x * 2.f, full.y}, -1, mDef.aspectRatio * 0.5f};
    return {{full.x * 2.f - 1.f, full.y}, 1, mDef.aspectRatio * 0.5f};
}

int Camera::eyeAt(float u, float v) const { return eyeView(fullView(u, v)).eye; }

float Camera::vignettingAt(float u, float v) const {
    const EyeView e = eyeView(fullView(u, v));
    return vignetting(mDef.vignetting, e.uv, e.aspect);
}

void Camera::toEye(Ray& ray, const Basis& b, int eye) const {
    const StereoDef& st = mDef.stereo;
    // Panoramic views turn the eyes with the ray's heading; the others keep them on the camera's right.
    Dir side = b.right;
    if (mDef.kind == CameraKind::Spherical || mDef.kind == CameraKind::Cubemap ||
        mDef.kind == CameraKind::Cylindrical) {
        const Dir s = cross(ray.dir, b.up);
        // Looking nearly along up, the cross product vanishes and gives no heading, so the
        // camera's right stays in use.
        if (length(s) > 1e-4f) side = normalize(s);
    }
    // For a panoramic view this is the ray's heading levelled against up, so frontOffset moves the
    // eye outwards in the viewing direction.
    const Dir front =
        mDef.kind == CameraKind::Perspective || mDef.kind == CameraKind::Fisheye || mDef.kind == CameraKind::Ortho
            ? b.forward
            : cross(b.up, side);
    const float sep = std::isfinite(st.eyeSeparation) ? st.eyeSeparation : 0.f;
    const float ahead = std::isfinite(st.frontOffset) ? st.frontOffset : 0.f;
    const Pos centre = ray.origin + toPos(front * ahead);
    const Pos origin = centre + toPos(side * (0.5f * sep * float(eye)));
    const float c = st.convergenceDistance;
    if (c > 0 && std::isfinite(c) && mDef.kind != CameraKind::Ortho) {
        // Both eyes look at the point the central ray meets at the convergence distance (a plane for
        // perspective, a sphere for the others).
        const float along = mDef.kind == CameraKind::Perspective ? dot(ray.dir, b.forward) : 1.f;
        if (along > 1e-6f) {
            const Dir d = normalize(toDir(centre + toPos(ray.dir * (c / along)) - origin));
            if (length(d) > 0) ray.dir = d;
        }
    }
    ray.origin = origin;
}

Optional<Ray> Camera::generate(float u, float v, Vec2 lens, float time) const {
    // Image position -> full-view position -> the eye's view, through the lens distortion.
    const EyeView eye = eyeView(fullView(u, v));
    const float aspect = eye.aspect;
    Vec2 full = eye.uv;
    if (!mDef.distortionMap.empty())
        full = mDef.distortionMap.lookup(full);
    else if (mDef.distortionAmount != 0)
        full = cubicDistortion(full, mDef.distortionAmount, aspect);
    const float fu = full.x, fv = full.y;
    const float x = fu * 2.f - 1.f;
    const float y = 1.f - fv * 2.f;
    const Basis b = basisAt(time);
    Ray ray;
    ray.time = time;
    ray.origin = b.origin;
    switch (mDef.kind) {
    case CameraKind::Ortho: {
        const float w = b.orthoWidth;
        const float h = w / aspect;
        ray.origin = b.origin + toPos(b.right * (x * w * 0.5f) + b.up * (y * h * 0.5f));
        ray.dir = b.forward;
        break;
    }
    case CameraKind::Perspective: {
        const float tanHalf = mTanHalf;
        // mTanHalf belongs to the horizontal field of view: with 90 degrees and aspect 2, the
        // right edge has slope 1 and the top edge 0.5.
        const Dir local(x * tanHalf, y * tanHalf / aspect, 1.f);
        ray.dir = normalize(b.right * local.x + b.up * local.y + b.forward * local.z);
        break;
    }
    case CameraKind::Cylindrical: {
        // All the way round the up axis; vertically the view is cylindricalHeight high at unit distance.
        const float phi = x * PI;
        ray.dir =
            normalize(b.right * std::sin(phi) + b.up * (y * mDef.cylindricalHeight * 0.5f) + b.forward * std::cos(phi));
        break;
    }
    default: {
        const Optional<Dir> local = localDirection(x, y, aspect);
        if (!local) return {};
        ray.dir = normalize(b.right * local->x + b.up * local->y + b.forward * local->z);
        break;
    }
    }
    // The eye shift comes before the lens step, so that lens samples spread around the eye's own
    // position and focus along its turned ray.
    if (eye.eye != 0) toEye(ray, b, eye.eye);
    if (mDef.kind == CameraKind::Perspective && mDef.dof && mDef.apertureRadius > 0) {
        // Thin lens: rays through the lens meet on the plane at the focus distance.
        const float ft = mDef.focusDistance / dot(ray.dir, b.forward);
        const Pos focus = ray.origin + toPos(ray.dir * ft);
        const Vec2 disk = mDef.aperture.sample(lens);
        ray.origin =
            ray.origin + toPos(b.right * (disk.x * mDef.apertureRadius) + b.up * (disk.y * mDef.apertureRadius));
        ray.dir = normalize(toDir(focus - ray.origin));
    }
    return ray;
}

// Works on the undistorted view and clips nothing: points outside the image give coordinates
// outside [0, 1].
Optional<Vec2> Camera::project(const Pos& p, float time, int eye) const {
    const Basis b = basisAt(time);
    const StereoDef& st = mDef.stereo;
    if (st.enabled && eye == 0) eye = -1;
    if (!st.enabled) eye = 0;
    const float aspect = eye != 0 ? mDef.aspectRatio * 0.5f : mDef.aspectRatio;
    const float side = eye != 0 && std::isfinite(st.eyeSeparation) ? 0.5f * st.eyeSeparation * float(eye) : 0.f;
    const float ahead = eye != 0 && std::isfinite(st.frontOffset) ? st.frontOffset : 0.f;
    const Pos from = b.origin + toPos(b.right * side + b.forward * ahead);
    const Dir d = toDir(p - from);
    const float z = dot(d, b.forward);
    float x, y;
    if (mDef.kind == CameraKind::Ortho) {
        const float w = b.orthoWidth, h = w / aspect;
        x = dot(d, b.right) / (w * 0.5f);
        y = dot(d, b.up) / (h * 0.5f);
    } else if (mDef.kind == CameraKind::Perspective) {
        if (!(z > 1e-6f)) return {};
        const float tanHalf = mTanHalf;
        float slope = dot(d, b.right) / z;
        // The eye's view is turned towards the convergence distance (see toEye).
        const float c = st.convergenceDistance;
        // toEye changed the slope of the eye's ray by side / c, and the same amount is added back
        // here. An eye offset of 0.03 with c = 10 shifts the slope by 0.003.
        if (eye != 0 && c > 0 && std::isfinite(c)) slope += side / c;
        x = slope / tanHalf;
        y = dot(d, b.up) / z / tanHalf * aspect;
    } else {
        return {};
    }
    float fu = (x + 1.f) * 0.5f;
    const float fv = (1.f - y) * 0.5f;
    // Folds the eye's view back into its half of the image: 0.5 becomes 0.25 for the left eye and
    // 0.75 for the right.
    if (eye != 0) fu = eye < 0 ? fu * 0.5f : 0.5f + fu * 0.5f;
    const float rw = mDef.regionEnd.x - mDef.regionStart.x, rh = mDef.regionEnd.y - mDef.regionStart.y;
    if (!(std::fabs(rw) > 0) || !(std::fabs(rh) > 0)) return {};
    return Vec2{(fu - mDef.regionStart.x) / rw, (fv - mDef.regionStart.y) / rh};
}

} // namespace Brivel::Halvet::Render
