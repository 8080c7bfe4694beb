#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Math/MathConstants.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/RenderObject_Viewport.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowFrame.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/FrameBuild/FramePostEffects.h"
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/MainPasses.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/Overlay/OverlayFrame.h"
#include "GameEngine/Render/PostEffects/FrameServiceHooks.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/ShaderPackageLoader.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderJobContext.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

RenderFrameBuildHooks gFrameBuildHooks;

// One job phase over every record: collect, wait for every job, release. The jobs are waited
// for in place rather than gathered into a group: a steady frame allocates nothing, and a
// group that could not be made would let jobs outlive the records they read.
void RunJobPhase(SceneRenderRecord* records, int32_t count, LinearHeap& heap, int32_t phase) {
    RenderJobList jobs(heap);
    for (int32_t i = 0; i < count; ++i) {
        records[i].CollectJobsAll(jobs, heap, phase);
    }
    RenderWaitForJobList(jobs);
}

// Runs the job callbacks queued for the main thread.
void RunMainJobCallbacks() {
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        callbacks->RunPending(JobCallbacks::kMainQueue);
    }
}

float SceneParticleTime(const Scene& scene) {
    return scene.IsActive() ? GameEngine::GetFrameDelta() * scene.GetTimeScale() : 0.0f;
}

// The name a scene's main view takes: its camera agent's name.
const char* CameraViewName(Camera* camera) {
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    return agent != nullptr ? agent->mName.c_str() : "";
}

// The remembered camera of the motion-blur test.
struct MotionBlurMemory {
    WeakPtr<Camera> mpCamera;
    Vector3 mPosition;
    Vector3 mForward;
};
MotionBlurMemory gMotionBlur;

Vector3 CameraPosition(Camera& camera) {
    const Matrix4& world = camera.GetWorldMatrix();
    return Vector3(world(3, 0), world(3, 1), world(3, 2));
}

Vector3 NormalisedOrZero(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3(v.x / length, v.y / length, v.z / length) : Vector3(0.0f, 0.0f, 0.0f);
}

} // namespace

void RenderSetFrameBuildHooks(const RenderFrameBuildHooks& hooks) {
    gFrameBuildHooks = hooks;
}

const RenderFrameBuildHooks& RenderGetFrameBuildHooks() {
    return gFrameBuildHooks;
}

namespace {

// The work of RenderBuildFrame, phase by phase, on the stack of one call: what the phases share
// of the frame (its slot, heaps, registry and job context), of the configuration, and of the
// gathered scenes' records.
struct FrameBuilder {
    LinearHeap* mpHeap = nullptr;
    RenderFrame* mpFrame = nullptr;
    LinearHeap* mpFrameHeap = nullptr;
    GFXFrameContext* mpContext = nullptr;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
    bool mbFinalResolve = false;
    int32_t mFrameNumber = 0;
    RenderJobContext* mpJobContext = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    // The configuration.
    int32_t mQuality = 0;
    int32_t mAntiAliasingType = 0;
    int32_t mAntiAliasingEffect = 0;
    bool mbFinalCopy = false;
    int32_t mFinalTarget = 0;
    int32_t mFinalDepth = 0;
    bool mbComputePasses = false;
    SceneRenderParams mParams;
    SceneRenderParams mHiddenParams;
    DeferredShadowFrame* mpDeferredShadows = nullptr;
    // The records: the visible scenes' (sorted) first, then the hidden ones'.
    ScratchBuffer mRecordBuffer;
    SceneRenderRecord* mpRecords = nullptr;
    int32_t mRecordCount = 0;
    int32_t mVisibleCount = 0;
    RenderFrameBuildState mState;
    RenderSceneView* mpDebugView = nullptr;
    // No scene view with a camera was made yet; the device back buffer was cleared already.
    bool mbFirstCameraRecord = true;
    bool mbDeviceClearDone = false;

    // 1. The frame slot and what the frame reads of the device and the configuration; 2. the job
    // context on the frame-building heap, and the registry on the frame's heap, which the render
    // thread's table is built from and may keep names of. False: no frame is built.
    bool Begin() {
        if (!RenderThread::BeginFrame()) {
            return false;
        }
        mpHeap = RenderGetFrameHeap();
        mpFrame = dynamic_cast<RenderFrame*>(RenderThread::GetCurrentRenderFrame());
        if (mpHeap == nullptr || mpFrame == nullptr) {
            // Nothing to build into: the slot goes to the render thread empty.
            RenderThread::SubmitFrame();
            return false;
        }
        RenderDevice::GetViewportSize(mViewportWidth, mViewportHeight);
        mbFinalResolve = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_FinalResolve);
        mFrameNumber = mpFrame->GetFrameNumber();
        mpContext = mpFrame->GetFrameContext();
        mpFrameHeap = &mpFrame->GetHeap();

