// Frames built from open scenes on the null device, through the render thread: the graph each
// frame executes (its top-level views and their passes) is read by a frame type of the test,
// and render objects of the test count the per-frame calls they get and the views that show
// them. Cases: no scene, equal render layers, hidden scenes, the one deferred scene, excluded
// agents, steady frames that take nothing from the general heap (with jobs in both phases),
// job phases that wait, job callbacks drained at the hand-off, viewports beyond sixteen,
// render-texture views, markup text (steady frames beside an overlay, a script's refresh); and
// the motion-blur rule.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/GameEngine/Render/Graph/GraphDeviceTestSupport.h"
#include "Engine/GameEngine/Render/Text/TextTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Render/FrameBuild/FramePostEffects.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/Overlay/OverlayFrame.h"
#include "GameEngine/Render/Overlay/OverlayInstance.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "GameEngine/Render/Text/TextModule.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/Post/PostEffectTable.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Overlay/RenderOverlayManager.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"
#include "Render/Text/GlyphCache.h"
#include "Resources/Streams/DataStreamMemory.h"

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace render_build_frame_test {

using camera_test::CameraSceneFixture;

struct PassSeen {
    std::string mName;
    int32_t mId = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbToBackBuffer = false;
    int32_t mColorTarget = -1;
    int32_t mDraws = 0;
    int32_t mInputs = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbClearOnTargetChange = false;
};
struct ViewSeen {
    std::string mName;
    int32_t mKind = 0;
    Vector2 mJitter{0.0f, 0.0f};
    Vector2 mPreviousJitter{0.0f, 0.0f};
    std::string mScene;
    std::vector<PassSeen> mPasses;
};
// The graphs the render thread executed, oldest first.
std::vector<std::vector<ViewSeen>> gExecuted;
// Off: frames run without being noted (the notes take memory of their own).
bool gRecording = true;
int32_t gExecutedCount = 0;

// The names of the last recorded graph's views and passes with their sub-views', depth first
// ("view <name>", "pass <name>").
std::vector<std::string> gAllNames;

void NoteAllNames(const RenderSceneView& view) {
    gAllNames.push_back(std::string("view ") + view.GetName());
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::ePass) {
            gAllNames.push_back(std::string("pass ") + static_cast<const RenderPass*>(child)->GetName());
        } else {
            NoteAllNames(*static_cast<const RenderSubViewLink*>(child)->mpView);
        }
    }
}

// A render graph that notes its views and passes before it runs.
class RecordingFrame : public RenderFrame {
public:
    using RenderFrame::RenderFrame;
    bool Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) override {
        ++gExecutedCount;
        if (!gRecording) {
            return RenderFrame::Execute(context, statistics);
        }
        gAllNames.clear();
        for (const RenderSceneView* view = GetFirstView(); view != nullptr; view = view->GetNextView()) {
            NoteAllNames(*view);
        }
        std::vector<ViewSeen>& views = gExecuted.emplace_back();
        for (const RenderSceneView* view = GetFirstView(); view != nullptr; view = view->GetNextView()) {
            ViewSeen& seen = views.emplace_back();
            seen.mName = view->GetName();
            seen.mKind = view->GetKind();
            seen.mJitter = view->GetDescription().mJitter;
            seen.mPreviousJitter = view->GetDescription().mPreviousJitter;
            seen.mScene = view->GetRenderScene() != nullptr ? view->GetRenderScene()->GetName() : "";
            for (const RenderViewChild* child = view->GetFirstChild(); child != nullptr;
                 child = child->mpNext) {
                if (child->mClass == RenderViewChild::ePass) {
                    const auto* pass = static_cast<const RenderPass*>(child);
                    const RenderPassDescription& d = pass->GetDescription();
                    seen.mPasses.push_back({pass->GetName(), d.mPassId, d.mbClearColor, d.mbClearDepth,
                                            d.mbToBackBuffer, d.mTargets.mColor[0].mId,
                                            pass->GetDrawList().mDrawCount, pass->GetInputs().GetCount(),
                                            d.mWidth, d.mHeight, d.mbClearOnTargetChange});
                }
            }
        }
        return RenderFrame::Execute(context, statistics);
    }
    static RenderFrameBase* Create(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context) {
        return heap.NewObject<RecordingFrame>(heap, frameNumber, context);
    }
};

class CountingObject;
// Every object's calls of a frame in the order they came, frame-wide: the object and its call.
std::vector<std::pair<const CountingObject*, char>> gCallOrder;

// A render object that counts the frame builder's calls.
class CountingObject : public RenderObjectInterface {
public:
    CountingObject(Scene* scene, const char* name)
        : RenderObjectInterface(Own(scene), eCategory_Text, eInsert_Back) {
        mName = Symbol(name);
    }
    void BeginFrame(GFXFrameContext&) override {
        Note("B");
        if (mOnBeginFrame) {
            mOnBeginFrame();
        }
    }
    // Runs in the object's BeginFrame: after gathering, before view assignment.
    std::function<void()> mOnBeginFrame;
    // Without culling hooks, gives each slot without a result the always-visible one (as a
    // mesh does), noting the results it found.
    void PrepareJobs(LinearHeap&, RenderObjectEntry& entry) override {
        Note("J");
        mResultsBeforeJobs.clear();
        RenderObjectViewListForEach(entry.mViews, [&](RenderObjectViewChunk::Slot& slot) {
            mResultsBeforeJobs.push_back(slot.mpObjectResult);
            if (slot.mpObjectResult == nullptr && !RenderHasCullingHooks()) {
                slot.mpObjectResult = &RenderAlwaysVisibleResult();
            }
        });
    }
    void CollectJobs(RenderJobList&, LinearHeap&, RenderObjectEntry& entry, int32_t phase) override {
        Note(phase == 0 ? "0" : "1");
        if (phase == 0 && mbIdleInJobPhase1) {
            entry.mIdleSteps |= RenderObjectEntry::eIdle_JobPhase1;
        }
        if (phase == 0 && mbIdleInUnculledJobs) {
            entry.mIdleSteps |= RenderObjectEntry::eIdle_PrepareJobsUnculled;
        }
    }
    // Declared in job phase 0: the object has nothing to do in phase 1.
    bool mbIdleInJobPhase1 = false;
    // Declared in job phase 0: without culling hooks PrepareJobs only fills the slots.
    bool mbIdleInUnculledJobs = false;
    // The results PrepareJobs found in the slots; the results the draw set-up was handed.
    std::vector<const RenderOcclusionResult*> mResultsBeforeJobs;
    std::vector<const RenderOcclusionResult*> mResults;
    void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) override {
        ++mPrepareFrames;
        if (!gRecording) {
            return;
        }
        Note("F");
        mViews.clear();
        mResults.clear();
        RenderObjectViewListForEach(
            views, [&](const RenderObjectViewChunk::Slot& slot) { mResults.push_back(slot.mpObjectResult); });
        for (const RenderObjectViewChunk* chunk = views.mpNewest; chunk != nullptr; chunk = chunk->mpOlder) {
            const int32_t used =
                chunk == views.mpNewest ? views.mNewestCount : RenderObjectViewChunk::kSlotCount;
            for (int32_t i = used - 1; i >= 0; --i) {
                mViews.insert(mViews.begin(), chunk->mSlots[i].GetView()->GetName());
            }
        }
        mbHadRenderScene = params.mpRenderScene != nullptr;
        mShadowMode = mbHadRenderScene ? params.mpRenderScene->GetDescription().mShadowMode : -1;
        mbCameraCut = mbHadRenderScene && params.mpRenderScene->GetDescription().mbCameraCut;
        mbSceneBrush = params.mbSceneBrush;
        mConfiguration = {params.mQualityLevel, params.mLightingVersion, params.mDecalVisibleDistance,
                          params.mViewportHeight};
    }

    void Note(const char* call) {
        if (gRecording) {
            mCalls += call;
            gCallOrder.emplace_back(this, call[0]);
        }
    }

    // The calls of one frame, in order: B 0 J 1 F.
    std::string mCalls;
    int32_t mPrepareFrames = 0;
    std::vector<std::string> mViews;
    bool mbHadRenderScene = false;
    // The shadow mode its render scene was made with (-1 without one).
    int32_t mShadowMode = -1;
    // Whether its render scene was made in a frame of a camera cut.
    bool mbCameraCut = false;
    // The scene's brush test it was handed.
    bool mbSceneBrush = false;
    // The frame's configuration it was handed.
    struct Configuration {
        int32_t mQualityLevel = -1;
        int32_t mLightingVersion = 1;
        float mDecalVisibleDistance = 0.0f;
        int32_t mViewportHeight = 0;
    } mConfiguration;

private:
    static Ptr<Scene>& Own(Scene* scene) {
        static Ptr<Scene> held;
        held = scene;
        return held;
    }
};

