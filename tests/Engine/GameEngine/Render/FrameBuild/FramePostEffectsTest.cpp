// The frame's post-effect requests planned through the post-effect table into passes of the
// view: the final resolve and the final copy, one full-screen draw of their input into the
// device back buffer, a row that reads what it writes drawing into a temporary, a row's
// parameters reaching its producer's passes, and the G-buffer resolve reading the view's camera. Made by the
// render utility's full-screen draw on the null device with packages whose pixel shader reads
// the first post input.
#include "GameEngine/Render/FrameBuild/FramePostEffects.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostEffectChain.h"
#include "Render/Frame/Post/PostEffectTable.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace frame_post_effects_test {

class FramePostEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EffectParameterTableInitialize();
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = false;
        adapter.mbZeroStrideVertexBuffers = true;
        mDevice.SetAdapterDesc(adapter);
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        RenderUtility::Initialize();
        RenderGraphInstallUtilityHooks();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        RenderTargetTable::Build(0);
        PostEffectTable::Build(0, 0);
        ASSERT_TRUE(JobScheduler::Create(2));
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 3u, 0u);
        mpFrame = std::make_unique<RenderFrame>(mHeap, 3, mpContext);
        mpRegistry = std::make_unique<RenderTargetRegistry>(mpFrame->GetHeap());
        mpRegistry->SetFixedTargetViewport(64, 32, 1.0f);
        RenderScene* scene = mpFrame->AddEmptyRenderScene();
        ASSERT_NE(nullptr, scene);
        mpView = mpFrame->AppendView(*scene, RenderSceneViewDescription());
        ASSERT_NE(nullptr, mpView);
    }
    void TearDown() override {
        mpRegistry.reset();
        mpFrame.reset();
        mHeap.Reset();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        RenderConfig::ClearTestAnswers();
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
    }

    // A package with one program of effect type: no features, one pass of a vertex shader that
    // does nothing and a pixel shader that reads the first post input (parameter 139).
    void LoadPackage(uint32_t effectType) {
        ShaderPackageWriter::Package package = render_object_test::MakePassKindPackage(effectType, 1);
        package.mShaders[1].mMask[139 / 32] |= 1u << (139 % 32);
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    }

    RenderPass* Request(int32_t effect, int32_t input) {
        RenderPostEffectRequest request;
        request.mEffect = effect;
        request.mInputs[0] = input;
        return RenderFrameAddPostEffect(*mpView, *mpRegistry, request);
    }

    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    LinearHeap mHeap{0x100000};
    GFXFrameContext* mpContext = nullptr;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderTargetRegistry> mpRegistry;
    RenderSceneView* mpView = nullptr;
};

// The final copy and the final resolve are each the utility's full-screen triangle (shape entry
// 7, one triangle, vertices 0 to 2) with their own program (FX_Copy, FX_FinalResolve), into the
// back buffer, drawn without culling and with the depth test off, reading their input through
// parameter 139 at level 0 of slice 0 after the camera and object blocks of every full-screen
// draw.
TEST_F(FramePostEffectsTest, TheFinalPassesAreOneFullScreenDrawOfTheirInput) {
    LoadPackage(eEffectType_FX_Copy);
    LoadPackage(eEffectType_FX_FinalResolve);
    struct Case {
        int32_t mEffect;
        int32_t mInput;
        int32_t mRead;
        uint32_t mEffectType;
    };
    const Case cases[] = {
        {ePostEffect_FinalCopy, eRenderTargetID_BackBufferUnscaled, eRenderTargetID_BackBufferUnscaled,
         eEffectType_FX_Copy},
        {ePostEffect_FinalResolve, -1, eRenderTargetID_BackBuffer, eEffectType_FX_FinalResolve},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mEffect);
        RenderPass* pass = Request(c.mEffect, c.mInput);
        ASSERT_NE(pass, nullptr);
        EXPECT_TRUE(pass->GetDescription().mbToBackBuffer);
        EXPECT_STREQ(pass->GetName(), RenderGetPostEffectName(c.mEffect));
        const RenderDraw* draw = pass->GetDrawList().mpDraws;
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->mpNext, nullptr) << "one draw";
        ASSERT_NE(draw->mpProgram, nullptr);
        ASSERT_NE(draw->mpProgram->mpEffect, nullptr);
        EXPECT_EQ(draw->mpProgram->mpEffect->mEffectType, c.mEffectType);
        EXPECT_EQ(draw->mpVertexState, RenderUtility::GetResources().mpVertexStates[7]);
        EXPECT_EQ(draw->mPrimitiveType, 4);
        EXPECT_EQ(draw->mCount, 3u);
        EXPECT_EQ(draw->mLowestIndex, 0u);
        EXPECT_EQ(draw->mHighestIndex, 2u);
        EXPECT_EQ(RenderStateFields::GetField(draw->mRenderState, eRenderState_CullMode), 0u);
        EXPECT_EQ(RenderStateFields::GetField(draw->mRenderState, eRenderState_DepthTest), 0u);
        EXPECT_TRUE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferCamera));
        EXPECT_TRUE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferObject));
        ASSERT_TRUE(draw->mParameters.mMask.IsSet(139));
        ASSERT_NE(draw->mParameters.mpGroup, nullptr);
        const EffectParameterGroup::Entry* input = draw->mParameters.mpGroup->FindEntry(139);
        ASSERT_NE(input, nullptr) << "the input is the newest group";
        EXPECT_EQ(input->mKind, eEffectBinding_RenderTexture);
        const EffectParameterGroup::Slot& slot = draw->mParameters.mpGroup->GetSlot(*input);
        EXPECT_EQ(slot.mFirst, 0u);
        EXPECT_EQ(slot.mSecond, static_cast<uint64_t>(c.mRead));
    }
}