        mpJobContext = mpHeap->NewObject<RenderJobContext>(*mpHeap);
        if (mpJobContext != nullptr) {
            mpJobContext->Begin();
        }
        void* registryMemory =
            mpFrameHeap->Alloc(sizeof(RenderTargetRegistry), alignof(RenderTargetRegistry));
        static_assert(std::is_trivially_destructible_v<RenderTargetRegistry>);
        mpRegistry =
            registryMemory != nullptr ? new (registryMemory) RenderTargetRegistry(*mpFrameHeap) : nullptr;
        return true;
    }

    // 3. The configuration; 4, 5. shadows: the shadow mode of the level (without shadow maps
    // their size is 0). The older light model's deferred shadows are asked for at lighting
    // version 0 only.
    void ReadConfiguration() {
        mQuality = RenderConfig::GetQualityLevel();
        mAntiAliasingType = RenderConfig::GetAntiAliasingType();
        mAntiAliasingEffect = mQuality == 0 && mAntiAliasingType == 2            ? ePostEffect_SMAA
                              : mAntiAliasingType == 1 || mAntiAliasingType == 2 ? ePostEffect_FXAA
                                                                                 : 0;
        mbFinalCopy = RenderConfig::IsRenderScaled();
        // The frame's back buffer: the unscaled one when the render is scaled and copied at the end.
        mFinalTarget = mbFinalCopy ? eRenderTargetID_BackBufferUnscaled : eRenderTargetID_BackBuffer;
        mFinalDepth = mbFinalCopy ? eRenderTargetID_DepthBufferUnscaled : eRenderTargetID_DepthBuffer;
        mbComputePasses = RenderConfig::UseComputePasses();
        if (mpRegistry != nullptr) {
            mpRegistry->SetFixedTargetViewport(mViewportWidth, mViewportHeight,
                                               RenderConfig::GetRenderScale());
        }

        mParams.mQualityLevel = mQuality;
        mParams.mShadowMode = LightManager::GetCascadeCount(mQuality, RenderConfig::GetShadowQuality());
        mpDeferredShadows = DeferredShadowFrame::IsRequested(RenderConfig::GetLightingVersion(),
                                                             RenderConfig::GetShadowQuality(), mQuality,
                                                             RenderDevice::GetDeviceFlags()) &&
                                    mpHeap != nullptr
                                ? mpHeap->NewObject<DeferredShadowFrame>()
                                : nullptr;
    }

    // 6. Gather: the visible scenes in list order, sorted by render layer, then the hidden ones.
    void GatherScenes() {
        Scene::SceneList& scenes = Scene::GetOpenScenes();
        int32_t sceneCount = 0;
        for (Scene& scene : scenes) {
            (void)scene;
            ++sceneCount;
        }
        mpRecords = static_cast<SceneRenderRecord*>(mRecordBuffer.Alloc(
            (sceneCount + 1) * static_cast<int32_t>(sizeof(SceneRenderRecord)), alignof(SceneRenderRecord)));
        mHiddenParams = mParams.ForHiddenScenes();
        if (mpRecords != nullptr && mpRegistry != nullptr) {
            std::uninitialized_value_construct_n(mpRecords, sceneCount + 1);
            for (Scene& scene : scenes) {
                if (scene.IsHidden()) {
                    continue;
                }
                if (gFrameBuildHooks.mpBeginParticleFrame != nullptr) {
                    gFrameBuildHooks.mpBeginParticleFrame(scene, SceneParticleTime(scene));
                }
                SceneRenderRecord::Init(mpRecords[mRecordCount++], *mpFrame, *mpHeap, scene, mParams);
            }
            mVisibleCount = mRecordCount;
            RenderSortSceneRecords(mpRecords, mVisibleCount);
            for (Scene& scene : scenes) {
                if (scene.IsHidden()) {
                    SceneRenderRecord::Init(mpRecords[mRecordCount++], *mpFrame, *mpHeap, scene,
                                            mHiddenParams);
                }
            }
        }
        mState.mpFrame = mpFrame;
        mState.mpRegistry = mpRegistry;
        mState.mpHeap = mpHeap;
        mState.mpRecords = mpRecords;
        mState.mRecordCount = mRecordCount;
        mState.mVisibleRecordCount = mVisibleCount;
        mState.mpParams = &mParams;
        mState.mpHiddenParams = &mHiddenParams;
        mState.mFrameNumber = mFrameNumber;
        mState.mViewportWidth = mViewportWidth;
        mState.mViewportHeight = mViewportHeight;
    }

    // 7. Every gathered object begins its frame; 8. the debug view: a camera of its own at the
    // origin, in the first record's render scene.
    void BeginObjectsAndDebugView() {
        if (mpContext != nullptr) {
            for (int32_t i = 0; i < mRecordCount; ++i) {
                mpRecords[i].BeginFrameAll(*mpContext);
            }
        }
        if (mVisibleCount > 0 && mpRecords[0].mpRenderScene != nullptr) {
            if (Camera* camera = mpFrameHeap->NewObject<Camera>()) {
                camera->SetWorldMatrix(Matrix4());
                RenderSceneViewDescription description;
                description.mpCamera = camera;
                description.mViewKind = eRenderViewKind_RenderTexture;
                mpDebugView = mpRecords[0].mpRenderScene->CreateView(description);
                if (mpDebugView != nullptr) {
                    mpDebugView->SetName("DebugView");
                    mpDebugView->AddMainPassesFullViewport(*mpRegistry, MainPassesDescription());
                }
            }
        }
    }