class RenderBuildFrameTest : public CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        // The frames run on the test's own device, outside the render device's display: a
        // display change pending would be applied by the first frame's hand-off.
        ASSERT_FALSE(RenderDevice::IsDisplayDirty());
        ASSERT_FALSE(RenderDevice::Exists());
        EffectParameterTableInitialize();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Lines);
        mDevice.SetFaultHandler([this](const std::string& message) { mFaults.push_back(message); });
        GFXPlatformInitialize(&mDevice);
        mBackBuffer = graph_device_test::MakeTargetTexture(64, 32, eSurface_RGBA8);
        mBackDepth = graph_device_test::MakeTargetTexture(64, 32, eSurface_DepthStencil32);
        RenderDevice::SetBackBufferTextures(mBackBuffer.get(), mBackDepth.get());
        K4GFXResource::CreateManager();
        RenderThread::Hooks hooks;
        hooks.mpCreateRenderFrame = &RecordingFrame::Create;
        RenderThread::SetHooks(hooks);
        RenderThread::SetMultithreaded(false);
        RenderThread::Start();
        RenderFrameHeapCreate();
        RenderResetMotionBlurState();
        gExecuted.clear();
        gRecording = true;
        // Frame building sorts and lists its records in the thread's scratch area, as the
        // engine's main thread has one.
        mbOwnScratch = ThreadScratchGetFree() == 0;
        if (mbOwnScratch) {
            ThreadScratchCreate(0x40000);
        }
    }
    void TearDown() override {
        if (mbOwnScratch) {
            ThreadScratchDestroy();
        }
        gRecording = true;
        mObjects.clear();
        RenderFrameHeapDestroy();
        RenderThread::Sync();
        RenderThread::Stop();
        AfterRenderThreadStop();
        RenderThread::SetHooks(RenderThread::Hooks());
        RenderThread::SetMultithreaded(true);
        K4GFXResource::DestroyManager();
        RenderDevice::UnbindAllTargets();
        RenderDevice::RestoreAfterUnbind();
        GFXPlatformContext::Get()->UnbindAll();
        RenderDevice::SetBackBufferTextures(nullptr, nullptr);
        RenderTargetPool::DestroyAll();
        mBackBuffer.reset();
        mBackDepth.reset();
        GFXPlatformShutdown();
        RenderResetMotionBlurState();
        RenderSetScenePassHooks(RenderScenePassHooks());
        RenderConfig::ClearTestAnswers();
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
        CameraSceneFixture::TearDown();
    }

    // What a fixture made for the frames to draw with goes here, once no frame runs, before the
    // graphics resource lists go.
    virtual void AfterRenderThreadStop() {}

    // The general heap's peak over windows of frames frames built and run, with the test's notes
    // and the device's call log (which takes strings) off. The heap's measure sees every thread:
    // a block another thread of the test program takes during a window (work left over from
    // earlier tests) is not the frame's. A frame that allocates does so in every window, so the
    // first clean window of at most three ends the measure (0). windowCount: the windows run;
    // checkWindow: called after each window with whether its last frame drew.
    int64_t SteadyFramesPeak(int32_t frames, int32_t* windowCount = nullptr,
                             const std::function<void(bool)>& checkWindow = nullptr) {
        gRecording = false;
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        int64_t peak = -1;
        int32_t windows = 0;
        while (peak != 0 && windows < 3) {
            ++windows;
            gExecutedCount = 0;
            bool drawn = false;
            EngineHeap::BeginPeakMeasure();
            for (int32_t i = 0; i < frames; ++i) {
                drawn = RenderBuildFrame();
                RenderThread::Sync();
            }
            peak = EngineHeap::EndPeakMeasure();
            if (checkWindow) {
                checkWindow(drawn);
            }
        }
        if (windowCount != nullptr) {
            *windowCount = windows;
        }
        return peak;
    }

    // An open scene with its scene agent and a camera agent (active) named camera, unless camera
    // is null.
    Scene* SceneWithCamera(const char* name, const char* camera) {
        // The scene agent (named after the scene) carries the scene's keys.
        std::vector<std::string> agents = {name};
        if (camera != nullptr) {
            agents.push_back(camera);
        }
        Scene* scene = OpenScene(name, agents, CameraModule());
        if (camera != nullptr) {
            scene->ActivateCamera(CameraOf(scene, camera));
        }
        return scene;
    }
    CountingObject* Object(Scene* scene, const char* name) {
        mObjects.push_back(std::make_unique<CountingObject>(scene, name));
        return mObjects.back().get();
    }
    static void SetSceneFlag(Scene* scene, const char* key, bool value) {
        Agent* agent = scene->GetSceneAgent();
        ASSERT_NE(agent, nullptr);
        agent->GetAgentProps()->SetKeyValue(Symbol(key), value);
    }
    // Builds one frame and lets the render thread run it; the graph it ran.
    const std::vector<ViewSeen>& Build(bool& drawn) {
        for (auto& object : mObjects) {
            object->mCalls.clear();
        }
        gCallOrder.clear();
        drawn = RenderBuildFrame();
        RenderThread::Sync();
        static const std::vector<ViewSeen> kNone;
        return gExecuted.empty() ? kNone : gExecuted.back();
    }
    static std::vector<std::string> MainViewNames(const std::vector<ViewSeen>& views) {
        std::vector<std::string> names;
        for (const ViewSeen& view : views) {
            if (view.mKind == 0 && !view.mName.empty() && view.mName != "View") {
                names.push_back(view.mName);
            }
        }
        return names;
    }

    GFXDevice_Null mDevice;
    std::unique_ptr<K4Texture> mBackBuffer;
    std::unique_ptr<K4Texture> mBackDepth;
    std::vector<std::unique_ptr<CountingObject>> mObjects;
    bool mbOwnScratch = false;
    std::vector<std::string> mFaults;
};

TEST_F(RenderBuildFrameTest, WithoutAScene) {
    bool drawn = true;
    const std::vector<ViewSeen>& views = Build(drawn);
    EXPECT_FALSE(drawn);
    ASSERT_EQ(gExecuted.size(), 1u) << "the frame is still submitted";
    // No scene view, no debug view, no final composition: only the background is cleared.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].mScene, "Scene");
    ASSERT_EQ(views[0].mPasses.size(), 1u);
    EXPECT_EQ(views[0].mPasses[0].mName, "Background");
    EXPECT_TRUE(views[0].mPasses[0].mbToBackBuffer);
    EXPECT_TRUE(views[0].mPasses[0].mbClearColor);
}

TEST_F(RenderBuildFrameTest, ScenesDrawInLayerOrderKeepingTheListOrderOfEqualLayers) {
    struct Case {
        int32_t mLayers[3];
        std::vector<std::string> mOrder;
    };
    const Case cases[] = {
        {{0, 0, 0}, {"cam_a", "cam_b", "cam_c"}},
        {{5, 5, -1}, {"cam_c", "cam_a", "cam_b"}},
        {{2, 1, 2}, {"cam_b", "cam_a", "cam_c"}},
    };
    Scene* scenes[3] = {SceneWithCamera("a.scene", "cam_a"), SceneWithCamera("b.scene", "cam_b"),
                        SceneWithCamera("c.scene", "cam_c")};
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 3; ++i) {
            scenes[i]->SetRenderLayer(c.mLayers[i]);
        }
        bool drawn = false;
        const std::vector<ViewSeen>& views = Build(drawn);
        EXPECT_TRUE(drawn);
        EXPECT_EQ(MainViewNames(views), c.mOrder);
        // The debug view follows the scenes; the three views of the final composition close the
        // frame, in the first scene's render scene.
        ASSERT_GE(views.size(), 7u);
        EXPECT_EQ(views[3].mName, "DebugView");
        EXPECT_EQ(views[3].mKind, 5);
        EXPECT_EQ(views[3].mScene, views[0].mScene);
        EXPECT_EQ(views.size(), 7u);
        // The first scene's first pass clears the device back buffer; the others do not.
        ASSERT_FALSE(views[0].mPasses.empty());
        EXPECT_TRUE(views[0].mPasses[0].mbToBackBuffer);
        EXPECT_TRUE(views[0].mPasses[0].mbClearColor);
        EXPECT_FALSE(views[1].mPasses[0].mbClearColor);
        EXPECT_FALSE(views[2].mPasses[0].mbClearColor);
    }
}

TEST_F(RenderBuildFrameTest, HiddenScenesObjectsGetEveryCallButNoView) {
    Scene* shown = SceneWithCamera("shown.scene", "cam");
    Scene* hidden = SceneWithCamera("hidden.scene", "hidden_cam");
    hidden->SetHidden(true);
    CountingObject* inShown = Object(shown, "a");
    CountingObject* inHidden = Object(hidden, "b");
    bool drawn = false;
    const std::vector<ViewSeen>& views = Build(drawn);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(inShown->mCalls, "B0J1F");
    EXPECT_EQ(inHidden->mCalls, "B0J1F");
    EXPECT_EQ(inShown->mViews, std::vector<std::string>{"cam"});
    EXPECT_TRUE(inHidden->mViews.empty());
    EXPECT_TRUE(inShown->mbHadRenderScene);
    EXPECT_FALSE(inHidden->mbHadRenderScene) << "a hidden scene gets no render scene";
    EXPECT_EQ(MainViewNames(views), std::vector<std::string>{"cam"});

    // With every scene hidden nothing is drawn, yet the objects are still served.
    shown->SetHidden(true);
    const std::vector<ViewSeen>& none = Build(drawn);
    EXPECT_FALSE(drawn);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].mPasses[0].mName, "Background");
    EXPECT_EQ(inShown->mCalls, "B0J1F");
}

// Each per-object step (begin, jobs of phase 0, prepare jobs, jobs of phase 1, prepare frame)
// reaches every gathered object exactly once, in entry order, before the next step starts for
// any, and no step calls past the last entry. The counts straddle the loops' look-ahead
// distances (4 and 8 entries), so an end test that skips, repeats or overruns the last objects
// shows here. What the loops fetch ahead is not observed: the look-ahead calls nothing these
// objects record.
TEST_F(RenderBuildFrameTest, EachStepReachesEveryObjectInEntryOrderBeforeTheNext) {
    Scene* scene = SceneWithCamera("steps.scene", "cam");
    for (const int32_t count : {1, 4, 5, 8, 9, 13}) {
        while (static_cast<int32_t>(mObjects.size()) < count) {
            Object(scene, ("o" + std::to_string(mObjects.size())).c_str());
        }
        bool drawn = false;
        Build(drawn);
        EXPECT_TRUE(drawn);
        std::vector<std::pair<const CountingObject*, char>> expected;
        for (const char step : std::string("B0J1F")) {
            for (const auto& object : mObjects) {
                expected.emplace_back(object.get(), step);
            }
        }
        EXPECT_EQ(gCallOrder, expected) << count << " objects";
    }
}

// An object that declares job phase 1 idle in its phase 0 is passed over in phase 1 alone; the
// others keep every call in entry order, whichever neighbours within the loops' look-ahead are
// idle. The declaration lasts one frame: taken back, the object gets phase 1 again.
TEST_F(RenderBuildFrameTest, AnObjectIdleInJobPhase1IsPassedOverThereAlone) {
    Scene* scene = SceneWithCamera("idle.scene", "cam");
    for (const int32_t count : {1, 5, 9, 13}) {
        while (static_cast<int32_t>(mObjects.size()) < count) {
            Object(scene, ("o" + std::to_string(mObjects.size())).c_str());
        }
        for (const int32_t idleEvery : {1, 2, 3}) {
            for (size_t i = 0; i < mObjects.size(); ++i) {
                mObjects[i]->mbIdleInJobPhase1 = i % static_cast<size_t>(idleEvery) == 0;
            }
            bool drawn = false;
            Build(drawn);
            std::vector<std::pair<const CountingObject*, char>> expected;
            for (const char step : std::string("B0J1F")) {
                for (const auto& object : mObjects) {
                    if (step != '1' || !object->mbIdleInJobPhase1) {
                        expected.emplace_back(object.get(), step);
                    }
                }
            }
            EXPECT_EQ(gCallOrder, expected) << count << " objects, every " << idleEvery << " idle";
        }
    }
    for (const auto& object : mObjects) {
        object->mbIdleInJobPhase1 = false;
    }
    bool drawn = false;
    Build(drawn);
    EXPECT_EQ(mObjects.front()->mCalls, "B0J1F");
}

