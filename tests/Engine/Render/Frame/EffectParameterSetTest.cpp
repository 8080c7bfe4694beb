// Parameter sets: pushing without a record for the first group, appending whole chains, the
// constant layout of a mask (64-word boundaries), constant storage by the platform's
// capability, and the other ways of adding groups.
#include "Render/Frame/EffectParameterSet.h"

#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/LinearHeap.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace effect_parameter_set_test {

using effect_test::DeviceFixture;
using effect_test::MaskOf;

// Lists a set's groups newest first. The set itself is the head of the chain and mpOlder leads to
// the records pushed before it. The walk ends at a null link or at a node without a group, so an
// empty set gives an empty vector.
std::vector<EffectParameterGroup*> ChainOf(const EffectParameterSet& set) {
    std::vector<EffectParameterGroup*> chain;
    for (const EffectParameterSet* node = &set; node != nullptr && node->mpGroup != nullptr;
         node = node->mpOlder) {
        chain.push_back(node->mpGroup);
    }
    return chain;
}

// Sizes of a made-up table: id 0 of 12 words, id 5 of 70, id 7 of 64, id 9 of 0.
int32_t SmallConstantSizes(int32_t id) {
    switch (id) {
    case 0:
        return 12;
    case 5:
        // 70 words do not fit one 64-word block, so this id takes two, 128 words.
        return 70;
    case 7:
        return 64;
    default:
        return 0;
    }
}

// An allocator that has nothing to give.
class ParameterSetNoMemory final : public CVAllocator {
public:
    void* Alloc(uint64_t, uint64_t) override { return nullptr; }
    void Free(void*) override {}
};

// The buffer source is installed as a bare function with no argument for test state, so each test
// hands over its buffer here. It must point at a live buffer before the source is called.
K4EffectParameterBuffer* gParameterSetSourceBuffer = nullptr;
bool ParameterSetStreamingSource(GFXFrameContext&, uint32_t words, K4EffectParameterBuffer*& buffer,
                                 void*& data) {
    // The size is in words and has to be set before EnsureCPUCopy, since the copy is made for the
    // size the buffer has then.
    gParameterSetSourceBuffer->SetSizeAndUsage(static_cast<int32_t>(words),
                                               K4EffectParameterBuffer::eUsage_Updated);
    buffer = gParameterSetSourceBuffer;
    data = gParameterSetSourceBuffer->EnsureCPUCopy();
    return data != nullptr;
}

TEST(EffectParameterSetTest, TheFirstGroupTakesNoRecordAndLaterOnesCopyTheSet) {
    EffectParameterTableInitialize();
    LinearHeap heap(0x1000);
    EffectParameterSet set;
    EXPECT_TRUE(set.IsEmpty());
    // Allocated before the heap is measured, so the byte count below covers the push alone.
    EffectParameterGroup* first = EffectParameterGroup::AllocateSingle(heap, eEffectParameter_BufferObject);
    const uint64_t beforeFirst = heap.GetBytesLeft();
    ASSERT_TRUE(set.Push(heap, first));
    EXPECT_EQ(beforeFirst, heap.GetBytesLeft()) << "an empty set takes its first group without a record";
    EXPECT_EQ(nullptr, set.mpOlder);
    EXPECT_TRUE(set.mMask.IsEmpty()) << "a push leaves the mask alone";

    // The set already holds a group, so this push moves the old head into a record and links it
    // through mpOlder. The id is added to the head's mask only, which is why the record checked
    // below still has the empty mask that the plain push left.
    EffectParameterGroup* second = set.AddGroup(heap, eEffectParameter_BufferCamera);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(MaskOf({eEffectParameter_BufferCamera}), set.mMask);
    ASSERT_NE(nullptr, set.mpOlder);
    EXPECT_EQ(first, set.mpOlder->mpGroup);
    EXPECT_EQ(nullptr, set.mpOlder->mpOlder);
    EXPECT_TRUE(set.mpOlder->mMask.IsEmpty());
    set.Validate();
    EXPECT_EQ(1u, second->GetEntryCount());
    EXPECT_EQ(eEffectParameter_BufferCamera, second->GetEntry(0).mId);

    // A heap without room leaves the set as it was, whatever adds the group.
    ParameterSetNoMemory empty;
    // A shallow copy: it keeps the head's group, link and mask and shares the older records, which
    // is enough to see whether a failed call touched the head.
    const EffectParameterSet before = set;
    // The failure depends on the set already holding a group. An empty set needs no record, so the
    // same push onto it would not ask the allocator for anything.
    EXPECT_FALSE(set.Push(empty, first));
    EXPECT_EQ(nullptr, set.AddGroup(empty, 3));
    EXPECT_EQ(nullptr, set.AddGroupForMaskNoConstants(empty, MaskOf({3})));
    EXPECT_FALSE(set.AppendGroupCopy(empty, first, MaskOf({3})));
    EXPECT_FALSE(set.Append(empty, before));
    EXPECT_EQ(before.mpGroup, set.mpGroup);
    EXPECT_EQ(before.mpOlder, set.mpOlder);
    EXPECT_EQ(before.mMask, set.mMask);
    set.Validate();
}

