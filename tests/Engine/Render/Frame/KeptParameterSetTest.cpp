// Kept parameter sets: a rebuild puts the new records in fresh storage and retires the old
// storage with the newest frame that recorded it; a failed build or a block too small keeps
// nothing; a copy keeps nothing of its source.
#include "Render/Frame/KeptParameterSet.h"

#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace kept_parameter_set_test {

class KeptParameterSetTest : public ::testing::Test {
protected:
    void SetUp() override { K4GFXResource::CreateManager(); }
    void TearDown() override { K4GFXResource::DestroyManager(); }

    // Builds a set of one group for id on top of older groups of ids 0..older-1.
    static auto BuildOf(int32_t id, int32_t older = 0) {
        return [id, older](CVAllocator& allocator, EffectParameterSet& set) {
            for (int32_t i = 0; i < older; ++i) {
                if (set.AddGroup(allocator, i) == nullptr) {
                    return false;
                }
            }
            return set.AddGroup(allocator, id) != nullptr;
        };
    }
};

TEST_F(KeptParameterSetTest, ARebuildRetiresTheOldRecordsWithTheirNewestFrame) {
    KeptParameterSet kept;
    const int32_t retired = K4GFXResource::GetRetiredCount();
    ASSERT_TRUE(kept.Rebuild(256, BuildOf(3, 2)));
    const EffectParameterSet first = kept.Get();
    ASSERT_NE(first.mpGroup, nullptr);
    ASSERT_NE(first.mpOlder, nullptr);
    EXPECT_TRUE(first.mMask.IsSet(0) && first.mMask.IsSet(1) && first.mMask.IsSet(3));
    EXPECT_EQ(first.mpGroup->GetEntry(0).mId, 3);
    kept.MarkRecorded(9);
    kept.MarkRecorded(7);

    ASSERT_TRUE(kept.Rebuild(256, BuildOf(4)));
    EXPECT_NE(kept.Get().mpGroup, first.mpGroup);
    EXPECT_EQ(kept.Get().mpGroup->GetEntry(0).mId, 4);
    // Frame 9 still reads the old records: they wait for the sweep past it, unchanged.
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    EXPECT_EQ(first.mpGroup->GetEntry(0).mId, 3);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(9, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);

    // Never recorded: the next sweep lets it go.
    kept.Release();
    EXPECT_FALSE(kept.IsBuilt());
    EXPECT_TRUE(kept.Get().IsEmpty());
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(0, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);
}

// A build that fails, or storage too small for what it adds, keeps nothing: the caller builds
// on the frame's heap instead.
TEST_F(KeptParameterSetTest, FailedBuildsKeepNothing) {
    KeptParameterSet kept;
    ASSERT_TRUE(kept.Rebuild(256, BuildOf(3)));
    EXPECT_FALSE(kept.Rebuild(256, [](CVAllocator&, EffectParameterSet&) { return false; }));
    EXPECT_FALSE(kept.IsBuilt());
    EXPECT_TRUE(kept.Get().IsEmpty());
    // Three groups and two records do not fit in 32 bytes.
    EXPECT_FALSE(kept.Rebuild(32, BuildOf(3, 2)));
    EXPECT_FALSE(kept.IsBuilt());
    EXPECT_FALSE(kept.Rebuild(0, BuildOf(3)));

    KeptParameterSet::Arena arena(nullptr, 0);
    EXPECT_EQ(arena.Alloc(1, 8), nullptr);
    alignas(16) uint8_t block[64];
    KeptParameterSet::Arena small(block, sizeof(block));
    EXPECT_EQ(small.Alloc(8, 3), nullptr) << "not a power of two";
    EXPECT_EQ(small.Alloc(8, 32), nullptr) << "past the block's alignment";
    EXPECT_EQ(small.Alloc(8, 8), block);
    EXPECT_EQ(small.Alloc(8, 16), block + 16);
    EXPECT_EQ(small.Alloc(UINT64_MAX, 1), nullptr);
    EXPECT_EQ(small.Alloc(40, 1), block + 24);
    EXPECT_EQ(small.Alloc(1, 1), nullptr);
}

TEST_F(KeptParameterSetTest, ACopyKeepsNothingAndAMoveKeepsTheRecordsInPlace) {
    KeptParameterSet kept;
    ASSERT_TRUE(kept.Rebuild(256, BuildOf(3, 1)));
    const EffectParameterSet set = kept.Get();
    KeptParameterSet copy(kept);
    EXPECT_FALSE(copy.IsBuilt());
    EXPECT_TRUE(kept.IsBuilt());

    KeptParameterSet moved(std::move(kept));
    EXPECT_FALSE(kept.IsBuilt());
    ASSERT_TRUE(moved.IsBuilt());
    EXPECT_EQ(moved.Get().mpGroup, set.mpGroup);
    EXPECT_EQ(moved.Get().mpOlder, set.mpOlder);

    const int32_t retired = K4GFXResource::GetRetiredCount();
    moved = KeptParameterSet(copy);
    EXPECT_FALSE(moved.IsBuilt());
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1) << "the assigned-over records are retired";
}

} // namespace kept_parameter_set_test
