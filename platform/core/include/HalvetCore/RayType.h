#pragma once
#include <cstdint>

namespace Brivel::Halvet {

/// Kind of the ray that reached the shading point, numbered as the material sets' slots: normal (diffuse
/// bounces and shadows), reflection, refraction, direct (camera rays).
enum class RayType : std::uint8_t { Normal = 0, Reflect = 1, Refract = 2, Direct = 3 };
inline constexpr int RAY_TYPE_COUNT = 4;
/// Every ray type, in slot order.
inline constexpr RayType RAY_TYPES[RAY_TYPE_COUNT] = {RayType::Normal, RayType::Reflect, RayType::Refract,
                                                      RayType::Direct};

} // namespace Brivel::Halvet
