#include "render/PreviewScene.h"

#include <algorithm>
#include <cmath>

namespace Brivel::Halvet::Render {

namespace {

SharedPtr<const SurfaceMaterial> diffuseMaterial(float grey) {
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->diffuse = Param(grey);
    return m;
}

MaterialSlots slotsOf(SharedPtr<const SurfaceMaterial> m) {
    MaterialSlots s;
    s.slots[0] = std::move(m);
    return s;
}

/// Adds an axis-aligned quad (corners in order) to a mesh with one material id.
void addQuad(MeshDef& mesh, const Pos& a, const Pos& b, const Pos& c, const Pos& d, int materialId) {
    auto& p = mesh.positions[0];
    const auto base = std::uint32_t(p.size());
    p.insert(p.end(), {a, b, c, d});
    mesh.triangles.push_back({base, base + 1, base + 2});
    mesh.triangles.push_back({base, base + 2, base + 3});
    mesh.materialIds.push_back(materialId);
    mesh.materialIds.push_back(materialId);
}

} // namespace

AutoPtr<SceneDef> buildPreviewScene(const MtlPreviewSetup& setup, const MaterialSlots& material,
                                    const RenderSettings& settings) {
    auto def = makeAutoPtr<SceneDef>();
    def->settings = settings;

    // Group 0: the unit sphere with the previewed material, resting on the floor.
    GroupDef sphere;
    sphere.spheres.push_back(SphereDef{0});
    def->groups.push_back(std::move(sphere));
    def->instances.emplace_back();
    InstanceDef& sphereInstance = def->instances.back();
    sphereInstance.group = 0;
    sphereInstance.transforms.assign(1, AffineTm::translation(Dir(0, 0, 1)));
    sphereInstance.materials.push_back(material);

    // Group 1: the backdrop: a checkered floor and a back wall, so that transparency and gloss show.
    if (setup.showBackdrop) {
        GroupDef backdrop;
        backdrop.mesh.positions.emplace_back();
        const float cell = 1.f;
        for (int i = -6; i < 6; ++i)
            for (int j = -4; j < 8; ++j) {
                const float x0 = float(i) * cell, y0 = float(j) * cell;
                addQuad(backdrop.mesh, {x0, y0, 0}, {x0 + cell, y0, 0}, {x0 + cell, y0 + cell, 0}, {x0, y0 + cell, 0},
                        ((i + j) & 1) ? 1 : 0);
            }
        addQuad(backdrop.mesh, {-6, 8, 0}, {6, 8, 0}, {6, 8, 8}, {-6, 8, 8}, 2);
        def->groups.push_back(std::move(backdrop));
        def->instances.emplace_back();
        InstanceDef& backdropInstance = def->instances.back();
        backdropInstance.group = 1;
        for (float grey : {0.75f, 0.25f, 0.5f}) backdropInstance.materials.push_back(slotsOf(diffuseMaterial(grey)));
    }

    // Camera in front of the sphere, slightly above it.
    CameraPlacement place;
    place.origin = Pos(0, -5.5f, 2.2f);
    const Pos target(0, 0, 0.9f);
    place.forward = normalize(toDir(target - place.origin));
    place.up = Dir(0, 0, 1);
    def->camera.kind = CameraKind::Perspective;
    def->camera.placements = {place};
    def->camera.fov = 0.62f;
    def->camera.aspectRatio = float(std::max(1, settings.width)) / float(std::max(1, settings.height));

    // Key light from the upper left, and a soft sky-coloured fill.
    const float light = std::isfinite(setup.lightIntensity) ? std::max(0.f, setup.lightIntensity) : 1.f;
    const float sky = std::isfinite(setup.environmentIntensity) ? std::max(0.f, setup.environmentIntensity) : 1.f;
    def->sun.enabled = light > 0;
    def->sun.direction = normalize(Dir(-0.5f, -0.6f, 0.8f));
    def->sun.radiance = Rgb(1.f, 0.97f, 0.92f) * (0.9f * light);
    def->sun.cosHalfAngle = std::cos(0.08f);
    def->environments.push_back(EnvironmentDef{0, Param(Rgb(0.36f, 0.40f, 0.46f) * sky)});
    return def;
}

} // namespace Brivel::Halvet::Render
