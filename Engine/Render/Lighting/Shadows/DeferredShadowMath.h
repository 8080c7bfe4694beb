// DeferredShadowMath: the scene-free rules of the older light model's deferred shadows: where a
// light camera stands to see a box, how the view's depth is split into cascades, and the matrix
// through which a projected (gobo) light casts its texture.
//
// Conventions: row-vector matrices (Matrix4.h); cameras look down -z of their view space and
// along +z of their world rotation.
// Threads: pure functions of their arguments; any thread.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace DeferredShadowMath {

// The most cascades a light has.
inline constexpr int32_t kMaxCascades = 10;
// Cascades overlap: each but the last ends this factor past the next one's start.
inline constexpr float kCascadeOverlap = 1.005f;
// The weight of the logarithmic split against the uniform one.
inline constexpr float kCascadeSplitLambda = 0.4f;

// The eye of a light camera that sees a box of centre and diagonal length along unit direction:
// centre - direction x diagonal x 0.7 (CascadeShadows::LightEye).
Vector3 LightEyePosition(const Vector3& centre, float diagonal, const Vector3& direction) noexcept;

// Splits the view depth range [nearDistance, farDistance] into count cascades (clamped to 1 ..
// kMaxCascades; returned) by the key lights' split rule (CascadeShadows::SplitRange) with lambda
// kCascadeSplitLambda: cascade i starts at split i, the blend (1 - lambda) of the uniform
// and lambda of the logarithmic split at i / count (split 0 is nearDistance), and ends at
// split i + 1 times kCascadeOverlap; the last one ends at farDistance.
int32_t CascadeSplits(float nearDistance, float farDistance, int32_t count, float starts[kMaxCascades],
                      float ends[kMaxCascades]) noexcept;

} // namespace DeferredShadowMath

namespace ProjectedLight {

// The world-to-clip matrix of a projected light placed by world, casting its texture over the
// pyramid of full angle coneAngle (radians) about the light's +z axis: the view of a camera at
// the light looking along that axis (its +y up), then a right-handed perspective with vertical
// field of view coneAngle, aspect 1, depth 0 at distance 1 and 1 at distance 300.
void BuildMatrix(Matrix4& out, const Transform& world, float coneAngle) noexcept;

} // namespace ProjectedLight