    // 10. Render-texture views of the visible scenes.
    void AddRenderTextureViews() {
        if (gFrameBuildHooks.mpAddRenderTextureViews != nullptr) {
            for (int32_t i = 0; i < mVisibleCount; ++i) {
                gFrameBuildHooks.mpAddRenderTextureViews(mState, mpRecords[i]);
            }
        }
    }

    // 11. Each scene view with a camera gets its light record on the frame's heap, which the
    // draws reading its parameter sets outlive the frame-building heap on. While shadows are
    // drawn the shadow atlas is brought to the level's description first, once a frame, and
    // every record gets the description and the atlas's target; otherwise it is brought to the
    // disabled description, which lets go of an atlas made while shadows were on.
    void AddLightRecords() {
        ShadowAtlasDesc shadowAtlasDesc;
        int32_t shadowAtlasTarget = -1;
        if (mpRegistry != nullptr) {
            if (LightManager::AreShadowsEnabled()) {
                ShadowAtlas::GetDescription(shadowAtlasDesc, mQuality);
            }
            shadowAtlasTarget = ShadowAtlas::Update(*mpRegistry, mpContext, shadowAtlasDesc);
        }
        for (int32_t i = 0; i < mVisibleCount; ++i) {
            SceneRenderRecord& record = mpRecords[i];
            if (record.mpCamera == nullptr || record.mpRenderScene == nullptr) {
                continue;
            }
            record.mpLightManager = record.mpScene->GetLightManager();
            void* memory = mpFrameHeap->Alloc(sizeof(LightFrameContext), alignof(LightFrameContext));
            if (record.mpLightManager == nullptr || memory == nullptr) {
                continue;
            }
            record.mpLightEnvironment = LightFrameContext::Init(memory);
            record.mpLightEnvironment->SetQuality(mQuality);
            record.mpLightEnvironment->mShadowAtlasDesc = shadowAtlasDesc;
            record.mpLightEnvironment->mShadowAtlasTarget = shadowAtlasTarget;
        }
    }

    // 12. The scene views, first sorted record to last. With temporal anti-aliasing the main
    // views' projections move by this frame's step of the jitter sequence (pixels of the render
    // target), one step per frame.
    void AddSceneViews() {
        Vector2 jitter(0.0f, 0.0f);
        Vector2 previousJitter(0.0f, 0.0f);
        if (RenderPassDescription::IsTemporalAntiAliasing(mAntiAliasingType)) {
            TAAJitterState& sequence = PostEffectState::Get().mJitter;
            NextTAAJitter(sequence, RenderPreferences::GetTAAJitterType(),
                          RenderPreferences::GetTAAJitterScale(), GameEngine::GetRawFrameTime(),
                          RenderPreferences::GetTAAMaxFrameTime());
            jitter = sequence.mJitter;
            previousJitter = sequence.mPreviousJitter;
        }
        for (int32_t i = 0; i < mVisibleCount; ++i) {
            SceneRenderRecord& record = mpRecords[i];
            if (record.mpCamera != nullptr && record.mpRenderScene != nullptr) {
                AddSceneView(i, jitter, previousJitter);
            }
        }
    }

