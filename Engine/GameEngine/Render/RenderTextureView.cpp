/*
 * Draws a scene as seen by a named camera into a texture, at most once per frame.
 * RenderAddRenderTextureViews walks the textures registered with a scene and calls AddToFrame on
 * each, which picks the scene record, finds the camera, allocates the targets, appends a view to
 * the frame and gives it the main passes. mpFrameView and mRenderTargetId mark a texture as
 * already added, so EndFrame has to clear them before the next frame can add it again.
 */
#include "GameEngine/Render/RenderTextureView.h"

#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/MainPasses.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <cinttypes>
#include <cstdint>

RenderTextureView::RenderTextureView(Scene* scene) : mpScene(scene) {
    if (scene != nullptr) {
        // Puts this object in the list that RenderAddRenderTextureViews walks; one built with a
        // null scene is not entered in any list here.
        scene->AddRenderTexture(this);
    }
}

void RenderTextureView::Release() {
    // Must come before mpScene is cleared, because the scene is needed to leave its list. A second
    // call finds no scene and removes nothing.
    if (Scene* scene = mpScene.Get()) {
        scene->RemoveRenderTexture(this);
    }
    mpCamera = nullptr;
    mpScene = nullptr;
}

// Unlike Release, this does not call back into the scene to leave its list; it only drops the
// references held here, the frame view among them.
void RenderTextureView::OnSceneDestroyed() {
    mpFrameView = nullptr;
    mpCamera = nullptr;
    mpScene = nullptr;
}

void RenderTextureView::SetSceneName(const Symbol& name) {
    if (name != mSceneName) {
        mSceneName = name;
        // FindCamera returns its cached camera without comparing names, so the cache has to go
        // whenever the name changes. Setting the same name again keeps it and avoids a new search.
        mpCamera = nullptr;
    }
}

void RenderTextureView::SetCameraName(const Symbol& name) {
    if (name != mCameraName) {
        mCameraName = name;
        mpCamera = nullptr;
    }
}

float RenderTextureView::GetResolutionFactor(int32_t resolution) {
    switch (resolution) {
    case eRenderTextureResolution_Small:
        return 0.25f;
    case eRenderTextureResolution_Medium:
        return 0.5f;
    case eRenderTextureResolution_Ultra:
        return 1.5f;
    default:
        return 1.0f;
    }
}

// Scales each edge on its own, drops the fraction and keeps the result between kMinimumSize and
// INT32_MAX. A 1920 by 1080 viewport gives 480 by 270 at Small and 2880 by 1620 at Ultra.
void RenderTextureView::ComputeTargetSize(int32_t scaledWidth, int32_t scaledHeight, int32_t resolution,
                                          int32_t& width, int32_t& height) {
    const float factor = GetResolutionFactor(resolution);
    // Computed in double: a float product of a large edge could round across an integer.
    const auto scale = [factor](int32_t edge) {
        const double scaled = static_cast<double>(edge) * static_cast<double>(factor);
        // Tested before the cast, because converting a double too large for int32_t is undefined.
        // An edge of 2000000000 at factor 1.5 would be 3000000000, above the maximum of
        // 2147483647.
        if (scaled >= static_cast<double>(INT32_MAX)) {
            return INT32_MAX;
        }
        // Zero and negative edges also end up at kMinimumSize.
        return scaled > kMinimumSize ? static_cast<int32_t>(scaled) : kMinimumSize;
    };
    width = scale(scaledWidth);
    height = scale(scaledHeight);
}

// A cached camera is returned whatever searchScene is; the scene matters only for a fresh lookup
// by name. A failed lookup is not remembered, so the next call searches again.
Camera* RenderTextureView::FindCamera(Scene* searchScene) {
    if (Camera* cached = mpCamera.Get()) {
        return cached;
    }
    if (searchScene == nullptr) {
        return nullptr;
    }
    Agent* agent = Agent::Find(mCameraName, searchScene, true);
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
    mpCamera = camera;
    return camera;
}

// Hands out the address of the id, not a copy, so the holder sees later changes, including the -1
// set by EndFrame. The pointer is good only as long as this object lives.
int32_t* RenderTextureView::UseTarget() {
    mbTargetUsed = true;
    return &mRenderTargetId;
}

