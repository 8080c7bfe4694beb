// The older light model's deferred shadows on the null device, built and applied through the
// frame builder's pass-sequence hooks. The view camera stands at the origin looking down -z with
// a 90-degree vertical field of view, aspect 2, near 1 and far 100 (at depth z a grid cell is
// 0.2z each way; column 0 at x = -2z, row 0 at y = -z). Three boxes of half-size 1 ("a" at depth
// 10, "b" at 35, both on the axis, "c" at depth 70 and x = 20) cast and receive; "sun" shines
// straight down with scene shadows in three cascades to 100, whose splits are 1,
// 0.6 x 34 + 0.4 x 100^(1/3) = 22.2566 and 0.6 x 67 + 0.4 x 100^(2/3) = 48.8177. Worked by hand:
// - receivers: a and b fill cells 9 to 11 of rows 4 to 6, c cells 11 and 12 of those rows;
// - shadows: the prisms of a and b (x -1 to 1) meet columns 9 and 10 at depths 9 to 36, the
//   prism of c (x 19 to 21) column 11 at depths 69 to 71: the far cascade (48.8 to 100) draws
//   3 cells, the middle (22.3 to 49.1) and the near one (1 to 22.4) 6 each;
// - maps: three 512-texel maps in page 0, the farthest cascade first at (0, 0), then (512, 0)
//   and (0, 512);
// - stencil: the scene's one light set owns bit 0: the first apply pass marks bit 128 where bit 0
//   is set, in front of the shadow distance (projected depth 1), and each cascade but the
//   nearest clears its mark after it applies.
// The meshes' own draws into the shadow views are not part of this (but for one test, which runs
// the casters' draw set-up): the test adds one per view a caster's frame entry lists.
#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Math/MathConstants.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowFrame.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderableModule.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Lighting/Shadows/ShadowGrid.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace deferred_shadow_frame_test {

namespace Keys = MeshRenderKeys;

// The draws of a pass in the order they were recorded.
std::vector<const RenderDraw*> RecordedDraws(const RenderPass& pass) {
    std::vector<const RenderDraw*> draws;
    for (const RenderDraw* draw = pass.GetDrawList().mpDraws; draw != nullptr; draw = draw->mpNext) {
        draws.push_back(draw);
    }
    std::reverse(draws.begin(), draws.end());
    return draws;
}

uint32_t Field(const RenderDraw& draw, int32_t field) {
    return RenderStateFields::GetField(draw.mRenderState, field);
}

