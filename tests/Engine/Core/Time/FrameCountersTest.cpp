// The per-frame counters beside the frame clock: the ring of render statistics and the
// low-memory warning window.
#include "Core/Time/FrameStats.h"
#include "Core/Time/LowMemory.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(FrameStats, RenderTimesBelowHalfASecondAreStoredInTheCurrentRecord) {
    FrameStats::Advance();
    FrameStats::SetRenderTime(0.02f, 0);
    FrameStats::SetRenderTime(0.03f, 5);
    EXPECT_FLOAT_EQ(FrameStats::GetRenderTime(0), 0.02f);
    EXPECT_FLOAT_EQ(FrameStats::GetRenderTime(5), 0.03f);

    // A stall is not render work; bad indexes are ignored and read 0.
    FrameStats::SetRenderTime(0.5f, 0);
    FrameStats::SetRenderTime(0.7f, 5);
    FrameStats::SetRenderTime(0.01f, 6);
    FrameStats::SetRenderTime(0.01f, -1);
    EXPECT_FLOAT_EQ(FrameStats::GetRenderTime(0), 0.02f);
    EXPECT_FLOAT_EQ(FrameStats::GetRenderTime(5), 0.03f);
    EXPECT_EQ(FrameStats::GetRenderTime(6), 0.0f);
    EXPECT_EQ(FrameStats::GetPreviousRenderTime(-1), 0.0f);
    FrameStats::Validate();
}

TEST(FrameStats, AdvanceMovesTheRingAndClearsAllButFieldZero) {
    for (uint32_t frame = 0; frame < FrameStats::kRecordCount; ++frame) {
        FrameStats::Advance();
        for (int32_t field = 0; field < 6; ++field) {
            FrameStats::SetRenderTime(0.001f * static_cast<float>(frame * 10 + field + 1), field);
        }
    }
    // The last record written (frame 2) becomes the previous one.
    FrameStats::Advance();
    EXPECT_FLOAT_EQ(FrameStats::GetPreviousRenderTime(0), 0.021f);
    EXPECT_FLOAT_EQ(FrameStats::GetPreviousRenderTime(3), 0.024f);
    // The new current record is frame 0's: field 0 survives, fields 1 to 5 are cleared.
    EXPECT_FLOAT_EQ(FrameStats::GetRenderTime(0), 0.001f);
    for (int32_t field = 1; field < 6; ++field) {
        EXPECT_EQ(FrameStats::GetRenderTime(field), 0.0f) << field;
    }
    FrameStats::Validate();
}

TEST(FrameStats, RenderCountKeepsTheLastPublishedValue) {
    FrameStats::SetRenderCount(7);
    FrameStats::Advance();
    EXPECT_EQ(FrameStats::GetRenderCount(), 7);
    FrameStats::SetRenderCount(0);
    EXPECT_EQ(FrameStats::GetRenderCount(), 0);
}

TEST(LowMemory, WarningsMoveThroughAnEightFrameWindow) {
    // Start from an empty window.
    for (int32_t frame = 0; frame < 8; ++frame) {
        LowMemory::EndFrame(frame);
    }
    ASSERT_EQ(LowMemory::GetRecentWarnings(), 0);

    LowMemory::AddWarning();
    LowMemory::AddWarning();
    EXPECT_EQ(LowMemory::GetFrameWarnings(), 2);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 2);

    LowMemory::EndFrame(8); // slot 0
    EXPECT_EQ(LowMemory::GetFrameWarnings(), 0);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 2);

    LowMemory::AddWarning();
    LowMemory::EndFrame(9); // slot 1
    LowMemory::AddWarning();
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 4); // window 3 + current 1
    LowMemory::Validate();

    // Frame 10 takes the current one into slot 2; frames 11 to 15 fill slots 3 to 7 with
    // nothing. Frames 16, 17 and 18 reuse slots 0, 1 and 2 and drop what they held.
    for (int32_t frame = 10; frame < 16; ++frame) {
        LowMemory::EndFrame(frame);
    }
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 4);
    LowMemory::EndFrame(16);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 2);
    LowMemory::EndFrame(17);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 1);
    LowMemory::EndFrame(18);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 0);

    // Negative frame numbers select slots by their low bits too.
    LowMemory::AddWarning();
    LowMemory::EndFrame(-1); // slot 7
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 1);
    LowMemory::EndFrame(7);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 0);
    LowMemory::Validate();
}

} // namespace
