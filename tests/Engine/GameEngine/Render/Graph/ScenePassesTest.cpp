// Scene passes and the main pass set: one pass per view with conditional clears, pass classes,
// sub-views, main targets by anti-aliasing type, the main passes' order and names, the
// G-buffer resolve view and the light-assignment view with its link flags.
#include "GameEngine/Render/Graph/ScenePasses.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/Graph/MainPasses.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scene_passes_test {

// The children of view in order: a pass by its name, a sub-view as "[name]".
std::vector<std::string> ChildNames(const RenderSceneView& view) {
    std::vector<std::string> names;
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::eSubView) {
            names.push_back(
                "[" + std::string(static_cast<const RenderSubViewLink*>(child)->mpView->GetName()) + "]");
        } else {
            names.push_back(static_cast<const RenderPass*>(child)->GetName());
        }
    }
    return names;
}

const RenderPass* ChildPass(const RenderSceneView& view, int32_t index) {
    const RenderViewChild* child = view.GetFirstChild();
    for (int32_t i = 0; i < index && child != nullptr; ++i) {
        child = child->mpNext;
    }
    return child != nullptr && child->mClass == RenderViewChild::ePass ? static_cast<const RenderPass*>(child)
                                                                       : nullptr;
}

const RenderSubViewLink* ChildLink(const RenderSceneView& view, int32_t index) {
    const RenderViewChild* child = view.GetFirstChild();
    for (int32_t i = 0; i < index && child != nullptr; ++i) {
        child = child->mpNext;
    }
    return child != nullptr && child->mClass == RenderViewChild::eSubView
               ? static_cast<const RenderSubViewLink*>(child)
               : nullptr;
}

struct ScenePassesTest : testing::Test {
    LinearHeap mHeap{0x40000};
    RenderFrame mFrame{mHeap, 1, nullptr};
    RenderTargetRegistry mRegistry{mHeap};
    RenderScene* mpScene = nullptr;
    RenderSceneView* mViews[3] = {};

    void SetUp() override {
        // The light buffers' parameter groups are laid out from the parameter table.
        EffectParameterTableInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        mpScene = mFrame.AddEmptyRenderScene();
        ASSERT_NE(mpScene, nullptr);
        for (RenderSceneView*& view : mViews) {
            view = mFrame.AppendView(*mpScene, RenderSceneViewDescription());
            ASSERT_NE(view, nullptr);
        }
        mViews[0]->SetName("Main");
    }
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        RenderPreferenceValues::SetAntiAliasingType(7);
    }
};

// Three views: one "Scene" pass per view, each made for its own view, and a clear pass before
// the second and third. Without first-view clears every clear pass waits for its scene pass's
// work (mask B holds the pass id) and the scene passes clear nothing; with them the first
// scene pass clears itself and the clear passes are unconditional.
TEST_F(ScenePassesTest, ThreeViewsGetOneScenePassEachAndClearsBetween) {
    for (bool firstViewClears : {false, true}) {
        SCOPED_TRACE(firstViewClears);
        LinearHeap heap(0x40000);
        RenderFrame frame(heap, 1, nullptr);
        RenderTargetRegistry registry(heap);
        RenderScene* scene = frame.AddEmptyRenderScene();
        RenderSceneView* views[3];
        for (RenderSceneView*& view : views) {
            view = frame.AppendView(*scene, RenderSceneViewDescription());
        }
        ScenePassDescription description;
        description.mPassId = eRenderPass_Main_Opaque;
        RenderSetMainTargets(description.mTargets, 0);
        description.mbClearColor = true;
        description.mbFirstViewClears = firstViewClears;
        RenderPass* last = RenderAddScenePass(description, views, 3, registry, "Main_Opaque");
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(ChildNames(*views[0]),
                  (std::vector<std::string>{"Scene \"Main_Opaque\"", "Scene Clear \"Main_Opaque\"",
                                            "Scene \"Main_Opaque\"", "Scene Clear \"Main_Opaque\"",
                                            "Scene \"Main_Opaque\""}));
        EXPECT_EQ(views[1]->GetChildCount(), 0);
        EXPECT_EQ(last, ChildPass(*views[0], 4));
        for (int32_t i = 0; i < 5; ++i) {
            const RenderPass* pass = ChildPass(*views[0], i);
            ASSERT_NE(pass, nullptr);
            const RenderPassDescription& made = pass->GetDescription();
            const bool isClear = i % 2 == 1;
            EXPECT_EQ(pass->GetCameraBlock()->mpCamera, views[(i + 1) / 2]->GetCamera()) << i;
            EXPECT_EQ(made.mTargets.mColor[0].mId, eRenderTargetID_BackBufferHDR) << i;
            // Only the pass's own flags clear: a post effect drawn between two scene passes into
            // the same target must not be wiped when the scene pass binds its targets again.
            EXPECT_FALSE(made.mbClearOnTargetChange) << i;
            if (isClear) {
                EXPECT_EQ(made.mPassId, eRenderPass_None);
                EXPECT_EQ(made.mPassClass, -1);
                EXPECT_TRUE(made.mbClearColor);
                EXPECT_FALSE(made.mbClearDepth);
                EXPECT_EQ(made.mPassMaskAny, firstViewClears ? 0u : 1u << eRenderPass_Main_Opaque);
            } else {
                EXPECT_EQ(made.mPassId, eRenderPass_Main_Opaque);
                EXPECT_EQ(made.mPassClass, 1);
                EXPECT_EQ(made.mbClearColor, firstViewClears && i == 0) << i;
                EXPECT_EQ(made.mPassMaskAny, 0u);
            }
        }
    }
}