class DeferredShadowFrameTest : public module_object_test::ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRenderObjectTypes();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RegisterLightingTypes();
        RegisterLightingModules();
        // The older light model draws at lighting version 0.
        UseQuality(1);
        RenderableModule::FillDefaults(*ModuleSet(AgentModuleRegistry::eSlot_Renderable), 0);
        ModuleSet(AgentModuleRegistry::eSlot_Light);
        render_object_test::MakeBindableMaterial("stone.prop");
        render_object_test::MakeBoxMesh("box.d3dmesh", "stone.prop");

        EffectParameterTableInitialize();
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = false;
        adapter.mbZeroStrideVertexBuffers = true;
        mDevice.SetAdapterDesc(adapter);
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        mDevice.SetFaultHandler([](const std::string& message) { ADD_FAILURE() << message; });
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        RenderUtility::Initialize();
        RenderGraphInstallUtilityHooks();
        Thread::InitializeRegistry();
        mbOwnEventPool = SyncEventPool::Create();
        ASSERT_TRUE(JobScheduler::Create(2));
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        for (uint32_t effect : {eEffectType_DirectionalLightShadow, eEffectType_DirectionalLightShadow_High,
                                eEffectType_ProjectedTextureColor, eEffectType_FX_Null}) {
            post_stage_test::LoadStageProgram(effect, 0, false);
        }

        mCamera.SetWorldMatrix(Matrix4::HalfTurnY);
        mCamera.SetFieldOfView(120.0f);
        mCamera.SetAspectRatio(2.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetAllowReverseDepth(false);
    }
    void TearDown() override {
        mpShadows.reset();
        mpRegistry.reset();
        mpFrame.reset();
        mHeap.Reset();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        if (mbOwnEventPool) {
            SyncEventPool::Destroy();
        }
        LightManager::ClearShadowsEnabledForTest();
        // The frames' pooled targets belong to this test's device.
        RenderTargetPool::DestroyAll();
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
        ModuleObjectFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }

    static void UseQuality(int32_t quality) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(quality);
        answers.mLightingVersion = 0;
        RenderConfig::SetTestAnswers(answers);
        RenderTargetTable::Build(quality);
    }

    // A scene of lights and boxes (name, position), all opened.
    void MakeRoom(const std::vector<const char*>& lights,
                  const std::vector<std::pair<const char*, Vector3>>& boxes) {
        std::vector<std::pair<std::string, int32_t>> entries;
        for (const char* light : lights) {
            entries.emplace_back(light, AgentModuleRegistry::eSlot_Light);
        }
        for (const auto& box : boxes) {
            entries.emplace_back(box.first, AgentModuleRegistry::eSlot_Renderable);
        }
        mpScene = MakeSceneWith("room.scene", entries);
        ASSERT_NE(mpScene, nullptr);
        for (const auto& [name, position] : boxes) {
            Agent* agent = Find(name, mpScene);
            ASSERT_NE(agent, nullptr);
            SetKey(agent, Keys::kMesh, Handle<D3DMesh>("box.d3dmesh"));
            SetKey(agent, Keys::kCastShadow, true);
            Place(agent, position);
            RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
            ASSERT_NE(mesh, nullptr);
            mesh->EnsureMeshInstances(false);
        }
    }
    LightInstance* Light(const char* name) {
        Agent* agent = Find(name, mpScene);
        return agent != nullptr && agent->mpNode ? static_cast<LightInstance*>(agent->mpNode->FindObjData(
                                                       GetMetaClassDescription<LightInstance>(), Symbol()))
                                                 : nullptr;
    }
    // Makes light name of type shine straight down, in the groups named.
    LightInstance* SetUpLight(const char* name, int32_t type, std::initializer_list<const char*> groups) {
        Agent* agent = Find(name, mpScene);
        EXPECT_NE(agent, nullptr);
        Set<Symbol> names;
        for (const char* group : groups) {
            names.insert(Symbol(group));
        }
        SetKey(agent, Symbol("Light Groups"), names);
        SetKey(agent, Symbol("Light Type"), LightType{type});
        Quaternion down;
        down.SetAxisAngle(Vector3(1, 0, 0), kHalfPi);
        agent->mpNode->SetWorldTransform(Transform(down, Vector3(0, 50, -40)), true);
        return Light(name);
    }

    // A frame at the current quality with the main view's light pass, the scene gathered into
    // the record and built through the scheduling hook; then the apply passes of both parts.
    // The frame is made on mpBuildHeap (the fixture's heap unless a test gives its own).
    bool BuildFrame() {
        mpShadows.reset();
        mpRegistry.reset();
        mpFrame.reset();
        LinearHeap& heap = *mpBuildHeap;
        heap.Reset();
        mpContext = heap.NewObject<GFXFrameContext>(heap, 3u, 0u);
        mpFrame = std::make_unique<RenderFrame>(heap, 3, mpContext);
        mpFrame->Begin();
        mpRegistry = std::make_unique<RenderTargetRegistry>(mpFrame->GetHeap());
        mpRegistry->SetFixedTargetViewport(64, 32, 1.0f);
        mRecord = SceneRenderRecord();
        SceneRenderParams params;
        params.mQualityLevel = RenderConfig::GetQualityLevel();
        EXPECT_TRUE(SceneRenderRecord::Init(mRecord, *mpFrame, heap, *mpScene, params));
        EXPECT_NE(mRecord.mpRenderScene, nullptr);
        mRecord.mpCamera = &mCamera;
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        mpView = mpFrame->AppendView(*mRecord.mpRenderScene, description);
        RenderPassDescription light;
        light.mPassId = eRenderPass_Main_Alpha;
        mpView->AddPass(light, mpRegistry.get());
        mFirstNewChild = mpView->GetChildCount();

        mpShadows = std::make_unique<DeferredShadowFrame>();
        RenderSceneView* views[1] = {mpView};
        mInputs = SceneFullPipelineInputs();
        mInputs.mpScene = mpScene;
        mInputs.mpViews = views;
        mInputs.mViewCount = 1;
        mInputs.mpRegistry = mpRegistry.get();
        mInputs.mQualityLevel = RenderConfig::GetQualityLevel();
        mInputs.mbDeferredShadowsRequested = true;
        mInputs.mpDeferredShadows = mpShadows.get();
        mInputs.mpRecord = &mRecord;
        BeginMeasure();
        const bool built = DeferredShadowFrame::ScheduleForPipeline(mInputs);
        if (built) {
            DeferredShadowFrame::AddPassesForPipeline(mInputs, *mpView, 0);
            DeferredShadowFrame::AddPassesForPipeline(mInputs, *mpView, 1);
        }
        EndMeasure();
        return built;
    }
    // While mbMeasure is set, the general-heap blocks taken between the two are counted.
    void BeginMeasure() {
        if (mbMeasure) {
            EngineHeap::BeginPeakMeasure();
        }
    }
    void EndMeasure() {
        if (mbMeasure) {
            mAllocations += EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
        }
    }
    // The shadow views entry e's own view list holds (those its draw set-up draws shadow batches
    // into), in the order they joined.
    std::vector<const void*> EntryShadowViews(int32_t e) const {
        std::vector<const void*> views;
        RenderObjectViewListForEach(mRecord.mpEntries[e].mViews,
                                    [&](const RenderObjectViewChunk::Slot& slot) {
                                        if (slot.GetView()->GetPass(eRenderPass_ShadowMap) != nullptr) {
                                            views.push_back(slot.GetView());
                                        }
                                    });
        return views;
    }
    // What the meshes draw into the shadow views their entries list: one draw each, except into
    // the views of skipped.
    void DrawCasters(const std::set<const RenderSceneView*>& skipped = {}) {
        for (int32_t e = 0; e < mRecord.mEntryCount; ++e) {
            for (const void* listed : EntryShadowViews(e)) {
                auto* view = static_cast<RenderSceneView*>(const_cast<void*>(listed));
                if (skipped.count(view) == 0) {
                    view->GetPass(eRenderPass_ShadowMap)->AddDefaultDraw();
                }
            }
        }
    }
    void Apply() {
        BeginMeasure();
        mpShadows->Apply(*mpRegistry, mInputs.mQualityLevel < 3);
        EndMeasure();
    }
    std::vector<const DeferredShadowLight*> Entries(int32_t list) const {
        std::vector<const DeferredShadowLight*> entries;
        for (const DeferredShadowLight* e = mpShadows->GetList(list).mpFirst; e != nullptr; e = e->mpNext) {
            entries.push_back(e);
        }
        return entries;
    }
    // The names of the main view's children made by the deferred shadows ("view:" for sub-views).
    std::vector<std::string> NewChildren() const {
        std::vector<std::string> names;
        int32_t index = 0;
        for (const RenderViewChild* child = mpView->GetFirstChild(); child != nullptr;
             child = child->mpNext) {
            if (index++ < mFirstNewChild) {
                continue;
            }
            names.push_back(child->mClass == RenderViewChild::eSubView
                                ? std::string("view:") +
                                      static_cast<const RenderSubViewLink*>(child)->mpView->GetName()
                                : std::string(static_cast<const RenderPass*>(child)->GetName()));
        }
        return names;
    }

    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    bool mbOwnEventPool = false;
    Camera mCamera;
    Scene* mpScene = nullptr;
    LinearHeap mHeap{0x200000};
    LinearHeap* mpBuildHeap = &mHeap;
    GFXFrameContext* mpContext = nullptr;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderTargetRegistry> mpRegistry;
    SceneRenderRecord mRecord;
    RenderSceneView* mpView = nullptr;
    int32_t mFirstNewChild = 0;
    SceneFullPipelineInputs mInputs;
    std::unique_ptr<DeferredShadowFrame> mpShadows;
    bool mbMeasure = false;
    int64_t mAllocations = 0;
};

