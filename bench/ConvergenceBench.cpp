// Convergence of the path tracer on the diffuse Cornell box: the error against a long reference after 16, 64
// and 256 passes (mean of several seeds), the slope of log error over log passes, the processor time of one
// pass on one thread, the error reached in 5 s and 15 s on all threads, and how the Noise output's estimate
// compares with the measured error. The pixel sequence and independent numbers side by side, in one run.
// The reference is the mean of two renders with their own seeds, kept in the build tree
// (convergence-reference-<size>.raw: the mean image, then the reference's own mean square error, known from
// the two halves' difference). Errors are given with the reference's own error taken out, so that it does not
// flatten the slope; the slope of values clamped to [0, 1] is given beside that of the linear values.
// With --passes, only the sequence's figures that count passes (not time) are measured: they do not depend on
// the machine's load. With --filter tent|gaussian|blackman-harris, the box filter and that one are compared
// instead, both with the sequence, each against a reference of its own filter. With --scene checker, the box
// has fine checkers on its floor and back wall (edges a pixel wide and less, far away).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <thread>

#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

constexpr int SIZE = 256;
constexpr int REFERENCE_PASSES = 8192;

/// Two colours in squares of 1/32 of the map coordinates.
class Checker : public ITexture {
public:
    Vec4 color(const ShadePoint& sp) const override {
        const Rgb c = dark(sp) ? Rgb(0.1f, 0.1f, 0.1f) : Rgb(0.8f, 0.8f, 0.8f);
        return {c.x, c.y, c.z, 1.f};
    }
    Vec2 mono(const ShadePoint& sp) const override { return {dark(sp) ? 0.1f : 0.8f, 1.f}; }

private:
    static bool dark(const ShadePoint& sp) {
        if (sp.channelCount < 1) return false;
        const Pos p = mapCoords(sp, 0);
        return (int(std::floor(p.x * 32)) + int(std::floor(p.y * 32))) % 2 != 0;
    }
};

struct Config {
    bool lowDiscrepancy = true;
    PixelFilter filter = PixelFilter::Box;
};

bool checkers = false;

AutoPtr<SceneDef> scene(Config c, std::uint64_t seed) {
    auto s = cornellBox(SIZE);
    if (checkers) {
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->diffuse = Param(Rgb(0.75f, 0.75f, 0.75f), makeSharedPtr<Checker>());
        for (int i : {2, 4}) s->instances[std::size_t(i)].materials[0].slots[0] = m; // floor, back wall
    }
    s->settings.maxDepth = 8;
    s->settings.seed = seed;
    s->settings.lowDiscrepancy = c.lowDiscrepancy;
    s->settings.pixelFilter = c.filter;
    return s;
}

