// A bucket's lighting and what its draws bind. At creation: the light selection of its group,
// made only with a lighting version at the quality levels without a per-light table (2 and up)
// for the groups 0 to 7, and listed by the scene's light manager until the bucket goes; the lit
// draw flag of a lit bucket without a material; the older model's light group instance without a
// lighting version; lit shadow casters counted in the scene. In a frame on the null device: the
// light-environment blocks of the bucket's group (-1 is group 0, -2 none) and the view's light
// grid in the draws' parameters, the selection's block bound, the properties' textures and the
// depth targets bound, and the material's glow pass drawn where the view glows.
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"
#include "Engine/GameEngine/Particles/ParticleTestFrame.h"

#include "Core/Job/JobScheduler.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/RenderTypeRegistration.h"
#include "Support/ScratchAreaForTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace particle_bucket_lighting_test {

using particle_emitter_test_support::EmitterFixture;
using particle_test_frame::ParticleTestFrame;

// The binding of id in a draw's parameters as the program would find it (the newest group that
// holds the id), or null when no group does.
const EffectParameterGroup* GroupBinding(const EffectParameterSet& set, int32_t id) {
    for (const EffectParameterSet* node = &set; node != nullptr && node->mMask.IsSet(id);
         node = node->mpOlder) {
        if (node->mpGroup != nullptr && node->mpGroup->GetKind(id) != eEffectBinding_None) {
            return node->mpGroup;
        }
    }
    return nullptr;
}

uint64_t SlotSecond(const EffectParameterGroup& group, int32_t id) {
    return group.GetSlot(*group.FindEntry(id)).mSecond;
}
uint64_t SlotFirst(const EffectParameterGroup& group, int32_t id) {
    return group.GetSlot(*group.FindEntry(id)).mFirst;
}

class ParticleBucketLightingTest : public EmitterFixture {
protected:
    void TearDown() override {
        mhMaterial = Handle<PropertySet>();
        RenderConfig::ClearTestAnswers();
        EmitterFixture::TearDown();
    }

    // A new bucket of desc (never shared) in the emitter's scene.
    ParticleBucket* MakeBucket(ParticleBucketDesc desc) {
        desc.mbExclusive = true;
        desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
        return mpScene->GetParticleManager()->FindOrCreateBucket(desc);
    }

    // Deletes bucket as the manager's sweep deletes an unused one.
    void Drop(ParticleBucket* bucket) {
        bucket->mUserCount = 0;
        bucket->mIdleTime = 2.0f * ParticleBucket::kIdleSecondsBeforeDelete;
        mpScene->GetParticleManager()->PrepareBuckets();
    }

    static void UseRenderQuality(int32_t quality, int32_t lightingVersion) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(quality);
        answers.mLightingVersion = lightingVersion;
        RenderConfig::SetTestAnswers(answers);
    }

    Handle<PropertySet> mhMaterial;
};

