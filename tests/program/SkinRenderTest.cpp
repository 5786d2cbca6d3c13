// The skin material rendered by the program: a sphere of radius 1 at y = 4 before the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Brivel/Image.h"
#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

constexpr int SIZE = 48;

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// Renders the sphere with a material element under the given lights (linear values).
Brivel::Bitmap renderSphere(const std::string& material, const std::string& lights, int passes = 32) {
    TempDir dir;
    write(dir / "small.conf", "image.width = " + std::to_string(SIZE) + "\nimage.height = " + std::to_string(SIZE) +
                                  "\nprogressive.passLimit = " + std::to_string(passes) + "\n");
    write(dir / "scene.scn", "<scene>\n<confFile>small.conf</confFile>\n"
                             "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 "
                             "0</target><roll>0 0 1</roll></camera>\n" +
                                 lights +
                                 "<geometryGroup><object class='sphere'><materialId>0</materialId></object><instance>"
                                 "<transform>1 0 0 0 0 1 0 4 0 0 1 0</transform>" +
                                 material + "</instance></geometryGroup>\n</scene>");
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oR", "out.exr"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) return {};
    return Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / "out.exr").string())));
}

/// Whether a pixel's centre sees the sphere, and on which side of the image's middle.
bool onSphere(int x, int y) {
    const float half = 4.f * std::tan(0.4f); // half the image's width at the sphere's centre
    const float px = (float(x) + 0.5f - SIZE / 2.f) / (SIZE / 2.f) * half,
                py = (float(y) + 0.5f - SIZE / 2.f) / (SIZE / 2.f) * half;
    return px * px + py * py < 0.85f * 0.85f;
}

/// Mean colour over the sphere's pixels, those left of the middle only when `leftHalf`.
Brivel::Rgb sphereMean(const Brivel::Bitmap& image, bool leftHalf = false) {
    Brivel::Rgb sum(0, 0, 0);
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < (leftHalf ? image.width / 2 - 4 : image.width); ++x)
            if (onSphere(x, y)) {
                const float* p = image.at(x, y);
                sum += Brivel::Rgb(p[0], p[1], p[2]);
                ++n;
            }
    return n ? sum / float(n) : sum;
}

bool allFinite(const Brivel::Bitmap& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(image.at(x, y)[c])) return false;
    return true;
}

const std::string BLACK_LAYERS = "<reflection><index>0</index><color>0</color></reflection><reflection><index>1</"
                                 "index><color>0</color></reflection>";
const std::string WHITE_ENVIRONMENT = "<environment>1 1 1</environment>\n";
/// A sun from +x lights the right half of the sphere; the left half lies past the terminator.
const std::string SIDE_SUN = "<sun><dirTo>1 0 0</dirTo><colorMode>constantWhite</colorMode></sun>\n";
/// Thin layers, so the profile stays within the sphere at every radius scale.
std::string thinLayers(const std::string& scatter) {
    std::string s;
    for (int i = 0; i < 3; ++i)
        s += "<subsurface><index>" + std::to_string(i) + "</index><radius>0.1</radius><scatterColor>" + scatter +
             "</scatterColor></subsurface>";
    return s;
}
std::string skin(const std::string& children) { return "<material class='Skin'>" + children + "</material>"; }

} // namespace

// Under a white environment a skin without reflections gives back at most what it receives, in both modes.
TEST(SkinRender, FurnaceStaysBelowTheEnvironment) {
    for (const char* mode : {"Directional", "Diffusion"}) {
        SCOPED_TRACE(mode);
        const Brivel::Bitmap image =
            renderSphere(skin("<skinColor>1 1 1</skinColor>" + BLACK_LAYERS + "<sssMode>" + mode + "</sssMode>"),
                         WHITE_ENVIRONMENT, 64);
        ASSERT_EQ(image.width, SIZE);
        ASSERT_TRUE(allFinite(image));
        // Blocks of 4 x 4 pixels on the sphere: single pixels carry the noise of the profile's weights.
        float brightest = 0;
        for (int by = 0; by < SIZE; by += 4)
            for (int bx = 0; bx < SIZE; bx += 4) {
                if (!onSphere(bx, by) || !onSphere(bx + 3, by + 3) || !onSphere(bx, by + 3) || !onSphere(bx + 3, by))
                    continue;
                for (int c = 0; c < 3; ++c) {
                    float sum = 0;
                    for (int y = by; y < by + 4; ++y)
                        for (int x = bx; x < bx + 4; ++x) sum += image.at(x, y)[c];
                    brightest = std::max(brightest, sum / 16.f);
                }
            }
        EXPECT_LE(brightest, 1.05f);
        const Brivel::Rgb mean = sphereMean(image);
        EXPECT_LE(std::max({mean.x, mean.y, mean.z}), 1.01f);
        EXPECT_GT(std::min({mean.x, mean.y, mean.z}), 0.95f) << "the light comes out again";
    }
}

