// Scene records sorted by render layer keep the order of equal layers, through the insertion
// sort (up to 32 records) and the merge of insertion-sorted runs beyond; an object's view list
// grows in chunks of four, the newest first.
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Ptr.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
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

// Chunks are taken from a frame heap that last frame's data left dirty: every slot a list hands
// out starts with no culling results, and each chunk starts a cache line, so that a list of one
// view is one line.
TEST(SceneRenderRecordTest, ViewListSlotsStartEmptyOnReusedHeapMemory) {
    LinearHeap heap(4096);
    void* dirty = heap.Alloc(2048, 64);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, 2048);
    heap.Reset();
    alignas(16) static unsigned char views[6][16];
    RenderObjectViewList list;
    for (int32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(RenderObjectViewListAdd(heap, list, *reinterpret_cast<RenderSceneView*>(views[i])));
    }
    int32_t visited = 0;
    RenderObjectViewListForEach(list, [&](const RenderObjectViewChunk::Slot& slot) {
        EXPECT_NE(slot.GetView(), nullptr);
        EXPECT_EQ(slot.mpObjectResult, nullptr);
        EXPECT_TRUE(slot.mInstanceResults.empty());
        ++visited;
    });
    EXPECT_EQ(visited, 6);
    for (const RenderObjectViewChunk* chunk = list.mpNewest; chunk != nullptr; chunk = chunk->mpOlder) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 64, 0u);
    }
}

// The count of a list is what a walk over it visits, at every chunk boundary: for lists grown
// view by view the walk meets every view once, newest chunk first, in slot order within a chunk.
TEST(SceneRenderRecordTest, ViewListCountsMatchTheirWalksAtChunkBoundaries) {
    const int32_t sizes[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 13};
    alignas(16) static unsigned char views[13][16];
    for (const int32_t size : sizes) {
        SCOPED_TRACE(size);
        LinearHeap heap(4096);
        RenderObjectViewList list;
        for (int32_t i = 0; i < size; ++i) {
            ASSERT_TRUE(RenderObjectViewListAdd(heap, list, *reinterpret_cast<RenderSceneView*>(views[i])));
        }
        std::vector<int32_t> visited;
        RenderObjectViewListForEach(list, [&](const RenderObjectViewChunk::Slot& slot) {
            visited.push_back(
                static_cast<int32_t>(reinterpret_cast<unsigned char(*)[16]>(slot.GetView()) - views));
        });
        EXPECT_EQ(RenderObjectViewListCount(list), size);
        // Newest chunk first: with 9 views, 8; then 4 5 6 7; then 0 1 2 3.
        std::vector<int32_t> expected;
        for (int32_t first = (size - 1) / 4 * 4; size > 0 && first >= 0; first -= 4) {
            for (int32_t i = first; i < std::min(first + 4, size); ++i) {
                expected.push_back(i);
            }
        }
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(list.mNewestCount, size == 0 ? 0 : (size - 1) % 4 + 1);
    }
}

// A newest count outside 1..4 (the list is plain data) still gives a count equal to the slots a
// walk visits, and neither the walk nor the next append leaves the chunk's four slots.
TEST(SceneRenderRecordTest, ViewListsWithAnOutOfRangeNewestCountStayInTheirChunks) {
    struct Case {
        int32_t mNewestCount;
        int32_t mOlderChunks;
        int32_t mExpectedCount;
    };
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 4}, {-1, 0, 0}, {-1, 2, 8}, {-1000, 1, 4}, {5, 0, 4}, {5, 1, 8}, {INT32_MAX, 2, 12},
    };
    alignas(16) static unsigned char view[16];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mNewestCount << " with " << c.mOlderChunks << " older chunks");
        std::vector<RenderObjectViewChunk> chunks(static_cast<size_t>(c.mOlderChunks) + 1);
        for (size_t i = 0; i + 1 < chunks.size(); ++i) {
            chunks[i].mpOlder = &chunks[i + 1];
        }
        RenderObjectViewList list{&chunks[0], c.mNewestCount};
        int32_t visited = 0;
        RenderObjectViewListForEach(list, [&](const RenderObjectViewChunk::Slot& slot) {
            const auto* at = reinterpret_cast<const unsigned char*>(&slot);
            const bool inside =
                std::any_of(chunks.begin(), chunks.end(), [at](const RenderObjectViewChunk& chunk) {
                    const auto* begin = reinterpret_cast<const unsigned char*>(chunk.mSlots);
                    return at >= begin && at < begin + sizeof(chunk.mSlots);
                });
            EXPECT_TRUE(inside);
            ++visited;
        });
        EXPECT_EQ(visited, c.mExpectedCount);
        EXPECT_EQ(RenderObjectViewListCount(list), c.mExpectedCount);
        // The next view goes into the newest chunk's first free slot, or a new chunk when it is full.
        LinearHeap heap(4096);
        ASSERT_TRUE(RenderObjectViewListAdd(heap, list, *reinterpret_cast<RenderSceneView*>(view)));
        EXPECT_EQ(RenderObjectViewListCount(list), c.mExpectedCount + 1);
        EXPECT_GE(list.mNewestCount, 1);
        EXPECT_LE(list.mNewestCount, RenderObjectViewChunk::kSlotCount);
        EXPECT_EQ(list.mpNewest->mSlots[list.mNewestCount - 1].GetView(),
                  reinterpret_cast<RenderSceneView*>(view));
    }
}

