// (The screen-space line resolve and the shadow filter, which share the fixture, follow the sun
// shafts.)
// The sun shafts of a scene as passes of a "Sun Shafts" sub-view, made on the null device with
// packages that give FX_SunShafts and FX_Copy a program: the threshold passes down the chain of
// ever smaller targets (the first with FX_SunShafts reading the HDR colour, the others copying
// the target before), the blur passes taking turns between the smallest target and its partner,
// and the composite onto the HDR colour reading what the last blur wrote.
#include "GameEngine/Render/PostEffects/SunShaftsStage.h"
#include "GameEngine/Render/PostEffects/LineResolveStage.h"
#include "GameEngine/Render/PostEffects/ShadowFilterStage.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/Post/PostEffectConstants.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace sun_shafts_stage_test {

class SunShaftsStageTest : public post_stage_test::PostStageFixture {
protected:
    // The passes of the "Sun Shafts" sub-view: name, colour target, the draw's program pass and
    // the render target bound to the first post input.
    struct PassSeen {
        std::string mName;
        int32_t mTarget = -1;
        int32_t mProgramPass = -1;
        int32_t mInput = -1;
        uint32_t mEffectType = 0;
    };
    std::vector<PassSeen> SubViewPasses() {
        std::vector<PassSeen> seen;
        const RenderSceneView* sub = FindSubView("Sun Shafts");
        if (sub == nullptr) {
            return seen;
        }
        for (const RenderPass* pass : PassesOf(*sub)) {
            PassSeen one;
            one.mName = pass->GetName();
            one.mTarget = pass->GetDescription().mTargets.mColor[0].mId;
            const RenderDraw* draw = pass->GetDrawList().mpDraws;
            if (draw != nullptr) {
                one.mProgramPass = draw->mPass;
                one.mEffectType = draw->mpProgram->mpEffect->mEffectType;
                EXPECT_TRUE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferPost)) << one.mName;
                const EffectParameterGroup::Entry* input = draw->mParameters.mpGroup->FindEntry(139);
                if (input != nullptr) {
                    one.mInput = static_cast<int32_t>(draw->mParameters.mpGroup->GetSlot(*input).mSecond);
                }
            }
            seen.push_back(one);
        }
        return seen;
    }
};

