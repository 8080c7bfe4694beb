#include "Core/Memory/Tlsf.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/AsanPoison.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tlsf {

namespace {

// The list operations are few instructions each; inlining them into Malloc and Free keeps
// an allocation free of calls.
#define TLSF_ALWAYS_INLINE inline __attribute__((always_inline))

// Second-level lists per first-level class: 2^5.
constexpr uint32_t kSlIndexCountLog2 = 5;
constexpr uint32_t kSlIndexCount = 1u << kSlIndexCountLog2;
constexpr uint32_t kAlignmentLog2 = 3;
// Blocks are below 2^32 bytes, so the highest set bit of a size is at most 31.
constexpr uint32_t kFlIndexMax = 32;
// Sizes below 2^8 = 256 all fall in first-level class 0, split linearly in steps of 8.
constexpr uint32_t kFlIndexShift = kSlIndexCountLog2 + kAlignmentLog2;
constexpr uint32_t kFlIndexCount = kFlIndexMax - kFlIndexShift + 1;
constexpr uint64_t kSmallBlockSize = uint64_t{1} << kFlIndexShift;
static_assert(kFlIndexCount == 25);
static_assert(kSmallBlockSize / kSlIndexCount == kAlignment);

// The low bits of a block's size word.
constexpr uint64_t kFreeBit = 1;
constexpr uint64_t kPrevFreeBit = 2;
constexpr uint64_t kFlagBits = kFreeBit | kPrevFreeBit;

// A block seen through its header. Only mSize is the block's own overhead: mPrevPhys is
// the last word of the previous block's payload (meaningful only while that block is
// free), and mNextFree / mPrevFree are the first 16 bytes of this block's payload
// (meaningful only while this block is free). The payload starts at mNextFree.
//
//   [mPrevPhys][mSize|flags][mNextFree][mPrevFree] ... [next's mPrevPhys][next's mSize]
//                           |<------------- payload: size bytes ------------>|
struct Block {
    Block* mPrevPhys;
    uint64_t mSize;
    Block* mNextFree;
    Block* mPrevFree;
};
constexpr uint64_t kPayloadOffset = offsetof(Block, mNextFree);
static_assert(kPayloadOffset == 2 * kBlockOverhead);
static_assert(sizeof(Block) - sizeof(Block*) == kMinBlockSize);
// memalign splits a leading gap off as a free block, so a gap must hold a whole block.
constexpr uint64_t kGapMinimum = sizeof(Block);

inline char* Payload(Block* block) {
    return reinterpret_cast<char*>(block) + kPayloadOffset;
}
inline Block* FromPayload(const void* payload) {
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(payload)) - kPayloadOffset);
}
inline uint64_t SizeOf(const Block* block) {
    return block->mSize & ~kFlagBits;
}
inline bool IsFree(const Block* block) {
    return (block->mSize & kFreeBit) != 0;
}
inline bool IsPrevFree(const Block* block) {
    return (block->mSize & kPrevFreeBit) != 0;
}
// Sets or clears the previous-free flag of a block that may be in use. Its owner may read the
// size word without the allocator's lock (BlockSize), so the word is written as one atomic
// store; only holders of the lock write it, so the load and store need not be one operation.
inline void SetPrevFree(Block* block, bool free) {
    const uint64_t word = __atomic_load_n(&block->mSize, __ATOMIC_RELAXED);
    __atomic_store_n(&block->mSize, free ? word | kPrevFreeBit : word & ~kPrevFreeBit, __ATOMIC_RELAXED);
}
inline Block* NextPhys(Block* block) {
    return reinterpret_cast<Block*>(Payload(block) + SizeOf(block) - kBlockOverhead);
}

inline uint32_t HighestBit(uint64_t value) {
    return 63u - static_cast<uint32_t>(__builtin_clzll(value));
}
inline uint32_t LowestBit(uint32_t value) {
    return static_cast<uint32_t>(__builtin_ctz(value));
}

// The list a block of this size belongs to.
inline void MappingInsert(uint64_t size, uint32_t& fl, uint32_t& sl) {
    if (size < kSmallBlockSize) {
        fl = 0;
        sl = static_cast<uint32_t>(size) / static_cast<uint32_t>(kAlignment);
    } else {
        const uint32_t bit = HighestBit(size);
        sl = static_cast<uint32_t>(size >> (bit - kSlIndexCountLog2)) ^ kSlIndexCount;
        fl = bit - (kFlIndexShift - 1);
    }
}

