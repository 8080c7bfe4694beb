// The shadow maps of point and spot lights on the null device, frame after frame, with the
// shadow view and the casters filled in by hand as the casters' collection would: the views and
// passes each frame records under the shadow view (static and dynamic faces, the static copy,
// "Convert Cached EVSM" with its "Make EVSM" pass), what the lights' caches keep, which lights are
// updated within the budget, and what the per-light table says of each light's map.
#include "GameEngine/Lighting/Shadows/EnvLightShadowMaps.h"

#include "Core/Math/HalfFloat.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Lighting/LightShaderData.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Lighting/Shadows/ShadowViewList.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace env_light_shadow_maps_test {

constexpr uint64_t kAtlasLayer = uint64_t{1} << eEffectFeature_POST_TEXTURE_ARRAY;
constexpr uint64_t kTwoInputs = uint64_t{1} << eEffectFeature_SHADOW_INPUT_2x;
constexpr uint64_t kView0 = uint64_t{1} << 58;
constexpr uint32_t kStatic = 0x80000u;
constexpr float kThirdTurn = 1.0471976f;

bool ShadowPassIsCompute(uint32_t type) {
    return type >= eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0 &&
           type <= eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur9x9;
}

// The entry of id in set's chain (newest first), or null.
const EffectParameterGroup::Entry* FindEntry(const EffectParameterSet& set, int32_t id,
                                             const EffectParameterGroup** owner) {
    for (const EffectParameterSet* node = &set; node != nullptr; node = node->mpOlder) {
        if (node->mpGroup != nullptr) {
            if (const EffectParameterGroup::Entry* entry = node->mpGroup->FindEntry(id)) {
                *owner = node->mpGroup;
                return entry;
            }
        }
    }
    return nullptr;
}

struct Binding {
    int32_t mKind = -1;
    uint64_t mFirst = 0;
    uint64_t mSecond = 0;
};

Binding BindingOf(const EffectParameterSet& set, int32_t id) {
    const EffectParameterGroup* group = nullptr;
    const EffectParameterGroup::Entry* entry = FindEntry(set, id, &group);
    if (entry == nullptr) {
        return {};
    }
    const EffectParameterGroup::Slot& slot = group->GetSlot(*entry);
    return {entry->mKind, slot.mFirst, slot.mSecond};
}

// "view <name>" and "pass <name>" lines of the tree under view, indented two spaces a level.
void Dump(const RenderSceneView& view, std::vector<std::string>& out, const std::string& indent = "") {
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::ePass) {
            out.push_back(indent + "pass " + static_cast<const RenderPass*>(child)->GetName());
        } else {
            const RenderSceneView* sub = static_cast<const RenderSubViewLink*>(child)->mpView;
            out.push_back(indent + "view " + sub->GetName());
            Dump(*sub, out, indent + "  ");
        }
    }
}

// The sub-views of view (all depths) named name.
void FindViews(const RenderSceneView& view, const std::string& name,
               std::vector<const RenderSceneView*>& out) {
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::eSubView) {
            const RenderSceneView* sub = static_cast<const RenderSubViewLink*>(child)->mpView;
            if (name == sub->GetName()) {
                out.push_back(sub);
            }
            FindViews(*sub, name, out);
        }
    }
}

const RenderPass* FirstPass(const RenderSceneView* view) {
    for (const RenderViewChild* child = view != nullptr ? view->GetFirstChild() : nullptr; child != nullptr;
         child = child->mpNext) {
        if (child->mClass == RenderViewChild::ePass) {
            return static_cast<const RenderPass*>(child);
        }
    }
    return nullptr;
}

float WordFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

class EnvLightShadowMapsTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        mSeam.mpIsComputeEffect = &ShadowPassIsCompute;
        ASSERT_TRUE(GFXBufferCache::Create());
        LightManager::SetShadowsEnabledForTest(true);
        for (uint32_t effect = eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0;
             effect <= eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur9x9; ++effect) {
            post_stage_test::LoadStageProgram(effect, kAtlasLayer, true, 8, 8);
            post_stage_test::LoadStageProgram(effect, kAtlasLayer | kTwoInputs, true, 8, 8);
        }
        post_stage_test::LoadStageProgram(eEffectType_FX_CopyDepth, 0, false);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(200.0f);
        mCamera.SetAspectRatio(2.0f);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetWorldMatrix(Matrix4());
        mManager = std::make_unique<LightManager>(mpScene);
        mAtlas.mFormat = ShadowAtlas::kMomentFormat;
        mAtlas.mSize = 1024;
        mAtlas.mLayerCount = 32;
        mAtlas.mbEnabled = 1;
    }
    void TearDown() override {
        mLights.clear();
        mManager.reset();
        TearDownFrame();
        ShadowAtlas::ReleaseTexture();
        LightManager::ClearShadowsEnabledForTest();
        GFXBufferCache::Destroy();
        PostStageFixture::TearDown();
    }

    // A shadowed light of group 1 at (x, y, 20) looking along +z: radius 6, a 60 degree cone for
    // a spot light, high shadow quality with no lowering by distance.
    EnvironmentLight& AddLight(int32_t type, int32_t mobility, float x = 0.0f, float y = 0.0f) {
        auto light = std::make_unique<EnvironmentLight>();
        EnvLightDesc& desc = light->mDesc;
        desc.mType = type;
        desc.mMobility = mobility;
        desc.mRadius = 6.0f;
        desc.mSpotAngleOuter = kThirdTurn;
        desc.mSpotAngleInner = 0.5f;
        desc.mWorldTransform.mTrans = Vector3(x, y, 20.0f);
        desc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        desc.mIntensity = 1.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mVisibleThresholdScale = 1.0f;
        desc.mGroups = 1;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        desc.mShadowType = eLightEnvShadowType_PerLight;
        desc.mShadowQuality = 2;
        desc.mShadowMapQualityDistanceScale = 0.0f;
        mManager->AddEnvironmentLight(light.get());
        light->mpLightManager = mManager.get();
        mLights.push_back(std::move(light));
        return *mLights.back();
    }

    // A caster of group 1 with no tile: a sphere of radius 0.5 at position.
    void AddCaster(const Vector3& position, uint64_t staticKey, uint64_t dynamicKey, uint32_t flags) {
        ShadowCasterEntry caster;
        caster.mStaticKey = staticKey;
        caster.mDynamicKey = dynamicKey;
        caster.mObjectIndex = static_cast<uint32_t>(mCasters.size());
        caster.mTileIndex = 0;
        caster.mLightGroupMask = 1;
        caster.mShadowFlags = flags;
        caster.mSphere = Sphere(position, 0.5f);
        caster.mShadowDistanceScale = 1.0f;
        caster.mShadowImportance = 1.0f;
        mCasters.push_back(caster);
    }

    // One frame at quality: the atlas brought to its description, a camera view with its main
    // opaque pass, the shadow view and the casters in the record, both light steps. The record
    // and the frame live until the next frame.
    LightFrameContext& RunFrame(int32_t quality) {
        MakeFrame(64, 32);
        mpFrame->Begin();
        mRecord = LightFrameContext();
        mRecord.SetQuality(quality);
        mRecord.mShadowAtlasDesc = mAtlas;
        mRecord.mShadowAtlasTarget = ShadowAtlas::Update(*mpRegistry, mpContext, mAtlas);
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        description.mpCullingData = RenderAddCameraCullingView(*mpFrame, &mCamera, 0.0f, 0);
        RenderSceneView* view = mpFrame->AppendView(*mpView->GetRenderScene(), description);
        EXPECT_NE(view, nullptr);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        pass.mWidth = 64;
        pass.mHeight = 32;
        EXPECT_NE(view->AddPass(pass), nullptr);
        RenderSceneViewDescription shadow;
        shadow.mpCamera = &mCamera;
        mpShadowView = mpFrame->AppendView(*mpView->GetRenderScene(), shadow);
        EXPECT_NE(mpShadowView, nullptr);

        mInputs = LightFrameInputs();
        mInputs.mpHeap = &mpFrame->GetHeap();
        mInputs.mpContext = mpContext;
        mInputs.mpRenderScene = view->GetRenderScene();
        mInputs.mpCamera = &mCamera;
        mInputs.mpMainView = view;
        mInputs.mpRegistry = mpRegistry.get();
        mManager->BuildFrame(mRecord, mInputs);
        // What the casters' collection leaves in the record.
        mRecord.mpShadowView = mpShadowView;
        mRecord.mpShadowCasters = mCasters.data();
        mRecord.mShadowCasterCount = static_cast<uint32_t>(mCasters.size());
        mViewLists.assign(mCasters.size(), ShadowViewList());
        mRecord.mpShadowViewLists = mViewLists.data();
        mRecord.mShadowViewListCount = static_cast<uint32_t>(mViewLists.size());
        if (mBeforeFinish) {
            mBeforeFinish(mRecord);
        }
        if (mbMeasure) {
            EngineHeap::BeginPeakMeasure();
        }
        mManager->FinishFrame(mRecord, mInputs);
        if (mbMeasure) {
            mAllocations += EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
        }
        return mRecord;
    }

    std::vector<std::string> Tree() const {
        std::vector<std::string> out;
        Dump(*mpShadowView, out);
        return out;
    }

    // The visible light of light, or null.
    VisibleLight* Visible(const EnvironmentLight& light) {
        for (uint32_t m = 0; m < mRecord.mVisibleCount; ++m) {
            if (mRecord.mpVisibleLights[m].mpLight == &light) {
                return &mRecord.mpVisibleLights[m];
            }
        }
        return nullptr;
    }

    const char* TargetName(int32_t id) const {
        const char* name = mpRegistry->GetRenderTargetName(id);
        return name != nullptr ? name : "";
    }

    // The "Make EVSM" program of effect with features, as the frame asks for it.
    K4EffectCacheProgram* Program(int32_t effect, uint64_t features) const {
        return PostStageProgram(*mpShadowView, effect, "EVSM", features);
    }

    Camera mCamera;
    ShadowAtlasDesc mAtlas;
    std::vector<std::unique_ptr<EnvironmentLight>> mLights;
    std::unique_ptr<LightManager> mManager;
    std::vector<ShadowCasterEntry> mCasters;
    std::vector<ShadowViewList> mViewLists;
    LightFrameContext mRecord;
    LightFrameInputs mInputs;
    RenderSceneView* mpShadowView = nullptr;
    // Run on the record between the two light steps (what other steps of the frame leave there).
    std::function<void(LightFrameContext&)> mBeforeFinish;
    // Count the general heap's allocations of the finishing step.
    bool mbMeasure = false;
    int64_t mAllocations = 0;
};

