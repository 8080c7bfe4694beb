// The bokeh sprites of a camera on the null device, with packages that give the sprite compute,
// the argument clear and the sprite raster programs: the three passes of the
// "ComputeBokehSprites" sub-view (what each binds, the dispatch and the indirect draw), the
// sprite buffer sized from the camera's budget taken within 0 .. 1, the switches and sizes that
// refuse the stage, and the final colour effect's bokeh bit.
#include "GameEngine/Render/PostEffects/BokehStage.h"
#include "GameEngine/Render/PostEffects/PostColorStage.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/Post/PostColorSettings.h"
#include "Render/Frame/Post/PostEffectTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bokeh_stage_test {

bool BokehIsCompute(uint32_t type) {
    return type == eEffectType_CS_BokehSprites || type == eEffectType_CS_ClearIndirectDraw;
}

class BokehStageTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        mSeam.mpIsComputeEffect = &BokehIsCompute;
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mFeatureRow |=
            (1u << RenderConfig::eFeature_Bokeh) | (1u << RenderConfig::eFeature_DepthOfField);
        RenderConfig::SetTestAnswers(answers);
        ASSERT_TRUE(GFXBufferCache::Create());
        DynamicDrawPool::Create();
        // The sprites are depth-tested; the null device expands no points.
        ASSERT_FALSE(RenderConfig::HasBokehCapability());
        post_stage_test::LoadStageProgram(eEffectType_CS_BokehSprites, BokehStage::kFeatureDepthTest, true, 8,
                                          8);
        post_stage_test::LoadStageProgram(eEffectType_CS_ClearIndirectDraw, 0, true, 8, 8);
        post_stage_test::LoadStageProgram(eEffectType_FX_BokehRaster, BokehStage::kFeatureDepthTest, false);
        post_stage_test::LoadStageProgram(eEffectType_FX_BokehRaster,
                                          BokehStage::kFeatureDepthTest | BokehStage::kFeatureAberration,
                                          false);
    }
    void TearDown() override {
        if (mpContext != nullptr) {
            GFXBufferCache::Get()->ReturnFrameListNow(mpContext->GetCacheList());
        }
        TearDownFrame();
        DynamicDrawPool::Destroy();
        GFXBufferCache::Destroy();
        PostStageFixture::TearDown();
    }

    const RenderSceneView* SpritesView() const { return FindSubView("ComputeBokehSprites"); }
    static uint64_t Bound(const EffectParameterSet& set, int32_t id) {
        const EffectParameterGroup::Entry* entry =
            set.mpGroup != nullptr ? set.mpGroup->FindEntry(id) : nullptr;
        return entry != nullptr ? set.mpGroup->GetSlot(*entry).mSecond : ~uint64_t{0};
    }

    Camera mCamera;
};