// A pass that does not clear gets no clear passes; sub-views hold one pass each, named after
// the scene pass and linked with (push, pop) and no unbind.
TEST_F(ScenePassesTest, SubViewsAndNoClears) {
    ScenePassDescription description;
    description.mPassId = eRenderPass_ForceLinearDepth;
    description.mbSubView = true;
    ASSERT_NE(RenderAddScenePass(description, mViews, 3, mRegistry, "ForceLinearDepth"), nullptr);
    ASSERT_EQ(mViews[0]->GetChildCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const RenderSubViewLink* link = ChildLink(*mViews[0], i);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->mbPush);
        EXPECT_TRUE(link->mbPop);
        EXPECT_FALSE(link->mbUnbind);
        EXPECT_STREQ(link->mpView->GetName(), "SubView \"ForceLinearDepth\"");
        EXPECT_EQ(ChildNames(*link->mpView), std::vector<std::string>{"Scene \"ForceLinearDepth\""});
        EXPECT_EQ(ChildPass(*link->mpView, 0)->GetCameraBlock()->mpCamera, mViews[i]->GetCamera());
    }
    EXPECT_EQ(RenderAddScenePass(description, mViews, 0, mRegistry, "x"), nullptr);
}

TEST_F(ScenePassesTest, PassClassAntialiasingAndDeviceViewport) {
    struct Case {
        int32_t mId;
        int32_t mClass;
    };
    for (const Case& c :
         {Case{eRenderPass_GBuffer, 0}, Case{eRenderPass_GBuffer_Simple, 0}, Case{eRenderPass_Main_Lines, 0},
          Case{eRenderPass_None, 2}, Case{eRenderPass_Clear, 1}, Case{eRenderPass_Main_Alpha, 1},
          Case{eRenderPass_LinesCS_GBuffer, 1}}) {
        ScenePassDescription description;
        description.mPassId = c.mId;
        description.mbAntialiased = c.mId == eRenderPass_GBuffer;
        // Another type than the configuration's (7): the description's is the one told.
        description.mAntiAliasingType = 4;
        description.mbDeviceViewport = c.mId == eRenderPass_Main_Alpha;
        description.mTargets.SetColor(0, eRenderTargetID_BackBuffer, 0, 0);
        description.mMode = 2;
        RenderPass* pass = RenderAddScenePass(description, mViews, 1, mRegistry, "p");
        ASSERT_NE(pass, nullptr);
        const RenderPassDescription& made = pass->GetDescription();
        EXPECT_EQ(made.mPassClass, c.mClass) << c.mId;
        EXPECT_EQ(made.mMode, 2);
        EXPECT_EQ(made.mAntiAliasingType, c.mId == eRenderPass_GBuffer ? 4 : 0) << c.mId;
        EXPECT_EQ(made.mbToBackBuffer, c.mId == eRenderPass_Main_Alpha);
        EXPECT_EQ(made.mbOwnViewport, c.mId == eRenderPass_Main_Alpha);
        EXPECT_EQ(made.mTargets.mColor[0].mId,
                  c.mId == eRenderPass_Main_Alpha ? -1 : eRenderTargetID_BackBuffer)
            << "a pass into the device viewport names no targets";
    }
}

// Types 3 to 8 multisample; every other type draws into the single-sample targets.
TEST(ScenePassesTargets, MainTargetsFollowTheAntiAliasingType) {
    for (int32_t type = 0; type <= 9; ++type) {
        const bool msaa = type >= 3 && type <= 8;
        RenderPassTargets targets;
        RenderSetMainTargets(targets, type);
        EXPECT_EQ(targets.mDepth.mId, msaa ? eRenderTargetID_DepthBuffer_MSAA : eRenderTargetID_DepthBuffer)
            << type;
        EXPECT_EQ(targets.mColor[0].mId,
                  msaa ? eRenderTargetID_BackBufferHDR_MSAA : eRenderTargetID_BackBufferHDR)
            << type;
        EXPECT_EQ(targets.mColor[1].mId, msaa ? eRenderTargetID_GBuffer1_MSAA : eRenderTargetID_GBuffer1)
            << type;
        EXPECT_EQ(targets.mColor[2].mId, -1);
    }
}

