// The frame's post-effect requests that draw before the post-effect table exists: the final
// resolve and the final copy, one full-screen FX_Copy of their input in a pass of their own.
#include "GameEngine/Render/FrameBuild/FramePostEffects.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

namespace frame_post_effects_test {

// The copy's triangle covers the target whichever way it winds: it is drawn without culling,
// with the depth test off, into the back buffer, reading its input.
TEST(FramePostEffectsTest, TheFinalCopyDrawsItsInputWithoutCulling) {
    for (int32_t effect :
         {static_cast<int32_t>(ePostEffect_FinalCopy), static_cast<int32_t>(ePostEffect_FinalResolve)}) {
        SCOPED_TRACE(effect);
        LinearHeap heap(0x40000);
        RenderFrame frame(heap, 1, nullptr);
        RenderTargetRegistry registry(frame.GetHeap());
        RenderScene* scene = frame.AddEmptyRenderScene();
        ASSERT_NE(scene, nullptr);
        RenderSceneView* view = frame.AppendView(*scene, RenderSceneViewDescription());
        ASSERT_NE(view, nullptr);
        RenderPostEffectRequest request;
        request.mEffect = effect;
        request.mInputs[0] = eRenderTargetID_BackBufferUnscaled;
        RenderPass* pass = RenderFrameAddPostEffect(*view, registry, request);
        ASSERT_NE(pass, nullptr);
        EXPECT_TRUE(pass->GetDescription().mbToBackBuffer);
        const RenderDraw* draw = pass->GetDrawList().mpDraws;
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(RenderStateFields::GetField(draw->mRenderState, eRenderState_CullMode), 0u);
        EXPECT_EQ(RenderStateFields::GetField(draw->mRenderState, eRenderState_DepthTest), 0u);
    }
}

} // namespace frame_post_effects_test
