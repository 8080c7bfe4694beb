// Light clustering: the slice distribution (the near distance raised to 5, a far distance not
// beyond it), slices and bins of depths at and past the ends, the depth bins by view and group,
// the grid constants, and a view's grid filled by the job for lights worked out by hand.
#include "GameEngine/Lighting/LightClustering.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace light_clustering_test {

using namespace LightClustering;

TEST(LightClusteringTest, SlicesAndBins) {
    struct Slices {
        float mNear;
        float mFar;
        float mScale;
    } slices[] = {
        {1.0f, 1000.0f, 16.0f / std::log2(200.0f)}, // near below 5 uses 5
        {10.0f, 1000.0f, 16.0f / std::log2(100.0f)},
        {1.0f, 5.0f, 0.0f},   // far not beyond 5
        {10.0f, 10.0f, 0.0f}, // far not beyond near
        {1.0f, -3.0f, 0.0f},
    };
    for (const Slices& s : slices) {
        const SliceDistribution d = ComputeSlices(s.mNear, s.mFar);
        EXPECT_FLOAT_EQ(d.mScale, s.mScale) << s.mNear << " " << s.mFar;
        EXPECT_NEAR(d.mBias, s.mScale == 0.0f ? 0.0f : 16.0f, 1e-4f) << s.mNear << " " << s.mFar;
    }
    const SliceDistribution d = ComputeSlices(1.0f, 1000.0f);
    struct Depth {
        float mDepth;
        int32_t mSlice;
        int32_t mBin;
    } depths[] = {
        {-10.0f, 0, 0}, // in front of the camera
        {0.0f, 0, 0},   //
        {5.0f, 0, 20},  // the slice distribution starts at 5
        {1000.0f, 15, 4095},
        {5000.0f, 15, 4095},                                            // beyond the far distance
        {5.0f * std::exp2(std::log2(200.0f) / 2.0f) * 1.0001f, 8, 289}, // halfway: 70.7
    };
    for (const Depth& z : depths) {
        EXPECT_EQ(SliceOfDepth(z.mDepth, 1000.0f, d), z.mSlice) << z.mDepth;
        EXPECT_EQ(BinOfDepth(z.mDepth, 1000.0f, kMainViewBinCount), z.mBin) << z.mDepth;
    }
    // Without a distribution every depth is in slice 0.
    EXPECT_EQ(SliceOfDepth(900.0f, 1000.0f, SliceDistribution{}), 0);
    EXPECT_EQ(TilesFor(1280), 40);
    EXPECT_EQ(TilesFor(721), 23);
}

TEST(LightClusteringTest, DepthBinsByViewAndGroup) {
    std::vector<ClusterLight> lights(4);
    lights[0].mViewMask = 0x1;
    lights[0].mGroups = 0x1;
    lights[0].mMinDepth = 10.0f;
    lights[0].mMaxDepth = 20.0f;
    lights[1].mViewMask = 0x2; // another view only
    lights[1].mGroups = 0x1;
    lights[1].mMinDepth = 0.0f;
    lights[1].mMaxDepth = 100.0f;
    lights[2].mViewMask = 0x1;
    lights[2].mGroups = 0x5; // groups 0 and 2
    lights[2].mMinDepth = 15.0f;
    lights[2].mMaxDepth = 2000.0f; // past the far distance: to the last bin
    lights[3].mViewMask = 0x1;
    lights[3].mGroups = 0; // in no group: in no bins
    lights[3].mMinDepth = 0.0f;
    lights[3].mMaxDepth = 100.0f;
    std::vector<uint8_t> smallest(kGroupCount * kMainViewBinCount);
    std::vector<uint8_t> largest(kGroupCount * kMainViewBinCount);
    BuildDepthBins(lights.data(), 4, 0, 100.0f, kMainViewBinCount, smallest.data(), largest.data());
    auto bin = [&](int32_t group, float depth) {
        const int32_t at = group * kMainViewBinCount + BinOfDepth(depth, 100.0f, kMainViewBinCount);
        return std::pair<int, int>(smallest[at], largest[at]);
    };
    EXPECT_EQ(bin(0, 5.0f), (std::pair<int, int>(255, 0))); // no light of view 0 covers it
    EXPECT_EQ(bin(0, 12.0f), (std::pair<int, int>(0, 0)));
    EXPECT_EQ(bin(0, 17.0f), (std::pair<int, int>(0, 2)));
    EXPECT_EQ(bin(0, 99.99f), (std::pair<int, int>(2, 2)));
    EXPECT_EQ(bin(2, 17.0f), (std::pair<int, int>(2, 2)));
    EXPECT_EQ(bin(1, 17.0f), (std::pair<int, int>(255, 0)));
    EXPECT_EQ(largest[2 * kMainViewBinCount + 4095], 2);

    uint32_t words[kViewConstantWords];
    WriteViewConstants(words, ComputeSlices(1.0f, 1000.0f), 40, 23, true, false);
    float scale;
    std::memcpy(&scale, &words[0], 4);
    EXPECT_FLOAT_EQ(scale, 16.0f / std::log2(200.0f));
    EXPECT_EQ(words[5], 1280u);
    EXPECT_EQ(words[6], 40u * 23u * 32u);
    EXPECT_EQ(words[8], 15u);
    EXPECT_EQ(words[9], 4096u);
    EXPECT_EQ(words[10], 2u);
    WriteViewConstants(words, ComputeSlices(1.0f, 1000.0f), 40, 23, false, true);
    float bins;
    std::memcpy(&bins, &words[2], 4);
    EXPECT_EQ(bins, 2.0f);
    EXPECT_EQ(words[9], 0u);
    EXPECT_EQ(words[10], 1u);
}

