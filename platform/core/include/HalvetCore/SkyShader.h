#pragma once
#include "Brivel/Math.h"

namespace Brivel::Halvet {

struct SunParamsSharedWithSky;

/// What a procedural sky shows.
struct SkyParams {
    enum Model : int { PREETHAM = 0, RAWAFAKE = 1, HOSEK = 2 };
    Model model = HOSEK;
    float multiplier = 1.f;
    /// Elevation (radians) below the horizon over which the ground fades into the sky; 0 or below: a hard horizon.
    float horizonBlur = 0.1f;
    Rgb groundColor{0.25f, 0.25f, 0.25f};
    /// The ground is lit by the sky (a diffuse ground of groundColor); otherwise it is groundColor itself.
    bool skyAffectGround = true;
    /// Haziness, 1 (clear) to 10; not a number: 2.5.
    float turbidity = 2.5f;
    // The rawafake gradient: its colours at the zenith and the horizon and the glow about the sun.
    Rgb zenith{16.f / 255.f, 59.f / 255.f, 132.f / 255.f};
    Rgb horizon{73.f / 255.f, 115.f / 255.f, 139.f / 255.f};
    float sunGlow = 1.f;
    float sunSideGlow = 0.2f;
};

/// The sky's radiance by direction, from the sun's position. The zenith is the sun's up direction; the
/// sun's disc is not drawn (the sun light draws it). A sun below the horizon fades the sky out.
///
/// The hosek model evaluates as preetham: its published coefficient tables are not part of the core.
class SkyShader {
public:
    /// Sets the shader up from the scene's sun.
    void init(const SkyParams& params, const SunParamsSharedWithSky& sun);
    /// Sets the shader up for a sun in `sunDirection` with the zenith (0, 0, 1); a zero direction is (0, 0, 1).
    void init(const SkyParams& params, const Dir& sunDirection);

    /// Finite and not below 0 for every direction; only reads the shader.
    Rgb evalSky(const Dir& direction) const;

    const SkyParams& params() const { return mParams; }
    /// The unit directions set up.
    const Dir& sunDirection() const { return mSun; }
    const Dir& up() const { return mUp; }

private:
    void setup(const SkyParams& params, const Dir& sun, const Dir& up);
    /// The sky above the horizon, before the multiplier; `cosTheta` is clamped above 0.
    Rgb skyAbove(const Dir& direction) const;

    SkyParams mParams;
    Dir mSun{0, 0, 1};
    Dir mUp{0, 0, 1};
    Dir mSunFlat{1, 0, 0};
    float mTurbidity = 2.5f;
    /// Share of the sky left by a sun below the horizon.
    float mFade = 1.f;
    /// Preetham: the zenith's xyY and the Perez coefficients of Y, x and y.
    float mZenithY = 0, mZenithX = 0, mZenithYc = 0;
    float mPerez[3][5] = {};
    float mPerezSunNorm[3] = {1, 1, 1};
    /// What a diffuse white ground reflects of the sky.
    Rgb mGroundLight{0, 0, 0};
};

} // namespace Brivel::Halvet
