// SyncEventPool: blocks of 8 events in a list (newest first) and a table by block number.
//
// The table entries are published with release stores after a block is complete, so the
// lock-free event operations that look a block up see its events made. Blocks are never
// freed before the pool is destroyed, so an entry once read stays valid.
#include "Core/Thread/SyncEventPool.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Thread/CriticalSectionScope.h"

#include "CriticalSection.h"
#include "PlatformEvent.h"

#include <atomic>
#include <new>

namespace {

constexpr int32_t kEventsPerBlock = SyncEventPool::kEventsPerBlock;
constexpr int32_t kMaxBlocks = SyncEventPool::kMaxBlocks;

struct Block {
    Block* mpPrev = nullptr;
    Block* mpNext = nullptr;
    PlatformEvent mEvents[kEventsPerBlock];
    // The free chain: the next free index after each free one, -1 at the end.
    int32_t mNext[kEventsPerBlock] = {};
    // The first free index, -1 when all 8 are out.
    int32_t mFreeHead = -1;
    int32_t mNumber = 0;
    // Bit i set while event i is out; guards the chain against an id released twice.
    uint32_t mOutMask = 0;
};

struct Instance {
    CriticalSection mLock{4000};
    // The block list, newest first; under mLock.
    int32_t mBlockCount = 0;
    Block* mpFirst = nullptr;
    Block* mpLast = nullptr;
    // Blocks by number; written under mLock, read without it.
    std::atomic<Block*> mTable[kMaxBlocks] = {};
    // Blocks made so far, also the next block's number; under mLock.
    uint32_t mBlocksMade = 0;

