/*
 * Fills in camera descriptions from either a camera-to-world transform or explicit positions, and
 * works out the aspect ratio of the whole view. Both transform versions share placeByTransform,
 * which turns each matrix into an origin, a target and a roll direction, then set their own lens
 * value and the camera type.
 */
#include "HalvetCore/CameraData.h"

namespace Brivel::Halvet {

// The sizes must match before the loop, which indexes both cell lists together. Values are
// compared exactly, so an image with a NaN cell differs even from itself.
bool CameraImage::operator==(const CameraImage& o) const {
    if (width != o.width || height != o.height || cells.size() != o.cells.size()) return false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Vec4& a = cells[i];
        const Vec4& b = o.cells[i];
        if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w) return false;
    }
    return true;
}

namespace {

/// Places the camera by a camera-to-world transform: it looks along the transform's -z, up its +y.
void placeByTransform(CameraData& camera, const AnimatedType<AffineTm>& tm) {
    const auto place = [](const AffineTm& m, Pos& origin, Pos& target, Dir& roll) {
        origin = m.transformPoint(Pos(0, 0, 0));
        // The target is one unit ahead whatever the transform's scale, so its distance carries no
        // focus information.
        target = origin + toPos(normalize(m.transformDir(Dir(0, 0, -1))));
        roll = normalize(m.transformDir(Dir(0, 1, 0)));
    };
    // The moving branch appends, so samples from an earlier placement would otherwise remain in
    // front of the new ones.
    camera.origin.samples.clear();
    camera.target.samples.clear();
    camera.roll.samples.clear();
    if (tm.isStatic()) {
        place(tm.value, camera.origin.value, camera.target.value, camera.roll.value);
    } else {
        for (const AffineTm& m : tm.samples) {
            Pos o, t;
            Dir r;
            place(m, o, t, r);
            camera.origin.samples.push_back(o);
            camera.target.samples.push_back(t);
            camera.roll.samples.push_back(r);
        }
    }
    // Image plane vectors from an earlier setup must not outlive the placement they belonged to.
    camera.xVect = AnimatedType<Dir>();
    camera.yVect = AnimatedType<Dir>();
}

} // namespace

void CameraData::createOrtho(const AnimatedType<AffineTm>& tm, float width) {
    placeByTransform(*this, tm);
    orthoWidth = AnimatedType<float>(width);
    type = CAMERA_ORTHO;
}

void CameraData::createPerspective(const AnimatedType<AffineTm>& tm, const AnimatedType<float>& fov_) {
    placeByTransform(*this, tm);
    fov = fov_;
    type = CAMERA_PERSPECTIVE;
}

void CameraData::createPerspective(const AnimatedType<Pos>& origin_, const AnimatedType<Pos>& target_,
                                   const AnimatedType<Dir>& roll_, const AnimatedType<float>& fov_, Chirality) {
    // Only right-handed image planes are made.
    origin = origin_;
    target = target_;
    roll = roll_;
    fov = fov_;
    xVect = AnimatedType<Dir>();
    yVect = AnimatedType<Dir>();
    type = CAMERA_PERSPECTIVE;
}

float CameraData::renderAspectRatio(Pixel imageSize) const {
    if (aspectRatioGiven || imageSize.x <= 0 || imageSize.y <= 0) return aspectRatio;
    // The image shows the region, so the whole frame is wider by the region's share.
    const float rw = regionEnd.x - regionStart.x, rh = regionEnd.y - regionStart.y;
    // A 1000 by 500 image showing the left half of the view at full height gives 2 * (1 / 0.5) =
    // 4. A region with no positive extent leaves the image's own ratio.
    return float(imageSize.x) / float(imageSize.y) * (rw > 0 && rh > 0 ? rh / rw : 1.f);
}

} // namespace Brivel::Halvet