// Fills a local set first and copies it to out only when every allocation has succeeded, so on
// failure the caller's targets are unchanged.
bool RenderTextureView::AllocateFrameTargets(RenderTargetRegistry& registry, int32_t width, int32_t height,
                                             RenderTextureTargets& out) {
    struct Intermediate {
        // A pointer to member, which lets the one loop below store each new id in its own field.
        int32_t RenderTextureTargets::*mpId;
        const char* mpName;
        int32_t mFormat;
        int32_t mSampleCountField;
        bool mbHalf;
    };
    static constexpr Intermediate kIntermediates[] = {
        {&RenderTextureTargets::mDepth, "RenderTexture depth", 32, 2, false},
        {&RenderTextureTargets::mDepthQuarter, "RenderTexture depth quarter", 32, 2, true},
        {&RenderTextureTargets::mGBuffer0, "RenderTexture gbuffer0", 1, 1, false},
        {&RenderTextureTargets::mGBuffer0Quarter, "RenderTexture gbuffer0 quarter", 1, 1, true},
        {&RenderTextureTargets::mLinearDepth, "RenderTexture linear depth", 17, 1, false},
        {&RenderTextureTargets::mLinearDepthQuarter, "RenderTexture linear depth quarter", 17, 1, true},
        {&RenderTextureTargets::mVelocity, "RenderTexture velocity", 21, 1, false},
        {&RenderTextureTargets::mVelocityQuarter, "RenderTexture velocity quarter", 21, 1, true},
        {&RenderTextureTargets::mDeferredLight0, "RenderTexture deferred 0 light", 1, 1, false},
        {&RenderTextureTargets::mDeferredLight0Quarter, "RenderTexture deferred light 0 quarter", 1, 1, true},
        {&RenderTextureTargets::mDeferredLight1, "RenderTexture deferred 1 light", 7, 1, false},
        {&RenderTextureTargets::mDeferredLight1Quarter, "RenderTexture deferred light 1 quarter", 7, 1, true},
    };
    RenderTextureTargets targets;
    for (const Intermediate& entry : kIntermediates) {
        // The quarter targets halve both edges and so hold a quarter of the pixels: 1920 by 1080
        // becomes 960 by 540.
        const int32_t id = registry.AllocateRenderTarget2DSampled(entry.mbHalf ? width / 2 : width,
                                                                  entry.mbHalf ? height / 2 : height,
                                                                  entry.mFormat, entry.mSampleCountField);
        if (id < 0) {
            return false;
        }
        registry.NameRenderTarget(id, "%s", entry.mpName);
        targets.*entry.mpId = id;
    }
    RenderTargetDescription texture;
    texture.mWidth = width;
    texture.mHeight = height;
    texture.mFormat = 10;
    texture.mClearColor = mClearColor;
    targets.mTexture = registry.AllocateRenderTarget(texture);
    if (targets.mTexture < 0) {
        return false;
    }
    registry.NameRenderTarget(targets.mTexture, "RenderTexture");
    out = targets;
    return true;
}

// Setting either value makes AddToFrame refuse this texture until EndFrame. The used flag starts
// over because it belongs to the new target.
void RenderTextureView::SetFrameTarget(RenderSceneView* view, int32_t renderTargetId) {
    mpFrameView = view;
    mRenderTargetId = renderTargetId;
    mbTargetUsed = false;
}

void RenderTextureView::EndFrame() {
    mpFrameView = nullptr;
    // -1 is the value AddToFrame takes to mean that no target has been named this frame.
    mRenderTargetId = -1;
}

// Without a scene name the caller's own record is used; otherwise the first record with that name,
// hidden scenes included, because the loop runs over mRecordCount and not just the visible ones.
// Null means the named scene has no record in this frame.
SceneRenderRecord* RenderTextureView::ChooseRecord(RenderFrameBuildState& state,
                                                   SceneRenderRecord& record) const {
    if (mSceneName.IsEmpty()) {
        return &record;
    }
    for (int32_t i = 0; i < state.mRecordCount; ++i) {
        if (state.mpRecords[i].mSceneName == mSceneName) {
            return &state.mpRecords[i];
        }
    }
    return nullptr;
}

