#include "Render/Effects/Binding/EffectParameterGroup.h"

#include "Core/Memory/BinaryBuffer.h"
#include "EffectTestSupport.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using effect_test::DeviceFixture;
using effect_test::MaskOf;

// Four words aligned to four: a slot shape the table does not have, to show the header
// rounding to the largest alignment.
void WideSlot(int32_t, int32_t& words, int32_t& alignment) {
    words = 4;
    alignment = 4;
}

// One word aligned to one: smaller than the slot every binder writes.
void NarrowSlot(int32_t, int32_t& words, int32_t& alignment) {
    words = 1;
    alignment = 1;
}

// Nothing at all: what the parameter table answers before it is set up.
void EmptySlot(int32_t, int32_t& words, int32_t& alignment) {
    words = 0;
    alignment = 0;
}

TEST(EffectParameterGroupLayoutTest, SlotsNeverShrinkBelowAWholeAlignedSlot) {
    // Two entries give a two-word header (1 + 2 = 3 words rounded up to 2's multiple); a slot of
    // one word at alignment one would put the second slot at an odd word, and an empty one would
    // let both share a place. Both are raised to four words at alignment two.
    for (EffectParameterGroup::SlotShape shape : {&NarrowSlot, &EmptySlot}) {
        EffectParameterGroupLayout layout;
        EXPECT_EQ(48u, EffectParameterGroup::ComputeLayout(layout, MaskOf({3, 4}), shape));
        EXPECT_EQ(2, layout.mAlignment);
        EXPECT_EQ(4, layout.mHeaderWords);
        EXPECT_EQ(0, layout.mSlotOffsets[0]);
        EXPECT_EQ(4, layout.mSlotOffsets[1]);
        EXPECT_EQ(12, layout.mTotalWords);
    }
    // Ten ids: every written slot offset is even and slots do not overlap.
    EffectParameterMask mask = MaskOf({0, 1, 2, 30, 31, 60, 61, 62, 100, 151});
    EffectParameterGroupLayout layout;
    const uint32_t bytes = EffectParameterGroup::ComputeLayout(layout, mask);
    std::vector<uint64_t> block(bytes / 8 + 1, 0);
    const EffectParameterGroup* group = EffectParameterGroup::WriteHeader(block.data(), layout);
    uint32_t previousEnd = 0;
    for (uint32_t i = 0; i < group->GetEntryCount(); ++i) {
        const uint32_t offset = group->GetEntry(i).mSlotOffset;
        EXPECT_EQ(0u, offset % 2) << "entry " << i;
        EXPECT_GE(offset, previousEnd) << "entry " << i;
        previousEnd = offset + 4;
    }
    EXPECT_LE(previousEnd, group->GetTotalWords());
}

