/*
 * Binds a render object's own material instance, then gives it parameter memory.
 * SetUpOwnedMaterialInstance comes first, since GiveOwnedMaterialStorage takes the section sizes
 * from the compiled data that set-up leaves in the instance. Every call of the latter replaces
 * both the group's storage and the constant buffer and points the instance at the new ones.
 */
#include "GameEngine/Render/Materials/OwnedMaterialStorage.h"

#include "GameEngine/Render/K4MaterialInstance.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Frame/RenderConfig.h"

#include <climits>
#include <utility>

K4MaterialInstance* SetUpOwnedMaterialInstance(std::unique_ptr<K4MaterialInstance>& instance,
                                               RenderObjectInterface* owner,
                                               const Handle<PropertySet>& ownerProperties,
                                               const Handle<PropertySet>& material, int32_t domain) {
    // Owner and material matter only on creation: a later call with different ones leaves an
    // existing instance as it was.
    if (!instance) {
        instance = std::make_unique<K4MaterialInstance>();
        instance->SetOwner(owner, ownerProperties);
        instance->SetBaseMaterial(material);
    }
    K4MaterialSetupRequest request;
    request.mQualityLevel = RenderConfig::GetQualityLevel();
    request.mVariantBit = 1;
    request.mDomain = domain;
    // A failed set-up is tolerated while the instance is still bound.
    if (!instance->Setup(request) && !instance->IsBound()) {
        return nullptr;
    }
    return instance->GetCompiledData() != nullptr ? instance.get() : nullptr;
}

void GiveOwnedMaterialStorage(K4MaterialInstance& instance, BinaryBuffer& storage,
                              Ptr<K4EffectParameterBuffer>& buffer, uint32_t lastDrawnFrame) {
    const K4MaterialCompiledData* compiled = instance.GetCompiledData();
    // The instance refused larger sections at set-up, so the sum stays small.
    uint64_t offsets[K4MaterialCompiledData::kBufferCount] = {};
    uint64_t words = 0;
    for (int32_t b = 0; b < K4MaterialCompiledData::kBufferCount; ++b) {
        offsets[b] = words;
        // Rounds up to a multiple of 64: a first section of 70 words takes 128, so the second
        // starts at 128; an empty one takes nothing.
        words += compiled != nullptr
                     ? (uint64_t{compiled->mParameterBufferScalarSize[b]} + 63u) & ~uint64_t{63}
                     : 0;
    }
    if (buffer) {
        buffer->SetLastUsedFrame(lastDrawnFrame);
    }
    // Cleared even if no new buffer follows, so the caller never keeps the old sections.
    buffer = nullptr;
    if (words > 0 && words <= static_cast<uint64_t>(INT32_MAX / 4)) {
        auto* made = new K4EffectParameterBuffer();
        made->SetSizeAndUsage(static_cast<int32_t>(words), K4EffectParameterBuffer::eUsage_Updated);
        buffer = made;
    }
    // Must precede the allocation below, which builds the new group in the same storage variable.
    if (storage.GetData() != nullptr) {
        K4GFXResource::RetireValue(std::move(storage), lastDrawnFrame);
    }
    EffectParameterGroup* group =
        EffectParameterGroup::AllocateInBuffer(storage, instance.GetParameterMask());
    // Null results are passed on too, so the instance drops its pointers into the replaced
    // storage.
    instance.SetParameterGroup(group);
    instance.SetConstantSections(buffer.Get(), offsets);
    if (group != nullptr && buffer) {
        const int32_t ids[K4MaterialCompiledData::kBufferCount] = {
            K4MaterialInstance::kParamBufferMaterialBase, K4MaterialInstance::kParamBufferMaterialMain};
        for (int32_t b = 0; b < K4MaterialCompiledData::kBufferCount; ++b) {
            if (instance.GetParameterMask().IsSet(ids[b])) {
                group->SetConstantBuffer(ids[b], buffer.Get(), offsets[b]);
            }
        }
    }
}
