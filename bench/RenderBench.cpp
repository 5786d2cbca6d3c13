// Path tracer figures: rays and samples per second on the Cornell box at 512 x 512 over 8 passes, the scaling
// from one to all threads, the time to the first pass of a 2-million-triangle scene, and a skin sphere beside
// a native subsurface sphere.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <thread>

#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

AutoPtr<SceneDef> benchCornell(int size) {
    auto s = cornellBox(size);
    auto glass = makeSharedPtr<SurfaceMaterial>();
    glass->refractColor = Param(1.f);
    glass->refractIor = Param(1.5f);
    glass->reflectColor = Param(1.f);
    glass->reflectIor = Param(1.5f);
    addSphere(*s, glass, Pos(0.4f, 0.3f, -0.6f), 0.4f);
    addSphere(*s, diffuse(Rgb(0.7f, 0.7f, 0.7f)), Pos(-0.4f, 0.5f, -0.65f), 0.35f);
    s->settings.maxDepth = 8;
    return s;
}

AutoPtr<SceneDef> grid(int cells) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 256;
    GroupDef g;
    Stack<Pos> pos;
    pos.reserve(std::size_t(cells + 1) * std::size_t(cells + 1));
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x) {
            const float fx = float(x) / float(cells) * 2.f - 1.f, fy = float(y) / float(cells) * 2.f - 1.f;
            pos.push_back(Pos(fx, fy, 0.05f * std::sin(fx * 40.f) * std::cos(fy * 40.f)));
        }
    g.mesh.positions.push_back(std::move(pos));
    g.mesh.triangles.reserve(std::size_t(cells) * std::size_t(cells) * 2);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const std::uint32_t a = std::uint32_t(y * (cells + 1) + x), b = a + 1, c = a + std::uint32_t(cells + 1),
                                d = c + 1;
            g.mesh.triangles.push_back({a, b, d});
            g.mesh.triangles.push_back({a, d, c});
        }
    s->groups.push_back(std::move(g));
    InstanceDef inst;
    inst.materials.push_back(slots(diffuse(Rgb(0.7f, 0.7f, 0.7f))));
    s->instances.push_back(std::move(inst));
    s->environments.push_back(EnvironmentDef{0, Param(1.f)});
    s->camera = lookAt(Pos(0, -2.5f, 2), Pos(0, 0, 0), 50.f);
    return s;
}

/// A sphere of the material under a sun and a grey environment, filling most of a 256 x 256 image.
AutoPtr<SceneDef> litSphere(SharedPtr<const SurfaceMaterial> m) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 256;
    s->settings.maxDepth = 8;
    addSphere(*s, std::move(m), Pos(0, 0, 0), 1.f);
    s->environments.push_back(EnvironmentDef{0, Param(0.3f)});
    s->sun.enabled = true;
    s->sun.direction = normalize(Dir(1, -1, 0.5f));
    s->camera = lookAt(Pos(0, -3.5f, 0), Pos(0, 0, 0), 40.f);
    return s;
}

/// Rays per second and samples per second of the fastest of three renders.
std::pair<double, double> sphereSpeed(const SharedPtr<const SurfaceMaterial>& m, int threads) {
    constexpr int passes = 8;
    double best = 1e30, rays = 0;
    for (int run = 0; run < 3; ++run) {
        PathTracer tracer;
        tracer.setScene(litSphere(m));
        const auto start = std::chrono::steady_clock::now();
        render(tracer, passes, 1, threads);
        const double wall = seconds(start);
        if (wall < best) {
            best = wall;
            rays = double(tracer.rayCount());
        }
    }
    return {rays / best, 256.0 * 256.0 * passes / best};
}