TEST(EffectParameterGroupLayoutTest, HeaderAndSlotsFollowTheLargestAlignment) {
    EffectParameterTableInitialize();
    struct Case {
        const char* mName;
        EffectParameterMask mMask;
        EffectParameterGroup::SlotShape mShape;
        int32_t mHeaderWords;
        std::vector<uint16_t> mSlots; // relative to the slots' start
        int32_t mTotalWords;
        uint32_t mBytes;
    };
    const Case cases[] = {
        // Two header words (one word and one entry) rounded up to four.
        {"one constant of alignment 4", MaskOf({3}), &WideSlot, 4, {0}, 8, 32},
        // Table slots are four words aligned to two: one entry gives a two-word header.
        {"one table slot", MaskOf({3}), nullptr, 2, {0}, 6, 24},
        // Three entries: (3 x 4 + 7) / 4 = 4 words.
        {"three kinds", MaskOf({151, 0, 61}), nullptr, 4, {0, 4, 8}, 16, 64},
        // Four entries: (4 x 4 + 7) / 4 = 5 words, rounded to 6.
        {"four entries", MaskOf({1, 2, 30, 60}), nullptr, 6, {0, 4, 8, 12}, 22, 88},
        // No entry: the header word alone.
        {"nothing", EffectParameterMask{}, nullptr, 1, {}, 1, 4},
        // Every id: 153 header words rounded to 154, then 152 slots of four words.
        {"every id", EffectParameterMask::All(), nullptr, 154, {}, 154 + 608, 762 * 4},
    };
    for (const Case& c : cases) {
        EffectParameterGroupLayout layout;
        EXPECT_EQ(c.mBytes, EffectParameterGroup::ComputeLayout(layout, c.mMask, c.mShape)) << c.mName;
        EXPECT_EQ(c.mHeaderWords, layout.mHeaderWords) << c.mName;
        EXPECT_EQ(c.mTotalWords, layout.mTotalWords) << c.mName;
        for (size_t i = 0; i < c.mSlots.size(); ++i) {
            EXPECT_EQ(c.mSlots[i], layout.mSlotOffsets[i]) << c.mName << " slot " << i;
        }
        // The written header shifts the slots past itself; entries ascend by id.
        std::vector<uint32_t> block(c.mBytes / 4 + 1, 0xEEEEEEEEu);
        const EffectParameterGroup* group = EffectParameterGroup::WriteHeader(block.data(), layout);
        EXPECT_EQ(static_cast<uint32_t>(c.mTotalWords), group->GetTotalWords()) << c.mName;
        EXPECT_EQ(static_cast<uint32_t>(c.mMask.Count()), group->GetEntryCount()) << c.mName;
        int32_t previous = -1;
        for (uint32_t i = 0; i < group->GetEntryCount(); ++i) {
            const EffectParameterGroup::Entry& entry = group->GetEntry(i);
            EXPECT_GT(entry.mId, previous) << c.mName;
            previous = entry.mId;
            EXPECT_EQ(0, entry.mKind) << c.mName;
            EXPECT_EQ(layout.mSlotOffsets[i] + c.mHeaderWords, entry.mSlotOffset) << c.mName;
            EXPECT_LE(entry.mSlotOffset + 4u, group->GetTotalWords()) << c.mName;
        }
    }
}

TEST(EffectParameterGroupTest, BindersFillTheirSlotsAndIgnoreAbsentIds) {
    EffectParameterTableInitialize();
    LinearHeap heap;
    EffectParameterGroup* group =
        EffectParameterGroup::AllocateForMask(heap, MaskOf({4, 33, 61, 62, 63, 70}));
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(group) % 8);
    const uint32_t bytes = group->GetTotalWords() * 4;
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(group),
                                      reinterpret_cast<uint8_t*>(group) + bytes);
    // Ids the group does not hold change nothing.
    K4EffectParameterBuffer buffer;
    group->SetConstantBuffer(5, &buffer, 64);
    group->SetBuffer(34, nullptr, 1);
    group->SetTexture(64, nullptr, 1);
    group->SetRenderTexture(71, 1, 2, true);
    group->ClearBinding(0);
    EXPECT_EQ(before, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(group),
                                           reinterpret_cast<uint8_t*>(group) + bytes));

    auto* fakeBuffer = reinterpret_cast<K4GFXBuffer*>(uintptr_t{0x1000});
    auto* fakeTexture = reinterpret_cast<K4Texture*>(uintptr_t{0x2000});
    group->SetConstantBuffer(4, &buffer, 128);
    group->SetBuffer(33, fakeBuffer, 0x55);
    group->SetTexture(61, fakeTexture, 0x77);
    group->SetRenderTexture(62, 0x99, 3, false);
    group->SetRenderTexture(63, 0x98, 4, true);
    struct Expect {
        int32_t mId;
        int32_t mKind;
        uint64_t mFirst;
        uint64_t mSecond;
    };
    const Expect expects[] = {
        {4, 1, reinterpret_cast<uintptr_t>(&buffer), 128},
        {33, 3, 0x55, 0x1000},
        {61, 4, 0x77, 0x2000},
        {62, 5, 0x99, 3},
        {63, 6, 0x98, 4},
        {70, 0, 0, 0},
    };
    for (const Expect& e : expects) {
        const EffectParameterGroup::Entry* entry = group->FindEntry(e.mId);
        ASSERT_NE(nullptr, entry) << e.mId;
        EXPECT_EQ(e.mKind, entry->mKind) << e.mId;
        EXPECT_EQ(e.mFirst, group->GetSlot(*entry).mFirst) << e.mId;
        EXPECT_EQ(e.mSecond, group->GetSlot(*entry).mSecond) << e.mId;
    }
    group->ClearBinding(61);
    EXPECT_EQ(0, group->GetKind(61));

    // A copy is the same bytes, 16-byte aligned.
    EffectParameterGroup* copy = EffectParameterGroup::Copy(heap, *group);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy) % 16);
    EXPECT_EQ(0, std::memcmp(copy, group, bytes));

    // A group of one, and one laid out in a binary buffer.
    EffectParameterGroup* single = EffectParameterGroup::AllocateSingle(heap, 151);
    ASSERT_NE(nullptr, single);
    EXPECT_EQ(1u, single->GetEntryCount());
    EXPECT_EQ(6u, single->GetTotalWords());
    BinaryBuffer binary;
    EffectParameterGroup* inBuffer = EffectParameterGroup::AllocateInBuffer(binary, MaskOf({0, 1}));
    ASSERT_EQ(binary.GetData(), static_cast<void*>(inBuffer));
    EXPECT_EQ(2u, inBuffer->GetEntryCount());
    EXPECT_EQ(static_cast<int32_t>(inBuffer->GetTotalWords() * 4), binary.GetDataSize());
}