const char* filterName(PixelFilter f) {
    switch (f) {
    case PixelFilter::Box: return "box";
    case PixelFilter::Tent: return "tent";
    case PixelFilter::Gaussian: return "gaussian";
    case PixelFilter::BlackmanHarris: return "blackman-harris";
    }
    return "";
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Reference {
    Bitmap image{SIZE, SIZE}, clamped{SIZE, SIZE};
    double mse = 0, clampedMse = 0; // the reference's own error
};

Bitmap clamp01(Bitmap b) {
    for (float& v : b.pixels) v = std::clamp(v, 0.f, 1.f);
    return b;
}

double mse(const Bitmap& a, const Bitmap& b) {
    const double r = rmse(a, b);
    return r * r;
}

Reference reference(PixelFilter filter, int threads) {
    std::string path = "convergence-reference-" + std::to_string(SIZE);
    if (checkers) path += "-checker";
    if (filter != PixelFilter::Box) path += std::string("-") + filterName(filter);
    path += ".raw";
    Reference ref;
    const auto bytes = std::streamsize(ref.image.pixels.size() * sizeof(float));
    std::ifstream in(path, std::ios::binary);
    if (in.read(reinterpret_cast<char*>(ref.image.pixels.data()), bytes) &&
        in.read(reinterpret_cast<char*>(&ref.mse), sizeof ref.mse) &&
        in.read(reinterpret_cast<char*>(&ref.clampedMse), sizeof ref.clampedMse)) {
        ref.clamped = clamp01(ref.image);
        return ref;
    }
    std::printf("rendering the reference (2 x %d passes) into %s ...\n", REFERENCE_PASSES / 2, path.c_str());
    std::fflush(stdout);
    Bitmap half[2];
    for (int h = 0; h < 2; ++h) {
        PathTracer tracer;
        tracer.setScene(scene(Config{true, filter}, 0xfeed + std::uint64_t(h)));
        half[h] = render(tracer, REFERENCE_PASSES / 2, 1, threads);
    }
    for (std::size_t i = 0; i < ref.image.pixels.size(); ++i)
        ref.image.pixels[i] = 0.5f * (half[0].pixels[i] + half[1].pixels[i]);
    ref.clamped = clamp01(ref.image);
    // The halves are independent: the mean's own square error is a quarter of their square difference.
    ref.mse = mse(half[0], half[1]) / 4;
    ref.clampedMse = mse(clamp01(half[0]), clamp01(half[1])) / 4;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ref.image.pixels.data()), bytes);
    out.write(reinterpret_cast<const char*>(&ref.mse), sizeof ref.mse);
    out.write(reinterpret_cast<const char*>(&ref.clampedMse), sizeof ref.clampedMse);
    return ref;
}

/// The root mean square error of an image, its reference's own error taken out.
double error(const Bitmap& image, const Reference& ref, bool clamped = false) {
    return clamped ? std::sqrt(std::max(0.0, mse(clamp01(image), ref.clamped) - ref.clampedMse))
                   : std::sqrt(std::max(0.0, mse(image, ref.image) - ref.mse));
}

struct Figures {
    double rmse[3] = {0, 0, 0}, clamped[3] = {0, 0, 0};
    double slope = 0, clampedSlope = 0, cpuPerPass = 0, budget[2] = {0, 0}, noiseRatio = 0;
};

