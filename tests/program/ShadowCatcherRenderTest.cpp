// The shadow catcher rendered by the program: a red sphere of radius 1 standing on a catcher plane at
// z = 0, seen from the front and above, under a sun from the left and a dim sky, before a plain background.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "Brivel/Image.h"
#include "support/Process.h"
#include "support/TestImages.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

constexpr int W = 64, H = 48;
const Brivel::Rgb BACKGROUND(0.4f, 0.5f, 0.6f);
const float HALF_FOV = 0.4f;
const Brivel::Pos EYE(0, -8, 2.5f), TARGET(0, 0, 0.6f);

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// The pixel that shows a world point.
std::pair<int, int> pixelOf(const Brivel::Pos& p) {
    using namespace Brivel;
    const Dir f = normalize(toDir(TARGET - EYE)), r = normalize(cross(f, Dir(0, 0, 1))), u = cross(r, f);
    const Dir d = toDir(p - EYE);
    const float depth = dot(d, f) * std::tan(HALF_FOV);
    return {int(W / 2.f * (1.f + dot(d, r) / depth)), int(H / 2.f - W / 2.f * dot(d, u) / depth)};
}

/// A plane point in the sphere's full shadow, one far from it, a point on the sphere and the point of
/// the plane that mirrors the sphere's centre to the camera.
const Brivel::Pos SHADOWED(-2.f, 0, 0), OPEN(2.5f, -2.f, 0), ON_SPHERE(0, -1, 1), MIRROR(0, -2.286f, 0);

const std::string SUN = "<sun><dirTo>1 0 1</dirTo><colorMode>constantWhite</colorMode></sun>\n";
const std::string LIGHTS = SUN + "<environment>0.01 0.01 0.01</environment>\n";
const std::string PLATE = "<environment index='1'>0.4 0.5 0.6</environment>\n";

struct Render {
    Brivel::Bitmap image, alphaElement, shadows;
};

/// Renders the scene with a catcher material's children and extra scene elements (linear values, with alpha).
Render render(const std::string& catcher, const std::string& lights = LIGHTS + PLATE, const std::string& extra = "",
              const std::function<void(const TempDir&)>& files = {}) {
    TempDir dir;
    if (files) files(dir);
    write(dir / "small.conf", "image.width = 64\nimage.height = 48\nprogressive.passLimit = 64\n");
    write(dir / "ground.obj",
          "v -20 -12 0\nv 20 -12 0\nv 20 28 0\nv -20 28 0\nvn 0 0 1\nusemtl 0\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n");
    write(dir / "scene.scn",
          "<scene>\n<confFile>small.conf</confFile>\n"
          "<camera class='perspective'><fov>45.8366</fov><origin>0 -8 2.5</origin><target>0 0 0.6</target><roll>0 0 "
          "1</roll></camera>\n" +
              lights +
              "<renderElement class='Alpha' instanceName='A'/><renderElement class='Shadows' instanceName='S'/>\n" +
              "<geometryGroup><object class='file'>ground.obj</object><instance><transform>1 0 0 0 0 1 0 0 0 0 1 "
              "0</transform>"
              "<material class='ShadowCatcher'>" +
              catcher +
              "</material></instance></geometryGroup>\n"
              "<geometryGroup><object class='sphere'><materialId>0</materialId></object><instance>"
              "<transform>1 0 0 0 0 1 0 0 0 0 1 1</transform><material class='native'><diffuse>0.8 0.1 "
              "0.1</diffuse></material>"
              "</instance>" +
              extra + "</geometryGroup>\n</scene>");
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oAR", "out.exr"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) return {};
    const auto load = [&](const char* name) {
        return Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / name).string())));
    };
    return {load("out.exr"), load("outA.exr"), load("outS.exr")};
}

/// Mean of channel c over the 3 x 3 pixels about a world point.
float at(const Brivel::Bitmap& b, const Brivel::Pos& p, int c) {
    const auto [x, y] = pixelOf(p);
    float s = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += b.at(x + dx, y + dy)[c] / 9.f;
    return s;
}

bool allFinite(const Brivel::Bitmap& b) {
    for (float v : b.pixels)
        if (!std::isfinite(v)) return false;
    return true;
}

const std::string FINAL = "<shadingMode>Final</shadingMode><emission>0</emission>";

} // namespace

// Final: away from the shadow the catcher shows the background and is clear; in the full shadow the
// background darkens by the amount and the alpha is the amount; the sphere is opaque.
TEST(ShadowCatcherRender, FinalDarkensThePlateByTheShadowAmount) {
    for (const float amount : {1.f, 0.5f}) {
        SCOPED_TRACE(amount);
        const Render r = render(FINAL + "<shadowAmount>" + std::to_string(amount) + "</shadowAmount>");
        ASSERT_EQ(r.image.width, W);
        ASSERT_TRUE(allFinite(r.image));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(at(r.image, OPEN, c), BACKGROUND[c], 0.02f) << "channel " << c;
            EXPECT_NEAR(at(r.image, SHADOWED, c), BACKGROUND[c] * (1.f - amount), 0.05f * BACKGROUND[c])
                << "channel " << c;
        }
        EXPECT_NEAR(at(r.image, OPEN, 3), 0.f, 0.02f);
        EXPECT_NEAR(at(r.image, SHADOWED, 3), amount, 0.05f);
        EXPECT_EQ(at(r.image, ON_SPHERE, 3), 1.f);
        // The Alpha and Shadows elements show the catcher's alpha and what its shadow takes away.
        EXPECT_NEAR(at(r.alphaElement, SHADOWED, 0), amount, 0.05f);
        EXPECT_NEAR(at(r.shadows, SHADOWED, 1), BACKGROUND.y * amount, 0.05f * BACKGROUND.y);
        EXPECT_NEAR(at(r.shadows, OPEN, 1), 0.f, 0.01f);
    }
}

