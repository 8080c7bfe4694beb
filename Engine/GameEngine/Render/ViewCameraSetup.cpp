/*
 * Gathers the camera values from which a pass's camera constants are filled. The camera's own part
 * is written first, then the values of the camera block or, without one, of the view and pass;
 * WriteViewCameraConstantsForPass runs this chain on a local description and fills constant memory
 * from it. No state is kept between calls, and a field that a step does not set keeps what the
 * description held before.
 */
#include "GameEngine/Render/ViewCameraSetup.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConstants.h"

#include <algorithm>

bool SetViewCameraFromCamera(ViewCameraDesc& desc, const ViewCameraPrevious* previous, Camera& camera,
                             bool mirror) {
    desc.mViewMatrix = camera.GetViewMatrix();
    if (mirror) {
        Matrix4 flip;
        flip.SetScale(1.0f, -1.0f, 1.0f);
        // The translation sits in row 3, so the right-hand factor acts last: the flip negates y
        // after the view transform, turning a view-space y of 2 into -2. Position and projection
        // stay unmirrored.
        desc.mViewMatrix = desc.mViewMatrix * flip;
    }
    desc.mProjectionMatrix = camera.GetProjectionMatrix();
    if (previous != nullptr) {
        // Taken as they stand: mirror is not applied to them, so the previous view of a mirrored
        // camera must come in already mirrored.
        desc.mPrevViewMatrix = previous->mViewMatrix;
        desc.mPrevProjectionMatrix = previous->mProjectionMatrix;
    } else {
        // Copied after the flip, so both frames agree and the camera adds no motion.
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

uint32_t ViewCameraSampleCount(int32_t level) {
    // Level 3 gives 1 << 3 = 8; levels 0, 5 and -1 give 1. The range test also keeps a negative
    // level out of the shift, where it would be undefined.
    return level >= 1 && level <= 4 ? 1u << level : 1u;
}

namespace {

void CopyViewCameraClipPlanes(ViewCameraDesc& desc, const Vector4* planes, int32_t count) {
    // Clamped before the cast to unsigned, so a count of -1 becomes 0 and not a huge number; 6
    // becomes 4. Slots past the count keep their old contents, so mClipPlaneCount decides which
    // are valid.
    const int32_t clamped = std::clamp(count, 0, 4);
    for (int32_t i = 0; i < clamped; ++i) {
        desc.mClipPlanes[i][0] = planes[i].x;
        desc.mClipPlanes[i][1] = planes[i].y;
        desc.mClipPlanes[i][2] = planes[i].z;
        desc.mClipPlanes[i][3] = planes[i].w;
    }
    desc.mClipPlaneCount = static_cast<uint32_t>(clamped);
}

void CopyViewCameraViewport(ViewCameraDesc& desc, const ViewportRecord& viewport) {
    desc.mViewport[0] = viewport.mX;
    desc.mViewport[1] = viewport.mY;
    desc.mViewport[2] = viewport.mWidth;
    desc.mViewport[3] = viewport.mHeight;
}

} // namespace

void SetViewCameraFromBlock(ViewCameraDesc& desc, const RenderCameraBlock& block, Camera* camera,
                            bool postEffects) {
    if (camera != nullptr) {
        // Passing no previous matrices makes them equal to the current ones; a caller that has
        // last frame's must store them after this call.
        SetViewCameraFromCamera(desc, nullptr, *camera, block.mFlag != 0);
    }
    desc.mJitter[0] = block.mJitter.x;
    desc.mJitter[1] = block.mJitter.y;
    desc.mJitter[2] = block.mPreviousJitter.x;
    desc.mJitter[3] = block.mPreviousJitter.y;
    CopyViewCameraClipPlanes(desc, block.mClipPlanes, block.mClipPlaneCount);
    desc.mTargetWidth = block.mWidth;
    desc.mTargetHeight = block.mHeight;
    // Already a count, unlike the pass's sample level, which SetViewCameraForPass has to convert.
    desc.mTargetSampleCount = static_cast<uint32_t>(block.mSampleCount);
    CopyViewCameraViewport(desc, block.mViewport);
    desc.mbPostEffects = postEffects && block.mKind == 0;
}

void SetViewCameraForPass(ViewCameraDesc& desc, const RenderPass& pass, Camera& camera) {
    const RenderSceneView& view = pass.GetView();
    if (const RenderCameraBlock* block = pass.GetCameraBlock()) {
        const RenderScene* scene = view.GetRenderScene();
        // A view without a render scene counts as having post effects off.
        SetViewCameraFromBlock(desc, *block, &camera, scene != nullptr && scene->ArePostEffectsEnabled());
        return;
    }
    // Outside a render scene there is no block: the view's clip planes, no jitter, and the
    // pass's own viewport, size and sample level.
    SetViewCameraFromCamera(desc, nullptr, camera, false);
    const RenderSceneViewDescription& description = view.GetDescription();
    CopyViewCameraClipPlanes(desc, description.mClipPlanes, description.mClipPlaneCount);
    CopyViewCameraViewport(desc, pass.GetViewport());
    desc.mTargetWidth = pass.GetWidth();
    desc.mTargetHeight = pass.GetHeight();
    desc.mTargetSampleCount = ViewCameraSampleCount(pass.GetSampleLevel());
    desc.mbPostEffects = false;
}

bool WriteViewCameraConstantsForPass(GFXFrameContext& context, EffectParameterSet& set,
                                     const RenderPass& pass, Camera& camera) {
    ViewCameraDesc desc;
    SetViewCameraForPass(desc, pass, camera);
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferCamera);
    // Indexed by parameter number, hence room for every constant buffer although the mask asks for
    // one. The null start lets the test below notice a block that was not supplied.
    void* pointers[kEffectParameterConstantBufferCount] = {};
    if (set.AddGroupForMask(context, pointers, mask) == nullptr ||
        pointers[eEffectParameter_BufferCamera] == nullptr) {
        return false;
    }
    FillCameraConstants(*static_cast<BufferCamera*>(pointers[eEffectParameter_BufferCamera]), desc);
    return true;
}
