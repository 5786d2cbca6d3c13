// Material library texts into fresh libraries: anything may fail with Brivel::Exception, nothing may crash.
// Every map of a library that reads is then evaluated at a few fixed shading points, so that faults of
// evaluation show under the sanitizers too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/SunData.h"
#include "parsers/MtlParserXml.h"
#include "support/SettableShadeContext.h"

namespace {

using namespace Brivel;
using namespace Brivel::Halvet;

/// A front-side surface hit, the same point hit from behind, a ray that left the scene, and surface hits at odd
/// values.
Stack<SettableShadeContext> evaluationPoints() {
    SettableShadeContext surface;
    surface.hit = HitType::SURFACE;
    surface.position = Pos(0.25f, 0.5f, 0.75f);
    surface.localCoords = surface.position;
    surface.positionRelativeToObj = surface.position;
    surface.ray = Ray{Pos(0.25f, 0.5f, 5.f), Dir(0, 0, -1)};
    surface.cameraPosition = surface.ray.origin;
    surface.mapCoords = {Pos(0.3f, 0.6f, 0.f), Pos(0.7f, 0.2f, 0.f)};
    surface.derivatives = {UvwDerivatives{}, UvwDerivatives{}};
    surface.bumpBases = {BumpBase{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)},
                         BumpBase{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)}};
    surface.primitive = 3;
    surface.primitiveIds = {3, 1, 2};
    surface.objectBbox = surface.sceneBounds = Bbox{Pos(-1, -1, -1), Pos(1, 1, 1)};
    // Probe rays find a wall of the point's own instance in half the directions, another object's in the rest.
    surface.probeScript = [](const Pos& origin, const Dir& direction, float maxDistance) -> Optional<ProbeHit> {
        const float t = 0.5f * std::min(maxDistance, 1.f);
        if (!(t > 0)) return {};
        return ProbeHit{t, origin + toPos(direction * t), -direction, -direction, direction.x > 0 ? 1 : 7, nullptr};
    };
    surface.triangle = TriangleHit{{0.2f, 0.3f, 0.5f}, {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}, 0x3};
    static const SunParamsSharedWithSky sun;
    surface.sun = &sun;

    SettableShadeContext back = surface;
    back.backside = true;
    back.shadingNormals = {Dir(0, 0, -1), Dir(0, 0, -1)};
    back.geometryNormal = Dir(0, 0, -1);

    SettableShadeContext miss;
    miss.hit = HitType::ENVIRONMENT;
    miss.ray = Ray{Pos(0, 0, 0), Dir(0.6f, 0.f, 0.8f)};
    // Coordinates and positions that are not finite or huge, a zero normal, the camera at the point.
    SettableShadeContext odd = surface;
    odd.position = odd.localCoords = Pos(1e30f, -3e38f, std::numeric_limits<float>::quiet_NaN());
    odd.mapCoords = {Pos(std::numeric_limits<float>::infinity(), -1e30f, std::numeric_limits<float>::quiet_NaN())};
    odd.shadingNormals = {Dir(0, 0, 0), Dir(0, 0, 0)};
    odd.geometryNormal = Dir(0, 0, 0);
    odd.bumpBases = {BumpBase{Dir(0, 0, 0), Dir(1e30f, 0, 0), Dir(0, 0, 0)}};
    odd.cameraPosition = odd.position;
    odd.objectToWorld = AffineTm::scale(0, 0, 0);

    SettableShadeContext atCamera = surface;
    atCamera.cameraPosition = atCamera.position;
    atCamera.mapCoords = {Pos(-1e30f, 2147483648.f, -2147483904.f)};
    return {surface, back, miss, odd, atCamera};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Stack<SettableShadeContext> points = evaluationPoints();
    NodeNaming naming;
    ResourceLibrary<ColorOrMap> maps;
    ResourceLibrary<StandaloneMaterial> materials;
    auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path("/nonexistent-fuzz-root"));
    MtlParserXml reader(Io::Path("fuzz.xml"), nullptr, naming, maps, materials, vfs);
    try {
        reader.parseLibrary(String(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const Exception&) {
        return 0;
    }
    for (const auto& [name, value] : maps.entries)
        for (const SettableShadeContext& ctx : points) {
            value.evalColor(ctx, nullptr);
            value.evalMono(ctx, nullptr);
            value.evalBump(ctx, nullptr);
        }
    return 0;
}