bool RenderTextureView::AddToFrame(RenderFrameBuildState& state, SceneRenderRecord& record) {
    if (state.mpFrame == nullptr || state.mpRegistry == nullptr || state.mpHeap == nullptr ||
        state.mpParams == nullptr || state.mpHiddenParams == nullptr) {
        return false;
    }
    SceneRenderRecord* drawn = ChooseRecord(state, record);
    if (drawn == nullptr) {
        return false;
    }
    // Searches the scene being drawn, which differs from the one that owns this texture when a
    // scene name is set.
    Camera* camera = FindCamera(drawn->mpScene);
    // Added this frame already (its view made, or its texture named): nothing more.
    if (camera == nullptr || mpFrameView != nullptr || mRenderTargetId != -1) {
        return false;
    }
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;
    RenderDevice::GetScaledViewportSize(scaledWidth, scaledHeight);
    int32_t width = 0;
    int32_t height = 0;
    ComputeTargetSize(scaledWidth, scaledHeight, mResolution, width, height);

    // The targets come first: when the frame's memory runs out here, neither the record nor
    // the frame has been touched, and the next call of this frame starts afresh.
    RenderTextureTargets targets;
    if (!AllocateFrameTargets(*state.mpRegistry, width, height, targets)) {
        return false;
    }

    camera->ApplyLensKit();
    // Only fills a gap: a record that already has a camera keeps it, while this view uses its own
    // camera through the description below.
    if (drawn->mpCamera == nullptr) {
        drawn->mpCamera = camera;
    }
    // A hidden scene's record was gathered with the hidden scenes' settings; its render scene
    // is made with them too.
    const bool hidden = drawn >= state.mpRecords + state.mVisibleRecordCount;
    RenderScene* renderScene =
        drawn->EnsureRenderScene(*state.mpFrame, hidden ? *state.mpHiddenParams : *state.mpParams);
    // Neither mpFrameView nor mRenderTargetId is set yet, so after a failure here or at AppendView
    // a later call in the same frame may try again.
    if (renderScene == nullptr) {
        return false;
    }
    RenderSceneViewDescription description;
    description.mpCamera = camera;
    description.mViewKind = eRenderViewKind_RenderTexture;
    RenderSceneView* view = state.mpFrame->AppendView(*renderScene, description);
    if (view == nullptr) {
        return false;
    }
    // The view is labelled with the number GetCRC gives for the camera name, not with its text.
    view->SetName("\"%" PRIu64 "\" RenderTexture View", mCameraName.GetCRC());
    // From here on the texture counts as added for this frame, even if adding the main passes
    // fails below.
    SetFrameTarget(view, targets.mTexture);
    drawn->AssignView(*state.mpHeap, *view, SceneRenderRecord::kVisibleMask);
    // Only the first view assigned to the record is kept here; later texture views of the same
    // scene leave it alone.
    if (drawn->mpFirstView == nullptr) {
        drawn->mpFirstView = view;
    }

    // Kept on the record, so several textures drawing the same scene share one cache.
    if (drawn->mpGBufferFlagsCache == nullptr) {
        // The flag block comes with the G-buffer flags cache; without its maker the resolve
        // binds no buffer.
        if (auto* create = RenderGetSceneFullPipelineHooks().mpCreateGBufferFlagsCache) {
            drawn->mpGBufferFlagsCache = create(drawn->mpScene);
        }
    }

    MainPassesDescription passes;
    passes.mTargets.SetColor(0, targets.mTexture, 0, 0);
    passes.mTargets.SetDepth(targets.mDepth, 0, 0);
    int32_t* ids = passes.mTargetIds;
    ids[MainPassesDescription::eGBuffer0] = targets.mGBuffer0;
    ids[MainPassesDescription::eLinearDepth] = targets.mLinearDepth;
    ids[MainPassesDescription::eVelocity] = targets.mVelocity;
    ids[MainPassesDescription::eGBuffer0Quarter] = targets.mGBuffer0Quarter;
    ids[MainPassesDescription::eLinearDepthQuarter] = targets.mLinearDepthQuarter;
    ids[MainPassesDescription::eVelocityQuarter] = targets.mVelocityQuarter;
    ids[MainPassesDescription::eLightBuffer0] = targets.mDeferredLight0;
    ids[MainPassesDescription::eLightBuffer1] = targets.mDeferredLight1;
    ids[MainPassesDescription::eLightBuffer0Quarter] = targets.mDeferredLight0Quarter;
    ids[MainPassesDescription::eLightBuffer1Quarter] = targets.mDeferredLight1Quarter;
    ids[MainPassesDescription::eDepthQuarter] = targets.mDepthQuarter;
    passes.mClearDepth = 1.0f;
    // The texture is cleared to its own clear colour (and its depth to 1) when its targets
    // are first bound; the passes draw into it, not into the device back buffer, through the
    // G-buffer and the light assignment.
    passes.mbClearOnTargetChange = true;
    passes.mbToDeviceBackBuffer = false;
    passes.mbWithLightAssignment = true;
    passes.mbWithGBuffer = true;
    passes.mpGBufferFlagsCache = drawn->mpGBufferFlagsCache;
    const bool added = view->AddMainPasses(*state.mpRegistry, passes, width, height);
    // Cleared again after the passes are added, so the flag reports only calls to UseTarget made
    // from this point on.
    mbTargetUsed = false;
    return added;
}

void RenderAddRenderTextureViews(RenderFrameBuildState& state, SceneRenderRecord& record) {
    if (record.mpScene == nullptr) {
        return;
    }
    for (RenderTextureView& view : record.mpScene->GetRenderTextures()) {
        // The result is ignored, so a texture that cannot be added does not stop the ones after
        // it. The record is only a starting point, since AddToFrame may choose another by scene
        // name.
        view.AddToFrame(state, record);
    }
}