// Where the selection is made: a lighting version, a quality level without a per-light table
// and a group of 0 to 7 (-1 is group 0); with a material too. The lit draw flag marks a lit
// bucket of a group without a material, whatever the quality level.
TEST_F(ParticleBucketLightingTest, ASelectionIsMadeOnlyWhereThereIsNoPerLightTable) {
    ASSERT_NE(MakeEmitter(), nullptr);
    mhMaterial = Handle<PropertySet>(CacheLoaded("lighting_material.prop", new PropertySet()));
    struct Case {
        int32_t mQuality;
        int32_t mLightingVersion;
        bool mbLit;
        int32_t mGroup;
        bool mbMaterial;
        int32_t mSelectionGroup; // -2: no selection
        bool mbLitFlag;
    };
    const Case cases[] = {
        {0, 1, true, -1, false, -2, true}, {1, 1, true, 3, false, -2, true},
        {2, 1, true, -1, false, 0, true},  {3, 1, true, 5, false, 5, true},
        {4, 1, true, 7, false, 7, true},   {2, 1, true, -2, false, -2, false},
        {2, 1, true, 16, false, -2, true}, {2, 1, true, 12, false, -2, true},
        {2, 0, true, 3, false, -2, false}, {2, 1, false, 3, false, 3, false},
        {3, 1, true, 2, true, 2, false},
    };
    LightManager* lights = mpScene->GetLightManager();
    ASSERT_NE(lights, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "quality " << c.mQuality << " version " << c.mLightingVersion << " lit " << c.mbLit
                     << " group " << c.mGroup << " material " << c.mbMaterial);
        UseRenderQuality(c.mQuality, c.mLightingVersion);
        ParticleBucketDesc desc;
        desc.mbLit = c.mbLit;
        desc.mLightEnvGroup = c.mGroup;
        if (c.mbMaterial) {
            desc.mhMaterial = mhMaterial;
        }
        ParticleBucket* bucket = MakeBucket(desc);
        ASSERT_NE(bucket, nullptr);
        EXPECT_EQ((bucket->mDrawFlags1 & ParticleBucket::kDrawFlagLit) != 0, c.mbLitFlag);
        if (c.mSelectionGroup == ObjectLightSelection::kGroupNone) {
            EXPECT_EQ(bucket->mpLightSelection, nullptr);
            continue;
        }
        ASSERT_NE(bucket->mpLightSelection, nullptr);
        ObjectLightSelection* selection = bucket->mpLightSelection.get();
        EXPECT_EQ(selection->mGroup, c.mSelectionGroup);
        EXPECT_EQ(selection->mpOwner, bucket);
        EXPECT_EQ(lights->GetObjectSelectionList(c.mSelectionGroup).mpLast, selection);
        // The bucket's going takes its selection out of the manager's list.
        const uint32_t listed = lights->GetObjectSelectionList(c.mSelectionGroup).mCount;
        Drop(bucket);
        EXPECT_EQ(lights->GetObjectSelectionList(c.mSelectionGroup).mCount, listed - 1);
    }
}

// Without a lighting version a bucket naming a light group takes its lights through the older
// model's instance of the scene's group of that name (made when missing); one naming none draws
// with a cleared block and a white ambient. A lit shadow caster is counted in the scene's count 1
// where the quality level has a lighting mode.
TEST_F(ParticleBucketLightingTest, OlderModelGroupsUnlitBlocksAndShadowCasters) {
    ASSERT_NE(MakeEmitter(), nullptr);
    UseRenderQuality(2, 0);
    ParticleBucketDesc desc;
    desc.mLightGroupName = Symbol("sparks");
    ParticleBucket* grouped = MakeBucket(desc);
    ASSERT_NE(grouped->mpLightGroupInstance, nullptr);
    EXPECT_NE(grouped->mpLightGroupInstance->GetGroup(), nullptr);
    EXPECT_EQ(grouped->mpLightGroupInstance->GetGroup(), mpScene->GetLightGroup(Symbol("sparks"), false));
    EXPECT_EQ(grouped->mpLightSelection, nullptr);

    ParticleBucket* plain = MakeBucket(ParticleBucketDesc());
    EXPECT_EQ(plain->mpLightGroupInstance, nullptr);
    ASSERT_NE(plain->mpOlderLightBlock, nullptr);
    std::vector<float> expected(LightGroupConstants::kWords, 0.0f);
    for (uint32_t c = 0; c < 4; ++c) {
        expected[LightGroupConstants::eSHParam0 + c] = 1.0f;
    }
    EXPECT_EQ(std::vector<float>(plain->mpOlderLightBlock.get(),
                                 plain->mpOlderLightBlock.get() + LightGroupConstants::kWords),
              expected);
    EXPECT_NE(plain->mParameterGroupMask & (1u << eEffectParameter_BufferLights), 0u);

    ASSERT_FALSE(mpScene->HasRenderObjectsOfKind(1));
    ParticleBucketDesc caster;
    caster.mbShadowCaster = true;
    UseRenderQuality(0, 1);
    ParticleBucket* lit = MakeBucket(caster);
    EXPECT_TRUE(lit->mDesc.mbShadowCaster);
    EXPECT_TRUE(mpScene->HasRenderObjectsOfKind(1));
    EXPECT_EQ(lit->mParameterGroupMask & (1u << eEffectParameter_BufferLights), 0u)
        << "a lighting version has no older block";
    Drop(lit);
    EXPECT_FALSE(mpScene->HasRenderObjectsOfKind(1));
}

