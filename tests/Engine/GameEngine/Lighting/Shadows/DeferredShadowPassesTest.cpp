// The deferred shadow passes on the null device, from frame records filled by hand: the mark and
// apply passes of the local lights (quality 2 and 3), of a key light's cascades (2 and 3) and of
// a key light's static and dynamic maps (1), with their names, order, quad depths, render states,
// bindings and light constants, against values worked out here from the rules: the shadow range
// (the camera's clips narrowed by the scene's distances; cascades end at 40 at most, the maps of
// quality 1 at the scene's dynamic distance), the split rule, the 0.9 fade start of a cascade and
// the 5 percent blend of the dynamic range into the static map.
//
// The view camera: near 0.5, far 100, at the origin with the identity world matrix; the casters
// lie in a box around it.
#include "GameEngine/Lighting/Shadows/DeferredShadowPasses.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Lighting/Shadows/ShadowMarkTargets.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Scene/Agent.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Lighting/Shadows/ShadowViewList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace deferred_shadow_passes_test {

namespace W = ShaderPackageWriter;

constexpr uint64_t kTile = uint64_t{1} << eEffectFeature_SHADOW_APPLY_TILE;
constexpr uint64_t kModulated = uint64_t{1} << eEffectFeature_SHADOW_APPLY_MODULATED;
constexpr uint64_t kGobo = uint64_t{1} << eEffectFeature_SHADOW_APPLY_GOBO;

// A package of one graphics program of effectType with static features at quality.
void LoadProgram(uint32_t effectType, uint64_t features, uint32_t quality) {
    W::Package package = render_object_test::MakeEmptyShadersPackage();
    render_object_test::AppendPlainProgram(package, effectType, quality, features);
    ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
}

uint32_t Field(const uint32_t* state, eRenderStateField field) {
    return RenderStateFields::GetField(state, field);
}

// The words of constant block id that the draw's parameters carry, or null.
const uint32_t* BlockOf(const RenderDraw& draw, int32_t id) {
    for (const EffectParameterSet* set = &draw.mParameters; set != nullptr; set = set->mpOlder) {
        if (set->mpGroup == nullptr) {
            continue;
        }
        if (const EffectParameterGroup::Entry* entry = set->mpGroup->FindEntry(id)) {
            return reinterpret_cast<const uint32_t*>(set->mpGroup->GetSlot(*entry).mFirst);
        }
    }
    return nullptr;
}

// The render target (or texture, as its pointer value) the draw binds to texture parameter id, or
// -1 when it binds none.
int64_t BoundOf(const RenderDraw& draw, int32_t id) {
    for (const EffectParameterSet* set = &draw.mParameters; set != nullptr; set = set->mpOlder) {
        if (set->mpGroup == nullptr) {
            continue;
        }
        if (const EffectParameterGroup::Entry* entry = set->mpGroup->FindEntry(id)) {
            return static_cast<int64_t>(set->mpGroup->GetSlot(*entry).mSecond);
        }
    }
    return -1;
}

float ShadowFloat(const uint32_t* block, int32_t word) {
    float value = 0.0f;
    std::memcpy(&value, block + word, 4);
    return value;
}

uint32_t EffectOf(const RenderDraw& draw) {
    return draw.mpProgram != nullptr && draw.mpProgram->mpEffect != nullptr
               ? draw.mpProgram->mpEffect->mEffectType
               : 0xFFFFu;
}

uint64_t FeaturesOf(const RenderDraw& draw) {
    if (draw.mpProgram == nullptr || draw.mpProgram->mpEffect == nullptr) {
        return ~uint64_t{0};
    }
    const uint32_t* key = draw.mpProgram->mpEffect->mStaticKey;
    return key[0] | (uint64_t{key[1]} << 32);
}

// What a pass of a shadow view recorded.
struct PassSeen {
    std::string mName;
    const RenderPass* mpPass = nullptr;
    const RenderDraw* mpDraw = nullptr;
};

class DeferredShadowPassesTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        // The passes ask for the programs of the record's own quality: every level's are kept.
        mSeam.mpGetSelectedQualityMask = []() -> uint32_t { return 0x1F; };
        ASSERT_TRUE(GFXBufferCache::Create());
        LightManager::SetShadowsEnabledForTest(true);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetAspectRatio(2.0f);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetWorldMatrix(Matrix4());
        mAgent = std::make_unique<Agent>(false);
        mAgent->mName = "Sun";
        mLight.mpAgent = mAgent.get();
        for (uint32_t quality = 1; quality <= 3; ++quality) {
            LoadProgram(eEffectType_FX_Null, 0, quality);
            for (uint64_t tile : {uint64_t{0}, kTile}) {
                for (uint64_t modulated : {uint64_t{0}, kModulated}) {
                    for (uint32_t effect : {eEffectType_EnvLightShadowApply_Directional,
                                            eEffectType_EnvLightShadowApply_DirectionalFade,
                                            eEffectType_EnvLightShadowApply_DirectionalBlend,
                                            eEffectType_EnvLightShadowApply_Point}) {
                        LoadProgram(effect, tile | modulated, quality);
                    }
                    for (uint64_t gobo : {uint64_t{0}, kGobo}) {
                        LoadProgram(eEffectType_EnvLightShadowApply_Spot, tile | modulated | gobo, quality);
                    }
                }
            }
            LoadProgram(eEffectType_EnvLightShadowMark_Point, 0, quality);
            LoadProgram(eEffectType_EnvLightShadowMark_Spot, 0, quality);
        }
    }
    void TearDown() override {
        SetDeferredShadowMapHooks(DeferredShadowMapHooks());
        RenderPreferenceValues::SetAntiAliasingType(7);
        mCache.reset();
        mStaticCache.reset();
        ShadowAtlas::ReleaseTexture();
        mManager.reset();
        mLight.mpAgent = nullptr;
        mAgent.reset();
        TearDownFrame();
        LightManager::ClearShadowsEnabledForTest();
        GFXBufferCache::Destroy();
        PostStageFixture::TearDown();
    }

    // The configuration's answers: quality 0 (the stage programs' own) with the shadow quality and
    // "lowreslight" or "histencilshadow" as given.
    void Configure(int32_t shadowQuality, bool lowRes = false, bool hiStencil = false) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mShadowQuality = shadowQuality;
        const uint32_t lowResBit = 1u << RenderConfig::eFeature_LowResLight;
        answers.mFeatureRow = lowRes ? answers.mFeatureRow | lowResBit : answers.mFeatureRow & ~lowResBit;
        const uint32_t hiStencilBit = 1u << RenderConfig::eFeature_HiStencilShadow;
        answers.mFeatureRow |= hiStencilBit;
        answers.mDisabledFeatures =
            hiStencil ? answers.mDisabledFeatures & ~hiStencilBit : answers.mDisabledFeatures | hiStencilBit;
        RenderConfig::SetTestAnswers(answers);
    }

    // A frame with the camera's view, its light-assignment view and the two deferred shadow views
    // under it, and a record at quality of one key light entry (for the key-light builders).
    void BeginFrame(int32_t quality) {
        MakeFrame(64, 32);
        mpFrame->Begin();
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        description.mpCullingData = RenderAddCameraCullingView(*mpFrame, &mCamera, 0.0f, 0);
        RenderSceneView* view = mpFrame->AppendView(*mpView->GetRenderScene(), description);
        ASSERT_NE(view, nullptr);
        mpMainView = view;
        mpAssignment = view->EnsureLightAssignmentView(*mpRegistry, 64, 32);
        ASSERT_NE(mpAssignment, nullptr);
        mRecord = LightFrameContext();
        mRecord.SetQuality(quality);
        mRecord.mpView = view->GetRenderScene();
        mRecord.mpDeferredShadowPass = mpAssignment->PushCopySubView(true, true, false);
        mRecord.mpDeferredModulatedShadowPass = mpAssignment->PushCopySubView(true, true, false);
        ShadowAtlas::GetDescription(mRecord.mShadowAtlasDesc, quality);
        mRecord.mShadowAtlasDesc.mSize = 512;
        mRecord.mShadowAtlasDesc.mFormat = ShadowAtlas::kDepthFormat;
        mRecord.mCasterBounds.mMin = Vector3(-60.0f, -1.0f, -120.0f);
        mRecord.mCasterBounds.mMax = Vector3(60.0f, 2.0f, 120.0f);
        mInputs = LightFrameInputs();
        mInputs.mpHeap = &mpFrame->GetHeap();
        mInputs.mpContext = mpContext;
        mInputs.mpRenderScene = view->GetRenderScene();
        mInputs.mpCamera = &mCamera;
        mInputs.mpMainView = view;
        mInputs.mpRegistry = mpRegistry.get();
        mEntry = KeyLightEntry();
        mEntry.mpLight = &mLight;
        mEntry.mDesc.mType = eLightEnvType_DirectionalKey;
        mEntry.mDesc.mShadowType = eLightEnvShadowType_PerLight;
        mEntry.mDesc.mGroups = 1;
        mEntry.mDesc.mShadowModulatedIntensity = 0.25f;
        mEntry.mDesc.mShadowDepthBias = 2.0f;
        // Turned a quarter about x: the light lies up the +y axis.
        mEntry.mDesc.mWorldTransform.mRot = Quaternion(-0.70710678f, 0.0f, 0.0f, 0.70710678f);
        mEntry.mDirection =
            Vector3::RotateByQuaternion({0.0f, 0.0f, 1.0f}, mEntry.mDesc.mWorldTransform.mRot);
        mEntry.mpCascadeCache = mCache.get();
        mRecord.mpKeyLightEntries = &mEntry;
        mRecord.mKeyLightCount = 1;
    }

    // The children of view in order: "pass <name>" or "view <name>".
    static std::vector<std::string> Children(const RenderSceneView& view) {
        std::vector<std::string> names;
        for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::ePass) {
                names.push_back(std::string("pass ") + static_cast<const RenderPass*>(child)->GetName());
            } else {
                names.push_back(std::string("view ") +
                                static_cast<const RenderSubViewLink*>(child)->mpView->GetName());
            }
        }
        return names;
    }
    static std::vector<PassSeen> Passes(const RenderSceneView& view) {
        std::vector<PassSeen> seen;
        for (const RenderPass* pass : PassesOf(view)) {
            seen.push_back({pass->GetName(), pass, pass->GetDrawList().mpDraws});
        }
        return seen;
    }
    static const RenderSceneView* SubView(const RenderSceneView& view, const std::string& name) {
        for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::eSubView &&
                name == static_cast<const RenderSubViewLink*>(child)->mpView->GetName()) {
                return static_cast<const RenderSubViewLink*>(child)->mpView;
            }
        }
        return nullptr;
    }
    static bool HasInput(const RenderPass& pass, int32_t id) {
        bool found = false;
        pass.GetInputs().ForEach([&](int32_t input) { found = found || input == id; });
        return found;
    }

    // The atlas with layers, and the key light's cascade slots on layers 0 to count - 1.
    // The frame's shadow atlas of depth: four 512-texel layers, as the record's target.
    void UpdateDepthAtlas() {
        ShadowAtlasDesc atlas;
        atlas.mFormat = ShadowAtlas::kDepthFormat;
        atlas.mSize = 512;
        atlas.mLayerCount = 4;
        atlas.mbEnabled = 1;
        mRecord.mShadowAtlasTarget = ShadowAtlas::Update(*mpRegistry, mpContext, atlas);
    }

    // Two shadowed local lights: a spot light of lamp 30 units ahead (radius 10, groups 1 and
    // 2, its kept slot in layer 1) and a point light of bulb 2 units ahead (radius 5, group 1,
    // its maps in pointLayer).
    void SetUpSpotAndPoint(VisibleLight (&lights)[2], EnvironmentLight& lamp, EnvironmentLight& bulb,
                           int32_t pointLayer) {
        VisibleLight& spot = lights[0];
        spot.mpLight = &lamp;
        spot.mDesc.mType = eLightEnvType_Spot;
        spot.mDesc.mWorldTransform.mTrans = Vector3(0.0f, 5.0f, 30.0f);
        spot.mDesc.mRadius = 10.0f;
        spot.mDesc.mSpotAngleOuter = 1.0f;
        spot.mDesc.mSpotAngleInner = 0.5f;
        spot.mDesc.mGroups = 3;
        spot.mpStaticCache = mStaticCache.get();
        spot.mShadowLayer = 1;
        spot.mNextShadowCaster = 1;
        VisibleLight& point = lights[1];
        point.mpLight = &bulb;
        point.mDesc.mType = eLightEnvType_Point;
        point.mDesc.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, 2.0f);
        point.mDesc.mRadius = 5.0f;
        point.mDesc.mGroups = 1;
        point.mShadowLayer = pointLayer;
        mRecord.mpVisibleLights = lights;
        mRecord.mVisibleCount = 2;
        mRecord.mShadowCasterLightList = 0;
    }

    void AllocateCascades(uint32_t count) {
        ShadowAtlasDesc desc;
        desc.mFormat = ShadowAtlas::kDepthFormat;
        desc.mSize = 512;
        desc.mLayerCount = 4;
        desc.mbEnabled = 1;
        mRecord.mShadowAtlasTarget = ShadowAtlas::Update(*mpRegistry, mpContext, desc);
        ASSERT_GE(mRecord.mShadowAtlasTarget, 0);
        ASSERT_TRUE(mCache->AllocateCascades(count));
    }

    Camera mCamera;
    std::unique_ptr<Agent> mAgent;
    EnvironmentLight mLight;
    std::unique_ptr<LightManager> mManager = std::make_unique<LightManager>(nullptr);
    std::unique_ptr<CascadeShadowCache> mCache = std::make_unique<CascadeShadowCache>();
    std::unique_ptr<StaticShadowCache> mStaticCache = std::make_unique<StaticShadowCache>();
    RenderSceneView* mpMainView = nullptr;
    RenderSceneView* mpAssignment = nullptr;
    LightFrameContext mRecord;
    LightFrameInputs mInputs;
    KeyLightEntry mEntry;
};

