// Evaluations per second of the procedural maps: perlin noise of 1 and 8 levels, cellular noise and the
// checker, on one thread and on every thread, each the fastest of three runs. Also counts the heap
// allocations made while evaluating, which must be none.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "support/SettableShadeContext.h"
#include "parsers/MtlParserXml.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
std::atomic<long long> gAllocations{0};
} // namespace

void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int EVALUATIONS = 2'000'000; // per thread and run

const char* const LIBRARY =
    "<mtlLib>"
    "<mapDefinition name='perlin1'><map class='noise'><type>perlin</type><size>0.3</size><levels>1</levels>"
    "<uvMap><mode>world</mode></uvMap></map></mapDefinition>"
    "<mapDefinition name='perlin8'><map class='noise'><type>perlin</type><size>0.3</size><levels>8</levels>"
    "<uvMap><mode>world</mode></uvMap></map></mapDefinition>"
    "<mapDefinition name='cellular'><map class='noise'><type>cellular</type><size>0.3</size>"
    "<uvMap><mode>world</mode></uvMap></map></mapDefinition>"
    "<mapDefinition name='checker'><map class='normal'><uvMap><mode>world</mode></uvMap>"
    "<child><map class='checker'><size>3</size></map></child></map></mapDefinition>"
    "</mtlLib>";

/// Evaluates the map at points along a line through space; returns the sum, so nothing is optimised away.
float sweep(const IMap& map, int thread) {
    SettableShadeContext ctx;
    float sum = 0.f, alpha = 0.f;
    for (int i = 0; i < EVALUATIONS; ++i) {
        const float t = float(i) * 1.7e-4f + float(thread);
        ctx.position = Pos(t, t * 0.37f + 0.5f, t * -0.61f);
        sum += map.evalMono(ctx, nullptr, alpha);
    }
    return sum;
}

/// Evaluations per second over `threads` threads, the fastest of three runs; `allocations` the most made in a run.
double rate(const IMap& map, int threads, long long& allocations) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        std::vector<std::thread> workers;
        std::vector<float> sums(static_cast<std::size_t>(threads));
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                ++ready;
                while (!go) std::this_thread::yield();
                sums[std::size_t(t)] = sweep(map, t);
            });
        while (ready < threads) std::this_thread::yield();
        const long long before = gAllocations;
        const auto start = std::chrono::steady_clock::now();
        go = true;
        for (auto& w : workers) w.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations = std::max(allocations, gAllocations - before);
        best = std::max(best, double(EVALUATIONS) * threads / seconds);
        if (sums[0] == -1.f) std::printf("unlikely\n");
    }
    return best;
}

} // namespace

int main() {
    NodeNaming naming;
    ResourceLibrary<ColorOrMap> maps;
    ResourceLibrary<StandaloneMaterial> materials;
    MtlParserXml reader(Io::Path("bench.xml"), nullptr, naming, maps, materials,
                        makeSharedPtr<Io::DirectoryVfs>(Io::Path(".")));
    try {
        reader.parseLibrary(LIBRARY);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%-10s %16s %16s %8s  %s\n", "map", "evals/s 1 thread", "evals/s threads", "speed-up",
                "allocations while evaluating");
    for (const char* name : {"perlin1", "perlin8", "cellular", "checker"}) {
        const IMap& map = *maps.find(name)->map;
        // Counted from when every thread has started until they end.
        long long allocations = 0;
        const double one = rate(map, 1, allocations);
        const double many = rate(map, all, allocations);
        std::printf("%-10s %16.3g %16.3g %8.2f  %lld\n", name, one, many, many / one, allocations);
    }
    std::printf("threads: %d\n", all);
    return 0;
}