// The first list whose every block is at least size bytes: size rounded up to the next
// list boundary. fl may come out as kFlIndexCount for sizes just below kMaxBlockSize.
inline void MappingSearch(uint64_t size, uint32_t& fl, uint32_t& sl) {
    if (size >= kSmallBlockSize) {
        size += (uint64_t{1} << (HighestBit(size) - kSlIndexCountLog2)) - 1;
    }
    MappingInsert(size, fl, sl);
}

// A request rounded up to a multiple of 8 and to the smallest block; 0 when it is refused.
inline uint64_t AdjustRequest(uint64_t size) {
    if (size == 0 || size >= kMaxBlockSize) {
        return 0;
    }
    const uint64_t aligned = (size + (kAlignment - 1)) & ~(kAlignment - 1);
    if (aligned >= kMaxBlockSize) {
        return 0;
    }
    return aligned < kMinBlockSize ? kMinBlockSize : aligned;
}

// Poisoning under AddressSanitizer. A free block's payload is poisoned except for its list
// links (the first 16 bytes) and its last word (the next block's back pointer); a used
// block's payload is wholly unpoisoned. Headers (size words) are never poisoned.
inline void PoisonFreePayload(Block* block) {
    const uint64_t size = SizeOf(block);
    if (size > kMinBlockSize) {
        ENGINE_ASAN_POISON(Payload(block) + 2 * sizeof(Block*), size - kMinBlockSize);
    }
}
inline void UnpoisonPayload(Block* block) {
    ENGINE_ASAN_UNPOISON(Payload(block), SizeOf(block));
}

} // namespace

// The control structure: the free lists and their two levels of bitmaps. A bit of
// mFlBitmap is set exactly when the class has a non-empty list; a bit of mSlBitmap[fl]
// exactly when that list is non-empty. Empty lists are null.
struct Control {
    // Payload size of the pool's initial block; 0 while there is no pool.
    uint64_t mPoolBytes;
    uint32_t mFlBitmap;
    uint32_t mSlBitmap[kFlIndexCount];
    Block* mFree[kFlIndexCount][kSlIndexCount];
};
static_assert(sizeof(Control) == kControlSize, "kControlSize must match the control structure");
static_assert(kControlSize % kAlignment == 0);

