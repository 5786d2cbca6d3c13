#pragma once
// Lens effects of the camera: the aperture's shape (round, bladed or an image) with its centre bias
// and anamorphic squeeze, vignetting, and cubic or map-driven distortion of the image position.
//
// Image positions are (u, v) in [0, 1]^2 over the camera's full frame, u to the right and v
// downwards; `aspect` is the frame's width / height.
#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet::Render {

/// Where a camera ray leaves the lens, as a point on the aperture in units of its radius.
class Aperture {
public:
    enum class Shape { Round, Polygon, Image };

    /// The round aperture: the unit disk.
    Aperture() = default;
    /// A regular polygon inscribed in the unit circle, its first corner straight up, turned
    /// counter-clockwise by the rotation. Fewer than three blades give the round aperture.
    static Aperture polygon(int blades, float rotationDegrees);
    /// An aperture image: brightness per cell (width x height, rows from the top); points fall on a
    /// cell as often as it is bright. The image keeps its aspect, its longer side spanning [-1, 1].
    /// An image without a bright cell gives the round aperture.
    static Aperture image(int width, int height, const Stack<float>& brightness);

    /// Moves the samples of a round or bladed aperture towards the rim (bias up to 1) or the centre
    /// (down to -1); 0 samples the aperture evenly.
    Aperture& withCenterBias(float bias);
    /// Stretches the aperture vertically by 1 + squeeze against its width, keeping its area.
    Aperture& withAnamorphic(float squeeze);

    Shape shape() const { return mShape; }
    /// A point on the aperture for a uniform sample in [0, 1)^2.
    Vec2 sample(Vec2 u) const;

private:
    Vec2 sampleShape(Vec2 u) const;
    /// Distance from the centre to the aperture's rim in the direction of p (round and bladed).
    float rimDistance(Vec2 p) const;

    Shape mShape = Shape::Round;
    int mBlades = 0;
    float mRotation = 0; // radians
    float mBiasExponent = 1;
    float mScaleX = 1, mScaleY = 1;
    // Image: cumulative brightness over the rows and within each row.
    int mWidth = 0, mHeight = 0;
    Stack<float> mRowCdf;
    Stack<float> mCellCdf;
};

/// Brightness factor of natural vignetting at an image position: 1 at the centre falling as cos^4
/// of the field angle towards 0.25 in the corners, blended in by amount (clamped to [0, 1]).
float vignetting(float amount, Vec2 uv, float aspect);

/// Cubic distortion: a position at radius r from the centre (1 in the corners) moves along its
/// radius to r (1 + amount r^2). Positive amounts bow straight lines outwards (barrel), negative
/// ones inwards (pincushion).
Vec2 cubicDistortion(Vec2 uv, float amount, float aspect);

/// A distortion map: per cell, red and green give the image position (u to the right, v upwards,
/// in [0, 1]) that the cell's position shows. The map is read with bilinear filtering and stretched
/// over the whole frame.
class DistortionMap {
public:
    DistortionMap() = default;
    /// coords: width x height cells, rows from the top, each (red, green).
    DistortionMap(int width, int height, Stack<Vec2> coords);
    bool empty() const { return mCoords.empty(); }
    /// The image position that uv shows; uv itself when the map is empty.
    Vec2 lookup(Vec2 uv) const;

private:
    int mWidth = 0, mHeight = 0;
    Stack<Vec2> mCoords;
};

} // namespace Brivel::Halvet::Render
