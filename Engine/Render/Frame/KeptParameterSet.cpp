#include "Render/Frame/KeptParameterSet.h"

#include "Render/Device/K4GFXResource.h"

#include <utility>

void* KeptParameterSet::Arena::Alloc(uint64_t size, uint64_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kAlignment) {
        return nullptr;
    }
    const uint64_t start = (mUsed + alignment - 1) & ~(alignment - 1);
    if (start > mCapacity || size > mCapacity - start) {
        return nullptr;
    }
    mUsed = start + size;
    return mpBlock + start;
}

KeptParameterSet::KeptParameterSet(KeptParameterSet&& other) noexcept
    : mpBlock(other.mpBlock), mSet(other.mSet), mRecordedFrame(other.mRecordedFrame) {
    other.mpBlock = nullptr;
    other.mSet = EffectParameterSet();
    other.mRecordedFrame = 0;
}

KeptParameterSet& KeptParameterSet::operator=(KeptParameterSet&& other) noexcept {
    if (this != &other) {
        Release();
        mpBlock = other.mpBlock;
        other.mpBlock = nullptr;
        mSet = other.mSet;
        mRecordedFrame = other.mRecordedFrame;
        other.mSet = EffectParameterSet();
        other.mRecordedFrame = 0;
    }
    return *this;
}

bool KeptParameterSet::Allocate(uint64_t capacity) {
    static_assert(K4GFXRetiredBlock::kAlignment >= kAlignment, "blocks align the arena");
    if (capacity == 0 || capacity > kAlignment * 0xFFFF) {
        return false;
    }
    mpBlock = K4GFXResource::TakeBlock(capacity);
    return mpBlock != nullptr;
}

void* KeptParameterSet::StorageData() const {
    return mpBlock->GetData();
}

void KeptParameterSet::Release() {
    mSet = EffectParameterSet();
    if (mpBlock != nullptr) {
        // Never recorded (frame 0): no frame reads it, and the next sweep lets it go.
        K4GFXResource::Retire(mpBlock, mRecordedFrame);
        mpBlock = nullptr;
    }
    mRecordedFrame = 0;
}