// View assignment follows the objects' flags as they stand when it runs, though gathering
// read them earlier in the frame: flags changed in between (here by an object's begin step,
// after steady frames) show in the same frame's views, and the frame after keeps them.
TEST_F(RenderBuildFrameTest, ViewsFollowFlagsChangedBetweenGatheringAndViewAssignment) {
    Scene* scene = SceneWithCamera("flags.scene", "cam");
    CountingObject* changer = Object(scene, "changer");
    CountingObject* hidden = Object(scene, "hidden");
    CountingObject* shown = Object(scene, "shown");
    CountingObject* onTile = Object(scene, "on_tile");
    // Gathered for its forced shadow visibility alone: no view until it turns visible.
    shown->SetVisibleFlag(false);
    shown->SetShadowForceVisibleFlag(true);
    bool drawn = false;
    for (int32_t frame = 0; frame < 3; ++frame) {
        Build(drawn);
        EXPECT_EQ(hidden->mViews, std::vector<std::string>{"cam"}) << frame;
        EXPECT_TRUE(shown->mViews.empty()) << frame;
        EXPECT_EQ(onTile->mViews, std::vector<std::string>{"cam"}) << frame;
    }
    changer->mOnBeginFrame = [&] {
        hidden->SetVisibleFlag(false);
        shown->SetVisibleFlag(true);
        onTile->SetEnvironmentVisibleFlag(false);
        changer->mOnBeginFrame = nullptr;
    };
    for (int32_t frame = 0; frame < 2; ++frame) {
        Build(drawn);
        // Gathered in the frame it was hidden in, no longer in the next.
        EXPECT_EQ(hidden->mCalls, frame == 0 ? "B0J1F" : "") << frame;
        EXPECT_TRUE(hidden->mViews.empty()) << frame;
        EXPECT_EQ(shown->mViews, std::vector<std::string>{"cam"}) << frame;
        EXPECT_TRUE(onTile->mViews.empty()) << frame;
        EXPECT_EQ(changer->mViews, std::vector<std::string>{"cam"}) << frame;
    }
}

// An object that declares in job phase 0 that, without culling hooks, its culling queries
// would only give its slots the always-visible result gets that result from view assignment
// and no PrepareJobs call; with culling hooks installed (after steady frames), or once it takes
// the declaration back, its slots start empty again and it gets the call in entry order.
TEST_F(RenderBuildFrameTest, UnculledObjectsGetTheirResultsFromViewAssignment) {
    Scene* scene = SceneWithCamera("unculled.scene", "cam");
    for (int32_t i = 0; i < 6; ++i) {
        Object(scene, ("o" + std::to_string(i)).c_str())->mbIdleInUnculledJobs = i % 2 == 0;
    }
    CountingObject* declaring = mObjects[0].get();
    CountingObject* plain = mObjects[1].get();
    const RenderOcclusionResult* const whole = &RenderAlwaysVisibleResult();
    const auto expectedOrder = [&](bool culled) {
        std::vector<std::pair<const CountingObject*, char>> expected;
        for (const char step : std::string("B0J1F")) {
            for (const auto& object : mObjects) {
                if (step != 'J' || culled || !object->mbIdleInUnculledJobs) {
                    expected.emplace_back(object.get(), step);
                }
            }
        }
        return expected;
    };
    bool drawn = false;
    for (int32_t frame = 0; frame < 3; ++frame) {
        Build(drawn);
        EXPECT_EQ(gCallOrder, expectedOrder(false)) << frame;
        EXPECT_EQ(declaring->mResults, std::vector<const RenderOcclusionResult*>{whole}) << frame;
        EXPECT_EQ(plain->mResultsBeforeJobs, std::vector<const RenderOcclusionResult*>{nullptr}) << frame;
        EXPECT_EQ(plain->mResults, std::vector<const RenderOcclusionResult*>{whole}) << frame;
    }

    RenderCullingHooks hooks;
    hooks.mpAddQuery = [](RenderSceneView&, const RenderOcclusionQuery&) -> const RenderOcclusionResult* {
        return nullptr;
    };
    RenderSetCullingHooks(hooks);
    Build(drawn);
    RenderSetCullingHooks(RenderCullingHooks());
    EXPECT_EQ(gCallOrder, expectedOrder(true));
    EXPECT_EQ(declaring->mResultsBeforeJobs, std::vector<const RenderOcclusionResult*>{nullptr});
    EXPECT_EQ(declaring->mResults, std::vector<const RenderOcclusionResult*>{nullptr});

    for (const auto& object : mObjects) {
        object->mbIdleInUnculledJobs = false;
    }
    declaring->mResultsBeforeJobs.clear();
    Build(drawn);
    EXPECT_EQ(gCallOrder, expectedOrder(false));
    EXPECT_EQ(declaring->mResultsBeforeJobs, std::vector<const RenderOcclusionResult*>{nullptr});
    EXPECT_EQ(declaring->mResults, std::vector<const RenderOcclusionResult*>{whole});
}

// A scene's render scene is made with a camera cut in the scene's first frame and whenever its
// camera moved or turned past the scene's thresholds since the frame before.
TEST_F(RenderBuildFrameTest, TheRenderSceneCarriesTheScenesCameraCut) {
    Scene* scene = SceneWithCamera("cut.scene", "cam");
    scene->SetCameraCutPositionThreshold(1.0f);
    scene->SetCameraCutRotationThreshold(30.0f);
    CountingObject* object = Object(scene, "a");
    Camera* camera = CameraOf(scene, "cam");
    struct Case {
        const char* mpWhat;
        Vector3 mPosition;
        bool mbCut;
    };
    const Case cases[] = {
        {"first frame", Vector3(), true},
        {"standing still", Vector3(), false},
        {"moved 0.5 of 1", Vector3(0.5f, 0.0f, 0.0f), false},
        {"moved 3 of 1", Vector3(0.5f, 3.0f, 0.0f), true},
        {"standing still again", Vector3(0.5f, 3.0f, 0.0f), false},
    };
    bool drawn = false;
    for (const Case& c : cases) {
        camera->SetWorldPosition(c.mPosition);
        Build(drawn);
        ASSERT_TRUE(object->mbHadRenderScene) << c.mpWhat;
        EXPECT_EQ(object->mbCameraCut, c.mbCut) << c.mpWhat;
    }
}

TEST_F(RenderBuildFrameTest, ExcludedAgentsAreInNoViewOfThatCameraButGetEveryCall) {
    Scene* scene = SceneWithCamera("exclude.scene", "cam");
    CountingObject* kept = Object(scene, "kept");
    CountingObject* excluded = Object(scene, "excluded");
    CountingObject* invisible = Object(scene, "invisible");
    invisible->SetVisibleFlag(false);
    Set<Symbol> names;
    names.insert(Symbol("excluded"));
    CameraOf(scene, "cam")->GetAgent()->GetAgentProps()->SetKeyValue(Symbol("Exclude Agents"), names);
    bool drawn = false;
    Build(drawn);
    EXPECT_EQ(kept->mViews, std::vector<std::string>{"cam"});
    EXPECT_TRUE(excluded->mViews.empty());
    EXPECT_TRUE(invisible->mViews.empty()) << "only visible objects are shown";
    EXPECT_EQ(kept->mCalls, "B0J1F");
    EXPECT_EQ(excluded->mCalls, "B0J1F");
    // An object taken for its forced shadow visibility alone is gathered, but shows nowhere.
    EXPECT_EQ(invisible->mCalls, "");
    invisible->SetShadowForceVisibleFlag(true);
    Build(drawn);
    EXPECT_EQ(invisible->mCalls, "B0J1F");
    EXPECT_TRUE(invisible->mViews.empty());
}

TEST_F(RenderBuildFrameTest, SteadyFramesTakeNothingFromTheGeneralHeap) {
    Scene* first = SceneWithCamera("steady1.scene", "cam1");
    Scene* second = SceneWithCamera("steady2.scene", "cam2");
    for (int32_t i = 0; i < 12; ++i) {
        Object(i % 2 == 0 ? first : second, ("object" + std::to_string(i)).c_str());
    }
    bool drawn = false;
    for (int32_t i = 0; i < 5; ++i) {
        Build(drawn);
    }
    int32_t windows = 0;
    EXPECT_EQ(SteadyFramesPeak(20, &windows,
                               [](bool drewLast) {
                                   EXPECT_TRUE(drewLast);
                                   EXPECT_EQ(gExecutedCount, 20);
                               }),
              0);
    EXPECT_EQ(mObjects.front()->mPrepareFrames, 5 + 20 * windows);
}