void subsurfaceFigures(int threads) {
    auto native = makeSharedPtr<SurfaceMaterial>();
    native->diffuse = Param(Rgb(0.8f, 0.5f, 0.4f));
    native->subsurfaceLevel = Param(1.f);
    native->subsurfaceColor = Param(Rgb(0.8f, 0.5f, 0.4f));
    native->scatterColor = Param(Rgb(1.f, 0.35f, 0.2f));
    native->scatterRadius = Param(0.3f);
    auto skin = makeSharedPtr<SurfaceMaterial>();
    skin->kind = SurfaceMaterial::Kind::Skin;
    skin->skinColor = Param(Rgb(0.8f, 0.5f, 0.4f));
    skin->skinReflection[0] = {Param(1.f), Param(1.4f), Param(0.5f)};
    skin->skinReflection[1] = {Param(0.f), Param(1.4f), Param(0.5f)};
    const float radii[3] = {0.1f, 0.2f, 0.5f};
    for (std::size_t i = 0; i < 3; ++i)
        skin->skinScatter[i] = {Param(Rgb(1.f, 0.35f, 0.2f)), Param(radii[i]), Param(1.f)};
    std::printf("\nSubsurface sphere 256x256, 8 passes, %d threads (fastest of three)\n", threads);
    std::printf("%-24s %12s %12s %12s\n", "material", "Mrays/s", "Msamples/s", "time vs native");
    const auto n = sphereSpeed(native, threads);
    std::printf("%-24s %12.2f %12.2f %12.2fx\n", "native subsurface", n.first * 1e-6, n.second * 1e-6, 1.0);
    for (const auto shape : {SubsurfaceProfileShape::Exponential, SubsurfaceProfileShape::Diffusion}) {
        skin->skinProfile = shape;
        const auto k = sphereSpeed(skin, threads);
        std::printf("%-24s %12.2f %12.2f %12.2fx\n",
                    shape == SubsurfaceProfileShape::Diffusion ? "skin, diffusion" : "skin, directional",
                    k.first * 1e-6, k.second * 1e-6, n.second / k.second);
    }
}

} // namespace

int main() {
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    const int size = 512, passes = 8;
    std::printf("Cornell box %dx%d, %d passes, depth 8 (camera, bounce and shadow rays counted)\n", size, size, passes);
    // The machine may be shared: each count takes the fastest of three runs, and the processor time shows
    // whether a slower run did more work or only waited for a core.
    // "alone" is what the machine itself allows: as many independent one-thread renders at once as there are
    // threads, their total speed over one such render's. A scaling below linear that "alone" shares is the
    // machine's (shared cores, memory, clock), not the renderer's.
    std::printf("%8s %10s %10s %12s %12s %12s %27s %15s\n", "threads", "seconds", "cpu s", "Mrays/s", "Mrays/s/thr",
                "Msamples/s", "scaling", "alone");
    double base = 0;
    Stack<int> counts;
    for (int t = 1; t < all; t *= 2) counts.push_back(t);
    counts.push_back(all);
    for (int threads : counts) {
        double s = 1e30, cpu = 0, rays = 0;
        for (int run = 0; run < 3; ++run) {
            PathTracer tracer;
            tracer.setScene(benchCornell(size));
            const std::clock_t cpuStart = std::clock();
            const auto start = std::chrono::steady_clock::now();
            render(tracer, passes, 1, threads);
            const double wall = seconds(start);
            if (wall < s) {
                s = wall;
                cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
                rays = double(tracer.rayCount());
            }
        }
        const double samples = double(size) * double(size) * double(passes);
        if (threads == 1) base = s;
        double alone = s;
        if (threads > 1) {
            const auto start = std::chrono::steady_clock::now();
            Stack<std::thread> renders;
            for (int i = 0; i < threads; ++i)
                renders.emplace_back([&] {
                    PathTracer single;
                    single.setScene(benchCornell(size));
                    render(single, passes, 1, 1);
                });
            for (std::thread& r : renders) r.join();
            alone = seconds(start) / threads; // the time per render of the same work
        }
        std::printf("%8d %10.3f %10.3f %12.2f %12.2f %12.2f %9.2fx (%3.0f%% of linear) %7.2fx (%3.0f%%)\n", threads, s,
                    cpu, rays / s * 1e-6, rays / s * 1e-6 / threads, samples / s * 1e-6, base / s,
                    base / s / threads * 100.0, base / alone, base / alone / threads * 100.0);
    }

    const int cells = 1000; // 2 million triangles
    auto scene = grid(cells);
    const std::size_t triangles = scene->groups[0].mesh.triangles.size();
    PathTracer tracer;
    const auto start = std::chrono::steady_clock::now();
    tracer.setScene(std::move(scene));
    const double build = seconds(start);
    const auto passStart = std::chrono::steady_clock::now();
    render(tracer, 1, 1, all);
    const double pass = seconds(passStart);
    std::printf("\n%zu triangles: BVH build %.3f s (parallel, medium quality), first 256x256 pass %.3f s, time to "
                "first pass %.3f s\n",
                triangles, build, pass, build + pass);
    subsurfaceFigures(all);
    return 0;
}