    // The views of visible record i, which has a camera and a render scene.
    void AddSceneView(int32_t i, const Vector2& jitter, const Vector2& previousJitter) {
        SceneRenderRecord& record = mpRecords[i];
        Camera* camera = record.mpCamera;
        camera->ApplyLensKit();
        // The record's post-effects flag is the scene's "After Effects Enabled" with a camera.
        record.mbFullPipeline = mbFirstCameraRecord && record.mbPostEffectsOn;

        RenderSceneViewDescription description;
        description.mpCamera = camera;
        description.mViewKind = eRenderViewKind_Main;

        // The viewports' views (not linked into the frame) and the main view form the list,
        // main view first, on the frame-building heap: every visible viewport has its place.
        // A scene whose list or main view finds no memory is passed over as a scene without a
        // camera is (its objects still get their calls, in no view); the scenes after it draw.
        const size_t viewportSlots = record.mpScene->GetViewports().size();
        auto** views = static_cast<RenderSceneView**>(
            mpHeap->Alloc((viewportSlots + 1) * sizeof(RenderSceneView*), alignof(RenderSceneView*)));
        if (views == nullptr) {
            record.mbFullPipeline = false;
            return;
        }
        int32_t viewportCount = 0;
        for (RenderObject_Viewport& viewport : record.mpScene->GetViewports()) {
            if (viewport.WantsView()) {
                if (RenderSceneView* view = viewport.AddView(*mpFrameHeap, description)) {
                    views[1 + viewportCount++] = view;
                }
            }
        }
        RenderSceneView** viewportViews = views + 1;
        // The main view culls its objects against its camera at the quality's size threshold.
        description.mpCullingData =
            RenderAddCameraCullingView(*mpFrame, camera, RenderConfig::GetVisibilityThreshold(mQuality), 0);
        // The viewports' views are not jittered; the main view is.
        description.mJitter = jitter;
        description.mPreviousJitter = previousJitter;
        RenderSceneView* mainView = mpFrame->AppendView(*record.mpRenderScene, description);
        if (mainView == nullptr) {
            record.mbFullPipeline = false;
            return;
        }
        views[0] = mainView;
        mainView->SetName("%s", CameraViewName(camera));

        // Whether this scene applies the frame's anti-aliasing post effect (once per frame).
        const bool hasNext = i + 1 < mVisibleCount;
        const bool appliesAntiAliasing = RenderSceneAppliesAntialiasing(
            mAntiAliasingEffect != 0, record.mbPostEffectsOn, mbFinalCopy, record.mbFullPipeline, hasNext,
            hasNext && mpRecords[i + 1].mbPostEffectsOn);
        if (record.mbFullPipeline) {
            AddFullPipeline(i, views, 1 + viewportCount, appliesAntiAliasing);
        } else {
            AddMainPasses(record, *mainView, appliesAntiAliasing);
        }
        record.mpMainView = mainView;
        record.AssignView(*mpHeap, *mainView, SceneRenderRecord::kVisibleMask);
        for (int32_t v = 0; v < viewportCount; ++v) {
            record.AssignView(*mpHeap, *viewportViews[v], SceneRenderRecord::kVisibleMask);
        }
        mbFirstCameraRecord = false;
    }

    // The full scene pass sequence of record i over its views (the main view first).
    void AddFullPipeline(int32_t i, RenderSceneView** views, int32_t viewCount, bool appliesAntiAliasing) {
        SceneRenderRecord& record = mpRecords[i];
        SceneFullPipelineInputs inputs;
        inputs.mpScene = record.mpScene;
        inputs.mpViews = views;
        inputs.mViewCount = viewCount;
        inputs.mpRegistry = mpRegistry;
        inputs.mpLightEnvironment = record.mpLightEnvironment;
        inputs.mppGBufferFlagsCache = &record.mpGBufferFlagsCache;
        // The post material object joins with post materials; the record has none to give.
        inputs.mViewportWidth = mViewportWidth;
        inputs.mViewportHeight = mViewportHeight;
        inputs.mQualityLevel = mQuality;
        inputs.mLightingMode = RenderConfig::GetLightingModeForQuality(mQuality);
        inputs.mShadowQuality = RenderConfig::GetShadowQuality();
        inputs.mbDeferredShadowsRequested = mpDeferredShadows != nullptr;
        inputs.mpDeferredShadows = mpDeferredShadows;
        inputs.mpRecord = &record;
        inputs.mAntiAliasingType = mAntiAliasingType;
        inputs.mAntiAliasingPostEffect = mAntiAliasingEffect != 0 ? mAntiAliasingEffect : -1;
        inputs.mbComputePasses = mbComputePasses;
        inputs.mbGlow = RenderConfig::IsGlowEnabled();
        inputs.mbFinalCopy = mbFinalCopy;
        inputs.mbFirstSortedScene = i == 0;
        inputs.mbAppliesAntialiasing = appliesAntiAliasing;
        inputs.mbMotionBlur = RenderShouldApplyMotionBlur(record.mpScene, record.mpCamera);
        inputs.mbCameraCut = record.mLastCameraCutFrame >= mFrameNumber;
        RenderAddSceneFullPipeline(inputs);
    }

    // The main passes of a scene without the full pass sequence, into the back buffer target
    // when the frame ends with anti-aliasing or the final resolve (cleared by the first camera
    // scene), else into the device's back buffer (cleared once a frame); then the anti-aliasing
    // request, which without the final resolve marks the first pass and counts as the first
    // view's clear.
    void AddMainPasses(const SceneRenderRecord& record, RenderSceneView& mainView, bool appliesAntiAliasing) {
        MainPassesDescription passes;
        const bool intoBackBufferTarget = mAntiAliasingEffect != 0 || mbFinalResolve;
        if (intoBackBufferTarget) {
            passes.mbToDeviceBackBuffer = false;
            passes.mTargets.SetColor(0, mFinalTarget, 0, 0);
            passes.mTargets.SetDepth(mFinalDepth, 0, 0);
            passes.mbClearColor = mbFirstCameraRecord;
        } else {
            passes.mbClearColor = !mbDeviceClearDone;
            mbDeviceClearDone = true;
        }
        passes.mbClearDepth = passes.mbClearStencil = record.mEntryCount > 0;
        mainView.AddMainPassesFullViewport(*mpRegistry, passes);
        if (appliesAntiAliasing) {
            RenderPostEffectRequest request;
            request.mEffect = mAntiAliasingEffect;
            request.mbMarkFirstPass = !mbFinalResolve;
            RenderAddPostEffect(mainView, *mpRegistry, request);
            if (!mbFinalResolve) {
                mbDeviceClearDone = true;
            }
        }
    }