TEST(EffectParameterGroupTest, AOneIdGroupIsTheGroupOfItsOneIdMask) {
    // The one-id allocation keeps a layout worked out once; every id must still get exactly
    // the bytes the general layout gives its mask, and an id outside the table the empty group.
    LinearHeap heap;
    for (int32_t id = -1; id <= kEffectParameterCount; ++id) {
        EffectParameterMask mask;
        mask.Set(id);
        const EffectParameterGroup* general = EffectParameterGroup::AllocateForMask(heap, mask);
        const EffectParameterGroup* single = EffectParameterGroup::AllocateSingle(heap, id);
        ASSERT_NE(nullptr, general);
        ASSERT_NE(nullptr, single);
        ASSERT_EQ(general->GetTotalWords(), single->GetTotalWords()) << id;
        EXPECT_EQ(0, std::memcmp(general, single, general->GetTotalWords() * 4u)) << id;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(single) % 8) << id;
    }
}

TEST(EffectParameterGroupTest, TextureBindingsCopyOnlyTextureKinds) {
    EffectParameterTableInitialize();
    LinearHeap heap;
    EffectParameterGroup* group =
        EffectParameterGroup::AllocateForMask(heap, MaskOf({3, 40, 61, 62, 63, 64, 151}));
    auto* fakeBuffer = reinterpret_cast<K4GFXBuffer*>(uintptr_t{0x1000});
    group->SetBuffer(40, fakeBuffer, 9);
    group->SetTexture(62, nullptr, 5); // a table entry of kind 0 clears it
    EffectTextureBindings table;
    table.mEntries[0] = {4, 0x11, 0x12}; // id 61
    table.mEntries[1] = {0, 0x21, 0x22}; // id 62
    table.mEntries[2] = {5, 0x31, 7};    // id 63
    table.mEntries[3] = {2, 0x41, 0x42}; // id 64: not a texture kind
    table.mEntries[90] = {6, 0x51, 8};   // id 151
    group->CopyTextureBindings(table);
    EXPECT_EQ(0, group->GetKind(3)); // ids below 61 are untouched
    EXPECT_EQ(3, group->GetKind(40));
    EXPECT_EQ(9u, group->GetSlot(*group->FindEntry(40)).mFirst);
    EXPECT_EQ(4, group->GetKind(61));
    EXPECT_EQ(0x12u, group->GetSlot(*group->FindEntry(61)).mSecond);
    EXPECT_EQ(0, group->GetKind(62));
    EXPECT_EQ(5, group->GetKind(63));
    EXPECT_EQ(0, group->GetKind(64));
    EXPECT_EQ(6, group->GetKind(151));
    EXPECT_EQ(0x51u, group->GetSlot(*group->FindEntry(151)).mFirst);
}

