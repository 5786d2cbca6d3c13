/*
 * Reads the scene's camera element into a working copy of the core's camera and writes the copy
 * back once everything has been read. The class attribute picks the list of permitted children and
 * the reader that fills in placement and lens. A default focus distance is then worked out from
 * the placement, and the optional properties are read last so that they can replace defaults.
 * Values that accompany an animated placement are repeated to its number of samples.
 */
#include <algorithm>
#include <cmath>

#include "Brivel/Exception.h"
#include "Context.h"
#include "HalvetCore/CameraData.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/Scene.h"
#include "parsers/AnimatedValues.h"
#include "parsers/CameraImage.h"
#include "parsers/ParserUtilities.h"
#include "parsers/ScnParserXml.h"

namespace Brivel::Halvet {

using namespace XmlKind;

namespace {

// The numbers are cast straight to CameraType and compared with the CAMERA_ constants, so a row
// must keep the number of its enumerator.
constexpr EnumItem CAMERA_TYPES[] = {{0, "ortho"},   {1, "perspective"}, {2, "spherical"},  {3, "cylindrical"},
                                     {4, "cubemap"}, {5, "fisheye"},     {6, "bakeTexture"}};
// The numbers are cast to FisheyeLensFormat in readFisheye, so they have to follow that
// enumeration.
constexpr EnumItem FISHEYE_FORMATS[] = {{0, "circular"}, {1, "cropped"}, {2, "fullframe"}, {3, "manual"}};

constexpr float TWO_PI = 6.2831855f;
constexpr float FISHEYE_MAX_FOV = 6.2657318f; // 359 degrees

/// A single value as an animated one of the placement's sample count: n equal samples, or static.
template <class T> AnimatedType<T> spread(const T& v, int n) {
    AnimatedType<T> r(v);
    // With n = 3 the samples become v, v, v, which gives the value as many samples as the
    // placement it belongs to. Below 2 the value counts as static and no samples are assigned.
    if (n >= 2) r.samples.assign(std::size_t(n), v);
    return r;
}

// Once a vr element is given, the eye separation is the one value it must contain; the other two
// keep what the camera already holds when they are absent.
const Stack<AllowedChild> VR_CHILDREN = {
    {"eyeSeparation", 1, 1, TEXT_PRESENT | FLOAT},
    {"frontOffset", 0, 1, TEXT_PRESENT | FLOAT},
    {"convergenceDistance", 0, 1, TEXT_PRESENT | FLOAT},
};

void readVr(const XmlValidator& validator, const XmlReaderNode& vr, CameraData& camera) {
    validator.validateChildren(vr, VR_CHILDREN);
    // The presence of the vr element is what switches stereo on; no value inside it can switch it
    // off.
    camera.stereoEnabled = true;
    tryGetValue<float>(vr.getChild("eyeSeparation"), camera.eyeSeparation);
    tryGetValue<float>(vr.getChild("frontOffset"), camera.frontOffset);
    tryGetValue<float>(vr.getChild("convergenceDistance"), camera.convergenceDistance);
}

/// origin, target and roll read straight into the camera; the first that does not read fails.
void readOriginTargetRoll(const XmlValidator& validator, const XmlReaderNode& node, CameraData& camera) {
    if (!tryGetValue(node.getChild("origin"), camera.origin))
        validator.fail(node, "Invalid/missing camera origin definition");
    if (!tryGetValue(node.getChild("target"), camera.target))
        validator.fail(node, "Invalid/missing camera target definition");
    if (!tryGetValue(node.getChild("roll"), camera.roll))
        validator.fail(node, "Invalid/missing camera roll definition");
}

/// A float child, or the fallback when it is absent or does not read.
float floatOr(const XmlReaderNode* node, float fallback) {
    float v = fallback;
    // A failed read may already have changed v, so the fallback is returned explicitly and not
    // whatever v holds.
    return tryGetValue<float>(node, v) ? v : fallback;
}

AnimatedType<AffineTm> readTm(const XmlValidator& validator, const XmlReaderNode& tmNode) {
    AnimatedType<AffineTm> tm;
    // The pointer is never null here, so a failure means that the text does not read as a matrix.
    if (!tryGetValue(&tmNode, tm)) validator.fail(tmNode, "Invalid camera TM definition");
    return tm;
}

// Placement comes either from a tm matrix or from origin, target and roll. The matrix wins when
// both are present, and the other three are then not looked at.
void readOrtho(const XmlValidator& validator, const XmlReaderNode& node, CameraData& camera) {
    const float width = floatOr(node.getChild("width"), 0.f);
    if (const auto* tmNode = node.getChild("tm")) {
        camera.createOrtho(readTm(validator, *tmNode), width);
        return;
    }
    readOriginTargetRoll(validator, node, camera);
    // The width is a single number in the file, so it is repeated to the sample count of the
    // origin that has just been read; this has to come after readOriginTargetRoll.
    camera.orthoWidth = spread(width, camera.origin.count());
}

// Accepts three forms of placement, tried in this order: a tm matrix, then origin and target with
// a roll, then origin and target with explicit xVect and yVect. The first form found decides, and
// children of the later forms are ignored. The child list marks all of these as optional, so the
// check that one form is complete is made here.
void readPerspective(const XmlValidator& validator, const XmlReaderNode& node, CameraData& camera) {
    // The file gives degrees and the camera holds radians: 90 becomes about 1.571. An absent or
    // unreadable fov gives 0.
    const float fov = floatOr(node.getChild("fov"), 0.f) * DEG_TO_RAD;
    // Read ahead of the placement because two of the three placement forms return early.
    if (const auto* vr = node.getChild("vr")) readVr(validator, *vr, camera);
    if (const auto* tmNode = node.getChild("tm")) {
        const AnimatedType<AffineTm> tm = readTm(validator, *tmNode);
        camera.createPerspective(tm, spread(fov, tm.count()));
        return;
    }
    if (!tryGetValue(node.getChild("origin"), camera.origin) || !tryGetValue(node.getChild("target"), camera.target))
        validator.fail(node, "Invalid/missing camera target or roll definition");
    // The origin's sample count sets the length of the field of view, and of the roll when that is
    // not read from the file.
    const int n = camera.origin.count();
    if (const auto* rollNode = node.getChild("roll")) {
        AnimatedType<Dir> roll;
        if (!tryGetValue(rollNode, roll)) validator.fail(*rollNode, "Invalid camera roll definition");
        // Origin and target are copied out first, so that createPerspective does not get
        // references to the fields of the very camera it is called on.
        const AnimatedType<Pos> origin = camera.origin;
        const AnimatedType<Pos> target = camera.target;
        camera.createPerspective(origin, target, roll, spread(fov, n), 0);
        return;
    }
    // Without a roll the image axes must be given outright, and both of them are needed.
    if (!tryGetValue(node.getChild("xVect"), camera.xVect) || !tryGetValue(node.getChild("yVect"), camera.yVect))
        validator.fail(node, "Invalid/missing camera xVect/yVect definition");
    camera.fov = spread(fov, n);
    // No roll was given, so the value already in the camera is kept and its samples are rebuilt to
    // match the new origin; samples left from an earlier placement would have the wrong count.
    camera.roll = spread(camera.roll.value, n);
}

// Placement comes first, then the lens. The mapping factor has to be read before the field of
// view, because it sets the largest angle the field of view may take.
void readFisheye(const XmlValidator& validator, const XmlReaderNode& node, CameraData& camera) {
    readOriginTargetRoll(validator, node, camera);
    tryGetValue<float>(node.getChild("mappingFactor"), camera.fisheyeMappingFactor);
    float fovDegrees = 0.f;
    if (tryGetValue<float>(node.getChild("fov"), fovDegrees)) {
        const float r = fovDegrees * DEG_TO_RAD;
        const float m = camera.fisheyeMappingFactor;
        float limit = TWO_PI;
        // The cap depends on the mapping factor m. With m = 1 it is PI, so a fov of 200 degrees is
        // cut to 180. With m = 0.5, PI / m is a full turn and the 359 degree bound applies
        // instead. With m = -0.5 the cap is the full turn. Factors within 0.000001 of zero skip
        // the division and also get the full turn.
        if (m > 0.000001f)
            limit = std::min(FISHEYE_MAX_FOV, PI / m);
        else if (m < -0.000001f)
            limit = std::min(TWO_PI, -PI / m);
        // Reached only when fov reads; otherwise the camera keeps the field of view it had.
        camera.fisheyeFov.setStatic(std::min(r, limit));
    }
    tryGetValue<bool>(node.getChild("clampToFov"), camera.fisheyeClampToFov);
    String format;
    if (tryGetValue<String>(node.getChild("format"), format)) {
        // The match is exact, including case. An absent format keeps the current one, while an
        // unknown one ends the reading.
        const auto value = findKeyword(FISHEYE_FORMATS, format);
        if (!value) validator.fail(node, "Invalid fisheye camera format '" + format + "'");
        camera.fisheyeFormat = FisheyeLensFormat(*value);
    }
    // One variable serves both reads: each result is used only if its own read succeeds, so
    // nothing left from the first can reach the second.
    float v = 0.f;
    if (tryGetValue<float>(node.getChild("sensorWidth"), v)) camera.fisheyeSensorWidth.setStatic(v);
    if (tryGetValue<float>(node.getChild("focalLength"), v)) camera.fisheyeFocalLength.setStatic(v);
    if (const auto* vr = node.getChild("vr")) readVr(validator, *vr, camera);
}

// Lists the children a camera class permits beyond those parseCamera adds itself, such as minT,
// region and vr. An entry with a minimum of 1 is required. A new child must be listed here or
// there before a reader can see it, because validation comes first.
Stack<AllowedChild> classChildren(int type) {
    const AllowedChild origin{"origin", 1, 1, 0}, target{"target", 1, 1, 0}, roll{"roll", 1, 1, 0};
    switch (type) {
    case CAMERA_ORTHO:
        // Placement is optional in this list because tm can stand in for origin, target and roll;
        // readOrtho checks that one of the two is there.
        return {{"origin", 0, 1, 0},
                {"target", 0, 1, 0},
                {"roll", 0, 1, 0},
                {"tm", 0, 1, 0},
                {"width", 1, 1, TEXT_PRESENT | FLOAT}};
    case CAMERA_PERSPECTIVE:
        // The placement children are optional for the same reason as above, and readPerspective
        // checks their combinations. The depth of field, bokeh, lens and distortion entries appear
        // for this class alone.
        return {{"fov", 0, 1, TEXT_PRESENT | FLOAT},
                {"width", 0, 1, TEXT_PRESENT | FLOAT},
                {"fStop", 0, 1, TEXT_PRESENT | FLOAT},
                {"filmWidth", 0, 1, TEXT_PRESENT | FLOAT},
                {"focalDist", 0, 1, TEXT_PRESENT | FLOAT},
                {"focalLengthForDof", 0, 1, TEXT_PRESENT | FLOAT},
                {"bokehPolygonal", 0, 1, CHILDREN},
                {"bokehShape", 0, 1, CHILDREN},
                {"lens", 0, 1, CHILDREN},
                {"origin", 0, 1, 0},
                {"target", 0, 1, 0},
                {"roll", 0, 1, 0},
                {"tm", 0, 1, 0},
                {"xVect", 0, 1, 0},
                {"yVect", 0, 1, 0},
                {"distortion", 0, 1, CHILDREN}};
    case CAMERA_SPHERICAL:
    case CAMERA_CUBEMAP: return {origin, target, roll};
    case CAMERA_CYLINDRICAL: return {origin, target, roll, {"height", 1, 1, TEXT_PRESENT | FLOAT}};
    case CAMERA_FISHEYE:
        return {origin,
                target,
                roll,
                {"fov", 0, 1, TEXT_PRESENT | FLOAT},
                {"clampToFov", 0, 1, TEXT_PRESENT | BOOLEAN},
                {"mappingFactor", 0, 1, TEXT_PRESENT | FLOAT},
                {"format", 0, 1, TEXT_PRESENT | TEXT},
                {"sensorWidth", 0, 1, TEXT_PRESENT | FLOAT},
                {"focalLength", 0, 1, TEXT_PRESENT | FLOAT}};
    // parseCamera refuses other types before it asks for their children.
    default: return {};
    }
}

/// The default focus distance: a third of the camera's mid-shutter position's absolute coordinates,
/// at least 10.
void setDefaultFocus(CameraData& camera) {
    const int n = camera.origin.count();
    Pos p = camera.origin.value;
    if (n >= 2) {
        // The middle of the shutter falls at (n - 1) / 2 on the sample axis. For n = 4, t is 1.5,
        // so samples 1 and 2 are mixed half and half; for n = 3, t is 1 and sample 1 counts fully.
        // Index i + 1 stays within the array for each n from 2 up.
        const float t = float(n - 1) * 0.5f;
        const int i = int(t);
        const float f = t - float(i);
        p = camera.origin.samples[std::size_t(i)] * (1.f - f) + camera.origin.samples[std::size_t(i + 1)] * f;
    }
    // A position of 30, -60, 0 gives 90 / 3 = 30, while 3, 3, 3 gives 3 and is raised to 10.
    const float d = std::max(10.f, (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z)) / 3.f);
    camera.focusDistance = spread(d, n);
    camera.focusDistance.value = d;
}

} // namespace

