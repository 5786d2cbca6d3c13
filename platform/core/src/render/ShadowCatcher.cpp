/*
 * Works out how much a shadow catcher darkens the picture behind it, by comparing the light that
 * arrives with shadows to the light that would arrive without them. The free functions turn one
 * such pair into a shadow or an opacity and find the background seen through the catcher.
 * CatcherPixels keeps running sums per pixel and hands out only the change each sample makes, so
 * allocate must come before resolve.
 */
#include "render/ShadowCatcher.h"

#include <algorithm>
#include <cmath>

#include "render/Camera.h"
#include "render/Lights.h"

namespace Brivel::Halvet::Render {

namespace {

/// Light with shadows over light without, 0..1; 1 where nothing arrives.
float lightRatio(float shadowed, float unshadowed) {
    // Written as a negated test so that NaN is caught along with zero and negative light.
    if (!(unshadowed > 0) || !std::isfinite(unshadowed)) return 1.f;
    const float r = shadowed / unshadowed;
    return std::isfinite(r) ? std::clamp(r, 0.f, 1.f) : 1.f;
}

} // namespace

// NaN counts as the full amount; it is tested first because clamp would pass it on.
float catcherAmount(float amount) { return std::isnan(amount) ? 1.f : std::clamp(amount, 0.f, 1.f); }

Rgb catcherShadow(float amount, const Rgb& shadowed, const Rgb& unshadowed) {
    const float a = catcherAmount(amount);
    Rgb s;
    // Per channel, an amount of 0.5 with 0.25 of 1 arriving gives 0.5 * (1 - 0.25) = 0.375.
    for (int c = 0; c < 3; ++c) s[c] = a * (1.f - lightRatio(shadowed[c], unshadowed[c]));
    return s;
}

float catcherOpacity(float amount, const Rgb& shadowed, const Rgb& unshadowed) {
    return catcherAmount(amount) * (1.f - lightRatio(luminance(shadowed), luminance(unshadowed)));
}

Rgb catcherPlate(const ShadowCatcherDef& catcher, const Lights& lights, const Ray& cameraRay, Vec2 image) {
    switch (catcher.projection) {
    case ShadowCatcherDef::Projection::Backplate: return lights.background(cameraRay, image);
    case ShadowCatcherDef::Projection::Environment:
        return lights.environment(cameraRay.dir, EnvironmentUse::DEFAULT, nullptr);
    case ShadowCatcherDef::Projection::None: break;
    }
    return Rgb(0, 0, 0);
}

Rgb catcherOffscreen(const SurfaceMaterial& m, const Lights& lights, const Camera& camera, const ShadePoint& sp) {
    if (m.catcher.offscreenGiven) return m.catcher.offscreen.color(sp);
    const Optional<Vec2> image = camera.project(sp.position, sp.time);
    // The comparisons are negated as a whole so that NaN coordinates also count as outside the
    // image.
    if (!image || !(image->x >= 0 && image->x <= 1 && image->y >= 0 && image->y <= 1)) return Rgb(0, 0, 0);
    // The camera ray through that place of the image.
    Ray ray;
    ray.origin = camera.position(sp.time);
    const Dir d = toDir(sp.position - ray.origin);
    const float len = length(d);
    // A point at the camera itself gives no direction to normalise.
    if (!(len > 0)) return Rgb(0, 0, 0);
    ray.dir = d / len;
    ray.time = sp.time;
    return catcherPlate(m.catcher, lights, ray, *image);
}

void screenCoordinates(ShadePoint& sp, const Camera& camera) {
    const Optional<Vec2> image = camera.project(sp.position, sp.time);
    if (!image) return;
    sp.channelCount = std::max(sp.channelCount, 1);
    // Image positions run downwards and map coordinates upwards, so 0.25 from the top becomes
    // 0.75.
    for (int c = 0; c < sp.channelCount; ++c) sp.uvw[std::size_t(c)] = Pos(image->x, 1.f - image->y, 0);
    // Otherwise mapCoords would still take the coordinates from the mesh.
    sp.uvwMesh = nullptr;
}

void CatcherPixels::allocate(int width, int height) {
    mWidth = std::max(0, width);
    mHeight = std::max(0, height);
    mPixels.assign(std::size_t(mWidth) * std::size_t(mHeight), Pixel{});
}

// Returns what to add to the pixel's running total, which can be negative. Take two samples with
// darkened, amount and unshadowed all 1: the first, fully shadowed, returns 1; the second, fully
// lit, makes the total 2 * (1 - 1/2) = 1 and returns 0.
void CatcherPixels::resolve(int x, int y, int pass, const CatcherSample* sample, Rgb& darkening, float& opacity) {
    darkening = Rgb(0, 0, 0);
    opacity = 0;
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    Pixel& p = mPixels[std::size_t(y) * std::size_t(mWidth) + std::size_t(x)];
    // The first pass starts the pixel afresh, even when it brings no sample.
    if (pass == 0) p = Pixel{};
    if (!sample) return;
    const float a = catcherAmount(sample->amount);
    // Checked before anything is added, since one non-finite value would spoil the sums for all
    // later passes.
    if (!isFiniteColor(sample->darkened) || !isFiniteColor(sample->shadowed) || !isFiniteColor(sample->unshadowed))
        return;
    p.darkened += sample->darkened * a;
    p.amount += a;
    p.shadowed += sample->shadowed;
    p.unshadowed += sample->unshadowed;
    // The shadow of the sums, spread over the samples taken so far (the amounts are already in the sums).
    const Rgb total = p.darkened * catcherShadow(1.f, p.shadowed, p.unshadowed);
    const float totalOpacity = p.amount * catcherOpacity(1.f, p.shadowed, p.unshadowed);
    darkening = total - p.lastDarkening;
    opacity = totalOpacity - p.lastOpacity;
    p.lastDarkening = total;
    p.lastOpacity = totalOpacity;
}

} // namespace Brivel::Halvet::Render
