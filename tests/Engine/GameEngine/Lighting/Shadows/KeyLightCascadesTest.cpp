// The cascades of a shadowed directional key light on the null device, over casters made by hand:
// a camera at the origin looking along +z (90 degrees, square, clips 1 and 100) and a light
// shining straight down, so that a caster at depth d on the view's axis lies in the cascades
// whose slice holds d. The processor path (quality 3: three cascades, far capped at 40) gives
// each cascade with casters its own view into its atlas layer; the GPU path (quality 0: four
// cascades over the whole range) records the two compute passes, one instanced cascade view
// into a cascade atlas and the moment conversion of each cascade; both count the update budget,
// views and atlas cells as the frame record keeps them, and the light-environment block of the
// key light's group carries the cascades' matrices.
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Lighting/Shadows/CascadeShadowMath.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace key_light_cascades_test {

bool CascadePassIsCompute(uint32_t type) {
    return type == eEffectType_CS_ShadowCascades_Manual || type == eEffectType_CS_ShadowCascades ||
           type == eEffectType_CS_CullShadowCasters ||
           (type >= eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0 &&
            type <= eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur9x9);
}

// The "BufferShadow" words dispatch binds (the newest set that binds the block), or null.
const uint32_t* ShadowWordsOf(const RenderDispatch& dispatch) {
    for (const EffectParameterSet* set = &dispatch.mParameters; set != nullptr; set = set->mpOlder) {
        if (set->mpGroup != nullptr) {
            if (const EffectParameterGroup::Entry* entry =
                    set->mpGroup->FindEntry(eEffectParameter_BufferShadow)) {
                return reinterpret_cast<const uint32_t*>(set->mpGroup->GetSlot(*entry).mFirst);
            }
        }
    }
    return nullptr;
}

// A light rotation turning +z (the light's direction) down to -y.
Quaternion ShiningDown() {
    Quaternion q;
    q.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    return q;
}

// Every view below view in its children, depth first.
void CollectSubViews(const RenderSceneView& view, std::vector<const RenderSceneView*>& out) {
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::eSubView) {
            const RenderSceneView* sub = static_cast<const RenderSubViewLink*>(child)->mpView;
            out.push_back(sub);
            CollectSubViews(*sub, out);
        }
    }
}

class KeyLightCascadesTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        mSeam.mpIsComputeEffect = &CascadePassIsCompute;
        ASSERT_TRUE(GFXBufferCache::Create());
        post_stage_test::LoadStageProgram(eEffectType_CS_ShadowCascades_Manual, 0, true, 1, 1);
        post_stage_test::LoadStageProgram(eEffectType_CS_ShadowCascades, 0, true, 1, 1);
        LightManager::SetShadowsEnabledForTest(true);
        mCamera.SetAllowReverseDepth(false);
        mCamera.SetFieldOfView(90.0f * TetraFaces::kCameraFieldOfViewUnit);
        mCamera.SetAspectRatio(1.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetWorldMatrix(Matrix4());
        mManager = std::make_unique<LightManager>(mpScene);
        mAgent.mName = "Sun";
        mLight.mpAgent = &mAgent;
        EnvLightDesc& desc = mLight.mDesc;
        desc.mType = eLightEnvType_DirectionalKey;
        desc.mMobility = eLightEnvMobility_Moveable;
        desc.mShadowType = eLightEnvShadowType_PerLight;
        desc.mWorldTransform.mRot = ShiningDown();
        desc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        desc.mIntensity = 1.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mShadowDepthBias = 50.0f;
        desc.mShadowSoftness = 1.0f;
        desc.mShadowCascadeFilterRadius[0] = 0.0f;
        desc.mShadowCascadeFilterRadius[1] = 1.0f;
        desc.mShadowCascadeFilterRadius[2] = 2.0f;
        desc.mShadowCascadeFilterRadius[3] = 3.0f;
        desc.mGroups = 0x1;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        mManager->AddEnvironmentLight(&mLight);
        mLight.mpLightManager = mManager.get();
    }
    void TearDown() override {
        mLight.mpAgent = nullptr;
        mLight.Detach();
        mManager.reset();
        ShadowAtlas::ReleaseTexture();
        TearDownFrame();
        // The frames' pooled targets belong to this test's device.
        RenderTargetPool::DestroyAll();
        LightManager::ClearShadowsEnabledForTest();
        GFXBufferCache::Destroy();
        PostStageFixture::TearDown();
    }

    // A caster of object index index: a cube of half-size 0.5 at centre, of groups and tile.
    void AddCaster(const Vector3& centre, uint32_t groups = 0x1, int32_t tile = 0, float importance = 1.0f,
                   uint32_t flags = 0x10000) {
        Caster caster;
        caster.mCentre = centre;
        caster.mGroups = groups;
        caster.mTile = tile;
        caster.mImportance = importance;
        caster.mFlags = flags;
        mCasters.push_back(caster);
    }

    struct Frame {
        LightFrameContext mRecord;
        LightFrameInputs mInputs;
        RenderSceneView* mpMainView = nullptr;
        std::vector<const RenderSceneView*> mShadowViews;
    };

    // One frame at quality: the main view with its light-assignment view, the atlas of the
    // quality, the record's shadow view and caster table (the casters made by hand, one object
    // entry each), then the key lights.
    void Run(Frame& frame, int32_t quality) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(quality);
        // Shadow quality "high": 1024-texel atlas layers.
        answers.mShadowQuality = 3;
        answers.mFeatureRow |= mEnabledFeatures;
        answers.mDisabledFeatures &= ~mEnabledFeatures;
        RenderConfig::SetTestAnswers(answers);
        // Casters of any size count (the light cameras here cover far more than the casters).
        RenderConfig::SetShadowVisibilityThreshold(0.0f, quality);
        MakeFrame(64, 64);
        mpFrame->Begin();
        mEntries.assign(mCasters.size(), RenderObjectEntry());
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        frame.mpMainView = mpFrame->AppendView(*mpView->GetRenderScene(), description);
        ASSERT_NE(frame.mpMainView, nullptr);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        ASSERT_NE(frame.mpMainView->AddPass(pass), nullptr);
        ASSERT_NE(frame.mpMainView->EnsureLightAssignmentView(*mpRegistry, 64, 64), nullptr);

        LightFrameContext& record = frame.mRecord;
        record.SetQuality(quality);
        ShadowAtlas::GetDescription(record.mShadowAtlasDesc, quality);
        record.mShadowAtlasTarget = ShadowAtlas::Update(*mpRegistry, mpContext, record.mShadowAtlasDesc);
        if (mOnAtlas) {
            mOnAtlas();
        }
        record.mShadowUpdateBudget = mBudget;
        LightFrameInputs& inputs = frame.mInputs;
        inputs.mpHeap = &mpFrame->GetHeap();
        inputs.mpContext = mpContext;
        inputs.mpRenderScene = frame.mpMainView->GetRenderScene();
        inputs.mpCamera = &mCamera;
        inputs.mpMainView = frame.mpMainView;
        inputs.mpRegistry = mpRegistry.get();
        inputs.mpObjects = mEntries.data();
        inputs.mObjectCount = static_cast<int32_t>(mEntries.size());
        inputs.mpObjectHeap = &mHeap;
        record.mTileCapacity = 3;
        record.mpTiles = LightFrameContext::NewTable<LightTileEntry>(*inputs.mpHeap, record.mTileCapacity);
        record.mTileCount = mTileCount;
        // The objects are none of the scene's: the table is filled by hand below.
        mManager->CollectShadowCasterEntries(record, inputs);
        ASSERT_NE(record.mpShadowView, nullptr);
        EXPECT_STREQ(record.mpShadowView->GetName(), "\"post.scene\" EnvLight dynamic shadow view");
        ASSERT_EQ(record.mShadowCasterCount, 0u);
        for (size_t i = 0; i < mCasters.size(); ++i) {
            const Caster& c = mCasters[i];
            ShadowCasterEntry& entry = record.mpShadowCasters[record.mShadowCasterCount++];
            entry.mObjectIndex = static_cast<uint32_t>(i);
            entry.mStaticKey = entry.mDynamicKey = i + 1;
            entry.mLightGroupMask = c.mGroups;
            entry.mTileIndex = c.mTile;
            entry.mShadowFlags = c.mFlags;
            entry.mShadowImportance = c.mImportance;
            entry.mShadowDistanceScale = 1.0f;
            entry.mBounds =
                BoundingBox(c.mCentre - Vector3(0.5f, 0.5f, 0.5f), c.mCentre + Vector3(0.5f, 0.5f, 0.5f));
            entry.mSphere = Sphere(c.mCentre, 0.8660254f);
            record.mCasterBounds.Expand(entry.mBounds.mMin);
            record.mCasterBounds.Expand(entry.mBounds.mMax);
        }
        if (mbMeasure) {
            EngineHeap::BeginPeakMeasure();
        }
        mManager->CollectKeyLights(record, *inputs.mpHeap, &inputs);
        if (mbMeasure) {
            mAllocations += EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
        }
        CollectSubViews(*record.mpShadowView, frame.mShadowViews);
    }

    // The shadow views of the frame named name.
    static std::vector<const RenderSceneView*> Named(const Frame& frame, const std::string& name) {
        std::vector<const RenderSceneView*> views;
        for (const RenderSceneView* view : frame.mShadowViews) {
            if (name == view->GetName()) {
                views.push_back(view);
            }
        }
        return views;
    }
    // The shadow views caster index was given (its entry's view list).
    std::vector<const RenderSceneView*> ViewsOf(size_t index) const {
        std::vector<const RenderSceneView*> views;
        RenderObjectViewListForEach(mEntries[index].mViews, [&](const RenderObjectViewChunk::Slot& slot) {
            views.push_back(slot.GetView());
        });
        return views;
    }

    struct Caster {
        Vector3 mCentre;
        uint32_t mGroups = 1;
        int32_t mTile = 0;
        float mImportance = 1.0f;
        uint32_t mFlags = 0x10000;
    };
    Camera mCamera;
    Agent mAgent{false};
    EnvironmentLight mLight;
    std::unique_ptr<LightManager> mManager;
    std::vector<Caster> mCasters;
    std::vector<RenderObjectEntry> mEntries;
    int32_t mBudget = -1;
    uint32_t mTileCount = 1;
    // Render features switched on for the frame (bits of RenderConfig::Feature).
    uint32_t mEnabledFeatures = 0;
    // Runs once the frame's atlas is brought up to date, before the lights.
    std::function<void()> mOnAtlas;
    // While set, the general-heap blocks the key lights' step takes are counted.
    bool mbMeasure = false;
    int64_t mAllocations = 0;
};