// The chain by resolution and iteration count: a resolution of 1 keeps one target of the full
// size; a quarter halves twice (32 x 16, then 16 x 8); an iteration count of 1 adds no blur
// pass, 2 one (the composite then reads the partner), 3 two (back to the smallest target).
TEST_F(SunShaftsStageTest, ThePassesFollowTheResolutionAndTheIterationCount) {
    LoadPackage(eEffectType_FX_SunShafts);
    LoadPackage(eEffectType_FX_Copy);
    SetSceneKey("Sun Shafts - Enabled", true);
    struct Case {
        float mResolution;
        int32_t mIterations;
        std::vector<std::pair<int32_t, int32_t>> mSizes;
        int32_t mBlurPasses;
    };
    const Case cases[] = {
        {1.0f, 1, {{64, 32}}, 0},
        {0.25f, 1, {{32, 16}, {16, 8}}, 0},
        {0.25f, 2, {{32, 16}, {16, 8}}, 1},
        {0.25f, 3, {{32, 16}, {16, 8}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mIterations);
        SCOPED_TRACE(c.mResolution);
        SetSceneKey("Sun Shafts - Resolution", c.mResolution);
        SetSceneKey("Sun Shafts - Iteration Count", c.mIterations);
        MakeFrame();
        ASSERT_TRUE(RenderSunShafts(*mpView, *mpRegistry, mpScene));
        const std::vector<PassSeen> passes = SubViewPasses();
        const int32_t k = static_cast<int32_t>(c.mSizes.size());
        ASSERT_EQ(static_cast<int32_t>(passes.size()), k + c.mBlurPasses + 1);
        for (int32_t j = 0; j < k; ++j) {
            const PassSeen& pass = passes[j];
            EXPECT_EQ(pass.mName, "Sun Shafts Threshold " + std::to_string(j));
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_TRUE(mpRegistry->GetRenderTargetSize(pass.mTarget, 0, width, height));
            EXPECT_EQ(std::make_pair(width, height), c.mSizes[j]) << j;
            EXPECT_EQ(pass.mEffectType, j == 0 ? static_cast<uint32_t>(eEffectType_FX_SunShafts)
                                               : static_cast<uint32_t>(eEffectType_FX_Copy));
            EXPECT_EQ(pass.mProgramPass, 0);
            EXPECT_EQ(pass.mInput, j == 0 ? eRenderTargetID_BackBufferHDR : passes[j - 1].mTarget);
        }
        const int32_t last = passes[k - 1].mTarget;
        int32_t written = last;
        for (int32_t j = 0; j < c.mBlurPasses; ++j) {
            const PassSeen& blur = passes[k + j];
            EXPECT_EQ(blur.mName, "Sun Shafts Blur " + std::to_string(j));
            EXPECT_EQ(blur.mProgramPass, 1);
            EXPECT_EQ(blur.mInput, written);
            EXPECT_NE(blur.mTarget, written);
            if (j % 2 == 1) {
                EXPECT_EQ(blur.mTarget, last) << "odd passes write the smallest target";
            }
            written = blur.mTarget;
        }
        const PassSeen& composite = passes.back();
        EXPECT_EQ(composite.mName, "Sun Shafts Composite");
        EXPECT_EQ(composite.mTarget, eRenderTargetID_BackBufferHDR);
        EXPECT_EQ(composite.mProgramPass, 2);
        EXPECT_EQ(composite.mInput, written);
        EXPECT_EQ(composite.mInput == last, c.mBlurPasses % 2 == 0);
    }
}

// Nothing is added while the scene has the sun shafts off, or while either program is missing.
TEST_F(SunShaftsStageTest, WithoutTheSwitchOrAProgramNothingIsAdded) {
    LoadPackage(eEffectType_FX_SunShafts);
    MakeFrame();
    EXPECT_FALSE(RenderSunShafts(*mpView, *mpRegistry, mpScene)) << "switched off";
    EXPECT_FALSE(RenderSunShafts(*mpView, *mpRegistry, nullptr)) << "no scene";
    SetSceneKey("Sun Shafts - Enabled", true);
    EXPECT_FALSE(RenderSunShafts(*mpView, *mpRegistry, mpScene)) << "no copy program";
    EXPECT_EQ(mpView->GetChildCount(), 0);
    const int32_t temporaries = mpRegistry->GetTemporaryCount();
    LoadPackage(eEffectType_FX_Copy);
    EXPECT_TRUE(RenderSunShafts(*mpView, *mpRegistry, mpScene));
    EXPECT_GT(mpRegistry->GetTemporaryCount(), temporaries);
}

// The sun the passes aim at: the world position of the agent "Sun Shafts - Position Agent Name"
// names when the scene has it, else "Sun Shafts - Position" (no name, or a name no agent has).
TEST_F(SunShaftsStageTest, TheSunIsTheNamedAgentWhenTheSceneHasItElseThePosition) {
    LoadPackage(eEffectType_FX_SunShafts);
    LoadPackage(eEffectType_FX_Copy);
    SetSceneKey("Sun Shafts - Enabled", true);
    SetSceneKey("Sun Shafts - Position", Vector3(1.0f, 2.0f, 3.0f));
    mpScene->GetSceneAgent()->mpNode->SetWorldPosition(Vector3(-4.0f, 5.0f, 6.5f), true);
    struct Case {
        const char* mpAgentName;
        Vector3 mSun;
    };
    const Case cases[] = {
        {"", Vector3(1.0f, 2.0f, 3.0f)},
        {"no_such_sun", Vector3(1.0f, 2.0f, 3.0f)},
        {"post.scene", Vector3(-4.0f, 5.0f, 6.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpAgentName);
        SetSceneKey("Sun Shafts - Position Agent Name", String(c.mpAgentName));
        MakeFrame();
        ASSERT_TRUE(RenderSunShafts(*mpView, *mpRegistry, mpScene));
        const RenderSceneView* sub = FindSubView("Sun Shafts");
        ASSERT_NE(sub, nullptr);
        const std::vector<const RenderPass*> passes = PassesOf(*sub);
        ASSERT_FALSE(passes.empty());
        const RenderDraw* draw = passes.front()->GetDrawList().mpDraws;
        ASSERT_NE(draw, nullptr);
        const BufferPost* constants = nullptr;
        for (const EffectParameterSet* set = &draw->mParameters; set != nullptr && constants == nullptr;
             set = set->mpOlder) {
            const EffectParameterGroup::Entry* entry =
                set->mpGroup != nullptr ? set->mpGroup->FindEntry(eEffectParameter_BufferPost) : nullptr;
            if (entry != nullptr) {
                constants = reinterpret_cast<const BufferPost*>(set->mpGroup->GetSlot(*entry).mFirst);
            }
        }
        ASSERT_NE(constants, nullptr);
        EXPECT_FLOAT_EQ(constants->sBokehAberrationOffsetsX[0], c.mSun.x);
        EXPECT_FLOAT_EQ(constants->sBokehAberrationOffsetsX[1], c.mSun.y);
        EXPECT_FLOAT_EQ(constants->sBokehAberrationOffsetsX[2], c.mSun.z);
    }
}

} // namespace sun_shafts_stage_test

namespace sun_shafts_stage_test {

// The screen-space line resolve shares the stage fixture (the null device, the effect cache with
// packages for the programs it asks for, a frame with one view).
using LineResolveStageTest = SunShaftsStageTest;

TEST(LineResolveFilterLevelTest, OneLevelPer540LinesUpToFour) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 1},    {1, 1},    {540, 1},  {541, 2},
                                                 {1080, 2}, {1081, 3}, {1620, 3}, {1621, 4},
                                                 {2160, 4}, {2161, 4}, {-5, 1},   {INT32_MAX, 4}};
    for (const auto& [height, level] : cases) {
        EXPECT_EQ(RenderLineResolveFilterLevel(height), level) << height;
    }
}

