#include "Render/Effects/Binding/SharedParameterBlocks.h"

#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectParameters.h"

#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace {

SharedParameterBlocks* gpBlocks = nullptr;

struct SlotRef {
    int32_t mBlock;
    int32_t mSlot;
};

// A slot released at count 0, waiting for frame to have executed. Stale (skipped) when the slot
// was taken up again or released anew since.
struct PendingSlotRef {
    int32_t mBlock;
    int32_t mSlot;
    uint32_t mFrame;
};

} // namespace

struct SharedParameterBlocks::Local {
    struct Block {
        K4EffectParameterBuffer* mpBuffer = nullptr;
        int32_t mCounts[kSlotsPerBlock] = {};
        uint32_t mHashes[kSlotsPerBlock] = {};
        int32_t mNextFree[kSlotsPerBlock] = {};
        // The newest frame that bound each pending slot.
        uint32_t mReleaseFrames[kSlotsPerBlock] = {};
        bool mPending[kSlotsPerBlock] = {};
        int32_t mFirstFree = 0;
        int16_t mId = 0;
        // The bytes stored in each slot, compared on a hash hit.
        uint8_t mData[kSlotsPerBlock][kDataBytes] = {};
    };
    struct Pool {
        // In list order; the free-slot search takes the first with room.
        std::vector<std::unique_ptr<Block>> mBlocks;
        std::multimap<uint32_t, SlotRef> mMap;
        // In release order; frames mostly grow along it, so the sweep stops at the first one
        // still in flight.
        std::deque<PendingSlotRef> mPendingQueue;
        int32_t mPendingCount = 0;
        int16_t mNextId = 0;

        // Puts an unused slot on its block's free chain; its map entry goes.
        void FreeSlot(int32_t index, int32_t slot) {
            Block& block = *mBlocks[static_cast<size_t>(index)];
            for (auto [it, end] = mMap.equal_range(block.mHashes[slot]); it != end; ++it) {
                if (it->second.mBlock == index && it->second.mSlot == slot) {
                    mMap.erase(it);
                    break;
                }
            }
            block.mHashes[slot] = 0;
            block.mNextFree[slot] = block.mFirstFree;
            block.mFirstFree = slot;
        }
        // Frees the pending slots whose frames are at or below horizon.
        void FreePending(uint32_t horizon) {
            while (!mPendingQueue.empty()) {
                const PendingSlotRef ref = mPendingQueue.front();
                Block& block = *mBlocks[static_cast<size_t>(ref.mBlock)];
                const bool current =
                    block.mPending[ref.mSlot] && block.mReleaseFrames[ref.mSlot] == ref.mFrame;
                if (current && ref.mFrame > horizon) {
                    break;
                }
                mPendingQueue.pop_front();
                if (current) {
                    block.mPending[ref.mSlot] = false;
                    --mPendingCount;
                    FreeSlot(ref.mBlock, ref.mSlot);
                }
            }
        }

        Block* Find(int16_t id, int32_t& index) {
            for (size_t i = 0; i < mBlocks.size(); ++i) {
                if (mBlocks[i]->mId == id) {
                    index = static_cast<int32_t>(i);
                    return mBlocks[i].get();
                }
            }
            return nullptr;
        }
    };
    Pool mPools[2];
};

bool SharedParameterBlocks::Create() {
    if (gpBlocks != nullptr) {
        return false;
    }
    gpBlocks = new SharedParameterBlocks();
    return true;
}

void SharedParameterBlocks::Destroy() {
    delete gpBlocks;
    gpBlocks = nullptr;
}

SharedParameterBlocks* SharedParameterBlocks::Get() {
    return gpBlocks;
}

SharedParameterBlocks::SharedParameterBlocks() : mpLocal(std::make_unique<Local>()) {}

SharedParameterBlocks::~SharedParameterBlocks() {
    for (Local::Pool& pool : mpLocal->mPools) {
        for (std::unique_ptr<Local::Block>& block : pool.mBlocks) {
            block->mpBuffer->AdjustRefCount(-1);
        }
    }
}

uint32_t SharedParameterBlocks::Hash(const void* data, uint32_t bytes) {
    uint32_t hash = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < bytes; ++i) {
        hash = hash * 16777619u ^ p[i];
    }
    return hash;
}

uint32_t SharedParameterBlocks::GetStrideWords() {
    const auto words = static_cast<uint32_t>(EffectParameterGetDesc(eEffectParameter_BufferInstance).mSize);
    return (words + 63) / 64 * 64;
}

