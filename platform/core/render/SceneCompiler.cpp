/*
 * Gives the path tracer a fresh scene that carries just the frame buffer's size and aspect ratio,
 * with 1 for a zero height, and supplies the factory function that creates the tracer.
 */
#include "HalvetCore/RenderingCore.h"
#include "render/PathTracer.h"

namespace Brivel::Halvet::Render {

void PathTracer::prepare(RenderingCore& core) {
    auto def = makeAutoPtr<SceneDef>();
    const Pixel size = core.frameBuffer().getResolution();
    def->settings.width = size.x;
    def->settings.height = size.y;
    def->camera.aspectRatio = size.y > 0 ? float(size.x) / float(size.y) : 1.f;
    setScene(std::move(def));
}

} // namespace Brivel::Halvet::Render

namespace Brivel::Halvet {
AutoPtr<ITileRenderer> createPathTracer() { return makeAutoPtr<Render::PathTracer>(); }
} // namespace Brivel::Halvet