// A line buffer 540 lines high draws with the 1x programs, 541 lines with the 2x ones: the first
// pass filters the lines into a temporary of their size, the second draws that onto the HDR
// colour (the multisampled one under MSAA).
TEST_F(LineResolveStageTest, TheFilterFollowsTheLineBuffersHeightAndTheCompositeTheSceneColour) {
    struct Case {
        int32_t mHeight;
        int32_t mAntiAliasingType;
        uint32_t mFirstEffect;
        int32_t mSceneTarget;
    };
    const Case cases[] = {
        {540, 0, eEffectType_SSLinesResolve_1x_Pass0, eRenderTargetID_BackBufferHDR},
        {541, 0, eEffectType_SSLinesResolve_2x_Pass0, eRenderTargetID_BackBufferHDR},
        {541, 7, eEffectType_SSLinesResolve_2x_Pass0, eRenderTargetID_BackBufferHDR_MSAA},
    };
    for (uint32_t effect = eEffectType_SSLinesResolve_1x_Pass0; effect <= eEffectType_SSLinesResolve_2x_Pass1;
         ++effect) {
        LoadPackage(effect);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mHeight << " lines, anti-aliasing " << c.mAntiAliasingType);
        MakeFrame();
        mpRegistry->SetFixedTargetViewport(96, c.mHeight, 1.0f);
        RenderTargetDescription lines;
        ASSERT_TRUE(mpRegistry->DescribeRenderTarget(lines, eRenderTargetID_SSLines));
        ASSERT_EQ(lines.mHeight, c.mHeight);
        ASSERT_TRUE(RenderLineResolve(*mpView, *mpRegistry, c.mAntiAliasingType));
        std::vector<const RenderPass*> passes;
        for (const RenderViewChild* node = mpView->GetFirstChild(); node != nullptr; node = node->mpNext) {
            if (node->mClass != RenderViewChild::eSubView) {
                passes.push_back(static_cast<const RenderPass*>(node));
            }
        }
        ASSERT_EQ(passes.size(), 2u);
        const int32_t filtered = passes[0]->GetDescription().mTargets.mColor[0].mId;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(mpRegistry->GetRenderTargetSize(filtered, 0, width, height));
        EXPECT_EQ(width, lines.mWidth);
        EXPECT_EQ(height, lines.mHeight);
        EXPECT_EQ(passes[1]->GetDescription().mTargets.mColor[0].mId, c.mSceneTarget);
        const int32_t inputs[2] = {eRenderTargetID_SSLines, filtered};
        for (int32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::string(passes[i]->GetName()), "SSLineResolve Pass" + std::to_string(i));
            EXPECT_EQ(passes[i]->GetDescription().mPassId, 21);
            EXPECT_EQ(passes[i]->GetDescription().mPassClass, 2);
            const RenderDraw* draw = passes[i]->GetDrawList().mpDraws;
            ASSERT_NE(draw, nullptr);
            EXPECT_EQ(draw->mpProgram->mpEffect->mEffectType, c.mFirstEffect + static_cast<uint32_t>(i));
            const EffectParameterGroup::Entry* input = draw->mParameters.mpGroup->FindEntry(139);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(static_cast<int32_t>(draw->mParameters.mpGroup->GetSlot(*input).mSecond), inputs[i]);
        }
    }
}

} // namespace sun_shafts_stage_test