bool SharedParameterBlocks::Acquire(SharedParameterSlot& handle, EffectParameterGroup& binder,
                                    GFXFrameContext& context, const void* data) {
    Local::Pool& pool = mpLocal->mPools[ePool_Instance];
    const uint32_t stride = GetStrideWords();
    // The handle's slot already holds these bytes: it stays taken (no release, so nothing
    // waits in the queue of released slots for it).
    if (!handle.IsEmpty() && handle.mSlot >= 0 && handle.mSlot < kSlotsPerBlock) {
        int32_t heldIndex = -1;
        Local::Block* held = pool.Find(handle.mBlock, heldIndex);
        if (held != nullptr && held->mCounts[handle.mSlot] > 0 &&
            std::memcmp(held->mData[handle.mSlot], data, kDataBytes) == 0) {
            binder.SetConstantBuffer(eEffectParameter_BufferInstance, held->mpBuffer,
                                     uint64_t{stride} * static_cast<uint32_t>(handle.mSlot));
            return true;
        }
    }
    // The frame being recorded may already bind the old slot.
    Release(ePool_Instance, handle, context.GetFrameNumber());
    // Every acquire settles the queue of slots waiting for their frames, so entries left stale
    // by slots taken up again go too, not only when new data needs a slot.
    pool.FreePending(K4GFXResource::GetSweptHorizon());
    const uint32_t words =
        static_cast<uint32_t>(EffectParameterGetDesc(eEffectParameter_BufferInstance).mSize);
    const uint32_t hash = Hash(data, kDataBytes);
    Local::Block* block = nullptr;
    int32_t slot = -1;
    // Data are identified by their bytes, not by the hash alone.
    for (auto [it, end] = pool.mMap.equal_range(hash); it != end; ++it) {
        Local::Block* candidate = pool.mBlocks[static_cast<size_t>(it->second.mBlock)].get();
        if (std::memcmp(candidate->mData[it->second.mSlot], data, kDataBytes) == 0) {
            block = candidate;
            slot = it->second.mSlot;
            break;
        }
    }
    if (block != nullptr && block->mPending[slot]) {
        // Taken up again before it was freed: its contents are still the same.
        block->mPending[slot] = false;
        --pool.mPendingCount;
    }
    if (block == nullptr) {
        int32_t index = -1;
        for (size_t i = 0; i < pool.mBlocks.size(); ++i) {
            if (pool.mBlocks[i]->mFirstFree != -1) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
        if (index < 0) {
            if (pool.mNextId == INT16_MAX) {
                return false;
            }
            auto fresh = std::make_unique<Local::Block>();
            fresh->mId = pool.mNextId++;
            for (int32_t i = 0; i < kSlotsPerBlock; ++i) {
                fresh->mNextFree[i] = i + 1 < kSlotsPerBlock ? i + 1 : -1;
            }
            fresh->mpBuffer = new K4EffectParameterBuffer();
            fresh->mpBuffer->AdjustRefCount(1);
            fresh->mpBuffer->SetSizeAndUsage(static_cast<int32_t>(kSlotsPerBlock * stride),
                                             K4EffectParameterBuffer::eUsage_Updated);
            index = static_cast<int32_t>(pool.mBlocks.size());
            pool.mBlocks.push_back(std::move(fresh));
        }
        Local::Block& target = *pool.mBlocks[static_cast<size_t>(index)];
        const int32_t free = target.mFirstFree;
        void* upload =
            context.AllocateDynamicData(target.mpBuffer, uint64_t{4} * stride * static_cast<uint32_t>(free),
                                        uint64_t{4} * words, eEffectParameter_BufferInstance);
        if (upload == nullptr) {
            return false;
        }
        std::memcpy(upload, data, std::min<uint64_t>(uint64_t{4} * words, kDataBytes));
        target.mFirstFree = target.mNextFree[free];
        target.mNextFree[free] = -1;
        target.mHashes[free] = hash;
        std::memcpy(target.mData[free], data, kDataBytes);
        pool.mMap.insert({hash, SlotRef{index, free}});
        block = &target;
        slot = free;
    }
    ++block->mCounts[slot];
    handle.mBlock = block->mId;
    handle.mSlot = static_cast<int16_t>(slot);
    binder.SetConstantBuffer(eEffectParameter_BufferInstance, block->mpBuffer,
                             uint64_t{stride} * static_cast<uint32_t>(slot));
    return true;
}

void SharedParameterBlocks::Release(int32_t poolIndex, SharedParameterSlot& handle, uint32_t lastBoundFrame) {
    const SharedParameterSlot held = handle;
    handle = SharedParameterSlot{};
    if (poolIndex < 0 || poolIndex > 1 || held.IsEmpty() || held.mSlot < 0 || held.mSlot >= kSlotsPerBlock) {
        return;
    }
    Local::Pool& pool = mpLocal->mPools[poolIndex];
    int32_t index = -1;
    Local::Block* block = pool.Find(held.mBlock, index);
    if (block == nullptr || block->mCounts[held.mSlot] <= 0) {
        return;
    }
    if (--block->mCounts[held.mSlot] > 0) {
        return;
    }
    if (lastBoundFrame <= K4GFXResource::GetSweptHorizon()) {
        pool.FreeSlot(index, held.mSlot);
        return;
    }
    // A queued frame may still bind it: new contents must not reach it before that frame ran.
    block->mPending[held.mSlot] = true;
    block->mReleaseFrames[held.mSlot] = lastBoundFrame;
    ++pool.mPendingCount;
    pool.mPendingQueue.push_back(PendingSlotRef{index, held.mSlot, lastBoundFrame});
}

int32_t SharedParameterBlocks::GetBlockCount(int32_t pool) const {
    return pool == 0 || pool == 1 ? static_cast<int32_t>(mpLocal->mPools[pool].mBlocks.size()) : 0;
}

int32_t SharedParameterBlocks::GetPendingCount(int32_t pool) const {
    return pool == 0 || pool == 1 ? mpLocal->mPools[pool].mPendingCount : 0;
}

int32_t SharedParameterBlocks::GetPendingQueueLength(int32_t pool) const {
    return pool == 0 || pool == 1 ? static_cast<int32_t>(mpLocal->mPools[pool].mPendingQueue.size()) : 0;
}

int32_t SharedParameterBlocks::GetUseCount(int32_t poolIndex, const SharedParameterSlot& slot) const {
    if (poolIndex < 0 || poolIndex > 1 || slot.IsEmpty() || slot.mSlot < 0 || slot.mSlot >= kSlotsPerBlock) {
        return 0;
    }
    int32_t index = -1;
    const Local::Block* block = mpLocal->mPools[poolIndex].Find(slot.mBlock, index);
    return block != nullptr ? block->mCounts[slot.mSlot] : 0;
}