// Validation goes from the class attribute to the list of children that the class allows, and only
// then are values read. The readers can therefore count on required children being present, though
// not on their text being readable.
void ScnParserXml::parseCamera(const XmlValidator& validator, const XmlReaderNode& node) {
    IRenderingCore& core = *mContext->core;
    // This is a copy. The scene's own camera changes only in the last statement, so a reading that
    // fails midway leaves it as it was. Settings the file does not mention carry over from the
    // scene's camera.
    CameraData camera = core.getScene()->getCamera();
    const Pixel resolution = core.getFrameBuffer()->getResolution();
    // Both sides are converted before dividing to avoid integer division: 1920 by 1080 gives about
    // 1.78. A region may replace this value later.
    camera.aspectRatio = float(resolution.x) / float(resolution.y);
    camera.orthoWidthSet = true;

    String className;
    // Checked ahead of the validator so that a missing class gets its own message.
    if (!node.tryGetAttribute("class", className)) validator.fail(node, "Required attribute 'class' not found");
    validator.validateAttributes(node, {{"class", REQUIRED | TEXT}});
    validator.validateNode(node, CHILDREN);

    // A name that is not in the table becomes CAMERA_UNKNOWN and is refused by the range check
    // below.
    const int type = int(findKeyword(CAMERA_TYPES, className).value_or(CAMERA_UNKNOWN));
    camera.type = CameraType(type);
    Stack<AllowedChild> allowed = {
        {"minT", 0, 1, TEXT_PRESENT | FLOAT}, {"maxT", 0, 1, TEXT_PRESENT | FLOAT}, {"region", 0, 1, CHILDREN}};
    // Stereo is limited to these four types; in an orthographic or cylindrical camera a vr element
    // does not pass validation.
    if (type == CAMERA_PERSPECTIVE || type == CAMERA_SPHERICAL || type == CAMERA_CUBEMAP || type == CAMERA_FISHEYE)
        allowed.push_back({"vr", 0, 1, CHILDREN});
    // Placed before the children are validated, so that a wrong class is reported by name and not
    // through children it does not know.
    if (type < CAMERA_ORTHO || type > CAMERA_FISHEYE) validator.fail(node, "Invalid Camera type '" + className + "'");
    for (auto& entry : classChildren(type)) allowed.push_back(std::move(entry));
    validator.validateChildren(node, allowed);

    switch (type) {
    case CAMERA_ORTHO: readOrtho(validator, node, camera); break;
    case CAMERA_PERSPECTIVE: readPerspective(validator, node, camera); break;
    // These three share the placement by origin, target and roll. The cylindrical one then takes a
    // height, the other two an optional vr.
    case CAMERA_SPHERICAL:
    case CAMERA_CUBEMAP:
    case CAMERA_CYLINDRICAL:
        readOriginTargetRoll(validator, node, camera);
        if (type == CAMERA_CYLINDRICAL)
            tryGetValue<float>(node.getChild("height"), camera.cylindricalHeight);
        else if (const auto* vr = node.getChild("vr"))
            readVr(validator, *vr, camera);
        break;
    case CAMERA_FISHEYE: readFisheye(validator, node, camera); break;
    default: break;
    }
    // Needs the origin that the class readers have filled in, and must come before the common
    // properties, where an explicit focalDist overwrites the default.
    setDefaultFocus(camera);
    parseCommonCameraProperties(node, camera, validator);
    core.getScene()->getCamera() = camera;
}

