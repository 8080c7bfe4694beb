// The checks the eyes fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a ProceduralEyes (an "eyes" file), read
// through the class's serialize operation. The eyes store nothing, so whatever the bytes, a read
// must end inside the section and leave the eyes as they were: their settings (set beforehand
// to values no file could hold), the three values with their names, weights and owner, and the
// length. Eyes that were read are written, read back and written again: both writes must give
// the same bytes. Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/Playback/ProceduralEyes.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EyesFuzz {

inline MetaOperation SerializeOperation() {
    MetaOperation function = MetaClassDescription::GetOperationSpecialization(
        GetMetaClassDescription<ProceduralEyes>(), MetaOperation_Serialize);
    return function != nullptr ? function : &Meta::DefaultSerialize;
}

inline int32_t Read(const Ptr<DataStream>& file, ProceduralEyes& eyes, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &eyes, GetMetaClassDescription<ProceduralEyes>(),
                                              SerializeOperation(), nullptr, failure);
}

inline std::vector<uint8_t> Write(ProceduralEyes& eyes) {
    return serialized_object_fuzz::WriteObject(&eyes, GetMetaClassDescription<ProceduralEyes>(),
                                               SerializeOperation());
}

// Settings that differ from new eyes', so that a read that touched them shows.
inline void Mark(ProceduralEyes& eyes) {
    eyes.mThirdValueWeight = 0.75f;
    eyes.mMaxHorizontalAngle = 1.25f;
    eyes.mMaxUpAngle = -2.5f;
    eyes.mMaxDownAngle = 3.5f;
    eyes.mpThirdValue->mFixedWeight = 0.5f;
}

// Null when the eyes still hold what Mark put in and their three values.
inline const char* CheckMarked(const ProceduralEyes& eyes) {
    if (eyes.mThirdValueWeight != 0.75f || eyes.mMaxHorizontalAngle != 1.25f || eyes.mMaxUpAngle != -2.5f ||
        eyes.mMaxDownAngle != 3.5f || eyes.mLength != 1.0f) {
        return "a read changed a setting of the eyes";
    }
    const Procedural_Eyes_Value* values[] = {eyes.mpFirstValue, eyes.mpSecondValue, eyes.mpThirdValue};
    const char* names[] = {ProceduralEyes::kFirstValueName, ProceduralEyes::kSecondValueName,
                           ProceduralEyes::kThirdValueName};
    if (eyes.mValues.GetSize() != 3) {
        return "a read changed the value list of the eyes";
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (values[i] == nullptr || eyes.mValues[i].Get() != values[i] || values[i]->mpEyes != &eyes ||
            values[i]->mName != Symbol(names[i])) {
            return "a read changed a value of the eyes";
        }
    }
    return eyes.mpThirdValue->mFixedWeight == 0.5f ? nullptr : "a read changed the third value's weight";
}

} // namespace EyesFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* EyesFuzzCheck(const uint8_t* data, size_t size) {
    ProceduralEyes eyes;
    if (eyes.mpThirdValue == nullptr) {
        return nullptr; // no memory for the values: nothing to read into
    }
    EyesFuzz::Mark(eyes);
    int32_t result = 0;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, eyes, &EyesFuzz::Read, result)) {
        return failure;
    }
    if (const char* changed = EyesFuzz::CheckMarked(eyes)) {
        return changed;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(eyes, &EyesFuzz::Read, &EyesFuzz::Write);
}
