/*
 * Covers the material preview from setup to finished image. The tests fill an MtlPreviewSetup and
 * a material set, hand both to setupMtlPreview, and then call render, which works on the scene
 * prepared there. Checked are the pass count that follows from the quality, the refusal of input
 * without a material, and the colour that reaches the frame buffer.
 */
#include <gtest/gtest.h>

#include "Brivel/Exception.h"
#include "HalvetCore/MtlData.h"
#include "HalvetCore/MtlPreviewSetup.h"
#include "core/TileRenderer.h"
#include "support/CoreFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
IMaterialSet diffuseSet(const Rgb& colour) {
    NativeMtlData record;
    record.diffuseColor.color = colour;
    IMaterialSet set;
    set.material = record.createMaterial();
    return set;
}
} // namespace

// The preview renders with the quality's pass count, whatever the pass-limit setting says.
TEST(MtlPreviewCore, QualityChoosesPassCount) {
    struct Case {
        float quality;
        int passes;
    };
    // The fixture's own pass limit is 2, which none of the expected counts equals, so a limit left
    // in force would show. A quality below zero gives the single pass of quality 0.
    for (const Case c : {Case{0.f, 1}, Case{0.05f, 3}, Case{1.f, 64}, Case{-1.f, 1}}) {
        halvet_test::CoreFixture f(8, 6, 0, 2);
        MtlPreviewSetup setup;
        setup.quality = c.quality;
        const IMaterialSet set = diffuseSet(Rgb(0.5f, 0.5f, 0.5f));
        f.core->setupMtlPreview(setup, &set, 1);
        f.core->render();
        EXPECT_EQ(f.core->passesRendered(), c.passes) << c.quality;
    }
}

TEST(MtlPreviewCore, RefusesAMissingMaterial) {
    halvet_test::CoreFixture f(8, 6);
    const MtlPreviewSetup setup;
    // Three ways to have no material: a null array, a set whose material was never assigned, and a
    // valid set with count 0.
    EXPECT_THROW(f.core->setupMtlPreview(setup, nullptr, 1), Exception);
    const IMaterialSet empty;
    EXPECT_THROW(f.core->setupMtlPreview(setup, &empty, 1), Exception);
    const IMaterialSet set = diffuseSet(Rgb(0.5f, 0.5f, 0.5f));
    EXPECT_THROW(f.core->setupMtlPreview(setup, &set, 0), Exception);
}

// The previewed material's colour shows in the middle of the image, where the sphere is.
TEST(MtlPreviewCore, SphereShowsTheMaterial) {
    Bitmap images[2];
    const Rgb colours[2] = {Rgb(0.8f, 0.05f, 0.05f), Rgb(0.05f, 0.05f, 0.8f)};
    for (int i = 0; i < 2; ++i) {
        halvet_test::CoreFixture f(40, 30);
        f.core->setTileRenderer(createPathTracer());
        MtlPreviewSetup setup;
        setup.quality = 0.1f;
        const IMaterialSet set = diffuseSet(colours[i]);
        f.core->setupMtlPreview(setup, &set, 1);
        f.core->render();
        images[i] = f.core->getFrameBuffer()->getImage(-1, 0x131, 0);
    }
    auto centre = [](const Bitmap& b) {
        Rgb sum;
        // Sums the 6 by 6 pixels with x 17 to 22 and y 12 to 17, around the middle of the 40 by 30
        // image. A sum is enough, as only ratios between channels are compared.
        for (int y = 12; y < 18; ++y)
            for (int x = 17; x < 23; ++x) sum += Rgb(b.at(x, y)[0], b.at(x, y)[1], b.at(x, y)[2]);
        return sum;
    };
    const Rgb red = centre(images[0]), blue = centre(images[1]);
    // The material's channels differ 16 to 1 (0.8 against 0.05), so asking for a factor of 3
    // leaves room for noise and reflected light.
    EXPECT_GT(red.x, 3 * red.z);
    EXPECT_GT(blue.z, 3 * blue.x);
}