// A budget of a quarter of the 64 x 32 target: 512 sprites of six vertices. The layer pass
// clears the argument words in one group; the sprite pass runs a thread per pixel of the target
// over the half-size blur, the HDR colour and the linear depth, writing the sprite buffer whose
// capacity and vertex size it is told; the raster pass clears the bokeh target and draws the
// sprites as triangles with the counts the compute passes left, the aberration variant only when
// the camera has an offset.
TEST_F(BokehStageTest, ThePassesCountTheSpritesTheBudgetHolds) {
    for (bool aberration : {false, true}) {
        SCOPED_TRACE(aberration);
        mCamera.mMaxBokehBufferVertexAmount = 0.25f;
        mCamera.OnBokehAberrationOffsetsX(aberration ? Vector3(0.0f, 0.002f, 0.0f)
                                                     : Vector3(0.0f, 0.0f, 0.0f));
        MakeFrame();
        ASSERT_TRUE(RenderBokeh(*mpView, *mpRegistry, mCamera));
        const RenderSceneView* sprites = SpritesView();
        ASSERT_NE(sprites, nullptr);
        const std::vector<const RenderPass*> passes = PassesOf(*sprites);
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_STREQ(passes[0]->GetName(), "ComputeBokehLayer");
        EXPECT_STREQ(passes[1]->GetName(), "ComputeBokehSprite Pass");
        EXPECT_STREQ(passes[2]->GetName(), "RasterizeBokehSprite Pass");

        const RenderDispatch* clear = passes[0]->GetDrawList().mpDispatches;
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(clear->mpProgram->mpEffect->mEffectType,
                  static_cast<uint32_t>(eEffectType_CS_ClearIndirectDraw));
        EXPECT_EQ(clear->mWorkSize[0] * clear->mWorkSize[1] * clear->mWorkSize[2], 1u);
        const uint64_t arguments = Bound(clear->mParameters, eEffectParameter_sBufferIndirectArgs);
        ASSERT_NE(arguments, 0u);

        const RenderDispatch* compute = passes[1]->GetDrawList().mpDispatches;
        ASSERT_NE(compute, nullptr);
        EXPECT_EQ(compute->mpProgram->mpEffect->mEffectType,
                  static_cast<uint32_t>(eEffectType_CS_BokehSprites));
        EXPECT_EQ(compute->mWorkSize[0], 64u);
        EXPECT_EQ(compute->mWorkSize[1], 32u);
        EXPECT_EQ(compute->mWorkSize[2], 1u);
        EXPECT_EQ(Bound(compute->mParameters, eEffectParameter_sBufferIndirectArgs), arguments);
        EXPECT_EQ(Bound(compute->mParameters, eEffectParameter_Sampler_sPostInput0),
                  static_cast<uint64_t>(eRenderTargetID_NewDepthOfFieldHalf));
        EXPECT_EQ(Bound(compute->mParameters, eEffectParameter_Sampler_sPostInput1),
                  static_cast<uint64_t>(eRenderTargetID_BackBufferHDR));
        EXPECT_EQ(Bound(compute->mParameters, eEffectParameter_Sampler_sLinearDepthMap),
                  static_cast<uint64_t>(eRenderTargetID_LinearDepth));
        const auto* sprite = reinterpret_cast<const K4GFXBuffer*>(
            Bound(compute->mParameters, eEffectParameter_sBufferVertexOut));
        ASSERT_NE(sprite, nullptr);
        EXPECT_GE(sprite->GetDeviceCapacity(), 512u * 6u);
        auto* mesh = static_cast<const uint32_t*>(
            compute->mParameters.mpGroup->GetWritePointer(*mpContext, eEffectParameter_BufferMesh));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh[0], 512u * 6u);
        EXPECT_EQ(mesh[4], 32u);

        const RenderPass& raster = *passes[2];
        EXPECT_EQ(raster.GetDescription().mTargets.mColor[0].mId,
                  static_cast<int32_t>(eRenderTargetID_Bokeh));
        EXPECT_TRUE(raster.GetDescription().mbClearColor);
        const RenderDraw* draw = raster.GetDrawList().mpDraws;
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->mpProgram->mpEffect->mEffectType, static_cast<uint32_t>(eEffectType_FX_BokehRaster));
        EXPECT_EQ(draw->mpProgram->mpEffect->mStaticKey[1] & 2u, aberration ? 2u : 0u);
        EXPECT_EQ(reinterpret_cast<uint64_t>(draw->mpIndirectArgs), arguments);
        EXPECT_EQ(draw->mPrimitiveType, 4);
        ASSERT_NE(draw->mpVertexState, nullptr);
        EXPECT_EQ(Bound(draw->mParameters, eEffectParameter_Sampler_NewDepthOfFieldHalf),
                  static_cast<uint64_t>(eRenderTargetID_NewDepthOfFieldHalf));
        EXPECT_EQ(Bound(draw->mParameters, eEffectParameter_Sampler_sLinearDepthMap),
                  static_cast<uint64_t>(eRenderTargetID_LinearDepth));
        GFXBufferCache::Get()->ReturnFrameListNow(mpContext->GetCacheList());
    }
}

// The budget is camera data: above 1 it holds one sprite a pixel, never more; a budget whose
// sprite count rounds down to 0 (or a negative one) makes the stage succeed with an empty
// sub-view.
TEST_F(BokehStageTest, TheBudgetIsTakenWithinNoneAndOneSpriteAPixel) {
    struct Case {
        float mBudget;
        uint32_t mVertices;
    };
    const Case cases[] = {{1.0f, 64u * 32u * 6u}, {1e9f, 64u * 32u * 6u}, {0.0001f, 0u}, {-3.0f, 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mBudget);
        mCamera.mMaxBokehBufferVertexAmount = c.mBudget;
        MakeFrame();
        ASSERT_TRUE(RenderBokeh(*mpView, *mpRegistry, mCamera));
        const RenderSceneView* sprites = SpritesView();
        ASSERT_NE(sprites, nullptr);
        const std::vector<const RenderPass*> passes = PassesOf(*sprites);
        if (c.mVertices == 0) {
            EXPECT_TRUE(passes.empty());
        } else {
            ASSERT_EQ(passes.size(), 3u);
            const RenderDispatch* compute = passes[1]->GetDrawList().mpDispatches;
            ASSERT_NE(compute, nullptr);
            auto* mesh = static_cast<const uint32_t*>(
                compute->mParameters.mpGroup->GetWritePointer(*mpContext, eEffectParameter_BufferMesh));
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh[0], c.mVertices);
        }
        GFXBufferCache::Get()->ReturnFrameListNow(mpContext->GetCacheList());
    }
}