// The frame's draws on the null device, with an effect cache whose package holds a plain program
// of each particle effect (the sprite sheet's, and the particle material's main and glow passes).
class ParticleBucketLightingDrawTest : public ParticleBucketLightingTest {
protected:
    static constexpr uint64_t kMaterialKey = 0xC010;

    void SetUp() override {
        ParticleBucketLightingTest::SetUp();
        RegisterRenderTypes();
        EffectParameterTableInitialize();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        ASSERT_TRUE(GFXBufferCache::Create());
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
        RenderUtility::Initialize();
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        ShaderPackageWriter::Package package =
            render_object_test::MakePassKindPackage(eEffectType_Particle, 2);
        for (int32_t i = 0; i < 2; ++i) {
            package.mPrograms.push_back(package.mPrograms[static_cast<size_t>(i)]);
            package.mPrograms.back().mMaterialKey = kMaterialKey;
        }
        // The sprite sheet's program with soft depth, which separate alpha asks for.
        package.mPrograms.push_back(package.mPrograms[0]);
        package.mPrograms.back().mFeatures[0] = 0x80;
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
        MaterialDescriptionTablesInitialize();

        mpEmitter = MakeEmitter();
        ASSERT_NE(mpEmitter, nullptr);
        ParticleSharedParams* block = mpEmitter->GetShared();
        block->mbDrawFlag = true;
        block->mRampA = {1.0f, 0.5f, 2.0f};
        block->mRampB = {299.0f, 300.0f, 1.0f};
        auto* sprite = new ParticleSprite();
        sprite->mhTexture[0] = Handle<K4Texture>(CacheLoaded("lighting_sheet.d3dtx", new K4Texture()));
        mhSprite = Handle<ParticleSprite>(CacheLoaded("lighting_sheet.sprite", sprite));
        // A particle material with a main and a glow pass.
        K4MaterialData data;
        K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
        data.mDomain = eMaterialDomain_Particle;
        for (const int32_t type : {12, 13}) {
            K4MaterialPassData pass;
            pass.mPassType = type;
            pass.mMaterialCrc = kMaterialKey;
            compiled->mPasses.Push(pass);
        }
        CacheLoaded("lighting_glow.prop", new PropertySet());
        render_object_test::SetMaterialData(PropertySet::LoadSet(Handle<PropertySet>("lighting_glow.prop")),
                                            data);
    }

    void TearDown() override {
        // The resource does not own the cached textures it was given.
        if (mpProperties != nullptr) {
            std::fill(std::begin(mpProperties->mpTextures), std::end(mpProperties->mpTextures), nullptr);
        }
        ReleaseFrame();
        mhProperties = Handle<ParticleProperties>();
        mhSprite = Handle<ParticleSprite>();
        JobScheduler::Destroy();
        if (K4EffectCache::Get() != nullptr) {
            K4EffectCache::Get()->WaitForPendingJobs();
        }
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        GFXFrameContext::SetParameterBufferSource(nullptr);
        GFXBufferCache::Destroy();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
        ParticleBucketLightingTest::TearDown();
    }

    ParticleSpawnRecord Record(const Vector3& position) {
        ParticleSharedParams* block = mpEmitter->GetShared();
        ParticleSpawnRecord record;
        record.mpShared = block;
        record.mPosition = position;
        record.mLife = 5.0f;
        record.mSize[0] = 1.0f;
        record.mSize[1] = 1.0f;
        record.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        ++block->miLiveParticles;
        return record;
    }

