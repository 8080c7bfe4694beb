// A playing blend graph's frame takes nothing from the engine heap once it has run: the 3 x 3
// walk-like graph of the update benchmark, its parameters moving every frame, updated and its
// output pose evaluated.
#include "BlendGraphRig.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

namespace blend_graph_update_allocation_test {

TEST(BlendGraphUpdateAllocationTest, FramesAfterTheFirstAllocateNothing) {
    {
        blend_graph_rig::Rig rig;
        ASSERT_TRUE(rig.IsReady());
        rig.Frame(0);
        EngineHeap::BeginPeakMeasure();
        float sum = 0.0f;
        for (int64_t i = 1; i <= 300; ++i) {
            sum += rig.Frame(i);
        }
        const int64_t allocations = EngineHeap::GetMeasuredAllocations();
        EngineHeap::EndPeakMeasure();
        EXPECT_EQ(allocations, 0) << "blocks taken from the engine heap over 300 frames";
        // The pose was written: the frames moved the first bone.
        EXPECT_NE(sum, 0.0f);
    }
    // The frame and its plain reference blend the same entries to the same first bone.
    blend_graph_rig::Rig again;
    for (int64_t i = 0; i < 20; ++i) {
        const float engine = again.Frame(i);
        const float reference = again.ReferenceFrame(i);
        EXPECT_NEAR(engine, reference, 0.02f) << "frame " << i;
    }
}

} // namespace blend_graph_update_allocation_test
