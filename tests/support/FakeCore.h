#pragma once
// A core instance that only counts what it is told; every other call is unused by the tests that take it.
#include <atomic>

#include "HalvetCore/Core.h"

namespace halvet_test {

class CountingCore : public Brivel::Halvet::IRenderingCore {
public:
    std::atomic<int> settingsChanged{0};
    Brivel::SharedPtr<Brivel::Halvet::ISettings> getSettings() override { return nullptr; }
    Brivel::SharedPtr<Brivel::Halvet::ILogger> getLogger() override { return nullptr; }
    Brivel::Halvet::IRenderStatus* getRenderStatus() override { return nullptr; }
    Brivel::Halvet::IVfb* getVfb() override { return nullptr; }
    Brivel::Halvet::IScene* getScene() override { return nullptr; }
    Brivel::Halvet::IFrameBuffer* getFrameBuffer() override { return nullptr; }
    void prepareRenderPass(bool) override {}
    void render() override {}
    void onSceneLoadFailed() override {}
    void cancelRender() override {}
    void stopRender(bool) override {}
    void onSettingsChanged() override { ++settingsChanged; }
    void setSilent(bool) override {}
};

} // namespace halvet_test