// A camera scene whose light manager holds 50 point and spot lights in view (and five tiny far
// ones, an ambient and a key light) collects, ranks and finishes its light frame every frame;
// steady frames of it take nothing from the general heap either.
TEST_F(RenderBuildFrameTest, SteadyFramesWithFiftyLightsTakeNothingFromTheGeneralHeap) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    ASSERT_EQ(RenderConfig::GetQualityLevel(), 0);
    Scene* scene = SceneWithCamera("lights.scene", "cam");
    for (int32_t i = 0; i < 4; ++i) {
        Object(scene, ("object" + std::to_string(i)).c_str());
    }
    LightManager* manager = scene->GetLightManager();
    ASSERT_NE(manager, nullptr);
    // A light counts when it covers at least 0.1% of the view.
    struct Threshold {
        float mSaved = RenderConfig::GetLightVisibilityThreshold(0);
        Threshold() { RenderConfig::SetLightVisibilityThreshold(0.001f, 0); }
        ~Threshold() { RenderConfig::SetLightVisibilityThreshold(mSaved, 0); }
    } threshold;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
    const auto add = [&](int32_t type, int32_t mobility, uint32_t groups, const Vector3& position,
                         float radius) {
        auto light = std::make_unique<EnvironmentLight>();
        EnvLightDesc& desc = light->mDesc;
        desc.mType = type;
        desc.mMobility = mobility;
        desc.mRadius = radius;
        desc.mWorldTransform.mTrans = position;
        desc.mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
        desc.mIntensity = 1.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mIntensityDiffuse = 1.0f;
        desc.mSpotAngleOuter = 1.0f;
        desc.mSpotAngleInner = 0.5f;
        desc.mVisibleThresholdScale = 1.0f;
        desc.mGroups = groups;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        manager->AddEnvironmentLight(light.get());
        light->mpLightManager = manager;
        lights.push_back(std::move(light));
    };
    // The camera sits at the origin looking down world +z with a 45 degree field of view on both
    // axes (a projection scale of 1 / tan(22.5) = 2.414). A grid of 10 x 5 lights of radius 1 at
    // depth 20, 1.5 apart, reaches at most 7.75 sideways where the view is 8.28 wide. A point
    // light's box spans depths 19 to 21: at least 2 x 2.414 / 19 = 0.254 of the view's 2 on each
    // axis, coverage 0.127² = 0.016. A spot light points away (world +z): its base at depth 21 is
    // 2 x tan(0.5) x sqrt(2) = 1.545 wide, at least 0.178 of 2, coverage 0.089² = 0.0079. Both are
    // well past 0.0011, where the visibility fade reaches 1.
    for (int32_t i = 0; i < 50; ++i) {
        add(i % 2 == 0 ? eLightEnvType_Point : eLightEnvType_Spot,
            i % 3 == 0 ? eLightEnvMobility_Stationary : eLightEnvMobility_Moveable, 1u << (i % 8),
            Vector3((float(i % 10) - 4.5f) * 1.5f, (float(i / 10) - 2.0f) * 1.5f, 20.0f), 1.0f);
    }
    // Points of radius 0.05 at depth 150 cover (0.1 x 2.414 / 149.95 / 2)² = 6.5e-7 of the view:
    // culled.
    for (int32_t i = 0; i < 5; ++i) {
        add(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(float(i) - 2.0f, 0.0f, 150.0f),
            0.05f);
    }
    add(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0xFF, Vector3(0, 0, 0), 4.0f);
    add(eLightEnvType_Ambient, eLightEnvMobility_Moveable, 0xFF, Vector3(0, 0, 0), 4.0f);
    bool drawn = false;
    for (int32_t i = 0; i < 5; ++i) {
        Build(drawn);
    }
    // The light frame is built and finished every frame: its statistics ring advances, and every
    // frame counts the 50 lights in view.
    const uint32_t before = manager->GetFrameStatsIndex();
    Build(drawn);
    ASSERT_NE(manager->GetFrameStatsIndex(), before);
    EXPECT_EQ(manager->GetFrameStats(manager->GetFrameStatsIndex()).mVisibleLocalLights, 50.0f);
    const uint32_t steady = manager->GetFrameStatsIndex();
    int32_t windows = 0;
    EXPECT_EQ(SteadyFramesPeak(10, &windows), 0);
    const uint32_t frames = static_cast<uint32_t>(10 * windows);
    ASSERT_EQ((manager->GetFrameStatsIndex() - steady) % LightManager::kFrameStatsCount,
              frames % LightManager::kFrameStatsCount);
    for (uint32_t f = 0; f < std::min(frames, LightManager::kFrameStatsCount); ++f) {
        EXPECT_EQ(manager->GetFrameStats(manager->GetFrameStatsIndex() - f).mVisibleLocalLights, 50.0f) << f;
    }
}

// Only the first visible scene with a camera takes the full pipeline, and only when its "After
// Effects Enabled" is set; every other scene gets the main passes.
TEST_F(RenderBuildFrameTest, OnlyTheFirstSceneWithACameraAndAfterEffectsGoesDeferred) {
    struct Case {
        const char* mpWhat;
        bool mbAfterEffects[3];
        // The main views (in layer order) that got the scene pass sequence.
        std::vector<bool> mFull;
    };
    const Case cases[] = {
        {"all three", {true, true, true}, {true, false, false}},
        {"the second and third", {false, true, true}, {false, false, false}},
        {"none", {false, false, false}, {false, false, false}},
    };
    Scene* noCamera = SceneWithCamera("nocamera.scene", nullptr);
    noCamera->SetRenderLayer(-5);
    SetSceneFlag(noCamera, "After Effects Enabled", true);
    Scene* scenes[3] = {SceneWithCamera("d1.scene", "cam1"), SceneWithCamera("d2.scene", "cam2"),
                        SceneWithCamera("d3.scene", "cam3")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        for (int32_t i = 0; i < 3; ++i) {
            SetSceneFlag(scenes[i], "After Effects Enabled", c.mbAfterEffects[i]);
        }
        bool drawn = false;
        const std::vector<ViewSeen>& views = Build(drawn);
        std::vector<bool> full;
        for (const ViewSeen& view : views) {
            if (view.mKind != 0 || view.mName.rfind("cam", 0) != 0) {
                continue;
            }
            bool scenePasses = false;
            for (const PassSeen& pass : view.mPasses) {
                scenePasses = scenePasses || pass.mName.rfind("Scene \"", 0) == 0;
            }
            ASSERT_FALSE(view.mPasses.empty());
            EXPECT_EQ(view.mPasses[0].mName == "Main_Compute", !scenePasses) << view.mName;
            full.push_back(scenePasses);
        }
        EXPECT_EQ(full, c.mFull);
    }
}

// While shadows are drawn, the deferred scene of quality 1 asks for the screen-space shadow trace
// when its render settings trace up to a distance or compute ambient occlusion: its main view's
// light-assignment view gets "Ray Traced Shadows" before the deferred shadow views.
TEST_F(RenderBuildFrameTest, TheScenesRenderSettingsAskForTheShadowTrace) {
    LightManager::SetShadowsEnabledForTest(true);
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    // The frame tables of the level, as the configuration builds them when it takes the level, at
    // a device size: the trace's output is described like the deferred shadow target.
    RenderTargetTable::Build(1);
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;
    RenderDevice::GetDeviceResolution(savedWidth, savedHeight);
    RenderDevice::SetDeviceResolution(64, 32, 0.0f);
    // The scene agent takes the scene module, which carries its keys into the render settings.
    Handle<PropertySet> sceneClass = PropertySetCache::GetOrCreateCached(Symbol("trace_scene_class.prop"));
    sceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                      false);
    Scene* scene = MakeScene("trace.scene");
    scene->AddAgent(String("trace.scene"), sceneClass);
    scene->AddAgent(String("cam"), CameraModule());
    Scene::RequestAdd(AddressOf("trace.scene"), String(), 1000, false, false, false);
    ProcessRequests();
    scene->ActivateCamera(CameraOf(scene, "cam"));
    SetSceneFlag(scene, "After Effects Enabled", true);
    const struct {
        const char* mpWhat;
        float mTraceDistance;
        bool mbAmbientOcclusion;
        bool mbTraced;
    } cases[] = {
        {"neither", 0.0f, false, false},
        {"a trace distance", 5.0f, false, true},
        {"ambient occlusion", 0.0f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        scene->GetSceneAgent()->GetAgentProps()->SetKeyValue(Symbol("Light Shadow Trace Max Distance"),
                                                             c.mTraceDistance);
        SetSceneFlag(scene, "HBAO Enabled", c.mbAmbientOcclusion);
        PropertySet::ProcessPendingCallbacks();
        bool drawn = false;
        Build(drawn);
        const auto trace = std::find(gAllNames.begin(), gAllNames.end(), "pass Ray Traced Shadows");
        const auto shadows = std::find(gAllNames.begin(), gAllNames.end(), "view Deferred Shadows");
        EXPECT_EQ(trace != gAllNames.end(), c.mbTraced);
        ASSERT_NE(shadows, gAllNames.end());
        EXPECT_TRUE(trace == gAllNames.end() || trace < shadows);
    }
    LightManager::ClearShadowsEnabledForTest();
    RenderDevice::SetDeviceResolution(savedWidth, savedHeight, 0.0f);
    Scene::CloseAll();
    sceneClass.Clear();
}

// The shadow atlas follows the shadows switch every frame: made while shadows are drawn (quality
// 1, shadow quality 3: 1024 texels, 32 layers), given up on the first frame without them.
TEST_F(RenderBuildFrameTest, TheShadowAtlasGoesWhenShadowsAreSwitchedOff) {
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mShadowQuality = 3;
    RenderConfig::SetTestAnswers(answers);
    SceneWithCamera("atlas.scene", "cam");
    const struct {
        bool mbShadows;
        bool mbAtlas;
    } frames[] = {{true, true}, {true, true}, {false, false}, {false, false}, {true, true}, {false, false}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.mbShadows ? "shadows on" : "shadows off");
        LightManager::SetShadowsEnabledForTest(f.mbShadows);
        bool drawn = false;
        Build(drawn);
        EXPECT_EQ(ShadowAtlas::GetTexture() != nullptr, f.mbAtlas);
        EXPECT_EQ(ShadowAtlas::GetStoredDescription().mbEnabled != 0, f.mbAtlas);
    }
    LightManager::SetShadowsEnabledForTest(false);
    ShadowAtlas::ReleaseTexture();
    Scene::CloseAll();
}

// The brush test is read once per scene and frame and handed to every object of the scene: it
// finds the keys in a parent set of the scene agent's properties, follows key changes from one
// frame to the next, and needs the render feature.
TEST_F(RenderBuildFrameTest, EveryObjectOfASceneGetsItsBrushTestOfThisFrame) {
    // The scene agent takes the scene module, which carries its keys into the render settings.
    Handle<PropertySet> sceneClass = PropertySetCache::GetOrCreateCached(Symbol("brush_scene_class.prop"));
    sceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                      false);
    Scene* scene = MakeScene("brush.scene");
    scene->AddAgent(String("brush.scene"), sceneClass);
    scene->AddAgent(String("cam"), CameraModule());
    Scene::RequestAdd(AddressOf("brush.scene"), String(), 1000, false, false, false);
    ProcessRequests();
    scene->ActivateCamera(CameraOf(scene, "cam"));
    Scene* other = SceneWithCamera("plain.scene", "cam2");
    CountingObject* first = Object(scene, "first");
    CountingObject* second = Object(scene, "second");
    CountingObject* elsewhere = Object(other, "elsewhere");
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("brush_parent_test.prop"));
    ASSERT_NE(parent.GetObject(), nullptr);
    PropertySet* props = scene->GetSceneAgent()->GetAgentProps();
    ASSERT_TRUE(props->AddParent(parent, false, false, false, false));
    const Symbol outline("FX Brush Outline Enable");
    const Symbol dof("FX Brush DOF Enable");

    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
    answers.mFeatureRow = 1u << RenderConfig::eFeature_Brush;
    answers.mDisabledFeatures = 0;
    struct Case {
        const char* mpWhat;
        // -1: the key is not set; else its value, in the parent set (outline) or the agent's
        // own set (DOF).
        int32_t mParentOutline;
        int32_t mOwnDOF;
        bool mbFeature;
        bool mbExpected;
    };
    // In order: each frame changes a key of the frame before.
    const Case cases[] = {
        {"no key", -1, -1, true, false},
        {"outline in the parent set", 1, -1, true, true},
        {"outline cleared in the parent set", 0, -1, true, false},
        {"DOF in the agent's own set", 0, 1, true, true},
        {"without the brush feature", 0, 1, false, false},
        {"DOF cleared", 0, 0, true, false},
        {"outline set again", 1, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        if (c.mParentOutline >= 0) {
            parent.GetObject()->SetKeyValue(outline, c.mParentOutline != 0);
        }
        if (c.mOwnDOF >= 0) {
            props->SetKeyValue(dof, c.mOwnDOF != 0);
        }
        PropertySet::ProcessPendingCallbacks(); // the scene's kept settings follow, as each frame does
        RenderConfig::TestAnswers frame = answers;
        frame.mFeatureRow = c.mbFeature ? answers.mFeatureRow : 0;
        RenderConfig::SetTestAnswers(frame);
        bool drawn = false;
        Build(drawn);
        EXPECT_EQ(first->mbSceneBrush, c.mbExpected);
        EXPECT_EQ(second->mbSceneBrush, c.mbExpected);
        EXPECT_FALSE(elsewhere->mbSceneBrush) << "another scene's keys";
    }
    props->RemoveParent(parent, 0, false);
}