TEST_F(DeferredShadowFrameTest, TheFrameBuilderAsksForThemAtLightingVersionZeroOnly) {
    const struct {
        int32_t mVersion;
        int32_t mShadowQuality;
        int32_t mQuality;
        uint32_t mFlags;
        bool mbRequested;
    } cases[] = {
        {0, 1, 0, 0x20, true},  {0, 1, 1, 0x24, true},  {0, 1, 1, 0x20, false},
        {0, 0, 0, 0x24, false}, {1, 1, 0, 0x24, false}, {0, 1, 0, 0x04, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeferredShadowFrame::IsRequested(c.mVersion, c.mShadowQuality, c.mQuality, c.mFlags),
                  c.mbRequested)
            << c.mVersion << " " << c.mShadowQuality << " " << c.mQuality << " " << c.mFlags;
    }
}

TEST_F(DeferredShadowFrameTest, DirectionalSceneShadowsOverThreeCasters) {
    MakeRoom({"sun"}, {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}, {"c", Vector3(20, 0, -70)}});
    LightInstance* sun = SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    ASSERT_NE(sun, nullptr);
    SetKey(Find("sun", mpScene), Symbol("Light Shadow Cascades"), int32_t{3});
    SetKey(Find("sun", mpScene), Symbol("Light Shadow Max Distance"), 100.0f);
    ASSERT_TRUE(BuildFrame());

    // The cascades, farthest first, each a 512-texel map in page 0.
    const std::vector<const DeferredShadowLight*> cascades = Entries(0);
    ASSERT_EQ(cascades.size(), 3u);
    EXPECT_TRUE(Entries(1).empty());
    const float split1 = 0.6f * 34 + 0.4f * std::cbrt(100.0f);
    const float split2 = 0.6f * 67 + 0.4f * std::pow(100.0f, 2.0f / 3.0f);
    const struct {
        float mNear;
        float mFar;
        float mU;
        float mV;
        bool mbStencilPass;
        int32_t mCells;
    } expected[] = {
        {split2, 100.0f, 0.0f, 0.0f, true, 3},
        {split1, split2 * 1.005f, 0.5f, 0.0f, true, 6},
        {1.0f, split1 * 1.005f, 0.0f, 0.5f, false, 6},
    };
    const ShadowPageCache& pages = *mpShadows->GetPageCache();
    ASSERT_EQ(pages.GetPageCount(), 1u);
    const int32_t page = pages.GetFirstPage()->mTargetId;
    EXPECT_STREQ(mpRegistry->GetRenderTargetName(page), "ShadowMap Page 0");
    for (size_t i = 0; i < cascades.size(); ++i) {
        SCOPED_TRACE(i);
        const DeferredShadowLight& entry = *cascades[i];
        EXPECT_EQ(entry.mpLight, sun);
        ASSERT_NE(entry.mpEffect, nullptr);
        EXPECT_EQ(entry.mpEffect->mEffectType, static_cast<uint32_t>(eEffectType_DirectionalLightShadow));
        EXPECT_NEAR(entry.mNearDepth, expected[i].mNear, 1e-3f);
        EXPECT_NEAR(entry.mFarDepth, expected[i].mFar, 1e-3f);
        EXPECT_EQ(entry.mShadowMapSize, 512);
        EXPECT_EQ(entry.mShadowMap.mTargetId, page);
        EXPECT_FLOAT_EQ(entry.mShadowMap.mUOffset, expected[i].mU);
        EXPECT_FLOAT_EQ(entry.mShadowMap.mVOffset, expected[i].mV);
        EXPECT_FLOAT_EQ(entry.mShadowMap.mUScale, 0.5f);
        EXPECT_FLOAT_EQ(entry.mShadowMap.mVScale, 0.5f);
        EXPECT_NEAR(entry.mMaxShadowDepth, 1.0f, 1e-5f);
        EXPECT_EQ(entry.mbStencilPass, expected[i].mbStencilPass);
        // One result for every cascade; its cells within the cascade's depths.
        EXPECT_EQ(entry.mpGridResult, cascades[0]->mpGridResult);
        // The cascade's view: a shadow pass into its rectangle of the page.
        ASSERT_NE(entry.mpShadowView, nullptr);
        EXPECT_STREQ(entry.mpShadowView->GetName(), "ShadowMap sun");
        EXPECT_FLOAT_EQ(entry.mpShadowView->GetDescription().mViewportOffset.x, expected[i].mU);
        EXPECT_FLOAT_EQ(entry.mpShadowView->GetDescription().mViewportOffset.y, expected[i].mV);
        const RenderPass* shadowPass = entry.mpShadowView->GetPass(eRenderPass_ShadowMap);
        ASSERT_NE(shadowPass, nullptr);
        EXPECT_EQ(shadowPass->GetDescription().mTargets.mDepth.mId, page);
    }
    // Every caster is listed for the three views, in the order they were made.
    for (int32_t e = 0; e < mRecord.mEntryCount; ++e) {
        std::vector<const void*> views;
        mpShadows->GetCasterShadowViews(e)->ForEach(
            [&](const ShadowViewEntry& slot) { views.push_back(slot.mpViewOrPass); });
        const std::vector<const void*> all = {cascades[0]->mpShadowView, cascades[1]->mpShadowView,
                                              cascades[2]->mpShadowView};
        EXPECT_EQ(views, all) << e;
        EXPECT_EQ(EntryShadowViews(e), all) << "the entry's own view list, which its draws follow: " << e;
    }
    // The apply passes with the shadow views before them.
    const std::vector<std::string> children = {
        "Clear occlusion",          "view:ShadowMap sun", "Apply Deferred Light sun", "view:ShadowMap sun",
        "Apply Deferred Light sun", "view:ShadowMap sun", "Apply Deferred Light sun"};
    EXPECT_EQ(NewChildren(), children);

    DrawCasters();
    Apply();
    EXPECT_EQ(mpShadows->GetJobCounter().GetPending(), 0);
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), 0);

    // The grid: columns 9 and 10 of rows 4 to 6 at depths 9 to 36, column 11 at 69 to 71.
    const ShadowGridResult& result = *cascades[0]->mpGridResult;
    for (int32_t row = 0; row < 10; ++row) {
        for (int32_t column = 0; column < 20; ++column) {
            const ShadowGridResult::Cell& cell = result.GetCell(column, row);
            const bool nearPair = (column == 9 || column == 10) && row >= 4 && row <= 6;
            const bool far = column == 11 && row >= 4 && row <= 6;
            ASSERT_EQ(cell.mMaxDepth >= 0.0f, nearPair || far) << column << ", " << row;
            if (nearPair) {
                EXPECT_NEAR(cell.mMinDepth, 9.0f, 1e-3f);
                EXPECT_NEAR(cell.mMaxDepth, 36.0f, 1e-3f);
            } else if (far) {
                EXPECT_NEAR(cell.mMinDepth, 69.0f, 1e-3f);
                EXPECT_NEAR(cell.mMaxDepth, 71.0f, 1e-3f);
                // x 19 to 21 of the cell 0.2z to 0.4z: from 4.8 / 14.2 (at depth 71) to 7.2 / 13.8
                // (at 69).
                EXPECT_NEAR(cell.mX0, 4.8f / 14.2f, 1e-4f);
                EXPECT_NEAR(cell.mX1, 7.2f / 13.8f, 1e-4f);
                EXPECT_NEAR(cell.mY0, 0.0f, 1e-4f);
                EXPECT_NEAR(cell.mY1, 1.0f, 1e-4f);
            }
        }
    }

    // Each cascade's pass: its cells as quads (two triangles each), the stencil-clearing draw
    // right after for the two farther ones; the first pass marks the light's pixels first.
    for (size_t i = 0; i < cascades.size(); ++i) {
        SCOPED_TRACE(i);
        const DeferredShadowLight& entry = *cascades[i];
        EXPECT_TRUE(entry.mpShadowView->IsEnabled());
        ASSERT_NE(entry.mpApplyPass, nullptr);
        std::vector<const RenderDraw*> draws = RecordedDraws(*entry.mpApplyPass);
        if (i == 0) {
            ASSERT_FALSE(draws.empty());
            const RenderDraw& mark = *draws.front();
            // Recorded before the apply draw, with its key.
            EXPECT_EQ(mark.mSortKey, 1u);
            EXPECT_EQ(Field(mark, eRenderState_ColorWriteMask), 0u);
            EXPECT_EQ(Field(mark, eRenderState_DepthWrite), 0u);
            EXPECT_EQ(Field(mark, eRenderState_StencilEnable), 1u);
            EXPECT_EQ(Field(mark, eRenderState_StencilFunc), 5u);
            EXPECT_EQ(Field(mark, eRenderState_StencilReadMask), 1u);
            EXPECT_EQ(Field(mark, eRenderState_StencilRef), 128u);
            EXPECT_EQ(Field(mark, eRenderState_StencilWriteMask), 128u);
            EXPECT_EQ(Field(mark, eRenderState_StencilPassOp), 2u);
            EXPECT_EQ(Field(mark, eRenderState_StencilFailOp), 1u);
            EXPECT_EQ(Field(mark, eRenderState_StencilDepthFailOp), 1u);
            EXPECT_EQ(Field(mark, eRenderState_DepthTest), 1u);
            EXPECT_EQ(Field(mark, eRenderState_DepthFunc), 6u);
            EXPECT_NE(mark.mpProgram, nullptr);
            draws.erase(draws.begin());
        }
        ASSERT_EQ(draws.size(), expected[i].mbStencilPass ? 2u : 1u);
        const RenderDraw& apply = *draws[0];
        EXPECT_EQ(apply.mSortKey, 1u);
        EXPECT_EQ(apply.mPrimitiveType, 4);
        EXPECT_EQ(apply.mCount, 6u * static_cast<uint32_t>(expected[i].mCells));
        EXPECT_NE(apply.mpProgram, nullptr);
        EXPECT_EQ(Field(apply, eRenderState_StencilEnable), 1u);
        EXPECT_EQ(Field(apply, eRenderState_StencilFunc), 5u);
        EXPECT_EQ(Field(apply, eRenderState_StencilReadMask), 128u);
        EXPECT_EQ(Field(apply, eRenderState_StencilWriteMask), 0u);
        EXPECT_EQ(Field(apply, eRenderState_CullMode), 0u);
        EXPECT_EQ(Field(apply, eRenderState_DepthTest), 1u);
        EXPECT_EQ(Field(apply, eRenderState_DepthFunc), 3u);
        if (expected[i].mbStencilPass) {
            const RenderDraw& clear = *draws[1];
            EXPECT_EQ(clear.mSortKey, 2u);
            EXPECT_EQ(clear.mCount, apply.mCount);
            EXPECT_EQ(Field(clear, eRenderState_ColorWriteMask), 0u);
            EXPECT_EQ(Field(clear, eRenderState_StencilWriteMask), 128u);
            EXPECT_EQ(Field(clear, eRenderState_StencilPassOp), 1u);
        }
    }
    EXPECT_EQ(mpShadows->GetDrawCount(0), 3);
    ASSERT_NE(mpShadows->GetClearPass(), nullptr);
    EXPECT_FALSE(mpShadows->GetClearPass()->GetDescription().mbActive);
}

