// The deferred scene's full pass sequence: the order of its passes, sub-views and post effects
// at the deferred and the simple quality levels, with and without multisampling and the
// optional features, where the hooks of other subsystems are called, and the rule choosing the
// one scene that applies the anti-aliasing post effect.
#include "GameEngine/Render/Graph/SceneFullPipeline.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scene_full_pipeline_test {

// The children of view in order: a pass by its name, a sub-view as "[name]" followed by its
// own children indented as "  child".
void CollectNames(const RenderSceneView& view, std::vector<std::string>& names, const std::string& indent) {
    // Walks the child list depth first, so the result is the order in which the passes were
    // recorded, with a sub-view's passes at the place where the sub-view is linked.
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        // The class tag decides which derived type the child may be cast to. A sub-view is reached
        // through a link object that points to it, whereas a pass is itself the child.
        if (child->mClass == RenderViewChild::eSubView) {
            const RenderSceneView& sub = *static_cast<const RenderSubViewLink*>(child)->mpView;
            names.push_back(indent + "[" + sub.GetName() + "]");
            // The same vector is passed down, so nested names continue the one list, two spaces
            // deeper for each level.
            CollectNames(sub, names, indent + "  ");
        } else {
            names.push_back(indent + static_cast<const RenderPass*>(child)->GetName());
        }
    }
}

std::vector<std::string> Names(const RenderSceneView& view) {
    // The flat list lets a test compare a whole sequence at once: an extra, missing or moved pass
    // fails, not just a wrong name.
    std::vector<std::string> names;
    CollectNames(view, names, "");
    return names;
}

// The scene pass of view with the name, or null.
const RenderPass* FindPass(const RenderSceneView& view, const std::string& name) {
    // Returns the first match among the view's direct children. Sub-views are not entered, so a
    // pass inside one is reported as absent.
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::ePass &&
            name == static_cast<const RenderPass*>(child)->GetName()) {
            return static_cast<const RenderPass*>(child);
        }
    }
    return nullptr;
}

struct SceneFullPipelineTest : testing::Test {
    // The heap comes first because members are constructed in this order and destroyed in reverse:
    // the frame and the registry allocate from it and must go before it.
    LinearHeap mHeap{0x80000};
    RenderFrame mFrame{mHeap, 1, nullptr};
    RenderTargetRegistry mRegistry{mHeap};
    RenderScene* mpScene = nullptr;
    RenderSceneView* mViews[3] = {};
    SceneFullPipelineInputs mInputs;

    // Level and features of the configuration; nothing disabled.
    void Configure(int32_t level, uint32_t features) {
        // The level goes to two places, the process-wide configuration and the inputs, and both
        // must agree for a sequence to be meaningful. The features go to the configuration alone,
        // so a test changes them here and not through the inputs.
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mQualityLevel = level;
        answers.mFeatureRow = features;
        answers.mDisabledFeatures = 0;
        RenderConfig::SetTestAnswers(answers);
        mInputs.mQualityLevel = level;
        // The lighting mode is derived from the level and not chosen by the test, so a level is
        // always paired with the mode the configuration gives it.
        mInputs.mLightingMode = RenderConfig::GetLightingModeForQuality(level);
    }

    void SetUp() override {
        // The engine's own hooks, which a test of the same process may have left installed
        // through the engine's start-up, would add their passes to the sequences below.
        RenderSetSceneFullPipelineHooks(RenderSceneFullPipelineHooks());
        RenderSetScenePassHooks(RenderScenePassHooks());
        mpScene = mFrame.AddEmptyRenderScene();
        ASSERT_NE(mpScene, nullptr);
        // The loop variable is a reference, so the fixture's array itself is filled. Three views
        // are made for each test, although most sequences use the first alone.
        for (RenderSceneView*& view : mViews) {
            view = mFrame.AppendView(*mpScene, RenderSceneViewDescription());
            ASSERT_NE(view, nullptr);
        }
        mViews[0]->SetName("Main");
        mInputs.mpViews = mViews;
        // One view is the normal case; the other two stay unused until a test raises this count.
        mInputs.mViewCount = 1;
        mInputs.mpRegistry = &mRegistry;
        mInputs.mViewportWidth = 640;
        mInputs.mViewportHeight = 360;
        // The starting point is the plain deferred path without optional features. Tests that need
        // another level or feature call Configure again, which replaces both answers and inputs.
        Configure(0, 0);
    }
    void TearDown() override {
        // Test answers and hooks belong to the process and not to the fixture, so leaving them set
        // would change the sequences of tests that run later.
        RenderConfig::ClearTestAnswers();
        RenderSetSceneFullPipelineHooks(RenderSceneFullPipelineHooks());
        RenderSetScenePassHooks(RenderScenePassHooks());
    }
};

