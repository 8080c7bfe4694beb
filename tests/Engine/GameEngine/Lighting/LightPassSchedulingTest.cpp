// The lighting passes the finishing step schedules on the null device: the light grid and depth
// bins at the clustered qualities (0 and 1) when lights are visible, the "Compute Deferred
// Lighting" pass at quality 1, and the "Filter Deferred Lighting" pass with "lowreslight" only
// when deferred light was computed (no shadow work is scheduled without shadows). A view that
// sees no light gets none of them. With "computelightcluster" a compute pass fills the grid,
// and the job does when the device refuses the pass's grid buffer.
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightClustering.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Render/Culling/ViewCulling.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Effects/EffectTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace light_pass_scheduling_test {

bool LightingPassIsCompute(uint32_t type) {
    return type == eEffectType_CS_EnvLightApplyDeferred ||
           type == eEffectType_CS_EnvLightApplyDeferred_LowRes || type == eEffectType_CS_LightClustering3D;
}

class LightPassSchedulingTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        mSeam.mpIsComputeEffect = &LightingPassIsCompute;
        ASSERT_TRUE(GFXBufferCache::Create());
        post_stage_test::LoadStageProgram(eEffectType_CS_EnvLightApplyDeferred, 0, true, 8, 8);
        post_stage_test::LoadStageProgram(eEffectType_CS_EnvLightApplyDeferred_LowRes, 0, true, 8, 8);
        post_stage_test::LoadStageProgram(eEffectType_FX_DeferredFilter_Light, 0, false);
        post_stage_test::LoadStageProgram(eEffectType_CS_LightClustering3D, 0, true, 8, 8);
        mLightCamera.SetNearClip(0.5f);
        mLightCamera.SetFarClip(200.0f);
        mLightCamera.SetAspectRatio(2.0f);
        mLightCamera.SetFieldOfView(60.0f);
        mLightCamera.SetWorldMatrix(Matrix4());
    }
    void TearDown() override {
        mLights.clear();
        mManager.reset();
        TearDownFrame();
        GFXBufferCache::Destroy();
        PostStageFixture::TearDown();
    }

    // A point light of radius 4 at depth along the camera's axis (behind it when negative).
    void AddLight(float depth) {
        auto light = std::make_unique<EnvironmentLight>();
        EnvLightDesc& desc = light->mDesc;
        desc.mType = eLightEnvType_Point;
        desc.mMobility = eLightEnvMobility_Moveable;
        desc.mRadius = 4.0f;
        desc.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, depth);
        desc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        desc.mIntensity = 1.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mVisibleThresholdScale = 1.0f;
        desc.mGroups = 1;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        mManager->AddEnvironmentLight(light.get());
        light->mpLightManager = mManager.get();
        mLights.push_back(std::move(light));
    }

    struct Scheduled {
        uint32_t mVisible = 0;
        bool mbGrid = false;
        bool mbBins = false;
        // The grid the processor fills (null when the GPU fills it) and the buffer bound.
        const uint32_t* mpCpuGrid = nullptr;
        bool mbGridBuffer = false;
        std::vector<std::string> mPasses; // of the light-assignment view, in order
    };
    // One frame at quality with "lowreslight" (and "computelightcluster") on or off: a camera
    // view with its main opaque pass and its light-assignment view, built and finished by the
    // manager.
    Scheduled Run(int32_t quality, bool lowRes, bool computeClusters = false) {
        // The stage programs are loaded for the program quality of configuration 0; the frame's
        // quality is the record's own.
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        const uint32_t lowResBit = 1u << RenderConfig::eFeature_LowResLight;
        answers.mFeatureRow = lowRes ? answers.mFeatureRow | lowResBit : answers.mFeatureRow & ~lowResBit;
        const uint32_t computeBit = 1u << RenderConfig::eFeature_ComputeLightCluster;
        answers.mFeatureRow =
            computeClusters ? answers.mFeatureRow | computeBit : answers.mFeatureRow & ~computeBit;
        RenderConfig::SetTestAnswers(answers);
        MakeFrame(64, 32);
        mpFrame->Begin();
        RenderSceneViewDescription description;
        description.mpCamera = &mLightCamera;
        // The view culls lights against the camera as the frame builder's main view does.
        description.mpCullingData = RenderAddCameraCullingView(*mpFrame, &mLightCamera, 0.0f, 0);
        EXPECT_NE(description.mpCullingData, nullptr);
        RenderSceneView* view = mpFrame->AppendView(*mpView->GetRenderScene(), description);
        EXPECT_NE(view, nullptr);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        pass.mWidth = 64;
        pass.mHeight = 32;
        EXPECT_NE(view->AddPass(pass), nullptr);
        RenderSceneView* assignment = view->EnsureLightAssignmentView(*mpRegistry, 64, 32);
        EXPECT_NE(assignment, nullptr);

        // The assignment view's own passes come first; the lighting passes follow them.
        const size_t before = assignment != nullptr ? PassesOf(*assignment).size() : 0;
        LightFrameInputs inputs;
        inputs.mpHeap = &mpFrame->GetHeap();
        inputs.mpContext = mpContext;
        inputs.mpRenderScene = view->GetRenderScene();
        inputs.mpCamera = &mLightCamera;
        inputs.mpMainView = view;
        inputs.mpRegistry = mpRegistry.get();
        LightFrameContext record;
        record.SetQuality(quality);
        mManager->BuildFrame(record, inputs);
        mManager->FinishFrame(record, inputs);

        Scheduled seen;
        seen.mVisible = record.mVisibleCount;
        EXPECT_EQ(record.mViewCount, 1u);
        if (record.mViewCount != 0) {
            const LightViewEntry& entry = record.mpViews[0];
            seen.mbGrid = entry.mpLightGrid != nullptr || entry.mpLightGridBuffer != nullptr ||
                          entry.mParameters.mMask.IsSet(eEffectParameter_sBufferLightGrid);
            seen.mbBins = entry.mParameters.mMask.IsSet(eEffectParameter_sBufferLightZBin);
            seen.mpCpuGrid = entry.mpLightGrid;
            seen.mbGridBuffer = entry.mpLightGridBuffer != nullptr;
        }
        if (assignment != nullptr) {
            const std::vector<const RenderPass*> passes = PassesOf(*assignment);
            for (size_t p = before; p < passes.size(); ++p) {
                seen.mPasses.push_back(passes[p]->GetName());
            }
        }
        return seen;
    }

    Camera mLightCamera;
    std::vector<std::unique_ptr<EnvironmentLight>> mLights;
    std::unique_ptr<LightManager> mManager = std::make_unique<LightManager>(nullptr);
};