TEST(EffectParameterSetTest, AppendingASetReplaysItsChainAndLeavesItAlone) {
    LinearHeap heap(0x1000);
    // The addresses of these ints stand in for groups. Appending with an explicit mask needs only
    // the pointer's identity, so nothing in this test may read through them, for example by asking
    // for an entry count.
    int tags[4] = {};
    auto group = [&](int i) { return reinterpret_cast<EffectParameterGroup*>(&tags[i]); };
    EffectParameterSet a;
    ASSERT_TRUE(a.AppendGroup(heap, group(0), MaskOf({1})));
    EffectParameterSet b;
    ASSERT_TRUE(b.AppendGroup(heap, group(1), MaskOf({2})));
    ASSERT_TRUE(b.AppendGroup(heap, group(2), MaskOf({3})));
    ASSERT_TRUE(b.AppendGroup(heap, group(3), MaskOf({61})));
    const EffectParameterSet before = b;
    const std::vector<EffectParameterGroup*> chainOfB = ChainOf(b);

    // The groups of b have to go in oldest first, 1, 2, 3, to end up above group 0 in their old
    // order. Read newest first, the result is 3, 2, 1, 0.
    ASSERT_TRUE(a.Append(heap, b));
    EXPECT_EQ((std::vector<EffectParameterGroup*>{group(3), group(2), group(1), group(0)}), ChainOf(a));
    EXPECT_EQ(MaskOf({1, 2, 3, 61}), a.mMask);
    // Every record keeps the mask of its moment.
    std::vector<EffectParameterMask> masks;
    // Unlike ChainOf, this walk does not stop at a node without a group, so a stray empty record
    // at the end would show up as an extra mask.
    for (const EffectParameterSet* node = &a; node != nullptr; node = node->mpOlder) {
        masks.push_back(node->mMask);
    }
    EXPECT_EQ((std::vector<EffectParameterMask>{MaskOf({1, 2, 3, 61}), MaskOf({1, 2, 3}), MaskOf({1, 2}),
                                                MaskOf({1})}),
              masks);
    // Replaying must build new records for a. Relinking those of b would change its chain or the
    // masks stored in it.
    EXPECT_EQ(before.mpGroup, b.mpGroup);
    EXPECT_EQ(before.mpOlder, b.mpOlder);
    EXPECT_EQ(before.mMask, b.mMask);
    EXPECT_EQ(chainOfB, ChainOf(b));
    a.Validate();
    b.Validate();
}

// A record whose mask drops an id an older record supplies, a set without a group that still
// links an older record, and a mask bit past the last id each fail the check.
TEST(EffectParameterSetTest, ValidateFindsMasksThatDropOlderIds) {
    LinearHeap heap(0x1000);
    int tags[2] = {};
    EffectParameterSet set;
    // After both appends the head's mask is {1, 2, 61} and the older record's is {1, 61}. The
    // cases below each damage a copy of that head.
    ASSERT_TRUE(set.AppendGroup(heap, reinterpret_cast<EffectParameterGroup*>(&tags[0]), MaskOf({1, 61})));
    ASSERT_TRUE(set.AppendGroup(heap, reinterpret_cast<EffectParameterGroup*>(&tags[1]), MaskOf({2})));
    set.Validate();
    EffectParameterSet broken = set;
    // The older record still supplies 1 and 61, which the head's mask now lacks.
    broken.mMask = MaskOf({2});
    EXPECT_CHECK_FAILS(broken.Validate(), "covers every older record's mask");
    // Restored from the intact set before each new damage, so that one rule is broken at a time
    // and the expected message is the one that fires.
    broken = set;
    broken.mpGroup = nullptr;
    EXPECT_CHECK_FAILS(broken.Validate(), "an empty set has no older record and no ids");
    broken = set;
    broken.mMask.mWords[EffectParameterMask::kWordCount - 1] |= 1u << 31;
    EXPECT_CHECK_FAILS(broken.Validate(), "no bit past the last parameter id");
}

