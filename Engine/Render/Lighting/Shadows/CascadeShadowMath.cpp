#include "Render/Lighting/Shadows/CascadeShadowMath.h"

#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CascadeShadows {

DepthRange ShadowDepthRange(float cameraNear, float cameraFar, float minDistance,
                            float maxDistance) noexcept {
    DepthRange range{cameraNear, cameraFar};
    if (minDistance > 0.0f) {
        range.mNear = std::min(std::max(minDistance, cameraNear), cameraFar - kMinRange);
    }
    if (maxDistance > 0.0f) {
        range.mFar = std::min(std::max(maxDistance, range.mNear + kMinRange), cameraFar);
    }
    return range;
}

float SplitLambda(int32_t count, float splitBias) noexcept {
    return static_cast<float>(count) * 0.25f * splitBias;
}

void ComputeSplits(Splits& out, int32_t count, float lambda, const DepthRange& range) noexcept {
    out = Splits();
    out.mCount = std::clamp(count, 0, kMaxCascades);
    if (out.mCount == 0) {
        return;
    }
    const float n = range.mNear;
    const float f = range.mFar;
    out.mNear[0] = n;
    for (int32_t i = 1; i < out.mCount; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(out.mCount);
        // n (f / n)^t tends to 0 with n: a camera whose near clip is 0 has no logarithmic term
        // rather than a split of 0 x infinity.
        const float logarithmic = n > 0.0f ? n * std::pow(f / n, t) : 0.0f;
        const float uniform = n + (f - n) * t;
        const float split = lambda * logarithmic + (1.0f - lambda) * uniform;
        out.mNear[i] = split;
        out.mFar[i - 1] = split * kOverlap;
    }
    out.mFar[out.mCount - 1] = f;
}

Vector3 LightEyePosition(const Vector3& boxMin, const Vector3& boxMax, const Vector3& direction) noexcept {
    const Vector3 centre = (boxMin + boxMax) * 0.5f;
    const Vector3 diagonal = boxMax - boxMin;
    const float length =
        std::sqrt(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z);
    return centre - direction * (length * 0.7f);
}

float CascadeOrthoBox::GetClippedNear() const noexcept {
    return std::max(mNear, -mSliceMax.z);
}

float CascadeOrthoBox::GetClippedFar() const noexcept {
    return std::min(mFar, -mSliceMin.z);
}

bool FitCascadeOrthoBox(CascadeOrthoBox& out, const Vector3 sliceCorners[8],
                        const Vector3 boxCorners[8]) noexcept {
    constexpr float kMax = std::numeric_limits<float>::max();
    out.mSliceMin = Vector3(kMax, kMax, kMax);
    out.mSliceMax = Vector3(-kMax, -kMax, -kMax);
    for (int32_t i = 0; i < 8; ++i) {
        const Vector3& p = sliceCorners[i];
        out.mSliceMin = Vector3(std::min(out.mSliceMin.x, p.x), std::min(out.mSliceMin.y, p.y),
                                std::min(out.mSliceMin.z, p.z));
        out.mSliceMax = Vector3(std::max(out.mSliceMax.x, p.x), std::max(out.mSliceMax.y, p.y),
                                std::max(out.mSliceMax.z, p.z));
    }
    return ClipBoundsDepthRange(out.mNear, out.mFar, Vector2(out.mSliceMin.x, out.mSliceMin.y),
                                Vector2(out.mSliceMax.x, out.mSliceMax.y), boxCorners);
}

bool FitCascadeOrthoBox(CascadeOrthoBox& out, const Matrix4& lightView, const Vector3 worldSliceCorners[8],
                        const Vector3& boxMin, const Vector3& boxMax) noexcept {
    Vector3 slice[8];
    for (int32_t i = 0; i < 8; ++i) {
        slice[i] = lightView.TransformPoint(worldSliceCorners[i]);
    }
    Vector3 box[8];
    ShadowGeometry::BoxCorners(boxMin, boxMax, box);
    for (Vector3& corner : box) {
        corner = lightView.TransformPoint(corner);
    }
    const bool fitted = FitCascadeOrthoBox(out, slice, box);
    // Written as negations so that a not-a-number bound counts as empty as well.
    const bool empty = !(boxMin.x <= boxMax.x) || !(boxMin.y <= boxMax.y) || !(boxMin.z <= boxMax.z);
    return fitted && !empty;
}

} // namespace CascadeShadows