// Quality 0, no anti-aliasing, no optional feature: the deferred path, the alpha passes and
// the pass after the post effects straight into the device viewport.
TEST_F(SceneFullPipelineTest, DeferredPathAtQualityZero) {
    ASSERT_TRUE(RenderAddSceneFullPipeline(mInputs));
    // This list is the baseline for the others in the file: optional steps insert entries into it,
    // and the simple levels replace its start.
    EXPECT_EQ(Names(*mViews[0]), (std::vector<std::string>{
                                     "Scene \"GBuffer\"",
                                     "[GBuffer Resolve]",
                                     "  FX_GBufferResolve",
                                     "[Main Light Assignment]",
                                     "Scene \"DeferredDecal_GBuffer\"",
                                     "Scene \"Main_Opaque\"",
                                     "Scene \"Main_AfterSSLines\"",
                                     "Scene \"DeferredDecal_Emissive\"",
                                     "Scene \"Main_Alpha_Antialiased\"",
                                     "Scene \"Main_Alpha_PreResolve\"",
                                     "FX_Copy",
                                     "Scene \"Main_Alpha\"",
                                     "Scene \"Main_AfterPostEffects\"",
                                     "Scene \"Main_AfterAntialiasing\"",
                                 }));
    const RenderSceneView& main = *mViews[0];
    // The table lookup by id gives the scene pass itself, so targets and clears can be checked
    // apart from the order of names.
    const RenderPassDescription& gbuffer = main.GetPass(eRenderPass_GBuffer)->GetDescription();
    EXPECT_EQ(gbuffer.mPassClass, 0);
    EXPECT_EQ(gbuffer.mTargets.mColor[0].mId, eRenderTargetID_GBuffer0);
    EXPECT_EQ(gbuffer.mTargets.mColor[1].mId, eRenderTargetID_Velocity);
    EXPECT_TRUE(gbuffer.mbClearColor && gbuffer.mbClearDepth && gbuffer.mbClearStencil);
    const RenderPassDescription& opaque = main.GetPass(eRenderPass_Main_Opaque)->GetDescription();
    EXPECT_TRUE(opaque.mbClearColor) << "the deferred path's opaque pass clears colour";
    EXPECT_EQ(opaque.mMode, 1);
    EXPECT_EQ(opaque.mTargets.mColor[0].mId, eRenderTargetID_BackBufferHDR);
    EXPECT_EQ(main.GetPass(eRenderPass_Main_Opaque)->GetInputs().GetCount(), 5) << "the lighting inputs";
    EXPECT_EQ(main.GetPass(eRenderPass_Main_Alpha)->GetDescription().mMode, 2);
    // The alpha pass reads what the opaque pass reads and two more: 5 + 2 = 7. The resolved scene
    // is available to it because FX_Copy stands before it in the list.
    EXPECT_EQ(main.GetPass(eRenderPass_Main_Alpha)->GetInputs().GetCount(), 7)
        << "lighting inputs, the resolved scene and linear depth at lighting mode 1";
    const RenderPassDescription& after = main.GetPass(eRenderPass_Main_AfterPostEffects)->GetDescription();
    // With no anti-aliasing or final copy left to run, this pass can draw into the device
    // directly, and it then needs a viewport of its own instead of the view's.
    EXPECT_TRUE(after.mbToBackBuffer && after.mbOwnViewport);
    const RenderPassDescription& afterAA = main.GetPass(eRenderPass_Main_AfterAntialiasing)->GetDescription();
    EXPECT_FALSE(afterAA.mbToBackBuffer) << "no anti-aliasing ran into the device";
    EXPECT_EQ(afterAA.mTargets.mColor[0].mId, eRenderTargetID_BackBuffer);
    EXPECT_EQ(afterAA.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
}

// Quality 0 with every optional step: multisampled temporal anti-aliasing as the first scene,
// compute, glow, the low-resolution features, forced depth, motion blur, SMAA applied by this
// scene and the final copy.
TEST_F(SceneFullPipelineTest, DeferredPathWithEveryOptionalStep) {
    // The enumerators are bit positions, so each one is shifted into the feature row.
    Configure(0, (1u << RenderConfig::eFeature_LowResLight) | (1u << RenderConfig::eFeature_ForceDepth) |
                     (1u << RenderConfig::eFeature_LowResAlpha));
    mInputs.mAntiAliasingType = 7;
    mInputs.mAntiAliasingPostEffect = ePostEffect_SMAA;
    // The pipeline is told whether its scene applies the effect; choosing the scene is the job of
    // RenderSceneAppliesAntialiasing, tested further down. An effect that is configured but not
    // applied here adds no pass.
    mInputs.mbAppliesAntialiasing = true;
    mInputs.mbFirstSortedScene = true;
    mInputs.mbComputePasses = true;
    mInputs.mbGlow = true;
    mInputs.mbFinalCopy = true;
    mInputs.mbMotionBlur = true;
    ASSERT_TRUE(RenderAddSceneFullPipeline(mInputs));
    // Compared with the plain sequence, the clear and compute passes come first, the G-buffer
    // resolve gains a down-sample, the low-resolution draws are composited right after Main_Alpha,
    // and motion blur precedes the passes behind the post effects. The SMAA pass and the final
    // copy frame the last scene pass.
    EXPECT_EQ(Names(*mViews[0]), (std::vector<std::string>{
                                     "Scene \"Clear\"",
                                     "Scene Compute",
                                     "Scene \"GBuffer\"",
                                     "[GBuffer Resolve]",
                                     "  FX_MSAAGBufferResolve",
                                     "  FX_GBufferDownSample",
                                     "[Main Light Assignment]",
                                     "Scene \"Glow\"",
                                     "[SubView \"ForceLinearDepth\"]",
                                     "  Scene \"ForceLinearDepth\"",
                                     "[SubView \"DeferredDecal_GBuffer\"]",
                                     "  Scene \"DeferredDecal_GBuffer\"",
                                     "Scene \"Main_Opaque\"",
                                     "Scene \"Main_AfterSSLines\"",
                                     "Scene \"DeferredDecal_Emissive\"",
                                     "Scene \"Main_Alpha_Antialiased\"",
                                     "Scene \"Main_Alpha_PreResolve\"",
                                     "FX_Copy",
                                     "Scene \"Main_Alpha\"",
                                     "FX_LinearDownSampleDepth",
                                     "Scene \"Downsampled\"",
                                     "FX_CompositeQuarter",
                                     "FX_MotionBlur",
                                     "Scene \"Main_AfterPostEffects\"",
                                     "FX_SMAA_Final",
                                     "Scene \"Main_AfterAntialiasing\"",
                                     "FX_Copy",
                                 }));
    const RenderSceneView& main = *mViews[0];
    // The clear pass works on the single-sampled depth and HDR targets, while the scene passes
    // below draw to the multisampled ones. Stencil is left alone here.
    const RenderPassDescription& clear = main.GetPass(eRenderPass_Clear)->GetDescription();
    EXPECT_EQ(clear.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
    EXPECT_EQ(clear.mTargets.mColor[0].mId, eRenderTargetID_BackBufferHDR);
    EXPECT_TRUE(clear.mbClearColor && clear.mbClearDepth && !clear.mbClearStencil);
    const RenderPassDescription& gbuffer = main.GetPass(eRenderPass_GBuffer)->GetDescription();
    // With type 7 the G-buffer's depth and both colour targets must switch together, as targets of
    // one pass have to share their sample count.
    EXPECT_EQ(gbuffer.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer_MSAA);
    EXPECT_EQ(gbuffer.mTargets.mColor[0].mId, eRenderTargetID_GBuffer0_MSAA);
    EXPECT_EQ(gbuffer.mTargets.mColor[1].mId, eRenderTargetID_Velocity_MSAA);
    EXPECT_EQ(gbuffer.mAntiAliasingType, mInputs.mAntiAliasingType);
    EXPECT_EQ(main.GetPass(eRenderPass_Glow)->GetDescription().mTargets.mColor[0].mId,
              eRenderTargetID_GlowIntensity_MSAA);
    const RenderPassDescription& opaque = main.GetPass(eRenderPass_Main_Opaque)->GetDescription();
    EXPECT_EQ(opaque.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer_MSAA);
    EXPECT_EQ(opaque.mTargets.mColor[0].mId, eRenderTargetID_BackBufferHDR_MSAA);
    // The opaque pass has a second colour target here, and it too must be the multisampled
    // variant.
    EXPECT_EQ(opaque.mTargets.mColor[1].mId, eRenderTargetID_GBuffer1_MSAA);
    const RenderPassDescription& quarter = main.GetPass(eRenderPass_Downsampled)->GetDescription();
    EXPECT_FALSE(quarter.mbClearColor) << "only the views after the first get a clear";
    EXPECT_EQ(quarter.mTargets.mColor[0].mId, eRenderTargetID_BackBufferQuarter);
    // Anti-aliasing and the final copy still follow, so this pass writes the back buffer target
    // that they go on to work with. In the plain sequence it goes into the device.
    EXPECT_EQ(main.GetPass(eRenderPass_Main_AfterPostEffects)->GetDescription().mTargets.mColor[0].mId,
              eRenderTargetID_BackBuffer);
}

// At quality 3 and 4: no G-buffer pass and no resolve view; "GBuffer_Simple" writes the main
// targets, the opaque pass does not clear, and the light assignment follows the opaque passes.
TEST_F(SceneFullPipelineTest, SimplePathAtQualityThreeAndFour) {
    // Each level has its complete expected list, so a step that belongs to one level cannot slip
    // into the other unnoticed.
    struct Case {
        int32_t mLevel;
        std::vector<std::string> mNames;
    };
    // The resolve stands here as a direct pass behind the opaque ones, not inside a "[GBuffer
    // Resolve]" view as on the deferred path.
    const std::vector<std::string> level3 = {
        "Scene \"GBuffer_Simple\"",
        "Scene \"DeferredDecal_GBuffer\"",
        "Scene \"Main_Opaque\"",
        "Scene \"Main_AfterSSLines\"",
        "FX_GBufferResolve",
        "[Main Light Assignment]",
        "Scene \"DeferredDecal_Emissive\"",
        "FX_ApplyModulatedShadow",
        "Scene \"Main_Alpha_Antialiased\"",
        "Scene \"Main_Alpha_PreResolve\"",
        "FX_Copy",
        "Scene \"Main_Alpha\"",
        "Scene \"Main_AfterPostEffects\"",
        "Scene \"Main_AfterAntialiasing\"",
    };
    // Level 4 lights with mode 0: no G-buffer resolve, no modulated shadow.
    const std::vector<std::string> level4 = {
        "Scene \"GBuffer_Simple\"",
        "Scene \"DeferredDecal_GBuffer\"",
        "Scene \"Main_Opaque\"",
        "Scene \"Main_AfterSSLines\"",
        "[Main Light Assignment]",
        "Scene \"DeferredDecal_Emissive\"",
        "Scene \"Main_Alpha_Antialiased\"",
        "Scene \"Main_Alpha_PreResolve\"",
        "FX_Copy",
        "Scene \"Main_Alpha\"",
        "Scene \"Main_AfterPostEffects\"",
        "Scene \"Main_AfterAntialiasing\"",
    };
    for (const Case& c : {Case{3, level3}, Case{4, level4}}) {
        // The level is added to the failure messages, because both rows run through the same
        // checks.
        SCOPED_TRACE(c.mLevel);
        // Each level records into its own heap, frame and registry; with the fixture's view, the
        // second list would follow behind the first.
        LinearHeap heap(0x80000);
        RenderFrame frame(heap, 1, nullptr);
        RenderTargetRegistry registry(heap);
        RenderScene* scene = frame.AddEmptyRenderScene();
        RenderSceneView* main = frame.AppendView(*scene, RenderSceneViewDescription());
        main->SetName("Main");
        Configure(c.mLevel, 0);
        // Both levels get the same shadow quality, so it cannot be the reason that one list has
        // the modulated shadow pass and the other does not.
        mInputs.mShadowQuality = 3;
        // The inputs keep pointers to locals of this iteration. The next one must set both again
        // before it builds, and nothing may use the inputs after the loop.
        mInputs.mpViews = &main;
        mInputs.mpRegistry = &registry;
        ASSERT_TRUE(RenderAddSceneFullPipeline(mInputs));
        EXPECT_EQ(Names(*main), c.mNames);
        // The simple pass has an id of its own, so code that looks up the deferred G-buffer pass
        // finds null at these levels and has to allow for it.
        EXPECT_EQ(main->GetPass(eRenderPass_GBuffer), nullptr);
        const RenderPassDescription& simple = main->GetPass(eRenderPass_GBuffer_Simple)->GetDescription();
        EXPECT_EQ(simple.mPassClass, 0);
        EXPECT_EQ(simple.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
        EXPECT_EQ(simple.mTargets.mColor[0].mId, eRenderTargetID_BackBufferHDR);
        EXPECT_EQ(simple.mTargets.mColor[1].mId, eRenderTargetID_GBuffer1);
        // This is the first pass of the sequence to touch the main targets, so it clears colour,
        // depth and stencil for the passes that follow.
        EXPECT_TRUE(simple.mbClearColor && simple.mbClearDepth && simple.mbClearStencil);
        // The configuration maps its multisampled type to 9 at these levels; the pass is told
        // the type the sequence chose its (single-sampled) targets by.
        EXPECT_EQ(RenderConfig::GetAntiAliasingType(), 9);
        EXPECT_EQ(simple.mAntiAliasingType, mInputs.mAntiAliasingType);
        // A clear in the opaque pass would wipe what "GBuffer_Simple" has just drawn into the same
        // targets.
        EXPECT_FALSE(main->GetPass(eRenderPass_Main_Opaque)->HasClear());
    }
}

// A view list of three: every scene pass has one pass per view, and a clearing scene pass a
// clear pass before the second and third view's passes.
TEST_F(SceneFullPipelineTest, ThreeViewsGetAPassEachPerScenePass) {
    // Level 3 offers both kinds of scene pass, ones that clear and an opaque pass that does not,
    // so one sequence covers the two rules.
    Configure(3, 0);
    mInputs.mViewCount = 3;
    ASSERT_TRUE(RenderAddSceneFullPipeline(mInputs));
    const std::vector<std::string> names = Names(*mViews[0]);
    // Counts exact matches. Clear passes have the prefix "Scene Clear" and so are not mixed up
    // with the scene passes of the same name.
    const auto count = [&names](const std::string& name) {
        int32_t n = 0;
        for (const std::string& entry : names) {
            n += entry == name ? 1 : 0;
        }
        return n;
    };
    for (const char* pass : {"GBuffer_Simple", "DeferredDecal_GBuffer", "Main_Opaque", "Main_AfterSSLines",
                             "DeferredDecal_Emissive", "Main_Alpha_Antialiased", "Main_Alpha_PreResolve",
                             "Main_Alpha", "Main_AfterPostEffects", "Main_AfterAntialiasing"}) {
        EXPECT_EQ(count(std::string("Scene \"") + pass + "\""), 3) << pass;
    }
    // Two clears for three views: the first view's pass clears as part of itself, and the second
    // and third have a separate clear recorded before them.
    EXPECT_EQ(count("Scene Clear \"GBuffer_Simple\""), 2);
    EXPECT_EQ(count("Scene Clear \"DeferredDecal_GBuffer\""), 2);
    EXPECT_EQ(count("Scene Clear \"Main_Opaque\""), 0) << "the simple path's opaque pass does not clear";
    // The passes of one scene pass stay together: first view, clear, second view, clear, third
    // view, and only then the next scene pass.
    EXPECT_EQ(names[0], "Scene \"GBuffer_Simple\"");
    EXPECT_EQ(names[1], "Scene Clear \"GBuffer_Simple\"");
    EXPECT_EQ(names[2], "Scene \"GBuffer_Simple\"");
    // The passes of the three views are recorded as children of the first one, and the second
    // view's own child list stays empty.
    EXPECT_EQ(mViews[1]->GetChildCount(), 0);
}

// The subsystems' hooks are called at their places; deferred shadows only once scheduled.
TEST_F(SceneFullPipelineTest, HooksAreCalledInOrder) {
    // The hooks are lambdas without captures, so they reach the record through a static pointer,
    // which is aimed at a fresh local vector each time the test runs.
    static std::vector<std::string>* calls = nullptr;
    std::vector<std::string> recorded;
    calls = &recorded;
    // Hooks that are not assigned keep their default.
    RenderSceneFullPipelineHooks hooks;
    // This hook and the next leave a note instead of a pass, so they show up in the recorded calls
    // and not in the list of names.
    hooks.mpAddDepthReduction = [](const SceneFullPipelineInputs&, RenderSceneView&) {
        calls->push_back("depth reduction");
    };
    hooks.mpScheduleDeferredShadows = [](const SceneFullPipelineInputs&) {
        calls->push_back("schedule");
        // Answering true means the shadows are scheduled, and this is what allows the shadow
        // passes to be asked for later in the sequence.
        return true;
    };
    // The hook is called at two places, told apart by part: 0 behind the light assignment and 1
    // behind the emissive decals. The number goes into the pass name so that both places can be
    // checked.
    hooks.mpAddDeferredShadowPasses = [](const SceneFullPipelineInputs&, RenderSceneView& view,
                                         int32_t part) {
        RenderPassDescription description;
        view.AddPass(description)->SetName("shadows %d", part);
    };
    hooks.mpAddTemporalResolve = [](const SceneFullPipelineInputs&, RenderSceneView& view) {
        view.AddPass(RenderPassDescription())->SetName("temporal");
    };
    hooks.mpAddGlowChain = [](const SceneFullPipelineInputs&, RenderSceneView& view) {
        view.AddPass(RenderPassDescription())->SetName("glow chain");
    };
    hooks.mpAddSunShafts = [](const SceneFullPipelineInputs&, RenderSceneView& view) {
        view.AddPass(RenderPassDescription())->SetName("sun shafts");
    };
    // The flag also goes into the name; "dof 0" in the list below means that depth of field was
    // not told to draw into the device.
    hooks.mpAddDepthOfField = [](const SceneFullPipelineInputs&, RenderSceneView& view, bool device) {
        view.AddPass(RenderPassDescription())->SetName("dof %d", device ? 1 : 0);
    };
    RenderSetSceneFullPipelineHooks(hooks);
    RenderScenePassHooks passHooks;
    // The light hook gets the light assignment's sub-view as its second view, so its pass appears
    // indented. Entry 7 of the targets is put into the name to prove that the first deferred light
    // target arrives in that place.
    passHooks.mpAddLightAssignment = [](RenderSceneView&, RenderSceneView& lightView, RenderTargetRegistry&,
                                        const RenderLightAssignmentTargets& targets) {
        lightView.AddPass(RenderPassDescription())->SetName("lights %d", targets.mIds[7]);
    };
    RenderSetScenePassHooks(passHooks);

    // Not requested: not scheduled, and the schedule hook is not asked.
    mInputs.mAntiAliasingType = 9;
    ASSERT_TRUE(RenderAddSceneFullPipeline(mInputs));
    EXPECT_EQ(recorded, (std::vector<std::string>{"depth reduction"}));
    EXPECT_EQ(FindPass(*mViews[0], "shadows 0"), nullptr);

    // The fixture's view already holds the passes of the first run, so the second run gets a
    // frame, a registry and a view of its own.
    LinearHeap heap(0x80000);
    RenderFrame frame(heap, 1, nullptr);
    RenderTargetRegistry registry(heap);
    RenderSceneView* main = frame.AppendView(*frame.AddEmptyRenderScene(), RenderSceneViewDescription());
    main->SetName("Main");
    mInputs.mpViews = &main;
    mInputs.mpRegistry = &registry;
    mInputs.mbDeferredShadowsRequested = true;
    mInputs.mbGlow = true;
    // The effect is configured while mbAppliesAntialiasing keeps its default, so no FXAA pass may
    // appear in the list.
    mInputs.mAntiAliasingPostEffect = ePostEffect_FXAA;
    // The hooks go on writing to the same vector, so the call of the first run has to be removed
    // before the second.
    recorded.clear();
    ASSERT_TRUE(RenderAddSceneFullPipeline(mInputs));
    // The depth reduction is asked for before the scheduling. The names alone would not show this,
    // since neither of them adds a pass.
    EXPECT_EQ(recorded, (std::vector<std::string>{"depth reduction", "schedule"}));
    // The glow draws come early, among the scene passes, while the glow chain runs after
    // Main_Alpha, followed by the sun shafts and depth of field. The temporal resolve stands
    // before the pre-resolve alpha pass and the copy.
    EXPECT_EQ(Names(*main), (std::vector<std::string>{
                                "Scene \"GBuffer\"",
                                "[GBuffer Resolve]",
                                "  FX_GBufferResolve",
                                "[Main Light Assignment]",
                                "  lights " + std::to_string(eRenderTargetID_DeferredLight0),
                                "shadows 0",
                                "FX_OcclusionFilter",
                                "Scene \"Glow\"",
                                "Scene \"DeferredDecal_GBuffer\"",
                                "Scene \"Main_Opaque\"",
                                "Scene \"Main_AfterSSLines\"",
                                "Scene \"DeferredDecal_Emissive\"",
                                "shadows 1",
                                "Scene \"Main_Alpha_Antialiased\"",
                                "temporal",
                                "Scene \"Main_Alpha_PreResolve\"",
                                "FX_Copy",
                                "Scene \"Main_Alpha\"",
                                "glow chain",
                                "sun shafts",
                                "dof 0",
                                "Scene \"Main_AfterPostEffects\"",
                                "Scene \"Main_AfterAntialiasing\"",
                            }))
        << "FXAA is pending but this scene does not apply it";
    // The vector is about to be destroyed, and the hooks stay installed until TearDown, so the
    // pointer must not be left on it.
    calls = nullptr;
}

// Applied once per frame: by the deferred scene when the final copy runs, else by the scene
// after which no scene with post effects follows.
TEST(SceneAntialiasingRule, AppliedOncePerFrame) {
    struct Case {
        // The first six flags are in the order of the function's arguments, and the last is the
        // expected answer.
        bool mHasEffect, mPostOn, mFinalCopy, mDeferred, mHasNext, mNextPostOn, mApplies;
    };
    // An effect and active post effects are needed in any case. Beyond that, with a final copy the
    // deferred flag decides; without one the scene applies it unless a next scene exists and has
    // post effects on. So the first row gives false, and the third gives true although a scene
    // follows.
    const Case cases[] = {
        // Two scenes with post effects, no final copy: only the second applies it.
        {true, true, false, true, true, true, false},
        {true, true, false, false, false, false, true},
        // The next scene has post effects off.
        {true, true, false, false, true, false, true},
        // Final copy: only the deferred scene.
        {true, true, true, true, true, true, true},
        {true, true, true, false, false, false, false},
        // No effect configured, or post effects off.
        {false, true, false, true, false, false, false},
        {true, false, false, true, false, false, false},
        {true, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the six flags are printed to identify the one that failed.
        EXPECT_EQ(RenderSceneAppliesAntialiasing(c.mHasEffect, c.mPostOn, c.mFinalCopy, c.mDeferred,
                                                 c.mHasNext, c.mNextPostOn),
                  c.mApplies)
            << c.mHasEffect << c.mPostOn << c.mFinalCopy << c.mDeferred << c.mHasNext << c.mNextPostOn;
    }
}

TEST(SceneFullPipelineInputsTest, RefusesMissingViewsOrRegistry) {
    // Default inputs have neither views nor registry. The second call adds a view, which leaves
    // the missing registry as the reason for the refusal.
    SceneFullPipelineInputs inputs;
    EXPECT_FALSE(RenderAddSceneFullPipeline(inputs));
    LinearHeap heap(0x1000);
    RenderSceneView view(heap, RenderSceneViewDescription());
    RenderSceneView* views[1] = {&view};
    inputs.mpViews = views;
    inputs.mViewCount = 1;
    EXPECT_FALSE(RenderAddSceneFullPipeline(inputs)) << "no registry";
    // The inputs are checked before anything is recorded, so a refused call leaves no half-built
    // sequence on the view.
    EXPECT_EQ(view.GetChildCount(), 0);
}

// The scene's own keys: screen-space lines move "Main_AfterSSLines" behind their post effect,
// NPR lines add the line passes, and the brush keys the brush outline with its features.
class SceneFullPipelineKeysTest : public camera_test::CameraSceneFixture {
protected:
    void TearDown() override {
        // Answers, hooks and brush quality are process-wide and go back first. The scenes are then
        // closed before the handle to their class is cleared, and the base fixture is torn down
        // last.
        RenderConfig::ClearTestAnswers();
        RenderSetScenePassHooks(RenderScenePassHooks());
        RenderDevice::SetBrushQuality(mBrushQuality);
        Scene::CloseAll();
        mSceneClass.Clear();
        CameraSceneFixture::TearDown();
    }
    // The handle is a member and not a local, so TearDown can still release it in the right order
    // when an assertion leaves the test early.
    Handle<PropertySet> mSceneClass;
    // Read when the fixture is constructed, before a test body can change the quality, so TearDown
    // restores the value found.
    int32_t mBrushQuality = RenderDevice::GetBrushQuality();
};

TEST_F(SceneFullPipelineKeysTest, SceneKeysShapeTheSequence) {
    mSceneClass = PropertySetCache::GetOrCreateCached(Symbol("pipeline_scene_class.prop"));
    // The scene module's properties become a parent of the new class, so a scene opened from the
    // class inherits the scene keys.
    mSceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                       false);
    Scene* scene = OpenScene("pipeline.scene", {"pipeline.scene"}, mSceneClass);
    ASSERT_NE(scene, nullptr);
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    PropertySet& props = *sceneAgent->GetAgentProps();

    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
    // The features are on before any key is set. The first question therefore shows that the
    // feature alone is not enough and that the scene has to ask for the lines too.
    answers.mFeatureRow = (1u << RenderConfig::eFeature_NPRLines) | (1u << RenderConfig::eFeature_Brush);
    answers.mDisabledFeatures = 0;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_FALSE(RenderSceneDrawsNPRLines(scene)) << "the key is not set";
    // Four keys for four effects on the sequence: the line passes, the moved Main_AfterSSLines,
    // the brush outline, and the vignette bit among the brush's features.
    props.SetKeyValue(Symbol("Generate NPR Lines"), true);
    props.SetKeyValue(Symbol("Screen Space Lines - Enabled"), true);
    props.SetKeyValue(Symbol("FX Brush Outline Enable"), true);
    props.SetKeyValue(Symbol("FX Vignette DOF Enabled"), true);
    PropertySet::ProcessPendingCallbacks(); // the scene's kept settings follow, as each frame does
    EXPECT_TRUE(RenderSceneDrawsNPRLines(scene));
    {
        // A copy is lowered and the original answers are put back afterwards, because the sequence
        // below has to be built at the top level.
        RenderConfig::TestAnswers lower = answers;
        lower.mQualityLevel = 1;
        RenderConfig::SetTestAnswers(lower);
        EXPECT_FALSE(RenderSceneDrawsNPRLines(scene)) << "below the top quality level";
        RenderConfig::SetTestAnswers(answers);
    }
    // The brush quality is fixed because the machine's own setting could select another outline
    // effect than the simple one expected below.
    RenderDevice::SetBrushQuality(0);

    // Static for the same reason as in the hook test above: a lambda without captures can still
    // write to it.
    static uint64_t brushFeatures = 0;
    RenderScenePassHooks hooks;
    hooks.mpAddPostEffect = [](RenderSceneView& view, RenderTargetRegistry&,
                               const RenderPostEffectRequest& request) {
        // Other effects may pass through this hook as well. Keeping the features of the brush
        // request alone stops a later effect from overwriting them.
        if (request.mEffect == ePostEffect_BrushOutlineSimple) {
            brushFeatures = request.mFeatures;
        }
        // The hook stands in the place of the real effect and records an empty pass under the
        // effect's name, which it must return to its caller.
        RenderPass* pass = view.AddPass(RenderPassDescription());
        pass->SetName("%s", RenderGetPostEffectName(request.mEffect));
        return pass;
    };
    RenderSetScenePassHooks(hooks);

    LinearHeap heap(0x80000);
    RenderFrame frame(heap, 1, nullptr);
    RenderTargetRegistry registry(heap);
    RenderSceneView* main = frame.AppendView(*frame.AddEmptyRenderScene(), RenderSceneViewDescription());
    main->SetName("Main");
    SceneFullPipelineInputs inputs;
    // With a scene in the inputs its settings take part in the sequence; the fixture-based tests
    // above leave it out and get no line or brush passes.
    inputs.mpScene = scene;
    inputs.mpViews = &main;
    inputs.mViewCount = 1;
    inputs.mpRegistry = &registry;
    ASSERT_TRUE(RenderAddSceneFullPipeline(inputs));
    // Main_AfterSSLines, which follows Main_Opaque directly in the plain sequence, now waits until
    // SSLines has run. The brush outline comes behind Main_Alpha: two preparing passes in a
    // sub-view, then the outline itself.
    EXPECT_EQ(Names(*main), (std::vector<std::string>{
                                "Scene \"LinesCS_GBuffer\"",
                                "Scene \"GBuffer\"",
                                "[GBuffer Resolve]",
                                "  FX_GBufferResolve",
                                "[Main Light Assignment]",
                                "Scene \"DeferredDecal_GBuffer\"",
                                "Scene \"Main_Opaque\"",
                                "Scene \"DeferredDecal_Emissive\"",
                                "SSLines",
                                "Scene \"Main_AfterSSLines\"",
                                "Scene \"Main_Lines\"",
                                "Scene \"Main_Alpha_Antialiased\"",
                                "Scene \"Main_Alpha_PreResolve\"",
                                "FX_Copy",
                                "Scene \"Main_Alpha\"",
                                "[Brush Outline]",
                                "  FX_CreateOutlineSrcQuarter",
                                "  FX_CreateOutline",
                                "FX_BrushOutline_Simple",
                                "Scene \"Main_AfterPostEffects\"",
                                "Scene \"Main_AfterAntialiasing\"",
                            }));
    // The shifts use a 64-bit one because the request's feature word is 64 bits wide. The equality
    // also rules out any further feature bit.
    EXPECT_EQ(brushFeatures,
              (uint64_t{1} << eEffectFeature_BRUSH_OUTLINE) | (uint64_t{1} << eEffectFeature_DOF_VIGNETTE));
    const RenderPassDescription& lines = main->GetPass(eRenderPass_LinesCS_GBuffer)->GetDescription();
    // The line pass has depth but no colour target: an id of -1 marks the slot as unused. It is
    // the first scene pass here, and it clears depth and stencil.
    EXPECT_EQ(lines.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
    EXPECT_EQ(lines.mTargets.mColor[0].mId, -1);
    EXPECT_TRUE(!lines.mbClearColor && lines.mbClearDepth && lines.mbClearStencil);
    EXPECT_EQ(main->GetPass(eRenderPass_Main_Lines)->GetDescription().mPassClass, 0);
    // One more than the 7 inputs of the plain sequence.
    EXPECT_EQ(main->GetPass(eRenderPass_Main_Alpha)->GetInputs().GetCount(), 8)
        << "the alpha mesh depth too when the scene draws NPR lines";
}

// Frame building asks the scene its own questions over its kept settings (NPR lines, the brush,
// the light bake): settings stored through the scene's setters count although no key says so.
TEST_F(SceneFullPipelineKeysTest, FrameBuildingAsksTheScenesOwnQueries) {
    // The cache returns an existing set for a known name, so this test uses a class name of its
    // own and does not pick up the one used above.
    mSceneClass = PropertySetCache::GetOrCreateCached(Symbol("pipeline_query_class.prop"));
    mSceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                       false);
    Scene* scene = OpenScene("pipeline_query.scene", {"pipeline_query.scene"}, mSceneClass);
    ASSERT_NE(scene, nullptr);
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
    // With the three features on from the start, a change in an answer below comes from the
    // scene's settings or the quality level.
    answers.mFeatureRow = (1u << RenderConfig::eFeature_NPRLines) | (1u << RenderConfig::eFeature_Brush) |
                          (1u << RenderConfig::eFeature_BakeLit);
    answers.mDisabledFeatures = 0;
    RenderConfig::SetTestAnswers(answers);

    LinearHeap heap(0x80000);
    RenderFrame frame(heap, 1, nullptr);
    // The record is filled by Init, so the helper builds a new one for each question; an earlier
    // record would not show settings changed since.
    const auto brushOn = [&] {
        SceneRenderRecord record;
        EXPECT_TRUE(SceneRenderRecord::Init(record, frame, heap, *scene, SceneRenderParams()));
        return record.mbBrushOn;
    };
    // With nothing set on the scene the three answers are no, which makes the later yes
    // attributable to the setters.
    EXPECT_FALSE(RenderSceneDrawsNPRLines(scene));
    EXPECT_FALSE(brushOn());
    EXPECT_FALSE(EnvironmentLight::IsLightBakeActive(scene));

    // The setters write the kept settings directly, so no pending callbacks have to be processed
    // before asking, unlike after a change of keys.
    scene->SetRenderSetting<&SceneRenderSettings::mbGenerateNPRLines>(true);
    // The depth of field setting of the brush is enough to turn the brush on in the record; the
    // outline is not enabled here.
    scene->SetRenderSetting<&SceneRenderSettings::mbBrushDOFEnable>(true);
    scene->SetRenderSetting<&SceneRenderSettings::mbLightEnvBakeEnabled>(true);
    EXPECT_TRUE(RenderSceneDrawsNPRLines(scene));
    EXPECT_TRUE(brushOn());
    EXPECT_TRUE(EnvironmentLight::IsLightBakeActive(scene));

    // At the low levels the bake is on whatever the scene says; NPR lines only at the top.
    scene->SetRenderSetting<&SceneRenderSettings::mbLightEnvBakeEnabled>(false);
    // The level goes from 0 to 3 while the settings stay as they are: the bake is now off in the
    // scene yet reported active, and the lines are still on in the scene yet not drawn.
    answers.mQualityLevel = 3;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_TRUE(EnvironmentLight::IsLightBakeActive(scene));
    EXPECT_FALSE(RenderSceneDrawsNPRLines(scene));
}

} // namespace scene_full_pipeline_test