// The applied frame runs on the null device: each map is drawn into its rectangle of the page
// (inset by its one-texel border) right before its cascade applies; the first apply pass marks
// the light's pixels with one quad (stencil reference 128), and the cascades draw their cells,
// six indices a cell: 3 cells and their stencil clearing, 6 and their clearing, 6.
TEST_F(DeferredShadowFrameTest, TheAppliedFrameRunsOnTheNullDevice) {
    MakeRoom({"sun"}, {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}, {"c", Vector3(20, 0, -70)}});
    SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    SetKey(Find("sun", mpScene), Symbol("Light Shadow Cascades"), int32_t{3});
    ASSERT_TRUE(BuildFrame());
    DrawCasters();
    Apply();
    K4EffectCache::Get()->WaitForPendingJobs();
    ASSERT_TRUE(mpFrame->Finish(*mpRegistry, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f));
    mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Lines);
    mDevice.ClearCallLog();
    GFXRenderStatistics statistics;
    mpFrame->Execute(*GFXPlatformContext::Get(), statistics);
    GFXPlatformContext::Get()->UnbindAll();
    GFXPlatformContext::Get()->SetProgram(GFXShader{}, GFXShader{}, GFXShader{});
    GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});

    std::vector<std::string> events;
    for (const std::string& line : mDevice.GetCallLog()) {
        unsigned count = 0;
        unsigned ids[3] = {};
        unsigned reference = 0;
        if (line.rfind("SetViewport 1", 0) == 0 || line.rfind("SetViewport 513", 0) == 0) {
            events.push_back(line.substr(std::string("SetViewport ").size()));
        } else if (std::sscanf(line.c_str(), "SetStates %u %u %u %u", &ids[0], &ids[1], &ids[2],
                               &reference) == 4) {
            events.push_back("reference " + std::to_string(reference));
        } else if (std::sscanf(line.c_str(), "DrawIndexed %u", &count) == 1) {
            events.push_back("draw " + std::to_string(count));
        }
    }
    const std::vector<std::string> expected = {
        "1 1 510 510 0 1",   "reference 128",     "draw 6",      "reference 0", "draw 18",     "reference 0",
        "draw 18",           "513 1 510 510 0 1", "reference 0", "draw 36",     "reference 0", "draw 36",
        "1 513 510 510 0 1", "reference 0",       "draw 36"};
    EXPECT_EQ(events, expected);
}

