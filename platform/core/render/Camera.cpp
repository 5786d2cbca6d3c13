/*
 * Turns image positions into world-space rays and, for ortho and perspective cameras, world points
 * back into image positions. A ray starts as a position in the image, is widened to the full view,
 * passes through the lens distortion, is rescaled to [-1, 1] with y upwards and then mapped by the
 * camera kind. Both directions take their axes from basisAt, which blends the placement samples
 * for the requested time. Spherical, cubemap and fisheye views first find a direction in camera
 * space, which is then turned into world space. The constructor repairs the definition that the
 * rest relies on.
 */
#include "render/Camera.h"

#include <algorithm>
#include <cmath>

#include "render/Sampling.h"

namespace Brivel::Halvet::Render {

// The sample lists get one default entry when empty, because lerpSamples indexes them without a
// check. The aspect ratio is a divisor later on, so zero, negative, infinite and NaN values become
// 1.
Camera::Camera(const CameraDef& def) : mDef(def) {
    if (mDef.placements.empty()) mDef.placements.push_back(CameraPlacement());
    if (mDef.orthoWidth.empty()) mDef.orthoWidth.push_back(1.f);
    if (!(mDef.aspectRatio > 0) || !std::isfinite(mDef.aspectRatio)) mDef.aspectRatio = 1.f;
}

namespace {
// Samples are spread evenly over [0, 1] and times outside are clamped. With three samples, time
// 0.75 gives t = 1.5, so the result lies halfway between s[1] and s[2]. The list must not be
// empty.
template <class T> T lerpSamples(const Stack<T>& s, float time, T (*lerp)(const T&, const T&, float)) {
    if (s.size() == 1) return s[0];
    const float t = std::clamp(time, 0.f, 1.f) * float(s.size() - 1);
    // At time 1 the plain index would be the last sample, leaving no s[i + 1]; the limit picks the
    // last pair with a blend factor of 1.
    const std::size_t i = std::min(std::size_t(t), s.size() - 2);
    return lerp(s[i], s[i + 1], t - float(i));
}
float lerpFloat(const float& a, const float& b, float f) { return a + (b - a) * f; }
// The blended directions are not unit length; basisAt normalises them. An image plane is blended
// only if both samples have one, otherwise the earlier sample decides, even when it has none.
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
    const CameraPlacement p = lerpSamples<CameraPlacement>(mDef.placements, time, lerpPlacement);
    Basis b;
    b.origin = p.origin;
    b.forward = normalize(p.forward);
    // Written as a negation so that a NaN length takes the fallback as well as a zero one.
    if (!(length(b.forward) > 0)) b.forward = Dir(0, 1, 0);
    // An explicit image plane supplies both axes directly, without making them perpendicular to
    // forward.
    if (p.imagePlane) {
        b.right = normalize((*p.imagePlane)[0]);
        b.up = normalize((*p.imagePlane)[1]);
    } else {
        Dir up = normalize(p.up);
        Dir right = cross(b.forward, up);
        // The helper axis must not be parallel to forward either: for forward (0, 0, 1) the z axis
        // would give zero again, so y is used and right becomes (-1, 0, 0).
        if (!(length(right) > 1e-6f)) {
            // Looking along the up direction: any perpendicular will do.
            right = cross(b.forward, std::fabs(b.forward.z) < 0.9f ? Dir(0, 0, 1) : Dir(0, 1, 0));
        }
        b.right = normalize(right);
        // This replaces the given up, which may lean towards forward. Right and forward are
        // perpendicular unit vectors, so the product needs no normalising.
        b.up = cross(b.right, b.forward);
    }
    b.orthoWidth = lerpSamples<float>(mDef.orthoWidth, time, lerpFloat);
    return b;
}

Pos Camera::position(float time) const { return basisAt(time).origin; }

/// Direction in camera space (x right, y up, z forward) for full-view coordinates x, y in [-1, 1]
/// (y upwards), for the direction-only classes.
Optional<Dir> Camera::localDirection(float x, float y) const {
    switch (mDef.kind) {
    case CameraKind::Spherical: {
        // For x = 0.5, y = 0 the longitude is a quarter turn and the direction is (1, 0, 0); x =
        // -1 and x = 1 both look straight back.
        const float phi = x * PI;         // longitude, 0 straight ahead
        const float theta = y * PI * 0.5f; // latitude
        return Dir(std::sin(phi) * std::cos(theta), std::sin(theta), std::cos(phi) * std::cos(theta));
    }
    case CameraKind::Cubemap: {
        // Three columns by two rows: +x -x +y / -y +z -z of camera space (right, up, forward).
        const float u = (x + 1.f) * 1.5f, v = (1.f - y);
        // The clamp keeps the right and bottom edges in the last cell. For x = 0, y = 0.5, u is
        // 1.5 and v is 0.5: column 1, row 0, a = b = 0, which looks along -x.
        const int col = std::clamp(int(u), 0, 2), row = std::clamp(int(v), 0, 1);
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
        const float aspect = mDef.aspectRatio;
        // Normalised radius: 1 on the image circle.
        float rx = x, ry = y / aspect;
        // Lengths here are in half image widths. With aspect 2 the top edge lies at 0.5, so the
        // circular format divides by 0.5 to reach rho = 1 there, while full frame divides by the
        // corner distance, about 1.118.
        float circle = 1.f;
        switch (mDef.fisheyeFormat) {
        case FisheyeFormat::Circular: circle = 1.f / aspect; break; // circle fits the height
        case FisheyeFormat::Cropped: circle = 1.f; break;           // circle fits the width
        case FisheyeFormat::Fullframe: circle = std::sqrt(1.f + 1.f / (aspect * aspect)); break;
        case FisheyeFormat::Manual: circle = 1.f; break;
        }
        const float rho = std::sqrt(rx * rx + ry * ry) / circle;
        const float m = mDef.fisheyeMappingFactor;
        // Maps an angle from the axis to an image radius. Both curved branches approach the plain
        // angle as m nears 0, where dividing by m would break down.
        auto g = [m](float th) {
            if (m > 1e-6f) return std::sin(m * th) / m;
            if (m < -1e-6f) return std::tan(-m * th) / -m;
            return th;
        };
        // The inverse of g. A radius the sine mapping cannot reach yields NaN, which becomes an
        // empty result further down.
        auto gInv = [m](float r) {
            if (m > 1e-6f) return std::fabs(r * m) <= 1.f ? std::asin(r * m) / m : NAN;
            if (m < -1e-6f) return std::atan(-r * m) / -m;
            return r;
        };
        float theta;
        if (mDef.fisheyeFormat == FisheyeFormat::Manual) {
            // Here the angle follows from real lengths: rho = 1 is half the sensor width. With
            // width 36, focal length 18 and m = 0, that edge is at 18 / 18 = 1 radian. The lower
            // limits keep the division finite.
            const float f = std::max(1e-4f, mDef.fisheyeFocalLength);
            const float rmm = rho * std::max(1e-4f, mDef.fisheyeSensorWidth) * 0.5f;
            theta = gInv(rmm / f);
        } else {
            // Scaling by g(halfFov) puts half the field of view at rho = 1. With m = 0 and a field
            // of view of PI, rho = 0.5 gives a quarter of PI.
            const float halfFov = std::min(mDef.fisheyeFov * 0.5f, PI);
            theta = gInv(rho * g(halfFov));
        }
        if (!std::isfinite(theta) || theta > PI) return {};
        // The small margin keeps rounding from dropping directions right on the edge.
        if (mDef.fisheyeClampToFov && theta > mDef.fisheyeFov * 0.5f + 1e-6f) return {};
        if (mDef.fisheyeFormat != FisheyeFormat::Manual && mDef.fisheyeClampToFov && rho > 1.f) return {};
        const float len = std::sqrt(rx * rx + ry * ry);
        // The exact centre has no direction in the image plane; zeros avoid 0 / 0 and leave the
        // ray straight ahead.
        const float cx = len > 0 ? rx / len : 0, cy = len > 0 ? ry / len : 0;
        const float st = std::sin(theta);
        return Dir(cx * st, cy * st, std::cos(theta));
    }
    default: return {};
    }
}

// A region from 0.25 to 0.75 maps u = 0 to 0.25 and u = 1 to 0.75.
Vec2 Camera::fullView(float u, float v) const {
    return {mDef.regionStart.x + (mDef.regionEnd.x - mDef.regionStart.x) * u, mDef.regionStart.y + (mDef.regionEnd.y - mDef.regionStart.y) * v};
}

// Uses the position before lens distortion, unlike the rays from generate.
float Camera::vignettingAt(float u, float v) const { return vignetting(mDef.vignetting, fullView(u, v), mDef.aspectRatio); }

Optional<Ray> Camera::generate(float u, float v, Vec2 lens, float time) const {
    // Image position -> full-view position, through the lens distortion.
    Vec2 full = fullView(u, v);
    // A distortion map takes precedence; the cubic amount counts only when the map is empty.
    if (!mDef.distortionMap.empty())
        full = mDef.distortionMap.lookup(full);
    else if (mDef.distortionAmount != 0)
        full = cubicDistortion(full, mDef.distortionAmount, mDef.aspectRatio);
    const float fu = full.x, fv = full.y;
    const float x = fu * 2.f - 1.f;
    const float y = 1.f - fv * 2.f;
    const Basis b = basisAt(time);
    Ray ray;
    ray.time = time;
    switch (mDef.kind) {
    case CameraKind::Ortho: {
        const float w = b.orthoWidth;
        const float h = w / mDef.aspectRatio;
        // The rays are parallel, so the image position moves the origin instead of the direction;
        // x = 1 is half the ortho width to the right.
        ray.origin = b.origin + toPos(b.right * (x * w * 0.5f) + b.up * (y * h * 0.5f));
        ray.dir = b.forward;
        return ray;
    }
    case CameraKind::Perspective: {
        // The field of view spans the image width. The clamp stays short of PI, where the tangent
        // of the half angle grows without bound, and project repeats it so that both mappings
        // agree.
        const float tanHalf = std::tan(std::clamp(mDef.fov, 1e-4f, PI - 1e-3f) * 0.5f);
        const Dir local(x * tanHalf, y * tanHalf / mDef.aspectRatio, 1.f);
        Dir d = normalize(b.right * local.x + b.up * local.y + b.forward * local.z);
        ray.origin = b.origin;
        if (mDef.dof && mDef.apertureRadius > 0) {
            // Thin lens: rays through the lens meet on the plane at the focus distance.
            const float ft = mDef.focusDistance / dot(d, b.forward);
            const Pos focus = b.origin + toPos(d * ft);
            const Vec2 disk = mDef.aperture.sample(lens);
            ray.origin = b.origin + toPos(b.right * (disk.x * mDef.apertureRadius) + b.up * (disk.y * mDef.apertureRadius));
            d = normalize(toDir(focus - ray.origin));
        }
        ray.dir = d;
        return ray;
    }
    case CameraKind::Cylindrical: {
        // All the way round the up axis; vertically the view is cylindricalHeight high at unit distance.
        const float phi = x * PI;
        ray.origin = b.origin;
        ray.dir = normalize(b.right * std::sin(phi) + b.up * (y * mDef.cylindricalHeight * 0.5f) + b.forward * std::cos(phi));
        return ray;
    }
    default: {
        const Optional<Dir> local = localDirection(x, y);
        if (!local) return {};
        ray.origin = b.origin;
        ray.dir = normalize(b.right * local->x + b.up * local->y + b.forward * local->z);
        return ray;
    }
    }
}

// Points outside the visible region are not cut off, so results may lie outside [0, 1]. Ortho
// views also accept points behind the camera.
Optional<Vec2> Camera::project(const Pos& p, float time) const {
    const Basis b = basisAt(time);
    const Dir d = toDir(p - b.origin);
    const float z = dot(d, b.forward);
    float x, y;
    if (mDef.kind == CameraKind::Ortho) {
        const float w = b.orthoWidth, h = w / mDef.aspectRatio;
        x = dot(d, b.right) / (w * 0.5f);
        y = dot(d, b.up) / (h * 0.5f);
    } else if (mDef.kind == CameraKind::Perspective) {
        // Points at or behind the camera plane would divide by zero or land mirrored in the image.
        if (!(z > 1e-6f)) return {};
        const float tanHalf = std::tan(std::clamp(mDef.fov, 1e-4f, PI - 1e-3f) * 0.5f);
        x = dot(d, b.right) / z / tanHalf;
        y = dot(d, b.up) / z / tanHalf * mDef.aspectRatio;
    } else {
        return {};
    }
    const float fu = (x + 1.f) * 0.5f, fv = (1.f - y) * 0.5f;
    const float rw = mDef.regionEnd.x - mDef.regionStart.x, rh = mDef.regionEnd.y - mDef.regionStart.y;
    // A region without width or height has no inverse mapping.
    if (!(std::fabs(rw) > 0) || !(std::fabs(rh) > 0)) return {};
    return Vec2{(fu - mDef.regionStart.x) / rw, (fv - mDef.regionStart.y) / rh};
}

} // namespace Brivel::Halvet::Render
