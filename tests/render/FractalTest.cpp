/*
 * Drives single volume fractals along the whole path from core record through scene compiler to
 * path tracer, and judges them by the alpha channel alone. `coverage` builds one picture per
 * record with the same camera, and the two counters turn pictures into pixel counts for the tests
 * to compare. Colour and light play no part, so a setting passes only if it changes the outline.
 */
#include <gtest/gtest.h>

#include "HalvetCore/MtlData.h"
#include "StandaloneSettings.h"
#include "core/RenderingCore.h"
#include "render/RenderFixtures.h"
#include "render/SceneCompiler.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

constexpr int SIZE = 40;

/// The coverage of one volume fractal record, read into a core geometry group and compiled as a scene is.
Bitmap coverage(const VolumeFractalData& fractal) {
    auto core = makeSharedPtr<RenderingCore>(makeSharedPtr<StandaloneSettings>(), makeSharedPtr<NullLogger>(), "Main");
    core->frameBuffer().setResolution(Pixel{SIZE, SIZE}, Pixel{0, 0}, Pixel{SIZE, SIZE});
    IGeometryGroup& g = *core->scene().getGeometryGroup(0);
    g.addPrimitive(fractal);
    IInstance* inst = g.addInstance(AnimatedType<AffineTm>(AffineTm()), nullptr, 0);
    NativeMtlData white;
    white.diffuseColor = ColorOrMap(Rgb(0.8f, 0.8f, 0.8f));
    white.medium = MediumData().createMedium();
    IMaterialSet set;
    set.material = white.createMaterial();
    inst->addMaterial(set);
    SceneCompiler compiler;
    AutoPtr<SceneDef> def = compiler.compile(*core);
    // Set after compiling, so the view is the same for each record and two pictures differ only
    // through the fractal.
    def->camera = lookAt(Pos(0.3f, -4, 0.2f), Pos(0, 0, 0), 45.f);
    def->settings.maxDepth = 1;
    PathTracer t;
    // The tracer takes the scene over here; changes to `def` have to come before this line.
    t.setScene(std::move(def));
    return render(t, 2);
}

int covered(const Bitmap& b) {
    int n = 0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) n += b.at(x, y)[3] > 0.5f;
    return n;
}

// Counts pixels that flip between covered and uncovered, so a shape that moves but keeps its area
// still shows, which comparing two `covered` totals would miss.
int differing(const Bitmap& a, const Bitmap& b) {
    int n = 0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) n += std::fabs(a.at(x, y)[3] - b.at(x, y)[3]) > 0.5f;
    return n;
}

} // namespace

TEST(VolumeFractal, EverySettingShapesTheFractal) {
    const VolumeFractalData bulb;
    VolumeFractalData box;
    box.type = VolumeFractalData::Type::Mandelbox;
    box.iterations = 8;
    const Bitmap bulbImage = coverage(bulb), boxImage = coverage(box);
    // Of 1600 pixels more than 160 and fewer than 1440 must be covered, which leaves the cases
    // below room to grow or shrink the shape.
    ASSERT_GT(covered(bulbImage), SIZE * SIZE / 10) << "the default bulb fills part of the view";
    ASSERT_LT(covered(bulbImage), SIZE * SIZE * 9 / 10);
    ASSERT_GT(covered(boxImage), SIZE * SIZE / 10);

    struct Case {
        const char* name;
        Function<void(VolumeFractalData&)> change;
        // Picks the base record and its picture together; the two must match, or the type alone
        // would make the difference.
        bool fromBox;
    } cases[] = {
        {"type Mandelbox", [](VolumeFractalData& f) { f.type = VolumeFractalData::Type::Mandelbox; }, false},
        {"type Texmap without a map: the ball", [](VolumeFractalData& f) { f.type = VolumeFractalData::Type::Texmap; },
         false},
        {"iterations", [](VolumeFractalData& f) { f.iterations = 2; }, false},
        {"powFactor", [](VolumeFractalData& f) { f.powFactor = 3; }, false},
        {"box iterations", [](VolumeFractalData& f) { f.iterations = 2; }, true},
        {"box r", [](VolumeFractalData& f) { f.r = 0.9f; }, true},
        {"box s", [](VolumeFractalData& f) { f.s = 3.f; }, true},
        {"box f", [](VolumeFractalData& f) { f.f = 1.8f; }, true},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps changes from adding up.
        VolumeFractalData f = c.fromBox ? box : bulb;
        c.change(f);
        EXPECT_GT(differing(coverage(f), c.fromBox ? boxImage : bulbImage), 20) << c.name;
    }
}

TEST(VolumeFractal, FewerMarchingStepsReachLessOfTheSurface) {
    VolumeFractalData f;
    const int full = covered(coverage(f));
    f.rayMarchingSteps = 4;
    const int few = covered(coverage(f));
    EXPECT_LT(few, full / 2);
    f.rayMarchingSteps = 0; // no steps at all is taken as one
    EXPECT_LE(covered(coverage(f)), few);
}