// The farthest cascade's map drew no caster: its view goes off and its pass draws nothing; the
// middle cascade, applied first now, marks the light's pixels.
TEST_F(DeferredShadowFrameTest, AMapNoCasterDrewIntoIsSwitchedOffAndNotApplied) {
    MakeRoom({"sun"}, {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}, {"c", Vector3(20, 0, -70)}});
    SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    SetKey(Find("sun", mpScene), Symbol("Light Shadow Cascades"), int32_t{3});
    ASSERT_TRUE(BuildFrame());
    const std::vector<const DeferredShadowLight*> cascades = Entries(0);
    ASSERT_EQ(cascades.size(), 3u);
    DrawCasters({cascades[0]->mpShadowView});
    Apply();
    EXPECT_FALSE(cascades[0]->mpShadowView->IsEnabled());
    EXPECT_TRUE(RecordedDraws(*cascades[0]->mpApplyPass).empty());
    const std::vector<const RenderDraw*> middle = RecordedDraws(*cascades[1]->mpApplyPass);
    ASSERT_EQ(middle.size(), 3u);                          // mark, apply, stencil clear
    EXPECT_EQ(middle[0]->mpProgram, middle[2]->mpProgram); // the null program: the mark
    EXPECT_EQ(mpShadows->GetDrawCount(0), 2);
}

// No shadowing light: nothing is built and the trigger is cancelled with nothing queued. A
// cascaded light whose only caster lies beside every cascade queues its caster's job but makes
// no entry: the cancelled job never runs and the frame balances its counter itself.
TEST_F(DeferredShadowFrameTest, WithoutEntriesTheTriggerIsCancelledAndTheCounterBalanced) {
    MakeRoom({"lamp", "sun"}, {{"a", Vector3(500, 0, -10)}});
    SetUpLight("lamp", eLightType_Point, {"default"});
    LightInstance* sun = SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    sun->SetTurnedOn(false);
    EXPECT_FALSE(BuildFrame());
    EXPECT_EQ(mpShadows->GetView(), nullptr);
    EXPECT_EQ(mpShadows->GetJobCounter().GetPending(), 0);
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), 0);
    EXPECT_EQ(NewChildren(), std::vector<std::string>{});

    sun->SetTurnedOn(true);
    EXPECT_FALSE(BuildFrame());
    EXPECT_TRUE(Entries(0).empty());
    EXPECT_EQ(mpShadows->GetJobCounter().GetPending(), 0);
    EXPECT_EQ(mpShadows->GetJobCounter().GetFailed(), 0);
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), 0);
}

// A frame that cancels its trigger balances only the shadow-grid jobs it queued itself: the jobs
// of another frame, released but not yet run (both places their class may run in are held by
// jobs that wait for the test), still count after the cancel, and once they have run none is
// left. The cancelling frame's casters lie beside every cascade, so it queues their jobs too.
TEST_F(DeferredShadowFrameTest, ACancelledFrameBalancesItsOwnJobsOnly) {
    MakeRoom({"sun"}, {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}, {"c", Vector3(20, 0, -70)}});
    SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    SetKey(Find("sun", mpScene), Symbol("Light Shadow Cascades"), int32_t{3});
    ASSERT_EQ(DeferredShadowFrame::GetPendingJobCount(), 0);

    // The other frame, on a heap of its own, outlives the fixture's next frame. Made before the
    // holders so that it goes after they were let go (its counter waits for its jobs).
    LinearHeap otherHeap{0x200000};
    std::unique_ptr<RenderFrame> otherFrame;
    std::unique_ptr<RenderTargetRegistry> otherRegistry;
    std::unique_ptr<DeferredShadowFrame> other;

    // Two jobs of the shadow-grid jobs' class hold both of its places until released: at the
    // latest when the test ends, which waits for them (their wait is bounded only so that a
    // failing test ends).
    struct Holder {
        SyncEventId mStarted;
        SyncEventId mRelease;
        bool mbReleased = false;
    };
    struct Holders {
        SyncEventId mRelease = SyncEventPool::Acquire();
        Holder mHolders[2];
        JobHandleBase mJobs[2];
        void ReleaseAndWait() {
            SyncEventPool::Signal(mRelease);
            for (JobHandleBase& job : mJobs) {
                if (!job.IsEmpty()) {
                    JobScheduler::WaitForJobs(job);
                }
            }
        }
        ~Holders() {
            ReleaseAndWait();
            for (Holder& holder : mHolders) {
                SyncEventPool::Release(holder.mStarted);
            }
            SyncEventPool::Release(mRelease);
        }
    } held;
    for (int32_t i = 0; i < 2; ++i) {
        Holder& holder = held.mHolders[i];
        holder.mStarted = SyncEventPool::Acquire();
        holder.mRelease = held.mRelease;
        JobScheduler::SubmitGenericJob(
            held.mJobs[i],
            [](void* data, JobWorker*) {
                auto& self = *static_cast<Holder*>(data);
                SyncEventPool::Signal(self.mStarted);
                self.mbReleased = SyncEventPool::WaitTimeout(self.mRelease, 20000);
            },
            &holder, 1, JobPriority{100, 0.0f, 0}, 0);
    }
    for (const Holder& holder : held.mHolders) {
        ASSERT_TRUE(SyncEventPool::WaitTimeout(holder.mStarted, 20000)) << "a holder never started";
    }

    mpBuildHeap = &otherHeap;
    const bool built = BuildFrame();
    mpBuildHeap = &mHeap;
    other = std::move(mpShadows);
    otherRegistry = std::move(mpRegistry);
    otherFrame = std::move(mpFrame);
    ASSERT_TRUE(built);
    ASSERT_EQ(other->GetList(0).mCount, 3u);
    const int32_t pending = other->GetJobCounter().GetPending();
    ASSERT_GT(pending, 0) << "the other frame's jobs wait for a place";
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), pending);

    for (const auto& [name, position] :
         {std::pair("a", Vector3(500, 0, -10)), std::pair("b", Vector3(500, 0, -35)),
          std::pair("c", Vector3(520, 0, -70))}) {
        Place(Find(name, mpScene), position);
    }
    EXPECT_FALSE(BuildFrame());
    EXPECT_TRUE(Entries(0).empty());
    EXPECT_EQ(mpShadows->GetJobCounter().GetPending(), 0);
    EXPECT_EQ(mpShadows->GetJobCounter().GetFailed(), 0);
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), pending) << "the other frame's jobs still count";
    EXPECT_EQ(other->GetJobCounter().GetPending(), pending);

    held.ReleaseAndWait();
    EXPECT_TRUE(other->GetJobCounter().Wait());
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), 0);
    for (const Holder& holder : held.mHolders) {
        EXPECT_TRUE(holder.mbReleased) << "a holder gave up waiting: the checks above ran unheld";
    }
    other.reset();
    otherRegistry.reset();
    otherFrame.reset();
}

