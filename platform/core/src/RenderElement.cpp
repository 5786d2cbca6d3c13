/*
 * Translates render element type codes to class names and back through one table, which both
 * directions scan from the top. A miss is no error: it gives nullopt for a name and an empty
 * string for a code.
 */
#include "HalvetCore/RenderElement.h"

#include <utility>

namespace Brivel::Halvet {

namespace {
// A new element type needs a row here to be known in either direction. Codes and names must stay
// unique, as a later duplicate is not reached.
const std::pair<int, const char*> RENDER_ELEMENT_CLASSES[] = {
    {RenderElementType::ALBEDO, "Albedo"},
    {RenderElementType::COMPONENTS, "Components"},
    {RenderElementType::ALPHA, "Alpha"},
    {RenderElementType::UV, "Uv"},
    {RenderElementType::LIGHTING, "Lighting"},
    {RenderElementType::LIGHT_SELECT, "LightSelect"},
    {RenderElementType::NORMALS, "Normals"},
    {RenderElementType::WORLD_POSITION, "WorldPosition"},
    {RenderElementType::BACKGROUND, "Background"},
    {RenderElementType::SHADOWS, "Shadows"},
    {RenderElementType::FACING_RATIO, "FacingRatio"},
    {RenderElementType::AMBIENT_OCCLUSION, "AmbientOcclusion"},
    {RenderElementType::VELOCITY, "Velocity"},
    {RenderElementType::Z_DEPTH, "ZDepth"},
    {RenderElementType::LOCAL_POSITION, "LocalPosition"},
    {RenderElementType::ID, "Id"},
    {RenderElementType::TEXMAP, "Texmap"},
    {RenderElementType::DENOISED, "Denoised"},
    {RenderElementType::NOISE, "Noise"},
};
} // namespace

Optional<int> getRenderElementType(const Brivel::String& className) {
    for (const auto& [code, name] : RENDER_ELEMENT_CLASSES)
        if (className.equalsCi(name)) return code;
    return std::nullopt;
}

Brivel::String getRenderElementClassName(int type) {
    for (const auto& [code, name] : RENDER_ELEMENT_CLASSES)
        if (code == type) return name;
    return {};
}

} // namespace Brivel::Halvet