    Instance() = default;
    ~Instance() {
        Block* block = mpFirst;
        while (block != nullptr) {
            Block* next = block->mpNext;
            delete block;
            block = next;
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // A new block at the front of the list with all its events free; null when the table is
    // full or the block or one of its events could not be made.
    Block* MakeBlock() {
        if (mBlocksMade >= static_cast<uint32_t>(kMaxBlocks)) {
            return nullptr;
        }
        Block* block = new (std::nothrow) Block;
        if (block == nullptr) {
            return nullptr;
        }
        for (int32_t i = 0; i < kEventsPerBlock; ++i) {
            if (!block->mEvents[i].Create(false)) {
                delete block;
                return nullptr;
            }
            block->mNext[i] = i + 1 < kEventsPerBlock ? i + 1 : -1;
        }
        block->mFreeHead = 0;
        block->mNumber = static_cast<int32_t>(mBlocksMade);
        mTable[mBlocksMade].store(block, std::memory_order_release);
        ++mBlocksMade;
        block->mpNext = mpFirst;
        if (mpFirst != nullptr) {
            mpFirst->mpPrev = block;
        } else {
            mpLast = block;
        }
        mpFirst = block;
        ++mBlockCount;
        return block;
    }
};

// The pool; written by Create and Destroy only.
constinit std::atomic<Instance*> gInstance{nullptr};

PlatformEvent* FindEvent(SyncEventId id) {
    Instance* instance = gInstance.load(std::memory_order_acquire);
    if (instance == nullptr || id.mBlock >= kMaxBlocks || id.mIndex >= kEventsPerBlock) {
        return nullptr;
    }
    Block* block = instance->mTable[id.mBlock].load(std::memory_order_acquire);
    return block != nullptr ? &block->mEvents[id.mIndex] : nullptr;
}

} // namespace

bool SyncEventPool::Create() {
    if (gInstance.load(std::memory_order_acquire) != nullptr) {
        return false;
    }
    Instance* instance = new (std::nothrow) Instance;
    if (instance == nullptr) {
        return false;
    }
    gInstance.store(instance, std::memory_order_release);
    return true;
}

void SyncEventPool::Destroy() {
    delete gInstance.exchange(nullptr, std::memory_order_acq_rel);
}

bool SyncEventPool::Exists() {
    return gInstance.load(std::memory_order_acquire) != nullptr;
}

SyncEventId SyncEventPool::Acquire() {
    Instance* instance = gInstance.load(std::memory_order_acquire);
    if (instance == nullptr) {
        return SyncEventId{};
    }
    CriticalSectionScope scope(&instance->mLock);
    Block* block = instance->mpFirst;
    while (block != nullptr && block->mFreeHead < 0) {
        block = block->mpNext;
    }
    if (block == nullptr) {
        block = instance->MakeBlock();
        if (block == nullptr) {
            return SyncEventId{};
        }
    }
    const int32_t index = block->mFreeHead;
    block->mFreeHead = block->mNext[index];
    block->mNext[index] = -1;
    block->mOutMask |= 1u << index;
    return SyncEventId{static_cast<uint16_t>(block->mNumber), static_cast<uint16_t>(index)};
}

void SyncEventPool::Release(SyncEventId& id) {
    Instance* instance = gInstance.load(std::memory_order_acquire);
    if (instance != nullptr && id.mBlock < kMaxBlocks && id.mIndex < kEventsPerBlock) {
        Block* block = instance->mTable[id.mBlock].load(std::memory_order_acquire);
        if (block != nullptr) {
            CriticalSectionScope scope(&instance->mLock);
            const uint32_t bit = 1u << id.mIndex;
            if ((block->mOutMask & bit) != 0) {
                block->mEvents[id.mIndex].Reset();
                block->mOutMask &= ~bit;
                block->mNext[id.mIndex] = block->mFreeHead;
                block->mFreeHead = id.mIndex;
            }
        }
    }
    id = SyncEventId{};
}

void SyncEventPool::Wait(SyncEventId id) {
    if (PlatformEvent* event = FindEvent(id)) {
        event->Wait();
    }
}

bool SyncEventPool::WaitTimeout(SyncEventId id, int32_t ms) {
    PlatformEvent* event = FindEvent(id);
    return event == nullptr || event->WaitTimeout(ms);
}

bool SyncEventPool::Poll(SyncEventId id) {
    PlatformEvent* event = FindEvent(id);
    return event == nullptr || event->Poll();
}

void SyncEventPool::Signal(SyncEventId id) {
    if (PlatformEvent* event = FindEvent(id)) {
        event->Set();
    }
}

void SyncEventPool::Reset(SyncEventId id) {
    if (PlatformEvent* event = FindEvent(id)) {
        event->Reset();
    }
}

void SyncEventPool::Validate() {
    Instance* instance = gInstance.load(std::memory_order_acquire);
    if (!kEngineValidate || instance == nullptr) {
        return;
    }
    CriticalSectionScope scope(&instance->mLock);
    ENGINE_VALIDATE_CHECK(instance->mBlockCount <= kMaxBlocks &&
                              static_cast<uint32_t>(instance->mBlockCount) == instance->mBlocksMade,
                          "at most kMaxBlocks blocks exist, and none is freed before the pool");
    int32_t blocks = 0;
    const Block* previous = nullptr;
    for (const Block* block = instance->mpFirst; block != nullptr; block = block->mpNext) {
        ENGINE_VALIDATE_CHECK(block->mpPrev == previous && blocks < instance->mBlockCount,
                              "the block list is linked both ways");
        ENGINE_VALIDATE_CHECK(block->mNumber >= 0 && block->mNumber < kMaxBlocks &&
                                  instance->mTable[block->mNumber].load(std::memory_order_relaxed) == block,
                              "a block is in the table under its number");
        uint32_t free = 0;
        int32_t steps = 0;
        for (int32_t index = block->mFreeHead; index >= 0; index = block->mNext[index]) {
            ENGINE_VALIDATE_CHECK(index < kEventsPerBlock && ++steps <= kEventsPerBlock &&
                                      (free & (1u << index)) == 0,
                                  "the free chain visits each event of its block at most once");
            free |= 1u << index;
        }
        ENGINE_VALIDATE_CHECK((free | block->mOutMask) == (1u << kEventsPerBlock) - 1 &&
                                  (free & block->mOutMask) == 0,
                              "an event is either out to one holder or on its block's free chain");
        previous = block;
        ++blocks;
    }
    ENGINE_VALIDATE_CHECK(blocks == instance->mBlockCount && instance->mpLast == previous,
                          "the block count and last block are those of the list");
}
