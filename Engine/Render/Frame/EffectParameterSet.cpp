/*
 * Builds the chain of parameter groups a draw carries. The add and append calls obtain a group,
 * hand it to Push, which moves the set's present state into an older heap record, and only then
 * widen the mask. AddGroupForMask also reserves constant storage and binds it before pushing, so a
 * failed reservation leaves the chain alone. Offsets and totals are counted in 32-bit words.
 */
#include "Render/Frame/EffectParameterSet.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/LinearHeap.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <new>

namespace {

int32_t TableConstantSize(int32_t id) {
    return EffectParameterGetDesc(id).mSize;
}

// Rounds words up to a multiple of 64 in 64 bits (sizes and starts are never negative here).
int64_t RoundToConstantBoundary(int64_t words) {
    // Integer division drops the remainder: 0 stays 0, 64 stays 64, and 65 becomes 128 / 64 * 64 =
    // 128.
    return (words + 63) / 64 * 64;
}

// The one id of mask, or -1 when it holds none or more than one.
int32_t SoleIdOf(const EffectParameterMask& mask) {
    int32_t id = -1;
    for (int32_t w = 0; w < EffectParameterMask::kWordCount; ++w) {
        const uint32_t word = mask.mWords[w];
        if (word == 0) {
            continue;
        }
        // word & (word - 1) clears the lowest set bit, so a non-zero result means a second id in
        // this word; id >= 0 means an earlier word already had one.
        if (id >= 0 || (word & (word - 1)) != 0) {
            return -1;
        }
        id = w * 32 + std::countr_zero(word);
    }
    return id;
}

} // namespace

bool EffectParameterSet::Push(CVAllocator& heap, EffectParameterGroup* group) {
    if (mpGroup != nullptr) {
        void* memory = heap.Alloc(sizeof(EffectParameterSet), alignof(EffectParameterSet));
        if (memory == nullptr) {
            return false;
        }
        // The copy takes the present group, mask and older link with it, so it must be made before
        // mpGroup changes. The set object itself stays the head of the chain, and its mask still
        // holds the older ids for the caller to add to.
        mpOlder = new (memory) EffectParameterSet(*this);
    }
    mpGroup = group;
    return true;
}

EffectParameterGroup* EffectParameterSet::AddGroup(CVAllocator& heap, int32_t id) {
    EffectParameterGroup* group = EffectParameterGroup::AllocateSingle(heap, id);
    if (group == nullptr || !Push(heap, group)) {
        return nullptr;
    }
    // Set after Push, or the older record's copy would claim this id as well.
    mMask.Set(id);
    return group;
}

EffectParameterGroup*
EffectParameterSet::AddGroupForMask(GFXFrameContext& context,
                                    void* writePointers[kEffectParameterConstantBufferCount],
                                    const EffectParameterMask& mask) {
    LinearHeap& heap = context.GetHeap();
    // Most callers add one block per object per frame: a group of one id has a fixed layout,
    // so neither layout is worked out over the whole mask then.
    const int32_t sole = SoleIdOf(mask);
    EffectParameterGroup* group = sole >= 0 ? EffectParameterGroup::AllocateSingle(heap, sole)
                                            : EffectParameterGroup::AllocateForMask(heap, mask);
    if (group == nullptr) {
        return nullptr;
    }
    int32_t offsets[kEffectParameterConstantBufferCount];
    int32_t total = 0;
    if (sole >= 0) {
        // The binding reads the offsets of the group's own ids alone: only the one id's is set.
        if (sole < kEffectParameterConstantBufferCount) {
            offsets[sole] = 0;
            // Done in 64 bits because rounding a size near INT32_MAX up to 64 words would pass the
            // int32 range. A block of 100 words gives a total of 128.
            total = static_cast<int32_t>(
                std::min<int64_t>(RoundToConstantBoundary(std::max(TableConstantSize(sole), 0)), INT32_MAX));
        }
    } else {
        total = ComputeConstantLayout(0, mask, offsets);
    }
    // A total of 0 means the mask names no constant block, or only blocks of size 0; nothing is
    // reserved and writePointers is left as it was.
    if (total != 0) {
        if (GFXPlatformHasCap(eGFXCap_UniformBufferPool)) {
            void* data = context.AllocateFrameData(uint64_t{static_cast<uint32_t>(total)} * 4, 16);
            if (data == nullptr) {
                return nullptr;
            }
            group->BindCPUConstants(data, writePointers, offsets, static_cast<uint32_t>(total));
        } else {
            K4EffectParameterBuffer* buffer = nullptr;
            void* data = nullptr;
            uint32_t offset = 0;
            if (!context.AllocateConstantSpace(buffer, data, offset, static_cast<uint32_t>(total))) {
                return nullptr;
            }
            group->BindConstantRanges(buffer, data, writePointers, offsets, offset);
        }
    }
    if (!Push(heap, group)) {
        return nullptr;
    }
    mMask |= mask;
    return group;
}

