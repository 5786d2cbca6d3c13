#include "StandaloneEnvironment.h"

#include "Brivel/Exception.h"
#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/FrameBuffer.h"

namespace Brivel::Halvet {

StandaloneEnvironment* StandaloneEnvironment::instance = nullptr;

StandaloneEnvironment::StandaloneEnvironment()
    : thread(StandbyThread::Config{1048576, "_HALVET_STANDALONE_Thread"}) {}

StandaloneEnvironment::~StandaloneEnvironment() {
    try {
        thread.waitForThis();
    } catch (...) {
    }
}

void StandaloneEnvironment::renderTask() {
    IRenderingCore& core = *context->core;
    Optional<int> kept;
    if (state == CONTINUE) {
        Property p = core.getSettings()->get(CoreSetting::PASS_LIMIT);
        p.throwIfTypeNot(PropertyType::Int, PropertyDescriptor::get(CoreSetting::PASS_LIMIT).name);
        kept = p.getInt();
        core.getSettings()->set(CoreSetting::PASS_LIMIT, Property(0));
    }
    state = RENDERING;
    core.render();
    if (kept && *kept != -1) core.getSettings()->set(CoreSetting::PASS_LIMIT, Property(*kept));
}

void StandaloneEnvironment::render(bool silent) {
    if (!context || !context->core) throw Exception("No scene to render");
    context->core->setSilent(silent);
    while (true) {
        thread.invoke([this] { renderTask(); }, true);
        thread.waitForThis();
        const int s = state;
        if (s == CONTINUE) context->core->prepareRenderPass(false);
        else if (s == START) {
            context->core->prepareRenderPass(true);
            context->core->getFrameBuffer()->clear(0, 0, 0);
        } else break;
    }
}

} // namespace Brivel::Halvet
