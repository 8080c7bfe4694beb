/*
 * Gives a writer fresh storage for its parameter group once a frame has recorded it, and passes
 * the storage left behind to the graphics resource code together with the last frame that recorded
 * it.
 */
#include "Render/Effects/Binding/ParameterGroupCopy.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"

#include <cstring>
#include <utility>

ParameterGroupCopy::ParameterGroupCopy(ParameterGroupCopy&& other) noexcept
    : mpBlock(std::exchange(other.mpBlock, nullptr)), mRecordedFrame(std::exchange(other.mRecordedFrame, 0u)),
      mbRecorded(std::exchange(other.mbRecorded, false)) {}

ParameterGroupCopy& ParameterGroupCopy::operator=(ParameterGroupCopy&& other) noexcept {
    if (this != &other) {
        // The block held so far is retired before the pointer is overwritten, and the exchanges
        // empty the source so that one block is never retired twice.
        Retire();
        mpBlock = std::exchange(other.mpBlock, nullptr);
        mRecordedFrame = std::exchange(other.mRecordedFrame, 0u);
        mbRecorded = std::exchange(other.mbRecorded, false);
    }
    return *this;
}

EffectParameterGroup* ParameterGroupCopy::GetGroup() const {
    return mpBlock != nullptr ? static_cast<EffectParameterGroup*>(mpBlock->GetData()) : nullptr;
}

void ParameterGroupCopy::Retire(uint32_t frame) {
    if (mpBlock != nullptr) {
        K4GFXResource::Retire(std::exchange(mpBlock, nullptr), frame);
    }
    mRecordedFrame = 0;
    mbRecorded = false;
}

bool ParameterGroupCopy::PrepareForWrite(EffectParameterGroup*& group) {
    if (group == nullptr || !mbRecorded) {
        return true;
    }
    const uint64_t bytes = uint64_t{group->GetTotalWords()} * 4;
    K4GFXRetiredBlock* fresh = K4GFXResource::TakeBlock(bytes);
    if (fresh == nullptr) {
        return false;
    }
    std::memcpy(fresh->GetData(), group, bytes);
    // Only after the memcpy, because group may point into the very block being retired.
    Retire();
    mpBlock = fresh;
    group = GetGroup();
    return true;
}