    // 13. Hidden records show only what render-texture views made of them; 14. the global
    // compute views, when compute passes are available.
    void AddHiddenAndComputeViews() {
        for (int32_t i = mVisibleCount; i < mRecordCount; ++i) {
            mpRecords[i].mpMainView = mpRecords[i].mpFirstView;
        }
        if (!mbComputePasses) {
            return;
        }
        for (int32_t i = 0; i < mRecordCount; ++i) {
            SceneRenderRecord& record = mpRecords[i];
            if (record.mpRenderScene == nullptr) {
                continue;
            }
            RenderSceneViewDescription description;
            description.mpCamera = record.mpCamera;
            description.mViewKind = eRenderViewKind_Compute;
            RenderSceneView* view = mpFrame->PrependView(*record.mpRenderScene, description);
            if (view == nullptr) {
                continue;
            }
            view->SetName("\"%s\" Global Compute", record.mpScene->GetName().c_str());
            RenderPassDescription pass;
            pass.mPassId = eRenderPass_Main_Compute;
            pass.mWidth = mViewportWidth;
            pass.mHeight = mViewportHeight;
            record.mpGlobalComputePass = view->AddPass(pass, mpRegistry);
            if (record.mpGlobalComputePass != nullptr) {
                record.mpGlobalComputePass->SetName("Scene Compute");
            }
        }
    }

    // What a scene view's lighting is collected from, once its views and passes exist.
    LightFrameInputs LightInputs(SceneRenderRecord& record) const {
        LightFrameInputs inputs;
        inputs.mpHeap = mpFrameHeap;
        inputs.mpContext = mpContext;
        inputs.mpRenderScene = record.mpRenderScene;
        inputs.mpCamera = record.mpCamera;
        inputs.mpMainView = record.mpMainView;
        inputs.mpRegistry = mpRegistry;
        inputs.mpObjects = record.mpEntries;
        inputs.mObjectCount = record.mEntryCount;
        inputs.mpObjectHeap = mpHeap;
        inputs.mbLightMapFeatures = record.mbReflectionsOn;
        // The scene's render settings ask for the shadow trace: a trace distance, or ambient
        // occlusion, which the trace computes.
        const SceneRenderSettings& settings = record.mpScene->GetRenderSettings();
        inputs.mbTraceShadows = settings.mLightShadowTraceMaxDistance > 0.0f || settings.mbHBAOEnabled;
        inputs.mShadowHistoryValidFrame = record.mLastCameraCutFrame;
        return inputs;
    }

    // 15. Culling queries, the lighting of each scene view, then job phase 1; 16. the particles'
    // frame step ends, and the lighting of each view is ranked, written and bound before the
    // objects record their draws.
    void PrepareJobsAndLights() {
        for (int32_t i = 0; i < mRecordCount; ++i) {
            mpRecords[i].PrepareJobsAll(*mpHeap);
        }
        for (int32_t i = 0; i < mVisibleCount; ++i) {
            if (mpRecords[i].mpLightEnvironment != nullptr) {
                mpRecords[i].mpLightManager->BuildFrame(*mpRecords[i].mpLightEnvironment,
                                                        LightInputs(mpRecords[i]));
            }
        }
        RunJobPhase(mpRecords, mRecordCount, *mpHeap, 1);

        if (gFrameBuildHooks.mpEndParticleFrame != nullptr) {
            for (int32_t i = 0; i < mVisibleCount; ++i) {
                gFrameBuildHooks.mpEndParticleFrame(*mpRecords[i].mpScene,
                                                    SceneParticleTime(*mpRecords[i].mpScene));
            }
        }
        for (int32_t i = 0; i < mVisibleCount; ++i) {
            if (mpRecords[i].mpLightEnvironment != nullptr) {
                mpRecords[i].mpLightManager->FinishFrame(*mpRecords[i].mpLightEnvironment,
                                                         LightInputs(mpRecords[i]));
            }
        }
    }

    // 17. Every object's draw set-up with the views that show it, then the GPU culling of the
    // shadow casters the draws queued.
    void PrepareObjectDraws() {
        RenderObjectFrameParams frameParams;
        frameParams.mpRenderFrame = mpFrame;
        frameParams.mpJobContext = mpJobContext;
        frameParams.mpRegistry = mpRegistry;
        frameParams.mFrameNumber = mFrameNumber;
        // Read again rather than taken from ReadConfiguration: the steps between run callbacks,
        // and the draw set-ups take the configuration as it stands when they begin.
        frameParams.ReadConfiguration();
        for (int32_t i = 0; i < mRecordCount; ++i) {
            mpRecords[i].PrepareFrameAll(frameParams);
        }
        for (int32_t i = 0; i < mVisibleCount; ++i) {
            if (mpRecords[i].mpLightEnvironment != nullptr) {
                LightManager::DispatchShadowCasterCulling(*mpRecords[i].mpLightEnvironment, mpContext);
            }
        }
    }

