#pragma once
#include "Brivel/Common.h"
#include "Brivel/TextStream.h"

namespace Brivel {

/// A photometric light profile read from an IES (LM-63) file.
struct IesLight {
    /// 1: type C (vertical angles from the nadir, horizontal about the vertical axis); 2: type B; 3: type A.
    int photometricType = 1;
    /// 1: feet, 2: metres.
    int unitsType = 2;
    int lampCount = 1;
    /// Lumens per lamp; -1 for absolute photometry.
    float lumensPerLamp = -1.f;
    float width = 0.f, length = 0.f, height = 0.f;
    float inputWatts = 0.f;
    /// Angles in degrees, ascending.
    Stack<float> verticalAngles;
    Stack<float> horizontalAngles;
    /// Candela per (horizontal, vertical) angle pair: candela[h * verticalAngles.size() + v], with the
    /// file's candela multiplier and ballast factors already applied.
    Stack<float> candela;
    /// Tilt angles and multipliers when the file gives TILT=INCLUDE (empty otherwise).
    Stack<float> tiltAngles;
    Stack<float> tiltMultipliers;

    float maxCandela() const;
    /// Intensity toward a vertical and horizontal angle (degrees), interpolated bilinearly. Horizontal
    /// angles outside the file's range use its symmetry: a single angle is symmetric about the axis,
    /// 0..90 repeats in every quadrant, 0..180 mirrors across the 0-180 plane.
    float intensity(float verticalDeg, float horizontalDeg) const;
    bool operator==(const IesLight&) const = default;
};

/// Reads photometric files of the IESNA LM-63 format (1986, 1991, 1995 and 2002 editions).
class IesParser {
public:
    /// Raises Exception with the reason when the text is not a readable profile.
    SharedPtr<IesLight> parseIesLight(Io::TextInputStream& stream) const;
};

} // namespace Brivel