// Object shadows and cascades at quality 0 get targets of their own (2048 and 4096 texels); at
// quality 1 both take 512-texel rectangles of shared pages.
TEST_F(DeferredShadowFrameTest, TheHighestQualityGivesEveryMapATargetOfItsOwn) {
    MakeRoom({"sun"}, {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}});
    const struct {
        int32_t mQuality;
        int32_t mType;
        int32_t mSize;
        bool mbDedicated;
        size_t mEntries;
    } cases[] = {
        {0, eLightType_DirectionalShadows, 2048, true, 2},
        {1, eLightType_DirectionalShadows, 512, false, 2},
        {0, eLightType_DirectionalSceneShadows, 4096, true, 1},
        {1, eLightType_DirectionalSceneShadows, 512, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.mQuality << " type " << c.mType);
        UseQuality(c.mQuality);
        SetUpLight("sun", c.mType, {"default"});
        SetKey(Find("sun", mpScene), Symbol("Light Shadow Cascades"), int32_t{1});
        ASSERT_TRUE(BuildFrame());
        const std::vector<const DeferredShadowLight*> entries = Entries(0);
        ASSERT_EQ(entries.size(), c.mEntries);
        EXPECT_EQ(mpShadows->GetPageCache()->GetPageCount(), c.mbDedicated ? 0u : 1u);
        for (size_t i = 0; i < entries.size(); ++i) {
            const DeferredShadowLight& entry = *entries[i];
            EXPECT_EQ(entry.mShadowMapSize, c.mSize);
            ASSERT_GE(entry.mShadowMap.mTargetId, 70);
            EXPECT_FLOAT_EQ(entry.mShadowMap.mUScale, c.mbDedicated ? 1.0f : 0.5f);
            if (c.mbDedicated) {
                EXPECT_STREQ(mpRegistry->GetRenderTargetName(entry.mShadowMap.mTargetId), "ShadowMap sun");
                RenderTargetDescription description;
                ASSERT_TRUE(mpRegistry->DescribeRenderTarget(description, entry.mShadowMap.mTargetId));
                EXPECT_EQ(description.mWidth, c.mSize);
            } else {
                EXPECT_FLOAT_EQ(entry.mShadowMap.mUOffset, i == 1 ? 0.5f : 0.0f);
            }
            // Object shadows apply over the whole view depth; a cascade of one over [near, far].
            EXPECT_FLOAT_EQ(entry.mNearDepth, 1.0f);
            EXPECT_FLOAT_EQ(entry.mFarDepth, 100.0f);
        }
    }
}

// A point shadow light looks at a caster's shadow-bounds centre, which is its bounding sphere's:
// a box whose sphere lies 10 units along x of the box's centre is seen from the light at
// (0, 50, -40) along (10, -50, 30), not along (0, -50, 30) towards the box's centre.
TEST_F(DeferredShadowFrameTest, PointShadowsLookAtTheCastersSphereCentre) {
    render_object_test::MakeBoxMesh("offset.d3dmesh", "stone.prop");
    D3DMesh* offset = Handle<D3DMesh>("offset.d3dmesh").GetObject();
    ASSERT_NE(offset, nullptr);
    offset->mMeshData.mBoundingSphere = Sphere(Vector3(10.0f, 0.0f, 0.0f), 1.0f);
    offset->mMeshData.mLODs[0].mBatches[0][0].mBoundingSphere = Sphere(Vector3(10.0f, 0.0f, 0.0f), 1.0f);
    MakeRoom({"lamp"}, {{"a", Vector3(0, 0, -10)}});
    Agent* caster = Find("a", mpScene);
    SetKey(caster, Keys::kMesh, Handle<D3DMesh>("offset.d3dmesh"));
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(caster);
    ASSERT_NE(mesh, nullptr);
    mesh->EnsureMeshInstances(false);
    SetUpLight("lamp", eLightType_PointShadows, {"default"});
    ASSERT_TRUE(BuildFrame());
    const std::vector<const DeferredShadowLight*> entries = Entries(0);
    ASSERT_EQ(entries.size(), 1u);
    Vector3 expected(10.0f, -50.0f, 30.0f);
    expected.SetLength(1.0f);
    const Vector3& along = entries[0]->mLightDirection;
    EXPECT_NEAR(std::fabs(along.x * expected.x + along.y * expected.y + along.z * expected.z), 1.0f, 1e-4f);
    DrawCasters();
    Apply();
}