    // 18. The debug view runs after the scenes; 19. the final composition, in the first record's
    // render scene with its camera. A frame without a visible scene still shows the background:
    // one pass clearing the device back buffer, in a render scene of no scene.
    void AddDebugAndFinalViews() {
        if (mpDebugView != nullptr) {
            mpFrame->AppendExistingView(*mpDebugView);
        }
        if (mVisibleCount > 0 && mpRecords[0].mpRenderScene != nullptr) {
            AddFinalComposition(*mpRecords[0].mpRenderScene, mpRecords[0].mpCamera);
        }
        if (mVisibleCount == 0) {
            RenderScene* empty = mpFrame->AddEmptyRenderScene();
            RenderSceneView* view =
                empty != nullptr ? mpFrame->AppendView(*empty, RenderSceneViewDescription()) : nullptr;
            if (view != nullptr && mpRegistry != nullptr) {
                RenderPassDescription clear;
                clear.mbToBackBuffer = true;
                clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
                if (RenderPass* pass = view->AddPass(clear, mpRegistry)) {
                    pass->SetName("Background");
                }
            }
        }
    }

    // The final composition's three views in scene: the window's passes over the frame, the
    // final resolve into the back buffer, and the device passes the window composes.
    void AddFinalComposition(RenderScene& scene, Camera* camera) {
        RenderSceneViewDescription description;
        description.mpCamera = camera;
        if (RenderSceneView* first = mpFrame->AppendView(scene, description)) {
            MainPassesDescription passes;
            passes.mbWithLightAssignment = false;
            // No scene view drew (no scene has a camera): the composition starts from the
            // background rather than from what the target held.
            passes.mbClearColor = mbFirstCameraRecord;
            if (mbFinalResolve) {
                passes.mbToDeviceBackBuffer = false;
                passes.mTargets.SetColor(0, mFinalTarget, 0, 0);
                passes.mTargets.SetDepth(mFinalDepth, 0, 0);
            }
            first->AddMainPassesFullViewport(*mpRegistry, passes);
            if (gFrameBuildHooks.mpAddFinalViewPasses != nullptr) {
                gFrameBuildHooks.mpAddFinalViewPasses(*first);
            }
        }
        RenderSceneView* second = mpFrame->AppendView(scene, description);
        if (second != nullptr && mbFinalResolve) {
            RenderPostEffectRequest request;
            request.mEffect = ePostEffect_FinalResolve;
            request.mbToBackBuffer = true;
            request.mInputs[0] = mFinalTarget;
            RenderAddPostEffect(*second, *mpRegistry, request);
        }
        RenderSceneView* third = mpFrame->AppendView(scene, description);
        MainPassesDescription devicePasses;
        devicePasses.mbWithLightAssignment = false;
        if (third != nullptr) {
            third->AddMainPassesFullViewport(*mpRegistry, devicePasses);
        }
        if (second != nullptr) {
            second->AddMainPassesFullViewport(*mpRegistry, devicePasses);
        }
        if (third != nullptr && second != nullptr && gFrameBuildHooks.mpComposeFinalViews != nullptr) {
            gFrameBuildHooks.mpComposeFinalViews(*third, *second, camera, mFrameNumber);
        }
    }

    // 20. End the jobs, finish and submit the frame; 21. the scenes end their frame and
    // everything gathered goes.
    void FinishAndSubmit() {
        if (mpJobContext != nullptr) {
            mpJobContext->End();
        }
        if (mpDeferredShadows != nullptr && mpDeferredShadows->GetView() != nullptr &&
            mpRegistry != nullptr) {
            mpDeferredShadows->Apply(*mpRegistry, mQuality < 3);
        }
        if (mpRegistry != nullptr) {
            mpFrame->Finish(*mpRegistry, RenderDevice::GetBackgroundColor(),
                            RenderConfig::GetHDRColorBufferScale());
        }
        // Callbacks of jobs the frame's objects started run before and after the hand-off, the
        // second drain after a pending display change was applied. Display changes are applied
        // here only, once a frame: a change made while the frame was built reaches the device
        // between this frame and the next.
        RunMainJobCallbacks();
        RenderThread::SubmitFrame();
        RenderDevice::ApplyDisplayChanges();
        RunMainJobCallbacks();

        for (int32_t i = 0; i < mVisibleCount; ++i) {
            mpRecords[i].mpScene->EndFrame();
        }
        mpHeap->Reset();
        mRecordBuffer.Free();
    }
};

} // namespace