// Without its program (or without a frame to draw in) a final pass still records the request
// and reads its input, and draws nothing: the executor would skip a draw without a program.
TEST_F(FramePostEffectsTest, WithoutTheCopyProgramThePassHasNoDraw) {
    LoadPackage(eEffectType_FX_Copy + 1);
    RenderPass* pass = Request(ePostEffect_FinalCopy, eRenderTargetID_BackBufferUnscaled);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->GetDrawList().mpDraws, nullptr);
    EXPECT_EQ(pass->GetInputs().GetCount(), 1);
    // The final resolve draws with its own program only: the copy does not stand in for it.
    LoadPackage(eEffectType_FX_Copy);
    RenderPass* resolve = Request(ePostEffect_FinalResolve, -1);
    ASSERT_NE(resolve, nullptr);
    EXPECT_TRUE(resolve->GetDescription().mbToBackBuffer);
    EXPECT_EQ(resolve->GetDrawList().mpDraws, nullptr);

    LinearHeap heap(0x40000);
    RenderFrame frame(heap, 1, nullptr);
    RenderTargetRegistry registry(frame.GetHeap());
    RenderScene* scene = frame.AddEmptyRenderScene();
    ASSERT_NE(scene, nullptr);
    RenderSceneView* view = frame.AppendView(*scene, RenderSceneViewDescription());
    ASSERT_NE(view, nullptr);
    RenderPostEffectRequest request;
    request.mEffect = ePostEffect_FinalResolve;
    RenderPass* contextless = RenderFrameAddPostEffect(*view, registry, request);
    ASSERT_NE(contextless, nullptr);
    EXPECT_TRUE(contextless->GetDescription().mbToBackBuffer);
    EXPECT_EQ(contextless->GetDrawList().mpDraws, nullptr);
}

// A row that reads the target it writes (a glow blur: GlowBlur1x into GlowBlur1x) draws into a
// named temporary of the output's description and reads the output; its program draws once.
// A request naming its targets writes them in place; an id outside the table is recorded as a
// pass that draws nothing.
TEST_F(FramePostEffectsTest, ARowReadingItsOutputDrawsIntoATemporary) {
    const PostEffectDescription* row = PostEffectTable::Get(5);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->mOutputs[0], eRenderTargetID_GlowBlur1x);
    LoadPackage(static_cast<uint32_t>(row->mEffectId));
    RenderPostEffectRequest request;
    request.mEffect = 5;
    RenderPass* pass = RenderFrameAddPostEffect(*mpView, *mpRegistry, request);
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(pass->GetDescription().mbToBackBuffer);
    const int32_t temporary = pass->GetDescription().mTargets.mColor[0].mId;
    EXPECT_GE(temporary, eRenderTargetID_FixedCount);
    ASSERT_NE(mpRegistry->GetRenderTargetName(temporary), nullptr);
    EXPECT_STREQ(mpRegistry->GetRenderTargetName(temporary),
                 (std::string("\"") + RenderGetPostEffectName(5) + "\" pass0 output0").c_str());
    RenderTargetDescription made;
    RenderTargetDescription output;
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(made, temporary));
    ASSERT_TRUE(mpRegistry->DescribeRenderTarget(output, eRenderTargetID_GlowBlur1x));
    EXPECT_EQ(made.mWidth, output.mWidth);
    EXPECT_EQ(made.mHeight, output.mHeight);
    EXPECT_EQ(pass->GetInputs().GetCount(), 1);
    EXPECT_TRUE(mpRegistry->IsRenderTargetUsed(eRenderTargetID_GlowBlur1x)) << "read by the pass";
    const RenderDraw* draw = pass->GetDrawList().mpDraws;
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->mpNext, nullptr);
    const EffectParameterGroup::Entry* input = draw->mParameters.mpGroup->FindEntry(139);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(draw->mParameters.mpGroup->GetSlot(*input).mSecond,
              static_cast<uint64_t>(eRenderTargetID_GlowBlur1x));

    request.mbUseExplicitTargets = true;
    request.mTargets = RenderPassTargets(eRenderTargetID_GlowBlur2x, 0, 0);
    RenderPass* inPlace = RenderFrameAddPostEffect(*mpView, *mpRegistry, request);
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->GetDescription().mTargets.mColor[0].mId, eRenderTargetID_GlowBlur2x);

    request = RenderPostEffectRequest();
    request.mEffect = PostEffectTable::kRowCount;
    RenderPass* outside = RenderFrameAddPostEffect(*mpView, *mpRegistry, request);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->GetDrawList().mpDraws, nullptr);
    EXPECT_STREQ(outside->GetName(), "PostEffect");
}

