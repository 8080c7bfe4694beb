#include "Render/Lighting/Shadows/DeferredShadowMath.h"

#include <algorithm>
#include <cmath>

namespace DeferredShadowMath {

Vector3 LightEyePosition(const Vector3& centre, float diagonal, const Vector3& direction) noexcept {
    return centre - direction * (diagonal * 0.7f);
}

int32_t CascadeSplits(float nearDistance, float farDistance, int32_t count, float starts[kMaxCascades],
                      float ends[kMaxCascades]) noexcept {
    const int32_t n = std::clamp(count, 1, kMaxCascades);
    starts[0] = nearDistance;
    for (int32_t i = 1; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float uniform = nearDistance + (farDistance - nearDistance) * t;
        const float logarithmic = nearDistance * std::pow(farDistance / nearDistance, t);
        starts[i] = (1.0f - kCascadeSplitLambda) * uniform + kCascadeSplitLambda * logarithmic;
        ends[i - 1] = starts[i] * kCascadeOverlap;
    }
    ends[n - 1] = farDistance;
    return n;
}

} // namespace DeferredShadowMath

namespace ProjectedLight {

void BuildMatrix(Matrix4& out, const Transform& world, float coneAngle) noexcept {
    // A camera's view: the light's +z axis becomes the view's -z, into the projection.
    const Vector3 forward = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), world.mRot);
    const Vector3 up = Vector3::RotateByQuaternion(Vector3(0.0f, 1.0f, 0.0f), world.mRot);
    Matrix4 view;
    view.SetLookAtRH(world.mTrans, world.mTrans + forward, up);
    Matrix4 projection;
    projection.SetPerspectiveFovRH(coneAngle, 1.0f, 1.0f, 300.0f);
    out = Matrix4::Multiply(view, projection);
}

} // namespace ProjectedLight
