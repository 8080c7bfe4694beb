#include "Render/Lighting/Shadows/ShadowSplits.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest depth range the rule keeps between near and far.
constexpr float kMinRange = 0.01f;
constexpr float kEyeDistance = 0.7f;

} // namespace

ShadowDepthRange ComputeShadowDepthRange(float cameraNear, float cameraFar, float minDistance,
                                         float maxDistance) noexcept {
    ShadowDepthRange range;
    range.mNear =
        minDistance > 0.0f ? std::min(std::max(minDistance, cameraNear), cameraFar - kMinRange) : cameraNear;
    range.mFar =
        maxDistance > 0.0f ? std::min(std::max(maxDistance, range.mNear + kMinRange), cameraFar) : cameraFar;
    return range;
}

ShadowCascadeSplits ComputeCascadeSplits(uint32_t count, float lambda, float near, float far) noexcept {
    ShadowCascadeSplits splits;
    splits.mCount = std::clamp(count, 1u, ShadowCascadeSplits::kMaxCascades);
    const float n = static_cast<float>(splits.mCount);
    splits.mNear[0] = near;
    for (uint32_t i = 1; i < splits.mCount; ++i) {
        const float t = static_cast<float>(i) / n;
        // A uniform split (lambda 0) takes nothing of the logarithmic one, which a near of 0
        // would make 0 x infinity.
        const float logarithmic = lambda != 0.0f ? near * std::pow(far / near, t) : 0.0f;
        const float uniform = near + (far - near) * t;
        const float split = lambda * logarithmic + (1.0f - lambda) * uniform;
        splits.mNear[i] = split;
        splits.mFar[i - 1] = split * ShadowCascadeSplits::kOverlap;
    }
    splits.mFar[splits.mCount - 1] = far;
    return splits;
}

Vector3 ShadowLightEye(const BoundingBox& box, const Vector3& direction) noexcept {
    const Vector3 centre = (box.mMin + box.mMax) * 0.5f;
    const float diagonal = (box.mMax - box.mMin).Length();
    return centre - direction * (diagonal * kEyeDistance);
}
