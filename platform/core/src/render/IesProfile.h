#pragma once
// A photometric profile placed on an emitter: how bright its light is towards each direction.
#include "Brivel/Common.h"
#include "Brivel/Ies.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet::Render {

class IesProfile {
public:
    IesProfile() = default;
    /// orientation: the profile's axes in the emitter's object space (an orthonormal 3x3 part, the
    /// fourth column ignored); offset: where the profile's centre lies. With `sharp` the whole
    /// emitter shares one centre at its object origin plus the offset, so the pattern it casts is
    /// crisp as from a point; otherwise every emitting point carries the profile, shifted by the offset.
    IesProfile(SharedPtr<const IesLight> light, const AffineTm& orientation, const Dir& offset, bool sharp);

    bool empty() const { return !mLight; }
    /// Relative intensity towards a direction in object space (any length): 1 at the profile's
    /// brightest angle, 0 where it gives no light. 1 for the empty profile.
    float factor(const Dir& direction) const;
    /// The object-space direction to look up for light leaving emitterPoint towards receiver.
    Dir direction(const Pos& emitterPoint, const Pos& receiver) const;

private:
    SharedPtr<const IesLight> mLight;
    AffineTm mOrientation;
    Dir mOffset{0, 0, 0};
    bool mSharp = false;
    float mInvMax = 0;
};

} // namespace Brivel::Halvet::Render
