// The checks the footstep bank fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a footstep module's map of sound-file
// banks (the value of its "banks" key in a property file). It is read through the map's
// description; whatever the bytes, the read must end inside the section, hold no more banks,
// sounds and material lists than the input has bytes, and leave a map that can be destroyed.
// A map that was read completely is then written, read back and written again: both writes
// must succeed and give the same bytes.
//
// Handles in the input resolve to nothing unless the caller made a handle-object cache, so no
// sound is loaded.
#pragma once

#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FootstepBankFuzz {

using BankMap = FootSteps::BankMap;

inline int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData) {
    MetaOperation function =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    return (function != nullptr ? function : &Meta::DefaultSerialize)(object, description, member, userData);
}

inline int32_t ReadBanks(const Ptr<DataStream>& file, BankMap& banks, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &banks, GetMetaClassDescription<BankMap>(), &Serialize,
                                              nullptr, failure);
}

inline std::vector<uint8_t> WriteBanks(BankMap& banks) {
    return serialized_object_fuzz::WriteObject(&banks, GetMetaClassDescription<BankMap>(), &Serialize);
}

// The readers bound every count by the bytes left, so each bank, sound and material list
// stands for at least one byte of the input.
inline bool WithinInput(const BankMap& banks, size_t size) {
    uint64_t elements = 0;
    for (const auto& entry : banks) {
        elements += 1 + uint64_t(entry.second.mSounds.GetSize());
        for (const auto& list : entry.second.mMaterialFootsteps) {
            elements += 1 + uint64_t(list.second.GetSize());
        }
    }
    return elements <= size;
}

} // namespace FootstepBankFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* FootstepBankFuzzCheck(const uint8_t* data, size_t size) {
    RegisterFootstepTypes();
    FootstepBankFuzz::BankMap banks;
    int32_t result = -1;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, banks, &FootstepBankFuzz::ReadBanks, result)) {
        return failure;
    }
    if (!FootstepBankFuzz::WithinInput(banks, size)) {
        return "more banks, sounds or lists than the input could hold";
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(banks, &FootstepBankFuzz::ReadBanks,
                                                &FootstepBankFuzz::WriteBanks);
}
