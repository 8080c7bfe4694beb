// The checks the bank wave-map fuzz target runs on every input, shared with the test that
// replays the corpus. The input is a whole serialized file whose object is a SoundBankWaveMap (a
// "bankwavemap" file), read through the class's member walk; whatever the bytes, the read must
// end inside the section. A map that was read is written, read back and written again: both
// writes must give the same bytes. Out-of-bounds accesses, leaks and huge allocations are left
// to the sanitizers.
#pragma once

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Sound/SoundBankWaveMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoundBankWaveMapFuzz {

inline int32_t Read(const Ptr<DataStream>& file, SoundBankWaveMap& map, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &map, GetMetaClassDescription<SoundBankWaveMap>(),
                                              &Meta::DefaultSerialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(SoundBankWaveMap& map) {
    return serialized_object_fuzz::WriteObject(&map, GetMetaClassDescription<SoundBankWaveMap>(),
                                               &Meta::DefaultSerialize);
}

} // namespace SoundBankWaveMapFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* SoundBankWaveMapFuzzCheck(const uint8_t* data, size_t size) {
    SoundBankWaveMap map;
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, map, &SoundBankWaveMapFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(map, &SoundBankWaveMapFuzz::Read,
                                                &SoundBankWaveMapFuzz::Write);
}
