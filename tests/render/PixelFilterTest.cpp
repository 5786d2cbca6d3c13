#include <gtest/gtest.h>

#include "render/PixelFilter.h"
#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

TEST(PixelFilter, OffsetsAreDistributedAsTheFilter) {
    struct Case {
        PixelFilter filter;
        float radius, variance; // the filter's second moment along one axis
    };
    const Case cases[] = {
        {PixelFilter::Box, 0.5f, 1.f / 12},
        {PixelFilter::Tent, 1.f, 1.f / 6},
        {PixelFilter::Gaussian, 1.5f, 0.22945f},
        {PixelFilter::BlackmanHarris, 1.5f, 0.17266f},
    };
    const int n = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filter));
        double sum = 0, squares = 0;
        float last = -c.radius;
        for (int i = 0; i < n; ++i) {
            const float u = (float(i) + 0.5f) / n;
            const Vec2 d = filterOffset(c.filter, {u, 1.f - u});
            ASSERT_GE(d.x, last) << "the offset grows with its number";
            ASSERT_LE(d.x, c.radius);
            EXPECT_NEAR(d.x, -d.y, 2e-3f) << "symmetric about the centre";
            last = d.x;
            sum += d.x;
            squares += double(d.x) * d.x;
        }
        EXPECT_NEAR(sum / n, 0, 1e-4);
        EXPECT_NEAR(squares / n, c.variance, 2e-3);
    }
}

TEST(PixelFilter, EdgeOnAPixelBorderSpreadsIntoTheNeighboursOfTheFilter) {
    // An ortho view of an 8-pixel-wide field, half of it a light: the edge lies between columns 3 and 4.
    // Columns 0 and 7 take samples from beyond the image's border.
    struct Case {
        PixelFilter filter;
        float columns[8];
    };
    const Case cases[] = {
        {PixelFilter::Box, {1, 1, 1, 1, 0, 0, 0, 0}},
        {PixelFilter::Tent, {1, 1, 1, 0.875f, 0.125f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filter));
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        s->settings.maxDepth = 1;
        s->settings.pixelFilter = c.filter;
        s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 90.f);
        s->camera.kind = CameraKind::Ortho;
        addQuad(*s, emitter(Rgb(1, 1, 1), true), Pos(-5, 2, -5), Dir(5, 0, 0), Dir(0, 0, 10));
        PathTracer tracer;
        tracer.setScene(std::move(s));
        const Bitmap img = render(tracer, 64);
        // The light is on the left or the right, whichever way the camera's right points.
        const bool mirrored = pixel(img, 0, 4).x < 0.5f;
        for (int x = 0; x < 8; ++x)
            for (int y : {0, 4, 7})
                EXPECT_NEAR(pixel(img, mirrored ? 7 - x : x, y).x, c.columns[x], 0.01f) << x << ", " << y;
    }
}