// Every object is handed the configuration of the frame it prepares: read once by the builder,
// so a change between frames reaches the objects in the next one.
TEST_F(RenderBuildFrameTest, ObjectsAreHandedThisFramesConfiguration) {
    Scene* scene = SceneWithCamera("config.scene", "cam");
    CountingObject* object = Object(scene, "thing");
    struct Case {
        const char* mpWhat;
        int32_t mQualityLevel;
        int32_t mLightingVersion;
        int32_t mHeight;
    };
    const Case cases[] = {
        {"level 1", 1, 1, 32},         {"level 0", 0, 1, 32},       {"lighting version 0", 0, 0, 32},
        {"a taller device", 0, 0, 48}, {"level 1 again", 1, 1, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(c.mQualityLevel);
        answers.mLightingVersion = c.mLightingVersion;
        RenderConfig::SetTestAnswers(answers);
        RenderDevice::SetDeviceResolution(64, c.mHeight, 2.0f);
        bool drawn = false;
        Build(drawn);
        int32_t width = 0;
        int32_t height = 0;
        RenderDevice::GetViewportSize(width, height);
        const CountingObject::Configuration& seen = object->mConfiguration;
        EXPECT_EQ(seen.mQualityLevel, c.mQualityLevel);
        EXPECT_EQ(seen.mLightingVersion, c.mLightingVersion);
        EXPECT_EQ(seen.mDecalVisibleDistance, RenderConfig::GetDecalVisibleDistance(c.mQualityLevel));
        EXPECT_EQ(seen.mViewportHeight, height);
        EXPECT_EQ(height, c.mHeight);
    }
}

// With the final resolve on, the scenes draw into the frame's back buffer (the first one
// clearing it) and the second view of the final composition copies it to the device's back
// buffer with a full-screen FX_Copy pass; the anti-aliasing request follows the last scene
// with post effects on.
TEST_F(RenderBuildFrameTest, TheFinalResolveCopiesTheFrameToTheDeviceBackBuffer) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    ASSERT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_FinalResolve));
    RenderDevice::SetDeviceResolution(64, 32, 2.0f);
    // Start-up builds the post-effect table with the configuration.
    PostEffectTable::Build(RenderConfig::GetAntiAliasingType(), RenderConfig::GetQualityLevel());
    RenderScenePassHooks hooks;
    hooks.mpAddPostEffect = &RenderFrameAddPostEffect;
    RenderSetScenePassHooks(hooks);
    Scene* first = SceneWithCamera("first.scene", "cam1");
    SceneWithCamera("second.scene", "cam2");
    Object(first, "thing");
    bool drawn = false;
    const std::vector<ViewSeen>& all = Build(drawn);
    EXPECT_TRUE(drawn);
    // With compute passes each scene's global compute view is put in front, the last made first.
    std::vector<ViewSeen> views;
    std::vector<std::string> compute;
    for (const ViewSeen& view : all) {
        if (view.mKind == 8) {
            compute.push_back(view.mName + " " + (view.mPasses.empty() ? "" : view.mPasses[0].mName));
        } else {
            ASSERT_TRUE(compute.empty() || compute.size() == 2u) << "compute views come first";
            views.push_back(view);
        }
    }
    if (!compute.empty()) {
        EXPECT_EQ(compute, (std::vector<std::string>{"\"second.scene\" Global Compute Scene Compute",
                                                     "\"first.scene\" Global Compute Scene Compute"}));
    }
    ASSERT_EQ(views.size(), 6u) << "two scenes, the debug view, three final views";
    EXPECT_EQ(views[0].mName, "cam1");
    ASSERT_FALSE(views[0].mPasses.empty());
    EXPECT_FALSE(views[0].mPasses[0].mbToBackBuffer);
    EXPECT_EQ(views[0].mPasses[0].mColorTarget, eRenderTargetID_BackBuffer);
    EXPECT_TRUE(views[0].mPasses[0].mbClearColor);
    EXPECT_TRUE(views[0].mPasses[0].mbClearDepth) << "the scene gathered an object";
    EXPECT_FALSE(views[1].mPasses[0].mbClearColor);
    EXPECT_FALSE(views[1].mPasses[0].mbClearDepth) << "the second scene gathered none";
    const ViewSeen& resolve = views[4];
    ASSERT_FALSE(resolve.mPasses.empty());
    EXPECT_EQ(resolve.mPasses[0].mName, RenderGetPostEffectName(ePostEffect_FinalResolve));
    EXPECT_TRUE(resolve.mPasses[0].mbToBackBuffer);
    // This fixture has no effect cache: without the FX_Copy program the pass draws nothing
    // (FramePostEffectsTest draws it with one).
    EXPECT_EQ(resolve.mPasses[0].mDraws, 0);
    EXPECT_EQ(resolve.mPasses[0].mInputs, 1);
    // The first final view draws into the frame's back buffer, the third into the device's.
    EXPECT_EQ(views[3].mPasses[0].mColorTarget, eRenderTargetID_BackBuffer);
    EXPECT_TRUE(views[5].mPasses[0].mbToBackBuffer);
}

// The anti-aliasing post effect of a scene drawn with the main passes only (here the second of
// two scenes with a camera, the only one with post effects on) follows its main passes, marked
// as the first pass into its target unless the final resolve runs.
std::vector<std::pair<std::string, RenderPostEffectRequest>> gRequests;

TEST_F(RenderBuildFrameTest, AMainPassSceneMarksItsAntiAliasingRequestAsTheFirstPass) {
    struct Case {
        bool mbFinalResolve;
        bool mbMarked;
    };
    const Case cases[] = {{false, true}, {true, false}};
    struct RestoreType {
        int32_t mType = RenderPreferenceValues::GetAntiAliasingType();
        ~RestoreType() { RenderPreferenceValues::SetAntiAliasingType(mType); }
    } restore;
    RenderScenePassHooks hooks;
    hooks.mpAddPostEffect = [](RenderSceneView& view, RenderTargetRegistry& registry,
                               const RenderPostEffectRequest& request) {
        gRequests.emplace_back(view.GetName(), request);
        return RenderFrameAddPostEffect(view, registry, request);
    };
    RenderSetScenePassHooks(hooks);
    SceneWithCamera("plain.scene", "cam1");
    Scene* second = SceneWithCamera("post.scene", "cam2");
    second->SetRenderLayer(1);
    SetSceneFlag(second, "After Effects Enabled", true);
    // FXAA, set once the scenes exist: making them reads a preference, and the first read in
    // the process registers the preference-bound values, which push their defaults down to the
    // render library's copies.
    RenderPreferenceValues::SetAntiAliasingType(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbFinalResolve ? "final resolve" : "no final resolve");
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        if (!c.mbFinalResolve) {
            answers.mDisabledFeatures |= 1u << RenderConfig::eFeature_FinalResolve;
        }
        RenderConfig::SetTestAnswers(answers);
        ASSERT_EQ(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_FinalResolve), c.mbFinalResolve);
        ASSERT_FALSE(RenderConfig::IsRenderScaled());
        ASSERT_EQ(RenderConfig::GetAntiAliasingType(), 1);
        gRequests.clear();
        bool drawn = false;
        Build(drawn);
        std::vector<std::pair<std::string, RenderPostEffectRequest>> antiAliasing;
        for (const auto& seen : gRequests) {
            if (seen.second.mEffect == ePostEffect_FXAA) {
                antiAliasing.push_back(seen);
            }
        }
        ASSERT_EQ(antiAliasing.size(), 1u) << "applied once, by the last scene with post effects on";
        EXPECT_EQ(antiAliasing[0].first, "cam2");
        EXPECT_EQ(antiAliasing[0].second.mbMarkFirstPass, c.mbMarked);
    }
}

// With a temporal anti-aliasing type the main view's projection follows the jitter sequence of
// the preference, one step a frame, with the frame before's jitter as its previous one; other
// types leave both at 0 and do not step the sequence.
TEST_F(RenderBuildFrameTest, TemporalAntiAliasingJittersTheMainViewOneStepAFrame) {
    struct Restore {
        int32_t mType = RenderPreferenceValues::GetAntiAliasingType();
        EnumRenderTAAJitterType mJitter = PreferenceBoundValues::Get().mTAAJitter.Get();
        float mMaxFrameTime = PreferenceBoundValues::Get().mTAAMaxFrameTime.Get();
        ~Restore() {
            RenderPreferenceValues::SetAntiAliasingType(mType);
            PreferenceBoundValues::Get().mTAAJitter.Adopt(mJitter);
            PreferenceBoundValues::Get().mTAAMaxFrameTime.Adopt(mMaxFrameTime);
            PostEffectState::Get().mJitter = TAAJitterState();
        }
    } restore;
    SceneWithCamera("taa.scene", "cam_taa");
    EnumRenderTAAJitterType uniform;
    uniform.mVal = eRenderTAAJitter_Uniform2x;
    PreferenceBoundValues::Get().mTAAJitter.Adopt(uniform);
    // Whatever frame times the process measured before, every frame here jitters.
    PreferenceBoundValues::Get().mTAAMaxFrameTime.Adopt(1.0e9f);
    PostEffectState::Get().mJitter = TAAJitterState();
    const auto mainView = [](const std::vector<ViewSeen>& views) {
        for (const ViewSeen& view : views) {
            if (view.mName == "cam_taa") {
                return view;
            }
        }
        return ViewSeen();
    };
    struct Case {
        int32_t mType;
        Vector2 mJitter;
        Vector2 mPrevious;
    };
    const Case cases[] = {
        {9, {-0.5f, -0.5f}, {0.0f, 0.0f}},
        {9, {0.5f, 0.5f}, {-0.5f, -0.5f}},
        {0, {0.0f, 0.0f}, {0.0f, 0.0f}},
        {9, {-0.5f, -0.5f}, {0.5f, 0.5f}},
    };
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        RenderPreferenceValues::SetAntiAliasingType(cases[k].mType);
        ASSERT_EQ(RenderConfig::GetAntiAliasingType(), cases[k].mType);
        bool drawn = false;
        const ViewSeen view = mainView(Build(drawn));
        ASSERT_EQ(view.mName, "cam_taa");
        EXPECT_EQ(view.mJitter.x, cases[k].mJitter.x);
        EXPECT_EQ(view.mJitter.y, cases[k].mJitter.y);
        EXPECT_EQ(view.mPreviousJitter.x, cases[k].mPrevious.x);
        EXPECT_EQ(view.mPreviousJitter.y, cases[k].mPrevious.y);
    }
}