// A stationary spot light at quality 0, over four frames. Its area pi (6 tan 30)^2 = 12 pi wants
// sqrt(12 pi) x 64 = 393 texels: a quarter of a 1024 layer, 512 texels at (0, 0) of layer 0.
// 1. A new map: the static caster into the light's own kept map ("StaticShadowMap"), the dynamic
//    one into a map of the frame, both converted into the atlas rectangle ("Make EVSM" reading
//    two maps, 512 x 512 threads); the cache keeps both keys.
// 2. Nothing changed: the map is kept, nothing is drawn, the light still counts as shadowed.
// 3. The dynamic caster is another one: only the dynamic map is drawn, and converted over the
//    kept static map.
// 4. The static caster is gone: its kept map goes, the dynamic one alone is converted.
TEST_F(EnvLightShadowMapsTest, ASpotLightsMapIsDrawnWhenItsCastersChangeAndConvertedIntoTheAtlas) {
    EnvironmentLight& light = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary);
    AddCaster({0, 0, 24}, 0x11, 0x911, kStatic);
    AddCaster({0, 1, 24}, 0x12, 0x912, 0);

    // 1.
    LightFrameContext& first = RunFrame(0);
    ASSERT_EQ(first.mVisibleCount, 1u);
    StaticShadowCache* cache = first.mpVisibleLights[0].mpStaticCache;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(first.mpVisibleLights[0].mShadowRenderReason, 3u);
    EXPECT_EQ(first.mShadowMapList, 0);
    EXPECT_EQ(first.mShadowedLightCount, 1u);
    EXPECT_EQ(first.mShadowCost, 4u);
    EXPECT_EQ(first.mShadowViewCount, 1u);
    EXPECT_EQ(cache->mResolution, 512u);
    EXPECT_EQ(cache->mSlot.GetLayer(), 0u);
    EXPECT_EQ(cache->mSlot.GetLevel(), 1u);
    EXPECT_EQ(cache->mLastUpdateFrame, ShadowAtlas::GetFrameCounter());
    ASSERT_EQ(cache->mStaticCasterKeys.GetSize(), 1);
    EXPECT_EQ(cache->mStaticCasterKeys[0], kView0 | 0x11);
    ASSERT_EQ(cache->mDynamicCasterKeys.GetSize(), 1);
    EXPECT_EQ(cache->mDynamicCasterKeys[0], kView0 | 0x912);
    ASSERT_NE(cache->mpStaticShadowTexture, nullptr);
    const std::vector<std::string> drawn = {
        "view EnvLight Static Shadow View  0",
        "  pass ShadowMap",
        "view EnvLight Dynamic Shadow View  0",
        "  pass ShadowMap",
        "view Convert Cached EVSM ",
        "  pass Make EVSM",
    };
    EXPECT_EQ(Tree(), drawn);
    // Each face draws its casters: the casters' view lists name the face views.
    std::vector<const RenderSceneView*> staticView;
    std::vector<const RenderSceneView*> dynamicView;
    FindViews(*mpShadowView, "EnvLight Static Shadow View  0", staticView);
    FindViews(*mpShadowView, "EnvLight Dynamic Shadow View  0", dynamicView);
    ASSERT_EQ(staticView.size(), 1u);
    ASSERT_EQ(dynamicView.size(), 1u);
    for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(mViewLists[c].mFirstCount, 1) << c;
        EXPECT_EQ(mViewLists[c].mpFirst->mEntries[0].mpViewOrPass, c == 0 ? staticView[0] : dynamicView[0]);
        EXPECT_NE(mViewLists[c].mpFirst->mEntries[0].mpCullNode, nullptr);
    }
    // The faces clear and draw the maps' depth: the kept map under its texture's target, the
    // dynamic one into "Dynamic ShadowMap", 512 square.
    const RenderPass* staticPass = FirstPass(staticView[0]);
    const RenderPass* dynamicPass = FirstPass(dynamicView[0]);
    ASSERT_TRUE(staticPass != nullptr && dynamicPass != nullptr);
    EXPECT_EQ(staticPass->GetPassId(), eRenderPass_ShadowMap);
    EXPECT_TRUE(staticPass->GetDescription().mbClearDepth);
    EXPECT_TRUE(dynamicPass->GetDescription().mbClearDepth);
    const int32_t staticTarget = staticPass->GetDescription().mTargets.mDepth.mId;
    const int32_t dynamicTarget = dynamicPass->GetDescription().mTargets.mDepth.mId;
    EXPECT_EQ(mpRegistry->GetRenderTargetTexture(staticTarget), cache->mpStaticShadowTexture);
    EXPECT_STREQ(TargetName(staticTarget), "Static ShadowMap ");
    EXPECT_STREQ(TargetName(dynamicTarget), "Dynamic ShadowMap ");
    RenderTargetDescription dynamicDesc;
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(dynamicDesc, dynamicTarget));
    EXPECT_EQ(dynamicDesc.mWidth, 512);
    EXPECT_EQ(dynamicDesc.mHeight, 512);
    EXPECT_EQ(dynamicDesc.mFormat, ShadowAtlas::kDepthFormat);
    EXPECT_EQ(dynamicPass->GetWidth(), 512);
    // "Make EVSM": the linear program without blur reading both maps, dynamic first, writing
    // layer 0 of the atlas; its constants place the rectangle (scale 0.5, offset 0) and say 512.
    std::vector<const RenderSceneView*> convert;
    FindViews(*mpShadowView, "Convert Cached EVSM ", convert);
    ASSERT_EQ(convert.size(), 1u);
    const RenderPass* evsm = FirstPass(convert[0]);
    ASSERT_NE(evsm, nullptr);
    ASSERT_EQ(evsm->GetDrawList().mDispatchCount, 1);
    const RenderDispatch& dispatch = *evsm->GetDrawList().mpDispatches;
    EXPECT_EQ(dispatch.mpProgram,
              Program(eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0, kAtlasLayer | kTwoInputs));
    EXPECT_EQ(dispatch.mWorkSize[0], 512u);
    EXPECT_EQ(dispatch.mWorkSize[1], 512u);
    EXPECT_EQ(dispatch.mWorkSize[2], 1u);
    const Binding dynamicInput = BindingOf(dispatch.mParameters, eEffectParameter_Sampler_sPostInput0);
    EXPECT_EQ(dynamicInput.mKind, eEffectBinding_RenderTexture);
    EXPECT_EQ(dynamicInput.mSecond, static_cast<uint64_t>(dynamicTarget));
    const Binding staticInput = BindingOf(dispatch.mParameters, eEffectParameter_Sampler_sPostInput1);
    EXPECT_EQ(staticInput.mKind, eEffectBinding_Texture);
    EXPECT_EQ(staticInput.mSecond, reinterpret_cast<uint64_t>(cache->mpStaticShadowTexture));
    const Binding output = BindingOf(dispatch.mParameters, eEffectParameter_Sampler_sPostOutput0);
    EXPECT_EQ(output.mKind, eEffectBinding_WritableRenderTexture);
    EXPECT_EQ(output.mSecond, static_cast<uint64_t>(first.mShadowAtlasTarget));
    EXPECT_EQ(output.mFirst, uint64_t{1} << 16) << "layer 0, one slice";
    const Binding constants = BindingOf(dispatch.mParameters, eEffectParameter_BufferShadow);
    ASSERT_EQ(constants.mKind, eEffectBinding_CPUConstants);
    const auto* words = reinterpret_cast<const uint32_t*>(constants.mFirst);
    EXPECT_EQ(WordFloat(words[96]), 0.5f);
    EXPECT_EQ(WordFloat(words[97]), 0.5f);
    EXPECT_EQ(WordFloat(words[98]), 0.0f);
    EXPECT_EQ(WordFloat(words[99]), 0.0f);
    EXPECT_EQ(WordFloat(words[148]), 512.0f);
    EXPECT_EQ(evsm->GetDescription().mWidth, 1024);
    EXPECT_EQ(evsm->GetViewport().mWidth, 512);
    // The lit draws read the atlas through the view's set.
    const Binding atlas = BindingOf(first.mParameters, eEffectParameter_Sampler_sEVSMShadow0);
    EXPECT_EQ(atlas.mKind, eEffectBinding_RenderTexture);
    EXPECT_EQ(atlas.mSecond, static_cast<uint64_t>(first.mShadowAtlasTarget));
    // The per-light table: atlas layer 0, no gobo or shadow layer, no ambient occlusion (a
    // shadowed light of automatic participation); placement (0, 0) and 4 units less one.
    ASSERT_NE(first.mpLightDataWords, nullptr);
    EXPECT_EQ(first.mpLightDataWords[LightShaderData::kShadowViewportArray], 0x00FFFF00u);
    EXPECT_EQ(first.mpLightDataWords[LightShaderData::kShadowViewportArray + 1], 3u << 6);

    // 2.
    LightFrameContext& second = RunFrame(0);
    ASSERT_EQ(second.mVisibleCount, 1u);
    EXPECT_EQ(second.mpVisibleLights[0].mShadowRenderReason, 0u);
    EXPECT_EQ(second.mShadowMapList, -1);
    EXPECT_EQ(second.mShadowedLightCount, 1u);
    EXPECT_EQ(second.mShadowViewCount, 0u);
    EXPECT_TRUE(Tree().empty());
    EXPECT_EQ(second.mpLightDataWords[LightShaderData::kShadowViewportArray], 0x00FFFF00u);
    EXPECT_EQ(cache->mUnchangedFrames, 1u);

    // 3.
    mCasters[1].mDynamicKey = 0x922;
    LightFrameContext& third = RunFrame(0);
    EXPECT_EQ(third.mpVisibleLights[0].mShadowRenderReason, 2u);
    const std::vector<std::string> dynamicOnly = {"view EnvLight Dynamic Shadow View  0", "  pass ShadowMap",
                                                  "view Convert Cached EVSM ", "  pass Make EVSM"};
    EXPECT_EQ(Tree(), dynamicOnly);
    EXPECT_EQ(cache->mDynamicCasterKeys[0], kView0 | 0x922);
    convert.clear();
    FindViews(*mpShadowView, "Convert Cached EVSM ", convert);
    ASSERT_EQ(convert.size(), 1u);
    const RenderDispatch& overStatic = *FirstPass(convert[0])->GetDrawList().mpDispatches;
    EXPECT_EQ(BindingOf(overStatic.mParameters, eEffectParameter_Sampler_sPostInput1).mSecond,
              reinterpret_cast<uint64_t>(cache->mpStaticShadowTexture));

    // 4.
    mCasters[0].mLightGroupMask = 2;
    LightFrameContext& fourth = RunFrame(0);
    EXPECT_EQ(fourth.mpVisibleLights[0].mShadowRenderReason, 2u);
    EXPECT_EQ(Tree(), dynamicOnly);
    EXPECT_EQ(cache->mpStaticShadowTexture, nullptr);
    EXPECT_TRUE(cache->mStaticCasterKeys.IsEmpty());
    convert.clear();
    FindViews(*mpShadowView, "Convert Cached EVSM ", convert);
    ASSERT_EQ(convert.size(), 1u);
    const RenderDispatch& alone = *FirstPass(convert[0])->GetDrawList().mpDispatches;
    EXPECT_EQ(alone.mpProgram, Program(eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0, kAtlasLayer));
    EXPECT_EQ(BindingOf(alone.mParameters, eEffectParameter_Sampler_sPostInput1).mKind, -1);
    (void)light;
}