TEST(ShadowMarkTargetsTest, EachTargetIsClearedByItsFirstPassOnly) {
    LightFrameContext record;
    record.SetQuality(1);
    const struct {
        bool mbQuarter;
        bool mbModulated;
        int32_t mColour;
        int32_t mDepth;
        bool mbClears;
    } steps[] = {
        {false, false, eRenderTargetID_DeferredShadows, eRenderTargetID_DepthBuffer, true},
        {false, false, eRenderTargetID_DeferredShadows, eRenderTargetID_DepthBuffer, false},
        // The quarter target shares the plain targets' flag.
        {true, false, eRenderTargetID_DeferredShadowsQuarter, eRenderTargetID_DepthBufferQuarter, false},
        {true, true, eRenderTargetID_DeferredModulatedShadowsQuarter, eRenderTargetID_DepthBufferQuarter,
         true},
        {false, true, eRenderTargetID_DeferredModulatedShadows, eRenderTargetID_DepthBuffer, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "quarter " << step.mbQuarter << " modulated " << step.mbModulated);
        RenderPassDescription description;
        description.mbClearColor = true;
        SetShadowMarkTargets(description, record, step.mbQuarter, step.mbModulated);
        EXPECT_EQ(description.mPassId, eRenderPass_None);
        EXPECT_EQ(description.mPassClass, 2);
        EXPECT_EQ(description.mTargets.mColor[0].mId, step.mColour);
        EXPECT_EQ(description.mTargets.mDepth.mId, step.mDepth);
        EXPECT_EQ(description.mbClearColor, step.mbClears);
        EXPECT_FALSE(description.mbClearOnTargetChange);
    }
    EXPECT_EQ(record.mShadowPassFlags[0], 0);
    EXPECT_EQ(record.mShadowPassFlags[1], 0);
}