// An object handing the frame builder jobs in both phases: the given ones, and, when it
// makes fresh ones, a slow job in phase 0 whose end its PrepareJobs must see.
class JobObject : public CountingObject {
public:
    using CountingObject::CountingObject;
    void CollectJobs(RenderJobList& jobs, LinearHeap& heap, RenderObjectEntry& entry,
                     int32_t phase) override {
        CountingObject::CollectJobs(jobs, heap, entry, phase);
        for (const JobHandleBase& job : mJobs) {
            jobs.Add(job);
        }
        if (mbFreshJobs && phase == 0) {
            mDone = 0;
            JobHandleBase slow;
            JobScheduler::SubmitGenericJob(
                slow,
                [](void* data, JobWorker*) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    static_cast<std::atomic<int32_t>*>(data)->store(1);
                },
                &mDone, 0, JobPriority(), 0);
            jobs.Add(slow);
        }
    }
    void PrepareJobs(LinearHeap& heap, RenderObjectEntry& entry) override {
        CountingObject::PrepareJobs(heap, entry);
        mDoneAtPrepare = mDone.load();
    }

    std::vector<JobHandleBase> mJobs;
    bool mbFreshJobs = false;
    std::atomic<int32_t> mDone{0};
    int32_t mDoneAtPrepare = -1;
};

// Each job phase waits for every job its objects handed in, and, with two or more jobs, still
// takes nothing from the general heap.
TEST_F(RenderBuildFrameTest, JobPhasesWaitForEveryJobAndAllocateNothing) {
    const bool ownScheduler = !JobScheduler::Exists();
    if (ownScheduler) {
        ASSERT_TRUE(JobScheduler::Create(2));
    }
    Scene* scene = SceneWithCamera("jobs.scene", "cam");
    mObjects.push_back(std::make_unique<JobObject>(scene, "a"));
    auto* first = static_cast<JobObject*>(mObjects.back().get());
    mObjects.push_back(std::make_unique<JobObject>(scene, "b"));
    auto* second = static_cast<JobObject*>(mObjects.back().get());

    // Fresh slow jobs: phase 0 ends only once they did.
    first->mbFreshJobs = second->mbFreshJobs = true;
    bool drawn = false;
    Build(drawn);
    EXPECT_EQ(first->mDoneAtPrepare, 1);
    EXPECT_EQ(second->mDoneAtPrepare, 1);
    first->mbFreshJobs = second->mbFreshJobs = false;

    // Jobs made once and complete: three words a phase, waited for without a group.
    for (JobObject* object : {first, second}) {
        for (int32_t i = 0; i < 2; ++i) {
            JobHandleBase job;
            JobScheduler::SubmitGenericJob(
                job, [](void*, JobWorker*) {}, nullptr, 0, JobPriority(), 0);
            JobScheduler::WaitForJobs(job);
            object->mJobs.push_back(job);
        }
    }
    Build(drawn);
    EXPECT_EQ(SteadyFramesPeak(10), 0);
    for (JobObject* object : {first, second}) {
        object->mJobs.clear();
    }
    mObjects.clear();
    if (ownScheduler) {
        JobScheduler::Destroy();
    }
}

// The markup text fixture: a scene "text.scene" with an active camera and count agents of the
// markup text module, each showing "label ^color:red^<i>" in front of the camera in the font
// mFontName (by default the text tests' bitmap font "ten.font"); the agents' text objects, or an
// empty list when one is missing.
class MarkupTextFrameTest : public RenderBuildFrameTest {
protected:
    // count markup text agents; with pagedText, also a paged text agent "pages" (in mpPagedText).
    std::vector<RenderObject_Text2*> MarkupTexts(int32_t count, bool pagedText = false) {
        RegisterRenderTypes();
        RegisterRenderObjectTypes();
        text_test::CacheTenUnitFont();
        const Handle<PropertySet> module = ModuleFile(AgentModuleRegistry::eSlot_Text2);
        Text2Module::FillDefaults(*PropertySet::LoadSet(module));
        Scene* scene = MakeScene("text.scene");
        scene->AddAgent(String("text.scene"), CameraModule());
        scene->AddAgent(String("cam"), CameraModule());
        for (int32_t i = 0; i < count; ++i) {
            scene->AddAgent(String(("label" + std::to_string(i)).c_str()), module);
        }
        if (pagedText) {
            const Handle<PropertySet> paged = ModuleFile(AgentModuleRegistry::eSlot_Text);
            TextModule::FillDefaults(*PropertySet::LoadSet(paged));
            scene->AddAgent(String("pages"), paged);
        }
        Scene::RequestAdd(AddressOf("text.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        scene->ActivateCamera(CameraOf(scene, "cam"));
        if (pagedText) {
            Agent* agent = AgentOf(scene, "pages");
            mpPagedText = agent != nullptr ? RenderObject_Text::Find(agent) : nullptr;
            if (mpPagedText == nullptr) {
                ADD_FAILURE() << "pages has no paged text object";
                return {};
            }
            PropertySet* props = agent->GetAgentProps();
            props->SetKeyValue(Symbol("Text Font"), Handle<Font>(mFontName));
            props->SetKeyValue(Symbol("Text String"), String("paged label"));
            agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 5.0f), true);
        }
        std::vector<RenderObject_Text2*> texts;
        for (int32_t i = 0; i < count; ++i) {
            Agent* agent = AgentOf(scene, ("label" + std::to_string(i)).c_str());
            RenderObject_Text2* text = agent != nullptr ? RenderObject_Text2::Find(agent) : nullptr;
            if (text == nullptr) {
                ADD_FAILURE() << "label" << i << " has no markup text object";
                return {};
            }
            PropertySet* props = agent->GetAgentProps();
            props->SetKeyValue(Symbol("Text Font"), Handle<Font>(mFontName));
            props->SetKeyValue(Symbol("Text String"),
                               String(("label ^color:red^" + std::to_string(i)).c_str()));
            // The back buffer's size: a runtime font's glyphs are rasterised at their own size.
            props->SetKeyValue(Symbol("Text Reference Screen Size"), Vector2(64.0f, 32.0f));
            agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 5.0f), true);
            texts.push_back(text);
        }
        PropertySet::ProcessPendingCallbacks();
        // The text is drawn at the size of the viewport, here the back buffer's, which the
        // cameras project onto.
        RenderDevice::GetDeviceResolution(mSavedWidth, mSavedHeight);
        mbResolutionSet = true;
        RenderDevice::SetDeviceResolution(64, 32, 0.0f);
        CameraDisplay::SetViewportSize(64, 32);
        return texts;
    }

    // The effect tables, the effect cache with the engine's effects package (the one built into
    // the sample, handed to the cache as the resource run hands it the packages it finds), the
    // cache's per-frame update on the render thread and the render utility's dynamic draws, as
    // the engine's start-up makes them: text draws then get their programs and buffers, and
    // frames run through draw records.
    void StartEffects() {
        mbOwnScheduler = !JobScheduler::Exists();
        if (mbOwnScheduler) {
            ASSERT_TRUE(JobScheduler::Create(2));
        }
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        // The frames' constant space comes from the buffer cache's streaming parameter buffers.
        ASSERT_TRUE(GFXBufferCache::Create());
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
        EffectSystem::InstallTableHooks();
        EffectTables::Initialize();
        EffectSystem::Startup();
        ASSERT_TRUE(SharedParameterBlocks::Create());
        mbEffects = true;
        RenderUtility::Initialize();
        RenderGraphInstallUtilityHooks();
        RenderThread::Hooks hooks = RenderThread::GetHooks();
        hooks.mpEffectCacheUpdate = &EffectSystem::UpdateFrame;
        RenderThread::SetHooks(hooks);

        std::ifstream file(ENGINE_SAMPLE_DIR "/effects.k4fxpack", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << "the sample's effects package is missing";
        Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x10000, nullptr));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(stream->Write(op));
        std::vector<K4EffectCache::PackageFile> packages(1);
        packages[0].mName = Symbol("effects.k4fxpack");
        packages[0].mpStream = stream;
        K4EffectCache::Get()->LoadPackageFiles(packages);
        ASSERT_EQ(K4EffectCache::GetLoadedPackages().size(), 1u);
    }

    void TearDown() override {
        if (mbResolutionSet) {
            RenderDevice::SetDeviceResolution(mSavedWidth, mSavedHeight, 0.0f);
        }
        RenderBuildFrameTest::TearDown();
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
    }

    // In the order of the engine's shut-down.
    void AfterRenderThreadStop() override {
        if (!mbEffects) {
            return;
        }
        EffectSystem::Shutdown();
        SharedParameterBlocks::Destroy();
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderUtility::ReleaseResources();
        GlyphCache::Destroy();
        RenderUtility::Shutdown();
        EffectTables::SetCacheHooks(EffectTables::CacheHooks());
        GFXFrameContext::SetParameterBufferSource(nullptr);
        GFXBufferCache::Destroy();
    }

    const char* mFontName = "ten.font";
    int32_t mSavedWidth = 0;
    int32_t mSavedHeight = 0;
    bool mbResolutionSet = false;
    bool mbEffects = false;
    bool mbOwnScheduler = false;
    RenderObject_Text* mpPagedText = nullptr;
};