// Quality 3: three uniform cascades over depths 1 to 40 (1, 14, 27, 40). Casters at depths 5, 20
// and 33 on the view's axis each get the view of their cascade alone; one at depth 60 (past the
// far cap) and one far to the side get none. Each view writes the whole atlas layer of its
// cascade, the cascades' matrices take their casters into the map, and the frame counts three
// views of a whole layer each.
TEST_F(KeyLightCascadesTest, ProcessorCascadesGiveEachCascadeItsCasters) {
    AddCaster(Vector3(0, 0, 5));
    AddCaster(Vector3(0, 0, 20));
    AddCaster(Vector3(0, 0, 33));
    AddCaster(Vector3(0, 0, 60));
    AddCaster(Vector3(80, 0, 5));
    Frame frame;
    Run(frame, 3);
    const LightFrameContext& record = frame.mRecord;
    ASSERT_EQ(record.mKeyLightCount, 1u);
    const KeyLightEntry& key = record.mpKeyLightEntries[0];
    ASSERT_NE(key.mpCascadeCache, nullptr);
    const CascadeShadowCache& cache = *key.mpCascadeCache;
    EXPECT_NEAR(key.mDirection.y, -1.0f, 1e-6f);
    EXPECT_EQ(cache.mCascadeCount, 3u);
    EXPECT_EQ(cache.mShadowFar, 40.0f);
    EXPECT_EQ(cache.mLargestRenderedFar, 40.0f);
    EXPECT_EQ(key.mRenderedCascades, 0x7u);
    EXPECT_EQ(key.mShadowTarget, record.mShadowAtlasTarget);
    EXPECT_EQ(record.mShadowViewCount, 3u);
    EXPECT_EQ(record.mShadowCost, 48u);
    EXPECT_EQ(record.mKeyShadowTile, 0);
    EXPECT_EQ(record.mKeyShadowGroup, 0);
    EXPECT_EQ(record.mShadowLayers[3].mGroupMask, 0x1u);
    const std::vector<const RenderSceneView*> views = Named(frame, "EnvLight Shadow View Sun 0");
    ASSERT_EQ(views.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RenderSceneView& view = *views[i];
        EXPECT_EQ(view.GetKind(), 1);
        const RenderPass* pass = view.GetPass(eRenderPass_ShadowMap);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->GetDescription().mTargets.mDepth.mId, record.mShadowAtlasTarget);
        EXPECT_EQ(pass->GetDescription().mTargets.mDepth.mSlice, static_cast<int32_t>(i)) << "layer i";
        EXPECT_TRUE(pass->GetDescription().mbClearDepth);
        EXPECT_EQ(ViewsOf(i), std::vector<const RenderSceneView*>{&view});
        // The caster's centre lands inside cascade i's map.
        const Matrix4& m = cache.mShadowTextureMatrices[i];
        const Vector3 p = m.TransformPoint(mCasters[i].mCentre);
        EXPECT_GT(p.x, 0.0f);
        EXPECT_LT(p.x, 1.0f);
        EXPECT_GT(p.y, 0.0f);
        EXPECT_LT(p.y, 1.0f);
    }
    EXPECT_TRUE(ViewsOf(3).empty());
    EXPECT_TRUE(ViewsOf(4).empty());
    EXPECT_TRUE(Named(frame, "Cascade ShadowMap Sun").empty()) << "no GPU cascades at quality 3";
}

