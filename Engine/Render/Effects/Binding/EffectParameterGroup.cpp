/*
 * Builds, fills and reads parameter groups, each a single block that holds a header, an entry
 * table and the slots. ComputeLayout turns a mask into offsets, WriteHeader stamps them into
 * memory, and the allocators pair the two over a heap or a buffer. Binders then look up an entry
 * by id and write its kind together with both slot halves; the kind alone tells later readers how
 * to interpret those halves. Slots are addressed relative to the block, so a group can be moved by
 * copying its bytes, but the pointers inside the slots are borrowed and their targets must outlive
 * the group's use.
 */
#include "Render/Effects/Binding/EffectParameterGroup.h"

#include "Core/Memory/BinaryBuffer.h"
#include "Core/Memory/CVAllocator.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Every binder writes a whole Slot (two 8-byte halves), so a slot takes at least a Slot's
// words at a Slot's alignment. The default is exactly that: it must not read the parameter
// table, whose value types are zero until the table is set up, or slots would overlap at odd
// word offsets.
constexpr int32_t kGroupSlotWords = static_cast<int32_t>(sizeof(EffectParameterGroup::Slot) / 4);
constexpr int32_t kGroupSlotAlignment = static_cast<int32_t>(alignof(EffectParameterGroup::Slot) / 4);

void GroupSlotShapeOfBinding(int32_t, int32_t& words, int32_t& alignment) {
    words = kGroupSlotWords;
    alignment = kGroupSlotAlignment;
}

// Works for any positive multiple, not just powers of two: 5 rounded to 2 gives 6, and 4 stays 4.
int32_t RoundUpWords(int32_t value, int32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Goes through uintptr_t so that a pointer fills a whole 8-byte slot half whatever the platform's
// pointer size.
template <typename T>
uint64_t PointerBits(T* pointer) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The slot does not record the type, so T must be the one the entry's kind implies; check mKind
// before calling.
template <typename T>
T* BitsPointer(uint64_t bits) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(bits));
}

} // namespace

// Slots are placed in ascending id order, first relative to the start of the slot area, as the
// header's size depends on the final count. Three ids with the default shape get slots at 0, 4 and
// 8; the header takes 1 + 3 = 4 words, the total is 16 words and the result 64 bytes. An empty
// mask still yields a one-word block of 4 bytes. The total has to fit in 16 bits, because
// WriteHeader packs it below the entry count.
uint32_t EffectParameterGroup::ComputeLayout(EffectParameterGroupLayout& layout,
                                             const EffectParameterMask& mask, SlotShape shape) {
    if (shape == nullptr) {
        shape = &GroupSlotShapeOfBinding;
    }
    int32_t offset = 0;
    layout.mCount = 0;
    layout.mAlignment = 1;
    for (int32_t id = mask.FindNext(0); id >= 0; id = mask.FindNext(id + 1)) {
        int32_t words = 0;
        int32_t alignment = 1;
        shape(id, words, alignment);
        // Raised before the slot is placed, so even a custom shape leaves room for the two halves
        // that binders write.
        words = std::max(words, kGroupSlotWords);
        alignment = std::max(alignment, kGroupSlotAlignment);
        const int32_t slot = RoundUpWords(offset, alignment);
        layout.mIds[layout.mCount] = static_cast<uint8_t>(id);
        layout.mSlotOffsets[layout.mCount] = static_cast<uint16_t>(slot);
        layout.mAlignment = std::max(layout.mAlignment, alignment);
        offset = slot + words;
        ++layout.mCount;
    }
    // One header word and one word per entry.
    layout.mHeaderWords = RoundUpWords((layout.mCount * 4 + 7) / 4, layout.mAlignment);
    layout.mTotalWords = layout.mHeaderWords + offset;
    // Only the returned byte size is rounded to the alignment; the total stored in the layout, and
    // later in the header, is not.
    return static_cast<uint32_t>(RoundUpWords(layout.mTotalWords * 4, layout.mAlignment * 4));
}