// Steady frames of the older model's shadows (scene shadows in three cascades over three casters,
// and a directional shadow light with a map per caster) take nothing from the general heap,
// building or applying, jobs included, once the first frames asked for their programs.
TEST_F(DeferredShadowFrameTest, SteadyFramesAllocateNothingOnTheGeneralHeap) {
    MakeRoom({"sun", "lamp"},
             {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}, {"c", Vector3(20, 0, -70)}});
    SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    SetKey(Find("sun", mpScene), Symbol("Light Shadow Cascades"), int32_t{3});
    SetUpLight("lamp", eLightType_DirectionalShadows, {"default"});
    // The lights' caster lists live in the thread's scratch area, as the engine's main thread
    // has one.
    const bool ownScratch = ThreadScratchGetFree() == 0;
    if (ownScratch) {
        ThreadScratchCreate(0x10000);
    }
    for (int32_t f = 0; f < 8; ++f) {
        if (f == 3) {
            K4EffectCache::Get()->WaitForPendingJobs();
            mbMeasure = true;
        }
        ASSERT_TRUE(BuildFrame());
        EXPECT_EQ(Entries(0).size(), 6u) << "three cascades and three object maps";
        DrawCasters();
        Apply();
        EXPECT_EQ(mpShadows->GetJobCounter().GetPending(), 0);
    }
    mbMeasure = false;
    if (ownScratch) {
        ThreadScratchDestroy();
    }
    EXPECT_EQ(mAllocations, 0);
}

// The casters' own draw set-up draws into the maps: boxes of a material with a shadow-map pass
// and a shadow batch, built into a directional shadow light's maps, record their shadow batch in
// pass 15 of the map their entry lists, once each, and nothing into the other box's map.
TEST_F(DeferredShadowFrameTest, TheCastersOwnDrawsGoIntoTheirMaps) {
    namespace W = ShaderPackageWriter;
    W::Package package = render_object_test::MakeEmptyShadersPackage();
    for (uint32_t type :
         {static_cast<uint32_t>(eEffectType_Mesh), static_cast<uint32_t>(eEffectType_SceneShadowMap)}) {
        for (uint32_t quality = 0; quality < 5; ++quality) {
            render_object_test::AppendPlainProgram(package, type, quality);
        }
    }
    ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    // A material with a main and a shadow-map pass that casts, and a box drawn with it in one main
    // and one shadow batch.
    K4MaterialData data;
    for (int32_t quality : {0, 1, 2}) {
        K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
        compiled->mMaterialQuality = quality;
        for (int32_t kind : {0, 6}) {
            K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
            pass->mPassType = kind;
            compiled->mMaterialPasses.Set(static_cast<uint32_t>(kind));
        }
    }
    HandleObjectCache::SetCachedObject(Symbol("caster.prop"), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    PropertySet* material = PropertySet::LoadSet(Handle<PropertySet>("caster.prop"));
    material->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_ShadowCastEnable), true);
    render_object_test::SetMaterialData(material, data);
    render_object_test::MakeBoxMesh("caster.d3dmesh", "caster.prop");
    D3DMesh* box = Handle<D3DMesh>("caster.d3dmesh").GetObject();
    ASSERT_NE(box, nullptr);
    *box->mMeshData.mLODs[0].mBatches[1].AppendDefault() = box->mMeshData.mLODs[0].mBatches[0][0];

    MakeRoom({"lamp"}, {{"a", Vector3(0, 0, -10)}, {"b", Vector3(0, 0, -35)}});
    std::vector<RenderObject_Mesh*> meshes;
    for (const char* name : {"a", "b"}) {
        Agent* agent = Find(name, mpScene);
        SetKey(agent, Keys::kMesh, Handle<D3DMesh>("caster.d3dmesh"));
        RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
        ASSERT_NE(mesh, nullptr);
        ASSERT_TRUE(mesh->EnsureMeshInstances(false));
        K4MaterialInstance& instance = mesh->mMaterialInstances[0]->mInstance;
        instance.OnStateFlag(K4MaterialInstance::eState_Visible, true);
        instance.OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
        mesh->mMeshInstanceList[0]->mVertexStateInstances.resize(1);
        mesh->mMeshInstanceList[0]->mVertexStateInstances[0].mStates[0] =
            MeshVertexStateRef(new K4GFXVertexState);
        mesh->SetVisibleFlag(true);
        meshes.push_back(mesh);
    }
    SetUpLight("lamp", eLightType_DirectionalShadows, {"default"});
    ASSERT_TRUE(BuildFrame());
    const std::vector<const DeferredShadowLight*> maps = Entries(0);
    ASSERT_EQ(maps.size(), 2u);

    // The objects' frame steps, as the frame builder runs them once the views exist (meshes draw
    // in a game window only).
    GameWindow::Create();
    ASSERT_TRUE(SharedParameterBlocks::Create());
    mRecord.BeginFrameAll(*mpContext);
    {
        RenderJobList jobs(mHeap);
        mRecord.CollectJobsAll(jobs, mHeap, 0);
    }
    mRecord.PrepareJobsAll(mHeap);
    {
        RenderJobList jobs(mHeap);
        mRecord.CollectJobsAll(jobs, mHeap, 1);
    }
    RenderObjectFrameParams frameParams;
    frameParams.mpRenderFrame = mpFrame.get();
    frameParams.mpRegistry = mpRegistry.get();
    frameParams.mFrameNumber = 3;
    frameParams.ReadConfiguration();
    mRecord.PrepareFrameAll(frameParams);
    for (size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(m);
        const RenderPass* pass = maps[m]->mpShadowView->GetPass(eRenderPass_ShadowMap);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->GetDrawList().mDrawCount, 1u) << "its caster's shadow batch alone";
    }
    Apply();
    SharedParameterBlocks::Destroy();
    GameWindow::Release();
}

// With shadows enabled the shadow maps apply with the high effect.
TEST_F(DeferredShadowFrameTest, EnabledShadowsApplyWithTheHighEffect) {
    MakeRoom({"sun"}, {{"a", Vector3(0, 0, -10)}});
    SetUpLight("sun", eLightType_DirectionalShadows, {"default"});
    for (const bool enabled : {false, true}) {
        LightManager::SetShadowsEnabledForTest(enabled);
        ASSERT_TRUE(BuildFrame());
        ASSERT_EQ(Entries(0).size(), 1u);
        ASSERT_NE(Entries(0)[0]->mpEffect, nullptr);
        EXPECT_EQ(Entries(0)[0]->mpEffect->mEffectType,
                  static_cast<uint32_t>(enabled ? eEffectType_DirectionalLightShadow_High
                                                : eEffectType_DirectionalLightShadow));
    }
}