// Without subsurface and reflections the skin is the native diffuse of its colour.
TEST(SkinRender, NoSubsurfaceIsDiffuse) {
    const std::string colour = "0.56 0.27 0.16";
    const Brivel::Rgb s = sphereMean(renderSphere(
        skin("<skinColor>" + colour + "</skinColor><sssFraction>0</sssFraction>" + BLACK_LAYERS), SIDE_SUN));
    const Brivel::Rgb d =
        sphereMean(renderSphere("<material class='native'><diffuse>" + colour + "</diffuse></material>", SIDE_SUN));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(s[c], d[c], 0.02f * std::max(d[c], 0.1f) + 0.003f) << "channel " << c;
    // Layer 0 is white by default: it adds a reflection.
    const Brivel::Rgb coated = sphereMean(
        renderSphere(skin("<skinColor>" + colour + "</skinColor><sssFraction>0</sssFraction>"), WHITE_ENVIRONMENT));
    const Brivel::Rgb plain = sphereMean(renderSphere(
        skin("<skinColor>" + colour + "</skinColor><sssFraction>0</sssFraction>" + BLACK_LAYERS), WHITE_ENVIRONMENT));
    EXPECT_GT(coated.z, plain.z + 0.01f);
}

// Past the terminator the light that scattered from the lit side shows: more with a larger radius scale,
// redder with red scatter colours; the diffusion profile differs from the directional one.
TEST(SkinRender, SubsurfaceCarriesLightPastTheTerminator) {
    const auto dark = [](const std::string& children) {
        const Brivel::Bitmap image =
            renderSphere(skin("<skinColor>0.8 0.8 0.8</skinColor>" + BLACK_LAYERS + children), SIDE_SUN);
        EXPECT_TRUE(allFinite(image));
        return sphereMean(image, true);
    };
    const Brivel::Rgb wide = dark(thinLayers("1 1 1") + "<sssRadiusScale>4</sssRadiusScale>");
    const Brivel::Rgb narrow = dark(thinLayers("1 1 1") + "<sssRadiusScale>0.25</sssRadiusScale>");
    EXPECT_GT(wide.y, narrow.y * 1.5f + 0.002f) << wide.y << " vs " << narrow.y;
    const Brivel::Rgb red = dark(thinLayers("1 0.1 0.1") + "<sssRadiusScale>4</sssRadiusScale>");
    EXPECT_GT(red.x / std::max(red.y, 1e-4f), 1.5f * wide.x / std::max(wide.y, 1e-4f));
    const Brivel::Rgb diffusion =
        dark(thinLayers("1 1 1") + "<sssRadiusScale>4</sssRadiusScale><sssMode>Diffusion</sssMode>");
    EXPECT_GT(std::fabs(diffusion.y - wide.y), 0.05f * wide.y) << diffusion.y << " vs " << wide.y;
    // No layer that scatters (a scale of 0): the skin is diffuse, and no light passes the terminator.
    const Brivel::Rgb none = dark(thinLayers("1 1 1") + "<sssRadiusScale>0</sssRadiusScale>");
    EXPECT_EQ(none.y, 0.f);
}

// A white mirror layer shows the sun's highlight where the sphere faces it; black layers show none.
TEST(SkinRender, MirrorLayerShowsTheSun) {
    const std::string sun =
        "<sun><dirTo>0 -1 0</dirTo><colorMode>constantWhite</colorMode><sizeMult>40</sizeMult></sun>\n";
    // The brightest pixel about the middle: the mirror image of the sun is small, and only the few samples
    // that pick the reflection see it. The sun is large enough for its image to cover some of each
    // pixel's stratified samples (a smaller one is missed by all 64 passes of every pixel).
    const auto centre = [](const Brivel::Bitmap& image) {
        float m = 0;
        for (int y = SIZE / 2 - 4; y < SIZE / 2 + 4; ++y)
            for (int x = SIZE / 2 - 4; x < SIZE / 2 + 4; ++x) m = std::max(m, image.at(x, y)[1]);
        return m;
    };
    const Brivel::Bitmap shiny = renderSphere(
        skin("<skinColor>0.5 0.5 "
             "0.5</skinColor><reflection><index>0</index><color>1</color><glossiness>1</glossiness></reflection>"),
        sun, 64);
    const Brivel::Bitmap matte = renderSphere(skin("<skinColor>0.5 0.5 0.5</skinColor>" + BLACK_LAYERS), sun, 64);
    ASSERT_EQ(shiny.width, SIZE);
    ASSERT_EQ(matte.width, SIZE);
    EXPECT_GT(centre(shiny), 2.f * centre(matte)) << centre(shiny) << " vs " << centre(matte);
    EXPECT_LT(centre(matte), 1.f);
}
