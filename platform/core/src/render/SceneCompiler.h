#pragma once
#include <map>

#include "HalvetCore/CameraData.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/Material.h"
#include "HalvetCore/RenderElement.h"
#include "HalvetCore/SunData.h"
#include "render/SceneDef.h"

namespace Brivel::Halvet {
class RenderingCore;
class ISettings;
class GeometryGroup;
struct MediumData;
} // namespace Brivel::Halvet

namespace Brivel::Halvet::Render {

/// Turns the core's scene, records and settings into the renderer's own description.
class SceneCompiler {
public:
    AutoPtr<SceneDef> compile(RenderingCore& core);

    /// A material input from a colour-or-map value.
    static Param param(const ColorOrMap& value);
    /// The renderer's material of a core material (null stays null); one object per core material.
    SharedPtr<const SurfaceMaterial> material(const SharedPtr<IMaterial>& material);
    /// The renderer's medium of a medium record.
    static MediumMaterial medium(const MediumData& data);
    /// What a material set shows to each ray kind.
    MaterialSlots slots(const IMaterialSet& set);
    static SunDef sun(const SunData& data);
    static RenderSettings settings(const ISettings& settings);
    /// The core's settings with the frame buffer's size.
    static RenderSettings sizedSettings(RenderingCore& core);
    /// The shutter interval within the frame's [0, 1]: an end that is not a number takes the frame's end,
    /// ends outside are clamped into it and an interval ending before its start closes at its start.
    /// True when the camera's values had to change.
    static bool shutterInterval(const CameraData& data, float& open, float& close);
    /// The camera for an image of the given size.
    static CameraDef camera(const CameraData& data, Pixel imageSize);
    /// What a render element shows; empty for a type code the renderer does not know.
    static Optional<ElementDef> element(const RenderElementData& data);
    /// A geometry group's triangles, spheres and fractals.
    GroupDef group(const GeometryGroup& group);

private:
    /// By core material, which is kept alive so that its address stays its own.
    std::map<const IMaterial*, std::pair<SharedPtr<IMaterial>, SharedPtr<const SurfaceMaterial>>> mMaterials;
};

} // namespace Brivel::Halvet::Render
