// The depth reduction start-up installs for the deferred scene, on the null device: the scene's
// light record keeps this frame's range and the staging copy to read back, which a camera cut
// leaves unread; a reduction refused (a level without a program) stores nothing. The buffers
// are the post effects' state's, kept from frame to frame.
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/MeshLODSkinning.h"
#include "GameEngine/Render/PostEffects/FrameServiceHooks.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/RenderObjectInterface.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Effects/EffectTypes.h"

#include <gtest/gtest.h>

namespace scene_depth_reduction_test {

bool DepthReductionIsCompute(uint32_t type) {
    return type >= eEffectType_CS_DepthReduction_Pass0_8x8 && type <= eEffectType_CS_DepthReduction_PassFinal;
}

class SceneDepthReductionTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        mSeam.mpIsComputeEffect = &DepthReductionIsCompute;
    }
    void TearDown() override {
        PostEffectState::Get().ReleaseTextures();
        PostStageFixture::TearDown();
    }
    void LoadLevels() {
        post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_Pass0_8x8, 0, true, 8, 8);
        post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_PassN, 0, true, 8, 8);
        post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_PassFinal, 0, true, 8, 8);
    }
    // One frame's reduction into a fresh record.
    LightFrameContext Reduce(bool cut) {
        MakeFrame();
        LightFrameContext record;
        SceneFullPipelineInputs inputs;
        inputs.mpRegistry = mpRegistry.get();
        inputs.mpLightEnvironment = &record;
        inputs.mbCameraCut = cut;
        RenderAddSceneDepthReduction(inputs, *mpView);
        return record;
    }
};

TEST_F(SceneDepthReductionTest, TheLightRecordKeepsTheRangeAndTheCopyOfTwoFramesBefore) {
    LoadLevels();
    const DepthReductionState& state = PostEffectState::Get().mDepthReduction;
    const LightFrameContext first = Reduce(false);
    EXPECT_EQ(first.mpDepthRange, state.mRangeBuffers[0].Get());
    EXPECT_EQ(first.mpDepthRangeReadback, state.mStagingBuffers[1].Get());
    EXPECT_NE(first.mpDepthRange, nullptr);
    // The next frame writes the other range; a cut leaves the copy unread.
    const LightFrameContext cut = Reduce(true);
    EXPECT_EQ(cut.mpDepthRange, state.mRangeBuffers[1].Get());
    EXPECT_EQ(cut.mpDepthRangeReadback, nullptr);
    const LightFrameContext third = Reduce(false);
    EXPECT_EQ(third.mpDepthRange, state.mRangeBuffers[0].Get());
    EXPECT_EQ(third.mpDepthRangeReadback, state.mStagingBuffers[0].Get());
}

TEST_F(SceneDepthReductionTest, ARefusedReductionStoresNothing) {
    post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_Pass0_8x8, 0, true, 8, 8);
    const LightFrameContext record = Reduce(false);
    EXPECT_EQ(record.mpDepthRange, nullptr);
    EXPECT_EQ(record.mpDepthRangeReadback, nullptr);
}

TEST_F(SceneDepthReductionTest, StartUpInstallsTheReductionForTheDeferredScene) {
    const RenderSceneFullPipelineHooks saved = RenderGetSceneFullPipelineHooks();
    RenderSceneFullPipelineHooks hooks = saved;
    hooks.mpAddDepthReduction = nullptr;
    RenderSetSceneFullPipelineHooks(hooks);
    const RenderConfig::Hooks config = RenderConfig::GetHooks();
    const RenderCullingHooks culling = RenderGetCullingHooks();
    RenderInstallFrameServiceHooks();
    EXPECT_EQ(RenderGetSceneFullPipelineHooks().mpAddDepthReduction, &RenderAddSceneDepthReduction);
    // The other services go back as they were for the tests that follow in this process.
    RenderSetSceneFullPipelineHooks(saved);
    RenderConfig::SetHooks(config);
    RenderSetCullingHooks(culling);
    SetMeshBoneMatrixUploadHook(nullptr);
}

} // namespace scene_depth_reduction_test