// Which casters a key light takes: its groups and its tile (an index below the tile count); a
// moving light (tile -1) takes every tile's. Casters of importance below 1e-6 are in no cascade,
// on either path.
TEST_F(KeyLightCascadesTest, CastersOfTheLightsGroupsAndTile) {
    mTileCount = 3;
    AddCaster(Vector3(0, 0, 5));                // group 0, no tile
    AddCaster(Vector3(0, 0, 5), 0x2);           // another group
    AddCaster(Vector3(0, 0, 5), 0x3, 2);        // both groups, tile 2
    AddCaster(Vector3(0, 0, 5), 0x1, 0, 0.0f);  // no importance
    AddCaster(Vector3(0, 0, 5), 0x1, 0, 5e-7f); // below 1e-6
    for (int32_t quality : {3, 0}) {
        SCOPED_TRACE(quality);
        Frame frame;
        Run(frame, quality);
        EXPECT_EQ(ViewsOf(0).size(), 1u);
        EXPECT_TRUE(ViewsOf(1).empty());
        EXPECT_EQ(ViewsOf(2).size(), 1u) << "a moving light reaches every tile";
        EXPECT_TRUE(ViewsOf(3).empty());
        EXPECT_TRUE(ViewsOf(4).empty());
    }
    // A light that does not move keeps to its own tile (tile 0 here: it is on none).
    mLight.mDesc.mMobility = eLightEnvMobility_Stationary;
    mCasters[0].mTile = 1;
    for (int32_t quality : {3, 0}) {
        SCOPED_TRACE(quality);
        Frame frame;
        Run(frame, quality);
        ASSERT_EQ(frame.mRecord.mKeyLightCount, 1u);
        EXPECT_EQ(frame.mRecord.mpKeyLightEntries[0].mTileIndex, 0);
        EXPECT_TRUE(ViewsOf(0).empty()) << "the caster of tile 1";
        EXPECT_TRUE(ViewsOf(2).empty()) << "the caster of tile 2";
    }
}