// Quality 3: the cascades rendered into the atlas this frame, farthest first, each applied over
// the pixels between its near end and the mark at the far end of the first cascade with a map.
// Modulated at quality 3: the modulated view, blending by minimum into red, green and blue.
TEST_F(DeferredShadowPassesTest, CascadesOfTheAtlasAreAppliedFarthestFirstWithinTheShadowRange) {
    const struct {
        const char* mpName;
        int32_t mShadowQuality;
        float mMinDistance;
        float mMaxDistance;
        uint32_t mRendered;
        // The cascades' near and far ends (cascade 0 first), and those expected to be applied.
        float mNear[4];
        float mFar[4];
        std::vector<int32_t> mApplied;
    } cases[] = {
        {"a camera far of 100 ends the cascades at 40",
         1,
         0.0f,
         0.0f,
         0x7,
         {0.5f, 13.666667f, 26.833334f},
         {13.666667f * 1.005f, 26.833334f * 1.005f, 40.0f},
         {2, 1, 0}},
        {"a maximum distance of 20",
         1,
         0.0f,
         20.0f,
         0x7,
         {0.5f, 7.0f, 13.5f},
         {7.0f * 1.005f, 13.5f * 1.005f, 20.0f},
         {2, 1, 0}},
        {"a minimum distance past the far end starts at far - 0.01",
         1,
         50.0f,
         0.0f,
         0x7,
         {39.99f, 39.993333f, 39.996667f},
         {39.993333f * 1.005f, 39.996667f * 1.005f, 40.0f},
         {2, 1, 0}},
        {"shadow quality 2: four cascades",
         2,
         0.0f,
         0.0f,
         0xF,
         {0.5f, 10.375f, 20.25f, 30.125f},
         {10.375f * 1.005f, 20.25f * 1.005f, 30.125f * 1.005f, 40.0f},
         {3, 2, 1, 0}},
        {"cascade 1 not rendered this frame: no passes of its own",
         1,
         0.0f,
         0.0f,
         0x5,
         {0.5f, 13.666667f, 26.833334f},
         {13.666667f * 1.005f, 26.833334f * 1.005f, 40.0f},
         {2, 0}},
        {"no cascade rendered: no mark either", 1, 0.0f, 0.0f, 0x0, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        Configure(c.mShadowQuality);
        SetSceneKey("LightEnv Shadow Min Distance", c.mMinDistance);
        SetSceneKey("LightEnv Shadow Max Distance", c.mMaxDistance);
        mManager = std::make_unique<LightManager>(mpScene);
        mCache = std::make_unique<CascadeShadowCache>();
        BeginFrame(3);
        const uint32_t count = c.mShadowQuality < 2 ? 3u : 4u;
        ASSERT_NO_FATAL_FAILURE(AllocateCascades(count));
        for (uint32_t i = 0; i < count; ++i) {
            mCache->mShadowTextureMatrices[i].SetUniformScale(static_cast<float>(i + 2));
        }
        mEntry.mRenderedCascades = c.mRendered;
        EXPECT_EQ(mManager->ApplyCascadeKeyShadow(mRecord, mInputs, 0), !c.mApplied.empty());
        EXPECT_TRUE(PassesOf(*mRecord.mpDeferredShadowPass).empty());
        const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredModulatedShadowPass);
        ASSERT_EQ(passes.size(), c.mApplied.empty() ? 0u : c.mApplied.size() + 1);
        if (c.mApplied.empty()) {
            continue;
        }
        // The mark: a colourless quad at the far end of the first cascade with a map, setting
        // stencil bit 0 wherever the scene is nearer (the depth test fails).
        const int32_t first = c.mApplied.front();
        EXPECT_EQ(passes[0].mName, "Mark Deferred Shadow Sun");
        EXPECT_FLOAT_EQ(passes[0].mpPass->GetDescription().mMinDepth,
                        mCamera.GetDepthForDistance(c.mFar[first]));
        EXPECT_FLOAT_EQ(passes[0].mpPass->GetDescription().mMaxDepth,
                        mCamera.GetDepthForDistance(c.mFar[first]));
        EXPECT_TRUE(passes[0].mpPass->GetDescription().mbClearColor);
        EXPECT_EQ(passes[0].mpPass->GetDescription().mTargets.mColor[0].mId,
                  eRenderTargetID_DeferredModulatedShadows);
        EXPECT_TRUE(HasInput(*passes[0].mpPass, eRenderTargetID_LinearDepth));
        EXPECT_TRUE(HasInput(*passes[0].mpPass, eRenderTargetID_GBuffer1));
        ASSERT_NE(passes[0].mpDraw, nullptr);
        const uint32_t* mark = passes[0].mpDraw->mRenderState;
        EXPECT_EQ(EffectOf(*passes[0].mpDraw), eEffectType_FX_Null);
        EXPECT_EQ(Field(mark, eRenderState_ColorWriteMask), 0u);
        EXPECT_EQ(Field(mark, eRenderState_DepthTest), 1u);
        EXPECT_EQ(Field(mark, eRenderState_DepthFunc), 3u);
        EXPECT_EQ(Field(mark, eRenderState_StencilFunc), 7u);
        EXPECT_EQ(Field(mark, eRenderState_StencilPassOp), 1u);
        EXPECT_EQ(Field(mark, eRenderState_StencilFailOp), 2u);
        EXPECT_EQ(Field(mark, eRenderState_StencilDepthFailOp), 2u);
        EXPECT_EQ(Field(mark, eRenderState_StencilWriteMask), 1u);
        for (size_t k = 0; k < c.mApplied.size(); ++k) {
            const int32_t i = c.mApplied[k];
            SCOPED_TRACE(testing::Message() << "cascade " << i);
            const PassSeen& apply = passes[k + 1];
            EXPECT_EQ(apply.mName, "Apply Deferred Shadow Cascade Sun " + std::to_string(i));
            EXPECT_FALSE(apply.mpPass->GetDescription().mbClearColor);
            const float depth = std::clamp(mCamera.GetDepthForDistance(c.mNear[i]), 1e-6f, 0.999999f);
            EXPECT_FLOAT_EQ(apply.mpPass->GetDescription().mMinDepth, depth);
            ASSERT_NE(apply.mpDraw, nullptr);
            const bool last = i == static_cast<int32_t>(count) - 1;
            EXPECT_EQ(EffectOf(*apply.mpDraw), last ? eEffectType_EnvLightShadowApply_DirectionalFade
                                                    : eEffectType_EnvLightShadowApply_Directional);
            EXPECT_EQ(FeaturesOf(*apply.mpDraw), kModulated);
            EXPECT_EQ(BoundOf(*apply.mpDraw, eEffectParameter_Sampler_sEVSMShadow0),
                      mRecord.mShadowAtlasTarget);
            const uint32_t* state = apply.mpDraw->mRenderState;
            EXPECT_EQ(Field(state, eRenderState_StencilFunc), 2u);
            EXPECT_EQ(Field(state, eRenderState_StencilReadMask), 1u);
            EXPECT_EQ(Field(state, eRenderState_StencilWriteMask), 1u);
            EXPECT_EQ(Field(state, eRenderState_StencilPassOp), 1u);
            EXPECT_EQ(Field(state, eRenderState_StencilFailOp), 0u);
            EXPECT_EQ(Field(state, eRenderState_BlendEnable), 1u);
            EXPECT_EQ(Field(state, eRenderState_BlendOp), 3u);
            EXPECT_EQ(Field(state, eRenderState_ColorWriteMask), 7u);
            // The constants: the view-space to map matrix of the cascade, its fade from 0.9
            // of its far end to the far end in fractions of the camera's far 100, the cascade
            // count, the slot's layer and the strength 0.25 x 2.
            const uint32_t* shadow = BlockOf(*apply.mpDraw, eEffectParameter_BufferShadow);
            ASSERT_NE(shadow, nullptr);
            const Matrix4 viewToShadow =
                Matrix4::Multiply(mCamera.GetViewMatrix().Inverse(), mCache->mShadowTextureMatrices[i]);
            for (int32_t w = 0; w < 16; ++w) {
                EXPECT_FLOAT_EQ(ShadowFloat(shadow, LightViewConstants::kWordMatrix0 + w),
                                viewToShadow.mData[w]);
            }
            const float s = 0.9f * c.mFar[i] / 100.0f;
            const float e = c.mFar[i] / 100.0f;
            EXPECT_NEAR(ShadowFloat(shadow, LightViewConstants::kWordDistanceScale), 1.0f / (e - s),
                        1e-3f / (e - s));
            EXPECT_NEAR(ShadowFloat(shadow, LightViewConstants::kWordDistanceBias), -s / (e - s),
                        1e-3f * s / (e - s));
            EXPECT_FLOAT_EQ(ShadowFloat(shadow, LightViewConstants::kWordCascadeCount),
                            static_cast<float>(count));
            EXPECT_EQ(shadow[LightViewConstants::kWordArrayIndex], static_cast<uint32_t>(i));
            EXPECT_FLOAT_EQ(ShadowFloat(shadow, LightViewConstants::kWordLightIntensity), 0.5f);
            EXPECT_EQ(shadow[LightViewConstants::kWordLightTileIndex], 0u);
        }
    }
}

// "histencilshadow": the mark writes every stencil bit, the passes carry the hi-stencil option
// (mode 1 marking, 2 applying), and every cascade but the first gets a pass that clears the
// stencil where its apply shaded, with a colourless copy of the apply's draw.
TEST_F(DeferredShadowPassesTest, HiStencilClearsEachCascadeButTheFirstInAPassOfItsOwn) {
    Configure(1, false, true);
    mManager = std::make_unique<LightManager>(mpScene);
    BeginFrame(3);
    ASSERT_NO_FATAL_FAILURE(AllocateCascades(3));
    mEntry.mRenderedCascades = 0x7;
    ASSERT_TRUE(mManager->ApplyCascadeKeyShadow(mRecord, mInputs, 0));
    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredModulatedShadowPass);
    std::vector<std::string> names;
    for (const PassSeen& pass : passes) {
        names.push_back(pass.mName);
    }
    const std::vector<std::string> expected = {"Mark Deferred Shadow Sun",
                                               "Apply Deferred Shadow Cascade Sun 2",
                                               "Clear Cascade Deferred Shadow 2 Sun",
                                               "Apply Deferred Shadow Cascade Sun 1",
                                               "Clear Cascade Deferred Shadow 1 Sun",
                                               "Apply Deferred Shadow Cascade Sun 0"};
    ASSERT_EQ(names, expected);
    EXPECT_EQ(Field(passes[0].mpDraw->mRenderState, eRenderState_StencilWriteMask), 255u);
    EXPECT_TRUE(passes[0].mpPass->GetDescription().mbHiStencil);
    EXPECT_EQ(passes[0].mpPass->GetDescription().mHiStencilMode, 1);
    EXPECT_EQ(passes[1].mpPass->GetDescription().mHiStencilMode, 2);
    EXPECT_EQ(passes[2].mpPass->GetDescription().mHiStencilMode, 1);
    const uint32_t* apply = passes[1].mpDraw->mRenderState;
    EXPECT_EQ(Field(apply, eRenderState_StencilWriteMask), 0u);
    const uint32_t* clear = passes[2].mpDraw->mRenderState;
    EXPECT_EQ(EffectOf(*passes[2].mpDraw), eEffectType_FX_Null);
    EXPECT_EQ(Field(clear, eRenderState_ColorWriteMask), 0u);
    EXPECT_EQ(Field(clear, eRenderState_StencilWriteMask), 255u);
    EXPECT_EQ(Field(clear, eRenderState_StencilPassOp), 1u);
    EXPECT_EQ(Field(clear, eRenderState_StencilFunc), 2u);
    EXPECT_FLOAT_EQ(passes[2].mpPass->GetDescription().mMinDepth,
                    passes[1].mpPass->GetDescription().mMinDepth);
}

// Steady frames applying the atlas's cascades (quality 3) take nothing from the general heap
// once the first frames asked for their programs.
TEST_F(DeferredShadowPassesTest, SteadyCascadeApplyFramesAllocateNothingOnTheGeneralHeap) {
    Configure(1);
    mManager = std::make_unique<LightManager>(mpScene);
    int64_t allocations = 0;
    for (int32_t f = 0; f < 8; ++f) {
        BeginFrame(3);
        ASSERT_NO_FATAL_FAILURE(AllocateCascades(3));
        mEntry.mRenderedCascades = 0x7;
        if (f == 3) {
            // The programs the first frames asked for are made on the job threads.
            K4EffectCache::Get()->WaitForPendingJobs();
        }
        const bool measured = f >= 3;
        if (measured) {
            EngineHeap::BeginPeakMeasure();
        }
        EXPECT_TRUE(mManager->ApplyCascadeKeyShadow(mRecord, mInputs, 0));
        if (measured) {
            allocations += EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
        }
        // Modulated at quality 3.
        EXPECT_EQ(PassesOf(*mRecord.mpDeferredModulatedShadowPass).size(), 4u)
            << "the mark and three cascades";
    }
    EXPECT_EQ(allocations, 0);
}