    // A bucket of desc (its block the emitter's, one particle in front of the camera).
    ParticleBucket* MakeDrawnBucket(ParticleBucketDesc desc) {
        desc.mpExclusive = mpEmitter->GetShared();
        desc.mSortMode = 1;
        desc.mBlendMode = 2;
        ParticleBucket* bucket = MakeBucket(desc);
        bucket->mBounds = BoundingBox(Vector3(-2.0f, -2.0f, 8.0f), Vector3(2.0f, 2.0f, 12.0f));
        const ParticleSpawnRecord record = Record(Vector3(0.0f, 0.0f, 10.0f));
        bucket->AddParticles(&record, 1);
        return bucket;
    }

    // The draws of the main and glow passes of the one view of the second of two frames (the
    // first asks for the programs). Their parameters live on that frame's heap, which is kept
    // until the next call or the end of the test.
    struct Drawn {
        std::vector<RenderDraw> mMain;
        std::vector<RenderDraw> mGlow;
    };
    Drawn DrawFrames(ParticleBucket* bucket, bool glowPass,
                     LightFrameContext* (*record)(ParticleTestFrame&)) {
        Drawn drawn;
        for (int32_t frameNumber = 0; frameNumber < 2; ++frameNumber) {
            ReleaseFrame();
            mpContextHeap = std::make_unique<LinearHeap>(0x40000);
            auto* context = mpContextHeap->NewObject<GFXFrameContext>(*mpContextHeap, 5u + frameNumber, 2u);
            mpFrame = std::make_unique<ParticleTestFrame>(1, context);
            ParticleTestFrame& frame = *mpFrame;
            frame.mParams.mFrameNumber = 5 + frameNumber;
            RenderSceneView* view = frame.GetView(0);
            if (glowPass) {
                RenderPassDescription glow;
                glow.mPassId = eRenderPass_Glow;
                EXPECT_NE(view->AddPass(glow), nullptr);
            }
            frame.mParams.mpLightEnvironment = record != nullptr ? record(frame) : nullptr;
            bucket->StepFrame(frame.mViews, frame.mParams, 0.0f);
            frame.mJobs.End();
            K4EffectCache::Get()->WaitForPendingJobs();
            if (frameNumber == 1) {
                for (const int32_t pass :
                     {static_cast<int32_t>(eRenderPass_Main_Alpha), static_cast<int32_t>(eRenderPass_Glow)}) {
                    RenderPass* renderPass = view->GetPass(pass);
                    for (const RenderDraw* draw = renderPass != nullptr ? renderPass->GetDrawList().mpDraws
                                                                        : nullptr;
                         draw != nullptr; draw = draw->mpNext) {
                        (pass == eRenderPass_Glow ? drawn.mGlow : drawn.mMain).push_back(*draw);
                    }
                }
            }
        }
        return drawn;
    }

    void ReleaseFrame() {
        if (mpFrame) {
            mpFrame->mpFrame->GetUtilityDrawList().Return();
        }
        mpFrame.reset();
        mpContextHeap.reset();
    }

    std::unique_ptr<LinearHeap> mpContextHeap;
    std::unique_ptr<ParticleTestFrame> mpFrame;
    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    ParticleEmitter* mpEmitter = nullptr;
    Handle<ParticleSprite> mhSprite;
    Handle<ParticleProperties> mhProperties;
    ParticleProperties* mpProperties = nullptr;
    test::ScratchAreaForTest mScratch;
};

// A frame's light record of quality: group 0's own blocks (its light environment) and the one
// view's light grid, each a group of its own.
template <int32_t Quality>
LightFrameContext* MakeLightRecord(ParticleTestFrame& frame) {
    LinearHeap& heap = frame.mHeap;
    LightFrameContext* record = LightFrameContext::Init(heap.Alloc(sizeof(LightFrameContext), 16));
    record->SetQuality(Quality);
    record->mGroups[0].mParameters.AddGroup(heap, eEffectParameter_BufferLightEnv);
    record->mpViews = LightFrameContext::NewTable<LightViewEntry>(heap, 1);
    record->mViewCount = 1;
    record->mpViews[0].mpView = frame.GetView(0);
    record->mpViews[0].mParameters.AddGroup(heap, eEffectParameter_BufferLightEnvView);
    return record;
}

