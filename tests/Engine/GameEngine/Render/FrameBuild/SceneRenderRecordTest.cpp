// Scene records sorted by render layer keep the order of equal layers, through the insertion
// sort (up to 32 records) and the merge of insertion-sorted runs beyond; an object's view list
// grows in chunks of four, the newest first.
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"

#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace scene_render_record_test {

TEST(SceneRenderRecordTest, SortingByLayerIsStable) {
    struct Case {
        int32_t mCount;
        int32_t mLayers;
    };
    // Up to 32 records one insertion sort; 33 and 40 merge runs of 32; 100 merges twice.
    const Case cases[] = {{0, 1}, {1, 1}, {5, 2}, {32, 3}, {33, 4}, {40, 3}, {40, 1}, {100, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCount);
        std::vector<SceneRenderRecord> records(static_cast<size_t>(c.mCount) + 1);
        for (int32_t i = 0; i < c.mCount; ++i) {
            // Layers fall and rise so that every run holds every layer; the entry count marks the
            // record's place in the scene list.
            records[static_cast<size_t>(i)].mRenderLayer = (c.mLayers - 1 - (i * 5) % c.mLayers) * 10 - 15;
            records[static_cast<size_t>(i)].mEntryCount = i;
        }
        std::vector<SceneRenderRecord> expected(records.begin(), records.begin() + c.mCount);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SceneRenderRecord& a, const SceneRenderRecord& b) {
                             return a.mRenderLayer < b.mRenderLayer;
                         });
        RenderSortSceneRecords(records.data(), c.mCount);
        for (int32_t i = 0; i < c.mCount; ++i) {
            EXPECT_EQ(records[static_cast<size_t>(i)].mRenderLayer,
                      expected[static_cast<size_t>(i)].mRenderLayer)
                << i;
            EXPECT_EQ(records[static_cast<size_t>(i)].mEntryCount,
                      expected[static_cast<size_t>(i)].mEntryCount)
                << i;
        }
        EXPECT_EQ(records.back().mEntryCount, 0) << "the record past the end is untouched";
    }
}

TEST(SceneRenderRecordTest, ViewListsGrowInChunksOfFourNewestFirst) {
    LinearHeap heap(4096);
    alignas(16) unsigned char views[6][16];
    RenderObjectViewList list;
    EXPECT_EQ(RenderObjectViewListCount(list), 0);
    for (int32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(RenderObjectViewListAdd(heap, list, *reinterpret_cast<RenderSceneView*>(views[i])));
    }
    EXPECT_EQ(RenderObjectViewListCount(list), 6);
    ASSERT_NE(list.mpNewest, nullptr);
    EXPECT_EQ(list.mNewestCount, 2);
    EXPECT_EQ(list.mpNewest->mSlots[0].GetView(), reinterpret_cast<RenderSceneView*>(views[4]));
    EXPECT_EQ(list.mpNewest->mSlots[1].GetView(), reinterpret_cast<RenderSceneView*>(views[5]));
    const RenderObjectViewChunk* older = list.mpNewest->mpOlder;
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->mpOlder, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(older->mSlots[i].GetView(), reinterpret_cast<RenderSceneView*>(views[i]));
    }
}

} // namespace scene_render_record_test