namespace sun_shafts_stage_test {

// The shadow filter shares the stage fixture too.
using ShadowFilterStageTest = SunShaftsStageTest;

// The render target or texture bound to parameter in pass's draw (its render target id, or the
// texture's pointer bits), or -1 when the draw has none.
int64_t BoundTo(const RenderPass& pass, int32_t parameter) {
    const RenderDraw* draw = pass.GetDrawList().mpDraws;
    const EffectParameterGroup::Entry* entry =
        draw != nullptr ? draw->mParameters.mpGroup->FindEntry(parameter) : nullptr;
    return entry != nullptr ? static_cast<int64_t>(draw->mParameters.mpGroup->GetSlot(*entry).mSecond) : -1;
}

// Three frames of the shadow filter at full and quarter resolution (the frame is number 3): the
// first has no history and cleans the shadows without it; the second blends the first's result
// (bound as the previous shadows, with the velocity) once its history is valid, that is, the
// caller's history-valid frame is below this frame; the third, whose caller reset the history
// in this frame, does not. Every frame blurs twice, the second blur into the deferred shadow
// target, which is bound to the texture the next frame reads; all passes read the linear depth
// and test the depth of their resolution.
TEST_F(ShadowFilterStageTest, TheFirstPassBlendsTheHistoryOnlyOnceItIsValid) {
    for (uint32_t effect = eEffectType_FX_ShadowFilter_Pass0; effect <= eEffectType_FX_ShadowFilter_Blur1;
         ++effect) {
        LoadPackage(effect);
    }
    for (bool quarter : {false, true}) {
        SCOPED_TRACE(quarter ? "quarter" : "full");
        const int32_t input =
            quarter ? eRenderTargetID_DeferredShadowsQuarter : eRenderTargetID_DeferredShadows;
        const int32_t shadows = input;
        const int32_t depth = quarter ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer;
        const int32_t linearDepth =
            quarter ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth;
        const int32_t velocity = quarter ? eRenderTargetID_VelocityQuarter : eRenderTargetID_Velocity;
        struct Step {
            int32_t mHistoryValidFrame;
            bool mbTemporal;
        };
        const Step steps[] = {{0, false}, {2, true}, {3, false}};
        K4Texture* history[2] = {nullptr, nullptr};
        K4Texture* lastWritten = nullptr;
        for (size_t k = 0; k < std::size(steps); ++k) {
            SCOPED_TRACE(k);
            MakeFrame();
            ASSERT_TRUE(RenderShadowFilter(steps[k].mHistoryValidFrame, *mpView, *mpRegistry, input, quarter,
                                           history));
            std::vector<const RenderPass*> passes;
            for (const RenderViewChild* node = mpView->GetFirstChild(); node != nullptr;
                 node = node->mpNext) {
                passes.push_back(static_cast<const RenderPass*>(node));
            }
            ASSERT_EQ(passes.size(), 3u);
            const char* names[3] = {"ShadowFilter Pass0", "ShadowFilter Blur0", "ShadowFilter Blur1"};
            const uint32_t effects[3] = {
                static_cast<uint32_t>(steps[k].mbTemporal ? eEffectType_FX_ShadowFilter_Pass0_TAA
                                                          : eEffectType_FX_ShadowFilter_Pass0),
                eEffectType_FX_ShadowFilter_Blur0, eEffectType_FX_ShadowFilter_Blur1};
            const int32_t filtered = passes[0]->GetDescription().mTargets.mColor[0].mId;
            const int32_t blurred = passes[1]->GetDescription().mTargets.mColor[0].mId;
            const int32_t targets[3] = {filtered, blurred, shadows};
            const int32_t reads[3] = {input, filtered, blurred};
            EXPECT_STREQ(mpRegistry->GetRenderTargetName(filtered), "ShadowFilterOuput");
            EXPECT_STREQ(mpRegistry->GetRenderTargetName(blurred), "ShadowFilterOuput_Blur0");
            RenderTargetDescription source;
            RenderTargetDescription made;
            ASSERT_TRUE(mpRegistry->DescribeRenderTarget(source, input));
            ASSERT_TRUE(mpRegistry->DescribeRenderTarget(made, blurred));
            EXPECT_EQ(made.mWidth, source.mWidth);
            EXPECT_EQ(made.mHeight, source.mHeight);
            EXPECT_EQ(made.mFormat, 25);
            for (int32_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(std::string(passes[i]->GetName()), names[i]);
                EXPECT_EQ(passes[i]->GetDescription().mTargets.mColor[0].mId, targets[i]);
                EXPECT_EQ(passes[i]->GetDescription().mTargets.mDepth.mId, depth);
                const RenderDraw* draw = passes[i]->GetDrawList().mpDraws;
                ASSERT_NE(draw, nullptr);
                EXPECT_EQ(draw->mpProgram->mpEffect->mEffectType, effects[i]);
                EXPECT_EQ(BoundTo(*passes[i], eEffectParameter_Sampler_sPostInput0), reads[i]);
                EXPECT_EQ(BoundTo(*passes[i], eEffectParameter_Sampler_sLinearDepthMap), linearDepth);
            }
            const bool temporal = steps[k].mbTemporal;
            EXPECT_EQ(BoundTo(*passes[0], eEffectParameter_Sampler_sPostInput1), temporal ? velocity : -1);
            EXPECT_EQ(BoundTo(*passes[0], eEffectParameter_Sampler_sDeferredShadowsPrev),
                      temporal ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(lastWritten)) : -1);
            K4Texture* written = mpRegistry->GetRenderTargetTexture(shadows);
            ASSERT_NE(written, nullptr);
            EXPECT_NE(written, lastWritten);
            EXPECT_EQ(history[1], written) << "next frame's history";
            lastWritten = written;
        }
        TearDownFrame();
        for (K4Texture*& texture : history) {
            K4RenderResource::QueueDelete(texture);
            texture = nullptr;
        }
    }
}