bool RenderBuildFrame() {
    FrameBuilder build;
    if (!build.Begin()) {
        return false;
    }
    build.ReadConfiguration();
    build.GatherScenes();
    build.BeginObjectsAndDebugView();
    // 9. Job phase 0.
    RunJobPhase(build.mpRecords, build.mRecordCount, *build.mpHeap, 0);
    build.AddRenderTextureViews();
    build.AddLightRecords();
    build.AddSceneViews();
    build.AddHiddenAndComputeViews();
    build.PrepareJobsAndLights();
    build.PrepareObjectDraws();
    build.AddDebugAndFinalViews();
    build.FinishAndSubmit();
    return build.mVisibleCount > 0;
}

void RenderUpdateSkippedFrame() {
    LinearHeap* heap = RenderGetFrameHeap();
    if (heap == nullptr) {
        return;
    }
    // Every mesh of the visible scenes, in scene and list order.
    const auto forEachMesh = [](auto&& fn) {
        for (Scene& scene : Scene::GetOpenScenes()) {
            if (scene.IsHidden()) {
                continue;
            }
            for (RenderObjectInterface* object = scene.GetFirstRenderObject(); object != nullptr;
                 object = object->GetNextInScene()) {
                if (RenderObject_Mesh* mesh = object->AsMesh()) {
                    fn(*mesh);
                }
            }
        }
    };
    // First every mesh brings its instances up to date, then each collects both phases' jobs
    // with an entry of its own on the frame-building heap, which outlives the wait.
    forEachMesh([](RenderObject_Mesh& mesh) { mesh.EnsureMeshInstances(false); });
    {
        RenderJobList jobs(*heap);
        forEachMesh([&](RenderObjectInterface& object) {
            RenderObjectEntry* entry = heap->NewObject<RenderObjectEntry>();
            if (entry == nullptr) {
                return;
            }
            entry->mpObject = &object;
            object.CollectJobs(jobs, *heap, *entry, 0);
            object.CollectJobs(jobs, *heap, *entry, 1);
        });
        RenderWaitForJobList(jobs);
    }
    heap->Reset();
}

bool RenderShouldApplyMotionBlur(Scene* scene, Camera* camera) {
    return RenderShouldApplyMotionBlur(scene, camera, GameEngine::GetFrameDelta());
}

bool RenderShouldApplyMotionBlur(Scene*, Camera* camera, float frameTime) {
    if (camera == nullptr || gMotionBlur.mpCamera.Get() != camera) {
        gMotionBlur.mpCamera = camera;
        if (camera != nullptr) {
            gMotionBlur.mPosition = CameraPosition(*camera);
            gMotionBlur.mForward = NormalisedOrZero(camera->GetWorldForward());
        }
        return false;
    }
    if (camera->mFXDelayMotionBlur) {
        camera->ConsumeDelayMotionBlur();
        camera->mFXDelayMotionBlur = false;
        gMotionBlur.mPosition = CameraPosition(*camera);
        gMotionBlur.mForward = NormalisedOrZero(camera->GetWorldForward());
        return false;
    }
    const Vector3 position = CameraPosition(*camera);
    const Vector3 forward = NormalisedOrZero(camera->GetWorldForward());
    bool apply = camera->mFXMotionBlurActive;
    if (camera->mFXMotionBlurMovementThresholdActive) {
        const float dx = position.x - gMotionBlur.mPosition.x;
        const float dy = position.y - gMotionBlur.mPosition.y;
        const float dz = position.z - gMotionBlur.mPosition.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > camera->mFXMotionBlurMovementThreshold) {
            apply = false;
        }
    }
    if (camera->mFXMotionBlurRotationThresholdActive) {
        const float degrees = std::clamp(std::fabs(camera->mFXMotionBlurRotationThreshold), 0.0f, 180.0f);
        const float t = gMotionBlur.mForward.x * forward.x + gMotionBlur.mForward.y * forward.y +
                        gMotionBlur.mForward.z * forward.z;
        const float turn = std::fabs(1.0f - t);
        // The turn per frame at 30 frames a second; no time passed counts any turn as too fast.
        const float rate =
            frameTime > 0.0f ? turn / frameTime * (1.0f / 30.0f) : (turn > 0.0f ? INFINITY : 0.0f);
        if (t < 0.0f || 1.0f - std::cos(degrees * kPi / 180.0f) < rate) {
            apply = false;
        }
    }
    gMotionBlur.mPosition = position;
    gMotionBlur.mForward = forward;
    return apply;
}

void RenderResetMotionBlurState() {
    gMotionBlur = MotionBlurMemory();
}

