// Views and passes of the render graph as far as recording needs them: the pass table and
// mask, draws copied onto the heap into their pass's list, dispatches on the compute pass.
#include "GameEngine/Render/RenderSceneView.h"

#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

namespace render_scene_view_test {

TEST(RenderSceneViewTest, DrawsAndDispatchesReachTheirPasses) {
    LinearHeap heap(0x1000);
    RenderSceneViewDescription description;
    description.mViewKind = 4;
    RenderSceneView view(heap, description);
    EXPECT_EQ(view.GetKind(), 4);
    // The loop adds a pass for each id, and the one with eRenderPass_None is expected to give a
    // non-null pass too. The mask and the GetPass calls below then show that it cannot be found by
    // its id.
    for (int32_t id : {eRenderPass_GBuffer, eRenderPass_Main_Opaque, eRenderPass_None}) {
        RenderPassDescription pass;
        pass.mPassId = id;
        ASSERT_NE(view.AddPass(pass), nullptr);
    }
    // Each table entry sets the mask bit of its pass id, so bits 1 and 6 come from the two passes
    // with ids.
    EXPECT_EQ(view.GetPassMask(), (1u << 1) | (1u << 6)) << "a pass without an id has no table entry";
    EXPECT_EQ(view.GetPass(eRenderPass_None), nullptr);
    EXPECT_EQ(view.GetPass(-1), nullptr);

    RenderDraw draw;
    draw.mCount = 36;
    RenderDraw* added = view.AddDraw(eRenderPass_Main_Opaque, draw);
    ASSERT_NE(added, nullptr);
    // The draw is copied, so the caller's local one can be reused; the next AddDraw call passes it
    // again.
    EXPECT_NE(added, &draw);
    EXPECT_EQ(added->mCount, 36u);
    const RenderPass& opaque = *view.GetPass(eRenderPass_Main_Opaque);
    EXPECT_EQ(added->mpSharedParameters, &opaque.GetParameters());
    EXPECT_EQ(opaque.GetDrawList().mpDraws, added);
    EXPECT_EQ(opaque.GetDrawList().mDrawCount, 1);
    // A missing pass gives null and leaves the lists of the other passes as they were, as the
    // G-buffer count of 0 shows.
    EXPECT_EQ(view.AddDraw(eRenderPass_Glow, draw), nullptr) << "the view has no glow pass";
    EXPECT_EQ(view.GetPass(eRenderPass_GBuffer)->GetDrawList().mDrawCount, 0);

    EXPECT_EQ(view.AddNewDispatch(EffectParameterSet()), nullptr) << "no compute pass";
    RenderPassDescription compute;
    compute.mPassId = eRenderPass_Main_Compute;
    view.AddPass(compute);
    // The same call that returned null above succeeds once the view has its compute pass.
    RenderDispatch* dispatch = view.AddNewDispatch(EffectParameterSet());
    ASSERT_NE(dispatch, nullptr);
    EXPECT_EQ(dispatch->mpProgram, nullptr);
    EXPECT_EQ(dispatch->mVisibilityIndex, RenderDispatch::kAlwaysVisible);
    EXPECT_EQ(dispatch->mWorkSize[0] * dispatch->mWorkSize[1] * dispatch->mWorkSize[2], 1u);
    EXPECT_EQ(view.GetPass(eRenderPass_Main_Compute)->GetDrawList().mpDispatches, dispatch);
}

} // namespace render_scene_view_test