// Quality 0: the GPU path's passes and views, in the shadow view in this order: the split
// distances (one invocation), the cascade boxes (one per cascade), the cascade view of kind 4
// drawing four instances per caster into the 4 s high cascade atlas, and the moment conversion
// of each cascade into its atlas layer, blurred as its filter radius asks.
TEST_F(KeyLightCascadesTest, GpuCascadesRecordTheirPassesAndViews) {
    AddCaster(Vector3(0, 0, 5));
    AddCaster(Vector3(0, 0, 150));
    Frame frame;
    Run(frame, 0);
    const LightFrameContext& record = frame.mRecord;
    ASSERT_EQ(record.mKeyLightCount, 1u);
    const KeyLightEntry& key = record.mpKeyLightEntries[0];
    const RenderSceneView& shadow = *record.mpShadowView;
    const std::vector<const RenderPass*> passes = PassesOf(shadow);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_STREQ(passes[0]->GetName(), "Compute shadow cascade distances");
    EXPECT_STREQ(passes[1]->GetName(), "Compute shadow cascade frustum");
    const RenderDispatch* distances = passes[0]->GetDrawList().mpDispatches;
    const RenderDispatch* frustum = passes[1]->GetDrawList().mpDispatches;
    ASSERT_NE(distances, nullptr);
    ASSERT_NE(frustum, nullptr);
    EXPECT_EQ(distances->mWorkSize[0], 1u);
    EXPECT_EQ(frustum->mWorkSize[0], 4u);
    EXPECT_NE(distances->mpProgram, nullptr);
    EXPECT_NE(frustum->mpProgram, nullptr);
    ASSERT_NE(key.mpCascadeDistances, nullptr);
    ASSERT_NE(key.mpCascades, nullptr);
    EXPECT_EQ(key.mpCascadeDistances->mCount, 5u);
    EXPECT_EQ(key.mpCascades->mCount, 61u) << "15 rows a cascade and one more";

    const std::vector<const RenderSceneView*> cascade = Named(frame, "Cascade ShadowMap Sun");
    ASSERT_EQ(cascade.size(), 1u);
    const RenderSceneView& view = *cascade[0];
    EXPECT_EQ(view.GetKind(), 4);
    EXPECT_EQ(view.GetDescription().mOpaque[1], 4) << "one instance per cascade";
    EXPECT_NE(view.GetProgramFlags() & eRenderViewFlag_ShadowCascade, 0u);
    EXPECT_TRUE(view.GetParameters().mMask.IsSet(eEffectParameter_sBufferShadowCascades));
    const std::vector<const RenderPass*> cascadePasses = PassesOf(view);
    ASSERT_EQ(cascadePasses.size(), 2u);
    EXPECT_STREQ(cascadePasses[0]->GetName(), "Cascade ShadowMap Compute");
    EXPECT_EQ(cascadePasses[0]->GetPassId(), eRenderPass_Main_Compute);
    EXPECT_STREQ(cascadePasses[1]->GetName(), "Cascade ShadowMap Pass");
    EXPECT_EQ(cascadePasses[1]->GetPassId(), eRenderPass_ShadowMap);
    const int32_t atlas = cascadePasses[1]->GetDescription().mTargets.mDepth.mId;
    EXPECT_EQ(atlas, key.mShadowTarget);
    EXPECT_STREQ(mpRegistry->GetRenderTargetName(atlas), "Cascade Shadow Atlas Sun");
    RenderTargetDescription atlasDesc;
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(atlasDesc, atlas));
    const int32_t s = static_cast<int32_t>(ShadowAtlas::GetLayerResolution(0));
    EXPECT_EQ(atlasDesc.mWidth, s);
    EXPECT_EQ(atlasDesc.mHeight, 4 * s);
    EXPECT_EQ(atlasDesc.mFormat, ShadowAtlas::kDepthFormat);
    // The caster in view is drawn into it; the one past the camera's range is not.
    EXPECT_EQ(ViewsOf(0), std::vector<const RenderSceneView*>{&view});
    EXPECT_TRUE(ViewsOf(1).empty());

    const std::vector<const RenderSceneView*> convert = Named(frame, "Convert Key EVSM Sun");
    ASSERT_EQ(convert.size(), 1u);
    const std::vector<const RenderPass*> evsm = PassesOf(*convert[0]);
    ASSERT_EQ(evsm.size(), 4u);
    for (size_t i = 0; i < evsm.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(evsm[i]->GetName(), "Make EVSM");
        const RenderDispatch* dispatch = evsm[i]->GetDrawList().mpDispatches;
        ASSERT_NE(dispatch, nullptr);
        EXPECT_EQ(dispatch->mWorkSize[0], static_cast<uint32_t>(s));
        EXPECT_EQ(dispatch->mWorkSize[1], static_cast<uint32_t>(s));
        ASSERT_EQ(evsm[i]->GetInputs().GetCount(), 1);
        evsm[i]->GetInputs().ForEach([&](int32_t id) { EXPECT_EQ(id, atlas); });
        // Each conversion reads its own cascade's rows of the cascade atlas.
        const uint32_t* shadow = ShadowWordsOf(*dispatch);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow[LightViewConstants::kWordArrayIndex], static_cast<uint32_t>(i));
    }
    // Four views of a whole layer each.
    EXPECT_EQ(record.mShadowViewCount, 4u);
    EXPECT_EQ(record.mShadowCost, 64u);
    EXPECT_EQ(key.mRenderedCascades, 0xFu);
    const CascadeShadowCache& cache = *key.mpCascadeCache;
    EXPECT_EQ(cache.mCascadeCount, 4u);
    EXPECT_EQ(cache.mLargestRenderedFar, 100.0f) << "no far cap on the GPU path";
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cache.mSlots[i].GetLayer(), i);
    }
}