namespace {

// The first block's header starts one word before the pool, so that its size word is the
// pool's first word; its back pointer (the control's last word) is never used because
// nothing precedes it.
inline Block* FirstBlock(const Control* control) {
    return reinterpret_cast<Block*>(const_cast<char*>(reinterpret_cast<const char*>(control)) + kControlSize -
                                    kBlockOverhead);
}
inline char* PoolBegin(const Control* control) {
    return const_cast<char*>(reinterpret_cast<const char*>(control)) + kControlSize;
}
// One past the sentinel's size word.
inline char* PoolEnd(const Control* control) {
    return PoolBegin(control) + control->mPoolBytes + kPoolOverhead;
}

struct ListIndex {
    uint32_t mFl;
    uint32_t mSl;
    bool operator==(const ListIndex&) const = default;
};

inline ListIndex ListOf(uint64_t size) {
    ListIndex index;
    MappingInsert(size, index.mFl, index.mSl);
    return index;
}

TLSF_ALWAYS_INLINE void InsertAt(Control* control, Block* block, ListIndex index) {
    Block* head = control->mFree[index.mFl][index.mSl];
    block->mNextFree = head;
    block->mPrevFree = nullptr;
    if (head != nullptr) {
        head->mPrevFree = block;
    }
    control->mFree[index.mFl][index.mSl] = block;
    control->mFlBitmap |= 1u << index.mFl;
    control->mSlBitmap[index.mFl] |= 1u << index.mSl;
}

TLSF_ALWAYS_INLINE void InsertFree(Control* control, Block* block) {
    InsertAt(control, block, ListOf(SizeOf(block)));
}

TLSF_ALWAYS_INLINE void UnlinkAt(Control* control, Block* block, ListIndex index) {
    Block* prev = block->mPrevFree;
    Block* next = block->mNextFree;
    if (next != nullptr) {
        next->mPrevFree = prev;
    }
    if (prev != nullptr) {
        prev->mNextFree = next;
    } else {
        control->mFree[index.mFl][index.mSl] = next;
        if (next == nullptr) {
            control->mSlBitmap[index.mFl] &= ~(1u << index.mSl);
            if (control->mSlBitmap[index.mFl] == 0) {
                control->mFlBitmap &= ~(1u << index.mFl);
            }
        }
    }
}

TLSF_ALWAYS_INLINE void RemoveFree(Control* control, Block* block) {
    UnlinkAt(control, block, ListOf(SizeOf(block)));
}

// Puts block where listed was in its list (index), so that the bitmaps need no update.
TLSF_ALWAYS_INLINE void ReplaceAt(Control* control, Block* listed, Block* block, ListIndex index) {
    Block* prev = listed->mPrevFree;
    Block* next = listed->mNextFree;
    block->mPrevFree = prev;
    block->mNextFree = next;
    if (next != nullptr) {
        next->mPrevFree = block;
    }
    if (prev != nullptr) {
        prev->mNextFree = block;
    } else {
        control->mFree[index.mFl][index.mSl] = block;
    }
}

// The head of the first non-empty list that is certain to fit size (left in its list), or
// null; index receives its list.
TLSF_ALWAYS_INLINE Block* FindFreeBlock(Control* control, uint64_t size, ListIndex& index) {
    uint32_t fl, sl;
    MappingSearch(size, fl, sl);
    if (fl >= kFlIndexCount) {
        return nullptr;
    }
    uint32_t slMap = control->mSlBitmap[fl] & (~0u << sl);
    if (slMap == 0) {
        const uint32_t flMap = control->mFlBitmap & (~0u << (fl + 1));
        if (flMap == 0) {
            return nullptr;
        }
        fl = LowestBit(flMap);
        slMap = control->mSlBitmap[fl];
    }
    index = {fl, LowestBit(slMap)};
    return control->mFree[fl][index.mSl];
}

inline bool CanSplit(const Block* block, uint64_t size) {
    return SizeOf(block) >= sizeof(Block) + size;
}

// Cuts block to size bytes and makes the rest a free block (not listed), which it returns.
// frontFree tells whether block stays free. Works for blocks in either poison state: the
// rest keeps the state of the memory it came from, its header is unpoisoned.
TLSF_ALWAYS_INLINE Block* Split(Block* block, uint64_t size, bool frontFree) {
    Block* rest = reinterpret_cast<Block*>(Payload(block) + size - kBlockOverhead);
    ENGINE_ASAN_UNPOISON(rest, sizeof(Block));
    const uint64_t restSize = SizeOf(block) - (size + kBlockOverhead);
    block->mSize = size | (block->mSize & kFlagBits);
    rest->mSize = restSize | kFreeBit | (frontFree ? kPrevFreeBit : 0);
    if (frontFree) {
        rest->mPrevPhys = block;
    }
    Block* next = NextPhys(rest);
    next->mPrevPhys = rest;
    SetPrevFree(next, true);
    return rest;
}

// Joins block with its physical successor next, which has been taken off its list. The
// flags of block are kept; the block after next learns its new neighbour. next's header
// becomes payload of block and is poisoned.
TLSF_ALWAYS_INLINE void Absorb(Block* block, Block* next) {
    block->mSize += SizeOf(next) + kBlockOverhead;
    NextPhys(block)->mPrevPhys = block;
    ENGINE_ASAN_POISON(next, sizeof(Block));
}

// Makes block (taken off its list, poisoned as free) the used block for a request of
// size bytes: gives a large enough tail back and unpoisons the payload.
TLSF_ALWAYS_INLINE void* UseBlock(Control* control, Block* block, uint64_t size) {
    if (CanSplit(block, size)) {
        InsertFree(control, Split(block, size, false));
    }
    block->mSize &= ~kFreeBit;
    SetPrevFree(NextPhys(block), false);
    UnpoisonPayload(block);
    return Payload(block);
}

// Cheap checks of a payload handed back by a caller (double release, a pointer that is not
// a payload of this pool); only in validation builds.
inline void ValidateUsed([[maybe_unused]] const Control* control, [[maybe_unused]] const void* payload) {
    if constexpr (kEngineValidate) {
        const char* address = static_cast<const char*>(payload);
        ENGINE_VALIDATE_CHECK(control->mPoolBytes != 0 && address >= PoolBegin(control) + kBlockOverhead &&
                                  address < PoolEnd(control) - kBlockOverhead &&
                                  reinterpret_cast<uintptr_t>(address) % kAlignment == 0,
                              "a payload handed back does not lie in this pool");
        Block* block = FromPayload(payload);
        const uint64_t size = SizeOf(block);
        ENGINE_VALIDATE_CHECK(!IsFree(block) && size >= kMinBlockSize &&
                                  address + size <= PoolEnd(control) - kBlockOverhead &&
                                  !IsPrevFree(NextPhys(block)),
                              "a payload handed back is not a block in use of this pool");
    }
}

void PrintBlock(void* payload, uint64_t size, bool used, void*) {
    std::printf("\t%p %s size: %x (%p)\n", payload, used ? "used" : "free", static_cast<unsigned int>(size),
                static_cast<void*>(FromPayload(payload)));
}

void AddPool(Control* control, char* memory, uint64_t bytes) {
    if (reinterpret_cast<uintptr_t>(memory) % kAlignment != 0) {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n",
                    static_cast<unsigned int>(kAlignment));
        return;
    }
    const uint64_t poolBytes = bytes < kPoolOverhead ? 0 : (bytes - kPoolOverhead) & ~(kAlignment - 1);
    // A pool's one block must map to a list, so it stays below kMaxBlockSize.
    if (poolBytes < kMinBlockSize || poolBytes >= kMaxBlockSize) {
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    static_cast<unsigned int>(kPoolOverhead + kMinBlockSize),
                    static_cast<unsigned int>((kPoolOverhead + kMaxBlockSize) / 256));
        return;
    }
    Block* block = reinterpret_cast<Block*>(memory - kBlockOverhead);
    block->mSize = poolBytes | kFreeBit;
    Block* sentinel = NextPhys(block);
    sentinel->mPrevPhys = block;
    sentinel->mSize = kPrevFreeBit;
    control->mPoolBytes = poolBytes;
    PoisonFreePayload(block);
    InsertFree(control, block);
}

} // namespace

