// The depth reduction of a view on the null device, with packages that give the three reduction
// levels compute programs of chosen thread-group sizes: the chain of compute passes each level
// records (its dispatch size, program, the temporary it writes and what it reads), the final
// pass's range buffers, the copy into the staging ring once the frame has executed, and the
// ring's indices over frames.
#include "GameEngine/Render/PostEffects/DepthReductionStage.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace depth_reduction_stage_test {

bool DepthReductionIsCompute(uint32_t type) {
    return type >= eEffectType_CS_DepthReduction_Pass0_8x8 && type <= eEffectType_CS_DepthReduction_PassFinal;
}

class DepthReductionStageTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        mSeam.mpIsComputeEffect = &DepthReductionIsCompute;
        SetOcclusion(false);
    }
    static void SetOcclusion(bool on) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        const uint32_t bit = 1u << RenderConfig::eFeature_Occlusion;
        answers.mFeatureRow = on ? answers.mFeatureRow | bit : answers.mFeatureRow & ~bit;
        RenderConfig::SetTestAnswers(answers);
    }

    void LoadLevels(uint32_t firstX, uint32_t firstY, uint32_t x, uint32_t y) {
        post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_Pass0_8x8, 0, true, firstX, firstY);
        post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_PassN, 0, true, x, y);
        post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_PassFinal, 0, true, x, y);
    }

    // What a pass of the "ComputeDepthReduction" sub-view recorded.
    struct PassSeen {
        std::string mName;
        uint32_t mWork[3] = {};
        uint32_t mEffectType = 0;
        int32_t mInput = -1;
        // The temporary written (its size), or -1.
        int32_t mOutput = -1;
        int32_t mOutWidth = 0;
        int32_t mOutHeight = 0;
        K4GFXBuffer* mpRange = nullptr;
        K4GFXBuffer* mpPrevious = nullptr;
    };
    static uint64_t Bound(const EffectParameterGroup& group, int32_t id) {
        const EffectParameterGroup::Entry* entry = group.FindEntry(id);
        return entry != nullptr ? group.GetSlot(*entry).mSecond : 0;
    }
    static int32_t BoundTarget(const EffectParameterGroup& group, int32_t id) {
        const EffectParameterGroup::Entry* entry = group.FindEntry(id);
        return entry != nullptr ? static_cast<int32_t>(group.GetSlot(*entry).mSecond) : -1;
    }
    std::vector<PassSeen> SubViewPasses() {
        std::vector<PassSeen> seen;
        const RenderSceneView* sub = FindSubView("ComputeDepthReduction");
        if (sub == nullptr) {
            return seen;
        }
        for (const RenderPass* pass : PassesOf(*sub)) {
            PassSeen one;
            one.mName = pass->GetName();
            EXPECT_EQ(pass->GetDrawList().mDispatchCount, 1) << one.mName;
            const RenderDispatch* dispatch = pass->GetDrawList().mpDispatches;
            if (dispatch == nullptr) {
                seen.push_back(one);
                continue;
            }
            std::memcpy(one.mWork, dispatch->mWorkSize, sizeof one.mWork);
            one.mEffectType = dispatch->mpProgram->mpEffect->mEffectType;
            const EffectParameterGroup& group = *dispatch->mParameters.mpGroup;
            one.mInput = BoundTarget(group, eEffectParameter_Sampler_sPostInput0);
            one.mOutput = BoundTarget(group, eEffectParameter_Sampler_sPostOutput0);
            if (one.mOutput >= 0) {
                EXPECT_TRUE(mpRegistry->GetRenderTargetSize(one.mOutput, 0, one.mOutWidth, one.mOutHeight));
            }
            one.mpRange = reinterpret_cast<K4GFXBuffer*>(Bound(group, eEffectParameter_sBufferDepthRange));
            one.mpPrevious =
                reinterpret_cast<K4GFXBuffer*>(Bound(group, eEffectParameter_sBufferPrevDepthRange));
            seen.push_back(one);
        }
        return seen;
    }

    DepthReductionState mState;
};