// The block must be at least as large and as aligned as ComputeLayout asked. Slot memory is not
// touched here; kind 0 marks it as having no meaning until a binder sets both.
EffectParameterGroup* EffectParameterGroup::WriteHeader(void* block,
                                                        const EffectParameterGroupLayout& layout) {
    auto* group = static_cast<EffectParameterGroup*>(block);
    // For three ids and 16 words this is 0x00030010.
    group->mHeader = static_cast<uint32_t>(layout.mTotalWords) | static_cast<uint32_t>(layout.mCount) << 16;
    Entry* entries = group->Entries();
    for (int32_t i = 0; i < layout.mCount; ++i) {
        // Turns the slot-area offset into one from the block start, which GetSlot expects: with a
        // 4-word header, slots 0, 4 and 8 become 4, 8 and 12.
        entries[i].mSlotOffset = static_cast<uint16_t>(layout.mSlotOffsets[i] + layout.mHeaderWords);
        entries[i].mId = layout.mIds[i];
        entries[i].mKind = eEffectBinding_None;
    }
    return group;
}

EffectParameterGroup* EffectParameterGroup::AllocateForMask(CVAllocator& heap,
                                                            const EffectParameterMask& mask) {
    EffectParameterGroupLayout layout;
    const uint32_t bytes = ComputeLayout(layout, mask);
    // The floor of 8 matters for an empty mask, whose layout asks for 4 bytes only.
    void* block = heap.Alloc(bytes, std::max(layout.mAlignment * 4, 8));
    if (block == nullptr) {
        return nullptr;
    }
    // Has to come before WriteHeader, which would otherwise have its header and entries wiped.
    std::memset(block, 0, bytes);
    return WriteHeader(block, layout);
}

EffectParameterGroup* EffectParameterGroup::AllocateInBuffer(BinaryBuffer& buffer,
                                                             const EffectParameterMask& mask) {
    EffectParameterGroupLayout layout;
    const uint32_t bytes = ComputeLayout(layout, mask);
    if (!buffer.SetData(static_cast<int32_t>(bytes), nullptr, std::max(layout.mAlignment * 4, 8))) {
        return nullptr;
    }
    return WriteHeader(buffer.GetData(), layout);
}

EffectParameterGroup* EffectParameterGroup::AllocateSingle(CVAllocator& heap, int32_t id) {
    // The unsigned comparison also catches negative ids: -1 becomes 4294967295. Such an id yields
    // a valid group without entries rather than null, so binders called on it simply find nothing.
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kEffectParameterCount)) {
        return AllocateForMask(heap, EffectParameterMask{});
    }
    // Slot shapes do not depend on the id, so every one-id group has the layout of the group of
    // id 0: worked out once (a thread-safe static) and written with the id put in its entry.
    // Frame building adds such groups per object per frame.
    struct SingleLayout {
        EffectParameterGroupLayout mLayout;
        uint32_t mBytes = 0;
    };
    static const SingleLayout single = [] {
        SingleLayout result;
        EffectParameterMask mask;
        mask.Set(0);
        result.mBytes = ComputeLayout(result.mLayout, mask);
        return result;
    }();
    // One id needs 2 header words and 4 slot words, 24 bytes in all.
    void* block = heap.Alloc(single.mBytes, std::max(single.mLayout.mAlignment * 4, 8));
    if (block == nullptr) {
        return nullptr;
    }
    std::memset(block, 0, single.mBytes);
    EffectParameterGroup* group = WriteHeader(block, single.mLayout);
    // The shared layout was made for id 0, so the header just written names that id until this
    // line replaces it.
    group->Entries()[0].mId = static_cast<uint8_t>(id);
    return group;
}

// A shallow copy: the new group refers to the same buffers, textures and CPU constants as the old
// one. Later binder calls on either group do not affect the other, but writes through a shared
// constant pointer are seen by both.
EffectParameterGroup* EffectParameterGroup::Copy(CVAllocator& heap, const EffectParameterGroup& group) {
    const uint32_t bytes = group.GetTotalWords() * 4;
    void* block = heap.Alloc(bytes, 16);
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &group, bytes);
    return static_cast<EffectParameterGroup*>(block);
}