// Quality 2: each cascade's map is rendered this frame from the casters its light camera finds;
// a cascade without casters (or without the shadow-map builder) gets no passes.
TEST_F(DeferredShadowPassesTest, AtQualityTwoACascadeWithoutCastersGetsNoPasses) {
    Configure(1);
    mManager = std::make_unique<LightManager>(mpScene);
    BeginFrame(2);
    // No shadow-map builder: no cascade has a map.
    EXPECT_FALSE(mManager->ApplyCascadeKeyShadow(mRecord, mInputs, 0));
    EXPECT_TRUE(PassesOf(*mRecord.mpDeferredShadowPass).empty());

    // Casters in every cascade but the middle one; the maps named for the light.
    static std::vector<std::string> sMaps;
    static int32_t sCollected = 0;
    sMaps.clear();
    sCollected = 0;
    DeferredShadowMapHooks hooks;
    hooks.mpCollectShadowCasters = [](LightManager&, LightFrameContext&, ShadowCasterLists&, int32_t mobility,
                                      const EnvLightDesc&, int32_t, StaticShadowCache* cache,
                                      K4OcclusionView* const*, uint32_t count,
                                      bool includeStatic) -> uint32_t {
        EXPECT_EQ(mobility, 1);
        EXPECT_EQ(cache, nullptr);
        EXPECT_EQ(count, 1u);
        EXPECT_TRUE(includeStatic);
        // Cascades are asked for farthest first: 2, 1, 0.
        return sCollected++ == 1 ? 0u : 1u;
    };
    hooks.mpAddTransientShadowMap = [](LightManager&, LightFrameContext& record,
                                       const LightFrameInputs& inputs, RenderSceneView&, uint32_t groups,
                                       const ShadowCasterLists&, K4OcclusionView*, Camera* cameras,
                                       uint32_t faces, int32_t size, const char* name) -> int32_t {
        EXPECT_EQ(groups, 1u);
        EXPECT_NE(cameras, nullptr);
        EXPECT_EQ(faces, 1u);
        EXPECT_EQ(size, record.mShadowAtlasDesc.mSize);
        sMaps.push_back(name);
        return inputs.mpRegistry->AllocateRenderTarget2D(size, size, 30, -1);
    };
    SetDeferredShadowMapHooks(hooks);
    BeginFrame(2);
    ASSERT_TRUE(mManager->ApplyCascadeKeyShadow(mRecord, mInputs, 0));
    std::vector<std::string> names;
    for (const PassSeen& pass : Passes(*mRecord.mpDeferredShadowPass)) {
        names.push_back(pass.mName);
    }
    const std::vector<std::string> expected = {"Mark Deferred Shadow Sun",
                                               "Apply Deferred Shadow Cascade Sun 2",
                                               "Apply Deferred Shadow Cascade Sun 0"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(sMaps, (std::vector<std::string>{"Sun", "Sun"}));
    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredShadowPass);
    ASSERT_EQ(passes.size(), 3u);
    // Each apply reads its own map; the G-buffer of quality 2 is G-buffer 0.
    const int64_t far = BoundOf(*passes[1].mpDraw, eEffectParameter_Sampler_sEVSMShadow0);
    const int64_t nearest = BoundOf(*passes[2].mpDraw, eEffectParameter_Sampler_sEVSMShadow0);
    EXPECT_GE(far, RenderTargetRegistry::kFirstTemporaryId);
    EXPECT_NE(far, nearest);
    EXPECT_TRUE(HasInput(*passes[1].mpPass, static_cast<int32_t>(far)));
    EXPECT_TRUE(HasInput(*passes[0].mpPass, eRenderTargetID_GBuffer0));
    // Not modulated at quality 2: the key light's channel, alpha.
    EXPECT_EQ(Field(passes[1].mpDraw->mRenderState, eRenderState_ColorWriteMask), 8u);
    EXPECT_EQ(FeaturesOf(*passes[1].mpDraw), 0u);
}

// The local lights of the rendered-shadow list at quality 3, both modulated there: a spot light
// out in front (its volume's back faces applied against the depth) and a point light whose grown
// range sphere reaches the near plane (applied with depth testing off, front faces), each marked
// and applied through its volume from the atlas layer of its slot.
TEST_F(DeferredShadowPassesTest, LocalLightsAreMarkedAndAppliedThroughTheirVolumes) {
    Configure(1, true);
    BeginFrame(3);
    UpdateDepthAtlas();
    ASSERT_GE(mRecord.mShadowAtlasTarget, 0);
    ASSERT_NE(mStaticCache->mSlot.AllocateLevel(1), 0u);
    auto lampAgent = std::make_unique<Agent>(false);
    lampAgent->mName = "Lamp";
    auto bulbAgent = std::make_unique<Agent>(false);
    bulbAgent->mName = "Bulb";
    EnvironmentLight lamp;
    lamp.mpAgent = lampAgent.get();
    EnvironmentLight bulb;
    bulb.mpAgent = bulbAgent.get();
    VisibleLight lights[2];
    SetUpSpotAndPoint(lights, lamp, bulb, 2);
    VisibleLight& spot = lights[0];
    spot.mDesc.mShadowModulatedIntensity = 0.75f;
    spot.mGoboIndex = 2;
    spot.mTileIndex = 1;
    spot.mShadowMatrices[0].SetUniformScale(3.0f);
    VisibleLight& point = lights[1];
    point.mTileIndex = LightFrame::kNone;
    mRecord.mTileCount = 2;
    ASSERT_TRUE(mManager->ApplyLocalLightShadows(mRecord, mInputs));
    EXPECT_TRUE(PassesOf(*mRecord.mpDeferredShadowPass).empty());
    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredModulatedShadowPass);
    std::vector<std::string> names;
    for (const PassSeen& pass : passes) {
        names.push_back(pass.mName);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"Apply Stencil Mark Lamp", "Apply Deferred Shadow Lamp",
                                               "Apply Stencil Mark Bulb", "Apply Deferred Shadow Bulb"}));
    for (const PassSeen& pass : passes) {
        SCOPED_TRACE(pass.mName);
        // Local lights are marked and applied at full size, whatever "lowreslight" says; the
        // first pass clears the modulated target.
        const RenderPassDescription& description = pass.mpPass->GetDescription();
        EXPECT_EQ(description.mTargets.mColor[0].mId, eRenderTargetID_DeferredModulatedShadows);
        EXPECT_EQ(description.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
        EXPECT_EQ(description.mbClearColor, &pass == &passes[0]);
        EXPECT_FALSE(description.mbOwnViewport);
        EXPECT_TRUE(HasInput(*pass.mpPass, eRenderTargetID_LinearDepth));
        EXPECT_TRUE(HasInput(*pass.mpPass, eRenderTargetID_GBuffer1));
        ASSERT_NE(pass.mpDraw, nullptr);
        EXPECT_NE(pass.mpDraw->mpVertexState, nullptr);
    }
    // The marks: colourless, where the volume's front faces lie at or behind the scene.
    for (size_t m : {size_t{0}, size_t{2}}) {
        const uint32_t* mark = passes[m].mpDraw->mRenderState;
        EXPECT_EQ(EffectOf(*passes[m].mpDraw),
                  m == 0 ? eEffectType_EnvLightShadowMark_Spot : eEffectType_EnvLightShadowMark_Point);
        EXPECT_EQ(Field(mark, eRenderState_ColorWriteMask), 0u);
        EXPECT_EQ(Field(mark, eRenderState_DepthTest), 1u);
        EXPECT_EQ(Field(mark, eRenderState_DepthWrite), 0u);
        EXPECT_EQ(Field(mark, eRenderState_DepthFunc), 6u);
        EXPECT_EQ(Field(mark, eRenderState_CullMode), 1u);
        EXPECT_EQ(Field(mark, eRenderState_StencilFunc), 7u);
        EXPECT_EQ(Field(mark, eRenderState_StencilPassOp), 2u);
        EXPECT_EQ(Field(mark, eRenderState_StencilFailOp), 1u);
        EXPECT_EQ(Field(mark, eRenderState_StencilDepthFailOp), 1u);
        EXPECT_EQ(Field(mark, eRenderState_StencilRef), 1u);
        EXPECT_EQ(Field(mark, eRenderState_StencilWriteMask), 1u);
        EXPECT_FALSE(HasInput(*passes[m].mpPass, mRecord.mShadowAtlasTarget));
    }
    const struct {
        size_t mPass;
        uint32_t mEffect;
        uint64_t mFeatures;
        uint32_t mDepthTest;
        uint32_t mCull;
        uint32_t mLayer;
        float mCosOuter;
        float mScale;
    } applies[] = {
        // The spot light in its tile with a gobo, 19.5 units beyond the near plane: back faces.
        {1, eEffectType_EnvLightShadowApply_Spot, kTile | kModulated | kGobo, 1, 2,
         mStaticCache->mSlot.GetLayer(), std::cos(0.5f), 10.5f},
        // The point light 2 units ahead with a grown radius of 5.25: inside.
        {3, eEffectType_EnvLightShadowApply_Point, kModulated, 0, 1, ShadowAtlasSlot::kNoLayer, 0.0f, 5.25f},
    };
    for (const auto& a : applies) {
        SCOPED_TRACE(passes[a.mPass].mName);
        const RenderDraw& draw = *passes[a.mPass].mpDraw;
        EXPECT_EQ(EffectOf(draw), a.mEffect);
        EXPECT_EQ(FeaturesOf(draw), a.mFeatures);
        EXPECT_EQ(BoundOf(draw, eEffectParameter_Sampler_sEVSMShadow0), mRecord.mShadowAtlasTarget);
        EXPECT_TRUE(HasInput(*passes[a.mPass].mpPass, mRecord.mShadowAtlasTarget));
        const uint32_t* state = draw.mRenderState;
        EXPECT_EQ(Field(state, eRenderState_DepthTest), a.mDepthTest);
        EXPECT_EQ(Field(state, eRenderState_CullMode), a.mCull);
        EXPECT_EQ(Field(state, eRenderState_StencilFunc), 2u);
        EXPECT_EQ(Field(state, eRenderState_StencilReadMask), 1u);
        EXPECT_EQ(Field(state, eRenderState_StencilPassOp), 1u);
        EXPECT_EQ(Field(state, eRenderState_StencilFailOp), 1u);
        EXPECT_EQ(Field(state, eRenderState_StencilDepthFailOp), 1u);
        // Modulated at quality 3 (lighting mode 1): the minimum in red, green and blue.
        EXPECT_EQ(Field(state, eRenderState_ColorWriteMask), 7u);
        EXPECT_EQ(Field(state, eRenderState_BlendOp), 3u);
        const uint32_t* shadow = BlockOf(draw, eEffectParameter_BufferShadow);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow[LightViewConstants::kWordArrayIndex], a.mLayer);
        EXPECT_NEAR(ShadowFloat(shadow, LightViewConstants::kWordCosOuterAngle), a.mCosOuter, 1e-6f);
        const uint32_t* object = BlockOf(draw, eEffectParameter_BufferObject);
        ASSERT_NE(object, nullptr);
        // The volume's world rows carry the grown radius.
        const float row0[3] = {ShadowFloat(object, 0), ShadowFloat(object, 1), ShadowFloat(object, 2)};
        EXPECT_NEAR(std::sqrt(row0[0] * row0[0] + row0[1] * row0[1] + row0[2] * row0[2]), a.mScale, 1e-4f);
    }
    const uint32_t* spotShadow = BlockOf(*passes[1].mpDraw, eEffectParameter_BufferShadow);
    EXPECT_EQ(spotShadow[LightViewConstants::kWordGoboIndex], 2u);
    EXPECT_EQ(spotShadow[LightViewConstants::kWordLightGroupMask], 3u);
    EXPECT_EQ(spotShadow[LightViewConstants::kWordLightTileIndex], 2u);
    EXPECT_FLOAT_EQ(ShadowFloat(spotShadow, LightViewConstants::kWordLightIntensity), 1.5f);
    EXPECT_FLOAT_EQ(ShadowFloat(spotShadow, LightViewConstants::kWordMapResolution), 512.0f);
    const Matrix4 viewToShadow =
        Matrix4::Multiply(mCamera.GetViewMatrix().Inverse(), spot.mShadowMatrices[0]);
    EXPECT_FLOAT_EQ(ShadowFloat(spotShadow, LightViewConstants::kWordMatrix0), viewToShadow.mData[0]);
    // The point light's apply picks each pixel's face by its direction from the light, whose
    // place it reads in view space.
    const uint32_t* pointShadow = BlockOf(*passes[3].mpDraw, eEffectParameter_BufferShadow);
    ASSERT_NE(pointShadow, nullptr);
    const Vector3 lightInView = mCamera.GetViewMatrix().TransformPoint(point.mDesc.mWorldTransform.mTrans);
    EXPECT_FLOAT_EQ(ShadowFloat(pointShadow, LightViewConstants::kWordPosition), lightInView.x);
    EXPECT_FLOAT_EQ(ShadowFloat(pointShadow, LightViewConstants::kWordPosition + 1), lightInView.y);
    EXPECT_FLOAT_EQ(ShadowFloat(pointShadow, LightViewConstants::kWordPosition + 2), lightInView.z);
    lamp.mpAgent = nullptr;
    bulb.mpAgent = nullptr;
}

