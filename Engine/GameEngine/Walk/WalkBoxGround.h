// WalkBoxGround: the footstep material under a position, answered from a scene's walk boxes.
// The engine's start-up installs it as the footsteps' ground-material source.
//
// Threads: main thread only (it may load the scene's walk boxes).
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

class Scene;

namespace WalkBoxGround {

// The material of the enabled triangle nearest to the point of the scene's walk boxes within 0.1 of
// position; material 1 ("Default") without a scene, walk boxes or such a point.
int32_t GetMaterial(Scene* scene, const Vector3& position);

} // namespace WalkBoxGround
