/*
 * Evaluates dielectric Fresnel reflectance through the renderer's function, using the shader's
 * ior.
 */
#include "HalvetCore/FresnelShader.h"

#include "render/Bsdf.h"

namespace Brivel::Halvet {

float FresnelShader::eval(float cosine) const { return Render::fresnelDielectric(cosine, ior); }

} // namespace Brivel::Halvet
