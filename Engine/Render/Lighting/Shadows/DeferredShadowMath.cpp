#include "Render/Lighting/Shadows/DeferredShadowMath.h"

#include "Render/Lighting/Shadows/CascadeShadowMath.h"

#include <algorithm>
#include <cmath>

namespace DeferredShadowMath {

Vector3 LightEyePosition(const Vector3& centre, float diagonal, const Vector3& direction) noexcept {
    return CascadeShadows::LightEye(centre, diagonal, direction);
}

int32_t CascadeSplits(float nearDistance, float farDistance, int32_t count, float starts[kMaxCascades],
                      float ends[kMaxCascades]) noexcept {
    static_assert(kCascadeOverlap == CascadeShadows::kOverlap);
    // The key lights' split rule, with the older model's own count limit and fixed weight.
    const int32_t n = std::clamp(count, 1, kMaxCascades);
    CascadeShadows::SplitRange(nearDistance, farDistance, n, kCascadeSplitLambda, starts, ends);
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