// A linear scan from the first entry. The stored id is widened to int32_t for the comparison, so a
// negative id or one above 255 matches nothing instead of wrapping onto a real entry.
EffectParameterGroup::Entry* EffectParameterGroup::Find(int32_t id) {
    Entry* entries = Entries();
    for (uint32_t i = 0, count = GetEntryCount(); i < count; ++i) {
        if (entries[i].mId == id) {
            return &entries[i];
        }
    }
    return nullptr;
}

// The cast is sound because Find itself changes nothing; it only returns a mutable pointer, which
// becomes const again here.
const EffectParameterGroup::Entry* EffectParameterGroup::FindEntry(int32_t id) const {
    return const_cast<EffectParameterGroup*>(this)->Find(id);
}

// Gives 0 both for an id the group lacks and for an entry with nothing bound; use FindEntry to
// tell them apart.
int32_t EffectParameterGroup::GetKind(int32_t id) const {
    const Entry* entry = FindEntry(id);
    return entry != nullptr ? static_cast<int32_t>(entry->mKind) : 0;
}

// The pointer goes in the first half here, whereas buffers and textures keep theirs in the second.
// MarkResourcesUsed and GetWritePointer depend on that difference.
void EffectParameterGroup::SetConstantBuffer(int32_t id, K4EffectParameterBuffer* buffer,
                                             uint64_t wordOffset) {
    if (Entry* entry = Find(id)) {
        entry->mKind = eEffectBinding_ConstantRange;
        GetSlot(*entry) = {PointerBits(buffer), wordOffset};
    }
}

// The entry is looked up first, so an id the group lacks uses up no frame memory. Kind and slot
// are written only after the allocation succeeds; on failure the previous binding stays in place.
void* EffectParameterGroup::AllocateConstants(GFXFrameContext& context, int32_t id, uint32_t words) {
    Entry* entry = Find(id);
    if (entry == nullptr) {
        return nullptr;
    }
    // The table size is used for constant-buffer ids only; for another id a request of 0 stays 0.
    if (words == 0) {
        words =
            EffectParameterIsConstantBuffer(id) ? static_cast<uint32_t>(EffectParameterGetDesc(id).mSize) : 0;
    }
    if (GFXPlatformHasCap(eGFXCap_UniformBufferPool)) {
        void* data = context.AllocateFrameData(uint64_t{words} * 4, 16);
        if (data == nullptr) {
            return nullptr;
        }
        entry->mKind = eEffectBinding_CPUConstants;
        // This kind has no buffer object behind it, so the second half carries the size in words,
        // not an offset as in the range case below.
        GetSlot(*entry) = {PointerBits(data), words};
        return data;
    }
    K4EffectParameterBuffer* buffer = nullptr;
    void* data = nullptr;
    uint32_t offset = 0;
    if (!context.AllocateConstantSpace(buffer, data, offset, words)) {
        return nullptr;
    }
    entry->mKind = eEffectBinding_ConstantRange;
    GetSlot(*entry) = {PointerBits(buffer), offset};
    return data;
}

void EffectParameterGroup::SetBuffer(int32_t id, K4GFXBuffer* buffer, uint64_t value) {
    if (Entry* entry = Find(id)) {
        entry->mKind = eEffectBinding_Buffer;
        GetSlot(*entry) = {value, PointerBits(buffer)};
    }
}

void EffectParameterGroup::SetTexture(int32_t id, K4Texture* texture, uint64_t value) {
    if (Entry* entry = Find(id)) {
        entry->mKind = eEffectBinding_Texture;
        GetSlot(*entry) = {value, PointerBits(texture)};
    }
}

