// Loading the image textures of one material library: 64 distinct 2048 x 2048 PNG files, with the
// scheduler limited to 1 and to 8 threads, each three times. Prints the fastest times, the speed-up and the
// peak memory of each run.
#include <OpenImageIO/imageio.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Brivel/Vfs.h"
#include "parsers/MtlParserXml.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

constexpr int TEXTURES = 64;
constexpr int SIZE = 2048;

std::string textureName(int i) { return "tex" + std::to_string(i) + ".png"; }

/// Smooth colour ramps with fine grain, different for every file, so that each decodes as a photograph would.
void writeTexture(const std::filesystem::path& file, int seed) {
    std::vector<std::uint8_t> px(std::size_t(SIZE) * SIZE * 3);
    std::uint32_t h = 2166136261u ^ std::uint32_t(seed);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            h = h * 1664525u + 1013904223u;
            const int grain = int(h >> 29);
            std::uint8_t* p = &px[(std::size_t(y) * SIZE + std::size_t(x)) * 3];
            p[0] = std::uint8_t((x / 8 + seed * 3 + grain) & 255);
            p[1] = std::uint8_t((y / 8 + seed * 5 + grain) & 255);
            p[2] = std::uint8_t(((x + y) / 16 + seed * 7 + grain) & 255);
        }
    auto out = OIIO::ImageOutput::create(file.string());
    const OIIO::ImageSpec spec(SIZE, SIZE, 3, OIIO::TypeDesc::UINT8);
    if (!out || !out->open(file.string(), spec) || !out->write_image(OIIO::TypeDesc::UINT8, px.data()) ||
        !out->close()) {
        std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
        std::exit(1);
    }
}

/// Resets the peak resident size the kernel reports for this process.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Peak resident size since the last reset, in MiB.
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

/// Processor time this process has used, in seconds.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Run {
    double seconds = 0;
    double cpu = 0;
    double peakMiB = 0;
};

Run loadLibrary(const std::filesystem::path& dir, const String& library, int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    NodeNaming naming;
    ResourceLibrary<ColorOrMap> maps;
    ResourceLibrary<StandaloneMaterial> materials;
    const auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir));
    resetPeakMemory();
    Run r;
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    MtlParserXml(Io::Path("lib.xml"), nullptr, naming, maps, materials, vfs).parseLibrary(library);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = cpuSeconds() - cpuStart;
    r.peakMiB = peakMemoryMiB();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "halvet-texture-bench";
    std::filesystem::create_directories(dir);
    // The files are made once and kept for later runs.
    tbb::parallel_for(0, TEXTURES, [&](int i) {
        const auto file = dir / textureName(i);
        if (!std::filesystem::exists(file)) writeTexture(file, i);
    });
    std::string text = "<mtlLib>";
    for (int i = 0; i < TEXTURES; ++i)
        text += "<mapDefinition name='t" + std::to_string(i) + "'><map class='texture'><image>" + textureName(i) +
                "</image></map></mapDefinition>";
    text += "</mtlLib>";
    const String library(text);

    std::printf("%d distinct %d x %d PNG textures in one library (%s)\n", TEXTURES, SIZE, SIZE, dir.string().c_str());
    // The machine may be shared: each thread count runs three times, the two counts taking turns, and its
    // fastest run is compared. Processor time well above the single thread's shows that other work on the
    // machine slowed the threads.
    const int threads[2] = {1, 8};
    Run best[2];
    std::string seconds[2];
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 2; ++k) {
            const Run r = loadLibrary(dir, library, threads[k]);
            char text[32];
            std::snprintf(text, sizeof text, "%s%.3f", round ? ", " : "", r.seconds);
            seconds[k] += text;
            if (round == 0 || r.seconds < best[k].seconds) best[k] = r;
        }
    for (int k = 0; k < 2; ++k)
        std::printf("%d thread%s %.3f s (processor %.2f s), peak memory %.0f MiB; runs %s s\n", threads[k],
                    threads[k] == 1 ? ": " : "s:", best[k].seconds, best[k].cpu, best[k].peakMiB, seconds[k].c_str());
    std::printf("speed-up:  %.2fx (target at least 5x)\n", best[0].seconds / best[1].seconds);
    return 0;
}