TEST(EffectParameterSetTest, ConstantBlocksStartOn64WordBoundaries) {
    EffectParameterTableInitialize();
    struct Case {
        const char* mName;
        int32_t mStart;
        EffectParameterMask mMask;
        EffectConstantSizeSource mSizes;
        std::vector<std::pair<int32_t, int32_t>> mOffsets; // id, offset; every other id -1
        int32_t mTotal;
    };
    // Each block starts at a multiple of 64 words, and ids are laid out in ascending order
    // whatever order the mask lists them in. In the first case id 0 takes 12 words rounded up to
    // 64, id 5 starts at 64 and takes 70 rounded up to 128, so the total is 192. The total
    // includes the rounded start: start 10 with no ids gives 64. In the last case 180 becomes 192
    // and 80 becomes 128, 320 together, and id 40 adds nothing.
    const Case cases[] = {
        {"ids 0 (12 words) and 5 (70 words)", 0, MaskOf({0, 5}), &SmallConstantSizes, {{0, 0}, {5, 64}}, 192},
        {"texture-like ids only", 0, MaskOf({61, 151}), &SmallConstantSizes, {}, 0},
        {"an empty mask from a start", 10, MaskOf({}), &SmallConstantSizes, {}, 64},
        {"a start rounds up first", 65, MaskOf({0}), &SmallConstantSizes, {{0, 128}}, 192},
        {"exactly 64 words and an empty block",
         0,
         MaskOf({7, 9, 0}),
         &SmallConstantSizes,
         {{0, 0}, {7, 64}, {9, 128}},
         128},
        {"the table: BufferCamera (180) and BufferObject (80)",
         0,
         MaskOf({0, 3, 40}),
         nullptr,
         {{0, 0}, {3, 192}},
         320},
    };
    for (const Case& c : cases) {
        int32_t offsets[kEffectParameterConstantBufferCount];
        // Filled with a value that is neither -1 nor an expected offset, so an element the layout
        // fails to write is caught.
        std::memset(offsets, 0x55, sizeof offsets);
        EXPECT_EQ(c.mTotal, ComputeConstantLayout(c.mStart, c.mMask, offsets, c.mSizes)) << c.mName;
        for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
            int32_t expected = -1;
            for (const auto& [caseId, offset] : c.mOffsets) {
                expected = caseId == id ? offset : expected;
            }
            EXPECT_EQ(expected, offsets[id]) << c.mName << ", id " << id;
        }
    }
}