// A point light's map is drawn through its four tetrahedral faces under a "Master" view: each
// face takes its half of the map (face 0 the second half in v, 1 the first, 2 the second half in
// u, 3 the first) with its three clip planes, its cull view holding the frustum's six planes
// and the three; only face 0 clears. The light's table entry carries its map.
TEST_F(EnvLightShadowMapsTest, APointLightDrawsItsFourFacesIntoTheirHalvesOfTheMap) {
    EnvironmentLight& light = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable);
    AddCaster({0, -3, 20}, 0x11, 0x911, 0);
    LightFrameContext& record = RunFrame(0);
    ASSERT_EQ(record.mVisibleCount, 1u);
    VisibleLight* visible = Visible(light);
    ASSERT_NE(visible, nullptr);
    // 4 pi 36 wants sqrt(144 pi) x 64 = 1361 texels: a whole layer.
    ASSERT_NE(visible->mpStaticCache, nullptr);
    EXPECT_EQ(visible->mpStaticCache->mResolution, 1024u);
    std::vector<const RenderSceneView*> master;
    FindViews(*mpShadowView, "Master EnvLight Dynamic Shadow View ", master);
    ASSERT_EQ(master.size(), 1u);
    const struct {
        float mScale[2];
        float mOffset[2];
    } halves[4] = {{{1.0f, 0.5f}, {0.0f, 0.5f}},
                   {{1.0f, 0.5f}, {0.0f, 0.0f}},
                   {{0.5f, 1.0f}, {0.5f, 0.0f}},
                   {{0.5f, 1.0f}, {0.0f, 0.0f}}};
    int32_t target = -1;
    uint32_t faceViewsOfCaster = 0;
    for (int32_t face = 0; face < 4; ++face) {
        SCOPED_TRACE(face);
        std::vector<const RenderSceneView*> views;
        FindViews(*master[0], "EnvLight Dynamic Shadow View  " + std::to_string(face), views);
        ASSERT_EQ(views.size(), 1u);
        const RenderSceneViewDescription& description = views[0]->GetDescription();
        EXPECT_EQ(description.mViewportScale.x, halves[face].mScale[0]);
        EXPECT_EQ(description.mViewportScale.y, halves[face].mScale[1]);
        EXPECT_EQ(description.mViewportOffset.x, halves[face].mOffset[0]);
        EXPECT_EQ(description.mViewportOffset.y, halves[face].mOffset[1]);
        EXPECT_EQ(description.mClipPlaneCount, 3);
        EXPECT_EQ(description.mpCamera, &visible->mpShadowCameras[face]);
        ASSERT_EQ(description.mpCullingData, visible->mpShadowFaceViews[face]);
        EXPECT_EQ(description.mpCullingData->GetDesc().mPlaneCount, 9);
        const RenderPass* pass = FirstPass(views[0]);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->GetDescription().mbClearDepth, face == 0);
        target = face == 0 ? pass->GetDescription().mTargets.mDepth.mId : target;
        EXPECT_EQ(pass->GetDescription().mTargets.mDepth.mId, target);
        mViewLists[0].ForEach([&](const ShadowViewEntry& entry) {
            faceViewsOfCaster += entry.mpViewOrPass == views[0] ? 1u : 0u;
        });
    }
    // The caster below the light is in at least one face, and its key names them all.
    const uint64_t key = visible->mpStaticCache->mDynamicCasterKeys[0];
    EXPECT_GE(faceViewsOfCaster, 1u);
    uint32_t bits = 0;
    for (int32_t face = 0; face < 4; ++face) {
        bits += (key >> (58 + face) & 1u) != 0 ? 1u : 0u;
    }
    EXPECT_EQ(bits, faceViewsOfCaster);
    // The table: layer 0 (a whole layer: placement 8 units less one) and the third columns of
    // the four face matrices.
    const uint32_t* words = record.mpLightDataWords;
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words[LightShaderData::kShadowViewportArray] & 0xFF, 0u);
    EXPECT_EQ(words[LightShaderData::kShadowViewportArray + 1] & 0xFFFF, 7u << 6);
    for (int32_t face = 0; face < 4; ++face) {
        const uint32_t packed = words[LightShaderData::kShadowMatrixArray + static_cast<uint32_t>(face) * 2];
        EXPECT_NEAR(HalfToFloat(static_cast<uint16_t>(packed)), visible->mShadowMatrices[face](0, 2), 1e-3f);
    }
}

