#include "GameEngine/Render/ViewCameraSetup.h"

#include "GameEngine/Camera/Camera.h"
#include "Render/Frame/RenderConstants.h"

bool SetViewCameraFromCamera(ViewCameraDesc& desc, const ViewCameraPrevious* previous, Camera& camera,
                             bool mirror) {
    desc.mViewMatrix = camera.GetViewMatrix();
    if (mirror) {
        Matrix4 flip;
        flip.SetScale(1.0f, -1.0f, 1.0f);
        desc.mViewMatrix = desc.mViewMatrix * flip;
    }
    desc.mProjectionMatrix = camera.GetProjectionMatrix();
    if (previous != nullptr) {
        desc.mPrevViewMatrix = previous->mViewMatrix;
        desc.mPrevProjectionMatrix = previous->mProjectionMatrix;
    } else {
        desc.mPrevViewMatrix = desc.mViewMatrix;
        desc.mPrevProjectionMatrix = desc.mProjectionMatrix;
    }
    // The world matrix rebuilds itself once when stale, which clears the mark.
    const Matrix4& world = camera.GetWorldMatrix();
    desc.mPosition = Vector3(world(3, 0), world(3, 1), world(3, 2));
    desc.mNear = camera.GetNearClip();
    desc.mFar = camera.GetFarClip();
    desc.mAspectRatio = camera.GetAspectRatio();
    desc.mExposureValue = camera.GetExposure();
    camera.GetFieldOfViewRadians(desc.mHFOV, desc.mVFOV);
    desc.mbInvertedDepth = camera.IsReverseDepth();
    return desc.mbInvertedDepth;
}
