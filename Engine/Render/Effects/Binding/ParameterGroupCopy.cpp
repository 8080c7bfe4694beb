#include "Render/Effects/Binding/ParameterGroupCopy.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"

#include <cstring>
#include <utility>

ParameterGroupCopy::ParameterGroupCopy(ParameterGroupCopy&& other) noexcept
    : mpBlock(std::exchange(other.mpBlock, nullptr)) {}

ParameterGroupCopy& ParameterGroupCopy::operator=(ParameterGroupCopy&& other) noexcept {
    if (this != &other) {
        Retire(0);
        mpBlock = std::exchange(other.mpBlock, nullptr);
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
}

bool CopyParameterGroupForWrite(EffectParameterGroup*& group, ParameterGroupCopy& copy,
                                uint32_t recordedFrame) {
    const uint64_t bytes = uint64_t{group->GetTotalWords()} * 4;
    K4GFXRetiredBlock* fresh = K4GFXResource::TakeBlock(bytes);
    if (fresh == nullptr) {
        return false;
    }
    std::memcpy(fresh->GetData(), group, bytes);
    copy.Retire(recordedFrame);
    copy.mpBlock = fresh;
    group = copy.GetGroup();
    return true;
}