// Runs after parseCamera has validated the children, so a property that the class does not permit
// cannot turn up here, and its loop simply finds nothing. Depth of field is switched on by the
// presence of fStop, filmWidth or focalDist.
void ScnParserXml::parseCommonCameraProperties(const XmlReaderNode& node, CameraData& camera,
                                               const XmlValidator& validator) {
    for (const auto* c : node.getAllChildren("fStop")) {
        tryGetValue<float>(c, camera.fStop);
        camera.dofEnabled = true;
    }
    for (const auto* c : node.getAllChildren("filmWidth")) {
        tryGetValue<float>(c, camera.filmWidth);
        camera.dofEnabled = true;
    }
    for (const auto* c : node.getAllChildren("focalDist")) {
        // An explicit focus holds for the whole shutter interval, also for a moving camera.
        float d = 0.f;
        if (tryGetValue<float>(c, d)) {
            camera.focusDistance.value = d;
            // The number of samples set by setDefaultFocus is kept; only their contents change.
            std::fill(camera.focusDistance.samples.begin(), camera.focusDistance.samples.end(), d);
        }
        camera.dofEnabled = true;
    }
    // Unlike the three properties above, this one does not switch depth of field on by itself.
    for (const auto* c : node.getAllChildren("focalLengthForDof")) {
        float f = 0.f;
        if (tryGetValue<float>(c, f)) camera.focalLengthForDof = AnimatedType<float>(f);
    }
    for (const auto* c : node.getAllChildren("minT")) tryGetValue<float>(c, camera.minT);
    for (const auto* c : node.getAllChildren("maxT")) tryGetValue<float>(c, camera.maxT);

    for (const auto* region : node.getAllChildren("region")) {
        validator.validateChildren(*region, {{"startX", 1, 1, TEXT_PRESENT | FLOAT},
                                             {"startY", 1, 1, TEXT_PRESENT | FLOAT},
                                             {"endX", 1, 1, TEXT_PRESENT | FLOAT},
                                             {"endY", 1, 1, TEXT_PRESENT | FLOAT},
                                             {"originalAspectRatio", 0, 1, FLOAT}});
        validator.validateNode(*region, CHILDREN | NO_ATTRIBUTES);
        tryGetValue<float>(region->getChild("startX"), camera.regionStart.x);
        tryGetValue<float>(region->getChild("startY"), camera.regionStart.y);
        tryGetValue<float>(region->getChild("endX"), camera.regionEnd.x);
        tryGetValue<float>(region->getChild("endY"), camera.regionEnd.y);
        float aspect = 0.f;
        // When this value does not read, the ratio taken from the frame buffer stays and is not
        // marked as given.
        if (tryGetValue<float>(region->getChild("originalAspectRatio"), aspect)) {
            camera.aspectRatio = aspect;
            camera.aspectRatioGiven = true;
        }
    }
    // Kind 1 is the polygonal shape. It is handled before bokehShape, so when a camera has both,
    // the image decides.
    for (const auto* bokeh : node.getAllChildren("bokehPolygonal")) {
        camera.bokehKind = 1;
        validator.validateChildren(
            *bokeh, {{"blades", 1, 1, TEXT_PRESENT | INTEGER}, {"rotation", 1, 1, TEXT_PRESENT | FLOAT}});
        validator.validateNode(*bokeh, CHILDREN | NO_ATTRIBUTES);
        tryGetValue<int>(bokeh->getChild("blades"), camera.bokehBlades);
        tryGetValue<float>(bokeh->getChild("rotation"), camera.bokehRotation);
    }
    for (const auto* shape : node.getAllChildren("bokehShape")) {
        validator.validateChildren(*shape, {{"texture", 1, 1, TEXT_PRESENT | TEXT}});
        validator.validateNode(*shape, CHILDREN | NO_ATTRIBUTES);
        // Kind 2 is set only once the image has loaded; otherwise a polygonal shape read just
        // before stays in force.
        if (readCameraImage(shape->getChild("texture"), camera.bokehShape)) camera.bokehKind = 2;
    }
    for (const auto* lens : node.getAllChildren("lens")) {
        validator.validateChildren(*lens, {{"centerBias", 1, 1, TEXT_PRESENT | FLOAT},
                                           {"vignetting", 1, 1, TEXT_PRESENT | FLOAT},
                                           {"anamorphic", 1, 1, TEXT_PRESENT | FLOAT}});
        validator.validateNode(*lens, CHILDREN | NO_ATTRIBUTES);
        tryGetValue<float>(lens->getChild("centerBias"), camera.lensCenterBias);
        tryGetValue<float>(lens->getChild("vignetting"), camera.lensVignetting);
        tryGetValue<float>(lens->getChild("anamorphic"), camera.lensAnamorphic);
    }
    for (const auto* distortion : node.getAllChildren("distortion")) {
        validator.validateChildren(
            *distortion, {{"cubicAmount", 0, 1, TEXT_PRESENT | FLOAT}, {"texture", 0, 1, TEXT_PRESENT | TEXT}});
        validator.validateNode(*distortion, CHILDREN | NO_ATTRIBUTES);
        // The cubic amount selects kind 1 and a loaded texture then selects kind 2, so the texture
        // wins when both are given. If the texture is absent or does not decode, the cubic
        // distortion remains.
        if (tryGetValue<float>(distortion->getChild("cubicAmount"), camera.distortionAmount)) camera.distortionKind = 1;
        if (readCameraImage(distortion->getChild("texture"), camera.distortionImage)) camera.distortionKind = 2;
    }
}

// Returns true only when the image has been loaded into the target. The callers change their kind
// on true alone, so an image that does not decode is reported and otherwise has no effect on the
// choice.
bool ScnParserXml::readCameraImage(const XmlReaderNode* textureNode, CameraImage& target) {
    String path;
    // An absent element also ends here, which lets callers pass the result of getChild unchecked
    // and makes the dereferences of textureNode further down valid.
    if (!tryGetValue<String>(textureNode, path)) return false;
    const Io::Path file(path);
    // A file that cannot be opened ends the reading with the file system's message.
    auto stream = vfs->open(file);
    String error;
    if (!loadCameraImage(*stream, file, target, error)) {
        generalError(false, "The image '" + file.genericStr() + "' of '" + textureNode->getParent()->getName() +
                                "' (line " + String::number((long long)textureNode->getLine()) +
                                ") does not decode and is not used: " + error);
        return false;
    }
    return true;
}

} // namespace Brivel::Halvet