// The update budget the GPU cascades count down: by the cascade count, never below 0; a
// negative budget (unlimited) stays as it is.
TEST_F(KeyLightCascadesTest, GpuCascadesCountTheUpdateBudget) {
    AddCaster(Vector3(0, 0, 5));
    const struct {
        int32_t mBudget;
        int32_t mLeft;
    } cases[] = {{10, 6}, {4, 0}, {2, 0}, {0, 0}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mBudget);
        mBudget = c.mBudget;
        Frame frame;
        Run(frame, 0);
        EXPECT_EQ(frame.mRecord.mShadowUpdateBudget, c.mLeft);
        EXPECT_EQ(Named(frame, "Cascade ShadowMap Sun").size(), 1u) << "the key light renders anyway";
    }
}

// The scene's shadow distances and split bias choose the cascades: with bias 1 the four GPU
// cascades split logarithmically from the minimum distance 2 to the maximum 50, and the cascade
// matrices the light-environment block of group 0 carries are the processor's fit of those
// splits (a caster at depth 3 lies in cascade 0 and outside cascade 1, whose slice starts at
// 2 x 25^(1/4) = 4.47).
TEST_F(KeyLightCascadesTest, SceneDistancesAndBiasSplitTheCascades) {
    SetSceneKey("LightEnv Shadow Min Distance", 2.0f);
    SetSceneKey("LightEnv Shadow Max Distance", 50.0f);
    SetSceneKey("LightEnv Shadow Cascade Split Bias", 1.0f);
    AddCaster(Vector3(0, 0, 3));
    AddCaster(Vector3(0, 0, 45));
    Frame frame;
    Run(frame, 0);
    const KeyLightEntry& key = frame.mRecord.mpKeyLightEntries[0];
    const CascadeShadowCache& cache = *key.mpCascadeCache;
    EXPECT_EQ(cache.mLargestRenderedFar, 50.0f);
    const auto inMap = [](const Vector3& p) { return p.x > 0.0f && p.x < 1.0f && p.y > 0.0f && p.y < 1.0f; };
    EXPECT_TRUE(inMap(cache.mShadowTextureMatrices[0].TransformPoint(mCasters[0].mCentre)));
    EXPECT_FALSE(inMap(cache.mShadowTextureMatrices[1].TransformPoint(mCasters[0].mCentre)));
    EXPECT_TRUE(inMap(cache.mShadowTextureMatrices[3].TransformPoint(mCasters[1].mCentre)));
    // The group's light-environment block: matrix i of the key light in float4 rows 3i to 3i + 2,
    // the first three columns of cascade i's matrix.
    mManager->FinishFrame(frame.mRecord, frame.mInputs);
    const uint32_t* words = frame.mRecord.mpLightEnvWords;
    ASSERT_NE(words, nullptr);
    const uint64_t block = LightManager::LightEnvBlockOffset(frame.mRecord.mTileCount, 0, 0);
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t column = 0; column < 3; ++column) {
            for (int32_t row = 0; row < 4; ++row) {
                float value = 0.0f;
                std::memcpy(&value, words + block + 24 + (3 * i + column) * 4 + row, 4);
                EXPECT_EQ(value, cache.mShadowTextureMatrices[i](row, column))
                    << i << " " << column << " " << row;
            }
        }
    }
}

