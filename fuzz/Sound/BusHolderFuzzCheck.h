// The checks the bus-resource fuzz target runs on every input, shared with the test that
// replays the corpus. The input is a whole serialized file whose object is a
// SoundBusSystem::BusHolder (an "audiobus" file), read through the class's member walk, nested
// bus descriptions, name patterns and the assignment map included; whatever the bytes, the
// read must end inside the section. A holder that was read is written, read back and written
// again: both writes must give the same bytes. Out-of-bounds accesses, leaks, deep recursion
// and huge allocations are left to the sanitizers.
#pragma once

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Sound/BusDescription.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BusHolderFuzz {

inline int32_t Read(const Ptr<DataStream>& file, SoundBusSystem::BusHolder& holder, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &holder,
                                              GetMetaClassDescription<SoundBusSystem::BusHolder>(),
                                              &Meta::DefaultSerialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(SoundBusSystem::BusHolder& holder) {
    return serialized_object_fuzz::WriteObject(&holder, GetMetaClassDescription<SoundBusSystem::BusHolder>(),
                                               &Meta::DefaultSerialize);
}

} // namespace BusHolderFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* BusHolderFuzzCheck(const uint8_t* data, size_t size) {
    SoundBusSystem::BusHolder holder;
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, holder, &BusHolderFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(holder, &BusHolderFuzz::Read, &BusHolderFuzz::Write);
}
