#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HalvetCore/TextureShader.h"
#include "core/ImageTexture.h"
#include "support/Process.h"
#include "support/SettableShadeContext.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

/// 4 x 2 linear rgb image, the texel (x, y) from the top holding (x / 4, y, 0.5).
struct Fixture {
    halvet_test::TempDir dir;
    SharedPtr<Io::VirtualFileSystem> vfs;
    Fixture() {
        std::vector<float> v;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) v.insert(v.end(), {float(x) / 4.f, float(y), 0.5f});
        halvet_test::writeTestImage(dir / "maps/grid.exr", 4, 2, 3, v);
        vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path));
    }
    TextureShader shader(TextureShader::Config config = {}) const {
        config.image = TextureShader::getImageTexture(Io::Path("maps/grid.exr"), vfs);
        config.interpolation = TextureShader::InterpolationMode::Nearest;
        TextureShader s;
        s.configure(config);
        return s;
    }
};

SettableShadeContext at(float u, float v, int channel = 0) {
    SettableShadeContext ctx;
    ctx.mapCoords.assign(std::size_t(channel) + 1, Pos(0, 0, 0));
    ctx.mapCoords[std::size_t(channel)] = Pos(u, v, 0);
    return ctx;
}

} // namespace

TEST(TextureShader, ReadsTheImageAtTheMappersCoordinates) {
    const Fixture f;
    bool inside = false;
    const Rgb c = f.shader().eval(at(0.6f, 0.8f), true, inside); // texel 2 of the top row
    EXPECT_TRUE(inside);
    EXPECT_FLOAT_EQ(c.x, 0.5f);
    EXPECT_FLOAT_EQ(c.y, 0.f);
    EXPECT_FLOAT_EQ(c.w, 1.f);

    // The mapper's channel, transform and wrap modes apply.
    TextureShader::Config config;
    config.uvMapper.mapChannel = 2;
    EXPECT_FLOAT_EQ(f.shader(config).eval(at(0.1f, 0.2f, 2), true, inside).y, 1.f);
    config = {};
    config.uvMapper.transform = UvMapper::computeTollanTransform(
        Dir(2, 1, 1), Dir(0, 0, 0), 0, UvMapper::WrapMode::Repeat, UvMapper::WrapMode::Repeat, false);
    EXPECT_FLOAT_EQ(f.shader(config).eval(at(0.7f, 0.8f), true, inside).x, 0.25f); // 1.4 repeats to 0.4
    config.uvMapper.wrapModeU = UvMapper::WrapMode::Clamp;
    EXPECT_FLOAT_EQ(f.shader(config).eval(at(0.7f, 0.8f), true, inside).x, 0.75f);

    // Outside the placement the texture is transparent.
    config = {};
    config.placementEnabled = true;
    config.placement = {0.f, 0.f, 0.5f, 0.5f};
    const Rgb outside = f.shader(config).eval(at(0.7f, 0.7f), true, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(outside.w, 0.f);
}

TEST(TextureShader, EnvironmentLookupsProjectTheRayDirection) {
    const Fixture f;
    SettableShadeContext ctx;
    ctx.hit = HitType::ENVIRONMENT;
    bool inside = false;
    // Spherical: +x looks at u 0.5 on the horizon, whose texel rows meet there; -y at u 0.25.
    struct Case {
        Dir direction;
        float rotation;
        float expectedRed;
    };
    const Case cases[] = {
        {Dir(1, 0, 0.2f), 0.f, 0.5f},
        {Dir(0, -1, 0.2f), 0.f, 0.25f},
        {Dir(0, -1, 0.2f), -PI / 2, 0.5f}, // the environment turned a quarter round clockwise brings +x's look to -y
    };
    for (const Case& c : cases) {
        TextureShader::Config config;
        config.uvMapper.enviroRotation = c.rotation;
        ctx.ray.direction = c.direction;
        EXPECT_FLOAT_EQ(f.shader(config).eval(ctx, true, inside).x, c.expectedRed)
            << c.direction.x << " " << c.direction.y;
    }
    // A surface point is projected the same way when the mapper forces environment mapping.
    SettableShadeContext surface = at(0.f, 0.f);
    surface.ray.direction = Dir(1, 0, 0.2f);
    TextureShader::Config config;
    config.uvMapper.mode = UvMapper::Mode::ForceEnviro;
    EXPECT_FLOAT_EQ(f.shader(config).eval(surface, true, inside).x, 0.5f);
}

TEST(TextureShader, FilteringFollowsTheFootprintAndBlur) {
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "c.png", 8, 8, 1, halvet_test::checkerSamples(8, 8));
    TextureShader::Config config;
    config.image =
        TextureShader::getImageTexture(Io::Path("c.png"), makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path)));
    config.gamma = 1;
    SettableShadeContext ctx = at(0.5f / 8, 7.5f / 8); // the top left texel, 255
    ctx.derivatives = {UvwDerivatives{Pos(0.5f, 0, 0), Pos(0, 0.5f, 0)}};
    TextureShader s;
    s.configure(config);
    bool inside = false;
    EXPECT_NEAR(s.eval(ctx, true, inside).x, 0.5f, 0.01f); // half the image under one pixel: the average
    EXPECT_NEAR(s.eval(ctx, false, inside).x, 1.f, 1e-6f); // unfiltered: the point itself
    // A blur of 0 shrinks the footprint to a point; a small footprint grows past a texel with a large blur.
    config.uvMapper.blur = 0;
    s.configure(config);
    EXPECT_NEAR(s.eval(ctx, true, inside).x, 1.f, 1e-6f);
    ctx.derivatives = {UvwDerivatives{Pos(0.01f, 0, 0), Pos(0, 0.01f, 0)}};
    config.uvMapper.blur = 1;
    s.configure(config);
    EXPECT_NEAR(s.eval(ctx, true, inside).x, 1.f, 1e-6f);
    config.uvMapper.blur = 50;
    s.configure(config);
    EXPECT_NEAR(s.eval(ctx, true, inside).x, 0.5f, 0.01f);
}