void EffectParameterGroup::SetRenderTexture(int32_t id, uint64_t reference, int32_t index, bool writable) {
    if (Entry* entry = Find(id)) {
        entry->mKind = writable ? eEffectBinding_WritableRenderTexture : eEffectBinding_RenderTexture;
        // The index passes through uint32_t so that the upper half of the slot stays zero: -1 is
        // stored as 0x00000000FFFFFFFF, and CollectRenderTextures gets -1 back when it narrows the
        // value.
        GetSlot(*entry) = {reference, static_cast<uint64_t>(static_cast<uint32_t>(index))};
    }
}

void EffectParameterGroup::CopyTextureBindings(const EffectTextureBindings& bindings) {
    Entry* entries = Entries();
    for (uint32_t i = 0, count = GetEntryCount(); i < count; ++i) {
        Entry& entry = entries[i];
        if (!EffectParameterIsTexture(entry.mId)) {
            continue;
        }
        // The table is indexed from the first texture id, so id 61 reads entry 0; the texture
        // check above keeps the index from going negative.
        const EffectTextureBindings::Entry& source =
            bindings.mEntries[entry.mId - kEffectParameterFirstTexture];
        // Relies on kinds 4, 5 and 6 being consecutive in the enum. A kind added between them
        // would be copied as well.
        if (source.mKind >= eEffectBinding_Texture && source.mKind <= eEffectBinding_WritableRenderTexture) {
            entry.mKind = static_cast<uint8_t>(source.mKind);
            GetSlot(entry) = {source.mFirst, source.mSecond};
        } else {
            entry.mKind = eEffectBinding_None;
        }
    }
}

// Both arrays are indexed by parameter id, not by entry position, so they must reach the highest
// constant-buffer id in the group. Pointers of skipped ids are left as the caller set them.
void EffectParameterGroup::BindConstantRanges(K4EffectParameterBuffer* buffer, void* basePointer,
                                              void* outPointers[], const int32_t wordOffsets[],
                                              uint64_t baseOffset) {
    Entry* entries = Entries();
    for (uint32_t i = 0, count = GetEntryCount(); i < count; ++i) {
        Entry& entry = entries[i];
        if (!EffectParameterIsConstantBuffer(entry.mId) || wordOffsets[entry.mId] < 0) {
            continue;
        }
        const auto offset = static_cast<uint32_t>(wordOffsets[entry.mId]);
        entry.mKind = eEffectBinding_ConstantRange;
        // The base offset is added to the slot but not to the pointer, so basePointer must already
        // correspond to it. With base 256 and word offset 16 the slot holds 272, while the output
        // pointer is basePointer + 64 bytes.
        GetSlot(entry) = {PointerBits(buffer), baseOffset + offset};
        outPointers[entry.mId] =
            basePointer != nullptr ? static_cast<uint8_t*>(basePointer) + uint64_t{offset} * 4 : nullptr;
    }
}

// Expects the offsets to rise with the ids, since a block's size is taken from where the next
// bound block starts.
void EffectParameterGroup::BindCPUConstants(void* data, void* outPointers[], const int32_t wordOffsets[],
                                            uint32_t totalWords) {
    Entry* entries = Entries();
    const uint32_t count = GetEntryCount();
    auto bound = [&](uint32_t i) {
        return EffectParameterIsConstantBuffer(entries[i].mId) && wordOffsets[entries[i].mId] >= 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (!bound(i)) {
            continue;
        }
        const auto offset = static_cast<uint32_t>(wordOffsets[entries[i].mId]);
        uint32_t end = totalWords;
        // Skips entries that are not bound, so a gap does not cut a block short. With offsets 0,
        // -1 and 16 and a total of 40, the first block gets 16 words and the last 40 - 16 = 24. If
        // an offset of 32 is followed by one of 16, the first of the two gets 0 words.
        for (uint32_t j = i + 1; j < count; ++j) {
            if (bound(j)) {
                end = static_cast<uint32_t>(wordOffsets[entries[j].mId]);
                break;
            }
        }
        // A size is never negative, whatever order the offsets come in.
        const uint32_t words = end > offset ? end - offset : 0;
        uint8_t* pointer = static_cast<uint8_t*>(data) + uint64_t{offset} * 4;
        entries[i].mKind = eEffectBinding_CPUConstants;
        GetSlot(entries[i]) = {PointerBits(pointer), words};
        outPointers[entries[i].mId] = pointer;
    }
}

