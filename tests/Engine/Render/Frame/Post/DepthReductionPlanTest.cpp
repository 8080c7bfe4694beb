// The depth reduction's pass chain and its buffer ring, worked by hand from the reduction's rules:
// each level shrinks its input by the level's thread-group size (rounded up), the pass reaching
// one pixel after the first level is the final one, and the CPU reads the staging copy made two
// frames earlier.
#include "Render/Frame/Post/DepthReductionPlan.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace depth_reduction_plan_test {

struct Level {
    int32_t mWidth, mHeight, mOutWidth, mOutHeight;
    bool mbFinal;
};

TEST(DepthReductionPlanTest, LevelsShrinkByTheirGroupSizeAndTheLastOneIsFinal) {
    struct Case {
        const char* mpName;
        int32_t mWidth, mHeight, mFirstX, mFirstY, mX, mY;
        std::vector<Level> mLevels;
    };
    const Case cases[] = {
        // 1920 x 1080 by 16 x 16, then 8 x 8: 120 x 68, 15 x 9, 2 x 2, 1 x 1.
        {"full HD",
         1920,
         1080,
         16,
         16,
         8,
         8,
         {{1920, 1080, 120, 68, false}, {120, 68, 15, 9, false}, {15, 9, 2, 2, false}, {2, 2, 1, 1, true}}},
        // One thread group covers the source: pass 0 alone, no final pass.
        {"one group", 16, 9, 16, 16, 8, 8, {{16, 9, 1, 1, false}}},
        // A thin source shrinks only along its long side.
        {"one row",
         100,
         1,
         4,
         4,
         4,
         4,
         {{100, 1, 25, 1, false}, {25, 1, 7, 1, false}, {7, 1, 2, 1, false}, {2, 1, 1, 1, true}}},
        // Nothing to reduce.
        {"one pixel", 1, 1, 16, 16, 8, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        DepthReductionPlan plan;
        ASSERT_TRUE(plan.Plan(c.mWidth, c.mHeight, c.mFirstX, c.mFirstY, c.mX, c.mY));
        ASSERT_EQ(plan.mCount, static_cast<int32_t>(c.mLevels.size()));
        for (int32_t i = 0; i < plan.mCount; ++i) {
            SCOPED_TRACE(i);
            const DepthReductionLevel& got = plan.mLevels[i];
            const Level& want = c.mLevels[static_cast<size_t>(i)];
            EXPECT_EQ(got.mWidth, want.mWidth);
            EXPECT_EQ(got.mHeight, want.mHeight);
            EXPECT_EQ(got.mOutWidth, want.mOutWidth);
            EXPECT_EQ(got.mOutHeight, want.mOutHeight);
            EXPECT_EQ(got.mbFinal, want.mbFinal);
        }
    }
}

// Sizes below 1 and group sizes below 2 (a level that would not shrink) are refused; the largest
// sizes end within the level bound.
TEST(DepthReductionPlanTest, BadSizesAreRefusedAndHugeOnesEnd) {
    DepthReductionPlan plan;
    EXPECT_FALSE(plan.Plan(0, 10, 16, 16, 8, 8));
    EXPECT_FALSE(plan.Plan(10, -1, 16, 16, 8, 8));
    EXPECT_FALSE(plan.Plan(10, 10, 1, 16, 8, 8));
    EXPECT_FALSE(plan.Plan(10, 10, 16, 16, 8, 1));
    EXPECT_EQ(plan.mCount, 0);
    ASSERT_TRUE(plan.Plan(INT32_MAX, INT32_MAX, 2, 2, 2, 2));
    ASSERT_GT(plan.mCount, 0);
    EXPECT_LE(plan.mCount, DepthReductionPlan::kMaxLevels);
    const DepthReductionLevel& last = plan.mLevels[plan.mCount - 1];
    EXPECT_EQ(last.mOutWidth, 1);
    EXPECT_EQ(last.mOutHeight, 1);
    EXPECT_TRUE(last.mbFinal);
}

// The write index cycles 0, 1, 2 while the read index cycles 1, 2, 0: each frame reads the copy
// made two frames before; the range buffers alternate, the other one being the previous range.
TEST(DepthReductionRingTest, TheCpuReadsTheCopyOfTwoFramesBefore) {
    DepthReductionRing ring;
    const uint32_t copies[6] = {0, 1, 2, 0, 1, 2};
    const uint32_t reads[6] = {1, 2, 0, 1, 2, 0};
    for (int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const DepthReductionRing::Frame used = ring.Advance();
        EXPECT_EQ(used.mCopyStaging, copies[frame]);
        EXPECT_EQ(used.mReadStaging, reads[frame]);
        if (frame >= 2) {
            EXPECT_EQ(used.mReadStaging, copies[frame - 2]);
        }
        EXPECT_EQ(used.mWriteRange, static_cast<uint32_t>(frame % 2));
        EXPECT_EQ(used.mPreviousRange, static_cast<uint32_t>(1 - frame % 2));
    }
}

} // namespace depth_reduction_plan_test
