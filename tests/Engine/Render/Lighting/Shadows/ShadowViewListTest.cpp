/*
 * Checks a list that takes its entries from a linear heap in chunks of four. One test fills a
 * chunk and watches the next append put a new one at the head; the other appends over memory
 * holding leftover bytes and expects cleared entries.
 */
#include "Render/Lighting/Shadows/ShadowViewList.h"

#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace shadow_view_list_test {

TEST(ShadowViewListTest, FourEntriesAChunkTheFifthInFront) {
    LinearHeap heap(4096);
    ShadowViewList list;
    int views[6] = {};
    std::vector<ShadowViewEntry*> entries;
    for (int i = 0; i < 4; ++i) {
        ShadowViewEntry* entry = list.Append(heap);
        ASSERT_NE(entry, nullptr);
        entry->mpViewOrPass = &views[i];
        entries.push_back(entry);
        EXPECT_EQ(list.mFirstCount, i + 1);
    }
    ShadowViewChunk* first = list.mpFirst;
    EXPECT_EQ(entries[3], &first->mEntries[3]);
    // The fifth starts a new chunk in front of the full one.
    ShadowViewEntry* fifth = list.Append(heap);
    ASSERT_NE(fifth, nullptr);
    fifth->mpViewOrPass = &views[4];
    EXPECT_NE(list.mpFirst, first);
    EXPECT_EQ(list.mpFirst->mpNext, first);
    EXPECT_EQ(fifth, &list.mpFirst->mEntries[0]);
    EXPECT_EQ(list.mFirstCount, 1);
    // The newest chunk comes first but entries inside a chunk keep their append order, hence 4, 0,
    // 1, 2, 3. The head chunk must be read only up to mFirstCount, here 1.
    std::vector<void*> order;
    list.ForEach([&order](const ShadowViewEntry& e) { order.push_back(e.mpViewOrPass); });
    EXPECT_EQ(order, (std::vector<void*>{&views[4], &views[0], &views[1], &views[2], &views[3]}));
}

TEST(ShadowViewListTest, EntriesComeZeroed) {
    LinearHeap heap(4096);
    // Heap memory that held something before.
    void* dirty = heap.Alloc(4096 - 64, 32);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 4096 - 64);
    heap.Reset();
    ShadowViewList list;
    // Five appends need two chunks, so the zeroing of a second chunk and the null link that ends
    // the chain are covered too.
    for (int i = 0; i < 5; ++i) {
        ShadowViewEntry* entry = list.Append(heap);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mpViewOrPass, nullptr);
        EXPECT_EQ(entry->mpCullNode, nullptr);
        EXPECT_EQ(entry->mZero, 0u);
    }
    EXPECT_EQ(list.mpFirst->mpNext->mpNext, nullptr);
}

} // namespace shadow_view_list_test
