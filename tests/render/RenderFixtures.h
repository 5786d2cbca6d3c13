#pragma once
// Small scenes and a whole-image render loop for the renderer's tests and benchmarks.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "HalvetCore/FrameBuffer.h"
#include "render/PathTracer.h"

namespace Brivel::Halvet::Render::Fixtures {

inline SharedPtr<SurfaceMaterial> diffuse(const Rgb& c) {
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->diffuse = Param(c);
    return m;
}

inline SharedPtr<SurfaceMaterial> emitter(const Rgb& c, bool twoSided = false) {
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->emission = Param(c);
    m->emissionTwoSided = twoSided;
    return m;
}

inline MaterialSlots slots(SharedPtr<const SurfaceMaterial> m) {
    MaterialSlots s;
    s.slots[0] = std::move(m);
    return s;
}

inline AffineTm placed(const Pos& at, float scale = 1.f) {
    AffineTm t = AffineTm::scale(scale, scale, scale);
    t.m[0][3] = at.x;
    t.m[1][3] = at.y;
    t.m[2][3] = at.z;
    return t;
}

/// Adds a group holding one sphere, and an instance of it.
inline InstanceDef& addSphere(SceneDef& s, SharedPtr<const SurfaceMaterial> m, const Pos& at, float radius) {
    GroupDef g;
    g.spheres.push_back(SphereDef{0});
    s.groups.push_back(std::move(g));
    InstanceDef inst;
    inst.group = int(s.groups.size()) - 1;
    inst.transforms = {placed(at, radius)};
    inst.materials.push_back(slots(std::move(m)));
    s.instances.push_back(std::move(inst));
    return s.instances.back();
}

/// Adds a quad p, p+a, p+a+b, p+b (normal a x b) with map coordinates 0..1 along a and b.
inline InstanceDef& addQuad(SceneDef& s, SharedPtr<const SurfaceMaterial> m, const Pos& p, const Dir& a, const Dir& b) {
    GroupDef g;
    g.mesh.positions = {{p, p + toPos(a), p + toPos(a + b), p + toPos(b)}};
    g.mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    MapChannel ch;
    ch.coords = {Pos(0, 0, 0), Pos(1, 0, 0), Pos(1, 1, 0), Pos(0, 1, 0)};
    ch.faces = {{0, 1, 2}, {0, 2, 3}};
    g.mesh.channels.push_back(ch);
    s.groups.push_back(std::move(g));
    InstanceDef inst;
    inst.group = int(s.groups.size()) - 1;
    inst.materials.push_back(slots(std::move(m)));
    s.instances.push_back(std::move(inst));
    return s.instances.back();
}

/// A perspective camera at `from` looking at `to`, z up.
inline CameraDef lookAt(const Pos& from, const Pos& to, float fovDegrees, float aspect = 1.f) {
    CameraDef c;
    c.kind = CameraKind::Perspective;
    CameraPlacement p;
    p.origin = from;
    p.forward = normalize(toDir(to - from));
    p.up = Dir(0, 0, 1);
    c.placements.push_back(p);
    c.fov = fovDegrees * DEG_TO_RAD;
    c.aspectRatio = aspect;
    return c;
}

/// A closed box [-1,1]^3 seen from inside: red wall at x = -1, green at x = +1, white elsewhere,
/// a square light under the ceiling and a camera at y = -0.95 looking along +y.
inline AutoPtr<SceneDef> cornellBox(int size, bool withLight = true) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = size;
    s->settings.maxDepth = 6;
    auto white = diffuse(Rgb(0.75f, 0.75f, 0.75f));
    addQuad(*s, diffuse(Rgb(0.75f, 0.1f, 0.1f)), Pos(-1, -1, -1), Dir(0, 0, 2), Dir(0, 2, 0)); // left, normal +x
    addQuad(*s, diffuse(Rgb(0.1f, 0.75f, 0.1f)), Pos(1, -1, -1), Dir(0, 2, 0), Dir(0, 0, 2));  // right, normal -x
    addQuad(*s, white, Pos(-1, -1, -1), Dir(0, 2, 0), Dir(2, 0, 0));                           // floor, normal +z
    addQuad(*s, white, Pos(-1, -1, 1), Dir(2, 0, 0), Dir(0, 2, 0));                            // ceiling, normal -z
    addQuad(*s, white, Pos(-1, 1, -1), Dir(0, 0, 2), Dir(2, 0, 0));                            // back, normal -y
    addQuad(*s, white, Pos(-1, -1, -1), Dir(2, 0, 0), Dir(0, 0, 2));                           // front, normal +y
    if (withLight)
        addQuad(*s, emitter(Rgb(8, 8, 8)), Pos(-0.25f, -0.25f, 0.99f), Dir(0, 0.5f, 0), Dir(0.5f, 0, 0)); // faces down
    s->camera = lookAt(Pos(0, -0.95f, 0), Pos(0, 1, 0), 80.f);
    return s;
}

/// Renders whole passes over square tiles with the given number of threads; returns the mean of the passes.
inline Bitmap render(PathTracer& tracer, int passes, std::uint64_t seed = 1, int threads = 4, int element = -1) {
    const int w = tracer.scene().settings.width, h = tracer.scene().settings.height;
    const int elements = int(tracer.scene().elements.size());
    Bitmap sum(w, h);
    const int tile = 16;
    Stack<RenderTile> tiles;
    for (int y = 0; y < h; y += tile)
        for (int x = 0; x < w; x += tile)
            tiles.push_back(RenderTile{x, y, std::min(w, x + tile), std::min(h, y + tile)});
    std::atomic<bool> cancelled{false};
    for (int pass = 0; pass < passes; ++pass) {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            TileSamples out;
            for (std::size_t i; (i = next.fetch_add(1)) < tiles.size();) {
                out.reset(tiles[i], elements);
                tracer.renderTile(pass, seed, out, cancelled);
                for (int y = out.tile.y0; y < out.tile.y1; ++y)
                    for (int x = out.tile.x0; x < out.tile.x1; ++x) {
                        const float* src = out.at(element + 1, x, y);
                        float* dst = sum.at(x, y);
                        for (int k = 0; k < 4; ++k) dst[k] += src[k];
                    }
            }
        };
        Stack<std::thread> pool;
        for (int t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }
    for (float& v : sum.pixels) v /= float(passes);
    return sum;
}

inline Rgb pixel(const Bitmap& b, int x, int y) {
    const float* p = b.at(x, y);
    return Rgb(p[0], p[1], p[2]);
}

/// Mean colour over a rectangle [x0, x1) x [y0, y1).
inline Rgb mean(const Bitmap& b, int x0, int y0, int x1, int y1) {
    Rgb s(0, 0, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) s += pixel(b, x, y);
    return s / float((x1 - x0) * (y1 - y0));
}

inline double rmse(const Bitmap& a, const Bitmap& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        for (std::size_t k = 0; k < 3; ++k) {
            const double d = double(a.pixels[i + k]) - double(b.pixels[i + k]);
            s += d * d;
        }
    return std::sqrt(s / double(a.pixels.size() / 4 * 3));
}

} // namespace Brivel::Halvet::Render::Fixtures