Control* CreateWithPool(void* memory, uint64_t bytes) {
    char* base = static_cast<char*>(memory);
    if (reinterpret_cast<uintptr_t>(base) % kAlignment != 0) {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n",
                    static_cast<unsigned int>(kAlignment));
        // The pool would start just as misaligned; report that too, as callers expect.
        AddPool(nullptr, base + kControlSize, bytes);
        return nullptr;
    }
    if (bytes < kControlSize) {
        // Too small for even the control structure: writing it would run past the memory.
        AddPool(nullptr, base, 0);
        return nullptr;
    }
    Control* control = reinterpret_cast<Control*>(base);
    std::memset(control, 0, sizeof(Control));
    AddPool(control, base + kControlSize, bytes - kControlSize);
    return control;
}

void Destroy(Control* control) {
    if (control != nullptr && control->mPoolBytes != 0) {
        ENGINE_ASAN_UNPOISON(PoolBegin(control), control->mPoolBytes + kPoolOverhead);
    }
}

void* Malloc(Control* control, uint64_t size) {
    const uint64_t adjusted = AdjustRequest(size);
    if (adjusted == 0) {
        return nullptr;
    }
    ListIndex index;
    Block* block = FindFreeBlock(control, adjusted, index);
    if (block == nullptr) {
        return nullptr;
    }
    if (CanSplit(block, adjusted)) {
        // Carving a little off a large block usually leaves a rest of the same list: it
        // then takes the block's place without touching the bitmaps.
        Block* rest = Split(block, adjusted, false);
        const ListIndex restIndex = ListOf(SizeOf(rest));
        if (restIndex == index) {
            ReplaceAt(control, block, rest, index);
        } else {
            UnlinkAt(control, block, index);
            InsertAt(control, rest, restIndex);
        }
    } else {
        UnlinkAt(control, block, index);
    }
    block->mSize &= ~kFreeBit;
    SetPrevFree(NextPhys(block), false);
    UnpoisonPayload(block);
    return Payload(block);
}

