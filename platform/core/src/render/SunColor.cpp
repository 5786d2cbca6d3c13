/*
 * Estimates how much red, green and blue sunlight survives the atmosphere, as the product of
 * Rayleigh and aerosol transmittance.
 */
#include "render/SunColor.h"

#include <algorithm>
#include <cmath>

namespace Brivel::Halvet::Render {

Rgb sunColor(float cosElevation, float turbidity) {
    // Written as a negation so that a cosine that is not a number also gives black.
    if (!(cosElevation > 0)) return Rgb(0, 0, 0);
    // Rayleigh and aerosol extinction along the air mass for red, green and blue wavelengths (micrometres).
    const float zenithDeg = std::acos(std::min(1.f, cosElevation)) / DEG_TO_RAD;
    // About 1 for a sun overhead, rising to about 36.5 at the horizon.
    const float airMass = 1.f / (cosElevation + 0.15f * std::pow(std::max(1e-3f, 93.885f - zenithDeg), -1.253f));
    const float t = std::clamp(std::isfinite(turbidity) ? turbidity : 2.5f, 1.f, 20.f);
    const float beta = 0.04608f * t - 0.04586f;
    const float lambda[3] = {0.65f, 0.57f, 0.475f};
    Rgb c;
    for (int i = 0; i < 3; ++i) {
        const float rayleigh = std::exp(-airMass * 0.008735f * std::pow(lambda[i], -4.08f));
        const float aerosol = std::exp(-airMass * beta * std::pow(lambda[i], -1.3f));
        c[i] = rayleigh * aerosol;
    }
    return c;
}

} // namespace Brivel::Halvet::Render
