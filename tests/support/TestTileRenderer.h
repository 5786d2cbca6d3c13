#pragma once
// A tile renderer for tests: each sample's colour follows from the tile seed and the pixel, so a render
// is the same in every run; it can be slowed down and made to fail.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/RenderingCore.h"

namespace halvet_test {

struct TestTileRendererControl {
    /// Time one tile takes (spent in small steps that watch the cancel flag).
    std::chrono::microseconds tileTime{0};
    std::atomic<int> tilesStarted{0};
    std::atomic<int> tilesFinished{0};
    std::atomic<int> prepared{0};
    /// When >= 0: the tile rendered as this number raises.
    std::atomic<int> failAtTile{-1};
    /// Every sample of pass p is p + 1 (instead of a value from the seed).
    bool passValues = false;
};

class TestTileRenderer final : public Brivel::Halvet::ITileRenderer {
public:
    explicit TestTileRenderer(TestTileRendererControl& control) : mControl(control) {}

    void prepare(Brivel::Halvet::RenderingCore&) override { ++mControl.prepared; }

    void renderTile(int pass, std::uint64_t seed, Brivel::Halvet::TileSamples& out,
                    const std::atomic<bool>& cancelled) override {
        const int n = mControl.tilesStarted++;
        if (n == mControl.failAtTile) throw std::runtime_error("tile renderer failed");
        const auto until = std::chrono::steady_clock::now() + mControl.tileTime;
        while (std::chrono::steady_clock::now() < until) {
            if (cancelled) return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int layer = 0; layer <= out.elementCount; ++layer)
            for (int y = out.tile.y0; y < out.tile.y1; ++y)
                for (int x = out.tile.x0; x < out.tile.x1; ++x) {
                    float* p = out.at(layer, x, y);
                    for (int c = 0; c < 4; ++c)
                        p[c] = mControl.passValues ? float(pass + 1) : value(seed, pass, layer, x, y, c);
                }
        ++mControl.tilesFinished;
    }

    static float value(std::uint64_t seed, int pass, int layer, int x, int y, int c) {
        std::uint64_t h = seed ^ (std::uint64_t(layer) << 48) ^ (std::uint64_t(x) << 32) ^ (std::uint64_t(y) << 16) ^
                          std::uint64_t(c);
        h ^= std::uint64_t(pass) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        return float(h & 0xffffff) / float(0xffffff);
    }

private:
    TestTileRendererControl& mControl;
};

} // namespace halvet_test