void RenderInstallEngineHooks() {
    RenderThread::Hooks thread = RenderThread::GetHooks();
    thread.mpPresent = &RenderDevice::Present;
    thread.mpPumpMessages = &PlatformPumpMessages;
    thread.mpEffectCacheUpdate = &EffectSystem::UpdateFrame;
    // Every frame slot holds a render graph.
    thread.mpCreateRenderFrame = &RenderFrame::Create;
    // Each pass draws the overlays over the frame it shows.
    thread.mpBuildOverlayFrame = &OverlayFrame::Build;
    RenderThread::SetHooks(thread);
    // The render utility records mip chains into the graph through these.
    RenderGraphInstallUtilityHooks();
    // View culling, bone uploads, G-buffer flags caches and the post-effect table's rebuild.
    RenderInstallFrameServiceHooks();
    // Material texture slots without a texture bind the utility's black texture of their
    // layout, marked used in the frame being built; a toon slot without a texture binds the
    // utility's toon texture of its shade count, built with the frame being built.
    K4MaterialInstance::BuiltInTextures builtIns;
    builtIns.mpToonTexture = [](int32_t shades) {
        return RenderUtility::GetToonTexture(RenderThread::GetCurrentFrameContext(), shades);
    };
    builtIns.mpDefaultTexture = [](int32_t layout) {
        const GFXFrameContext* context = RenderThread::GetCurrentFrameContext();
        return RenderUtility::GetDefaultTexture(layout, context != nullptr ? context->GetFrameNumber() : 0);
    };
    K4MaterialInstance::SetBuiltInTextures(builtIns);
    // The window's modes add their passes (the cursors) to the final composition; the scenes'
    // render-texture views add their views.
    RenderFrameBuildHooks build = gFrameBuildHooks;
    build.mpAddRenderTextureViews = &RenderAddRenderTextureViews;
    build.mpAddFinalViewPasses = &GameWindow::AddFinalViewPasses;
    build.mpComposeFinalViews = &GameWindow::ComposeFinalViews;
    gFrameBuildHooks = build;

    // Every resource run hands the packages it finds to the effect cache (which the effect
    // system makes and ends); creation retries are ordered by game time.
    ResourceFramer::SetShaderPackageLoader(&ShaderPackageLoader::LoadFromLocations);
    K4EffectCache::SetTimeSource(&GameEngine::GetTotalGameTime);

    RenderDevice::WindowHooks window = RenderDevice::GetWindowHooks();
    // The window applies the borderless fullscreen form itself and, back in its windowed
    // form, takes its stored position again.
    window.mpApplyFullscreen = [](bool fullscreen) {
        if (auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
            global->ApplyFullscreen(fullscreen);
            if (!fullscreen) {
                global->RestoreWindowPosition();
            }
        }
    };
    window.mpGetDesktopSize = [](int32_t& width, int32_t& height) {
        const auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal());
        return global != nullptr && global->GetDesktopSize(width, height);
    };
    window.mpSetClientSize = [](int32_t width, int32_t height) {
        if (GameWindow* global = GameWindow::GetGlobal()) {
            global->SetClientSize(width, height);
        }
    };
    // Back in (or still in) its windowed form, the window takes its client area again.
    window.mpUpdateFrame = [] {
        if (auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
            global->UpdateFrame();
        }
    };
    window.mpGetNativeSurface = []() -> void* {
        auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal());
        return global != nullptr ? global->GetNativeSurface() : nullptr;
    };
    window.mpGetDisplayModes = [](std::vector<Vector2>& modes) {
        if (auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
            global->GetDisplayModes(modes);
        }
    };
    window.mpGetPreferences = []() -> PropertySet* {
        Handle<PropertySet>& preferences = GameEngine::GetPreferences();
        return preferences.IsLoaded() ? preferences.GetObject() : nullptr;
    };
    RenderDevice::SetWindowHooks(window);

    // Post-effect requests record their passes; the final resolve and copy reach the window.
    RenderScenePassHooks scenePasses = RenderGetScenePassHooks();
    scenePasses.mpAddPostEffect = &RenderFrameAddPostEffect;
    RenderSetScenePassHooks(scenePasses);

    // The reacting render preferences rebuild the configuration's frame tables or mark render
    // objects dirty; installed before start-up attaches the preferences, so a stored value that
    // differs from its default already reacts.
    RenderPreferences::InstallHandlers();

    // A scene switch parks the render thread while it unloads what frames may still use.
    SceneHooks& scene = SceneHooks::Get();
    scene.mpSuspendRenderThread = &RenderThread::Suspend;
    scene.mpResumeRenderThread = &RenderThread::Resume;
    scene.mpBeginSceneSwitch = &EffectSystem::BeginSceneSwitch;
    scene.mpEndSceneSwitch = &EffectSystem::EndSceneSwitch;

    // The cache's memory policy sees video memory as the device reports it: the budget (0
    // when the device cannot tell, which makes the policy count video memory as heap), the
    // bytes the GPU memory statistics count, and a flush of what the render thread holds.
    HandleObjectCachePolicy::Hooks policy = HandleObjectCachePolicy::GetHooks();
    policy.mpGetVideoSize = [] { return GFXPlatformGetMemoryInfo().mMemoryBudget.load(); };
    policy.mpGetVideoAllocated = [] {
        const int64_t total = GFXPlatformGetMemoryInfo().mTotalBytes.load();
        return static_cast<uint64_t>(total > 0 ? total : 0);
    };
    policy.mpFlushRenderThread = &RenderThread::Sync;
    HandleObjectCachePolicy::SetHooks(policy);
}