// "LightEnv Shadow Max Updates" 0 lets only forced maps through: two new maps both are drawn
// (forced past the budget, which stays 0); when both lights' casters then change, neither is;
// with a budget of 1 the stalest by priority, the one covering more of the screen, is.
TEST_F(EnvLightShadowMapsTest, TheBudgetPassesForcedMapsAndTakesTheStalestOthers) {
    SetSceneKey<int32_t>("LightEnv Shadow Max Updates", 0);
    EnvironmentLight& near = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, -3.0f);
    EnvironmentLight& far = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, 3.0f);
    far.mDesc.mWorldTransform.mTrans.z = 60.0f;
    AddCaster({-3, 0, 24}, 0x11, 0x911, 0);
    AddCaster({3, 0, 64}, 0x12, 0x912, 0);
    const auto converted = [&] {
        std::vector<const RenderSceneView*> views;
        FindViews(*mpShadowView, "Convert Cached EVSM ", views);
        return views.size();
    };

    LightFrameContext& first = RunFrame(0);
    ASSERT_EQ(first.mVisibleCount, 2u);
    EXPECT_EQ(converted(), 2u);
    EXPECT_EQ(first.mShadowUpdateBudget, 0);
    const VisibleLight* nearLight = Visible(near);
    const VisibleLight* farLight = Visible(far);
    ASSERT_TRUE(nearLight != nullptr && farLight != nullptr);
    ASSERT_GT(nearLight->mCoverage, farLight->mCoverage);
    StaticShadowCache* nearCache = nearLight->mpStaticCache;
    StaticShadowCache* farCache = farLight->mpStaticCache;
    const uint32_t drawnFrame = ShadowAtlas::GetFrameCounter();

    mCasters[0].mDynamicKey = 0x921;
    mCasters[1].mDynamicKey = 0x922;
    LightFrameContext& second = RunFrame(0);
    EXPECT_GE(second.mShadowMapList, 0) << "both are listed";
    EXPECT_EQ(converted(), 0u);
    EXPECT_EQ(nearCache->mLastUpdateFrame, drawnFrame);
    EXPECT_EQ(farCache->mLastUpdateFrame, drawnFrame);

    SetSceneKey<int32_t>("LightEnv Shadow Max Updates", 1);
    RunFrame(0);
    EXPECT_EQ(converted(), 1u);
    EXPECT_EQ(mRecord.mShadowUpdateBudget, 0);
    EXPECT_EQ(nearCache->mLastUpdateFrame, ShadowAtlas::GetFrameCounter());
    EXPECT_EQ(farCache->mLastUpdateFrame, drawnFrame);
}

