#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/AnimatedType.h"

namespace Brivel::Halvet {

/// Camera classes; the value -666 stands for a class name that is not known.
enum CameraType : int {
    CAMERA_ORTHO = 0,       // parallel rays across orthoWidth
    CAMERA_PERSPECTIVE = 1, // pinhole (or thin lens with depth of field) with the horizontal fov
    CAMERA_SPHERICAL = 2,   // full longitude/latitude panorama (360 x 180 degrees)
    CAMERA_CYLINDRICAL = 3, // 360 degrees around the up axis, cylindricalHeight high at unit distance
    CAMERA_CUBEMAP = 4,     // six 90-degree faces in a 3 x 2 layout
    CAMERA_FISHEYE = 5,     // fisheye lens (fisheyeFov, fisheyeMappingFactor, fisheyeFormat)
    CAMERA_BAKE_TEXTURE = 6,
    CAMERA_UNKNOWN = -666,
};

/// How a fisheye image covers the frame.
enum FisheyeLensFormat : int {
    FISHEYE_CIRCULAR = 0,  // the whole circle inside the frame
    FISHEYE_CROPPED = 1,   // the circle fills the frame's width
    FISHEYE_FULLFRAME = 2, // the circle reaches the frame's corners
    FISHEYE_MANUAL = 3,    // the circle follows fisheyeSensorWidth and fisheyeFocalLength
};

/// Handedness of the image plane built by createPerspective (0: right-handed).
using Chirality = int;

/// An image held by the camera (aperture shape, distortion): cells of four lanes (r, g, b, a, as
/// decoded, not converted), column by column; the cell at x * height + j is the pixel of column x and
/// of row j counted from the bottom.
struct CameraImage {
    int width = 0;
    int height = 0;
    Stack<Vec4> cells;

    bool empty() const { return cells.empty(); }
    /// The pixel of column x and of row y counted from the top.
    const Vec4& at(int x, int y) const {
        return cells[std::size_t(x) * std::size_t(height) + std::size_t(height - 1 - y)];
    }
    bool operator==(const CameraImage& o) const;
};

/// The scene's camera. The animated fields' samples spread evenly over the frame's time [0, 1]; the
/// shutter is open from minT to maxT within it (stored as given; the renderer clamps them into [0, 1]).
///
/// Placement: the camera stands at `origin` and looks towards `target`. The image plane's right
/// and up directions are `xVect` and `yVect` when `xVect` is not zero (the explicit image-plane
/// placement); otherwise right = normalise(forward x roll) and up = right x forward, so `roll` is
/// the up direction the camera keeps.
struct CameraData {
    AnimatedType<Pos> origin{Pos(0, 0, 0)};
    AnimatedType<Pos> target{Pos(0, 0, -1)};
    AnimatedType<Dir> roll{Dir(0, 1, 0)};
    AnimatedType<Dir> xVect;
    AnimatedType<Dir> yVect;
    /// Distance from the camera that is in focus (depth of field).
    AnimatedType<float> focusDistance{10.f};
    /// Perspective: horizontal field of view, radians.
    AnimatedType<float> fov{0.785398163f};
    /// Focal length for depth of field, in the units of filmWidth; empty: derived from fov and filmWidth.
    Optional<AnimatedType<float>> focalLengthForDof;
    /// Film (sensor) width, millimetres.
    float filmWidth = 36.f;
    /// Aperture f-number: the lens diameter is the focal length / fStop.
    float fStop = 8.f;
    /// Depth of field was asked for (fStop, filmWidth or focalDist given).
    bool dofEnabled = false;
    /// Aperture shape: 1 polygonal (bokehBlades, bokehRotation), 2 the bokehShape image, 0 round.
    int bokehKind = 0;
    int bokehBlades = 6;
    CameraImage bokehShape;
    /// Rotation of the polygonal aperture, degrees.
    float bokehRotation = 0.f;
    /// Lens effects: where the aperture samples cluster (-1 centre .. 1 rim), vignetting strength and
    /// anamorphic squeeze of the aperture (0 none; positive stretches it vertically).
    float lensCenterBias = 0.f;
    float lensVignetting = 0.f;
    float lensAnamorphic = 0.f;
    /// Lens distortion: 1 cubic (distortionAmount), 2 the distortionImage (r, g: offsets of the image
    /// position, in image widths), 0 none.
    int distortionKind = 0;
    float distortionAmount = 0.f;
    CameraImage distortionImage;
    /// Fisheye: field of view (radians), mapping factor (1 equidistant; 0 ... 1 towards
    /// stereographic, below 0 towards orthographic), format and whether the image outside fisheyeFov is black.
    AnimatedType<float> fisheyeFov{PI};
    float fisheyeMappingFactor = 1.f;
    FisheyeLensFormat fisheyeFormat = FISHEYE_CIRCULAR;
    bool fisheyeClampToFov = true;
    AnimatedType<float> fisheyeSensorWidth{36.f};
    AnimatedType<float> fisheyeFocalLength{10.f};
    /// Ortho: width of the view in scene units.
    AnimatedType<float> orthoWidth{1.f};
    bool orthoWidthSet = false;
    /// Cylindrical: height of the view at unit distance.
    float cylindricalHeight = 1.f;
    /// Stereo (side by side, left eye first): eye separation, the eyes' offset forward and the
    /// distance at which the two views converge (0: parallel).
    bool stereoEnabled = false;
    float eyeSeparation = 0.065f;
    float frontOffset = 0.f;
    float convergenceDistance = 0.f;
    /// The part of the camera's frame that the image shows, as fractions of the frame (0, 0 top left
    /// to 1, 1 bottom right).
    Vec2 regionStart{0, 0};
    Vec2 regionEnd{1, 1};
    /// Width / height of the camera's frame.
    float aspectRatio = 4.f / 3.f;
    /// True when the scene gave the frame's aspect ratio (originalAspectRatio); otherwise the
    /// renderer takes it from the image size (renderAspectRatio).
    bool aspectRatioGiven = false;
    CameraType type = CAMERA_PERSPECTIVE;
    /// Shutter interval within the frame's [0, 1]; equal ends render that instant.
    float minT = 0.f;
    float maxT = 1.f;

    /// An orthographic camera placed by a camera-to-world transform (looking along its -z, up its +y).
    void createOrtho(const AnimatedType<AffineTm>& tm, float width);
    /// A perspective camera placed by a camera-to-world transform (looking along its -z, up its +y).
    void createPerspective(const AnimatedType<AffineTm>& tm, const AnimatedType<float>& fov);
    /// A perspective camera at origin looking at target, roll giving its up direction.
    void createPerspective(const AnimatedType<Pos>& origin, const AnimatedType<Pos>& target,
                           const AnimatedType<Dir>& roll, const AnimatedType<float>& fov, Chirality chirality);

    /// The frame's aspect ratio to render with for an image of that size: the given one, else the
    /// image's widened by the share of the frame the region shows.
    float renderAspectRatio(Pixel imageSize) const;

    bool operator==(const CameraData&) const = default;
};

} // namespace Brivel::Halvet
