// Convergence of the path tracer on the diffuse Cornell box: the error against a long reference after 16, 64
// and 256 passes (mean of several seeds), the slope of log error over log passes, the processor time of one
// pass on one thread, the error reached in 5 s and 15 s on all threads, and how the Noise output's estimate
// compares with the measured error. The pixel sequence and independent numbers side by side, in one run.
// The reference is rendered once and kept in the build tree (convergence-reference-<size>.raw).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

constexpr int SIZE = 256;
constexpr int REFERENCE_PASSES = 8192;

AutoPtr<SceneDef> scene(bool lowDiscrepancy, std::uint64_t seed) {
    auto s = cornellBox(SIZE);
    s->settings.maxDepth = 8;
    s->settings.seed = seed;
    s->settings.lowDiscrepancy = lowDiscrepancy;
    return s;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Bitmap reference(int threads) {
    const std::string path = "convergence-reference-" + std::to_string(SIZE) + ".raw";
    Bitmap ref(SIZE, SIZE);
    std::ifstream in(path, std::ios::binary);
    if (in.read(reinterpret_cast<char*>(ref.pixels.data()), std::streamsize(ref.pixels.size() * sizeof(float))))
        return ref;
    std::printf("rendering the reference (%d passes) into %s ...\n", REFERENCE_PASSES, path.c_str());
    std::fflush(stdout);
    PathTracer tracer;
    tracer.setScene(scene(true, 0xfeed));
    ref = render(tracer, REFERENCE_PASSES, 1, threads);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ref.pixels.data()), std::streamsize(ref.pixels.size() * sizeof(float)));
    return ref;
}

struct Figures {
    double rmse[3] = {0, 0, 0};
    double slope = 0, cpuPerPass = 0, budget[2] = {0, 0}, noiseRatio = 0;
};

Figures measure(bool lowDiscrepancy, const Bitmap& ref, int threads) {
    Figures f;
    const int counts[3] = {16, 64, 256};
    const int seeds = 4;
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < seeds; ++s) {
            PathTracer tracer;
            tracer.setScene(scene(lowDiscrepancy, std::uint64_t(s + 1)));
            f.rmse[c] += rmse(render(tracer, counts[c], 1, threads), ref) / seeds;
        }
    }
    f.slope = std::log(f.rmse[2] / f.rmse[1]) / std::log(256.0 / 64.0);
    {
        PathTracer tracer;
        tracer.setScene(scene(lowDiscrepancy, 9));
        const int passes = 4;
        const std::clock_t start = std::clock();
        render(tracer, passes, 1, 1);
        f.cpuPerPass = double(std::clock() - start) / CLOCKS_PER_SEC / passes;
    }
    // Passes that fit a budget on all threads, from the time of 16 passes.
    double perPass;
    {
        PathTracer tracer;
        tracer.setScene(scene(lowDiscrepancy, 11));
        const auto start = std::chrono::steady_clock::now();
        render(tracer, 16, 1, threads);
        perPass = seconds(start) / 16;
    }
    const double budgets[2] = {5, 15};
    for (int b = 0; b < 2; ++b) {
        PathTracer tracer;
        tracer.setScene(scene(lowDiscrepancy, 12));
        const int passes = std::max(1, int(budgets[b] / perPass));
        f.budget[b] = rmse(render(tracer, passes, 1, threads), ref);
    }
    // The Noise output's estimate of the error (mean over the pixels) against the measured error, at 64 passes.
    {
        PathTracer tracer;
        tracer.setScene(scene(lowDiscrepancy, 13));
        const int passes = 64;
        const Bitmap mean = render(tracer, passes, 1, threads);
        double estimate = 0;
        ElementDef noise;
        noise.kind = ElementKind::Noise;
        auto withNoise = scene(lowDiscrepancy, 13);
        withNoise->elements.push_back(noise);
        PathTracer squares;
        squares.setScene(std::move(withNoise));
        const Bitmap second = render(squares, passes, 1, threads, 0);
        std::size_t n = 0;
        for (std::size_t i = 0; i < mean.pixels.size(); i += 4)
            for (std::size_t k = 0; k < 3; ++k, ++n) {
                const double m = mean.pixels[i + k];
                estimate += std::max(0.0, double(second.pixels[i + k]) - m * m) / (passes - 1);
            }
        f.noiseRatio = std::sqrt(estimate / double(n)) / rmse(mean, ref);
    }
    return f;
}

} // namespace

int main() {
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const Bitmap ref = reference(threads);
    std::printf("Diffuse Cornell box %dx%d, depth 8, RMSE of linear values against %d passes, %d threads\n", SIZE, SIZE,
                REFERENCE_PASSES, threads);
    const Figures seq = measure(true, ref, threads), ind = measure(false, ref, threads);
    std::printf("%-34s %14s %14s %8s\n", "", "sequence", "independent", "ratio");
    const char* names[3] = {"RMSE at 16 passes", "RMSE at 64 passes", "RMSE at 256 passes"};
    for (int c = 0; c < 3; ++c)
        std::printf("%-34s %14.5f %14.5f %8.3f\n", names[c], seq.rmse[c], ind.rmse[c], seq.rmse[c] / ind.rmse[c]);
    std::printf("%-34s %14.3f %14.3f\n", "slope of log RMSE, 64 -> 256", -seq.slope, -ind.slope);
    std::printf("%-34s %14.4f %14.4f %8.3f\n", "CPU seconds per pass, 1 thread", seq.cpuPerPass, ind.cpuPerPass,
                seq.cpuPerPass / ind.cpuPerPass);
    std::printf("%-34s %14.5f %14.5f %8.3f\n", "RMSE reached in 5 s", seq.budget[0], ind.budget[0],
                seq.budget[0] / ind.budget[0]);
    std::printf("%-34s %14.5f %14.5f %8.3f\n", "RMSE reached in 15 s", seq.budget[1], ind.budget[1],
                seq.budget[1] / ind.budget[1]);
    std::printf("%-34s %14.3f %14.3f\n", "Noise estimate / measured, 64 p.", seq.noiseRatio, ind.noiseRatio);
    return 0;
}