// At quality 1 the maps are depth in the atlas itself: a stationary light keeps its static
// casters' map and copies it into its rectangle before the dynamic casters draw over it (the
// faces then do not clear); a static light draws its static casters straight into the atlas;
// nothing is converted.
TEST_F(EnvLightShadowMapsTest, AtQualityOneTheMapsAreDrawnIntoTheAtlasOverTheKeptStaticMap) {
    mAtlas.mFormat = ShadowAtlas::kDepthFormat;
    EnvironmentLight& stationary = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, -3.0f);
    AddCaster({-3, 0, 24}, 0x11, 0x911, kStatic);
    AddCaster({-3, 1, 24}, 0x12, 0x912, 0);
    RunFrame(1);
    const VisibleLight* light = Visible(stationary);
    ASSERT_NE(light, nullptr);
    const StaticShadowCache* cache = light->mpStaticCache;
    ASSERT_TRUE(cache != nullptr && cache->mpStaticShadowTexture != nullptr);
    // Quality 1 asks for a whole layer.
    EXPECT_EQ(cache->mResolution, 1024u);
    const std::vector<std::string> drawn = {
        "view EnvLight Static Shadow View  0",
        "  pass ShadowMap",
        "pass Static Shadow Copy EnvLight Dynamic Shadow View ",
        "view EnvLight Dynamic Shadow View  0",
        "  pass ShadowMap",
    };
    EXPECT_EQ(Tree(), drawn);
    const RenderPass* copy = nullptr;
    for (const RenderViewChild* child = mpShadowView->GetFirstChild(); child != nullptr;
         child = child->mpNext) {
        if (child->mClass == RenderViewChild::ePass) {
            copy = static_cast<const RenderPass*>(child);
        }
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetDescription().mTargets.mDepth.mId, mRecord.mShadowAtlasTarget);
    EXPECT_EQ(copy->GetDrawList().mDrawCount, 1);
    EXPECT_EQ(
        BindingOf(copy->GetDrawList().mpDraws->mParameters, eEffectParameter_Sampler_sPostInput0).mSecond,
        reinterpret_cast<uint64_t>(cache->mpStaticShadowTexture));
    std::vector<const RenderSceneView*> dynamicView;
    FindViews(*mpShadowView, "EnvLight Dynamic Shadow View  0", dynamicView);
    ASSERT_EQ(dynamicView.size(), 1u);
    const RenderPass* face = FirstPass(dynamicView[0]);
    EXPECT_EQ(face->GetDescription().mTargets.mDepth.mId, mRecord.mShadowAtlasTarget);
    EXPECT_EQ(face->GetDescription().mTargets.mDepth.mSlice, static_cast<int32_t>(cache->mSlot.GetLayer()));
    EXPECT_FALSE(face->GetDescription().mbClearDepth);

    // A static light: its static casters straight into its atlas layer, no kept map.
    mLights.clear();
    mManager = std::make_unique<LightManager>(mpScene);
    EnvironmentLight& fixed = AddLight(eLightEnvType_Spot, eLightEnvMobility_Static, -3.0f);
    RunFrame(1);
    const VisibleLight* fixedLight = Visible(fixed);
    ASSERT_NE(fixedLight, nullptr);
    EXPECT_EQ(fixedLight->mpStaticCache->mpStaticShadowTexture, nullptr);
    const std::vector<std::string> fixedDrawn = {"view EnvLight Static Shadow View  0", "  pass ShadowMap"};
    EXPECT_EQ(Tree(), fixedDrawn);
    std::vector<const RenderSceneView*> staticView;
    FindViews(*mpShadowView, "EnvLight Static Shadow View  0", staticView);
    ASSERT_EQ(staticView.size(), 1u);
    EXPECT_EQ(FirstPass(staticView[0])->GetDescription().mTargets.mDepth.mId, mRecord.mShadowAtlasTarget);
}

// Softness changes a light's filter radius, 1 x 0.5 x 512 / sqrt(12 pi) = 41.7 texels: its cache
// is reset and its map made again as a new one (forced), converted with the 9 x 9 blur.
TEST_F(EnvLightShadowMapsTest, ANewSoftnessResetsTheCacheAndBlursTheMoments) {
    EnvironmentLight& light = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary);
    AddCaster({0, 0, 24}, 0x11, 0x911, kStatic);
    RunFrame(0);
    RunFrame(0);
    ASSERT_EQ(mRecord.mVisibleCount, 1u);
    EXPECT_EQ(mRecord.mpVisibleLights[0].mShadowRenderReason, 0u);
    light.mDesc.mShadowSoftness = 1.0f;
    RunFrame(0);
    const VisibleLight* visible = Visible(light);
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->mShadowRenderReason, 3u);
    EXPECT_NEAR(visible->mpStaticCache->mFilterRadius, 256.0f / std::sqrt(12.0f * 3.14159265f), 1e-3f);
    EXPECT_EQ(visible->mpStaticCache->mUnchangedFrames, 0u);
    std::vector<const RenderSceneView*> convert;
    FindViews(*mpShadowView, "Convert Cached EVSM ", convert);
    ASSERT_EQ(convert.size(), 1u);
    EXPECT_EQ(FirstPass(convert[0])->GetDrawList().mpDispatches->mpProgram,
              Program(eEffectType_CS_EnvLightMakeEVSM_Linear_Blur9x9, kAtlasLayer));
    // The static caster was drawn again into a new kept map.
    std::vector<const RenderSceneView*> staticView;
    FindViews(*mpShadowView, "EnvLight Static Shadow View  0", staticView);
    EXPECT_EQ(staticView.size(), 1u);
}