// A package without one of the three programs of a first frame makes the filter answer false,
// recording no pass that would draw nothing; every program is looked up before the history takes
// its turn, so a refused filter neither makes a history texture, registers one nor swaps the
// pair.
TEST_F(ShadowFilterStageTest, AMissingProgramFailsTheFilterWithoutAPass) {
    const uint32_t needed[] = {eEffectType_FX_ShadowFilter_Pass0, eEffectType_FX_ShadowFilter_Blur0,
                               eEffectType_FX_ShadowFilter_Blur1};
    for (uint32_t missing : needed) {
        SCOPED_TRACE(missing);
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::Create();
        for (uint32_t effect : needed) {
            if (effect != missing) {
                LoadPackage(effect);
            }
        }
        // Without a history, and with a valid one (whose first pass would be the blending one,
        // missing as well): the pair stays as it was, neither filled nor swapped.
        for (bool kept : {false, true}) {
            SCOPED_TRACE(kept);
            K4Texture* const before[2] = {kept ? new K4Texture() : nullptr, kept ? new K4Texture() : nullptr};
            K4Texture* history[2] = {before[0], before[1]};
            MakeFrame();
            EXPECT_FALSE(
                RenderShadowFilter(0, *mpView, *mpRegistry, eRenderTargetID_DeferredShadows, false, history));
            EXPECT_EQ(mpView->GetFirstChild(), nullptr);
            EXPECT_EQ(history[0], before[0]);
            EXPECT_EQ(history[1], before[1]);
            EXPECT_EQ(mpRegistry->GetRenderTargetTexture(eRenderTargetID_DeferredShadows), nullptr);
            TearDownFrame();
            for (K4Texture*& texture : history) {
                K4RenderResource::QueueDelete(texture);
                texture = nullptr;
            }
        }
    }
}

} // namespace sun_shafts_stage_test