// A script's refresh of the rendered text rebuilds every drawn text, markup and paged, in the
// next frame, once, whatever the game loop's frame count is beside the render frames' numbers.
TEST_F(MarkupTextFrameTest, RefreshingTheRenderedTextRebuildsEveryTextOnce) {
    const std::vector<RenderObject_Text2*> texts = MarkupTexts(3, true);
    ASSERT_EQ(texts.size(), 3u);
    const auto groups = [&] {
        std::vector<const TextGeometryGroup*> built;
        for (const RenderObject_Text2* text : texts) {
            built.push_back(text->GetGroup());
        }
        return built;
    };
    bool drawn = false;
    Build(drawn);
    Build(drawn);
    ASSERT_TRUE(drawn);
    // A rebuild makes a new group while the old one is still held, so a new address.
    const std::vector<const TextGeometryGroup*> steady = groups();
    for (const TextGeometryGroup* group : steady) {
        ASSERT_NE(group, nullptr) << "a text was never drawn";
    }
    // The paged text keeps the frame of its last build.
    const int32_t pagedSteady = mpPagedText->miBuildFrame;
    ASSERT_GE(pagedSteady, 0) << "the paged text was never built";
    Build(drawn);
    ASSERT_EQ(groups(), steady) << "a text rebuilt without a change";
    ASSERT_EQ(mpPagedText->miBuildFrame, pagedSteady) << "the paged text rebuilt without a change";

    lua_State* state = ScriptManager::GetState();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(luaL_dostring(state, "TextRefreshRenderedText()"), LUA_OK);
    Build(drawn);
    const std::vector<const TextGeometryGroup*> refreshed = groups();
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_NE(refreshed[i], steady[i]) << "label" << i << " was not rebuilt";
    }
    const int32_t pagedRefreshed = mpPagedText->miBuildFrame;
    EXPECT_GT(pagedRefreshed, pagedSteady) << "the paged text was not rebuilt";
    for (int32_t i = 0; i < 3; ++i) {
        Build(drawn);
        EXPECT_EQ(groups(), refreshed) << "rebuilt again " << i + 1 << " frames after the refresh";
        EXPECT_EQ(mpPagedText->miBuildFrame, pagedRefreshed)
            << "the paged text rebuilt again " << i + 1 << " frames after the refresh";
    }
}

// Steady frames of a scene with 100 markup text agents and a text overlay showing take nothing
// from the general heap, through draw records on the device: both draw in a runtime font, whose
// glyphs the first frames rasterise into the glyph cache, with the programs of the engine's
// effects package; then the text keeps its geometry and is placed for its view each frame, and
// the overlay's pass, its string, the text draws' dynamic buffers and constants, the effect
// cache's update and the overlay manager's main-thread update reuse what the first frames made.
TEST_F(MarkupTextFrameTest, SteadyFramesOfMarkupTextAndAnOverlayAllocateNothing) {
    ASSERT_NO_FATAL_FAILURE(StartEffects());
    ASSERT_NE(text_test::CacheDejaVuFont("dejavu.font"), nullptr) << text_test::kDejaVuSans;
    mFontName = "dejavu.font";
    const std::vector<RenderObject_Text2*> texts = MarkupTexts(100);
    ASSERT_EQ(texts.size(), 100u);
    RegisterOverlayTypes();
    auto* overlay = new K4OverlayData();
    overlay->mName = String("label.overlay");
    overlay->mParams.mFadeTime = 0.1f;
    K4OverlayObjectData_Text text;
    text.mName = Symbol("label");
    text.mParams.mhFont = Handle<Font>("dejavu.font");
    text.mParams.mText = String("Loading");
    overlay->mTextObjects.Push(text);
    HandleObjectCache::SetCachedObject(Symbol("label.overlay"), overlay,
                                       GetMetaClassDescription<K4OverlayData>());

    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpBuildOverlayFrame = &OverlayFrame::Build;
    RenderThread::SetHooks(hooks);
    RenderOverlayManager::Create(&OverlayInstance::CreateForManager);
    const Handle<K4OverlayData> shown("label.overlay");
    RenderOverlayManager::Show(shown, RenderOverlayManager::kShow);

    // The first frames lay the text out, rasterise its glyphs and build its geometry in the
    // scene's view; the programs are made on job threads meanwhile, and the frames after them
    // draw every text.
    bool drawn = false;
    for (int32_t i = 0; i < 3; ++i) {
        Build(drawn);
        RenderOverlayManager::Update(true);
    }
    K4EffectCache::Get()->WaitForPendingJobs();
    for (int32_t i = 0; i < 3; ++i) {
        Build(drawn);
        RenderOverlayManager::Update(true);
    }
    EXPECT_TRUE(drawn);
    for (RenderObject_Text2* object : texts) {
        ASSERT_NE(object->GetGroup(), nullptr) << "a text agent was never drawn";
    }
    ASSERT_NE(GlyphCache::GetIfMade(), nullptr);
    EXPECT_GE(GlyphCache::GetIfMade()->GetPageCount(), 1) << "no glyph was rasterised";
    ASSERT_FALSE(gExecuted.empty());
    int32_t draws = 0;
    for (const ViewSeen& view : gExecuted.back()) {
        for (const PassSeen& pass : view.mPasses) {
            draws += pass.mDraws;
        }
    }
    EXPECT_GE(draws, 100) << "the texts stop short of draw records";
    EXPECT_TRUE(RenderOverlayManager::IsShowing(shown));

    // Windows of 20 frames, the overlay kept showing: a frame that allocates does so in every
    // window, so the first clean one of at most three ends the measure.
    gRecording = false;
    mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    int64_t allocations = -1;
    int64_t peak = -1;
    for (int32_t window = 0; window < 3 && (peak != 0 || allocations != 0); ++window) {
        EngineHeap::BeginPeakMeasure();
        for (int32_t i = 0; i < 20; ++i) {
            RenderBuildFrame();
            RenderThread::Sync();
            RenderOverlayManager::Update(true);
        }
        allocations = EngineHeap::GetMeasuredAllocations();
        peak = EngineHeap::EndPeakMeasure();
    }
    EXPECT_EQ(allocations, 0) << "blocks taken from the general heap in steady frames";
    EXPECT_EQ(peak, 0);
    EXPECT_TRUE(RenderOverlayManager::IsShowing(shown));

    RenderOverlayManager::Show(shown, RenderOverlayManager::kHide);
    RenderThread::Sync();
    RenderOverlayManager::Destroy();
}

// Job callbacks queued for the main thread run when the frame is handed to the render thread.
TEST_F(RenderBuildFrameTest, MainThreadJobCallbacksRunAtTheHandOff) {
    const bool ownCallbacks = JobCallbacks::Get() == nullptr;
    if (ownCallbacks) {
        ASSERT_TRUE(JobCallbacks::Create());
    }
    SceneWithCamera("callbacks.scene", "cam");
    int32_t runs = 0;
    JobCallbacks::Get()->AddOneShot(
        JobHandleBase(), [](void* data) { ++*static_cast<int32_t*>(data); }, &runs, JobCallbacks::kMainQueue);
    bool drawn = false;
    Build(drawn);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(JobCallbacks::Get()->GetQueuedCount(JobCallbacks::kMainQueue), 0);
    if (ownCallbacks) {
        JobCallbacks::Destroy();
    }
}

// Every visible viewport of a scene adds a view to the scene's view list: seventeen viewports
// and the main view show an object eighteen times.
TEST_F(RenderBuildFrameTest, EveryVisibleViewportJoinsTheViewList) {
    Scene* scene = SceneWithCamera("viewports.scene", "cam_default");
    Handle<PropertySet> viewportModule = ModuleFile(AgentModuleRegistry::eSlot_Viewport);
    for (int32_t i = 0; i < 17; ++i) {
        const std::string name = "pip" + std::to_string(i);
        scene->AddAgent(String(name.c_str()), viewportModule);
        ASSERT_NE(scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol(name.c_str())), false), nullptr);
    }
    Agent::UpdatePending();
    ASSERT_EQ(scene->GetViewports().size(), 17u);
    CountingObject* object = Object(scene, "shown");
    for (const bool afterEffects : {false, true}) {
        SCOPED_TRACE(afterEffects ? "full pipeline" : "main passes");
        SetSceneFlag(scene, "After Effects Enabled", afterEffects);
        bool drawn = false;
        Build(drawn);
        ASSERT_EQ(object->mViews.size(), 18u);
        EXPECT_EQ(object->mViews[0], "cam_default");
    }
}

// The views' names as the frame builder gives them: the camera agent name's 64-bit value.
std::string RenderTextureViewName(const char* camera) {
    char name[64];
    std::snprintf(name, sizeof name, "\"%" PRIu64 "\" RenderTexture View", Symbol(camera).GetCRC());
    return name;
}

