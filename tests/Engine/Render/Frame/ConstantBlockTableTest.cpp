// The constant-block table: equal contents share one stored block, different ones do not,
// stored blocks keep their place as the table grows past a page, and a group's constant entry
// is bound to the stored block.
#include "Render/Frame/ConstantBlockTable.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The table is shared by the whole process, so it is emptied both before and after each test;
// block counts and page numbers below rely on starting from nothing.
struct ConstantBlockTableTest : ::testing::Test {
    void SetUp() override {
        EffectParameterTableInitialize();
        ConstantBlockTable::Reset();
    }
    void TearDown() override { ConstantBlockTable::Reset(); }

    static void Fill(uint8_t (&block)[ConstantBlockTable::kBlockBytes], uint32_t seed) {
        for (uint32_t i = 0; i < ConstantBlockTable::kBlockBytes; ++i) {
            block[i] = static_cast<uint8_t>(seed * 31u + i);
        }
        // The byte pattern alone repeats every 256 seeds: 256 * 31 is a multiple of 256, so seed
        // 256 would fill the same bytes as seed 0. The whole seed at the front keeps such blocks
        // different, which the page test needs to reach its 257th block.
        std::memcpy(block, &seed, sizeof(seed));
    }
};

TEST_F(ConstantBlockTableTest, EqualBlocksShareOneEntry) {
    uint8_t a[ConstantBlockTable::kBlockBytes];
    uint8_t b[ConstantBlockTable::kBlockBytes];
    Fill(a, 1);
    Fill(b, 2);
    uint16_t idA[2] = {};
    uint16_t idB[2] = {};
    uint16_t idA2[2] = {};
    // Without a group, Write only stores the block and returns its id: the page, then the place in
    // that page.
    ASSERT_TRUE(ConstantBlockTable::Write(nullptr, idA, nullptr, 4, a));
    ASSERT_TRUE(ConstantBlockTable::Write(nullptr, idB, nullptr, 4, b));
    ASSERT_TRUE(ConstantBlockTable::Write(nullptr, idA2, nullptr, 4, a));
    EXPECT_EQ(ConstantBlockTable::GetBlockCount(), 2u);
    EXPECT_EQ(idA[0], idA2[0]);
    EXPECT_EQ(idA[1], idA2[1]);
    EXPECT_NE(idA[1], idB[1]);
    EXPECT_EQ(std::memcmp(ConstantBlockTable::Find(idB[0], idB[1]), b, sizeof(b)), 0);
    // Two blocks are stored, at places 0 and 1, so place 2 is still free and gives null. The next
    // check asks for a place past the page's end.
    EXPECT_EQ(ConstantBlockTable::Find(0, 2), nullptr);
    EXPECT_EQ(ConstantBlockTable::Find(0, ConstantBlockTable::kBlocksPerPage), nullptr);
}

TEST_F(ConstantBlockTableTest, BlocksKeepTheirPlaceAcrossPages) {
    uint8_t block[ConstantBlockTable::kBlockBytes];
    Fill(block, 0);
    uint16_t first[2] = {};
    ASSERT_TRUE(ConstantBlockTable::Write(nullptr, first, nullptr, 4, block));
    const uint8_t* stored = ConstantBlockTable::Find(first[0], first[1]);
    uint16_t id[2] = {};
    // Seed 0 is already stored, so these 256 blocks bring the total to 257, one more than a page
    // holds.
    for (uint32_t seed = 1; seed <= ConstantBlockTable::kBlocksPerPage; ++seed) {
        Fill(block, seed);
        ASSERT_TRUE(ConstantBlockTable::Write(nullptr, id, nullptr, 4, block));
    }
    EXPECT_EQ(id[0], 1u) << "the 257th block opens the second page";
    EXPECT_EQ(id[1], 0u);
    // The address itself has to stay the same, because a bound group keeps a raw pointer to the
    // block, as the next test shows.
    EXPECT_EQ(ConstantBlockTable::Find(first[0], first[1]), stored);
}

TEST_F(ConstantBlockTableTest, BindsTheGroupToTheStoredBlock) {
    LinearHeap heap(0x1000);
    EffectParameterMask mask;
    mask.Set(4);
    // A second parameter, there to show that binding parameter 4 leaves its neighbour unbound.
    mask.Set(30);
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, mask);
    ASSERT_NE(group, nullptr);
    uint8_t block[ConstantBlockTable::kBlockBytes];
    Fill(block, 9);
    uint16_t id[2] = {};
    ASSERT_TRUE(ConstantBlockTable::Write(nullptr, id, group, 4, block));
    const EffectParameterGroup::Entry* entry = group->FindEntry(4);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mKind, eEffectBinding_CPUConstants);
    const EffectParameterGroup::Slot& slot = group->GetSlot(*entry);
    EXPECT_EQ(slot.mFirst, reinterpret_cast<uintptr_t>(ConstantBlockTable::Find(id[0], id[1])));
    // The slot's second value holds the size in four-byte units, not in bytes.
    EXPECT_EQ(static_cast<uint32_t>(slot.mSecond), ConstantBlockTable::kBlockBytes / 4);
    EXPECT_EQ(group->FindEntry(30)->mKind, eEffectBinding_None) << "other entries untouched";
}

} // namespace