TEST(EffectParameterGroupTest, ConstantRangesAndCPUConstantsFromOffsetTables) {
    EffectParameterTableInitialize();
    LinearHeap heap;
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, MaskOf({0, 1, 3, 9, 61}));
    int32_t offsets[30];
    std::fill(std::begin(offsets), std::end(offsets), -1);
    offsets[0] = 0;
    offsets[3] = 192;
    offsets[9] = 256; // id 1 has no offset: left as it is
    void* out[30] = {};
    K4EffectParameterBuffer buffer;
    alignas(16) uint8_t base[4 * 512];
    group->BindConstantRanges(&buffer, base, out, offsets, 1000);
    EXPECT_EQ(1, group->GetKind(0));
    EXPECT_EQ(1000u, group->GetSlot(*group->FindEntry(0)).mSecond);
    EXPECT_EQ(1192u, group->GetSlot(*group->FindEntry(3)).mSecond);
    EXPECT_EQ(1256u, group->GetSlot(*group->FindEntry(9)).mSecond);
    EXPECT_EQ(0, group->GetKind(1));
    EXPECT_EQ(base + 192 * 4, out[3]);
    EXPECT_EQ(nullptr, out[1]);
    // Without a base pointer the out pointers are null.
    group->BindConstantRanges(&buffer, nullptr, out, offsets, 0);
    EXPECT_EQ(nullptr, out[3]);

    // CPU constants: each size reaches the next bound entry, the last one the total.
    group->BindCPUConstants(base, out, offsets, 400);
    struct Expect {
        int32_t mId;
        uint32_t mOffset;
        uint64_t mWords;
    };
    for (const Expect& e : {Expect{0, 0, 192}, Expect{3, 192, 64}, Expect{9, 256, 144}}) {
        EXPECT_EQ(2, group->GetKind(e.mId)) << e.mId;
        const EffectParameterGroup::Slot& slot = group->GetSlot(*group->FindEntry(e.mId));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base + e.mOffset * 4), slot.mFirst) << e.mId;
        EXPECT_EQ(e.mWords, slot.mSecond) << e.mId;
        EXPECT_EQ(base + e.mOffset * 4, out[e.mId]) << e.mId;
    }
}

K4EffectParameterBuffer* gSourceBuffer = nullptr;
bool StreamingSource(GFXFrameContext&, uint32_t words, K4EffectParameterBuffer*& buffer, void*& data) {
    gSourceBuffer->SetSizeAndUsage(static_cast<int32_t>(words), K4EffectParameterBuffer::eUsage_Updated);
    buffer = gSourceBuffer;
    data = gSourceBuffer->EnsureCPUCopy();
    return data != nullptr;
}

