/*
 * Carries a cascade set from the camera's range to the GPU record. ShadowDepthRange narrows the
 * range and ComputeSplits cuts it into slices; the caller builds a light view, for which LightEye
 * gives the position, and FitCascadeOrthoBox bounds each slice in that view. CascadeProjection and
 * WriteCascadeRecord then read the fitted box, so they belong after a fit that returned true.
 */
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
        // The outer min wins: with a camera range of 0.1 to 1000, a minimum of 5 gives near 5, and
        // one of 2000 gives 999.99.
        range.mNear = std::min(std::max(minDistance, cameraNear), cameraFar - kMinRange);
    }
    if (maxDistance > 0.0f) {
        // Uses the near end settled above, so the order matters: near 5 with a maximum of 3 gives
        // far 5.01, not an inverted range.
        range.mFar = std::min(std::max(maxDistance, range.mNear + kMinRange), cameraFar);
    }
    return range;
}

// With bias 1, four cascades give 1 (purely logarithmic splits) and two give 0.5.
float SplitLambda(int32_t count, float splitBias) noexcept {
    return static_cast<float>(count) * 0.25f * splitBias;
}

// Example: n 1, f 100, two cascades, lambda 0.5. The logarithmic term is 10 and the uniform one
// 50.5, so nears[1] is 30.25 and fars[0] about 30.4.
void SplitRange(float n, float f, int32_t count, float lambda, float* nears, float* fars) noexcept {
    if (count <= 0) {
        return;
    }
    nears[0] = n;
    for (int32_t i = 1; i < count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        const float logarithmic = lambda != 0.0f && n > 0.0f ? n * std::pow(f / n, t) : 0.0f;
        const float uniform = n + (f - n) * t;
        const float split = lambda * logarithmic + (1.0f - lambda) * uniform;
        nears[i] = split;
        fars[i - 1] = split * kOverlap;
    }
    // Set outside the loop, so the last cascade ends exactly at f without the overlap factor, and
    // a single cascade covers n to f.
    fars[count - 1] = f;
}

void ComputeSplits(Splits& out, int32_t count, float lambda, const DepthRange& range) noexcept {
    out = Splits();
    // Keeps SplitRange within the fixed arrays: 7 becomes 4 and -1 becomes 0, which leaves the
    // splits zeroed. lambda is used as given, not derived again from the clamped count.
    out.mCount = std::clamp(count, 0, kMaxCascades);
    SplitRange(range.mNear, range.mFar, out.mCount, lambda, out.mNear, out.mFar);
}

Vector3 LightEye(const Vector3& centre, float diagonal, const Vector3& direction) noexcept {
    // 0.7 is more than the half diagonal, so the eye stays outside the box: for a diagonal of 10
    // it sits 7 back, and the box lies within depths 2 to 12.
    return centre - direction * (diagonal * 0.7f);
}

Vector3 LightEyePosition(const Vector3& boxMin, const Vector3& boxMax, const Vector3& direction) noexcept {
    return LightEye((boxMin + boxMax) * 0.5f, (boxMax - boxMin).Length(), direction);
}

// Depth is -z, so the slice's largest z is its nearest depth. For slice z from -30 to -10 and a
// caster range of 5 to 25, the clipped range is 10 to 25.
float CascadeOrthoBox::GetClippedNear() const noexcept {
    return std::max(mNear, -mSliceMax.z);
}

float CascadeOrthoBox::GetClippedFar() const noexcept {
    return std::min(mFar, -mSliceMin.z);
}

bool FitCascadeOrthoBox(CascadeOrthoBox& out, const Vector3 sliceCorners[8],
                        const Vector3 boxCorners[8]) noexcept {
    // The bounds start inverted, so the first corner replaces both ends.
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
    // All eight corners are transformed, since under a rotation the minimum and maximum corners
    // alone no longer bound the shape.
    for (int32_t i = 0; i < 8; ++i) {
        slice[i] = lightView.TransformPoint(worldSliceCorners[i]);
    }
    Vector3 box[8];
    ShadowGeometry::BoxCorners(boxMin, boxMax, box);
    for (Vector3& corner : box) {
        corner = lightView.TransformPoint(corner);
    }
    // Runs even for an empty box, so that out holds the slice's extent when the result is false.
    const bool fitted = FitCascadeOrthoBox(out, slice, box);
    // Written as negations so that a not-a-number bound counts as empty as well.
    const bool empty = !(boxMin.x <= boxMax.x) || !(boxMin.y <= boxMax.y) || !(boxMin.z <= boxMax.z);
    return fitted && !empty;
}

Matrix4 CascadeProjection(const CascadeOrthoBox& box) noexcept {
    Matrix4 projection;
    projection.SetOrthoOffCenterRH(box.mSliceMin.x, box.mSliceMax.x, box.mSliceMin.y, box.mSliceMax.y,
                                   box.GetClippedNear(), box.GetClippedFar());
    return projection;
}

void WriteCascadeRecord(float out[kCascadeRecordRows * 4], const Matrix4& lightView,
                        const CascadeOrthoBox& box, float depthBias, float splitNear,
                        float splitFar) noexcept {
    // With row vectors the left matrix applies first: world to light view, then to clip space.
    const Matrix4 clip = Matrix4::Multiply(lightView, CascadeProjection(box));
    const Matrix4 texture = Matrix4::Multiply(clip, ShadowClipToTexture(depthBias));
    for (int32_t i = 0; i < 16; ++i) {
        out[i] = clip.mData[i];
        out[16 + i] = texture.mData[i];
    }
    // Light-space planes (n, d) carried into the world: a world point p is at p V in light space,
    // so n . (p V) + d = (V n) . p + (row 3 of V) . n + d.
    const float planes[6][4] = {
        {1.0f, 0.0f, 0.0f, -box.mSliceMin.x}, {-1.0f, 0.0f, 0.0f, box.mSliceMax.x},
        {0.0f, 1.0f, 0.0f, -box.mSliceMin.y}, {0.0f, -1.0f, 0.0f, box.mSliceMax.y},
        {0.0f, 0.0f, -1.0f, -box.mNear},      {0.0f, 0.0f, 1.0f, box.mFar},
    };
    for (int32_t p = 0; p < 6; ++p) {
        float* row = out + 32 + 4 * p;
        const float* n = planes[p];
        for (int32_t i = 0; i < 3; ++i) {
            // Multiplying by the view matrix itself takes a plane from light space to world space,
            // so no inverse is needed. For the first plane the row's value at a point is its
            // light-space x minus the slice minimum: x -5 against minimum -8 gives 3, inside.
            row[i] = lightView(i, 0) * n[0] + lightView(i, 1) * n[1] + lightView(i, 2) * n[2];
        }
        row[3] = lightView(3, 0) * n[0] + lightView(3, 1) * n[1] + lightView(3, 2) * n[2] + n[3];
    }
    // These two are light depths and match the projection's range, unlike the planes above, which
    // keep the unclipped one; the two after them are camera view depths.
    out[56] = box.GetClippedNear();
    out[57] = box.GetClippedFar();
    out[58] = splitNear;
    out[59] = splitFar;
}

} // namespace CascadeShadows
