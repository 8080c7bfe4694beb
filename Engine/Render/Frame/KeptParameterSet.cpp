/*
 * Manages one block through its life: Allocate takes it from the resource manager, the arena
 * carves it up from the front, and Release retires it. Allocate overwrites mpBlock without
 * retiring it, so Release has to run first, as Rebuild does.
 */
#include "Render/Frame/KeptParameterSet.h"

#include "Render/Device/K4GFXResource.h"

#include <utility>

void* KeptParameterSet::Arena::Alloc(uint64_t size, uint64_t alignment) {
    // Only offsets are aligned here, so an alignment above the block's own could not be honoured.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kAlignment) {
        return nullptr;
    }
    // With mUsed 20 and alignment 16, start becomes 32.
    const uint64_t start = (mUsed + alignment - 1) & ~(alignment - 1);
    // Subtracting only after start is known to fit keeps the check free of wraparound.
    if (start > mCapacity || size > mCapacity - start) {
        return nullptr;
    }
    mUsed = start + size;
    return mpBlock + start;
}

KeptParameterSet::KeptParameterSet(KeptParameterSet&& other) noexcept
    : mpBlock(std::exchange(other.mpBlock, nullptr)), mSet(std::exchange(other.mSet, EffectParameterSet())),
      mRecordedFrame(std::exchange(other.mRecordedFrame, 0u)) {}

KeptParameterSet& KeptParameterSet::operator=(KeptParameterSet&& other) noexcept {
    if (this != &other) {
        Release();
        mpBlock = std::exchange(other.mpBlock, nullptr);
        mSet = std::exchange(other.mSet, EffectParameterSet());
        mRecordedFrame = std::exchange(other.mRecordedFrame, 0u);
    }
    return *this;
}

bool KeptParameterSet::Allocate(uint64_t capacity) {
    static_assert(K4GFXRetiredBlock::kAlignment >= kAlignment, "blocks align the arena");
    if (capacity == 0 || capacity > kMaxCapacity) {
        return false;
    }
    mpBlock = K4GFXResource::TakeBlock(capacity);
    return mpBlock != nullptr;
}

void* KeptParameterSet::StorageData() const {
    return mpBlock->GetData();
}

void KeptParameterSet::Release() {
    // The set's records live in the block, so both go together.
    mSet = EffectParameterSet();
    if (mpBlock != nullptr) {
        // Never recorded (frame 0): no frame reads it, and the next sweep lets it go.
        K4GFXResource::Retire(mpBlock, mRecordedFrame);
        mpBlock = nullptr;
    }
    mRecordedFrame = 0;
}