Figures measure(Config config, const Reference& ref, int threads, bool timed) {
    Figures f;
    const int counts[3] = {16, 64, 256};
    const int seeds = 4;
    // Square errors are averaged over the seeds.
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < seeds; ++s) {
            PathTracer tracer;
            tracer.setScene(scene(config, std::uint64_t(s + 1)));
            const Bitmap image = render(tracer, counts[c], 1, threads);
            f.rmse[c] += std::pow(error(image, ref), 2) / seeds;
            f.clamped[c] += std::pow(error(image, ref, true), 2) / seeds;
        }
        f.rmse[c] = std::sqrt(f.rmse[c]);
        f.clamped[c] = std::sqrt(f.clamped[c]);
    }
    f.slope = std::log(f.rmse[2] / f.rmse[1]) / std::log(256.0 / 64.0);
    f.clampedSlope = std::log(f.clamped[2] / f.clamped[1]) / std::log(256.0 / 64.0);
    if (timed) {
        PathTracer tracer;
        tracer.setScene(scene(config, 9));
        const int passes = 4;
        const std::clock_t start = std::clock();
        render(tracer, passes, 1, 1);
        f.cpuPerPass = double(std::clock() - start) / CLOCKS_PER_SEC / passes;
    }
    // Passes that fit a budget on all threads, from the time of 16 passes.
    double perPass = 0;
    if (timed) {
        PathTracer tracer;
        tracer.setScene(scene(config, 11));
        const auto start = std::chrono::steady_clock::now();
        render(tracer, 16, 1, threads);
        perPass = seconds(start) / 16;
    }
    const double budgets[2] = {5, 15};
    for (int b = 0; b < 2 && timed; ++b) {
        PathTracer tracer;
        tracer.setScene(scene(config, 12));
        const int passes = std::max(1, int(budgets[b] / perPass));
        f.budget[b] = error(render(tracer, passes, 1, threads), ref);
    }
    // The Noise output's estimate of the error (mean over the pixels) against the measured error, at 64 passes.
    {
        PathTracer tracer;
        tracer.setScene(scene(config, 13));
        const int passes = 64;
        const Bitmap mean = render(tracer, passes, 1, threads);
        double estimate = 0;
        ElementDef noise;
        noise.kind = ElementKind::Noise;
        auto withNoise = scene(config, 13);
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
        f.noiseRatio = std::sqrt(estimate / double(n)) / error(mean, ref);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    bool timed = true;
    Config left, right{false, PixelFilter::Box};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--passes"))
            timed = false;
        else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc && !std::strcmp(argv[i + 1], "checker"))
            checkers = true, ++i;
        else if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) {
            ++i;
            for (PixelFilter f : {PixelFilter::Tent, PixelFilter::Gaussian, PixelFilter::BlackmanHarris})
                if (!std::strcmp(argv[i], filterName(f))) right = Config{true, f};
            if (right.filter == PixelFilter::Box) {
                std::fprintf(stderr, "unknown filter: %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--passes] [--filter tent|gaussian|blackman-harris] [--scene checker]\n",
                         argv[0]);
            return 2;
        }
    }
    const bool filters = right.filter != PixelFilter::Box;
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const Reference ref = reference(PixelFilter::Box, threads);
    const Reference rightRef = filters ? reference(right.filter, threads) : Reference{};
    std::printf("%s Cornell box %dx%d, depth 8, RMSE of linear values against %d passes (its own RMSE %.5f, "
                "taken out), %d threads\n",
                checkers ? "Checkered" : "Diffuse", SIZE, SIZE, REFERENCE_PASSES, std::sqrt(ref.mse), threads);
    if (filters)
        std::printf("%s filter against a %s-filtered reference (its own RMSE %.5f)\n", filterName(right.filter),
                    filterName(right.filter), std::sqrt(rightRef.mse));
    // Without --filter, the independent numbers are measured only when time is.
    const Figures seq = measure(left, ref, threads, timed),
                  ind = timed || filters ? measure(right, filters ? rightRef : ref, threads, timed) : Figures{};
    std::printf("%-34s %14s %14s %8s\n", "", filters ? "box" : "sequence",
                filters ? filterName(right.filter) : "independent", "ratio");
    const char* names[3] = {"RMSE at 16 passes", "RMSE at 64 passes", "RMSE at 256 passes"};
    for (int c = 0; c < 3; ++c)
        std::printf("%-34s %14.5f %14.5f %8.3f\n", names[c], seq.rmse[c], ind.rmse[c], seq.rmse[c] / ind.rmse[c]);
    std::printf("%-34s %14.3f %14.3f\n", "slope of log RMSE, 64 -> 256", -seq.slope, -ind.slope);
    std::printf("%-34s %14.3f %14.3f\n", "the same, values clamped to [0, 1]", -seq.clampedSlope, -ind.clampedSlope);
    std::printf("%-34s %14.4f %14.4f %8.3f\n", "CPU seconds per pass, 1 thread", seq.cpuPerPass, ind.cpuPerPass,
                seq.cpuPerPass / ind.cpuPerPass);
    std::printf("%-34s %14.5f %14.5f %8.3f\n", "RMSE reached in 5 s", seq.budget[0], ind.budget[0],
                seq.budget[0] / ind.budget[0]);
    std::printf("%-34s %14.5f %14.5f %8.3f\n", "RMSE reached in 15 s", seq.budget[1], ind.budget[1],
                seq.budget[1] / ind.budget[1]);
    std::printf("%-34s %14.3f %14.3f\n", "Noise estimate / measured, 64 p.", seq.noiseRatio, ind.noiseRatio);
    return 0;
}
