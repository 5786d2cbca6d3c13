// Time from cancelRender to the return of render(), with every worker inside a tile that would take far
// longer; the renderer checks the cancel flag every 0.2 ms, as a tile renderer is asked to.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "support/CoreFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;

static void CancelLatency(benchmark::State& state) {
    const int size = int(state.range(0));
    halvet_test::CoreFixture f(size, size, 2, 0);
    f.control.tileTime = std::chrono::hours(1);
    for (auto _ : state) {
        f.control.tilesStarted = 0;
        f.core->prepareRenderPass(false);
        std::thread render([&] { f.core->render(); });
        while (f.control.tilesStarted == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let the other workers take tiles
        const auto start = std::chrono::steady_clock::now();
        f.core->cancelRender();
        render.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(CancelLatency)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