void* Memalign(Control* control, uint64_t alignment, uint64_t size) {
    if (alignment <= kAlignment) {
        return Malloc(control, size);
    }
    const uint64_t adjusted = AdjustRequest(size);
    if (adjusted == 0 || (alignment & (alignment - 1)) != 0 || alignment >= kMaxBlockSize) {
        return nullptr;
    }
    // Enough for the request behind any leading gap (the gap is at most alignment + 24).
    const uint64_t withGap = adjusted + alignment + kGapMinimum;
    if (withGap >= kMaxBlockSize) {
        return nullptr;
    }
    ListIndex index;
    Block* block = FindFreeBlock(control, withGap, index);
    if (block == nullptr) {
        return nullptr;
    }
    UnlinkAt(control, block, index);
    const uintptr_t payload = reinterpret_cast<uintptr_t>(Payload(block));
    uintptr_t aligned = (payload + (alignment - 1)) & ~(alignment - 1);
    uint64_t gap = aligned - payload;
    // A gap too small to be a block of its own moves the payload one more step on.
    if (gap != 0 && gap < kGapMinimum) {
        const uint64_t offset = kGapMinimum - gap > alignment ? kGapMinimum - gap : alignment;
        aligned = (aligned + offset + (alignment - 1)) & ~(alignment - 1);
        gap = aligned - payload;
    }
    if (gap != 0) {
        Block* rest = Split(block, gap - kBlockOverhead, true);
        InsertFree(control, block);
        block = rest;
    }
    return UseBlock(control, block, adjusted);
}

void* Realloc(Control* control, void* payload, uint64_t size) {
    if (payload == nullptr) {
        return Malloc(control, size);
    }
    if (size == 0) {
        Free(control, payload);
        return nullptr;
    }
    ValidateUsed(control, payload);
    const uint64_t adjusted = AdjustRequest(size);
    if (adjusted == 0) {
        return nullptr;
    }
    Block* block = FromPayload(payload);
    const uint64_t current = SizeOf(block);
    if (adjusted > current) {
        Block* next = NextPhys(block);
        if (IsFree(next) && adjusted <= current + SizeOf(next) + kBlockOverhead) {
            // Grow in place: the joined block is briefly a free-poisoned block again so
            // that the tail going back to the lists keeps its poison.
            RemoveFree(control, next);
            PoisonFreePayload(block);
            Absorb(block, next);
            return UseBlock(control, block, adjusted);
        }
        void* moved = Malloc(control, size);
        if (moved == nullptr) {
            return nullptr;
        }
        std::memcpy(moved, payload, current < size ? current : size);
        Free(control, payload);
        return moved;
    }
    if (CanSplit(block, adjusted)) {
        Block* rest = Split(block, adjusted, false);
        PoisonFreePayload(rest);
        Block* next = NextPhys(rest);
        if (IsFree(next)) {
            RemoveFree(control, next);
            Absorb(rest, next);
        }
        InsertFree(control, rest);
    }
    return payload;
}

void Free(Control* control, void* payload) {
    if (payload == nullptr) {
        return;
    }
    ValidateUsed(control, payload);
    Block* block = FromPayload(payload);
    PoisonFreePayload(block);
    block->mSize |= kFreeBit;
    Block* next = NextPhys(block);
    const bool nextFree = IsFree(next);
    // A merged block stays in the list of the free neighbour it joins when its new size
    // maps to the same list, which spares the bitmap updates of a removal and an insertion.
    if (IsPrevFree(block)) {
        Block* prev = block->mPrevPhys;
        const ListIndex prevIndex = ListOf(SizeOf(prev));
        if (nextFree) {
            RemoveFree(control, next);
        }
        Absorb(prev, block);
        if (nextFree) {
            Absorb(prev, next);
        } else {
            SetPrevFree(next, true);
        }
        const ListIndex index = ListOf(SizeOf(prev));
        if (index != prevIndex) {
            UnlinkAt(control, prev, prevIndex);
            InsertAt(control, prev, index);
        }
        return;
    }
    if (nextFree) {
        const ListIndex nextIndex = ListOf(SizeOf(next));
        const ListIndex index = ListOf(SizeOf(block) + SizeOf(next) + kBlockOverhead);
        // next's links are read before Absorb poisons them.
        if (index == nextIndex) {
            ReplaceAt(control, next, block, index);
        } else {
            UnlinkAt(control, next, nextIndex);
            InsertAt(control, block, index);
        }
        Absorb(block, next);
        return;
    }
    next->mPrevPhys = block;
    SetPrevFree(next, true);
    InsertFree(control, block);
}

