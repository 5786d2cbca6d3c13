#pragma once
// Displacement of triangle meshes: triangles whose material displaces are subdivided and their
// vertices moved along the surface normal by a map, before the acceleration structures are built.
#include "render/SceneDef.h"

namespace Brivel::Halvet::Render {

/// Most triangles one group's displacement may make.
inline constexpr std::size_t DISPLACEMENT_TRIANGLE_BUDGET = std::size_t(1) << 21;

/// Subdivides the displaced triangles of a mesh and moves their vertices; a mesh whose materials
/// do not displace is left as it is. Each displaced triangle keeps its material and primitive id;
/// the new triangles get smooth normals of the displaced surface.
void displaceMesh(MeshDef& mesh, const Stack<DisplacementDef>& displacement,
                  std::size_t budget = DISPLACEMENT_TRIANGLE_BUDGET);

/// The distance a vertex moves for a map value: from min (value 0) to max (value 1), never below
/// the water level; a value that is not a number moves it by min.
float displacementDistance(const DisplacementDef& d, float value);

} // namespace Brivel::Halvet::Render