// The cascades take the scene's shadow settings from the values the scene keeps (what its key
// callbacks store, and what the deferred shadow passes read), not from a second look at the
// scene agent's property set, which here holds none of the keys: the scene's setters alone
// give a shadow range of 2 to 30, so both builders end their cascades at 30 (the processor's
// cap of 40 does not bite), and the moment bias of 3 thousandths reaches every cascade's
// conversion.
TEST_F(KeyLightCascadesTest, CascadesReadTheScenesKeptShadowSettings) {
    mpScene->SetRenderSetting<&SceneRenderSettings::mLightEnvShadowMinDistance>(2.0f);
    mpScene->SetRenderSetting<&SceneRenderSettings::mLightEnvShadowMaxDistance>(30.0f);
    mpScene->SetRenderSetting<&SceneRenderSettings::mLightEnvShadowMomentBias>(3.0f);
    for (const char* key :
         {"LightEnv Shadow Min Distance", "LightEnv Shadow Max Distance", "LightEnv Shadow Moment Bias"}) {
        ASSERT_FALSE(mpProps->ExistKey(Symbol(key), true)) << key;
    }
    AddCaster(Vector3(0, 0, 5));
    for (const int32_t quality : {0, 3}) {
        SCOPED_TRACE(quality);
        Frame frame;
        Run(frame, quality);
        const CascadeShadowCache& cache = *frame.mRecord.mpKeyLightEntries[0].mpCascadeCache;
        if (quality == 3) {
            EXPECT_EQ(cache.mShadowFar, 30.0f);
            continue;
        }
        EXPECT_EQ(cache.mLargestRenderedFar, 30.0f);
        const std::vector<const RenderSceneView*> convert = Named(frame, "Convert Key EVSM Sun");
        ASSERT_EQ(convert.size(), 1u);
        const std::vector<const RenderPass*> evsm = PassesOf(*convert[0]);
        ASSERT_EQ(evsm.size(), 4u);
        for (const RenderPass* pass : evsm) {
            const RenderDispatch* dispatch = pass->GetDrawList().mpDispatches;
            ASSERT_NE(dispatch, nullptr);
            const uint32_t* shadow = ShadowWordsOf(*dispatch);
            ASSERT_NE(shadow, nullptr);
            float value[3] = {};
            std::memcpy(&value[0], shadow + LightViewConstants::kWordMinDepth, 4);
            std::memcpy(&value[1], shadow + LightViewConstants::kWordMaxDepth, 4);
            std::memcpy(&value[2], shadow + LightViewConstants::kWordMomentBias, 4);
            EXPECT_EQ(value[0], 2.0f);
            EXPECT_EQ(value[1], 30.0f);
            EXPECT_FLOAT_EQ(value[2], 0.003f);
        }
    }
}

// A key light whose atlas layers cannot all be had this frame (a slot that another light used
// this frame holds layer 1) gets no cascades and leaves every layer free.
TEST_F(KeyLightCascadesTest, NoLayersOrNoShadowsNoCascades) {
    AddCaster(Vector3(0, 0, 5));
    for (int32_t quality : {3, 0}) {
        SCOPED_TRACE(quality);
        ShadowAtlasSlot other;
        Frame frame;
        mOnAtlas = [&] {
            ASSERT_TRUE(other.AllocateLayer(1));
            other.MarkUsed();
        };
        Run(frame, quality);
        mOnAtlas = nullptr;
        const KeyLightEntry& key = frame.mRecord.mpKeyLightEntries[0];
        EXPECT_EQ(key.mRenderedCascades, 0u);
        EXPECT_EQ(key.mShadowTarget, -1);
        EXPECT_FALSE(key.mpCascadeCache->mSlots[0].HasLayer());
        EXPECT_EQ(frame.mRecord.mShadowViewCount, 0u);
        EXPECT_TRUE(ViewsOf(0).empty());
    }
}