uint64_t BlockSize(const void* payload) {
    if (payload == nullptr) {
        return 0;
    }
    // Atomic: a neighbour's release or allocation may flip the previous-free flag meanwhile.
    return __atomic_load_n(&FromPayload(payload)->mSize, __ATOMIC_RELAXED) & ~kFlagBits;
}

void WalkPool(Control* control, Walker walker, void* user) {
    if (control == nullptr || control->mPoolBytes == 0) {
        return;
    }
    if (walker == nullptr) {
        walker = PrintBlock;
    }
    for (Block* block = FirstBlock(control); SizeOf(block) != 0; block = NextPhys(block)) {
        walker(Payload(block), SizeOf(block), !IsFree(block), user);
    }
}

bool CheckHeap(const Control* control) {
    if (control == nullptr) {
        return false;
    }
    if ((control->mFlBitmap >> kFlIndexCount) != 0) {
        return false;
    }
    for (uint32_t fl = 0; fl < kFlIndexCount; ++fl) {
        if (((control->mFlBitmap >> fl) & 1u) != (control->mSlBitmap[fl] != 0 ? 1u : 0u)) {
            return false;
        }
    }
    if (control->mPoolBytes == 0) {
        return control->mFlBitmap == 0;
    }

    // Every block in address order: sizes in range, flags agreeing with the neighbours,
    // no two free blocks side by side, and the sentinel exactly at the end.
    const char* poolEnd = PoolEnd(control);
    uint64_t freeBlocks = 0;
    bool prevFree = false;
    const Block* prev = nullptr;
    Block* block = FirstBlock(control);
    for (;;) {
        if (reinterpret_cast<const char*>(block) + kPayloadOffset > poolEnd) {
            return false;
        }
        if (IsPrevFree(block) != prevFree || (prevFree && block->mPrevPhys != prev)) {
            return false;
        }
        const uint64_t size = SizeOf(block);
        if (size == 0) {
            if (reinterpret_cast<const char*>(block) + kPayloadOffset != poolEnd || IsFree(block)) {
                return false;
            }
            break;
        }
        if (size % kAlignment != 0 || size < kMinBlockSize ||
            size + kBlockOverhead > static_cast<uint64_t>(poolEnd - Payload(block))) {
            return false;
        }
        if (IsFree(block)) {
            if (prevFree) {
                return false;
            }
            ++freeBlocks;
#if defined(ENGINE_ASAN)
            for (uint64_t offset = 2 * sizeof(Block*); offset + kBlockOverhead < size; offset += kAlignment) {
                if (!__asan_address_is_poisoned(Payload(block) + offset)) {
                    return false;
                }
            }
#endif
        }
        prevFree = IsFree(block);
        prev = block;
        block = NextPhys(block);
    }

    // Every list: its blocks are free blocks of the pool whose size maps to it, doubly
    // linked; together the lists hold exactly the free blocks found above.
    const char* poolFirst = reinterpret_cast<const char*>(FirstBlock(control));
    uint64_t listed = 0;
    for (uint32_t fl = 0; fl < kFlIndexCount; ++fl) {
        for (uint32_t sl = 0; sl < kSlIndexCount; ++sl) {
            const Block* head = control->mFree[fl][sl];
            if ((head != nullptr) != (((control->mSlBitmap[fl] >> sl) & 1u) != 0)) {
                return false;
            }
            const Block* prevListed = nullptr;
            for (const Block* item = head; item != nullptr; item = item->mNextFree) {
                const char* address = reinterpret_cast<const char*>(item);
                if (address < poolFirst || address + sizeof(Block) > poolEnd ||
                    reinterpret_cast<uintptr_t>(address) % kAlignment != 0) {
                    return false;
                }
                if (++listed > freeBlocks || !IsFree(item) || item->mPrevFree != prevListed) {
                    return false;
                }
                uint32_t itemFl, itemSl;
                MappingInsert(SizeOf(item), itemFl, itemSl);
                if (itemFl != fl || itemSl != sl) {
                    return false;
                }
                prevListed = item;
            }
        }
    }
    return listed == freeBlocks;
}

} // namespace Tlsf

#undef TLSF_ALWAYS_INLINE
