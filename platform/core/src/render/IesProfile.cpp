#include "render/IesProfile.h"

#include <algorithm>
#include <cmath>

namespace Brivel::Halvet::Render {

namespace {
constexpr float RAD_TO_DEG = 57.2957795f;
}

IesProfile::IesProfile(SharedPtr<const IesLight> light, const AffineTm& orientation, const Dir& offset, bool sharp)
    : mLight(std::move(light)), mOrientation(orientation), mOffset(offset), mSharp(sharp) {
    if (!mLight) return;
    const float m = mLight->maxCandela();
    mInvMax = std::isfinite(m) && m > 0 ? 1.f / m : 0.f;
    for (auto& row : mOrientation.m)
        for (float& v : row)
            if (!std::isfinite(v)) {
                mOrientation = AffineTm();
                return;
            }
}

float IesProfile::factor(const Dir& direction) const {
    if (!mLight) return 1.f;
    // Into the profile's frame: the transpose of the orthonormal orientation. The profile shines
    // down its -z axis.
    const auto& m = mOrientation.m;
    const Dir d = normalize(Dir(m[0][0] * direction.x + m[1][0] * direction.y + m[2][0] * direction.z,
                                m[0][1] * direction.x + m[1][1] * direction.y + m[2][1] * direction.z,
                                m[0][2] * direction.x + m[1][2] * direction.y + m[2][2] * direction.z));
    if (!(length(d) > 0.5f)) return 0.f;
    float vertical, horizontal;
    if (mLight->photometricType == 1) {
        // Type C: vertical angles from the nadir, horizontal angles about the vertical axis from +x.
        vertical = std::acos(std::clamp(-d.z, -1.f, 1.f)) * RAD_TO_DEG;
        horizontal = std::atan2(d.y, d.x) * RAD_TO_DEG;
        if (horizontal < 0) horizontal += 360.f;
    } else {
        // Types A and B: elevation above the plane across the beam, lateral angle about the y axis.
        vertical = std::asin(std::clamp(d.y, -1.f, 1.f)) * RAD_TO_DEG;
        horizontal = std::atan2(d.x, -d.z) * RAD_TO_DEG;
    }
    const float c = mLight->intensity(vertical, horizontal) * mInvMax;
    return std::isfinite(c) ? std::max(0.f, c) : 0.f;
}

Dir IesProfile::direction(const Pos& emitterPoint, const Pos& receiver) const {
    const Pos centre = mSharp ? toPos(mOffset) : emitterPoint + toPos(mOffset);
    return toDir(receiver - centre);
}

} // namespace Brivel::Halvet::Render