TEST(EffectParameterGroupTest, AllocateConstantsFollowsTheCapability) {
    for (const bool ranges : {true, false}) {
        DeviceFixture fixture(ranges);
        K4EffectParameterBuffer streaming;
        gSourceBuffer = &streaming;
        GFXFrameContext::SetParameterBufferSource(&StreamingSource);
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(fixture.mHeap, MaskOf({0, 3, 4}));
        void* camera = group->AllocateConstants(*fixture.mpContext, 0, 0); // 180 words
        void* object = group->AllocateConstants(*fixture.mpContext, 3, 10);
        EXPECT_EQ(nullptr, group->AllocateConstants(*fixture.mpContext, 5, 4)); // not in the group
        ASSERT_NE(nullptr, camera);
        ASSERT_NE(nullptr, object);
        if (ranges) {
            // Ranges of the frame's constant space, in steps of 64 words.
            EXPECT_EQ(1, group->GetKind(0));
            EXPECT_EQ(0u, group->GetSlot(*group->FindEntry(0)).mSecond);
            EXPECT_EQ(192u, group->GetSlot(*group->FindEntry(3)).mSecond);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&streaming), group->GetSlot(*group->FindEntry(3)).mFirst);
            EXPECT_EQ(streaming.GetCPUCopy() + 192 * 4, object);
        } else {
            EXPECT_EQ(2, group->GetKind(0));
            EXPECT_EQ(180u, group->GetSlot(*group->FindEntry(0)).mSecond);
            EXPECT_EQ(10u, group->GetSlot(*group->FindEntry(3)).mSecond);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(object) % 16);
        }
        // The write pointer of a CPU entry is its data; of a range, new dynamic data that the
        // frame writes into the buffer at the range's offset.
        void* write = group->GetWritePointer(*fixture.mpContext, 3);
        ASSERT_NE(nullptr, write);
        if (!ranges) {
            EXPECT_EQ(object, write);
        } else {
            EXPECT_NE(object, write);
            EXPECT_EQ(int64_t{80 * 4}, fixture.mpContext->GetParameterUploadBytes(3));
            std::memset(write, 0xAB, 80 * 4);
            EXPECT_EQ(0, fixture.Execute());
            EXPECT_EQ(0xAB, streaming.GetCPUCopy()[192 * 4]);
            EXPECT_EQ(0xAB, streaming.GetCPUCopy()[192 * 4 + 80 * 4 - 1]);
            EXPECT_EQ(0, streaming.GetCPUCopy()[192 * 4 + 80 * 4]);
        }
        EXPECT_EQ(nullptr, group->GetWritePointer(*fixture.mpContext, 4)); // kind 0
        GFXFrameContext::SetParameterBufferSource(nullptr);
    }
}

// Every render-texture entry, read or written, lands in the frame's use list with its owner;
// other kinds and unbound entries do not.
TEST(EffectParameterGroupTest, RenderTexturesAreCollectedWithTheirOwner) {
    EffectParameterTableInitialize();
    LinearHeap heap;
    EffectParameterGroup* group =
        EffectParameterGroup::AllocateForMask(heap, MaskOf({3, 61, 62, 63, 64, 65}));
    ASSERT_NE(nullptr, group);
    group->SetRenderTexture(61, 0x10, 7, false);
    group->SetRenderTexture(63, 0x20, 9, true);
    group->SetTexture(64, nullptr, 0);
    group->SetRenderTexture(65, 0x30, 0, false);
    RenderTextureUseList list;
    int owner = 0;
    ASSERT_TRUE(group->CollectRenderTextures(heap, &owner, list));
    ASSERT_EQ(3, list.mCount);
    std::vector<int32_t> indices;
    for (const RenderTextureUse* use = list.mpHead; use != nullptr; use = use->mpNext) {
        EXPECT_EQ(&owner, use->mpOwner);
        indices.push_back(use->mViewIndex);
    }
    // Newest first: entries are visited in id order.
    EXPECT_EQ((std::vector<int32_t>{0, 9, 7}), indices);
    // A second group adds to the same list.
    EffectParameterGroup* other = EffectParameterGroup::AllocateSingle(heap, 70);
    other->SetRenderTexture(70, 0, 4, true);
    ASSERT_TRUE(other->CollectRenderTextures(heap, nullptr, list));
    EXPECT_EQ(4, list.mCount);
    EXPECT_EQ(4, list.mpHead->mViewIndex);
    EXPECT_EQ(nullptr, list.mpHead->mpOwner);
}

TEST(EffectParameterGroupTest, MarkResourcesUsedRaisesBoundBuffers) {
    DeviceFixture fixture(true);
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(fixture.mHeap, MaskOf({3, 4}));
    K4EffectParameterBuffer used;
    K4EffectParameterBuffer cleared;
    group->SetConstantBuffer(3, &used, 0);
    group->SetConstantBuffer(4, &cleared, 0);
    group->ClearBinding(4);
    group->MarkResourcesUsed(*fixture.mpContext);
    EXPECT_EQ(7u, used.GetLastUsedFrame());
    EXPECT_EQ(0u, cleared.GetLastUsedFrame());
}

} // namespace
