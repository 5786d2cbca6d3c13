// Hair strands in HGeo: load time of 100 000 strands of 16 points against a triangle file of the same size,
// the time to build their curves, and rays per second (one thread) against them.
// Run: build/release/bench/bench_hair [work-dir]
#include <algorithm>
#include <cmath>
#include <memory>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Brivel/Vfs.h"
#include "HalvetCore/MeshFile.h"
#include "core/GeometryGroup.h"
#include "parsers/HgeoParser.h"
#include "render/SceneCompiler.h"
#include "render/SceneGeometry.h"

using namespace Brivel;
using namespace Brivel::Halvet;
namespace fs = std::filesystem;

namespace {

constexpr int STRANDS = 100000;
constexpr int POINTS = 16;

/// A patch of upright, slightly curled strands on a 316 x 316 grid.
Io::Hgeo::Sample strandPatch() {
    Io::Hgeo::Sample s;
    s.strandPoints.reserve(std::size_t(STRANDS) * POINTS);
    s.strands.reserve(STRANDS);
    // 317 x 317 = 100,489 places are enough for all the strands; the last row is only partly
    // filled. Strand 1000 stands in column 49 of row 3, at x = 0.49, y = 0.03.
    const int side = 317;
    for (int i = 0; i < STRANDS; ++i) {
        const float x = float(i % side) * 0.01f, y = float(i / side) * 0.01f;
        for (int k = 0; k < POINTS; ++k) {
            // Dividing by POINTS - 1 makes t exactly 1 at the last point, so each strand runs from
            // height 0 to height 1.
            const float t = float(k) / float(POINTS - 1);
            // The strand's number shifts the phase of the sine, so neighbours curl differently, in
            // x only. The last value shrinks along the strand from 0.002 to 0.0002.
            s.strandPoints.push_back(
                StrandPoint{x + 0.01f * std::sin(t * 6.f + float(i)), y, t, 0.002f * (1.f - 0.9f * t)});
        }
        // 317 columns of 0.01 make 3.17, so both quotients stay below 1.
        s.strands.push_back(StrandRecord{0, POINTS, 0, x / 3.17f, y / 3.17f, 0});
    }
    return s;
}

/// Triangles (with their vertices) filling about `bytes`.
Io::Hgeo::Sample trianglesOfSize(std::size_t bytes) {
    Io::Hgeo::Sample s;
    // One position (three floats, 12 bytes) and one triangle are written per step. The single
    // normal and the file's other data are not counted, hence only about the size asked for.
    const std::size_t n = bytes / (12 + Io::Hgeo::TRIANGLE_SIZE);
    s.positions.reserve(n);
    s.triangles.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.positions.push_back(Pos(float(i % 1000), float(i / 1000), 0));
        const int v = int(i);
        // The remainders keep the indices in range at the end: the last triangle wraps round to
        // vertices 0 and 999. The shapes don't matter, as this mesh is only loaded.
        s.triangles.push_back(TriangleRecord{{v, int((i + 1) % n), int((i + 1000) % n)}, {-1, -1, -1}, {0, 0, 0}, 0});
    }
    s.normals.push_back(Dir(0, 0, 1));
    // Points every corner at the one normal added above.
    for (auto& t : s.triangles) t.normals = {0, 0, 0};
    return s;
}

/// The fastest of seven loads, in seconds.
double load(const fs::path& dir, const std::string& name, std::unique_ptr<GeometryGroup>& kept) {
    auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(String(dir.string())));
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        // Replacing the group here frees the previous one before the clock starts, so neither is
        // timed. The caller is left with the group of the last run, not necessarily of the
        // fastest.
        kept = std::make_unique<GeometryGroup>(0);
        const auto start = std::chrono::steady_clock::now();
        HgeoParser(Io::Path(String(name)), makeSharedPtr<NullLogger>(), vfs).parse({}, *kept);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "halvet-bench-hair";
    fs::create_directories(dir);
    const std::string hair = Io::Hgeo::write({strandPatch()});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // load() opens it.
    std::ofstream(dir / "hair.hgeo", std::ios::binary).write(hair.data(), std::streamsize(hair.size()));
    // The triangle file is sized from the finished hair file, which makes the two load times
    // directly comparable.
    const std::string mesh = Io::Hgeo::write({trianglesOfSize(hair.size())});
    std::ofstream(dir / "mesh.hgeo", std::ios::binary).write(mesh.data(), std::streamsize(mesh.size()));

    std::unique_ptr<GeometryGroup> strands, triangles;
    const double hairSeconds = load(dir, "hair.hgeo", strands);
    const double meshSeconds = load(dir, "mesh.hgeo", triangles);
    const double mb = 1.0 / (1024.0 * 1024.0);
    std::printf("strands: %d of %d points, %.1f MB, loaded in %.3f s (%.0f MB/s)\n", int(strands->strands().size()),
                POINTS, double(hair.size()) * mb, hairSeconds, double(hair.size()) * mb / hairSeconds);
    std::printf("triangles: %zu, %.1f MB, loaded in %.3f s (%.0f MB/s)\n", triangles->triangles().size(),
                double(mesh.size()) * mb, meshSeconds, double(mesh.size()) * mb / meshSeconds);

    using namespace Brivel::Halvet::Render;
    SceneCompiler compiler;
    Stack<GroupDef> groups;
    groups.push_back(compiler.group(*strands));
    Stack<InstanceDef> instances(1);
    instances[0].materials.resize(1);
    SceneGeometry geometry;
    // Only the build is timed; turning the strands into a GroupDef has already happened.
    const auto buildStart = std::chrono::steady_clock::now();
    geometry.build(groups, instances);
    const double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count();
    std::printf("curves: %llu segments built in %.3f s\n", (unsigned long long)geometry.curveSegmentCount(),
                buildSeconds);

    // Rays from below the patch's side, across it at every height, one thread.
    constexpr int RAYS = 1000000;
    // Printing the count keeps the intersection calls from being optimised away, and shows whether
    // the rays meet the hair at all.
    int hits = 0;
    Render::Hit hit;
    const auto rayStart = std::chrono::steady_clock::now();
    for (int i = 0; i < RAYS; ++i) {
        Render::Ray ray;
        // A thousand starting places in y for each of a thousand heights: ray 2500 starts at y =
        // 1.585, z = 0.002. All start at x = -1, outside the patch.
        ray.origin = Pos(-1.f, float(i % 1000) * 0.00317f, float(i / 1000) * 0.001f);
        // The slope in y takes seven values from -0.15 to 0.15 before normalizing. With no z part,
        // a ray keeps its height all the way.
        ray.dir = normalize(Dir(1.f, 0.05f * float(i % 7) - 0.15f, 0.f));
        hits += geometry.intersect(ray, hit) ? 1 : 0;
    }
    // Includes the making of the rays, normalizing among it, so the rate is slightly below that of
    // intersect alone.
    const double raySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - rayStart).count();
    std::printf("rays: %d (%d hits) in %.3f s, %.2f M rays/s\n", RAYS, hits, raySeconds,
                double(RAYS) / raySeconds * 1e-6);
    return 0;
}