// With depth-feedback culling the cascade view keeps a visibility bit per object of the frame and,
// when the render system runs it, marks the casters of the light's groups and tiles that the light
// camera over the view's shadow range holds: the casters in the view's range (one of them in
// another tile: the moveable light takes every tile), not the one past the camera's range, the one
// without importance or the one of another group. Without the feature the view keeps no bits.
TEST_F(KeyLightCascadesTest, DepthFeedbackMarksTheCastersTheLightCameraHolds) {
    AddCaster(Vector3(0, 0, 5));
    AddCaster(Vector3(0, 0, 150));
    AddCaster(Vector3(0, 0, 20), 0x1, 0, 0.0f);
    AddCaster(Vector3(0, 0, 30), 0x2);
    AddCaster(Vector3(1, 0, 40), 0x1, 1);
    mTileCount = 2;
    const bool expected[] = {true, false, false, false, true};
    for (const bool feedback : {true, false}) {
        SCOPED_TRACE(feedback);
        mEnabledFeatures = feedback ? 1u << RenderConfig::eFeature_DepthCullShadows : 0u;
        Frame frame;
        Run(frame, 0);
        const std::vector<const RenderSceneView*> cascade = Named(frame, "Cascade ShadowMap Sun");
        ASSERT_EQ(cascade.size(), 1u);
        const RenderVisibilitySet before = cascade[0]->GetVisibilitySet();
        EXPECT_EQ(before.mBitCount, feedback ? 5u : 0u);
        for (uint32_t i = 0; i < before.mBitCount; ++i) {
            EXPECT_FALSE(before.Passes(i)) << "nothing is marked before the view runs: " << i;
        }
        ASSERT_TRUE(mpFrame->Finish(*mpRegistry, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f));
        GFXRenderStatistics statistics;
        mpFrame->Execute(*GFXPlatformContext::Get(), statistics);
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetProgram(GFXShader{}, GFXShader{}, GFXShader{});
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        const RenderVisibilitySet after = cascade[0]->GetVisibilitySet();
        for (uint32_t i = 0; i < after.mBitCount; ++i) {
            EXPECT_EQ(after.Passes(i), expected[i]) << i;
        }
    }
}

// Without shadows the frame has no shadow view, no casters, and its key light no cache.
TEST_F(KeyLightCascadesTest, WithoutShadowsNothingIsCollected) {
    LightManager::SetShadowsEnabledForTest(false);
    AddCaster(Vector3(0, 0, 5));
    MakeFrame(64, 64);
    mEntries.assign(1, RenderObjectEntry());
    LightFrameContext record;
    record.SetQuality(3);
    record.mTileCapacity = 1;
    record.mpTiles = LightFrameContext::NewTable<LightTileEntry>(mpFrame->GetHeap(), 1);
    record.mTileCount = 1;
    LightFrameInputs inputs;
    inputs.mpHeap = &mpFrame->GetHeap();
    inputs.mpContext = mpContext;
    inputs.mpRenderScene = mpView->GetRenderScene();
    inputs.mpCamera = &mCamera;
    inputs.mpMainView = mpView;
    inputs.mpObjects = mEntries.data();
    inputs.mObjectCount = 1;
    inputs.mpObjectHeap = &mHeap;
    mManager->CollectShadowCasterEntries(record, inputs);
    EXPECT_EQ(record.mpShadowView, nullptr);
    EXPECT_EQ(record.mpShadowCasters, nullptr);
    mManager->CollectKeyLights(record, mpFrame->GetHeap(), &inputs);
    ASSERT_EQ(record.mKeyLightCount, 1u);
    EXPECT_EQ(record.mpKeyLightEntries[0].mpCascadeCache, nullptr);
    EXPECT_EQ(record.mKeyShadowTile, -1);
    EXPECT_EQ(record.mShadowLayers[3].mGroupMask, 0u);
}

// Steady frames of cascades take nothing from the general heap once the first frames made the
// light's cache and the buffers: the processor's three views a frame at quality 3, the GPU's
// cascade passes and view at quality 0.
TEST_F(KeyLightCascadesTest, SteadyCascadeFramesAllocateNothingOnTheGeneralHeap) {
    AddCaster(Vector3(0, 0, 5));
    AddCaster(Vector3(0, 0, 20));
    AddCaster(Vector3(0, 0, 33));
    for (const int32_t quality : {3, 0}) {
        SCOPED_TRACE(quality);
        for (int32_t f = 0; f < 3; ++f) {
            Frame frame;
            Run(frame, quality);
        }
        // The programs those frames asked for are made on the job threads; one still in the
        // making when the measured frames run would count too.
        K4EffectCache::Get()->WaitForPendingJobs();
        mbMeasure = true;
        mAllocations = 0;
        for (int32_t f = 0; f < 5; ++f) {
            Frame frame;
            Run(frame, quality);
            EXPECT_EQ(
                Named(frame, quality == 3 ? "EnvLight Shadow View Sun 0" : "Cascade ShadowMap Sun").size(),
                quality == 3 ? 3u : 1u);
        }
        mbMeasure = false;
        EXPECT_EQ(mAllocations, 0);
    }
}

} // namespace key_light_cascades_test