// Quality 2: a local light's map is rendered this frame (one face for a spot light, four for a
// point light); a light whose map cannot be had keeps its mark but gets no apply pass. Not
// modulated: each light writes the channel of its shadow layer.
TEST_F(DeferredShadowPassesTest, AtQualityTwoALocalLightWithoutAMapKeepsItsMarkAlone) {
    Configure(1);
    VisibleLight lights[2];
    lights[0].mDesc.mType = eLightEnvType_Spot;
    lights[0].mDesc.mRadius = 4.0f;
    lights[0].mDesc.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, 20.0f);
    lights[0].mShadowLayer = 1;
    lights[0].mNextShadowCaster = 1;
    lights[1].mDesc.mType = eLightEnvType_Point;
    lights[1].mDesc.mRadius = 4.0f;
    lights[1].mDesc.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, 30.0f);
    lights[1].mShadowLayer = 6;
    const auto run = [&]() {
        BeginFrame(2);
        mRecord.mpVisibleLights = lights;
        mRecord.mVisibleCount = 2;
        mRecord.mShadowCasterLightList = 0;
        EXPECT_TRUE(mManager->ApplyLocalLightShadows(mRecord, mInputs));
        std::vector<std::string> names;
        for (const PassSeen& pass : Passes(*mRecord.mpDeferredShadowPass)) {
            names.push_back(pass.mName);
        }
        return names;
    };
    EXPECT_EQ(run(), (std::vector<std::string>{"Apply Stencil Mark ", "Apply Stencil Mark "}));

    // A map for the point light only.
    static std::vector<uint32_t> sFaces;
    sFaces.clear();
    DeferredShadowMapHooks hooks;
    hooks.mpAddTransientShadowMap = [](LightManager&, LightFrameContext&, const LightFrameInputs& inputs,
                                       RenderSceneView&, uint32_t, const ShadowCasterLists&, K4OcclusionView*,
                                       Camera*, uint32_t faces, int32_t size, const char*) -> int32_t {
        sFaces.push_back(faces);
        return faces == 4 ? inputs.mpRegistry->AllocateRenderTarget2D(size, size, 30, -1) : -1;
    };
    SetDeferredShadowMapHooks(hooks);
    EXPECT_EQ(run(), (std::vector<std::string>{"Apply Stencil Mark ", "Apply Stencil Mark ",
                                               "Apply Deferred Shadow "}));
    EXPECT_EQ(sFaces, (std::vector<uint32_t>{1, 4}));
    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredShadowPass);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[2].mpPass->GetDescription().mTargets.mColor[0].mId, eRenderTargetID_DeferredShadows);
    EXPECT_TRUE(HasInput(*passes[0].mpPass, eRenderTargetID_GBuffer0));
    // Shadow layer 6 is channel 2 of the four: blue.
    EXPECT_EQ(Field(passes[2].mpDraw->mRenderState, eRenderState_ColorWriteMask), 4u);
    EXPECT_EQ(FeaturesOf(*passes[2].mpDraw), 0u);
    EXPECT_GE(BoundOf(*passes[2].mpDraw, eEffectParameter_Sampler_sEVSMShadow0),
              RenderTargetRegistry::kFirstTemporaryId);
}

// Steady frames of the local lights' marks and applies take nothing from the general heap once
// the first frames asked for their programs: at quality 3 from the atlas (a spot light of a kept
// slot, a point light), at quality 2 from maps of the frame (one face and four).
TEST_F(DeferredShadowPassesTest, SteadyLocalLightShadowFramesAllocateNothingOnTheGeneralHeap) {
    Configure(1);
    DeferredShadowMapHooks hooks;
    hooks.mpAddTransientShadowMap = [](LightManager&, LightFrameContext&, const LightFrameInputs& inputs,
                                       RenderSceneView&, uint32_t, const ShadowCasterLists&, K4OcclusionView*,
                                       Camera*, uint32_t, int32_t size, const char*) -> int32_t {
        return inputs.mpRegistry->AllocateRenderTarget2D(size, size, 30, -1);
    };
    SetDeferredShadowMapHooks(hooks);
    auto lampAgent = std::make_unique<Agent>(false);
    lampAgent->mName = "Lamp";
    auto bulbAgent = std::make_unique<Agent>(false);
    bulbAgent->mName = "Bulb";
    EnvironmentLight lamp;
    lamp.mpAgent = lampAgent.get();
    EnvironmentLight bulb;
    bulb.mpAgent = bulbAgent.get();
    for (int32_t quality : {3, 2}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        int64_t allocations = 0;
        for (int32_t f = 0; f < 8; ++f) {
            BeginFrame(quality);
            UpdateDepthAtlas();
            ASSERT_GE(mRecord.mShadowAtlasTarget, 0);
            if (quality == 3 && f == 0) {
                // The spot light's slot, kept from frame to frame as its cache keeps it.
                ASSERT_NE(mStaticCache->mSlot.AllocateLevel(1), 0u);
            }
            VisibleLight lights[2];
            SetUpSpotAndPoint(lights, lamp, bulb, 6);
            if (f == 3) {
                // The programs the first frames asked for are made on the job threads.
                K4EffectCache::Get()->WaitForPendingJobs();
            }
            const bool measured = f >= 3;
            if (measured) {
                EngineHeap::BeginPeakMeasure();
            }
            EXPECT_TRUE(mManager->ApplyLocalLightShadows(mRecord, mInputs));
            if (measured) {
                allocations += EngineHeap::GetMeasuredAllocations();
                EngineHeap::EndPeakMeasure();
            }
            EXPECT_EQ(PassesOf(*mRecord.mpDeferredShadowPass).size() +
                          PassesOf(*mRecord.mpDeferredModulatedShadowPass).size(),
                      4u)
                << "a mark and an apply for each light";
        }
        EXPECT_EQ(allocations, 0);
    }
    lamp.mpAgent = nullptr;
    bulb.mpAgent = nullptr;
}