// At quality 2 no light has an atlas slot: the deferred passes apply the shadows of the lights
// listed with a shadow layer. Four overlapping spot lights of group 1 take layers 0, 1 and 2;
// layer 3 is the key light's (its group mask has group 1), so the fourth gets none and is not
// listed. A light whose shadow layer comes baked (a stationary light) keeps it.
TEST_F(EnvLightShadowMapsTest, AtQualityTwoOverlappingLightsTakeFreeShadowLayers) {
    for (int32_t i = 0; i < 4; ++i) {
        AddLight(eLightEnvType_Spot, eLightEnvMobility_Moveable, static_cast<float>(i) * 0.1f);
    }
    AddCaster({0, 0, 24}, 0x11, 0x911, 0);
    // The key light's layer, as the key lights' collection marks it.
    mBeforeFinish = [](LightFrameContext& record) { record.mShadowLayers[3].mGroupMask = 1; };
    RunFrame(2);
    ASSERT_EQ(mRecord.mVisibleCount, 4u);
    std::vector<int32_t> layers;
    for (uint32_t m = 0; m < 4; ++m) {
        layers.push_back(mRecord.mpVisibleLights[m].mShadowLayer);
        EXPECT_FALSE(mRecord.mpVisibleLights[m].mpStaticCache->mSlot.HasLayer());
    }
    const std::vector<int32_t> expected = {0, 1, 2, -1};
    EXPECT_EQ(layers, expected);
    EXPECT_EQ(mRecord.mShadowCasterLightCount, 3u);
    EXPECT_EQ(mRecord.mShadowMapList, -1);
    EXPECT_TRUE(Tree().empty());

    // A stationary light with a baked layer 2 for the lighting mode keeps it.
    mBeforeFinish = nullptr;
    mLights.clear();
    mManager = std::make_unique<LightManager>(mpScene);
    EnvironmentLight& baked = AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary);
    baked.mInternalData.mEntryForQuality[2].mShadowLayer = 2;
    RunFrame(2);
    ASSERT_EQ(mRecord.mVisibleCount, 1u);
    EXPECT_EQ(mRecord.mpVisibleLights[0].mShadowLayer, 2);
    EXPECT_EQ(mRecord.mShadowLayers[2].mFirstLight, 0);
    EXPECT_EQ(mRecord.mShadowCasterLightCount, 1u);
}

// Steady frames that draw maps again every frame (a caster that changes every frame reaches a
// spot and a point light, one with a kept static map) take nothing from the general heap once
// the first frames made the lights' caches, key lists and scratch.
TEST_F(EnvLightShadowMapsTest, SteadyFramesRedrawingMapsAllocateNothingOnTheGeneralHeap) {
    AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary, -3.0f);
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 3.0f);
    AddCaster({-3, 0, 24}, 0x11, 0x911, kStatic);
    AddCaster({-3, 1, 24}, 0x12, 0x912, 0x100000u);
    AddCaster({3, -3, 20}, 0x13, 0x913, 0x100000u);
    for (int32_t f = 0; f < 3; ++f) {
        RunFrame(0);
    }
    // The programs those frames asked for are made on the job threads; on a busy machine one
    // could still be in the making when the measured frames run, and its blocks count too.
    K4EffectCache::Get()->WaitForPendingJobs();
    mbMeasure = true;
    uint32_t drawn = 0;
    for (int32_t f = 0; f < 5; ++f) {
        drawn += RunFrame(0).mShadowViewCount;
    }
    EXPECT_EQ(mAllocations, 0);
    EXPECT_EQ(drawn, 10u);
}

// Without shadows (the lights issue's switch off) lights keep no cache, get no map and no view.
TEST_F(EnvLightShadowMapsTest, WithoutShadowsNoLightGetsAMap) {
    LightManager::SetShadowsEnabledForTest(false);
    AddLight(eLightEnvType_Spot, eLightEnvMobility_Stationary);
    AddCaster({0, 0, 24}, 0x11, 0x911, kStatic);
    LightFrameContext& record = RunFrame(0);
    ASSERT_EQ(record.mVisibleCount, 1u);
    EXPECT_EQ(record.mpVisibleLights[0].mpStaticCache, nullptr);
    EXPECT_EQ(record.mpVisibleLights[0].mpShadowCameras, nullptr);
    EXPECT_EQ(record.mShadowMapList, -1);
    EXPECT_EQ(record.mShadowedLightCount, 0u);
    EXPECT_TRUE(Tree().empty());
    EXPECT_EQ(record.mpLightDataWords[LightShaderData::kShadowViewportArray] & 0xFF, 255u);
}

// The pieces the cascades and the deferred passes take: a cascade's view into its whole atlas
// layer drawing the dynamic-new casters its bit names (cascade 1: bit 59), and a map of the
// frame of the asked size drawing them all, none without such casters.
TEST_F(EnvLightShadowMapsTest, CascadeViewsAndMapsOfTheFrameDrawTheirDynamicCasters) {
    AddCaster({0, 0, 24}, 0x11, 0x911, 0);
    AddCaster({0, 0, 24}, 0x12, 0x912, 0);
    RunFrame(1);
    ShadowAtlasSlot slot;
    ASSERT_TRUE(slot.AllocateLayer(1));
    std::vector<ShadowCasterListEntry> entries(2);
    entries[0].mKey = (uint64_t{1} << 59) | 1;
    entries[0].mListIndex = 0;
    entries[1].mKey = (uint64_t{1} << 58) | 2;
    entries[1].mListIndex = 1;
    ShadowCasterLists lists;
    lists.mpEntries[ShadowCasterLists::eDynamicNew] = entries.data();
    lists.mCounts[ShadowCasterLists::eDynamicNew] = 2;
    RenderSceneView* cascade = LightManager::AddCascadeShadowView(mRecord, mInputs, *mpShadowView, &mCamera,
                                                                  nullptr, lists, 1, slot, "Sun");
    ASSERT_NE(cascade, nullptr);
    EXPECT_STREQ(cascade->GetName(), "EnvLight Shadow View Sun 0");
    EXPECT_EQ(cascade->GetKind(), 1);
    const RenderPass* pass = FirstPass(cascade);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->GetDescription().mTargets.mDepth.mId, mRecord.mShadowAtlasTarget);
    EXPECT_EQ(pass->GetDescription().mTargets.mDepth.mSlice, 1);
    EXPECT_EQ(mViewLists[0].mFirstCount, 1);
    EXPECT_EQ(mViewLists[0].mpFirst->mEntries[0].mpViewOrPass, cascade);
    EXPECT_EQ(mViewLists[1].mFirstCount, 0);

    const int32_t target = LightManager::AddTransientShadowMap(mRecord, mInputs, *mpShadowView, &mCamera,
                                                               nullptr, lists, 256, "Sun");
    ASSERT_GE(target, 0);
    EXPECT_STREQ(TargetName(target), "ShadowMap Sun");
    RenderTargetDescription desc;
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(desc, target));
    EXPECT_EQ(desc.mWidth, 256);
    EXPECT_EQ(desc.mFormat, ShadowAtlas::kDepthFormat);
    EXPECT_EQ(mViewLists[1].mFirstCount, 1) << "its view 0 is the map's one view";
    EXPECT_EQ(mViewLists[0].mFirstCount, 1);
    lists.mCounts[ShadowCasterLists::eDynamicNew] = 0;
    EXPECT_EQ(LightManager::AddTransientShadowMap(mRecord, mInputs, *mpShadowView, &mCamera, nullptr, lists,
                                                  256, "Sun"),
              -1);
}