TEST(LightClusteringTest, TheJobSetsTheCellsALightReaches) {
    // A 64 x 64 view (2 x 2 tiles) looking down -z with a 90-degree field of view, near 1 and
    // far 100: slices from 5 to 100, S = 16 / log2(20).
    LightClusteringJob::Camera camera;
    camera.mProjection.SetPerspectiveFovRH(1.5707963f, 1.0f, 1.0f, 100.0f);
    camera.mNear = 1.0f;
    camera.mFar = 100.0f;
    camera.mHalfWidthAtFar = 100.0f;
    camera.mHalfHeightAtFar = 100.0f;
    camera.mWidth = 64;
    camera.mHeight = 64;
    std::vector<ClusterLight> lights(3);
    // Light 0 ahead at depth 50 with range 5 (depths 45 to 55: slices 11 and 12), centred.
    lights[0].mDesc.mType = eLightEnvType_Point;
    lights[0].mDesc.mWorldTransform.mTrans = {0.0f, 0.0f, -50.0f};
    lights[0].mDesc.mRadius = 5.0f;
    lights[0].mViewMask = 0x1;
    // Light 1 to the right: only tile column 1.
    lights[1] = lights[0];
    lights[1].mDesc.mWorldTransform.mTrans = {30.0f, 0.0f, -50.0f};
    // Light 2 is not visible in this view.
    lights[2] = lights[0];
    lights[2].mViewMask = 0x2;
    std::vector<uint32_t> grid(2 * 2 * kSliceCount * kCellWords, 0xFFFFFFFFu);
    LightClusteringJob job(camera, lights.data(), 3, 0, grid.data());
    EXPECT_EQ(job.Execute(nullptr), nullptr);
    auto cell = [&](int s, int r, int c) { return grid[((s * 2 + r) * 2 + c) * kCellWords]; };
    for (int s = 0; s < kSliceCount; ++s) {
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                const bool lit = s == 11 || s == 12;
                EXPECT_EQ((cell(s, r, c) & 1) != 0, lit) << s << " " << r << " " << c;
                EXPECT_EQ((cell(s, r, c) & 2) != 0, lit && c == 1) << s << " " << r << " " << c;
                EXPECT_EQ(cell(s, r, c) & 4, 0u);
            }
        }
    }
    EXPECT_EQ(grid[1], 0u); // the other words of a cell are cleared
}

// A job submitted on a frame heap fills its grid on a worker; resetting the heap while it runs
// waits for it (the heap's reset destroys the job), so the grid is whole afterwards: the same as
// the grid the job fills on this thread, for 256 lights over a 1280 x 720 view.
TEST(LightClusteringTest, AFrameHeapsResetWaitsForTheJobItHolds) {
    ASSERT_TRUE(JobScheduler::Create(2));
    LightClusteringJob::Camera camera;
    camera.mProjection.SetPerspectiveFovRH(1.0471976f, 1280.0f / 720.0f, 0.5f, 500.0f);
    camera.mNear = 0.5f;
    camera.mFar = 500.0f;
    camera.mHalfHeightAtFar = std::tan(0.5235988f) * camera.mFar;
    camera.mHalfWidthAtFar = camera.mHalfHeightAtFar * 1280.0f / 720.0f;
    camera.mWidth = 1280;
    camera.mHeight = 720;
    std::vector<ClusterLight> lights(kMaxLights);
    for (int32_t i = 0; i < kMaxLights; ++i) {
        const float depth = 10.0f + 0.8f * static_cast<float>(i);
        lights[static_cast<size_t>(i)].mDesc.mType = i % 3 == 0 ? eLightEnvType_Spot : eLightEnvType_Point;
        lights[static_cast<size_t>(i)].mDesc.mSpotAngleOuter = 0.8f;
        lights[static_cast<size_t>(i)].mDesc.mRadius = 4.0f + static_cast<float>(i % 9);
        lights[static_cast<size_t>(i)].mDesc.mWorldTransform.mTrans = {
            std::cos(static_cast<float>(i) * 2.4f) * depth * 0.4f,
            std::sin(static_cast<float>(i) * 2.4f) * depth * 0.2f, -depth};
        lights[static_cast<size_t>(i)].mViewMask = 1;
    }
    const size_t words = static_cast<size_t>(TilesFor(1280)) * TilesFor(720) * kSliceCount * kCellWords;
    std::vector<uint32_t> expected(words);
    LightClusteringJob(camera, lights.data(), kMaxLights, 0, expected.data()).Fill();
    for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t> grid(words, 0xFFFFFFFFu);
        LinearHeap heap(0x10000);
        ASSERT_NE(LightClusteringJob::Submit(heap, camera, lights.data(), kMaxLights, 0, grid.data()),
                  nullptr);
        heap.Reset();
        EXPECT_TRUE(grid == expected) << "round " << round;
    }
    JobScheduler::Destroy();
}

} // namespace light_clustering_test