// Quality 1, the scene's dynamic shadow distance 30: the dynamic map of this frame for the range
// 0.5 to 30, the static map of the static casters beyond, blended over the last 5 percent of the
// dynamic range (from 30 - 0.05 x 29.5 = 28.525). The static map is rendered again only when its
// casters or their box change.
class StaticDynamicShadowTest : public DeferredShadowPassesTest {
protected:
    void SetUp() override {
        DeferredShadowPassesTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Configure(1);
        SetSceneKey("LightEnv Dynamic Shadow Max Distance", 30.0f);
        mManager = std::make_unique<LightManager>(mpScene);
        // A static caster, a moving one, a static one of another light group and a static one
        // too faint to cast.
        mCasters.resize(4);
        for (uint32_t c = 0; c < 4; ++c) {
            ShadowCasterEntry& caster = mCasters[c];
            caster.mObjectIndex = c;
            caster.mStaticKey = 5 + c;
            caster.mLightGroupMask = c == 2 ? 2u : 1u;
            caster.mShadowFlags = c == 1 ? 0u : 0x80000u;
            caster.mShadowImportance = c == 3 ? 0.0f : 1.0f;
            Place(caster, Vector3(static_cast<float>(c), 0.0f, 20.0f));
        }
        mLists.resize(4);
    }
    static void Place(ShadowCasterEntry& caster, const Vector3& centre) {
        caster.mSphere = Sphere(centre, 1.0f);
        caster.mBounds.mMin = centre - Vector3(1.0f, 1.0f, 1.0f);
        caster.mBounds.mMax = centre + Vector3(1.0f, 1.0f, 1.0f);
        for (int32_t k = 0; k < 8; ++k) {
            caster.mShadowCorners[k] = Vector3((k & 4) != 0 ? caster.mBounds.mMax.x : caster.mBounds.mMin.x,
                                               (k & 2) != 0 ? caster.mBounds.mMax.y : caster.mBounds.mMin.y,
                                               (k & 1) != 0 ? caster.mBounds.mMax.z : caster.mBounds.mMin.z);
        }
    }
    // One frame of the builder: the deferred shadow view's children.
    std::vector<std::string> RunFrame() {
        BeginFrame(1);
        mRecord.mpShadowCasters = mCasters.data();
        mRecord.mShadowCasterCount = static_cast<uint32_t>(mCasters.size());
        mLists.assign(mCasters.size(), ShadowViewList());
        mRecord.mpShadowViewLists = mLists.data();
        mRecord.mShadowViewListCount = static_cast<uint32_t>(mLists.size());
        if (mbMeasure) {
            EngineHeap::BeginPeakMeasure();
        }
        EXPECT_TRUE(mManager->ApplyStaticDynamicKeyShadow(mRecord, mInputs, 0));
        if (mbMeasure) {
            mAllocations += EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
        }
        return Children(*mRecord.mpDeferredShadowPass);
    }
    // The views caster c was put into, by name.
    std::vector<std::string> ViewsOf(uint32_t c) const {
        std::vector<std::string> names;
        mLists[c].ForEach([&](const ShadowViewEntry& entry) {
            names.push_back(static_cast<const RenderSceneView*>(entry.mpViewOrPass)->GetName());
            EXPECT_NE(entry.mpCullNode, nullptr);
        });
        return names;
    }

    std::vector<ShadowCasterEntry> mCasters;
    std::vector<ShadowViewList> mLists;
    // While set, the general-heap blocks the builder takes are counted.
    bool mbMeasure = false;
    int64_t mAllocations = 0;
};

TEST_F(StaticDynamicShadowTest, TheThreeRangesApplyTheStaticTheBlendedAndTheDynamicMap) {
    const std::vector<std::string> children = RunFrame();
    EXPECT_EQ(children, (std::vector<std::string>{"view Dynamic ShadowMap Sun", "view Static ShadowMap Sun",
                                                  "pass Mark Deferred Shadow Sun",
                                                  "pass Apply Deferred Shadow Cascade Sun 0",
                                                  "pass Apply Deferred Shadow Cascade Sun 1",
                                                  "pass Apply Deferred Shadow Cascade Sun 2"}));
    // The dynamic map of this frame is the light's shadow target, 512 texels of the atlas's
    // format; the static map four times that, kept by the cache.
    ASSERT_GE(mEntry.mShadowTarget, RenderTargetRegistry::kFirstTemporaryId);
    EXPECT_STREQ(mpRegistry->GetRenderTargetName(mEntry.mShadowTarget), "Shadow Atlas Sun");
    RenderTargetDescription dynamicDesc;
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(dynamicDesc, mEntry.mShadowTarget));
    EXPECT_EQ(dynamicDesc.mWidth, 512);
    EXPECT_EQ(dynamicDesc.mFormat, ShadowAtlas::kDepthFormat);
    const RenderSceneView* dynamicView = SubView(*mRecord.mpDeferredShadowPass, "Dynamic ShadowMap Sun");
    ASSERT_NE(dynamicView, nullptr);
    const std::vector<PassSeen> dynamicPasses = Passes(*dynamicView);
    ASSERT_EQ(dynamicPasses.size(), 1u);
    EXPECT_EQ(dynamicPasses[0].mName, "Dynamic ShadowMap Pass");
    EXPECT_EQ(dynamicPasses[0].mpPass->GetPassId(), eRenderPass_ShadowMap);
    EXPECT_EQ(dynamicPasses[0].mpPass->GetDescription().mTargets.mDepth.mId, mEntry.mShadowTarget);
    const RenderSceneView* staticView = SubView(*mRecord.mpDeferredShadowPass, "Static ShadowMap Sun");
    ASSERT_NE(staticView, nullptr);
    const std::vector<PassSeen> staticPasses = Passes(*staticView);
    ASSERT_EQ(staticPasses.size(), 1u);
    EXPECT_EQ(staticPasses[0].mName, "Static ShadowMap Pass");
    const int32_t staticTarget = staticPasses[0].mpPass->GetDescription().mTargets.mDepth.mId;
    EXPECT_STREQ(mpRegistry->GetRenderTargetName(staticTarget), "Static ShadowMap Sun");
    ASSERT_NE(mCache->mpStaticShadowTexture, nullptr);
    EXPECT_EQ(mpRegistry->GetRenderTargetTexture(staticTarget), mCache->mpStaticShadowTexture);
    EXPECT_EQ(mCache->mStaticMapResolution, 2048);
    // The static casters of the light's group: their keys with bit 58, sorted; the box of their
    // corners.
    const uint64_t bit = CascadeShadowCache::kStaticCasterKeyBit;
    ASSERT_EQ(mCache->mStaticCasterKeys.GetSize(), 1);
    EXPECT_EQ(mCache->mStaticCasterKeys[0], 5u | bit);
    EXPECT_FLOAT_EQ(mCache->mStaticBoundsMin.z, 19.0f);
    EXPECT_FLOAT_EQ(mCache->mStaticBoundsMax.x, 1.0f);
    // Each caster's views, in the order they were given: the dynamic one for every caster of the
    // group it sees, the static one for the static caster (drawn whatever its size); none for
    // the other group's or the faint one.
    EXPECT_EQ(ViewsOf(0), (std::vector<std::string>{"Dynamic ShadowMap Sun", "Static ShadowMap Sun"}));
    EXPECT_EQ(ViewsOf(1), (std::vector<std::string>{"Dynamic ShadowMap Sun"}));
    EXPECT_TRUE(ViewsOf(2).empty());
    EXPECT_TRUE(ViewsOf(3).empty());

    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredShadowPass);
    ASSERT_EQ(passes.size(), 4u);
    // The mark at the static range's far end, the camera's far plane.
    EXPECT_FLOAT_EQ(passes[0].mpPass->GetDescription().mMinDepth,
                    std::clamp(mCamera.GetDepthForDistance(100.0f), 1e-6f, 0.999999f));
    EXPECT_TRUE(passes[0].mpPass->GetDescription().mbClearColor);
    const struct {
        float mNear;
        float mFar;
        uint32_t mEffect;
        int32_t mResolution;
        int32_t mResolution1;
    } ranges[] = {
        {30.0f, 100.0f, eEffectType_EnvLightShadowApply_Directional, 2048, 0},
        {28.525f, 30.0f, eEffectType_EnvLightShadowApply_DirectionalBlend, 512, 2048},
        {0.5f, 28.525f, eEffectType_EnvLightShadowApply_Directional, 512, 0},
    };
    for (int32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(testing::Message() << "range " << r);
        const PassSeen& apply = passes[r + 1];
        EXPECT_FLOAT_EQ(apply.mpPass->GetDescription().mMinDepth,
                        std::clamp(mCamera.GetDepthForDistance(ranges[r].mNear), 1e-6f, 0.999999f));
        EXPECT_EQ(apply.mpPass->GetDescription().mTargets.mColor[0].mId, eRenderTargetID_DeferredShadows);
        EXPECT_FALSE(apply.mpPass->GetDescription().mbClearColor);
        const RenderDraw& draw = *apply.mpDraw;
        EXPECT_EQ(EffectOf(draw), ranges[r].mEffect);
        EXPECT_EQ(FeaturesOf(draw), 0u);
        const uint32_t* state = draw.mRenderState;
        EXPECT_EQ(Field(state, eRenderState_ColorWriteMask), 8u);
        EXPECT_EQ(Field(state, eRenderState_BlendOp), 3u);
        EXPECT_EQ(Field(state, eRenderState_SrcBlend), 1u);
        EXPECT_EQ(Field(state, eRenderState_DestBlend), 1u);
        EXPECT_EQ(Field(state, eRenderState_StencilFunc), 2u);
        EXPECT_EQ(Field(state, eRenderState_StencilWriteMask), 1u);
        const uint32_t* shadow = BlockOf(draw, eEffectParameter_BufferShadow);
        ASSERT_NE(shadow, nullptr);
        EXPECT_FLOAT_EQ(ShadowFloat(shadow, LightViewConstants::kWordMapResolution),
                        static_cast<float>(ranges[r].mResolution));
        EXPECT_FLOAT_EQ(ShadowFloat(shadow, LightViewConstants::kWordMapResolution1),
                        static_cast<float>(ranges[r].mResolution1));
        const float width = (ranges[r].mFar - ranges[r].mNear) / 100.0f;
        EXPECT_NEAR(ShadowFloat(shadow, LightViewConstants::kWordDistanceScale), 1.0f / width, 1e-3f / width);
        // The strength at quality 1: 0.25 x 10.
        EXPECT_FLOAT_EQ(ShadowFloat(shadow, LightViewConstants::kWordLightIntensity), 2.5f);
        EXPECT_EQ(shadow[LightViewConstants::kWordArrayIndex], 255u);
    }
    const auto texture = [](const K4Texture* t) {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(t));
    };
    EXPECT_EQ(BoundOf(*passes[1].mpDraw, eEffectParameter_Sampler_sEVSMShadow0),
              texture(mCache->mpStaticShadowTexture));
    EXPECT_EQ(BoundOf(*passes[1].mpDraw, eEffectParameter_Sampler_sEVSMShadow1), -1);
    EXPECT_EQ(BoundOf(*passes[2].mpDraw, eEffectParameter_Sampler_sEVSMShadow0), mEntry.mShadowTarget);
    EXPECT_EQ(BoundOf(*passes[2].mpDraw, eEffectParameter_Sampler_sEVSMShadow1),
              texture(mCache->mpStaticShadowTexture));
    EXPECT_EQ(BoundOf(*passes[3].mpDraw, eEffectParameter_Sampler_sEVSMShadow0), mEntry.mShadowTarget);
    EXPECT_TRUE(HasInput(*passes[3].mpPass, mEntry.mShadowTarget));
}

