// The checks the reverb fuzz target runs on every input, shared with the test that replays the
// corpus. The input is a whole serialized file whose object is a SoundReverbDefinition (a
// "reverb" file), read through the class's member walk; whatever the bytes, the read must end
// inside the section. Values that were read are written, read back and written again: both
// writes must give the same bytes. Out-of-bounds accesses and leaks are left to the sanitizers.
#pragma once

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Sound/SoundReverbDefinition.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoundReverbFuzz {

inline int32_t Read(const Ptr<DataStream>& file, SoundReverbDefinition& reverb, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &reverb, GetMetaClassDescription<SoundReverbDefinition>(),
                                              &Meta::DefaultSerialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(SoundReverbDefinition& reverb) {
    return serialized_object_fuzz::WriteObject(&reverb, GetMetaClassDescription<SoundReverbDefinition>(),
                                               &Meta::DefaultSerialize);
}

} // namespace SoundReverbFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* SoundReverbFuzzCheck(const uint8_t* data, size_t size) {
    SoundReverbDefinition reverb;
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, reverb, &SoundReverbFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(reverb, &SoundReverbFuzz::Read, &SoundReverbFuzz::Write);
}