TEST(ScenePassesTargets, LightAssignmentLinkFlags) {
    struct Case {
        int32_t mLevel;
        int32_t mMode;
        bool mCompute;
        bool mPush;
        bool mPop;
        bool mUnbind;
    };
    const Case cases[] = {
        {3, 3, false, false, false, false}, {3, 3, true, false, false, false},
        {3, 1, false, true, true, false},   {0, 1, true, true, true, false},
        {0, 1, false, false, false, true},  {1, 3, false, false, false, true},
        {4, 0, false, false, false, true},  {2, 1, true, true, true, false},
    };
    for (const Case& c : cases) {
        const LightAssignmentLinkFlags flags =
            RenderGetLightAssignmentLinkFlags(c.mLevel, c.mMode, c.mCompute);
        EXPECT_EQ(flags.mbPush, c.mPush) << c.mLevel << " " << c.mMode << " " << c.mCompute;
        EXPECT_EQ(flags.mbPop, c.mPop) << c.mLevel << " " << c.mMode << " " << c.mCompute;
        EXPECT_EQ(flags.mbUnbind, c.mUnbind) << c.mLevel << " " << c.mMode << " " << c.mCompute;
    }
}

// The defaults: no G-buffer, with light assignment, to the device back buffer.
TEST_F(ScenePassesTest, MainPassesInIdOrderWithDefaultNames) {
    MainPassesDescription description;
    EXPECT_EQ(description.mClearDepth, 1.0f);
    EXPECT_TRUE(description.mbToDeviceBackBuffer);
    EXPECT_TRUE(description.mbWithLightAssignment);
    EXPECT_FALSE(description.mbWithGBuffer);
    for (int32_t id : description.mTargetIds) {
        EXPECT_EQ(id, -1);
    }
    description.mbClearColor = true;
    description.mClearColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(mViews[0]->AddMainPasses(mRegistry, description, 320, 200));
    EXPECT_EQ(ChildNames(*mViews[0]),
              (std::vector<std::string>{"Main_Compute", "[Main Light Assignment]", "Main_Opaque", "Pass",
                                        "Pass", "Main_Alpha_PreResolve", "Main_Alpha",
                                        "Main_AfterPostEffects", "Main_AfterAntialiasing", "Pass"}));
    EXPECT_EQ(mViews[0]->GetPassMask(), 0x3FE0u) << "ids 5 to 13";
    EXPECT_EQ(mViews[0]->GetPass(eRenderPass_Main_Alpha_Antialiased)->GetName(), std::string("Pass"));
    EXPECT_EQ(mViews[0]->GetPass(eRenderPass_DeferredDecal_Emissive)->GetName(), std::string("Pass"));
    EXPECT_EQ(mViews[0]->GetPass(eRenderPass_Main_AfterSSLines)->GetName(), std::string("Pass"));
    for (int32_t id = eRenderPass_Main_Compute; id <= eRenderPass_Main_AfterSSLines; ++id) {
        const RenderPassDescription& made = mViews[0]->GetPass(id)->GetDescription();
        EXPECT_EQ(made.mPassClass, 1);
        EXPECT_TRUE(made.mbToBackBuffer);
        EXPECT_FALSE(made.mbClearOnTargetChange);
        EXPECT_EQ(made.mbClearColor, id == eRenderPass_Main_Compute) << "only the first pass clears";
        EXPECT_EQ(made.mWidth, 0) << "back-buffer passes take the device size";
    }
    EXPECT_EQ(mViews[0]->GetPass(eRenderPass_Main_Compute)->GetDescription().mClearColor.b, 0.75f);

    // The light-assignment view: kind 8, same camera, made once.
    RenderSceneView* light = mViews[0]->GetLightAssignmentView();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetKind(), 8);
    EXPECT_EQ(light->GetCamera(), mViews[0]->GetCamera());
    EXPECT_EQ(light->GetRenderScene(), mpScene);
    EXPECT_EQ(mViews[0]->EnsureLightAssignmentView(mRegistry, 1, 1), light);
    EXPECT_EQ(light->GetChildCount(), 0) << "no compute passes on this device";
}