// For a constant range every call requests new dynamic data, so keep the pointer while filling one
// block. CPU constants return the same pointer each time. Other kinds have no memory to write and
// give null.
void* EffectParameterGroup::GetWritePointer(GFXFrameContext& context, int32_t id) {
    Entry* entry = Find(id);
    if (entry == nullptr) {
        return nullptr;
    }
    const Slot& slot = GetSlot(*entry);
    if (entry->mKind == eEffectBinding_ConstantRange) {
        auto* buffer = BitsPointer<K4EffectParameterBuffer>(slot.mFirst);
        if (buffer == nullptr) {
            return nullptr;
        }
        // The slot counts in words and the call takes bytes, hence the factor 4.
        return context.AllocateDynamicData(buffer, slot.mSecond * 4, 0, id);
    }
    if (entry->mKind == eEffectBinding_CPUConstants) {
        return BitsPointer<void>(slot.mFirst);
    }
    return nullptr;
}

// Only the kind is reset. The old slot values remain but have no meaning under kind 0.
void EffectParameterGroup::ClearBinding(int32_t id) {
    if (Entry* entry = Find(id)) {
        entry->mKind = eEffectBinding_None;
    }
}

// Reads the pointer from the half its kind uses: the first for constant ranges, the second for
// buffers and textures. CPU constants and render textures fall to the default, as their slots hold
// no resource pointer to mark. Entries bound to null are passed over.
void EffectParameterGroup::MarkResourcesUsed(GFXFrameContext& context) {
    const uint32_t frame = context.GetFrameNumber();
    Entry* entries = Entries();
    for (uint32_t i = 0, count = GetEntryCount(); i < count; ++i) {
        const Slot& slot = GetSlot(entries[i]);
        switch (entries[i].mKind) {
        case eEffectBinding_ConstantRange:
            if (auto* buffer = BitsPointer<K4EffectParameterBuffer>(slot.mFirst)) {
                buffer->SetLastUsedFrame(frame);
            }
            break;
        case eEffectBinding_Buffer:
            if (auto* buffer = BitsPointer<K4GFXBuffer>(slot.mSecond)) {
                buffer->SetLastUsedFrame(frame);
            }
            break;
        case eEffectBinding_Texture:
            if (auto* texture = BitsPointer<K4Texture>(slot.mSecond)) {
                K4RenderResource::SetLastUsedFrame(texture, frame);
            }
            break;
        default:
            break;
        }
    }
}

// Does not merge duplicates: a render texture bound under two ids gets two nodes. Each node is put
// at the head, so entries with view indices 3 and then 7 are read back as 7, 3.
bool EffectParameterGroup::CollectRenderTextures(CVAllocator& heap, const void* owner,
                                                 RenderTextureUseList& list) const {
    for (uint32_t i = 0, count = GetEntryCount(); i < count; ++i) {
        const Entry& entry = GetEntry(i);
        if (entry.mKind != eEffectBinding_RenderTexture &&
            entry.mKind != eEffectBinding_WritableRenderTexture) {
            continue;
        }
        void* memory = heap.Alloc(sizeof(RenderTextureUse), alignof(RenderTextureUse));
        if (memory == nullptr) {
            return false;
        }
        // Constructed in heap memory and never destroyed individually; the node must not outlive
        // the heap's contents.
        auto* use = new (memory) RenderTextureUse();
        use->mpOwner = owner;
        use->mViewIndex = static_cast<int32_t>(GetSlot(entry).mSecond);
        use->mpNext = list.mpHead;
        list.mpHead = use;
        ++list.mCount;
    }
    return true;
}
