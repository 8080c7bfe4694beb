/*
 * Fits orthographic light cameras in two stages: the camera is placed at the light, then
 * world-space corners are taken through its view matrix to find the rectangle and depth range for
 * the projection. The box fit takes both from the same eight corners, while the cascade fit takes
 * the rectangle from the frustum slice and the depth from the caster box. The camera has to be
 * placed before its view matrix is read.
 */
#include "GameEngine/Lighting/Shadows/ShadowCameraFit.h"

#include "GameEngine/Camera/Camera.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Lighting/Shadows/DeferredShadowMath.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include <algorithm>

namespace {

// Stands camera at eye looking at target, inverted depth off.
void PlaceLightCamera(Camera& camera, const Vector3& eye, const Vector3& target) {
    camera.SetPositionAndTarget(eye, target);
    camera.SetAllowReverseDepth(false);
}

// The rectangle (x from min to max, y from max down to min) and the depth range, as the
// orthographic box and the clip planes.
void SetLightProjection(Camera& camera, const Vector3& min, const Vector3& max, float nearDepth,
                        float farDepth) {
    camera.SetOrthographic(min.x, max.x, max.y, min.y, nearDepth, farDepth);
    camera.SetNearClip(nearDepth);
    camera.SetFarClip(farDepth);
}

// A 1024-texel map leaves 1022 texels for the snapped rectangle; a mapSize of 2 or less would
// leave none.
int32_t UsableEdge(int32_t mapSize) {
    return mapSize - 2 * ShadowCamera::kBorder;
}

} // namespace

namespace ShadowCamera {

void FitToBox(Camera& camera, int32_t mapSize, const Vector3& direction, const Vector3& centre,
              const Vector3 corners[8], uint32_t deviceFlags) {
    const float diagonal = (corners[7] - corners[0]).Length();
    PlaceLightCamera(camera, DeferredShadowMath::LightEyePosition(centre, diagonal, direction), centre);
    const Matrix4& view = camera.GetViewMatrix();
    Vector3 min = view.TransformPoint(corners[0]);
    Vector3 max = min;
    for (int32_t i = 1; i < 8; ++i) {
        const Vector3 p = view.TransformPoint(corners[i]);
        min = Vector3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
        max = Vector3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
    }
    SnapShadowBoundsToTexels(min, max, UsableEdge(mapSize));
    // Light view space looks down -z, so the nearest corner has the largest z: corners from z =
    // -30 to z = -12 give near 12 and far 30.
    const float nearDepth = -max.z;
    float farDepth = -min.z;
    // Just the far plane moves when the range is thin: near 12 and far 14 become 12 and 17.
    if ((deviceFlags & 1u) == 0) {
        farDepth = nearDepth + std::max(kMinDepthRange, farDepth - nearDepth);
    }
    SetLightProjection(camera, min, max, nearDepth, farDepth);
}

void FitToBox(Camera& camera, int32_t mapSize, const Vector3& direction, const Vector3& centre,
              const Vector3 corners[8]) {
    FitToBox(camera, mapSize, direction, centre, corners, RenderDevice::GetDeviceFlags());
}

bool FitToCascade(Camera& camera, Camera& view, int32_t mapSize, const Vector3& eye, const Vector3& target,
                  const Vector3& boxMin, const Vector3& boxMax, float nearDistance, float farDistance) {
    Vector3 slice[8];
    view.GetFrustumCorners(slice, nearDistance, farDistance);
    PlaceLightCamera(camera, eye, target);
    const Matrix4& lightView = camera.GetViewMatrix();
    Vector3 min = lightView.TransformPoint(slice[0]);
    Vector3 max = min;
    for (int32_t i = 1; i < 8; ++i) {
        const Vector3 p = lightView.TransformPoint(slice[i]);
        min = Vector3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
        max = Vector3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
    }
    // Snapping comes before the depth search, so that the casters are tested against the rectangle
    // the projection will cover.
    SnapShadowBoundsToTexels(min, max, UsableEdge(mapSize));
    Vector3 casters[8];
    ShadowGeometry::BoxCorners(boxMin, boxMax, casters);
    // The caster corners are overwritten with their light-space positions, the space the rectangle
    // is already in.
    for (Vector3& corner : casters) {
        corner = lightView.TransformPoint(corner);
    }
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
    if (!ClipBoundsDepthRange(nearDepth, farDepth, Vector2(min.x, min.y), Vector2(max.x, max.y), casters)) {
        return false;
    }
    SetLightProjection(camera, min, max, nearDepth, farDepth);
    return true;
}

} // namespace ShadowCamera
