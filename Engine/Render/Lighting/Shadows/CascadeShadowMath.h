// CascadeShadowMath: the scene-free rules of cascaded shadow maps for directional key lights: the
// depth range the cascades cover (the camera's clip range narrowed by the scene's shadow distances),
// the split distances along the view depth (a blend of logarithmic and uniform splits), the eye
// the light cameras look from, and the orthographic box of one cascade in light view space. The
// processor path of the cascades, the deferred cascade shadow pass and the compute programs that
// fit the cascades on the GPU (CS_ShadowCascades_Manual, CS_ShadowCascades) all follow these rules;
// the light cameras built on them live with the camera (GameEngine/Lighting/Shadows).
//
// Conventions: as ShadowGeometry's (row-vector matrices, light view space looking down -z, a depth
// is -z). Cascade i covers the view depths near[i] to far[i]; every far boundary but the last is
// 1.005 times the next near boundary, so that neighbouring cascades overlap by half a percent.
//
// Threads: pure functions of their arguments (no state, no allocation); any thread.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace CascadeShadows {

inline constexpr int32_t kMaxCascades = 4;
// The processor path's far distance is never beyond this many units.
inline constexpr float kCpuFarLimit = 40.0f;
// Each far boundary but the last over the next near boundary.
inline constexpr float kOverlap = 1.005f;
// The least distance kept between the near and the far end of the range.
inline constexpr float kMinRange = 0.01f;

struct DepthRange {
    float mNear = 0.0f;
    float mFar = 0.0f;
};

// The range the cascades cover, from the camera's clip range [cameraNear, cameraFar] and the
// scene's shadow minimum and maximum distance (each used only when above 0): the minimum replaces
// the near end but stays within [cameraNear, cameraFar - 0.01]; the maximum then replaces the far
// end but stays within [near + 0.01, cameraFar].
DepthRange ShadowDepthRange(float cameraNear, float cameraFar, float minDistance, float maxDistance) noexcept;

// The blend factor of the splits: count x 0.25 x the scene's split bias (not clamped: above 1 the
// splits lie beyond the logarithmic ones).
float SplitLambda(int32_t count, float splitBias) noexcept;

struct Splits {
    float mNear[kMaxCascades] = {};
    float mFar[kMaxCascades] = {};
    // The cascades written: the count asked for within 0 to kMaxCascades.
    int32_t mCount = 0;
};

// The one split rule of every cascaded shadow (the key lights' on the processor, their deferred
// cascade pass and the older light model's cascades, each of which holds its own count to its
// limits first): for count cascades (0 writes nothing) of [n, f], near[0] = n, far[count - 1] =
// f, and for i = 1 .. count - 1 the split s = lambda n (f / n)^(i / count) + (1 - lambda)(n + (f -
// n) i / count) with near[i] = s and far[i - 1] = s x 1.005. The logarithmic term is left out
// where it is not used (lambda 0) or has no value (n not above 0, where it tends to 0), rather
// than giving 0 x infinity. nears and fars hold count values.
void SplitRange(float n, float f, int32_t count, float lambda, float* nears, float* fars) noexcept;

// The cascades of range: SplitRange for count held to 0 .. kMaxCascades.
void ComputeSplits(Splits& out, int32_t count, float lambda, const DepthRange& range) noexcept;

// The one light-eye rule of the shadow cameras: the centre of a box of that diagonal length moved
// back along the unit light direction by 0.7 of the diagonal.
Vector3 LightEye(const Vector3& centre, float diagonal, const Vector3& direction) noexcept;
// LightEye of the box [boxMin, boxMax].
Vector3 LightEyePosition(const Vector3& boxMin, const Vector3& boxMax, const Vector3& direction) noexcept;

// One cascade's box in light view space: the rectangle the slice covers in x and y, the slice's
// own depth extent in z, and the depth range of the casters' box over that rectangle
// (ClipBoundsDepthRange).
struct CascadeOrthoBox {
    Vector3 mSliceMin;
    Vector3 mSliceMax;
    float mNear = 0.0f;
    float mFar = 0.0f;

    // The orthographic depth range cut to the slice's own depths, so that no caster beyond the
    // slice widens it: max(near, -slice max z) to min(far, -slice min z).
    float GetClippedNear() const noexcept;
    float GetClippedFar() const noexcept;
};

// Fits the box of the slice with eight light-view-space corners to the casters' light-view-space
// box corners (BoxCorners order). False, with out holding the slice's extent, when nothing of the
// box lies over the slice's rectangle.
bool FitCascadeOrthoBox(CascadeOrthoBox& out, const Vector3 sliceCorners[8],
                        const Vector3 boxCorners[8]) noexcept;

// The same from world-space corners and the world box [boxMin, boxMax], both taken into light view
// space through lightView. An empty box (a minimum above its maximum on some axis, or not a
// number) fits nothing.
bool FitCascadeOrthoBox(CascadeOrthoBox& out, const Matrix4& lightView, const Vector3 worldSliceCorners[8],
                        const Vector3& boxMin, const Vector3& boxMax) noexcept;

// The orthographic projection of a cascade: the slice's rectangle over the clipped depth range
// (right-handed, depth 0 at the near end).
Matrix4 CascadeProjection(const CascadeOrthoBox& box) noexcept;

// One cascade's record in the cascade buffer the GPU cascades fill and the shadow draws read, in
// float4 rows:
//   0-3    world to clip space (lightView x CascadeProjection), row by row
//   4-7    world to shadow-map space (that x ShadowClipToTexture(depthBias))
//   8-13   the box's world planes (n, d), p inside when n . p + d >= 0: light-space x above the
//          slice's minimum, below its maximum, y likewise, then depth beyond the box's near end
//          and before its far end (the unclipped depth range, so that casters nearer the light
//          than the slice are kept)
//   14     clipped near, clipped far, the cascade's split near and far view depth
// After the last cascade's record one more row: the cascade count and the bits of the cascades
// fitted (as 32-bit integers), two zero words.
inline constexpr int32_t kCascadeRecordRows = 15;
void WriteCascadeRecord(float out[kCascadeRecordRows * 4], const Matrix4& lightView,
                        const CascadeOrthoBox& box, float depthBias, float splitNear,
                        float splitFar) noexcept;

} // namespace CascadeShadows