TEST_F(LightPassSchedulingTest, TheQualityAndLowResLightChooseTheLightingPasses) {
    AddLight(20.0f);
    using Passes = std::vector<std::string>;
    const struct {
        int32_t mQuality;
        bool mbLowRes;
        bool mbGrid;
        Passes mPasses;
    } cases[] = {
        {1, false, true, {"Compute Deferred Lighting"}},
        {1, true, true, {"Compute Deferred Lighting", "Filter Deferred Lighting"}},
        {0, true, true, {}}, // no deferred light and no shadow work: nothing to filter
        {0, false, true, {}},
        {2, true, false, {}}, // the older block: no grid at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.mQuality << " lowreslight " << c.mbLowRes);
        const Scheduled seen = Run(c.mQuality, c.mbLowRes);
        ASSERT_EQ(seen.mVisible, 1u);
        EXPECT_EQ(seen.mbGrid, c.mbGrid);
        EXPECT_EQ(seen.mbBins, c.mbGrid);
        EXPECT_EQ(seen.mPasses, c.mPasses);
    }
}

TEST_F(LightPassSchedulingTest, AViewWithoutVisibleLightsGetsNoGridBinsOrPass) {
    AddLight(-20.0f); // behind the camera
    for (int32_t quality : {0, 1}) {
        SCOPED_TRACE(quality);
        const Scheduled seen = Run(quality, true);
        EXPECT_EQ(seen.mVisible, 0u);
        EXPECT_FALSE(seen.mbGrid);
        EXPECT_FALSE(seen.mbBins);
        EXPECT_EQ(seen.mPasses, std::vector<std::string>{});
    }
}

// "computelightcluster": the view's grid is filled by the "Light Clustering 3D" pass; when the
// device refuses the grid's buffer the job fills it instead, and the frame has a grid either way.
// The light (radius 4 at depth 20, at the centre of a view two tiles wide and one high) reaches
// depths 16 to 24: slices 5 and 6 of the logarithmic slices from 5 to 200, in both tiles.
TEST_F(LightPassSchedulingTest, AGridBufferTheDeviceRefusesLeavesTheGridToTheJob) {
    AddLight(20.0f);
    constexpr int32_t kTilesX = 2;
    const auto hasClusterPass = [](const Scheduled& seen) {
        return std::find(seen.mPasses.begin(), seen.mPasses.end(), "Light Clustering 3D") !=
               seen.mPasses.end();
    };
    // No device resource can be made: the first frame's grid buffer is refused.
    mDevice.SetMemoryCap(mDevice.GetAllocatedBytes() + 1);
    const Scheduled refused = Run(0, false, true);
    ASSERT_EQ(refused.mVisible, 1u);
    EXPECT_FALSE(hasClusterPass(refused));
    EXPECT_TRUE(refused.mbGrid);
    EXPECT_TRUE(refused.mbBins);
    EXPECT_TRUE(refused.mbGridBuffer);
    ASSERT_NE(refused.mpCpuGrid, nullptr);
    // The frame waits for the job before anything reads the grid.
    mDevice.SetMemoryCap(0);
    int32_t shortfall[2] = {};
    GFXRenderStatistics statistics;
    mpContext->Execute(mDevice, shortfall, statistics, true, 3, 0);
    std::vector<uint32_t> grid(refused.mpCpuGrid, refused.mpCpuGrid + kTilesX * LightClustering::kSliceCount *
                                                                          LightClustering::kCellWords);
    for (int32_t s = 0; s < LightClustering::kSliceCount; ++s) {
        for (int32_t t = 0; t < kTilesX; ++t) {
            SCOPED_TRACE(testing::Message() << "slice " << s << " tile " << t);
            const uint32_t* cell = grid.data() + (s * kTilesX + t) * LightClustering::kCellWords;
            EXPECT_EQ(cell[0], s == 5 || s == 6 ? 1u : 0u);
            for (int32_t w = 1; w < LightClustering::kCellWords; ++w) {
                EXPECT_EQ(cell[w], 0u);
            }
        }
    }
    // Once the device makes the buffer again, the pass fills the grid.
    const Scheduled onGpu = Run(0, false, true);
    ASSERT_EQ(onGpu.mVisible, 1u);
    EXPECT_TRUE(hasClusterPass(onGpu));
    EXPECT_EQ(onGpu.mpCpuGrid, nullptr);
    EXPECT_TRUE(onGpu.mbGridBuffer);
}

} // namespace light_pass_scheduling_test