TEST(TextureShader, BumpTiltsTheNormalAgainstTheSlope) {
    halvet_test::TempDir dir;
    // Brightness rising to the right, flat upwards.
    std::vector<float> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) v.push_back(0.1f * float(x));
    halvet_test::writeTestImage(dir / "ramp.exr", 8, 4, 1, v);
    TextureShader::Config config;
    config.image =
        TextureShader::getImageTexture(Io::Path("ramp.exr"), makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path)));
    config.uvMapper.wrapModeU = config.uvMapper.wrapModeV = UvMapper::WrapMode::Clamp;
    SettableShadeContext ctx = at(0.5f, 0.5f);
    ctx.bumpBases = {BumpBase{Dir(2, 0, 0), Dir(0, 3, 0), Dir(0, 0, 1)}};
    struct Case {
        float strength;
        float expectedX;
    };
    for (const Case c :
         {Case{1, -0.1f}, Case{2, -0.2f}, Case{0, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        config.bumpStrength = c.strength;
        TextureShader s;
        s.configure(config);
        bool inside = false;
        const Dir n = s.evalBumpMap(ctx, inside);
        EXPECT_NEAR(n.x, c.expectedX, 1e-5f) << c.strength;
        EXPECT_NEAR(n.y, 0.f, 1e-6f);
        EXPECT_NEAR(n.z, 0.f, 1e-6f);
    }
    // No bump basis at the point: no bump.
    TextureShader s;
    s.configure(config);
    bool inside = false;
    const Dir none = s.evalBumpMap(at(0.5f, 0.5f), inside);
    EXPECT_EQ(none, Dir(0, 0, 0));
}

TEST(TextureShader, GetImageTextureOpensThroughTheFileSystem) {
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "src/tex/a.png", 2, 2, 1, halvet_test::checkerSamples(2, 2));
    ASSERT_EQ(std::system(("cd '" + (dir / "src").string() + "' && zip -q -r ../pack.zip tex").c_str()), 0);
    const auto pack = makeSharedPtr<Io::PackFileVfs>(Io::Path(dir / "pack.zip"));
    const auto packed = TextureShader::getImageTexture(Io::Path("tex/a.png"), pack);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(packed->isLoaded());
    const auto missing = TextureShader::getImageTexture(Io::Path("tex/b.png"), pack);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->isLoaded());
    // Without a file system the path is a file of the local file system.
    EXPECT_TRUE(TextureShader::getImageTexture(Io::Path(dir / "src/tex/a.png"), std::nullopt)->isLoaded());
}

TEST(TextureShader, NormalMapsGiveThePerturbationToTheirNormal) {
    halvet_test::TempDir dir;
    // A tangent-space normal tilted towards +u: (0.6, 0, 0.8) stored as (0.8, 0.5, 0.9).
    halvet_test::writeTestImage(dir / "n.exr", 1, 1, 3, std::vector<float>{0.8f, 0.5f, 0.9f});
    TextureShader::Config config;
    config.image =
        TextureShader::getImageTexture(Io::Path("n.exr"), makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path)));
    TextureShader s;
    s.configure(config);
    SettableShadeContext ctx = at(0.5f, 0.5f);
    ctx.bumpBases = {BumpBase{Dir(0, 2, 0), Dir(0, 0, 1), Dir(3, 0, 0)}}; // u along y, v along z, normal along x
    bool inside = false;
    const Dir p = s.evalNormalMap(ctx, inside);
    const Dir bent = normalize(Dir(1, 0, 0) + p);
    EXPECT_NEAR(bent.x, 0.8f, 1e-5f);
    EXPECT_NEAR(bent.y, 0.6f, 1e-5f);
    EXPECT_NEAR(bent.z, 0.f, 1e-5f);
}

TEST(TextureShader, UnconfiguredOrUnloadedShadersAreTransparent) {
    TextureShader s;
    bool inside = true;
    EXPECT_EQ(s.eval(at(0.5f, 0.5f), true, inside).w, 0.f);
    EXPECT_FALSE(inside);
    TextureShader::Config config;
    config.image = makeSharedPtr<ImageTexture>(Io::ImageReadStatus::Unreadable, String("gone"));
    config.gamma = 0;
    s.configure(config);
    EXPECT_EQ(s.eval(at(0.5f, 0.5f), true, inside).w, 0.f);
    EXPECT_EQ(s.config().gamma, -1.f);
    EXPECT_EQ(s.evalBumpMap(at(0.5f, 0.5f), inside), Dir(0, 0, 0));
}