// A scene's render-texture views render their cameras into textures of their own before the
// scenes' main views: one of the scene's own cameras, one of a hidden scene's (which then gets
// a render scene, and its objects the view); one without a camera and one naming no open scene
// add nothing. Each is added once a frame, even when asked twice, and is back to "not added"
// after the frame.
TEST_F(RenderBuildFrameTest, RenderTextureViewsRenderBeforeTheScenes) {
    RenderFrameBuildHooks hooks = RenderGetFrameBuildHooks();
    const RenderFrameBuildHooks saved = hooks;
    hooks.mpAddRenderTextureViews = [](RenderFrameBuildState& state, SceneRenderRecord& record) {
        RenderAddRenderTextureViews(state, record);
        RenderAddRenderTextureViews(state, record);
    };
    RenderSetFrameBuildHooks(hooks);
    Scene* shown = OpenScene("shown.scene", {"shown.scene", "cam", "rt_cam"}, CameraModule());
    shown->ActivateCamera(CameraOf(shown, "cam"));
    Scene* hidden = SceneWithCamera("mirror.scene", "mirror_cam");
    hidden->SetHidden(true);
    CountingObject* inShown = Object(shown, "a");
    CountingObject* inHidden = Object(hidden, "b");

    RenderTextureView own(shown);
    own.SetCameraName(Symbol("rt_cam"));
    RenderTextureView mirror(shown);
    mirror.SetSceneName(Symbol("mirror.scene"));
    mirror.SetCameraName(Symbol("mirror_cam"));
    mirror.SetResolution(eRenderTextureResolution_Medium);
    RenderTextureView noCamera(shown);
    noCamera.SetCameraName(Symbol("nobody"));
    RenderTextureView noScene(shown);
    noScene.SetSceneName(Symbol("absent.scene"));
    noScene.SetCameraName(Symbol("cam"));

    // The render-scaled viewport (64 x 32 at scale 1) at resolution Default and Medium.
    RenderDevice::SetDeviceResolution(64, 32, 2.0f);
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;
    RenderDevice::GetScaledViewportSize(scaledWidth, scaledHeight);
    ASSERT_EQ(scaledWidth, 64);
    ASSERT_EQ(scaledHeight, 32);
    bool drawn = false;
    const std::vector<ViewSeen>& views = Build(drawn);
    EXPECT_TRUE(drawn);
    ASSERT_EQ(views.size(), 7u) << "two texture views, the scene, the debug view, three final views";
    struct Expected {
        std::string mName;
        const char* mpScene;
        int32_t mWidth;
        int32_t mHeight;
    };
    const Expected expected[] = {
        {RenderTextureViewName("rt_cam"), "shown.scene", 64, 32},
        {RenderTextureViewName("mirror_cam"), "mirror.scene", 32, 16},
    };
    for (int32_t v = 0; v < 2; ++v) {
        const ViewSeen& view = views[static_cast<size_t>(v)];
        const Expected& e = expected[v];
        SCOPED_TRACE(e.mName);
        EXPECT_EQ(view.mName, e.mName);
        EXPECT_EQ(view.mKind, 5);
        EXPECT_EQ(view.mScene, e.mpScene);
        // The main passes at the texture's size into the texture (a temporary target), through
        // a G-buffer pass of their own, clearing when their targets are first bound.
        ASSERT_FALSE(view.mPasses.empty());
        const PassSeen& first = view.mPasses[0];
        EXPECT_EQ(first.mName, "Main_Compute");
        EXPECT_FALSE(first.mbToBackBuffer);
        EXPECT_GE(first.mColorTarget, RenderTargetRegistry::kFirstTemporaryId);
        EXPECT_EQ(first.mWidth, e.mWidth);
        EXPECT_EQ(first.mHeight, e.mHeight);
        EXPECT_TRUE(first.mbClearOnTargetChange);
        std::vector<std::string> names;
        for (const PassSeen& pass : view.mPasses) {
            names.push_back(pass.mName);
        }
        EXPECT_EQ(names,
                  (std::vector<std::string>{"Main_Compute", "GBuffer", "Main_Opaque", "Pass", "Pass",
                                            "Main_Alpha_PreResolve", "Main_Alpha", "Main_AfterPostEffects",
                                            "Main_AfterAntialiasing", "Pass"}));
    }
    EXPECT_NE(views[0].mPasses[0].mColorTarget, views[1].mPasses[0].mColorTarget);
    EXPECT_EQ(views[2].mName, "cam");
    EXPECT_EQ(views[3].mName, "DebugView");

    // The shown scene's object is in its texture view and its main view; the hidden scene's in
    // the mirror's view only, with the render scene made for it.
    EXPECT_EQ(inShown->mViews, (std::vector<std::string>{RenderTextureViewName("rt_cam"), "cam"}));
    EXPECT_EQ(inHidden->mViews, std::vector<std::string>{RenderTextureViewName("mirror_cam")});
    EXPECT_TRUE(inHidden->mbHadRenderScene);
    EXPECT_EQ(inHidden->mCalls, "B0J1F");
    // The scene's end of frame takes every view back to "not added".
    for (const RenderTextureView* view : {&own, &mirror, &noCamera, &noScene}) {
        EXPECT_EQ(view->GetRenderTargetId(), -1);
        EXPECT_EQ(view->GetFrameView(), nullptr);
    }
    EXPECT_EQ(own.GetCachedCamera(), CameraOf(shown, "rt_cam"));

    // The next frame adds them again; a changed camera name is looked up again.
    own.SetCameraName(Symbol("cam"));
    const std::vector<ViewSeen>& next = Build(drawn);
    ASSERT_EQ(next.size(), 7u);
    EXPECT_EQ(next[0].mName, RenderTextureViewName("cam"));
    EXPECT_EQ(next[1].mName, RenderTextureViewName("mirror_cam"));

    // Steady frames with texture views take nothing from the general heap either: their
    // targets come back from the pool frame after frame.
    EXPECT_EQ(SteadyFramesPeak(10), 0);
    RenderSetFrameBuildHooks(saved);
}

// A render-texture view whose targets find no memory adds nothing: no view in the frame or in
// its objects' lists, no camera or render scene for the record it draws; asked again in the
// same frame it still adds nothing rather than a second half-made view, and once memory is
// there it adds its one view. Targets come from a registry whose heap refuses every page.
RenderTargetRegistry* gRegistryWithMemory = nullptr;

TEST_F(RenderBuildFrameTest, ARenderTextureViewWithoutTargetMemoryAddsNothing) {
    RenderFrameBuildHooks hooks = RenderGetFrameBuildHooks();
    const RenderFrameBuildHooks saved = hooks;
    hooks.mpAddRenderTextureViews = [](RenderFrameBuildState& state, SceneRenderRecord& record) {
        gRegistryWithMemory = state.mpRegistry;
        LinearHeap exhausted(uint64_t{1} << 57);
        RenderTargetRegistry refusing(exhausted);
        state.mpRegistry = &refusing;
        RenderAddRenderTextureViews(state, record);
        RenderAddRenderTextureViews(state, record);
        state.mpRegistry = gRegistryWithMemory;
    };
    RenderSetFrameBuildHooks(hooks);
    Scene* shown = SceneWithCamera("shown.scene", "cam");
    Scene* hidden = SceneWithCamera("mirror.scene", "mirror_cam");
    hidden->SetHidden(true);
    CountingObject* inShown = Object(shown, "a");
    CountingObject* inHidden = Object(hidden, "b");
    RenderTextureView mirror(shown);
    mirror.SetSceneName(Symbol("mirror.scene"));
    mirror.SetCameraName(Symbol("mirror_cam"));

    bool drawn = false;
    const std::vector<ViewSeen>& views = Build(drawn);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(views.size(), 5u) << "the scene, the debug view, three final views";
    for (const ViewSeen& view : views) {
        EXPECT_NE(view.mName, RenderTextureViewName("mirror_cam"));
    }
    EXPECT_EQ(inShown->mViews, std::vector<std::string>{"cam"});
    EXPECT_TRUE(inHidden->mViews.empty());
    EXPECT_FALSE(inHidden->mbHadRenderScene) << "the hidden record got no render scene";
    EXPECT_EQ(inHidden->mCalls, "B0J1F");

    // With memory, the next frame's second call adds no duplicate.
    hooks.mpAddRenderTextureViews = [](RenderFrameBuildState& state, SceneRenderRecord& record) {
        RenderAddRenderTextureViews(state, record);
        RenderAddRenderTextureViews(state, record);
    };
    RenderSetFrameBuildHooks(hooks);
    const std::vector<ViewSeen>& next = Build(drawn);
    ASSERT_EQ(next.size(), 6u);
    EXPECT_EQ(next[0].mName, RenderTextureViewName("mirror_cam"));
    EXPECT_EQ(inHidden->mViews, std::vector<std::string>{RenderTextureViewName("mirror_cam")});
    EXPECT_TRUE(inHidden->mbHadRenderScene);
    // The hidden scene's render scene is made with the hidden scenes' settings (shadow mode 0),
    // the visible one's with the frame's (3 or 4).
    EXPECT_EQ(inHidden->mShadowMode, 0);
    EXPECT_GE(inShown->mShadowMode, 3);
    RenderSetFrameBuildHooks(saved);
}

// The motion-blur rule, one row per frame of one camera: the first frame only meets the
// camera; a delay consumes itself; the thresholds refuse a move or a turn too large for the
// frame time (at 30 frames a second a turn counts against 1 - cos of the threshold).
TEST_F(RenderBuildFrameTest, MotionBlurThresholds) {
    Scene* scene = SceneWithCamera("blur.scene", "cam");
    Camera* camera = CameraOf(scene, "cam");
    ASSERT_NE(camera, nullptr);
    camera->mFXMotionBlurActive = true;
    struct Row {
        const char* mpWhat;
        float mX;          // camera position on x
        float mYawDegrees; // camera turned about y
        bool mbMoveTest;   // movement threshold 1.0 enabled
        bool mbTurnTest;   // rotation threshold 10 degrees enabled
        bool mbDelay;
        float mFrameTime;
        bool mbExpected;
    };
    const Row rows[] = {
        {"first sight of the camera", 0.0f, 0.0f, false, false, false, 1.0f / 30.0f, false},
        {"same camera, standing", 0.0f, 0.0f, true, true, false, 1.0f / 30.0f, true},
        {"moved 0.5, under the threshold", 0.5f, 0.0f, true, false, false, 1.0f / 30.0f, true},
        {"moved 2, over the threshold", 2.5f, 0.0f, true, false, false, 1.0f / 30.0f, false},
        {"moved 2 with the test off", 4.5f, 0.0f, false, false, false, 1.0f / 30.0f, true},
        {"turned 5 degrees in a 30th", 4.5f, 5.0f, false, true, false, 1.0f / 30.0f, true},
        {"turned 15 more degrees in a 30th", 4.5f, 20.0f, false, true, false, 1.0f / 30.0f, false},
        {"turned 15 more degrees in a second", 4.5f, 35.0f, false, true, false, 1.0f, true},
        {"turned round", 4.5f, 160.0f, false, true, false, 10.0f, false},
        {"delayed", 4.5f, 160.0f, false, false, true, 1.0f / 30.0f, false},
        {"after the delay", 4.5f, 160.0f, false, false, false, 1.0f / 30.0f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpWhat);
        Matrix4 world;
        const float radians = row.mYawDegrees * 3.14159265f / 180.0f;
        world(0, 0) = std::cos(radians);
        world(0, 2) = -std::sin(radians);
        world(2, 0) = std::sin(radians);
        world(2, 2) = std::cos(radians);
        world(3, 0) = row.mX;
        camera->SetWorldMatrix(world);
        camera->mFXMotionBlurMovementThresholdActive = row.mbMoveTest;
        camera->mFXMotionBlurMovementThreshold = 1.0f;
        camera->mFXMotionBlurRotationThresholdActive = row.mbTurnTest;
        camera->mFXMotionBlurRotationThreshold = -10.0f;
        camera->mFXDelayMotionBlur = row.mbDelay;
        EXPECT_EQ(RenderShouldApplyMotionBlur(scene, camera, row.mFrameTime), row.mbExpected);
        EXPECT_FALSE(camera->mFXDelayMotionBlur) << "a delay is used up";
    }
    // Another camera (or none) starts again.
    EXPECT_FALSE(RenderShouldApplyMotionBlur(scene, nullptr, 1.0f));
    EXPECT_FALSE(RenderShouldApplyMotionBlur(scene, camera, 1.0f));
    EXPECT_TRUE(RenderShouldApplyMotionBlur(scene, camera, 1.0f));
}

} // namespace render_build_frame_test
