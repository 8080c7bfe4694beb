// The checks the look-at fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Procedural_LookAt (a "look" file),
// read through the class's serialize operation. A look-at stores no member data, so whatever
// the bytes, a read must end inside the section and leave every member as it was before the
// read (the fields are set beforehand to values no file could hold). A look-at that was read is
// written, read back and written again: both writes must give the same bytes. Out-of-bounds
// accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LookAtFuzz {

inline MetaOperation SerializeOperation() {
    MetaOperation function = MetaClassDescription::GetOperationSpecialization(
        GetMetaClassDescription<Procedural_LookAt>(), MetaOperation_Serialize);
    return function != nullptr ? function : &Meta::DefaultSerialize;
}

inline int32_t Read(const Ptr<DataStream>& file, Procedural_LookAt& lookAt, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &lookAt, GetMetaClassDescription<Procedural_LookAt>(),
                                              SerializeOperation(), nullptr, failure);
}

inline std::vector<uint8_t> Write(Procedural_LookAt& lookAt) {
    return serialized_object_fuzz::WriteObject(&lookAt, GetMetaClassDescription<Procedural_LookAt>(),
                                               SerializeOperation());
}

// Fields set to values that differ from a new look-at's, so that a read that touched them shows.
inline void Mark(Procedural_LookAt& lookAt) {
    lookAt.SetHostNode(String("marked host"));
    lookAt.mTargetAgent = String("marked target");
    lookAt.mTargetNode = String("marked node");
    lookAt.mTargetOffset = Vector3(1.5f, -2.5f, 3.5f);
    lookAt.mbUsePrivateNode = false;
    lookAt.mbRotateHostNode = false;
    lookAt.mLastLRAngle = 11.0f;
    lookAt.mLastUDAngle = -12.0f;
    lookAt.mLastLRWeight = 0.25f;
    lookAt.mLastUDWeight = -0.75f;
    lookAt.mLookAtComputeStage.mVal = 2;
}

// Null when the fields still hold what Mark put in.
inline const char* CheckMarked(const Procedural_LookAt& lookAt) {
    const bool same = lookAt.mHostNode == String("marked host") &&
                      lookAt.mTargetAgent == String("marked target") &&
                      lookAt.mTargetNode == String("marked node") && lookAt.mTargetOffset.x == 1.5f &&
                      lookAt.mTargetOffset.y == -2.5f && lookAt.mTargetOffset.z == 3.5f &&
                      !lookAt.mbUsePrivateNode && !lookAt.mbRotateHostNode && lookAt.mLastLRAngle == 11.0f &&
                      lookAt.mLastUDAngle == -12.0f && lookAt.mLastLRWeight == 0.25f &&
                      lookAt.mLastUDWeight == -0.75f && lookAt.mLookAtComputeStage.mVal == 2 &&
                      lookAt.mhXAxisChore.IsEmpty() && lookAt.mhYAxisChore.IsEmpty();
    return same ? nullptr : "a read changed a look-at member";
}

} // namespace LookAtFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* LookAtFuzzCheck(const uint8_t* data, size_t size) {
    Procedural_LookAt lookAt;
    LookAtFuzz::Mark(lookAt);
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, lookAt, &LookAtFuzz::Read, result)) {
        return failure;
    }
    if (const char* changed = LookAtFuzz::CheckMarked(lookAt)) {
        return changed;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(lookAt, &LookAtFuzz::Read, &LookAtFuzz::Write);
}
