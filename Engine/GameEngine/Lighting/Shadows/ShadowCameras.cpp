/*
 * Sets up light cameras and derives the matrices that map world points into their shadow maps. The
 * cascade and box fits share one helper that places the camera and measures the fit, and the
 * projection is set when that succeeds. The matrix functions read the camera's current state, so
 * they have to follow its set-up. Tetrahedral faces take their shape from TetraFaces instead,
 * split between the camera and the view description.
 */
#include "GameEngine/Lighting/Shadows/ShadowCameras.h"

#include "Core/Math/Transform.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Lighting/Shadows/CascadeShadowMath.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

namespace {

// Steps 1 to 3 of every fit: places the camera, and finds the slice's light-space extent and
// the depth range of the box over its rectangle.
bool FitLightCamera(Camera& camera, const Vector3 sliceCorners[8], const Vector3& eye,
                    const Quaternion& rotation, const Vector3& boxMin, const Vector3& boxMax,
                    CascadeShadows::CascadeOrthoBox& fit) {
    // The transform has to be set before the view matrix is read, since the slice and the box are
    // measured in that view.
    camera.SetWorldTransform(Transform(rotation, eye));
    camera.SetAllowReverseDepth(false);
    return CascadeShadows::FitCascadeOrthoBox(fit, camera.GetViewMatrix(), sliceCorners, boxMin, boxMax);
}

} // namespace

bool FitCascadeLightCamera(Camera& camera, const Vector3 sliceCorners[8], const Vector3& eye,
                           const Quaternion& lightRotation, const Vector3& boxMin, const Vector3& boxMax) {
    CascadeShadows::CascadeOrthoBox fit;
    if (!FitLightCamera(camera, sliceCorners, eye, lightRotation, boxMin, boxMax, fit)) {
        return false;
    }
    camera.SetOrthographic(fit.mSliceMin.x, fit.mSliceMax.x, fit.mSliceMax.y, fit.mSliceMin.y, fit.mNear,
                           fit.mFar);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(fit.mNear);
    camera.SetFarClip(fit.mFar);
    return true;
}

Camera* NewCascadeLightCamera(LinearHeap& heap, Camera& view, const Vector3& eye,
                              const Quaternion& lightRotation, const Vector3& boxMin, const Vector3& boxMax,
                              float sliceNear, float sliceFar) {
    Vector3 sliceCorners[8];
    view.GetFrustumCorners(sliceCorners, sliceNear, sliceFar);
    // The camera is made before the fit is known to succeed, so a failed fit leaves it unused on
    // the heap until the reset.
    Camera* camera = heap.NewObject<Camera>();
    if (camera == nullptr) {
        return nullptr;
    }
    CascadeShadows::CascadeOrthoBox fit;
    if (!FitLightCamera(*camera, sliceCorners, eye, lightRotation, boxMin, boxMax, fit)) {
        return nullptr;
    }
    // The slice's own depth bounds the orthographic range, so no caster beyond it widens it.
    camera->SetOrthographic(fit.mSliceMin.x, fit.mSliceMax.x, fit.mSliceMax.y, fit.mSliceMin.y,
                            fit.GetClippedNear(), fit.GetClippedFar());
    camera->SetAspectRatio(1.0f);
    // Unlike in FitCascadeLightCamera, these can differ from the depths given to SetOrthographic,
    // so neither pair can stand in for the other.
    camera->SetNearClip(fit.mNear);
    camera->SetFarClip(fit.mFar);
    return camera;
}

bool FitOrthoToBounds(Camera& camera, const Vector3& eye, const Quaternion& lightRotation,
                      const Vector3& boxMin, const Vector3& boxMax) {
    Vector3 corners[8];
    ShadowGeometry::BoxCorners(boxMin, boxMax, corners);
    // The box serves twice: its corners give the rectangle, and its part over that rectangle gives
    // the depth range.
    return FitCascadeLightCamera(camera, corners, eye, lightRotation, boxMin, boxMax);
}

void ShadowTextureMatrix(Matrix4& out, Camera& camera, float depthBias) {
    // With row vectors a point passes the factors from left to right: view, projection, then
    // texture mapping.
    out = Matrix4::Multiply(Matrix4::Multiply(camera.GetViewMatrix(), camera.GetProjectionMatrix()),
                            ShadowClipToTexture(depthBias));
}

void ShadowTextureMatrixFromTransform(Matrix4& out, Camera& camera, float depthBias) {
    const Matrix4& world = camera.GetWorldMatrix();
    // Row 3 of the world matrix is the position, row 2 the viewing direction and row 1 up. Eye
    // (10, 0, 5) with forward (0, 0, 1) looks at (10, 0, 6).
    const Vector3 eye(world(3, 0), world(3, 1), world(3, 2));
    const Vector3 forward(world(2, 0), world(2, 1), world(2, 2));
    const Vector3 up(world(1, 0), world(1, 1), world(1, 2));
    Matrix4 view;
    view.SetLookAtRH(eye, eye + forward, up);
    out = Matrix4::Multiply(Matrix4::Multiply(view, camera.GetProjectionMatrix()),
                            ShadowClipToTexture(depthBias));
}

void ShadowTileMatrix(Matrix4& out, Camera& camera, float depthBias, int32_t tileResolution, int32_t border) {
    ShadowTileMatrix(out, Matrix4::Multiply(camera.GetViewMatrix(), camera.GetProjectionMatrix()), depthBias,
                     tileResolution, border);
}

void SetupTetraFaceCamera(Camera& camera, int32_t face, const Vector3& lightPosition, float farClip,
                          float nearClip) {
    camera.SetAllowReverseDepth(false);
    camera.SetNearClip(nearClip);
    camera.SetFarClip(farClip);
    float fieldOfView = 0.0f;
    float aspect = 0.0f;
    TetraFaces::FaceFieldOfView(face, fieldOfView, aspect);
    camera.SetFieldOfView(fieldOfView);
    camera.SetAspectRatio(aspect);
    Matrix4 world = TetraFaces::FaceRotation(face);
    // The translation sits in the fourth row, as vectors are rows here; the face's rotation is
    // left alone.
    world(3, 0) = lightPosition.x;
    world(3, 1) = lightPosition.y;
    world(3, 2) = lightPosition.z;
    camera.SetWorldMatrix(world);
}

void TetraFaceViewport(RenderSceneViewDescription& view, int32_t face, const Vector3& lightPosition) {
    TetraFaces::FaceViewport(face, view.mViewportScale, view.mViewportOffset);
    Vector4 planes[3];
    const int32_t count = TetraFaceClipPlanes(planes, face, lightPosition);
    constexpr int32_t kViewClipPlanes = 4;
    // The room is tested again before each plane, as each append raises the count: a view already
    // holding 2 planes takes planes[0] and planes[1] in slots 2 and 3. A negative count takes
    // none.
    for (int32_t i = 0; i < count && view.mClipPlaneCount >= 0 && view.mClipPlaneCount < kViewClipPlanes;
         ++i) {
        view.mClipPlanes[view.mClipPlaneCount++] = planes[i];
    }
}