EffectParameterGroup* EffectParameterSet::AddGroupForMaskNoConstants(CVAllocator& heap,
                                                                     const EffectParameterMask& mask) {
    EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, mask);
    if (group == nullptr || !Push(heap, group)) {
        return nullptr;
    }
    mMask |= mask;
    return group;
}

bool EffectParameterSet::AppendGroup(CVAllocator& heap, EffectParameterGroup* group,
                                     const EffectParameterMask& mask) {
    if (group == nullptr || !Push(heap, group)) {
        return false;
    }
    mMask |= mask;
    return true;
}

bool EffectParameterSet::AppendGroupCopy(CVAllocator& heap, const EffectParameterGroup* group,
                                         const EffectParameterMask& mask) {
    if (group == nullptr) {
        return false;
    }
    EffectParameterGroup* copy = EffectParameterGroup::Copy(heap, *group);
    return copy != nullptr && AppendGroup(heap, copy, mask);
}

bool EffectParameterSet::AppendGroupEntries(CVAllocator& heap, EffectParameterGroup* group) {
    if (group == nullptr) {
        return false;
    }
    EffectParameterMask mask;
    for (uint32_t i = 0, count = group->GetEntryCount(); i < count; ++i) {
        mask.Set(group->GetEntry(i).mId);
    }
    return AppendGroup(heap, group, mask);
}

bool EffectParameterSet::Append(CVAllocator& heap, const EffectParameterSet& other) {
    if (other.mpGroup == nullptr) {
        return true;
    }
    // The chain is short (one record per group of a draw), so recursion stays shallow.
    if (other.mpOlder != nullptr && !Append(heap, *other.mpOlder)) {
        return false;
    }
    return AppendGroup(heap, other.mpGroup, other.mMask);
}

void EffectParameterSet::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mpGroup != nullptr || (mpOlder == nullptr && mMask.IsEmpty()),
                          "an empty set has no older record and no ids");
    for (const EffectParameterSet* record = this; record != nullptr; record = record->mpOlder) {
        const EffectParameterMask& mask = record->mMask;
        // With 152 ids the shift is 152 % 32 = 24, which leaves bits 24-31 of the last word, the
        // places of ids 152-159.
        ENGINE_VALIDATE_CHECK(
            (mask.mWords[EffectParameterMask::kWordCount - 1] >> (kEffectParameterCount % 32)) == 0,
            "a mask has no bit past the last parameter id");
        if (record->mpOlder != nullptr) {
            ENGINE_VALIDATE_CHECK((mask & record->mpOlder->mMask) == record->mpOlder->mMask,
                                  "a record's mask covers every older record's mask");
            ENGINE_VALIDATE_CHECK(record->mpOlder->mpGroup != nullptr, "an older record holds a group");
        }
    }
}

int32_t ComputeConstantLayout(int32_t start, const EffectParameterMask& mask,
                              int32_t offsets[kEffectParameterConstantBufferCount],
                              EffectConstantSizeSource size) {
    if (size == nullptr) {
        size = &TableConstantSize;
    }
    // Positions are kept in 64 bits and clamped: a layout past the int32 range cannot be
    // reserved, and the caller's reservation of the total refuses it.
    int64_t position = RoundToConstantBoundary(start > 0 ? start : 0);
    // Start 10 with block 0 of 70 words and block 2 of 16: position begins at 64, offsets[0] = 64,
    // position moves by 128 to 192, offsets[1] = -1, offsets[2] = 192 and the total is 256.
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        if (!mask.IsSet(id)) {
            offsets[id] = -1;
            continue;
        }
        offsets[id] = static_cast<int32_t>(position < INT32_MAX ? position : INT32_MAX);
        const int32_t words = size(id);
        // A size of 0 or less leaves the position where it is, so the next block gets the same
        // offset.
        position += RoundToConstantBoundary(words > 0 ? words : 0);
    }
    return static_cast<int32_t>(position < INT32_MAX ? position : INT32_MAX);
}

EffectValueTypeDesc EffectParameterKindInfo(int32_t kind) {
    // The kind is handed on unchanged as a value type, so this range test is what limits the
    // answer to the parameter kinds.
    if (kind < eEffectParameterKind_ConstantBuffer || kind > eEffectParameterKind_Buffer) {
        return EffectValueTypeDesc{};
    }
    return EffectValueTypeGetDesc(kind);
}
