// WalkBoxGround: the footstep material under a position, answered from a scene's walk boxes.
// The engine's start-up installs it as the footsteps' ground-material source.
//
// Threads: main thread only (it may load the scene's walk boxes).
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

class Scene;

namespace WalkBoxGround {

// The material of the walkable triangle the position stands on. Candidates are the triangles
// straight above or below the position and those whose edge passes within 0.1 of it (measured in
// the triangle's plane from the point straight above or below the position). A triangle under
// the position whose plane is within 0.1 of its height ranks first; the others rank by the 3D
// distance from the position to their nearest point, so a foot just past the edge of a floor
// keeps that floor's material over a floor far below. Material 1 ("Default") without a scene,
// walk boxes or a candidate, and for a position with a component that is not finite. One scan
// over the triangles.
int32_t GetMaterial(Scene* scene, const Vector3& position);

} // namespace WalkBoxGround