// Group -1 is group 0: its light environment and the view's light grid reach the draw; group -2
// and an unlit bucket take neither. At quality 2 the lit bucket's draw also binds its light
// selection's block.
TEST_F(ParticleBucketLightingDrawTest, TheGroupsLightEnvironmentAndTheViewsGridReachTheDraws) {
    struct Case {
        const char* mWhat;
        int32_t mQuality;
        bool mbLit;
        int32_t mGroup;
        bool mbLightEnvironment;
        bool mbSelection;
    };
    const Case cases[] = {
        {"default group", 0, true, -1, true, false},
        {"no group", 0, true, -2, false, false},
        {"unlit", 0, false, -1, false, false},
        {"default group without a per-light table", 2, true, -1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        UseRenderQuality(c.mQuality, 1);
        ParticleBucketDesc desc;
        desc.mhSprite = mhSprite;
        desc.mbLit = c.mbLit;
        desc.mLightEnvGroup = c.mGroup;
        ParticleBucket* bucket = MakeDrawnBucket(desc);
        ASSERT_EQ(bucket->mpLightSelection != nullptr, c.mbSelection);
        const Drawn drawn =
            DrawFrames(bucket, false, c.mQuality == 0 ? &MakeLightRecord<0> : &MakeLightRecord<2>);
        ASSERT_EQ(drawn.mMain.size(), 1u);
        const EffectParameterSet& parameters = drawn.mMain[0].mParameters;
        EXPECT_EQ(parameters.mMask.IsSet(eEffectParameter_BufferLightEnv), c.mbLightEnvironment);
        EXPECT_EQ(parameters.mMask.IsSet(eEffectParameter_BufferLightEnvView), c.mbLightEnvironment);
        const EffectParameterGroup* selection =
            GroupBinding(parameters, eEffectParameter_BufferLightEnvData_Low);
        ASSERT_EQ(selection != nullptr, c.mbSelection);
        if (c.mbSelection) {
            EXPECT_EQ(selection->GetKind(eEffectParameter_BufferLightEnvData_Low),
                      eEffectBinding_ConstantRange);
            EXPECT_EQ(SlotFirst(*selection, eEffectParameter_BufferLightEnvData_Low),
                      reinterpret_cast<uint64_t>(bucket->mpLightSelection->mpParameterBuffer.Get()));
        }
        Drop(bucket);
    }
}

// The properties' textures 0 to 3 that exist are bound to their samplers, the depth targets to
// theirs (the quarter-size ones with separate alpha), and a bucket without a lighting version
// carries its older model's light block.
TEST_F(ParticleBucketLightingDrawTest, PropertiesTexturesAndDepthTargetsAreBound) {
    UseRenderQuality(0, 1);
    auto* properties = new ParticleProperties();
    mpProperties = properties;
    mhProperties = Handle<ParticleProperties>(CacheLoaded("lighting.particle", properties));
    K4Texture* first =
        static_cast<K4Texture*>(CacheLoaded("lighting_baked0.d3dtx", new K4Texture()).GetObject());
    K4Texture* third =
        static_cast<K4Texture*>(CacheLoaded("lighting_baked2.d3dtx", new K4Texture()).GetObject());
    properties->mpTextures[0] = first;
    properties->mpTextures[2] = third;
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate alpha" : "blended");
        ParticleBucketDesc desc;
        desc.mhSprite = mhSprite;
        desc.mhProperties = mhProperties;
        desc.mbAlphaSeparate = separate;
        ParticleBucket* bucket = MakeDrawnBucket(desc);
        const Drawn drawn = DrawFrames(bucket, false, nullptr);
        ASSERT_EQ(drawn.mMain.size(), 1u);
        const EffectParameterSet& parameters = drawn.mMain[0].mParameters;
        const std::pair<int32_t, K4Texture*> textures[] = {
            {eEffectParameter_Sampler_sParticlePositionMap, first},
            {eEffectParameter_Sampler_sParticleOrientationMap, nullptr},
            {eEffectParameter_Sampler_sParticleColorMap, third},
            {eEffectParameter_Sampler_sParticleRotation3DMap, nullptr}};
        for (const auto& [id, texture] : textures) {
            const EffectParameterGroup* group = GroupBinding(parameters, id);
            ASSERT_EQ(group != nullptr, texture != nullptr) << id;
            if (texture != nullptr) {
                EXPECT_EQ(group->GetKind(id), eEffectBinding_Texture);
                EXPECT_EQ(SlotSecond(*group, id), reinterpret_cast<uint64_t>(texture));
            }
        }
        const std::pair<int32_t, int32_t> targets[] = {
            {eEffectParameter_Sampler_sDepthBufferMap,
             separate ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer},
            {eEffectParameter_Sampler_sLinearDepthMap,
             separate ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth}};
        for (const auto& [id, target] : targets) {
            const EffectParameterGroup* group = GroupBinding(parameters, id);
            ASSERT_NE(group, nullptr) << id;
            EXPECT_EQ(group->GetKind(id), eEffectBinding_RenderTexture);
            EXPECT_EQ(static_cast<int32_t>(SlotSecond(*group, id)), target);
        }
        EXPECT_FALSE(parameters.mMask.IsSet(eEffectParameter_BufferLights));
        Drop(bucket);
    }

    UseRenderQuality(0, 0);
    ParticleBucketDesc older;
    older.mhSprite = mhSprite;
    ParticleBucket* bucket = MakeDrawnBucket(older);
    const Drawn drawn = DrawFrames(bucket, false, nullptr);
    ASSERT_EQ(drawn.mMain.size(), 1u);
    EXPECT_TRUE(drawn.mMain[0].mParameters.mMask.IsSet(eEffectParameter_BufferLights));
}

