// The checks the chore fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Chore (a "chore" file, embedded chores
// and walk paths included). It is read through the class's serialize operation; whatever the
// bytes, the read must end inside the section, and whatever it made must be destroyable. A chore
// that was read must keep its counts equal to its arrays and hold no more resources and agents
// than the input's bytes could; its lookups and its length must answer. It is then written,
// read back and written again: both writes must give the same bytes. Out-of-bounds accesses,
// leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ChoreFuzz {

inline int32_t Read(const Ptr<DataStream>& file, Chore& chore, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &chore, GetMetaClassDescription<Chore>(),
                                              &Chore::MetaSerialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(Chore& chore) {
    return serialized_object_fuzz::WriteObject(&chore, GetMetaClassDescription<Chore>(),
                                               &Chore::MetaSerialize);
}

// Null when the invariants of a chore that was read hold.
inline const char* CheckLoaded(Chore& chore, size_t inputSize) {
    if (chore.mNumResources != chore.GetNumResources() || chore.mNumAgents != chore.GetNumAgents()) {
        return "a count differs from its array";
    }
    if (static_cast<uint64_t>(chore.GetNumResources() + chore.GetNumAgents()) * 8u > inputSize) {
        return "more resources and agents were kept than the input holds";
    }
    for (int32_t index = 0; index < chore.GetNumAgents(); ++index) {
        if (chore.GetAgent(index)->mpChore != &chore) {
            return "an agent does not know its chore";
        }
    }
    for (int32_t index = 0; index < chore.GetNumResources(); ++index) {
        if (chore.GetResource(index)->mpChore != &chore) {
            return "a resource does not know its chore";
        }
    }
    chore.GetMasterCut();
    chore.ComputeLength();
    chore.FindOwnAgentIndex();
    return nullptr;
}

// Whether the chore holds, in a control animation or an embedded animation or chore, a value
// without a writer (read from shared key data): such a chore must fail to write.
inline bool HoldsValueWithoutWriter(const Animation& animation) {
    for (const Ptr<AnimationValueInterfaceBase>& value : animation.mValues) {
        if (value.Get() != nullptr && !value->CanWriteSelf()) {
            return true;
        }
    }
    return false;
}
inline bool HoldsValueWithoutWriter(Chore& chore, int32_t depth = 0) {
    if (depth > 16) {
        return false;
    }
    for (int32_t index = 0; index < chore.GetNumResources(); ++index) {
        ChoreResource* resource = chore.GetResource(index);
        if (HoldsValueWithoutWriter(resource->mControlAnimation)) {
            return true;
        }
        HandleObjectInfo* info = resource->mhObject.GetHandleObjectInfo();
        void* object = info != nullptr ? info->GetObjectPointer() : nullptr;
        if (!resource->mbEmbedded || object == nullptr) {
            continue;
        }
        MetaClassDescription* type = resource->mhObject.GetTypeDescription();
        if (type == GetMetaClassDescription<Animation>() &&
            HoldsValueWithoutWriter(*static_cast<Animation*>(object))) {
            return true;
        }
        if (type == GetMetaClassDescription<Chore>() &&
            HoldsValueWithoutWriter(*static_cast<Chore*>(object), depth + 1)) {
            return true;
        }
    }
    Chore* cut = chore.GetMasterCut();
    return cut != nullptr && cut != &chore && HoldsValueWithoutWriter(*cut, depth + 1);
}

} // namespace ChoreFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* ChoreFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    int32_t result = 0;
    {
        Chore chore;
        if (const char* failure =
                serialized_object_fuzz::ReadInput(data, size, chore, &ChoreFuzz::Read, result)) {
            return failure;
        }
        if (result != MetaOpResult_Succeed) {
            return nullptr; // a failed read only has to be destroyable
        }
        if (const char* broken = ChoreFuzz::CheckLoaded(chore, size)) {
            return broken;
        }
        if (ChoreFuzz::HoldsValueWithoutWriter(chore)) {
            return ChoreFuzz::Write(chore).empty() ? nullptr : "a value without a writer was written";
        }
        return serialized_object_fuzz::CheckRewrite(chore, &ChoreFuzz::Read, &ChoreFuzz::Write);
    }
}