// The chain by thread-group size over the 64 x 32 linear depth: groups of 8 x 8 take it to 8 x 4
// and a final pass; 4 x 4 then 2 x 2 take five passes; a first group covering the whole picture
// leaves a single pass that writes a 1 x 1 temporary and no range. Each level dispatches one
// thread per pixel of its input and reads what the level before wrote; the final pass runs the
// final program and writes this frame's range, reading the other one.
TEST_F(DepthReductionStageTest, TheChainShrinksByEachLevelsGroupSize) {
    struct Case {
        uint32_t mGroup[4];
        std::vector<std::pair<int32_t, int32_t>> mSizes;
    };
    const Case cases[] = {
        {{8, 8, 8, 8}, {{64, 32}, {8, 4}}},
        {{4, 4, 2, 2}, {{64, 32}, {16, 8}, {8, 4}, {4, 2}, {2, 1}}},
        {{64, 32, 2, 2}, {{64, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mGroup[0]);
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::Create();
        LoadLevels(c.mGroup[0], c.mGroup[1], c.mGroup[2], c.mGroup[3]);
        MakeFrame();
        DepthReductionState state;
        DepthReductionResult result;
        ASSERT_TRUE(RenderDepthReduction(result, *mpView, *mpRegistry, state));
        const std::vector<PassSeen> passes = SubViewPasses();
        ASSERT_EQ(passes.size(), c.mSizes.size());
        const bool chained = passes.size() > 1;
        for (size_t i = 0; i < passes.size(); ++i) {
            const PassSeen& pass = passes[i];
            const bool last = i + 1 == passes.size();
            EXPECT_EQ(pass.mName, "ComputeDepthReduction Pass" + std::to_string(i));
            EXPECT_EQ(pass.mWork[0], static_cast<uint32_t>(c.mSizes[i].first)) << i;
            EXPECT_EQ(pass.mWork[1], static_cast<uint32_t>(c.mSizes[i].second)) << i;
            EXPECT_EQ(pass.mWork[2], 1u) << i;
            EXPECT_EQ(pass.mInput,
                      i == 0 ? static_cast<int32_t>(eRenderTargetID_LinearDepth) : passes[i - 1].mOutput)
                << i;
            const uint32_t effect = i == 0            ? eEffectType_CS_DepthReduction_Pass0_8x8
                                    : chained && last ? eEffectType_CS_DepthReduction_PassFinal
                                                      : eEffectType_CS_DepthReduction_PassN;
            EXPECT_EQ(pass.mEffectType, effect) << i;
            if (chained && last) {
                EXPECT_EQ(pass.mOutput, -1);
                EXPECT_EQ(pass.mpRange, state.mRangeBuffers[0].Get());
                EXPECT_EQ(pass.mpPrevious, state.mRangeBuffers[1].Get());
            } else {
                ASSERT_GE(pass.mOutput, 0) << i;
                const std::pair<int32_t, int32_t> next = last ? std::make_pair(1, 1) : c.mSizes[i + 1];
                EXPECT_EQ(std::make_pair(pass.mOutWidth, pass.mOutHeight), next) << i;
                EXPECT_EQ(pass.mpRange, nullptr) << i;
            }
        }
        EXPECT_EQ(result.mpRange, state.mRangeBuffers[0].Get());
        EXPECT_EQ(state.mRing.mRangeIndex, 1u);
        EXPECT_EQ(state.mRing.mStagingIndex, 1u);
    }
}

// With occlusion culling on, the quarter-resolution linear depth is reduced.
TEST_F(DepthReductionStageTest, OcclusionReducesTheQuarterDepth) {
    LoadLevels(2, 2, 2, 2);
    SetOcclusion(true);
    MakeFrame();
    RenderTargetDescription quarter;
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(quarter, eRenderTargetID_LinearDepthQuarter));
    DepthReductionResult result;
    ASSERT_TRUE(RenderDepthReduction(result, *mpView, *mpRegistry, mState));
    const std::vector<PassSeen> passes = SubViewPasses();
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes[0].mInput, static_cast<int32_t>(eRenderTargetID_LinearDepthQuarter));
    EXPECT_EQ(passes[0].mWork[0], static_cast<uint32_t>(quarter.mWidth));
    EXPECT_EQ(passes[0].mWork[1], static_cast<uint32_t>(quarter.mHeight));
}

// Any level without a program refuses the reduction before anything is made: no sub-view, no
// buffer, the ring unmoved.
TEST_F(DepthReductionStageTest, AMissingLevelProgramAddsNothing) {
    post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_Pass0_8x8, 0, true, 8, 8);
    post_stage_test::LoadStageProgram(eEffectType_CS_DepthReduction_PassN, 0, true, 8, 8);
    MakeFrame();
    DepthReductionResult result;
    EXPECT_FALSE(RenderDepthReduction(result, *mpView, *mpRegistry, mState));
    EXPECT_EQ(mpView->GetFirstChild(), nullptr);
    EXPECT_FALSE(mState.mRangeBuffers[0]);
    EXPECT_FALSE(mState.mStagingBuffers[0]);
    EXPECT_EQ(mState.mRing.mStagingIndex, 0u);
    EXPECT_EQ(result.mpRange, nullptr);
}

// Over six frames the range written alternates 0, 1 and the copy goes to staging 0, 1, 2 while
// the result names staging 1, 2, 0: the copy made two frames before. Each executed frame copies
// its range into its staging buffer after the final pass, on the device.
TEST_F(DepthReductionStageTest, EachFrameCopiesItsRangeIntoTheRingAndReadsTheCopyOfTwoFramesBefore) {
    LoadLevels(8, 8, 8, 8);
    K4EffectCache::Get()->WaitForPendingJobs();
    for (uint32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        MakeFrame();
        DepthReductionResult result;
        ASSERT_TRUE(RenderDepthReduction(result, *mpView, *mpRegistry, mState));
        K4GFXBuffer* written = mState.mRangeBuffers[frame % 2].Get();
        EXPECT_EQ(result.mpRange, written);
        EXPECT_EQ(result.mpStaging, mState.mStagingBuffers[(frame + 1) % 3].Get());
        EXPECT_EQ(SubViewPasses().back().mpPrevious, mState.mRangeBuffers[(frame + 1) % 2].Get());
        // What the final pass wrote, as the device would hold it.
        float range[6] = {0.25f + static_cast<float>(frame), 7.5f, 0.0f, 0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(written->Update(range, sizeof range, 0));
        ASSERT_TRUE(mpFrame->Finish(*mpRegistry, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f));
        GFXRenderStatistics statistics;
        mpFrame->Execute(*GFXPlatformContext::Get(), statistics);
        // The frame leaves its last compute program bound; the device's shaders go before it.
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        float copied[6] = {};
        K4GFXBuffer* staging = mState.mStagingBuffers[frame % 3].Get();
        ASSERT_NE(staging, nullptr);
        ASSERT_TRUE(staging->MapRead([](const uint8_t* data, uint64_t bytes,
                                        void* out) { std::memcpy(out, data, bytes < 24 ? bytes : 24); },
                                     0, copied));
        EXPECT_EQ(copied[0], range[0]);
        EXPECT_EQ(copied[1], range[1]);
    }
    EXPECT_EQ(mState.mRing.mRangeIndex, 0u);
    EXPECT_EQ(mState.mRing.mStagingIndex, 0u);
}

} // namespace depth_reduction_stage_test
