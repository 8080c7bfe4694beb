// WalkBoxGround: the footstep material under a position, answered from a scene's walk boxes.
// The engine's start-up installs it as the footsteps' ground-material source.
//
// Threads: main thread only (it may load the scene's walk boxes).
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

class Scene;

namespace WalkBoxGround {

// The material of the walkable triangle the position stands on: the one straight above or below
// it whose plane is nearest; when none is, the walkable triangle nearest to it among those that
// pass within 0.1 of it (measured in the triangle's plane from the point straight above or below
// the position). Material 1 ("Default") without a scene, walk boxes or such a triangle, and for a position
// with a component that is not finite. One scan
// over the triangles.
int32_t GetMaterial(Scene* scene, const Vector3& position);

} // namespace WalkBoxGround