// With the G-buffer: the G-buffer pass and its resolve view follow the compute pass; the
// light buffers are bound to every pass and read by passes 6, 9, 10, 11 and 12; passes not
// drawing to the back buffer take the given size.
TEST_F(ScenePassesTest, MainPassesWithGBuffer) {
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
    answers.mFeatureRow |= 1u << RenderConfig::eFeature_LowResLight;
    RenderConfig::SetTestAnswers(answers);
    MainPassesDescription description;
    description.mTargets.SetDepth(80, 0, 0);
    description.mTargets.SetColor(0, 81, 0, 0);
    for (int32_t i = 0; i < MainPassesDescription::eTargetIdCount; ++i) {
        description.mTargetIds[i] = 100 + i;
    }
    // Fixed ids, so that the registry counts their reads.
    description.mTargetIds[MainPassesDescription::eLightBuffer0] = eRenderTargetID_DeferredLight0;
    description.mTargetIds[MainPassesDescription::eLightBuffer1] = eRenderTargetID_DeferredLight1;
    description.mbWithGBuffer = true;
    description.mbWithLightAssignment = false;
    description.mbToDeviceBackBuffer = false;
    ASSERT_TRUE(mViews[0]->AddMainPasses(mRegistry, description, 320, 200));
    EXPECT_EQ(ChildNames(*mViews[0]),
              (std::vector<std::string>{"Main_Compute", "GBuffer", "[GBuffer Resolve]", "Main_Opaque", "Pass",
                                        "Pass", "Main_Alpha_PreResolve", "Main_Alpha",
                                        "Main_AfterPostEffects", "Main_AfterAntialiasing", "Pass"}));
    EXPECT_EQ(mViews[0]->GetLightAssignmentView(), nullptr);
    const RenderPass* gbuffer = mViews[0]->GetPass(eRenderPass_GBuffer);
    EXPECT_EQ(gbuffer->GetDescription().mPassClass, 0);
    EXPECT_EQ(gbuffer->GetDescription().mTargets.mDepth.mId, 80);
    EXPECT_EQ(gbuffer->GetDescription().mTargets.mColor[0].mId, 100 + MainPassesDescription::eGBuffer0);
    EXPECT_EQ(gbuffer->GetDescription().mTargets.mColor[1].mId, 100 + MainPassesDescription::eVelocity);
    EXPECT_TRUE(gbuffer->GetDescription().mbClearColor && gbuffer->GetDescription().mbClearDepth &&
                gbuffer->GetDescription().mbClearStencil);
    const RenderSubViewLink* resolve = ChildLink(*mViews[0], 2);
    ASSERT_NE(resolve, nullptr);
    EXPECT_TRUE(resolve->mbPush && resolve->mbPop && resolve->mbUnbind);
    EXPECT_EQ(ChildNames(*resolve->mpView),
              (std::vector<std::string>{"FX_GBufferResolve", "FX_GBufferDownSample"}));

    const int32_t light0 = eRenderTargetID_DeferredLight0;
    const int32_t light1 = eRenderTargetID_DeferredLight1;
    for (int32_t id = eRenderPass_Main_Compute; id <= eRenderPass_Main_AfterSSLines; ++id) {
        const RenderPass& pass = *mViews[0]->GetPass(id);
        EXPECT_EQ(pass.GetWidth(), 320);
        EXPECT_EQ(pass.GetHeight(), 200);
        EXPECT_TRUE(pass.GetParameters().mMask.IsSet(eEffectParameter_Sampler_sDeferredLight0)) << id;
        EXPECT_TRUE(pass.GetParameters().mMask.IsSet(eEffectParameter_Sampler_sDeferredLight1)) << id;
        const bool reads = id == 6 || id == 9 || id == 10 || id == 11 || id == 12;
        EXPECT_EQ(pass.GetInputs().GetCount(), reads ? 2 : 0) << id;
    }
    EXPECT_EQ(mRegistry.GetRenderTargetUseCount(light0), 5);
    EXPECT_EQ(mRegistry.GetRenderTargetUseCount(light1), 5);
}

// Only views of kind 0, 5, 6 and 7 get a light-assignment view; with compute passes it has a
// compute pass of the given size.
TEST_F(ScenePassesTest, LightAssignmentViewKindsAndComputePass) {
    for (int32_t kind = 0; kind <= 8; ++kind) {
        RenderSceneViewDescription description;
        description.mViewKind = kind;
        RenderSceneView* view = mFrame.AppendView(*mpScene, description);
        ASSERT_NE(view, nullptr);
        const bool wanted = kind == 0 || kind == 5 || kind == 6 || kind == 7;
        EXPECT_EQ(view->EnsureLightAssignmentView(mRegistry, 64, 32) != nullptr, wanted) << kind;
    }
}

} // namespace scene_passes_test