// AddGroupForMask on a platform of constant ranges and on one of pooled uniform buffers: the
// group's constant entries point into one reservation at the layout's offsets.
TEST(EffectParameterSetTest, GroupsForAMaskGetConstantStorageByCapability) {
    for (const bool ranges : {true, false}) {
        DeviceFixture fixture(ranges);
        K4EffectParameterBuffer streaming;
        gParameterSetSourceBuffer = &streaming;
        GFXFrameContext::SetParameterBufferSource(&ParameterSetStreamingSource);
        // Two constant buffers and a texture: the group gets an entry for each of the three, but
        // storage for the first two alone.
        const EffectParameterMask mask = MaskOf({0, 3, 61});
        void* pointers[kEffectParameterConstantBufferCount] = {};
        EffectParameterSet set;
        EffectParameterGroup* group = set.AddGroupForMask(*fixture.mpContext, pointers, mask);
        ASSERT_NE(nullptr, group) << ranges;
        EXPECT_EQ(mask, set.mMask);
        EXPECT_EQ(3u, group->GetEntryCount());
        ASSERT_NE(nullptr, pointers[0]);
        // Id 0 has 180 words, rounded up to 192, and a word is 4 bytes, so id 3 starts 768 bytes
        // further on in the same reservation.
        EXPECT_EQ(static_cast<uint8_t*>(pointers[0]) + 192 * 4, pointers[3]) << ranges;
        EXPECT_EQ(nullptr, pointers[1]);
        EXPECT_EQ(0, group->GetKind(61)) << "textures are the caller's to bind";
        if (ranges) {
            EXPECT_EQ(eEffectBinding_ConstantRange, group->GetKind(0));
            // For a constant range the slot's second word is the block's offset in words within
            // the streaming buffer.
            EXPECT_EQ(0u, group->GetSlot(*group->FindEntry(0)).mSecond);
            EXPECT_EQ(192u, group->GetSlot(*group->FindEntry(3)).mSecond);
            EXPECT_EQ(streaming.GetCPUCopy(), pointers[0]);
        } else {
            EXPECT_EQ(eEffectBinding_CPUConstants, group->GetKind(3));
            // For CPU constants the same slot word holds the block's size instead: 180 rounded up
            // to 192 for id 0, and 80 rounded up to 128 for id 3.
            EXPECT_EQ(192u, group->GetSlot(*group->FindEntry(0)).mSecond);
            EXPECT_EQ(128u, group->GetSlot(*group->FindEntry(3)).mSecond);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointers[0]) % 16);
        }

        // A mask without constant ids reserves nothing: the next range starts where this one
        // ended.
        void* none[kEffectParameterConstantBufferCount] = {};
        EffectParameterGroup* textures = set.AddGroupForMask(*fixture.mpContext, none, MaskOf({61, 62}));
        ASSERT_NE(nullptr, textures);
        for (void* pointer : none) {
            EXPECT_EQ(nullptr, pointer);
        }
        if (ranges) {
            K4EffectParameterBuffer* buffer = nullptr;
            void* data = nullptr;
            uint32_t offset = 0;
            // A request for zero words reports the current position without moving it. The first
            // group used 192 + 128 = 320 words, so any other offset means the texture group
            // reserved something.
            ASSERT_TRUE(fixture.mpContext->AllocateConstantSpace(buffer, data, offset, 0));
            EXPECT_EQ(320u, offset);
        }
        EXPECT_EQ((std::vector<EffectParameterGroup*>{textures, group}), ChainOf(set));
        EXPECT_EQ(MaskOf({0, 3, 61, 62}), set.mMask);
        set.Validate();
        // The source is shared by all contexts and refers to a buffer local to this pass, so it is
        // removed before that buffer goes out of scope.
        GFXFrameContext::SetParameterBufferSource(nullptr);
    }
}

// A group of one id: a constant buffer gets its whole block, rounded up to 64 words, and a
// texture nothing, on either kind of platform.
TEST(EffectParameterSetTest, AGroupOfOneIdGetsThatIdsBlockAlone) {
    struct Case {
        int32_t mId;
        // Words reserved: the table's size rounded up to 64 (0 for a texture).
        uint32_t mWords;
    };
    const Case cases[] = {
        {eEffectParameter_BufferShadowVolume, 64},
        {eEffectParameter_BufferLightEnvView, 64},
        {eEffectParameter_BufferPost, 256},
        {61, 0},
    };
    for (const bool ranges : {true, false}) {
        for (const Case& c : cases) {
            // A new fixture and buffer per case start the reservations at offset 0, which the
            // offset checks below rely on.
            DeviceFixture fixture(ranges);
            K4EffectParameterBuffer streaming;
            gParameterSetSourceBuffer = &streaming;
            GFXFrameContext::SetParameterBufferSource(&ParameterSetStreamingSource);
            void* pointers[kEffectParameterConstantBufferCount] = {};
            EffectParameterSet set;
            EffectParameterGroup* group = set.AddGroupForMask(*fixture.mpContext, pointers, MaskOf({c.mId}));
            ASSERT_NE(nullptr, group) << ranges << " " << c.mId;
            EXPECT_EQ(MaskOf({c.mId}), set.mMask);
            ASSERT_EQ(1u, group->GetEntryCount());
            EXPECT_EQ(c.mId, group->GetEntry(0).mId);
            for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
                // Exactly one pointer is filled for a constant id and none for the texture, so a
                // block handed out for a neighbouring id would fail here.
                EXPECT_EQ(id == c.mId && c.mWords != 0, pointers[id] != nullptr) << c.mId << " " << id;
            }
            const EffectParameterGroup::Slot& slot = group->GetSlot(group->GetEntry(0));
            if (c.mWords == 0) {
                // The entry exists but its kind stays 0, meaning nothing is bound to it yet.
                EXPECT_EQ(0, group->GetKind(c.mId));
            } else if (ranges) {
                EXPECT_EQ(eEffectBinding_ConstantRange, group->GetKind(c.mId));
                EXPECT_EQ(0u, slot.mSecond);
            } else {
                EXPECT_EQ(eEffectBinding_CPUConstants, group->GetKind(c.mId));
                EXPECT_EQ(c.mWords, slot.mSecond) << c.mId;
                EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointers[c.mId]) % 16);
            }
            if (ranges) {
                // The next reservation starts where the block ends.
                K4EffectParameterBuffer* buffer = nullptr;
                void* data = nullptr;
                uint32_t offset = 0;
                ASSERT_TRUE(fixture.mpContext->AllocateConstantSpace(buffer, data, offset, 0));
                // With a single block reserved from offset 0, the next offset equals the block's
                // rounded size: 256 for BufferPost, and 0 for the texture.
                EXPECT_EQ(c.mWords, offset) << c.mId;
            }
            GFXFrameContext::SetParameterBufferSource(nullptr);
        }
    }
}