TEST_F(StaticDynamicShadowTest, TheStaticMapIsRenderedAgainOnlyWhenItsCastersOrTheirBoxChange) {
    const std::string staticView = "view Static ShadowMap Sun";
    const auto hasStaticView = [&](const std::vector<std::string>& children) {
        return std::find(children.begin(), children.end(), staticView) != children.end();
    };
    ASSERT_TRUE(hasStaticView(RunFrame()));
    K4Texture* texture = mCache->mpStaticShadowTexture;
    ASSERT_NE(texture, nullptr);
    // The same casters: the static map of the last frame serves, the static caster is in no
    // static view, and the applies still read it.
    EXPECT_FALSE(hasStaticView(RunFrame()));
    EXPECT_EQ(mCache->mpStaticShadowTexture, texture);
    EXPECT_EQ(ViewsOf(0), (std::vector<std::string>{"Dynamic ShadowMap Sun"}));
    EXPECT_EQ(Passes(*mRecord.mpDeferredShadowPass).size(), 4u);
    // One more static caster: rendered again with every static caster, the keys sorted.
    ShadowCasterEntry added = mCasters[0];
    added.mObjectIndex = 4;
    added.mStaticKey = 1;
    Place(added, Vector3(-3.0f, 0.0f, 22.0f));
    mCasters.push_back(added);
    EXPECT_TRUE(hasStaticView(RunFrame()));
    const uint64_t bit = CascadeShadowCache::kStaticCasterKeyBit;
    ASSERT_EQ(mCache->mStaticCasterKeys.GetSize(), 2);
    EXPECT_EQ(mCache->mStaticCasterKeys[0], 1u | bit);
    EXPECT_EQ(mCache->mStaticCasterKeys[1], 5u | bit);
    EXPECT_EQ(ViewsOf(0).back(), "Static ShadowMap Sun");
    EXPECT_EQ(ViewsOf(4).back(), "Static ShadowMap Sun");
    EXPECT_EQ(mCache->mpStaticShadowTexture, texture);
    EXPECT_FALSE(hasStaticView(RunFrame()));
    // A static caster moved: its box moved, so the map is made again.
    Place(mCasters[4], Vector3(-3.0f, 0.0f, 23.0f));
    EXPECT_TRUE(hasStaticView(RunFrame()));
    EXPECT_FLOAT_EQ(mCache->mStaticBoundsMax.z, 24.0f);
    // The scene's static bounds clip the box.
    SetSceneKey("Light Static Shadow Bounds Min", Vector3(-10.0f, -10.0f, 19.5f));
    SetSceneKey("Light Static Shadow Bounds Max", Vector3(10.0f, 10.0f, 20.5f));
    EXPECT_TRUE(hasStaticView(RunFrame()));
    EXPECT_FLOAT_EQ(mCache->mStaticBoundsMin.z, 19.5f);
    EXPECT_FLOAT_EQ(mCache->mStaticBoundsMax.z, 20.5f);
    EXPECT_FLOAT_EQ(mCache->mStaticBoundsMin.x, -4.0f);
    // No static caster left: the map is let go and only the dynamic range is applied.
    for (ShadowCasterEntry& caster : mCasters) {
        caster.mShadowFlags = 0;
    }
    const std::vector<std::string> dynamicOnly = RunFrame();
    EXPECT_EQ(dynamicOnly,
              (std::vector<std::string>{"view Dynamic ShadowMap Sun", "pass Mark Deferred Shadow Sun",
                                        "pass Apply Deferred Shadow Cascade Sun 2"}));
    EXPECT_EQ(mCache->mpStaticShadowTexture, nullptr);
    EXPECT_EQ(mCache->mStaticCasterKeys.GetSize(), 0);
    // The dynamic range's mark is at its own far end.
    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredShadowPass);
    EXPECT_FLOAT_EQ(passes[0].mpPass->GetDescription().mMinDepth, mCamera.GetDepthForDistance(28.525f));
}

// Steady frames of the static and dynamic maps (the static map kept) take nothing from the
// general heap once the first frames made the static map, its key list and the programs.
TEST_F(StaticDynamicShadowTest, SteadyFramesAllocateNothingOnTheGeneralHeap) {
    for (int32_t f = 0; f < 3; ++f) {
        RunFrame();
    }
    K4EffectCache::Get()->WaitForPendingJobs();
    mbMeasure = true;
    for (int32_t f = 0; f < 5; ++f) {
        const std::vector<std::string> children = RunFrame();
        ASSERT_FALSE(children.empty());
        EXPECT_EQ(children.front(), "view Dynamic ShadowMap Sun");
    }
    mbMeasure = false;
    EXPECT_EQ(mAllocations, 0);
}

// Without the scene's dynamic distance (its default 0) the dynamic map reaches the camera's far
// plane, and the static map takes over only in the blend over its last 5 percent.
TEST_F(StaticDynamicShadowTest, WithoutADynamicDistanceTheDynamicMapReachesTheFarPlane) {
    SetSceneKey("LightEnv Dynamic Shadow Max Distance", 0.0f);
    RunFrame();
    const std::vector<PassSeen> passes = Passes(*mRecord.mpDeferredShadowPass);
    ASSERT_EQ(passes.size(), 4u);
    // Blend from 100 - 0.05 x 99.5 = 95.025.
    EXPECT_FLOAT_EQ(passes[2].mpPass->GetDescription().mMinDepth,
                    std::clamp(mCamera.GetDepthForDistance(95.025f), 1e-6f, 0.999999f));
    EXPECT_FLOAT_EQ(passes[3].mpPass->GetDescription().mMinDepth,
                    std::clamp(mCamera.GetDepthForDistance(0.5f), 1e-6f, 0.999999f));
}

// The screen-space trace at quality 0 and 1: one full-screen pass into "ShadowTraceOutput",
// described like the deferred shadow target it is filtered into, over the pixels nearer than the
// trace limit, with the program the scene's ambient occlusion and the anti-aliasing choose.
TEST_F(DeferredShadowPassesTest, TheTraceRunsUpToItsLimitWithTheProgramTheSceneAsksFor) {
    for (uint32_t effect = eEffectType_ShadowTrace; effect <= eEffectType_ShadowTrace_HBAOHigh_MSAA;
         ++effect) {
        LoadProgram(effect, 0, 0);
        LoadProgram(effect, 0, 1);
    }
    const struct {
        const char* mpName;
        int32_t mQuality;
        bool mbLowRes;
        int32_t mAntiAliasing;
        bool mbAmbientOcclusion;
        float mTrace;
        float mAmbientDistance;
        uint32_t mEffect;
        float mLimit;
    } cases[] = {
        {"no ambient occlusion, temporal multisampling at quality 0", 0, false, 7, false, 5.0f, 20.0f,
         eEffectType_ShadowTrace_MSAA, 5.0f},
        {"no ambient occlusion, temporal at quality 1", 1, false, 9, false, 5.0f, 20.0f,
         eEffectType_ShadowTrace, 5.0f},
        {"ambient occlusion of the default quality 3 tracing to its 20", 1, false, 9, true, 5.0f, 20.0f,
         eEffectType_ShadowTrace_HBAOMid, 20.0f},
        {"ambient occlusion nearer than the trace", 1, false, 9, true, 8.0f, 2.0f,
         eEffectType_ShadowTrace_HBAOMid, 8.0f},
        {"lowreslight: quarter size", 0, true, 7, false, 5.0f, 0.0f, eEffectType_ShadowTrace, 5.0f},
        {"FXAA: quarter size", 1, false, 1, false, 5.0f, 0.0f, eEffectType_ShadowTrace, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        Configure(1, c.mbLowRes);
        RenderPreferenceValues::SetAntiAliasingType(c.mAntiAliasing);
        SetSceneKey("HBAO Enabled", c.mbAmbientOcclusion);
        SetSceneKey("Light Shadow Trace Max Distance", c.mTrace);
        SetSceneKey("HBAO Max Distance", c.mAmbientDistance);
        SetSceneKey("HBAO Radius", 0.5f);
        mManager = std::make_unique<LightManager>(mpScene);
        BeginFrame(c.mQuality);
        ASSERT_TRUE(mManager->TraceShadows(mRecord, mInputs, *mpAssignment));
        const RenderPass* trace = nullptr;
        for (const RenderPass* pass : PassesOf(*mpAssignment)) {
            trace = std::string(pass->GetName()) == "Ray Traced Shadows" ? pass : trace;
        }
        ASSERT_NE(trace, nullptr);
        const RenderPassDescription& description = trace->GetDescription();
        const int32_t output = description.mTargets.mColor[0].mId;
        EXPECT_STREQ(mpRegistry->GetRenderTargetName(output), "ShadowTraceOutput");
        RenderTargetDescription outputDesc;
        ASSERT_TRUE(mpRegistry->DescribeRenderTarget(outputDesc, output));
        const bool quarter = c.mbLowRes || c.mAntiAliasing < 6;
        EXPECT_EQ(outputDesc.mWidth, quarter ? 32 : 64);
        EXPECT_EQ(outputDesc.mHeight, quarter ? 16 : 32);
        EXPECT_EQ(outputDesc.mMipCount, 1);
        EXPECT_TRUE(description.mbClearColor);
        EXPECT_EQ(description.mTargets.mDepth.mId,
                  quarter ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer);
        EXPECT_FLOAT_EQ(description.mMinDepth, mCamera.GetDepthForDistance(c.mLimit));
        // The declared G-buffer input is the other size from the one bound.
        EXPECT_TRUE(HasInput(*trace, quarter ? eRenderTargetID_GBuffer0 : eRenderTargetID_GBuffer0Quarter));
        const RenderDraw* draw = trace->GetDrawList().mpDraws;
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(EffectOf(*draw), c.mEffect);
        EXPECT_EQ(Field(draw->mRenderState, eRenderState_DepthTest), 1u);
        EXPECT_EQ(Field(draw->mRenderState, eRenderState_DepthFunc), 6u);
        EXPECT_EQ(Field(draw->mRenderState, eRenderState_DepthWrite), 0u);
        EXPECT_EQ(BoundOf(*draw, eEffectParameter_Sampler_sLinearDepthMap),
                  quarter ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth);
        EXPECT_EQ(BoundOf(*draw, eEffectParameter_Sampler_sGBuffer0Map),
                  quarter ? eRenderTargetID_GBuffer0Quarter : eRenderTargetID_GBuffer0);
        const bool multisampled = c.mEffect >= eEffectType_ShadowTrace_MSAA;
        EXPECT_EQ(BoundOf(*draw, eEffectParameter_Sampler_sPostInput0),
                  multisampled ? eRenderTargetID_LinearDepthMax : -1);
        const uint32_t* hbao = BlockOf(*draw, eEffectParameter_BufferHBAO);
        EXPECT_EQ(hbao != nullptr, c.mbAmbientOcclusion);
        if (hbao != nullptr) {
            // The radius of 0.5 over a 60 degree field of view: -1 / 0.25.
            EXPECT_FLOAT_EQ(ShadowFloat(hbao, 46), -4.0f);
            EXPECT_FLOAT_EQ(ShadowFloat(hbao, 55), c.mAmbientDistance);
            EXPECT_FLOAT_EQ(ShadowFloat(hbao, 4), -1.0f);
        }
        // No shadow filter programs: the filter adds nothing, and the deferred shadow target is
        // still the first shadow pass's to clear.
        EXPECT_EQ(mRecord.mShadowPassFlags[0], 1);
    }
}

// With the shadow filter's programs the trace output is filtered into the deferred shadow
// target, which the filter then writes whole: the shadow passes after it do not clear it.
TEST_F(DeferredShadowPassesTest, TheFilteredTraceLeavesTheDeferredShadowTargetUncleared) {
    Configure(1);
    for (uint32_t effect : {eEffectType_FX_ShadowFilter_Pass0, eEffectType_FX_ShadowFilter_Pass0_TAA,
                            eEffectType_FX_ShadowFilter_Blur0, eEffectType_FX_ShadowFilter_Blur1}) {
        post_stage_test::LoadStageProgram(effect, 0, false);
    }
    SetSceneKey("Light Shadow Trace Max Distance", 5.0f);
    mManager = std::make_unique<LightManager>(mpScene);
    BeginFrame(1);
    ASSERT_TRUE(mManager->TraceShadows(mRecord, mInputs, *mpAssignment));
    std::vector<std::string> names;
    for (const RenderPass* pass : PassesOf(*mpAssignment)) {
        names.push_back(pass->GetName());
    }
    const std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Ray Traced Shadows", "ShadowFilter Pass0",
                                              "ShadowFilter Blur0", "ShadowFilter Blur1"}));
    EXPECT_EQ(mRecord.mShadowPassFlags[0], 0);
    EXPECT_EQ(mRecord.mShadowPassFlags[1], 1);
}

