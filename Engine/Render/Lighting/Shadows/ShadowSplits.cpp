/*
 * Forwards the depth range, cascade split and light eye calculations to CascadeShadows and repacks
 * the results into the records used here.
 */
#include "Render/Lighting/Shadows/ShadowSplits.h"

#include "Render/Lighting/Shadows/CascadeShadowMath.h"

#include <algorithm>

// The rules are CascadeShadows' (one rule for every cascaded shadow); these are their forms over
// the deferred passes' records.

ShadowDepthRange ComputeShadowDepthRange(float cameraNear, float cameraFar, float minDistance,
                                         float maxDistance) noexcept {
    const CascadeShadows::DepthRange range =
        CascadeShadows::ShadowDepthRange(cameraNear, cameraFar, minDistance, maxDistance);
    return ShadowDepthRange{range.mNear, range.mFar};
}

ShadowCascadeSplits ComputeCascadeSplits(uint32_t count, float lambda, float near, float far) noexcept {
    // SplitRange writes straight into the record's arrays, so both sides must agree on the largest
    // cascade count.
    static_assert(ShadowCascadeSplits::kMaxCascades == static_cast<uint32_t>(CascadeShadows::kMaxCascades));
    static_assert(ShadowCascadeSplits::kOverlap == CascadeShadows::kOverlap);
    ShadowCascadeSplits splits;
    // Keeps those writes within the four elements: a count of 0 becomes 1 and 9 becomes 4, and
    // mCount reports the clamped value.
    splits.mCount = std::clamp(count, 1u, ShadowCascadeSplits::kMaxCascades);
    CascadeShadows::SplitRange(near, far, static_cast<int32_t>(splits.mCount), lambda, splits.mNear,
                               splits.mFar);
    return splits;
}

Vector3 ShadowLightEye(const BoundingBox& box, const Vector3& direction) noexcept {
    return CascadeShadows::LightEyePosition(box.mMin, box.mMax, direction);
}