// A map into a slot of part of a layer clears only the slot's rectangle, so the other slots of
// the layer keep their maps; a map over the whole layer clears all of it. A transient map's
// point-light faces draw into one map, the first face clearing it.
TEST_F(EnvLightShadowMapsTest, AMapIntoASlotClearsOnlyTheSlot) {
    AddCaster({0, 0, 24}, 0x11, 0x911, 0);
    RunFrame(1);
    std::vector<ShadowCasterListEntry> entries(1);
    entries[0].mKey = (uint64_t{0xF} << 58) | 1;
    entries[0].mListIndex = 0;
    ShadowCasterLists lists;
    lists.mpEntries[ShadowCasterLists::eDynamicNew] = entries.data();
    lists.mCounts[ShadowCasterLists::eDynamicNew] = 1;
    ShadowAtlasSlot quarter;
    ASSERT_GT(quarter.AllocateLevel(1), 0u);
    ShadowAtlasSlot whole;
    ASSERT_TRUE(whole.AllocateLayer(2));
    struct Case {
        const char* mpWhat;
        const ShadowAtlasSlot* mpSlot;
        bool mbRegion;
    };
    for (const Case& c :
         {Case{"a quarter of a layer", &quarter, true}, Case{"a whole layer", &whole, false}}) {
        SCOPED_TRACE(c.mpWhat);
        RenderSceneView* view = LightManager::AddCascadeShadowView(mRecord, mInputs, *mpShadowView, &mCamera,
                                                                   nullptr, lists, 0, *c.mpSlot, "Sun");
        ASSERT_NE(view, nullptr);
        const RenderPassDescription& pass = FirstPass(view)->GetDescription();
        EXPECT_TRUE(pass.mbClearDepth);
        if (c.mbRegion) {
            EXPECT_EQ(pass.mClearRegionScale.x, c.mpSlot->GetUVScale());
            EXPECT_EQ(pass.mClearRegionScale.y, c.mpSlot->GetUVScale());
            EXPECT_EQ(pass.mClearRegionOffset.x, c.mpSlot->GetUVOffset().x);
            EXPECT_EQ(pass.mClearRegionOffset.y, c.mpSlot->GetUVOffset().y);
        } else {
            EXPECT_EQ(pass.mClearRegionScale.x, 0.0f) << "the whole target";
        }
    }
    Camera faces[4];
    const int32_t map = LightManager::AddTransientShadowMap(mRecord, mInputs, *mpShadowView, faces, nullptr,
                                                            lists, 256, "Lamp", 4);
    ASSERT_GE(map, 0);
    std::vector<const RenderSceneView*> views;
    for (int32_t i = 0; i < 4; ++i) {
        FindViews(*mpShadowView, ("EnvLight Shadow View Lamp " + std::to_string(i)).c_str(), views);
    }
    ASSERT_EQ(views.size(), 4u);
    for (size_t i = 0; i < views.size(); ++i) {
        const RenderPassDescription& pass = FirstPass(views[i])->GetDescription();
        EXPECT_EQ(pass.mTargets.mDepth.mId, map);
        EXPECT_EQ(pass.mbClearDepth, i == 0);
    }
}

// The light cameras: a spot light's looks along its axis (a point on it projects to the map's
// centre, one on the cone's edge to its side) from max(near clip, 0.02) to the radius; a point
// light's four face cameras at the origin with near 1 and far 100 give the start-up table's
// face matrices.
TEST_F(EnvLightShadowMapsTest, TheLightCamerasProjectAlongTheLight) {
    MakeFrame();
    EnvLightDesc spot;
    spot.mType = eLightEnvType_Spot;
    spot.mRadius = 10.0f;
    spot.mSpotAngleOuter = 1.5707963f;
    spot.mShadowNearClip = 0.0f;
    spot.mWorldTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    Matrix4 matrices[4];
    Camera* camera = NewEnvLightShadowCameras(mpFrame->GetHeap(), matrices, spot, 0.0f);
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetNearClip(), 0.02f);
    EXPECT_FLOAT_EQ(camera->GetFarClip(), 10.0f);
    const auto project = [&](const Vector3& p) {
        const Matrix4& m = matrices[0];
        const float x = p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0);
        const float y = p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1);
        const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
        return Vector2(x / w, y / w);
    };
    const Vector2 centre = project(Vector3(1.0f, 2.0f, 8.0f));
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    // 45 degrees up from the axis: the top edge of a 90 degree cone, v 0.
    const Vector2 edge = project(Vector3(1.0f, 7.0f, 8.0f));
    EXPECT_NEAR(edge.y, 0.0f, 1e-4f);

    EnvLightDesc point;
    point.mType = eLightEnvType_Point;
    point.mRadius = 100.0f;
    point.mShadowNearClip = 1.0f;
    Camera* faces = NewEnvLightShadowCameras(mpFrame->GetHeap(), matrices, point, 0.0f);
    ASSERT_NE(faces, nullptr);
    for (int32_t face = 0; face < 4; ++face) {
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(matrices[face](r, c), GetTetraFaceMatrix(face)(r, c), 1e-5f) << face << r << c;
            }
        }
    }
    EnvLightDesc key;
    key.mType = eLightEnvType_DirectionalKey;
    EXPECT_EQ(NewEnvLightShadowCameras(mpFrame->GetHeap(), matrices, key, 0.0f), nullptr);
}

} // namespace env_light_shadow_maps_test
