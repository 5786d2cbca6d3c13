#pragma once
// What a shadow catcher shows: the plate behind it, darkened by the shadows that fall on it.
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "render/SceneDef.h"
#include "render/ShadePoint.h"

namespace Brivel::Halvet::Render {

class Camera;
class Lights;
struct Ray;

/// The share of a catcher's colour its shadows take away: amount x (1 - light), the amount clamped to
/// 0..1 (not a number counts 1) and the light being what arrives with shadows over what arrives without
/// them per channel (1 where nothing arrives).
Rgb catcherShadow(float amount, const Rgb& shadowed, const Rgb& unshadowed);
/// The same as one opacity, from the luminance of the light.
float catcherOpacity(float amount, const Rgb& shadowed, const Rgb& unshadowed);
/// The shadow amount as the catcher applies it.
float catcherAmount(float amount);

/// What a camera ray through image position `image` would see where it meets the catcher, had the catcher not
/// been there, by the catcher's projection.
Rgb catcherPlate(const ShadowCatcherDef& catcher, const Lights& lights, const Ray& cameraRay, Vec2 image);
/// What other rays see of the catcher at a point, before its shadows: the override when given, else the
/// background where the point lies in the image (black off the image).
Rgb catcherOffscreen(const SurfaceMaterial& m, const Lights& lights, const Camera& camera, const ShadePoint& sp);
/// Gives the point's map coordinates its place in the image (u right, v up), so that the catcher's maps
/// line up with the plate; leaves them when the point lies off the image.
void screenCoordinates(ShadePoint& sp, const Camera& camera);

/// One camera sample's meeting with a catcher: what its shadows darken and the light of its light sample.
struct CatcherSample {
    /// The colour the shadows darken (times nothing yet).
    Rgb darkened{0, 0, 0};
    float amount = 1;
    Rgb shadowed{0, 0, 0}, unshadowed{0, 0, 0};
};

/// Per pixel, the sums over passes of the catcher samples, so that the light under a shadow is a ratio of
/// sums (which converges) and not a mean of ratios. Each sample adds the change of the pixel's total
/// shadow, so the frame buffer's sum of samples holds the total of the ratio of all sums. A pixel's sums
/// start again at pass 0. Pixels of distinct tiles may be resolved at once.
class CatcherPixels {
public:
    void allocate(int width, int height);
    bool empty() const { return mPixels.empty(); }
    /// Adds a sample of pixel (x, y) in a pass (null: the sample met no catcher) and gives what it adds to the
    /// pixel's darkening (colour) and opacity.
    void resolve(int x, int y, int pass, const CatcherSample* sample, Rgb& darkening, float& opacity);

private:
    struct Pixel {
        Rgb darkened{0, 0, 0}; // sum of the darkened colours times their amounts
        float amount = 0;      // sum of the amounts
        Rgb shadowed{0, 0, 0}, unshadowed{0, 0, 0};
        Rgb lastDarkening{0, 0, 0};
        float lastOpacity = 0;
    };
    int mWidth = 0, mHeight = 0;
    Stack<Pixel> mPixels;
};

} // namespace Brivel::Halvet::Render