// View assignment reaches exactly the visible entries, in entry order, whatever the entry count
// against the runs of chunks first views are taken from (64 at a time) and on heap memory that an
// earlier frame left dirty: every visible list holds every view once (newest chunk first, each
// chunk a cache line of its own, every slot without culling results), every other list none.
TEST(SceneRenderRecordTest, AssignedViewsReachEveryVisibleEntryAcrossChunkRuns) {
    constexpr int32_t kViews = 6;
    for (const int32_t count : {1, 63, 64, 65, 130}) {
        SCOPED_TRACE(count);
        LinearHeap viewHeap(0x10000);
        std::vector<std::unique_ptr<RenderSceneView>> views;
        for (int32_t v = 0; v < kViews; ++v) {
            views.push_back(std::make_unique<RenderSceneView>(viewHeap, RenderSceneViewDescription()));
        }
        std::vector<std::unique_ptr<RenderObjectInterface>> objects;
        for (int32_t i = 0; i < count; ++i) {
            Ptr<Scene> none;
            objects.push_back(std::make_unique<RenderObjectInterface>(
                none, RenderObjectInterface::eCategory_Text, RenderObjectInterface::eInsert_Back));
            objects.back()->SetVisibleFlag(i % 3 != 1);
        }
        const int32_t visible =
            static_cast<int32_t>(std::count_if(objects.begin(), objects.end(), [](const auto& object) {
                return object->HasRenderFlags(SceneRenderRecord::kVisibleMask);
            }));
        LinearHeap heap(0x80000);
        void* dirty = heap.Alloc(0x80000, 64);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, 0x80000);
        heap.Reset();
        SceneRenderRecord record;
        record.mpEntries = static_cast<RenderObjectEntry*>(
            heap.Alloc(static_cast<uint64_t>(count) * sizeof(RenderObjectEntry), alignof(RenderObjectEntry)));
        ASSERT_NE(record.mpEntries, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            new (&record.mpEntries[i]) RenderObjectEntry();
            record.mpEntries[i].mpObject = objects[static_cast<size_t>(i)].get();
        }
        record.mEntryCount = record.mEntryCapacity = count;
        for (int32_t v = 0; v < kViews; ++v) {
            EXPECT_EQ(
                record.AssignView(heap, *views[static_cast<size_t>(v)], SceneRenderRecord::kVisibleMask),
                visible);
        }
        std::vector<const RenderObjectViewChunk*> firstChunks;
        for (int32_t i = 0; i < count; ++i) {
            const RenderObjectEntry& entry = record.mpEntries[i];
            if (!objects[static_cast<size_t>(i)]->HasRenderFlags(SceneRenderRecord::kVisibleMask)) {
                EXPECT_EQ(entry.mViews.mpNewest, nullptr) << i;
                continue;
            }
            std::vector<RenderSceneView*> seen;
            RenderObjectViewListForEach(entry.mViews, [&](const RenderObjectViewChunk::Slot& slot) {
                EXPECT_EQ(slot.mpObjectResult, nullptr);
                EXPECT_TRUE(slot.mInstanceResults.empty());
                seen.push_back(slot.GetView());
            });
            const std::vector<RenderSceneView*> expected = {views[4].get(), views[5].get(), views[0].get(),
                                                            views[1].get(), views[2].get(), views[3].get()};
            EXPECT_EQ(seen, expected) << i;
            for (const RenderObjectViewChunk* chunk = entry.mViews.mpNewest; chunk != nullptr;
                 chunk = chunk->mpOlder) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 64, 0u);
                if (chunk->mpOlder == nullptr) {
                    firstChunks.push_back(chunk);
                }
            }
        }
        std::sort(firstChunks.begin(), firstChunks.end());
        EXPECT_EQ(std::adjacent_find(firstChunks.begin(), firstChunks.end()), firstChunks.end())
            << "every list has a first chunk of its own";
        EXPECT_EQ(static_cast<int32_t>(firstChunks.size()), visible);
    }
}

} // namespace scene_render_record_test