// A projected colour light: its alpha mode decides the colour writes (all four channels for
// modes 0 and 3, red, green and blue otherwise) and whether it blends by its texture; it applies
// in the view's light pass over its pyramid's cells, without a shadow map.
TEST_F(DeferredShadowFrameTest, AProjectedColourLightsAlphaModeDecidesItsWritesAndBlend) {
    MakeRoom({"gobo"}, {{"a", Vector3(0, 0, -10)}});
    auto* texture = new K4Texture;
    texture->mWidth = 64;
    texture->mHeight = 64;
    HandleObjectCache::SetCachedObject(Symbol("gobo.d3dtx"), texture, GetMetaClassDescription<K4Texture>());
    LightInstance* gobo = SetUpLight("gobo", eLightType_GoboColor, {"default"});
    ASSERT_NE(gobo, nullptr);
    gobo->mhSpotTexture = Handle<K4Texture>("gobo.d3dtx");
    gobo->mSpotOuterRadius = 90.0f;
    const struct {
        int32_t mMode;
        uint32_t mWriteMask;
        float mBlend;
    } cases[] = {{3, 15, 0.0f}, {5, 7, 0.0f}, {6, 7, 1.0f}, {0, 15, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mMode);
        gobo->mSpotAlphaMode = c.mMode;
        ASSERT_TRUE(BuildFrame());
        EXPECT_TRUE(Entries(0).empty());
        ASSERT_EQ(Entries(1).size(), 1u);
        const DeferredShadowLight& entry = *Entries(1)[0];
        EXPECT_EQ(entry.mListIndex, 1);
        EXPECT_EQ(entry.mpTexture, texture);
        EXPECT_EQ(entry.mShadowMapSize, 64);
        EXPECT_EQ(entry.mpShadowView, nullptr);
        EXPECT_EQ(entry.mShadowMap.mTargetId, -1);
        EXPECT_EQ(RenderStateFields::GetField(entry.mApplyState, eRenderState_ColorWriteMask), c.mWriteMask);
        EXPECT_FLOAT_EQ(entry.mProjectedBlend, c.mBlend);
        EXPECT_EQ(entry.mpApplyPass, mpView->GetPass(eRenderPass_Main_Alpha));
        Apply();
        EXPECT_EQ(mpShadows->GetDrawCount(1), 1);
    }
}

// Eight lights, each alone in its group, make eight light sets, of which the first three own a
// stencil bit and the rest share bits 3 to 5 by code (set index - 3 + 1). A light of the fourth
// set (index 3, code 1) is marked by one equal test against (1 << 3) | 128 over those bits, which
// also clears bit 128 where it fails.
TEST_F(DeferredShadowFrameTest, ALightOfTheFourthSetIsMarkedByItsCode) {
    MakeRoom({"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7"}, {{"a", Vector3(0, 0, -10)}});
    const char* names[8] = {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7"};
    const char* groups[8] = {"g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7"};
    for (int32_t i = 0; i < 8; ++i) {
        SetUpLight(names[i], i == 3 ? eLightType_DirectionalShadows : eLightType_Point, {groups[i]});
    }
    Agent* box = Find("a", mpScene);
    SetKey(box, Keys::kShadowCastGroup, Symbol("g3"));
    SetKey(box, Keys::kShadowReceiveGroup, Symbol("g3"));
    RenderableModule::FindMesh(box)->EnsureMeshInstances(false);
    mpScene->UpdateLightGroupMasks();
    ASSERT_EQ(mpScene->GetLightRegistry().GetLightSetCount(), 8u);
    ASSERT_EQ(mpScene->GetLightRegistry().GetDedicatedBits(), 3);

    ASSERT_TRUE(BuildFrame());
    ASSERT_EQ(Entries(0).size(), 1u);
    DrawCasters();
    Apply();
    const std::vector<const RenderDraw*> draws = RecordedDraws(*Entries(0)[0]->mpApplyPass);
    ASSERT_EQ(draws.size(), 2u);
    const RenderDraw& mark = *draws[0];
    EXPECT_EQ(Field(mark, eRenderState_StencilFunc), 2u);
    EXPECT_EQ(Field(mark, eRenderState_StencilReadMask), 0x38u);
    EXPECT_EQ(Field(mark, eRenderState_StencilRef), (1u << 3) | 128u);
    EXPECT_EQ(Field(mark, eRenderState_StencilFailOp), 1u);
    EXPECT_EQ(Field(mark, eRenderState_StencilDepthFailOp), 1u);
    // Object shadows have no shadow distance: every pixel is marked.
    EXPECT_EQ(Field(mark, eRenderState_DepthTest), 0u);
    EXPECT_EQ(draws[1]->mSortKey, 1u);
}

// Twenty-four casters of one cascaded light merge into one result from the job workers at
// once; merging takes minima and maxima only, so every frame gives the same cells to the bit.
TEST_F(DeferredShadowFrameTest, CastersMergingIntoOneResultGiveTheSameCellsEveryFrame) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < 24; ++i) {
        names.push_back("box" + std::to_string(i));
    }
    std::vector<std::pair<const char*, Vector3>> boxes;
    for (int32_t i = 0; i < 24; ++i) {
        boxes.emplace_back(names[i].c_str(), Vector3(-6.0f + 4.0f * static_cast<float>(i % 4), 0.0f,
                                                     -10.0f - 6.0f * static_cast<float>(i / 4)));
    }
    MakeRoom({"sun"}, boxes);
    SetUpLight("sun", eLightType_DirectionalSceneShadows, {"default"});
    std::vector<ShadowGridResult::Cell> first;
    for (int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(BuildFrame());
        ASSERT_EQ(Entries(0).size(), 1u);
        DrawCasters();
        Apply();
        const ShadowGridResult& result = *Entries(0)[0]->mpGridResult;
        std::vector<ShadowGridResult::Cell> cells;
        for (int32_t row = 0; row < result.GetRows(); ++row) {
            for (int32_t column = 0; column < result.GetColumns(); ++column) {
                cells.push_back(result.GetCell(column, row));
            }
        }
        if (frame == 0) {
            first = cells;
            EXPECT_GT(result.CountCells(0.0f, 1000.0f), 0);
            continue;
        }
        ASSERT_EQ(cells.size(), first.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(std::memcmp(&cells[i], &first[i], sizeof(ShadowGridResult::Cell)), 0) << "cell " << i;
        }
    }
    EXPECT_EQ(DeferredShadowFrame::GetPendingJobCount(), 0);
}

} // namespace deferred_shadow_frame_test
