/*
 * Reads small scenes with a single camera element and compares the resulting camera record, or the
 * error message, with tables of expected values. readCamera sets the image size first, then
 * parses, then copies the record and the log, so that a test can look at them after the run is
 * gone; tests that need files on disk or the state before the read drive a SceneRun themselves.
 * The cases cover the camera classes and their placement, values sampled over the shutter,
 * defaults, depth of field, lens images and the position an error points to.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/SceneFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::contains;
using halvet_test::SceneRun;
using halvet_test::startsWith;

namespace {

// A complete static placement, five units up the z axis and looking at the origin. Cases that test
// something else use it so that the placement cannot be what fails.
const std::string PLACED = "<origin>0 0 5</origin><target>0 0 0</target><roll>0 1 0</roll>";

std::string cameraScene(const std::string& camera) { return "<scene>\n" + camera + "\n</scene>"; }

// Writes n as the samples attribute without counting the sample elements in inner, so the caller
// has to keep the two in step.
std::string sampled(const char* outer, const std::string& inner, int n) {
    return std::string("<") + outer + "><animatedXyz samples='" + std::to_string(n) + "'>" + inner +
           "</animatedXyz></" + outer + ">";
}

/// Reads a camera element; the message raised ("" when it read) and the camera record afterwards.
struct CameraRead {
    std::string message;
    CameraData camera;
    std::string log;
};

CameraRead readCamera(const std::string& camera, Pixel size = {640, 480}) {
    SceneRun run;
    // Has to come before the read, because the camera's aspect ratio is taken from the image size
    // while the scene is parsed.
    run.core().frameBuffer().setResolution(size, {0, 0}, size);
    CameraRead r;
    r.message = run.read(cameraScene(camera));
    // Copied even when the read failed, so the message must be checked before the record is relied
    // on.
    r.camera = run.scene().getCamera();
    r.log = run.logger->allMessages();
    return r;
}

// Allows a small error because origin and target may have been computed from a transform instead
// of read as written.
void expectPos(const Pos& got, const Pos& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

} // namespace

TEST(Camera, ClassesAndPlacements) {
    // Radians per degree: the scene gives angles in degrees and the record holds radians.
    const float deg = 0.017453292f;
    struct Case {
        std::string xml;
        CameraType type;
        Pos origin;
        Pos target;
        Dir roll;
        float fov;
    };
    // In a transform the last column is the origin, the second column the roll, and the target
    // lies one unit against the third column. For the ortho row the origin is (0, 0, 7) and the
    // third column (0, -1, 0), so the target is (0, 1, 7) and the roll (0, 0, 1).
    const Case cases[] = {
        {"<camera class='perspective'><fov>90</fov>" + PLACED + "</camera>",
         CAMERA_PERSPECTIVE,
         {0, 0, 5},
         {0, 0, 0},
         {0, 1, 0},
         90 * deg},
        // The transform wins over origin/target/roll: camera-to-world, looking along its -z.
        {"<camera class='perspective'><fov>30</fov>" + PLACED + "<tm>1 0 0 1  0 1 0 2  0 0 1 3</tm></camera>",
         CAMERA_PERSPECTIVE,
         {1, 2, 3},
         {1, 2, 2},
         {0, 1, 0},
         30 * deg},
        {"<camera class='perspective'><origin>1 1 1</origin><target>0 0 0</target><xVect>1 0 0</xVect><yVect>0 0 "
         "1</yVect></camera>",
         CAMERA_PERSPECTIVE,
         {1, 1, 1},
         {0, 0, 0},
         {0, 1, 0},
         0.f},
        {"<camera class='ortho'><width>4</width>" + PLACED + "</camera>",
         CAMERA_ORTHO,
         {0, 0, 5},
         {0, 0, 0},
         {0, 1, 0},
         45 * deg},
        {"<camera class='ortho'><width>4</width><tm>1 0 0 0  0 0 -1 0  0 1 0 7</tm></camera>",
         CAMERA_ORTHO,
         {0, 0, 7},
         {0, 1, 7},
         {0, 0, 1},
         45 * deg},
        {"<camera class='spherical'>" + PLACED + "</camera>",
         CAMERA_SPHERICAL,
         {0, 0, 5},
         {0, 0, 0},
         {0, 1, 0},
         45 * deg},
        {"<camera class='cubemap'>" + PLACED + "</camera>", CAMERA_CUBEMAP, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45 * deg},
        {"<camera class='cylindrical'><height>2</height>" + PLACED + "</camera>",
         CAMERA_CYLINDRICAL,
         {0, 0, 5},
         {0, 0, 0},
         {0, 1, 0},
         45 * deg},
        {"<camera class='fisheye'>" + PLACED + "</camera>", CAMERA_FISHEYE, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45 * deg},
    };
    // An untouched record, the source of the expected defaults.
    const CameraData fresh;
    for (const auto& c : cases) {
        const CameraRead r = readCamera(c.xml);
        ASSERT_EQ(r.message, "") << c.xml;
        EXPECT_EQ(r.camera.type, c.type) << c.xml;
        expectPos(r.camera.origin.value, c.origin, c.xml + " origin");
        expectPos(r.camera.target.value, c.target, c.xml + " target");
        expectPos(toPos(r.camera.roll.value), toPos(c.roll), c.xml + " roll");
        // The table's fov counts for perspective cameras only; the others must keep the default
        // angle. The perspective case without a fov element expects 0, not that default.
        EXPECT_FLOAT_EQ(r.camera.fov.value, c.type == CAMERA_PERSPECTIVE ? c.fov : fresh.fov.value) << c.xml;
        // 640 by 480, the size readCamera sets when none is given.
        EXPECT_FLOAT_EQ(r.camera.aspectRatio, 1.3333334f);
        EXPECT_TRUE(r.camera.orthoWidthSet);
        // No case has a region with an original aspect ratio, the element that
        // RegionAndAspectRatio uses to fix the ratio.
        EXPECT_FALSE(r.camera.aspectRatioGiven);
    }
    // The width and height of these two classes have no column in the table, so they are read
    // again here.
    EXPECT_EQ(readCamera("<camera class='ortho'><width>4</width>" + PLACED + "</camera>").camera.orthoWidth.value, 4.f);
    EXPECT_EQ(
        readCamera("<camera class='cylindrical'><height>2</height>" + PLACED + "</camera>").camera.cylindricalHeight,
        2.f);
    // A placement by xVect and yVect must store both vectors, while the case in the table above
    // expects the roll to stay (0, 1, 0).
    const CameraRead xy = readCamera("<camera class='perspective'><origin>1 1 1</origin><target>0 0 0</target><xVect>1 "
                                     "0 0</xVect><yVect>0 0 1</yVect></camera>");
    EXPECT_EQ(xy.camera.xVect.value, Dir(1, 0, 0));
    EXPECT_EQ(xy.camera.yVect.value, Dir(0, 0, 1));
}

TEST(Camera, Failures) {
    struct Case {
        std::string xml;
        std::string message; // prefix
        std::string element; // where it points
    };
    // The class decides the wording. Ortho names the first of origin, target and roll that does
    // not read. Perspective asks for a target or roll and, once it has a target without a roll,
    // for the pair xVect and yVect. Class names are matched with their case, so 'Perspective' is
    // refused.
    const Case cases[] = {
        {"<camera><fov>45</fov></camera>", "Required attribute 'class' not found", "camera"},
        {"<camera class='perspective' name='x'>" + PLACED + "</camera>", "Unexpected attribute 'name'", "camera"},
        {"<camera class='bakeTexture'/>", "Invalid Camera type 'bakeTexture'", "camera"},
        {"<camera class='Perspective'>" + PLACED + "</camera>", "Invalid Camera type 'Perspective'", "camera"},
        {"<camera class='perspective'><tm>1 0 0</tm></camera>", "Invalid camera TM definition", "tm"},
        {"<camera class='ortho'><width>1</width><tm>x</tm></camera>", "Invalid camera TM definition", "tm"},
        {"<camera class='ortho'><width>1</width></camera>", "Invalid/missing camera origin definition", "camera"},
        {"<camera class='ortho'><width>1</width><origin>0 0 1</origin></camera>",
         "Invalid/missing camera target definition", "camera"},
        {"<camera class='ortho'><width>1</width><origin>0 0 1</origin><target>0 0 0</target><roll>up</roll></camera>",
         "Invalid/missing camera roll definition", "camera"},
        {"<camera class='ortho'>" + PLACED + "</camera>", "Element 'camera' must have a child 'width'", "camera"},
        {"<camera class='ortho'><width>1</width>" + PLACED + "<vr><eyeSeparation>1</eyeSeparation></vr></camera>",
         "Unexpected element 'vr'", "vr"},
        {"<camera class='cylindrical'><height>1</height>" + PLACED +
             "<vr><eyeSeparation>1</eyeSeparation></vr></camera>",
         "Unexpected element 'vr'", "vr"},
        {"<camera class='perspective'/>", "Invalid/missing camera target or roll definition", "camera"},
        {"<camera class='perspective'><origin>0 0 1</origin></camera>",
         "Invalid/missing camera target or roll definition", "camera"},
        {"<camera class='perspective'><origin>0 0 1</origin><target>0 0 0</target></camera>",
         "Invalid/missing camera xVect/yVect definition", "camera"},
        {"<camera class='perspective'><origin>0 0 1</origin><target>0 0 0</target><xVect>1 0 0</xVect></camera>",
         "Invalid/missing camera xVect/yVect definition", "camera"},
        {"<camera class='perspective'><origin>0 0 1</origin><target>0 0 0</target><roll>0 1</roll></camera>",
         "Invalid camera roll definition", "roll"},
        {"<camera class='fisheye'>" + PLACED + "<format>round</format></camera>",
         "Invalid fisheye camera format 'round'", "camera"},
        {"<camera class='perspective'>" + PLACED + "<vr><frontOffset>1</frontOffset></vr></camera>",
         "Element 'vr' must have a child 'eyeSeparation'", "vr"},
        {"<camera class='perspective'>" + PLACED + "<height>1</height></camera>", "Unexpected element 'height'",
         "height"},
        // Placements that do not read fail instead of keeping the previous values.
        {"<camera class='spherical'><origin>0 0</origin><target>0 0 0</target><roll>0 1 0</roll></camera>",
         "Invalid/missing camera origin definition", "camera"},
        {"<camera class='cubemap'><origin>0 0 1</origin><target>a b c</target><roll>0 1 0</roll></camera>",
         "Invalid/missing camera target definition", "camera"},
        {"<camera class='cylindrical'><height>1</height><origin>0 0 1</origin><target>0 0 0</target><roll>0 1 0 "
         "1</roll></camera>",
         "Invalid/missing camera roll definition", "camera"},
        {"<camera class='fisheye'><origin>0 0 1</origin><target>0 0 0</target><roll><a/><b/></roll></camera>",
         "Invalid/missing camera roll definition", "camera"},
        {"<camera class='spherical'><origin>0 0 1</origin><roll>0 1 0</roll></camera>",
         "Element 'camera' must have a child 'target'", "camera"},
    };
    for (const auto& c : cases) {
        SceneRun run;
        CameraData& record = run.scene().getCamera();
        // Values that differ from the defaults, so that a failing read which resets the record is
        // caught as well as one that half fills it.
        record.fov.value = 0.5f;
        record.origin.value = Pos(7, 7, 7);
        // A copy, because record refers to the scene's own camera and would change along with it.
        const CameraData before = record;
        const std::string msg = run.read(cameraScene(c.xml));
        EXPECT_TRUE(startsWith(msg, c.message)) << c.xml << "\n-> " << msg;
        // The element named is the one at fault where it exists, such as 'roll' or 'vr', and the
        // camera when a child is missing.
        EXPECT_TRUE(contains(msg, "element '" + c.element + "', line 2")) << msg;
        // A failing camera leaves the core's record as it was.
        EXPECT_TRUE(run.scene().getCamera() == before) << c.xml;
    }
}

// When the origin has samples, values given once are repeated for each of them: a fov of 60
// degrees becomes three samples of about 1.047.
TEST(Camera, SampledPlacementSpreadsTheSingleValues) {
    const std::string origin =
        sampled("origin", "<sample>0 0 0</sample><sample>30 0 0</sample><sample>90 0 0</sample>", 3);
    const std::string target = "<target>0 0 -1</target>";
    struct Case {
        std::string xml;
        // Selects which field must have been spread, since an ortho camera has its width in place
        // of an angle.
        bool fovSampled; // the perspective fov, else the ortho width
    };
    const Case cases[] = {
        {"<camera class='perspective'><fov>60</fov>" + origin + target + "<roll>0 1 0</roll></camera>", true},
        {"<camera class='perspective'><fov>60</fov>" + origin + target +
             "<xVect>1 0 0</xVect><yVect>0 1 0</yVect></camera>",
         true},
        {"<camera class='ortho'><width>3</width>" + origin + target + "<roll>0 1 0</roll></camera>", false},
    };
    for (const auto& c : cases) {
        const CameraRead r = readCamera(c.xml);
        ASSERT_EQ(r.message, "") << c.xml;
        ASSERT_EQ(r.camera.origin.count(), 3);
        // Both branches name members of r.camera, so this refers to the record and makes no copy.
        const AnimatedType<float>& spread = c.fovSampled ? r.camera.fov : r.camera.orthoWidth;
        const float want = c.fovSampled ? 60 * 0.017453292f : 3.f;
        ASSERT_EQ(spread.count(), 3) << c.xml;
        for (float v : spread.samples) EXPECT_FLOAT_EQ(v, want);
        // Mid-shutter position (30, 0, 0): focus 10.
        ASSERT_EQ(r.camera.focusDistance.count(), 3);
        for (float v : r.camera.focusDistance.samples) EXPECT_FLOAT_EQ(v, 10.f);
    }
    // The second case, placed by xVect and yVect without a roll element.
    const CameraRead xy = readCamera(cases[1].xml);
    ASSERT_EQ(xy.camera.roll.count(), 3); // its own static value, spread
}

// The expected focus is a third of |x| + |y| + |z| of the origin at mid-shutter: (30, -6, 0) gives
// 36 / 3 = 12, and samples at 0 and 90 meet at 45 and give 15. For (3, 3, 3) that would be 3, and
// 10 is expected instead.
TEST(Camera, DefaultFocusDistance) {
    struct Case {
        std::string origin;
        float focus;
        // 0 stands for a static value. A single sample also ends up static, as the last case
        // shows, and an element written <Sample> counts like <sample>.
        int samples;
    };
    const Case cases[] = {
        {"<origin>30 -6 0</origin>", 12.f, 0},
        {"<origin>3 3 3</origin>", 10.f, 0},
        {sampled("origin", "<sample>0 0 0</sample><Sample>90 0 0</Sample>", 2), 15.f, 2},
        {sampled("origin", "<sample>-60 0 0</sample>", 1), 20.f, 0},
    };
    for (const auto& c : cases) {
        const CameraRead r =
            readCamera("<camera class='spherical'>" + c.origin + "<target>0 0 0</target><roll>0 0 1</roll></camera>");
        ASSERT_EQ(r.message, "") << c.origin;
        EXPECT_FLOAT_EQ(r.camera.focusDistance.value, c.focus) << c.origin;
        ASSERT_EQ(r.camera.focusDistance.count(), c.samples) << c.origin;
        for (float v : r.camera.focusDistance.samples) EXPECT_FLOAT_EQ(v, c.focus);
    }
}

// The mapping factor limits the field of view: factor 1 cuts 270 degrees to 180, 0.5 cuts 400 to
// 359, 0 cuts 400 to 360, and -2 cuts 180 to 90. Without a factor, 100 degrees pass unchanged, and
// without a fov the default remains.
TEST(Camera, Fisheye) {
    struct Case {
        std::string children;
        float fov;
    };
    const float deg = 0.017453292f;
    const Case cases[] = {
        {"<mappingFactor>1</mappingFactor><fov>270</fov>", PI},
        {"<mappingFactor>0.5</mappingFactor><fov>400</fov>", 6.2657318f},
        {"<mappingFactor>0</mappingFactor><fov>400</fov>", 6.2831855f},
        {"<mappingFactor>-2</mappingFactor><fov>180</fov>", PI / 2},
        {"<fov>100</fov>", 100 * deg},
        {"", CameraData().fisheyeFov.value},
    };
    for (const auto& c : cases) {
        const CameraRead r = readCamera("<camera class='fisheye'>" + PLACED + c.children + "</camera>");
        ASSERT_EQ(r.message, "") << c.children;
        EXPECT_NEAR(r.camera.fisheyeFov.value, c.fov, 1e-6) << c.children;
        // The angle stays a single value; PLACED has no samples that it could be spread over.
        EXPECT_TRUE(r.camera.fisheyeFov.isStatic());
    }
    const CameraRead r =
        readCamera("<camera class='fisheye'>" + PLACED +
                   "<clampToFov>false</clampToFov><format>fullframe</format><sensorWidth>24</sensorWidth>"
                   "<focalLength>8</focalLength><vr><eyeSeparation>0.1</eyeSeparation><frontOffset>0.2</frontOffset>"
                   "<convergenceDistance>3</convergenceDistance></vr></camera>");
    ASSERT_EQ(r.message, "");
    EXPECT_FALSE(r.camera.fisheyeClampToFov);
    EXPECT_EQ(r.camera.fisheyeFormat, FISHEYE_FULLFRAME);
    EXPECT_EQ(r.camera.fisheyeSensorWidth.value, 24.f);
    EXPECT_EQ(r.camera.fisheyeFocalLength.value, 8.f);
    // Nothing in the XML switches stereo on by name; the vr element being there does it.
    EXPECT_TRUE(r.camera.stereoEnabled);
    EXPECT_FLOAT_EQ(r.camera.eyeSeparation, 0.1f);
    EXPECT_FLOAT_EQ(r.camera.frontOffset, 0.2f);
    EXPECT_FLOAT_EQ(r.camera.convergenceDistance, 3.f);
}

TEST(Camera, CommonProperties) {
    const std::string origin2 = sampled("origin", "<sample>0 0 0</sample><sample>90 0 0</sample>", 2);
    // Left open on purpose: each use adds an origin, further children and the closing tag.
    const std::string perspective = "<camera class='perspective'><target>0 0 0</target><roll>0 1 0</roll>";
    {
        // Without any optional child the record must equal a new one in these fields, and depth of
        // field stays off.
        const CameraData fresh;
        const CameraRead r = readCamera(perspective + "<origin>0 0 5</origin></camera>");
        ASSERT_EQ(r.message, "");
        EXPECT_FALSE(r.camera.dofEnabled);
        EXPECT_EQ(r.camera.fStop, fresh.fStop);
        EXPECT_EQ(r.camera.bokehKind, fresh.bokehKind);
        EXPECT_FALSE(r.camera.focalLengthForDof.has_value());
        EXPECT_EQ(r.camera.regionEnd, fresh.regionEnd);
    }
    {
        const CameraRead r = readCamera(
            perspective + origin2 +
            "<fStop>2.8</fStop><filmWidth>24</filmWidth><focalDist>4</focalDist>"
            "<focalLengthForDof>35</focalLengthForDof><minT>0.25</minT><maxT>0.75</maxT>"
            "<lens><centerBias>0.5</centerBias><vignetting>0.3</vignetting><anamorphic>0.1</anamorphic></lens>"
            "<bokehPolygonal><blades>5</blades><rotation>30</rotation></bokehPolygonal></camera>");
        ASSERT_EQ(r.message, "");
        EXPECT_TRUE(r.camera.dofEnabled);
        EXPECT_FLOAT_EQ(r.camera.fStop, 2.8f);
        EXPECT_FLOAT_EQ(r.camera.filmWidth, 24.f);
        // An explicit focus replaces the default for the whole shutter, samples included.
        EXPECT_EQ(r.camera.focusDistance.value, 4.f);
        ASSERT_EQ(r.camera.focusDistance.count(), 2);
        EXPECT_EQ(r.camera.focusDistance.samples[0], 4.f);
        EXPECT_EQ(r.camera.focusDistance.samples[1], 4.f);
        ASSERT_TRUE(r.camera.focalLengthForDof.has_value());
        EXPECT_EQ(r.camera.focalLengthForDof->value, 35.f);
        // Unlike the focus distance, this length is not spread over the two origin samples.
        EXPECT_TRUE(r.camera.focalLengthForDof->isStatic());
        EXPECT_EQ(r.camera.minT, 0.25f);
        EXPECT_EQ(r.camera.maxT, 0.75f);
        EXPECT_FLOAT_EQ(r.camera.lensCenterBias, 0.5f);
        EXPECT_FLOAT_EQ(r.camera.lensVignetting, 0.3f);
        EXPECT_FLOAT_EQ(r.camera.lensAnamorphic, 0.1f);
        // 1 means the polygonal aperture, 2 the one taken from an image, as the cases in
        // BokehAndDistortionImages show.
        EXPECT_EQ(r.camera.bokehKind, 1);
        EXPECT_EQ(r.camera.bokehBlades, 5);
        EXPECT_EQ(r.camera.bokehRotation, 30.f); // as written
    }
    {
        // Values that do not read leave their fields; fStop and focalDist still ask for depth of field.
        const CameraData fresh;
        const CameraRead r = readCamera(perspective + "<origin>0 0 5</origin><focalDist>near</focalDist>"
                                                      "<focalLengthForDof>long</focalLengthForDof></camera>");
        ASSERT_EQ(r.message, "");
        EXPECT_TRUE(r.camera.dofEnabled);
        // The default for an origin this close, as in DefaultFocusDistance: 5 / 3 is below 10.
        EXPECT_EQ(r.camera.focusDistance.value, 10.f);
        EXPECT_FALSE(r.camera.focalLengthForDof.has_value());
    }
    struct Failure {
        std::string child;
        std::string message;
    };
    const Failure failures[] = {
        {"<region><startX>0</startX><startY>0</startY><endX>1</endX></region>",
         "Element 'region' must have a child 'endY'"},
        {"<bokehPolygonal><blades>5</blades></bokehPolygonal>",
         "Element 'bokehPolygonal' must have a child 'rotation'"},
        {"<lens a='1'><centerBias>0</centerBias><vignetting>0</vignetting><anamorphic>0</anamorphic></lens>",
         "Element 'lens' cannot have attributes"},
        {"<distortion><amount>1</amount></distortion>", "Unexpected element 'amount' in 'distortion'"},
        {"<bokehShape/>", "Element 'bokehShape' must have a child 'texture'"},
    };
    // The children are complete apart from the one mistake named in the message, and the placement
    // is valid, so the message can be put down to that child.
    for (const auto& f : failures) {
        const CameraRead r = readCamera(perspective + "<origin>0 0 5</origin>" + f.child + "</camera>");
        EXPECT_TRUE(startsWith(r.message, f.message)) << f.child << "\n-> " << r.message;
    }
}

// The frame's aspect ratio follows the image size unless the scene gives it.
TEST(Camera, RegionAndAspectRatio) {
    const std::string camera = "<camera class='perspective'>" + PLACED;
    const CameraRead plain =
        readCamera(camera + "<region><startX>0.25</startX><startY>0.5</startY><endX>0.75</endX><endY>1</endY>"
                            "</region></camera>",
                   {200, 100});
    ASSERT_EQ(plain.message, "");
    EXPECT_EQ(plain.camera.regionStart, (Vec2{0.25f, 0.5f}));
    EXPECT_EQ(plain.camera.regionEnd, (Vec2{0.75f, 1.f}));
    // 200 by 100 pixels. The region covers only a part of the frame and has no influence on the
    // ratio.
    EXPECT_FLOAT_EQ(plain.camera.aspectRatio, 2.f);
    // The image size set after the scene was read (from -c files) decides.
    EXPECT_FLOAT_EQ(plain.camera.renderAspectRatio({300, 100}), 3.f);

    const CameraRead given =
        readCamera(camera + "<region><startX>0</startX><startY>0</startY><endX>1</endX><endY>1</endY>"
                            "<originalAspectRatio>1.5</originalAspectRatio></region></camera>",
                   {200, 100});
    ASSERT_EQ(given.message, "");
    EXPECT_FLOAT_EQ(given.camera.aspectRatio, 1.5f);
    // A ratio given by the scene holds for any image size, so neither 200 by 100 (2) nor 300 by
    // 100 (3) replaces the 1.5.
    EXPECT_FLOAT_EQ(given.camera.renderAspectRatio({300, 100}), 1.5f);
}

namespace {
/// A binary PPM image of w x h pixels whose red is the column and green the row (from the top).
std::string ppm(int w, int h) {
    // The header gives width, height and the largest value, 255, so each channel below is one raw
    // byte.
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Steps of 50 keep neighbouring pixels apart and fit a byte up to column or row 5,
            // where the value is 250.
            s += char(x * 50);
            s += char(y * 50);
            s += char(255);
        }
    return s;
}
} // namespace

// An image that can be read wins over the polygon or the cubic amount. A file that exists but
// cannot be decoded gives a warning and falls back to them, so the kind drops from 2 to 1. A file
// that does not exist makes the whole read fail, as the last check shows.
TEST(Camera, BokehAndDistortionImages) {
    const std::string camera = "<camera class='perspective'>" + PLACED;
    struct Case {
        std::string children;
        int bokehKind;
        int distortionKind;
        bool warns;
    };
    const Case cases[] = {
        {"<bokehShape><texture>img/shape.ppm</texture></bokehShape>", 2, 0, false},
        {"<bokehPolygonal><blades>7</blades><rotation>0</rotation></bokehPolygonal><bokehShape><texture>img/shape.ppm</"
         "texture>"
         "</bokehShape>",
         2, 0, false},
        {"<bokehPolygonal><blades>7</blades><rotation>0</rotation></bokehPolygonal><bokehShape><texture>broken.png</"
         "texture>"
         "</bokehShape>",
         1, 0, true},
        {"<distortion><cubicAmount>0.2</cubicAmount></distortion>", 0, 1, false},
        {"<distortion><cubicAmount>0.2</cubicAmount><texture>img/shape.ppm</texture></distortion>", 0, 2, false},
        {"<distortion><cubicAmount>0.2</cubicAmount><texture>broken.png</texture></distortion>", 0, 1, true},
        {"<distortion/>", 0, 0, false},
    };
    for (const auto& c : cases) {
        SceneRun run;
        // Both files have to exist before the scene is read, since the textures are loaded during
        // the read.
        run.write("img/shape.ppm", ppm(3, 2));
        run.write("broken.png", "not an image");
        ASSERT_EQ(run.read(cameraScene(camera + c.children + "</camera>")), "") << c.children;
        const CameraData& cam = run.scene().getCamera();
        EXPECT_EQ(cam.bokehKind, c.bokehKind) << c.children;
        EXPECT_EQ(cam.distortionKind, c.distortionKind) << c.children;
        const std::string log = run.logger->allMessages();
        EXPECT_EQ(contains(log, "Warning in XML-Scene file: 'a.scn': The image 'broken.png'"), c.warns) << log;
        // Kind 0 means that no distortion was asked for, so there is no amount to compare.
        if (c.distortionKind >= 1) {
            EXPECT_FLOAT_EQ(cam.distortionAmount, 0.2f);
        }
        // For cases with neither image this picks the distortion image, which must then be empty.
        const CameraImage& image = c.bokehKind == 2 ? cam.bokehShape : cam.distortionImage;
        if (c.bokehKind == 2 || c.distortionKind == 2) {
            ASSERT_EQ(image.width, 3);
            ASSERT_EQ(image.height, 2);
            ASSERT_EQ(image.cells.size(), 6u);
            // Column by column, each from the bottom row up.
            EXPECT_FLOAT_EQ(image.cells[0].y, 50.f / 255.f); // pixel (0, 1)
            EXPECT_FLOAT_EQ(image.cells[1].y, 0.f);          // pixel (0, 0)
            EXPECT_FLOAT_EQ(image.cells[2].x, 50.f / 255.f); // pixel (1, 1)
            // PPM files have no alpha, so the fourth component is filled with 1.
            EXPECT_FLOAT_EQ(image.cells[2].w, 1.f);
            // at() takes column and row; column 2 has a red of 2 * 50 = 100.
            EXPECT_FLOAT_EQ(image.at(2, 0).x, 100.f / 255.f);
        } else {
            EXPECT_TRUE(image.empty());
        }
    }
    SceneRun run;
    const std::string msg =
        run.read(cameraScene(camera + "<bokehShape><texture>missing.png</texture></bokehShape></camera>"));
    EXPECT_TRUE(contains(msg, "missing.png")) << msg;
}