// A material with a glow pass draws it in the view's glow pass, over the same vertices as its
// main draw; a view without the glow pass gets the main draw alone, as does a sprite sheet
// (whose look has no glow).
TEST_F(ParticleBucketLightingDrawTest, AMaterialsGlowPassDrawsWhereTheViewGlows) {
    // The material binds its variant of quality class 1.
    UseRenderQuality(1, 1);
    struct Case {
        const char* mWhat;
        bool mbMaterial;
        bool mbGlowPass;
        size_t mGlowDraws;
    };
    const Case cases[] = {{"material, glowing view", true, true, 1},
                          {"material, view without glow", true, false, 0},
                          {"sprite sheet, glowing view", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ParticleBucketDesc desc;
        if (c.mbMaterial) {
            desc.mhMaterial = Handle<PropertySet>("lighting_glow.prop");
        } else {
            desc.mhSprite = mhSprite;
        }
        ParticleBucket* bucket = MakeDrawnBucket(desc);
        const Drawn drawn = DrawFrames(bucket, c.mbGlowPass, nullptr);
        ASSERT_EQ(drawn.mMain.size(), 1u);
        ASSERT_EQ(drawn.mGlow.size(), c.mGlowDraws);
        if (c.mGlowDraws == 0) {
            Drop(bucket);
            continue;
        }
        const RenderDraw& main = drawn.mMain[0];
        const RenderDraw& glow = drawn.mGlow[0];
        EXPECT_NE(glow.mpProgram, nullptr);
        EXPECT_NE(glow.mpProgram, main.mpProgram) << "the glow pass's own program";
        EXPECT_EQ(glow.mpVertexState, main.mpVertexState);
        EXPECT_EQ(glow.mCount, main.mCount);
        EXPECT_EQ(glow.mPrimitiveType, main.mPrimitiveType);
        Drop(bucket);
    }
}

} // namespace particle_bucket_lighting_test
