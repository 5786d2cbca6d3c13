#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/Vfs.h"
#include "Brivel/Xml.h"
#include "HalvetCore/Curve.h"

namespace Brivel::Halvet {

/// Settings of a colour correction, read from the `tonemappingShader` child of a map element. The
/// defaults leave every colour unchanged. See docs/color-correction.md.
struct TonemappingContext {
    Rgb colorFilter{1, 1, 1};
    float multiplier = 1.f;
    /// Stops.
    float exposure = 0.f;
    /// Degrees around the grey axis.
    float hue = 0.f;
    float contrast = 1.f;
    /// Kelvin; 6500 is neutral.
    float whiteBalance = 6500.f;
    float saturation = 1.f;
    float gamma = 2.2f;
    /// gamma applies only while this is set.
    bool gammaEnabled = false;
    Curve masterCurve;
    Curve redCurve;
    Curve greenCurve;
    Curve blueCurve;

    /// Reads the `tonemappingShader` child of `mapElement`, when it has one, over the defaults; refuses
    /// values out of range through the validator.
    void importContext(const XmlValidator& validator, const XmlReaderNode& mapElement);
};

/// Applies a colour correction (see docs/color-correction.md for the order of its steps).
class TonemappingShader {
public:
    /// The identity.
    TonemappingShader() = default;
    /// The file system is not used: every setting is in the context.
    TonemappingShader(const TonemappingContext& context, const Io::VirtualFileSystem& vfs);

    Rgb evalRgb(const Rgb& color) const;
    /// The uniform gain of the correction: multiplier * 2^exposure * mean of the colour filter.
    float bumpMultiplier() const { return mBumpMultiplier; }

private:
    TonemappingContext mContext;
    /// Per channel, luminance kept; (1, 1, 1) at 6500 K.
    Rgb mWhiteBalance{1, 1, 1};
    float mGain = 1.f;
    float mBumpMultiplier = 1.f;
    /// The rotation of hue about the grey axis, as a 3 x 3 matrix by rows.
    float mHue[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

} // namespace Brivel::Halvet
