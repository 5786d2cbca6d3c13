/*
 * Builds a ready-to-render core for tests and records what it logs. The constructor connects the
 * settings store to the core, adds the render elements, sizes the frame buffer, installs the
 * renderer, sets the pass limit and last prepares the pass, so a test starts with all of that in
 * place. Later limit changes go through the same store.
 */
#pragma once
// A core instance with the program's settings store, a logger that keeps its lines, and the test renderer.
#include <mutex>
#include <string>
#include <vector>

#include "HalvetCore/CoreSettings.h"
#include "StandaloneSettings.h"
#include "core/RenderingCore.h"
#include "support/TestTileRenderer.h"

namespace halvet_test {

// Plain and error messages share one list in arrival order, with nothing marking which is which.
class CollectingLogger final : public Brivel::Halvet::ILogger {
public:
    void logMsg(const Brivel::Halvet::LogMsg& m) override {
        std::lock_guard<std::mutex> g(mLock);
        mLines.push_back(m.text.toUtf8());
    }
    void logErrorMsg(const Brivel::Halvet::ErrorMsg& m) override {
        std::lock_guard<std::mutex> g(mLock);
        mLines.push_back(m.text.toUtf8());
    }
    // Returns a copy made under the lock, so a caller can walk it while other threads go on
    // logging.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(mLock);
        return mLines;
    }

private:
    // Mutable because the const lines() has to lock it too.
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

struct CoreFixture {
    Brivel::SharedPtr<Brivel::Halvet::StandaloneSettings> settings =
        Brivel::makeSharedPtr<Brivel::Halvet::StandaloneSettings>();
    Brivel::SharedPtr<CollectingLogger> logger = Brivel::makeSharedPtr<CollectingLogger>();
    // Declared after settings and logger because its initializer uses both, and members are
    // initialized in declaration order.
    Brivel::SharedPtr<Brivel::Halvet::RenderingCore> core =
        Brivel::makeSharedPtr<Brivel::Halvet::RenderingCore>(settings, logger, "Test");
    TestTileRendererControl control;

    /// width x height, the whole image as region, `elements` render elements named E0, E1, ...
    explicit CoreFixture(int width = 70, int height = 40, int elements = 0, int passLimit = 4) {
        settings->setChangeTarget(core.get());
        for (int i = 0; i < elements; ++i) {
            Brivel::Halvet::RenderElementData e;
            // With elements = 2 this gives types 1000 and 1001, named E0 and E1.
            e.type = 1000 + i;
            e.instanceName = "E" + Brivel::String::number((long long)i);
            core->getFrameBuffer()->addRenderElement(e);
        }
        core->getFrameBuffer()->setResolution({width, height}, {0, 0}, {width, height});
        core->setTileRenderer(Brivel::makeAutoPtr<TestTileRenderer>(control));
        setPassLimit(passLimit);
        core->prepareRenderPass(true);
    }
    // The store holds a raw pointer to the core, so it is cleared here, before the members are
    // destroyed.
    ~CoreFixture() { settings->setChangeTarget(nullptr); }

    void setPassLimit(int n) { settings->set(Brivel::Halvet::CoreSetting::PASS_LIMIT, Brivel::Halvet::Property(n)); }
    void setTimeLimit(float s) { settings->set(Brivel::Halvet::CoreSetting::TIME_LIMIT, Brivel::Halvet::Property(s)); }
    int passLimit() const { return settings->get(Brivel::Halvet::CoreSetting::PASS_LIMIT).getInt(); }
};

} // namespace halvet_test