// The finishing step's order of the shadow passes under the main view's light-assignment view:
// the trace (and its filter), then the "Deferred Shadows" and "Deferred Modulated Shadows" views
// with the key light's passes, before the lighting passes; nothing while shadows are off. At
// quality 1 the lit draws' set binds the deferred shadow target once a pass writes it.
class ShadowPassSchedulingTest : public DeferredShadowPassesTest {
protected:
    // A frame at quality through both light steps, the key light (when given) registered: the
    // light-assignment view's children after its own passes.
    std::vector<std::string> Finish(int32_t quality, EnvironmentLight* key, bool trace) {
        BeginFrame(quality);
        RenderPassDescription opaque;
        opaque.mPassId = eRenderPass_Main_Opaque;
        opaque.mWidth = 64;
        opaque.mHeight = 32;
        EXPECT_NE(mpMainView->AddPass(opaque), nullptr);
        // The views the finishing step makes itself.
        mRecord.mpDeferredShadowPass = nullptr;
        mRecord.mpDeferredModulatedShadowPass = nullptr;
        const size_t before = Children(*mpAssignment).size() - 2;
        mManager = std::make_unique<LightManager>(mpScene);
        if (key != nullptr) {
            key->mpLightManager = mManager.get();
            mManager->AddEnvironmentLight(key);
        }
        LightFrameContext record;
        record.SetQuality(quality);
        ShadowAtlas::GetDescription(record.mShadowAtlasDesc, quality);
        record.mShadowAtlasDesc.mSize = 256;
        record.mShadowAtlasDesc.mFormat = ShadowAtlas::kDepthFormat;
        mInputs.mbTraceShadows = trace;
        mManager->BuildFrame(record, mInputs);
        record.mCasterBounds = mRecord.mCasterBounds;
        mManager->FinishFrame(record, mInputs);
        mFinished = record;
        if (key != nullptr) {
            mManager->RemoveEnvironmentLight(key);
            key->mpLightManager = nullptr;
        }
        std::vector<std::string> children = Children(*mpAssignment);
        // Leave out the two views BeginFrame made for the builder tests.
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(before),
                       children.begin() + static_cast<std::ptrdiff_t>(before) + 2);
        return std::vector<std::string>(children.begin() + static_cast<std::ptrdiff_t>(before),
                                        children.end());
    }
    void MakeKeyLight(EnvironmentLight& light) {
        EnvLightDesc& desc = light.mDesc;
        desc.mType = eLightEnvType_DirectionalKey;
        desc.mMobility = eLightEnvMobility_Moveable;
        desc.mShadowType = eLightEnvShadowType_PerLight;
        desc.mShadowModulatedIntensity = 1.0f;
        desc.mWorldTransform.mRot = mEntry.mDesc.mWorldTransform.mRot;
        desc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        desc.mIntensity = 1.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mVisibleThresholdScale = 1.0f;
        desc.mGroups = 1;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        light.mpAgent = mAgent.get();
    }

    LightFrameContext mFinished;
};

TEST_F(ShadowPassSchedulingTest, TheTraceComesBeforeTheDeferredShadowViewsAndTheirKeyLightPasses) {
    Configure(1, true);
    LoadProgram(eEffectType_ShadowTrace, 0, 1);
    post_stage_test::LoadStageProgram(eEffectType_FX_DeferredFilter_Shadow, 0, false);
    EnvironmentLight key;
    MakeKeyLight(key);
    const std::vector<std::string> children = Finish(1, &key, true);
    // The frame collection's dynamic shadow view comes first: the maps drawn in it are there
    // before anything reads them.
    EXPECT_EQ(children,
              (std::vector<std::string>{"view \"post.scene\" EnvLight dynamic shadow view",
                                        "pass Ray Traced Shadows", "view Deferred Shadows",
                                        "view Deferred Modulated Shadows", "pass Filter Deferred Lighting"}));
    ASSERT_NE(mFinished.mpDeferredShadowPass, nullptr);
    const std::vector<std::string> keyPasses = Children(*mFinished.mpDeferredShadowPass);
    ASSERT_FALSE(keyPasses.empty());
    EXPECT_EQ(keyPasses.front(), "view Dynamic ShadowMap Sun");
    EXPECT_EQ(keyPasses.back(), "pass Apply Deferred Shadow Cascade Sun 2");
    EXPECT_TRUE(Children(*mFinished.mpDeferredModulatedShadowPass).empty());
    // "lowreslight": the quarter-size shadows are brought up for the lit draws, which read them.
    const EffectParameterGroup* binding = nullptr;
    for (const EffectParameterSet* set = &mFinished.mParameters; set != nullptr && binding == nullptr;
         set = set->mpOlder) {
        if (set->mpGroup != nullptr && set->mpGroup->FindEntry(eEffectParameter_Sampler_sDeferredShadows)) {
            binding = set->mpGroup;
        }
    }
    ASSERT_NE(binding, nullptr);
    const EffectParameterGroup::Entry* entry = binding->FindEntry(eEffectParameter_Sampler_sDeferredShadows);
    EXPECT_EQ(binding->GetSlot(*entry).mSecond, static_cast<uint64_t>(eRenderTargetID_DeferredShadows));
}

TEST_F(ShadowPassSchedulingTest, NoShadowViewsArePutUpWhileShadowsAreOffOrAtTheQualitiesWithoutThem) {
    Configure(1, true);
    EnvironmentLight key;
    MakeKeyLight(key);
    LightManager::SetShadowsEnabledForTest(false);
    EXPECT_TRUE(Finish(1, &key, true).empty());
    // The lit draws' binding is left to its default, no shadow.
    for (const EffectParameterSet* set = &mFinished.mParameters; set != nullptr; set = set->mpOlder) {
        EXPECT_TRUE(set->mpGroup == nullptr ||
                    set->mpGroup->FindEntry(eEffectParameter_Sampler_sDeferredShadows) == nullptr);
    }
    LightManager::SetShadowsEnabledForTest(true);
    // Quality 0: the trace alone (not asked for here), the views with nothing in them.
    const std::vector<std::string> quality0 = Finish(0, &key, false);
    EXPECT_EQ(quality0,
              (std::vector<std::string>{"view \"post.scene\" EnvLight dynamic shadow view",
                                        "view Deferred Shadows", "view Deferred Modulated Shadows"}));
    EXPECT_TRUE(Children(*mFinished.mpDeferredShadowPass).empty());
    // Quality 2 without the shadow-map builder: the key light's cascades find no casters.
    const std::vector<std::string> quality2 = Finish(2, &key, true);
    EXPECT_EQ(quality2,
              (std::vector<std::string>{"view \"post.scene\" EnvLight dynamic shadow view",
                                        "view Deferred Shadows", "view Deferred Modulated Shadows"}));
}

} // namespace deferred_shadow_passes_test