// Parameters given with a row reach every pass the request draws, the producer rendered on its
// behalf included: rendering row 57 (a depth-of-field blur) with nothing yet written to its input
// renders row 56 first, and both draws carry the parameters' group under the pass's own texture
// bindings.
TEST_F(FramePostEffectsTest, ParametersOfARowReachItsProducersPasses) {
    const PostEffectDescription* blur = PostEffectTable::Get(57);
    const PostEffectDescription* prepare = PostEffectTable::Get(56);
    ASSERT_NE(blur, nullptr);
    ASSERT_NE(prepare, nullptr);
    ASSERT_EQ(blur->mInputs[0].mSourceIndex, 56);
    LoadPackage(static_cast<uint32_t>(blur->mEffectId));
    LoadPackage(static_cast<uint32_t>(prepare->mEffectId));
    // Row 56's own input was written earlier in the frame.
    mpRegistry->AddRenderTargetUse(prepare->mInputs[0].mRenderTargetId);
    EffectParameterSet params;
    EffectParameterGroup* group = params.AddGroup(mpView->GetHeap(), eEffectParameter_BufferPost);
    ASSERT_NE(group, nullptr);
    RenderPass* last = RenderFramePostEffectRow(*mpView, *mpRegistry, 57, PostEffectRequest(), &params);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->GetName(), RenderGetPostEffectName(57));
    ASSERT_EQ(mpView->GetChildCount(), 2) << "row 56, then row 57";
    int32_t drawn = 0;
    int32_t child = 0;
    for (const RenderViewChild* node = mpView->GetFirstChild(); node != nullptr;
         node = node->mpNext, ++child) {
        ASSERT_EQ(node->mClass, RenderViewChild::ePass);
        const RenderPass* pass = static_cast<const RenderPass*>(node);
        const RenderDraw* draw = pass->GetDrawList().mpDraws;
        ASSERT_NE(draw, nullptr) << child;
        EXPECT_TRUE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferPost)) << child;
        EXPECT_TRUE(draw->mParameters.mMask.IsSet(139)) << child;
        bool found = false;
        for (const EffectParameterSet* set = &draw->mParameters; set != nullptr && !found;
             set = set->mpOlder) {
            found = set->mpGroup == group;
        }
        EXPECT_TRUE(found) << child << ": the caller's group is shared, not copied";
        ++drawn;
    }
    EXPECT_EQ(drawn, 2);
    // Asking again finds the input written this frame: row 57 alone.
    ASSERT_NE(RenderFramePostEffectRow(*mpView, *mpRegistry, 57, PostEffectRequest(), nullptr), nullptr);
    EXPECT_EQ(mpView->GetChildCount(), 3);
}

// The G-buffer resolve turns depth into view distance with the view's camera: the camera block
// its draw reads (the newest in its parameters) holds the near and far planes of the view's
// camera, not those of the screen camera every full-screen draw brings.
TEST_F(FramePostEffectsTest, TheGBufferResolveReadsTheViewsCamera) {
    LoadPackage(eEffectType_FX_GBufferResolve);
    Camera camera;
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    RenderSceneViewDescription description;
    description.mpCamera = &camera;
    RenderSceneView* view = mpFrame->AppendView(*mpView->GetRenderScene(), description);
    ASSERT_NE(view, nullptr);
    RenderPostEffectRequest request;
    request.mEffect = ePostEffect_GBufferResolve;
    RenderPass* pass = RenderFrameAddPostEffect(*view, *mpRegistry, request);
    ASSERT_NE(pass, nullptr);
    const RenderDraw* draw = pass->GetDrawList().mpDraws;
    ASSERT_NE(draw, nullptr);
    const float* constants = nullptr;
    for (const EffectParameterSet* set = &draw->mParameters; set != nullptr && constants == nullptr;
         set = set->mpOlder) {
        const EffectParameterGroup::Entry* entry =
            set->mpGroup != nullptr ? set->mpGroup->FindEntry(eEffectParameter_BufferCamera) : nullptr;
        if (entry != nullptr) {
            ASSERT_EQ(entry->mKind, eEffectBinding_CPUConstants);
            constants = reinterpret_cast<const float*>(set->mpGroup->GetSlot(*entry).mFirst);
        }
    }
    ASSERT_NE(constants, nullptr);
    constexpr int32_t kCameraNear = 22;
    constexpr int32_t kCameraFar = 23;
    EXPECT_FLOAT_EQ(constants[kCameraNear], 0.5f);
    EXPECT_FLOAT_EQ(constants[kCameraFar], 100.0f);
}

} // namespace frame_post_effects_test
