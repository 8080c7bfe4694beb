#include "Render/Frame/KeptParameterSet.h"

#include "Render/Device/K4GFXResource.h"

#include <new>
#include <utility>

void* KeptParameterSet::Arena::Alloc(uint64_t size, uint64_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > alignof(Block)) {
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
    : mpStorage(std::move(other.mpStorage)), mSet(other.mSet), mRecordedFrame(other.mRecordedFrame) {
    other.mSet = EffectParameterSet();
    other.mRecordedFrame = 0;
}

KeptParameterSet& KeptParameterSet::operator=(KeptParameterSet&& other) noexcept {
    if (this != &other) {
        Release();
        mpStorage = std::move(other.mpStorage);
        mSet = other.mSet;
        mRecordedFrame = other.mRecordedFrame;
        other.mSet = EffectParameterSet();
        other.mRecordedFrame = 0;
    }
    return *this;
}

bool KeptParameterSet::Allocate(uint64_t capacity) {
    const uint64_t blocks = (capacity + sizeof(Block) - 1) / sizeof(Block);
    if (blocks == 0 || blocks > 0xFFFF) {
        return false;
    }
    mpStorage.reset(new (std::nothrow) Block[blocks]);
    return mpStorage != nullptr;
}

void KeptParameterSet::Release() {
    mSet = EffectParameterSet();
    if (mpStorage != nullptr) {
        // Never recorded: no frame reads it, and the sweep lets it go at once.
        K4GFXResource::RetireValue(std::move(mpStorage), mRecordedFrame);
        mpStorage.reset();
    }
    mRecordedFrame = 0;
}