// Bokeh off by configuration, a bokeh target one pixel wide, no buffer cache for the argument
// words, or a package without the argument clear or the sprite raster program refuse the stage
// before it opens its sub-view: the view is left as it was.
TEST_F(BokehStageTest, SwitchesALineTargetAndMissingProgramsRefuseTheSprites) {
    mCamera.mMaxBokehBufferVertexAmount = 0.5f;
    GFXBufferCache::Destroy();
    MakeFrame();
    EXPECT_FALSE(RenderBokeh(*mpView, *mpRegistry, mCamera));
    EXPECT_EQ(mpView->GetFirstChild(), nullptr);
    ASSERT_TRUE(GFXBufferCache::Create());

    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
    answers.mFeatureRow &= ~(1u << RenderConfig::eFeature_Bokeh);
    RenderConfig::SetTestAnswers(answers);
    MakeFrame();
    EXPECT_FALSE(RenderBokeh(*mpView, *mpRegistry, mCamera));
    EXPECT_EQ(mpView->GetFirstChild(), nullptr);

    answers.mFeatureRow |= 1u << RenderConfig::eFeature_Bokeh;
    RenderConfig::SetTestAnswers(answers);
    MakeFrame(1, 32);
    EXPECT_FALSE(RenderBokeh(*mpView, *mpRegistry, mCamera));
    EXPECT_EQ(mpView->GetFirstChild(), nullptr);

    for (uint32_t missing : {eEffectType_CS_ClearIndirectDraw, eEffectType_FX_BokehRaster}) {
        SCOPED_TRACE(missing);
        TearDownFrame();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::Create();
        post_stage_test::LoadStageProgram(eEffectType_CS_BokehSprites, BokehStage::kFeatureDepthTest, true, 8,
                                          8);
        if (missing != eEffectType_CS_ClearIndirectDraw) {
            post_stage_test::LoadStageProgram(eEffectType_CS_ClearIndirectDraw, 0, true, 8, 8);
        } else {
            post_stage_test::LoadStageProgram(eEffectType_FX_BokehRaster, BokehStage::kFeatureDepthTest,
                                              false);
        }
        MakeFrame();
        EXPECT_FALSE(RenderBokeh(*mpView, *mpRegistry, mCamera));
        EXPECT_EQ(mpView->GetFirstChild(), nullptr);
    }
}

// Through the final colour stage: a camera with depth of field and bokeh gets the bokeh
// sub-view inside the "Depth-of-Field" one and bit 36 on the final colour effect, also with a
// budget of no sprite; without the camera's switch there is neither.
TEST_F(BokehStageTest, TheFinalColourEffectTakesTheBokehBitWhenTheSpritesRan) {
    PostEffectTable::Build(0, 0);
    for (bool useBokeh : {false, true}) {
        for (float budget : {0.0f, 0.5f}) {
            SCOPED_TRACE(budget);
            SCOPED_TRACE(useBokeh);
            mCamera.mbDOFEnabled = true;
            mCamera.mDOFNearMax = 0.5f;
            mCamera.mDOFFarMax = 0.5f;
            mCamera.mUseBokeh = useBokeh;
            mCamera.mMaxBokehBufferVertexAmount = budget;
            MakeFrame(1280, 720);
            RenderSceneViewDescription description;
            description.mpCamera = &mCamera;
            RenderSceneView* view = mpFrame->AppendView(*mpView->GetRenderScene(), description);
            ASSERT_NE(view, nullptr);
            const PostColorStageResult result = RenderPostColor(*view, *mpRegistry, nullptr, false);
            EXPECT_TRUE(result.mbDepthOfField);
            EXPECT_EQ((result.mFeatures & PostColorSettings::kFeatureBokeh) != 0, useBokeh);
            GFXBufferCache::Get()->ReturnFrameListNow(mpContext->GetCacheList());
        }
    }
}

} // namespace bokeh_stage_test