// Composite holds only what the catcher adds over the plate: laid over the background it gives Final.
// FinalNoAlpha is Final with alpha 1.
TEST(ShadowCatcherRender, CompositeOverThePlateGivesFinal) {
    const std::string rest = "<emission>0.05 0 0</emission><shadowAmount>0.7</shadowAmount>"
                             "<reflect><color>1</color><ior>1.5</ior><glossiness>1</glossiness></reflect>";
    const Render final = render("<shadingMode>Final</shadingMode>" + rest);
    const Render composite = render("<shadingMode>Composite</shadingMode>" + rest);
    const Render opaque = render("<shadingMode>FinalNoAlpha</shadingMode>" + rest);
    ASSERT_EQ(composite.image.width, W);
    for (const Brivel::Pos& p : {SHADOWED, OPEN, MIRROR, ON_SPHERE})
        for (int c = 0; c < 3; ++c) {
            const float over = at(composite.image, p, c) + (1.f - at(composite.image, p, 3)) * BACKGROUND[c];
            EXPECT_NEAR(over, at(final.image, p, c), 0.03f) << p.x << "," << p.y << " channel " << c;
            EXPECT_NEAR(at(opaque.image, p, c), at(final.image, p, c), 1e-4f);
        }
    EXPECT_LT(at(composite.image, OPEN, 1), 0.5f * BACKGROUND.y) << "the plate is left out";
    for (const Brivel::Pos& p : {SHADOWED, OPEN}) EXPECT_EQ(at(opaque.image, p, 3), 1.f);
}

// The catcher's view and what it reflects, each case a scene of its own.
TEST(ShadowCatcherRender, PlateReflectionsAndOtherRays) {
    // A screen-mapped checker of 4 x 3 cells as the background: the catcher shows the cells where the
    // background has them.
    const auto checker = [](const TempDir& d) {
        halvet_test::writeTestImage(d / "plate.png", 4, 3, 1, halvet_test::checkerSamples(4, 3));
    };
    const std::string checkerPlate =
        "<environment index='1'><map class='texture'><image>plate.png</image><interpolation>Nearest</interpolation>"
        "<uvMap><mode>forceEnviro</mode><enviroMode>Screen</enviroMode><wrapModeU>Clamp</wrapModeU>"
        "<wrapModeV>Clamp</wrapModeV></uvMap></map></environment>\n";
    const Render cells = render(FINAL, LIGHTS + checkerPlate, "", checker);
    ASSERT_EQ(cells.image.width, W);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            // The middle of cell (i, j) from the top left, unless the sphere or its shadow is there.
            const int x = 8 + 16 * i, y = 8 + 16 * j;
            if ((i == 1 || i == 2) && j >= 1) continue;
            const float v = cells.image.at(x, y)[1];
            if ((i + j) % 2 == 0)
                EXPECT_GT(v, 0.9f) << "cell " << i << "," << j;
            else
                EXPECT_LT(v, 0.05f) << "cell " << i << "," << j;
        }

    // A white mirror at index 1.5 shows the red sphere below it.
    const Render mirror = render(FINAL + "<reflect><color>1</color><ior>1.5</ior><glossiness>1</glossiness></reflect>");
    const Render plain = render(FINAL);
    EXPECT_GT(at(mirror.image, MIRROR, 0) - at(plain.image, MIRROR, 0), 0.01f);
    EXPECT_NEAR(at(mirror.image, MIRROR, 1), at(plain.image, MIRROR, 1), 0.01f);

    // No light at all: the plate shows, without shadow, and nothing is not a number.
    const Render dark = render(FINAL, PLATE);
    ASSERT_TRUE(allFinite(dark.image));
    for (const Brivel::Pos& p : {SHADOWED, OPEN}) {
        EXPECT_NEAR(at(dark.image, p, 1), BACKGROUND.y, 1e-4f);
        EXPECT_EQ(at(dark.image, p, 3), 0.f);
    }

    // A mirror ball beside the sphere sees the catcher as the override: red where it looks down.
    const std::string ball =
        "<instance><transform>0.5 0 0 1.8 0 0.5 0 -1.5 0 0 0.5 0.5</transform><material class='native'>"
        "<reflect><color>1</color><ior>50</ior><glossiness>1</glossiness></reflect></material></instance>";
    const Brivel::Pos ballBottom(1.8f, -1.85f, 0.2f); // on the ball's lower front, which mirrors the ground
    const Render red = render(FINAL + "<offscreenOverride>1 0 0</offscreenOverride>", LIGHTS + PLATE, ball);
    EXPECT_GT(at(red.image, ballBottom, 0), 0.5f);
    EXPECT_LT(at(red.image, ballBottom, 1), 0.1f);
    // Without the override the ball sees the plate there.
    const Render plateSeen = render(FINAL, LIGHTS + PLATE, ball);
    EXPECT_GT(at(plateSeen.image, ballBottom, 1), 0.2f);
}