TEST(EffectParameterSetTest, CopiesEntriesAndGroupsWithoutConstants) {
    EffectParameterTableInitialize();
    LinearHeap heap(0x1000);
    EffectParameterSet set;
    // Id 3 is a constant buffer, yet it gets an entry with kind 0 and no storage, unlike in
    // AddGroupForMask.
    EffectParameterGroup* bare = set.AddGroupForMaskNoConstants(heap, MaskOf({3, 63}));
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(0, bare->GetKind(3));
    EXPECT_EQ(MaskOf({3, 63}), set.mMask);

    // A shared group with entries 0 and 12, appended by its entries and as a copy.
    EffectParameterGroup* shared = EffectParameterGroup::AllocateForMask(heap, MaskOf({0, 12}));
    // The buffer may be null here because just the slot's contents matter. The 64 is a marker that
    // is compared again after the shared group changes.
    shared->SetConstantBuffer(12, nullptr, 64);
    EffectParameterSet byEntries;
    // Takes the mask from the group's own entries and links the shared group itself, so later
    // changes to that group are seen through this set.
    ASSERT_TRUE(byEntries.AppendGroupEntries(heap, shared));
    EXPECT_EQ(MaskOf({0, 12}), byEntries.mMask);
    EXPECT_EQ(shared, byEntries.mpGroup);

    // The copy still contains the entry for id 0, but the set's mask gains just the 12 passed in:
    // {3, 63} becomes {3, 12, 63}.
    ASSERT_TRUE(set.AppendGroupCopy(heap, shared, MaskOf({12})));
    EXPECT_NE(shared, set.mpGroup);
    // The total is in words, hence the factor 4 for bytes. The comparison has to come before the
    // shared group is changed below.
    EXPECT_EQ(0, std::memcmp(shared, set.mpGroup, shared->GetTotalWords() * 4));
    EXPECT_EQ(MaskOf({3, 12, 63}), set.mMask) << "the given mask, not the group's entries";
    // A later change to the shared group does not reach the copy.
    shared->SetConstantBuffer(12, nullptr, 128);
    EXPECT_EQ(64u, set.mpGroup->GetSlot(*set.mpGroup->FindEntry(12)).mSecond);

    const EffectParameterSet before = set;
    // This heap served the earlier appends, so it is the null group that is refused here, and a
    // refusal must leave the head untouched.
    EXPECT_FALSE(set.AppendGroupCopy(heap, nullptr, MaskOf({1})));
    EXPECT_FALSE(set.AppendGroupEntries(heap, nullptr));
    EXPECT_EQ(before.mpGroup, set.mpGroup);
    EXPECT_EQ(before.mMask, set.mMask);
    set.Validate();
    byEntries.Validate();
}

TEST(EffectParameterSetTest, KindRecordsGiveTheBindersAlignment) {
    EffectParameterTableInitialize();
    for (int32_t kind = eEffectParameterKind_ConstantBuffer; kind <= eEffectParameterKind_Buffer; ++kind) {
        const EffectValueTypeDesc& table = EffectValueTypeGetDesc(kind);
        const EffectValueTypeDesc info = EffectParameterKindInfo(kind);
        EXPECT_EQ(table.mAlignment, info.mAlignment) << kind;
        EXPECT_EQ(table.mWords, info.mWords) << kind;
        // A positive alignment also sets the real kinds apart from outside values, which give 0
        // below.
        EXPECT_GT(info.mAlignment, 0) << kind;
    }
    // Kinds below and above the valid range must give an alignment of 0 rather than index the
    // table.
    for (const int32_t outside : {-1, 3, 1000}) {
        EXPECT_EQ(0, EffectParameterKindInfo(outside).mAlignment) << outside;
    }
}

} // namespace effect_parameter_set_test
