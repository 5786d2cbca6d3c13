// Probe rays of the ambient occlusion and round edges shaders: rays per shading point and rays per second
// at 4, 16 and 64 samples, beside shadow rays (transmission) from the same points along the same directions.
#include <chrono>
#include <cstdio>

#include "HalvetCore/ProbeShaders.h"
#include "render/RenderFixtures.h"
#include "render/ShadePointContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

/// A unit cube standing on a 16 x 16 floor, one instance each.
AutoPtr<SceneDef> scene() {
    // The scene is only a target for probe and shadow rays. main never renders it, so the size and
    // camera have no part in the figures.
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 64;
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-8, -8, 0), Dir(16, 0, 0), Dir(0, 16, 0));
    GroupDef cube;
    // Corners 0 to 3 are the bottom and 4 to 7 lie above them in the same order, with the base on
    // the floor at z = 0.
    cube.mesh.positions = {{Pos(-0.5f, -0.5f, 0), Pos(0.5f, -0.5f, 0), Pos(0.5f, 0.5f, 0), Pos(-0.5f, 0.5f, 0),
                            Pos(-0.5f, -0.5f, 1), Pos(0.5f, -0.5f, 1), Pos(0.5f, 0.5f, 1), Pos(-0.5f, 0.5f, 1)}};
    // Each face is listed counter-clockwise as seen from outside, so its geometric normal points
    // outwards: 4, 5, 6 gives +z and 0, 3, 2 gives -z. Keep that order when changing a face.
    const std::uint32_t quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                       {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (const auto& q : quads) {
        cube.mesh.triangles.push_back({q[0], q[1], q[2]});
        cube.mesh.triangles.push_back({q[0], q[2], q[3]});
    }
    s->groups.push_back(std::move(cube));
    InstanceDef inst;
    // The floor was added first, so the cube's group has index 1.
    inst.group = 1;
    inst.materials.push_back(slots(diffuse(Rgb(0.5f, 0.5f, 0.5f))));
    s->instances.push_back(std::move(inst));
    s->camera = lookAt(Pos(0, -6, 4), Pos(0, 0, 0), 40.f);
    return s;
}

/// Shading points where straight-down rays over a square meet the scene.
Stack<ShadePoint> pointsUnder(const PathTracer& t, float half, int n, float height) {
    // Sends n x n rays from the centres of equal cells, so none starts on the square's border.
    // With half = 2 and n = 96 the first is at -2 + 4 * 0.5 / 96, about -1.979. Height decides
    // what is met: 0.5 starts below the cube's top at z = 1, while 2 starts above it.
    Stack<ShadePoint> points;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            Render::Ray r;
            r.origin = Pos(-half + 2.f * half * (float(i) + 0.5f) / float(n),
                           -half + 2.f * half * (float(j) + 0.5f) / float(n), height);
            r.dir = Dir(0, 0, -1);
            Hit hit;
            // A miss leaves no point, so the result may hold fewer than n * n.
            if (!t.geometry().intersect(r, hit)) continue;
            ShadePoint sp;
            // The point keeps an address obtained from the tracer, so the tracer has to outlive
            // the points.
            sp.scene = &t.info();
            t.geometry().describe(r, hit, sp);
            sp.instance = hit.instance;
            points.push_back(sp);
        }
    return points;
}

struct Figures {
    double raysPerPoint = 0, raysPerSecond = 0;
};

// Calls shade on all points three times and takes the fastest pass. The rays have to be counted
// through sp.rays, and points must not be empty, since the count is divided by its size.
template <class F> Figures measure(Stack<ShadePoint>& points, F&& shade) {
    double best = 1e30;
    std::uint64_t rays = 0;
    for (int run = 0; run < 3; ++run) {
        // Reset for each pass, so the total is that of one pass. It is later divided by the
        // fastest time, which relies on every pass shooting the same number of rays.
        rays = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (ShadePoint& sp : points) {
            // The counter lives only during this call. The same points are measured repeatedly,
            // and each call sets the pointer again before shading.
            sp.rays = &rays;
            shade(sp);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // For example, 9216 points with 16 rays each are 147,456 rays; at 0.05 s a pass that makes
    // about 2.9 million rays per second.
    return {double(rays) / double(points.size()), double(rays) / best};
}

} // namespace

int main() {
    PathTracer tracer;
    tracer.setScene(scene());
    // The floor around the cube for occlusion; the cube's top, near its edges, for rounding.
    Stack<ShadePoint> floor = pointsUnder(tracer, 2.f, 96, 0.5f);
    Stack<ShadePoint> top = pointsUnder(tracer, 0.5f, 96, 2.f);
    // Gathers a part of every result and is printed at the end, so that the compiler can't drop
    // the work being timed.
    float sink = 0;
    // Shadow rays along the directions the occlusion rays take, as long.
    const Figures shadow = measure(floor, [&](const ShadePoint& sp) {
        const ProbeFrame frame(sp.shadingNormal);
        for (int i = 0; i < 16; ++i) {
            // Counted by hand here; the shaders below are called without any counting in their
            // lambdas.
            ++*sp.rays;
            sink += tracer.transmission(sp, sp.position + toPos(probeDirection(frame, i, 16, Vec2{0.5f, 0.5f}, 1.f))).x;
        }
    });
    std::printf("%zu floor points, %zu cube-top points (one thread)\n", floor.size(), top.size());
    std::printf("%-28s %8s %14s %12s\n", "shader", "samples", "rays/point", "Mrays/s");
    std::printf("%-28s %8s %14.2f %12.2f\n", "shadow rays (transmission)", "-", shadow.raysPerPoint,
                shadow.raysPerSecond * 1e-6);
    for (const int samples : {4, 16, 64}) {
        AoShader ao;
        ao.samples = samples;
        const Figures a =
            measure(floor, [&](const ShadePoint& sp) { sink += ao.eval(ShadePointContext(sp), 1.f, {}); });
        std::printf("%-28s %8d %14.2f %12.2f\n", "ambient occlusion", samples, a.raysPerPoint, a.raysPerSecond * 1e-6);
        // A copy that differs in the exclude mode alone, so the gap between the two rows is the
        // cost of that mode.
        AoShader listed = ao;
        listed.excludeMode = AoShader::ExcludeMode::Other;
        const Figures l =
            measure(floor, [&](const ShadePoint& sp) { sink += listed.eval(ShadePointContext(sp), 1.f, {}); });
        std::printf("%-28s %8d %14.2f %12.2f\n", "ambient occlusion, Other", samples, l.raysPerPoint,
                    l.raysPerSecond * 1e-6);
        RoundEdgesShader round;
        round.samples = samples;
        // Uses the cube-top points, because floor points have no cube edge on their own surface to
        // round.
        const Figures r =
            measure(top, [&](const ShadePoint& sp) { sink += round.evalPerturbation(ShadePointContext(sp), 0.1f).x; });
        std::printf("%-28s %8d %14.2f %12.2f\n", "round edges", samples, r.raysPerPoint, r.raysPerSecond * 1e-6);
    }
    std::printf("(checksum %g)\n", double(sink));
    return 0;
}
