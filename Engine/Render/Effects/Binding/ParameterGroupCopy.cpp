#include "Render/Effects/Binding/ParameterGroupCopy.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include <utility>

bool CopyParameterGroupForWrite(EffectParameterGroup*& group, BinaryBuffer& copy, uint32_t recordedFrame) {
    BinaryBuffer fresh;
    const auto bytes = static_cast<int32_t>(group->GetTotalWords() * 4);
    if (!fresh.SetData(bytes, group, 16)) {
        return false;
    }
    BinaryBuffer old = std::move(copy);
    copy = std::move(fresh);
    group = static_cast<EffectParameterGroup*>(copy.GetData());
    if (old.GetData() != nullptr) {
        K4GFXResource::RetireValue(std::move(old), recordedFrame);
    }
    return true;
}
