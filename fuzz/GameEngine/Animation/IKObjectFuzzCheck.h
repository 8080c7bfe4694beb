// The checks the IK-object fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The first byte of an input chooses the class (its value modulo 4: InverseKinematics,
// InverseKinematicsAttach, ParticleInverseKinematics, AnimationConstraintParameters); the rest is
// a whole serialized file holding one object of that class, read through the class's serialize
// operation. The read must end inside the section; the two classes that store nothing must keep
// their values whatever the bytes; an object that was read is written, read back and written
// again, and both writes must give the same bytes. Out-of-bounds accesses, leaks and huge
// allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"
#include "GameEngine/Animation/IK/InverseKinematics.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace IKObjectFuzz {

template <typename T>
MetaOperation SerializeOperation() {
    MetaOperation function = MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<T>(),
                                                                              MetaOperation_Serialize);
    return function != nullptr ? function : &Meta::DefaultSerialize;
}

template <typename T>
int32_t Read(const Ptr<DataStream>& file, T& object, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &object, GetMetaClassDescription<T>(),
                                              SerializeOperation<T>(), nullptr, failure);
}

template <typename T>
std::vector<uint8_t> Write(T& object) {
    return serialized_object_fuzz::WriteObject(&object, GetMetaClassDescription<T>(),
                                               SerializeOperation<T>());
}

// Values no file can set on the classes that store nothing of their own.
inline void Mark(InverseKinematicsAttach& attach) {
    attach.mChainJoint = Symbol("marked joint");
    attach.mAttachAgent = Symbol("marked agent");
    attach.mAttachNode = Symbol("marked node");
    attach.mChainLength = 7;
}
inline void Mark(ParticleInverseKinematics& particle) {
    particle.mAnimation.mLength = 3.5f;
}
inline void Mark(InverseKinematics&) {}
inline void Mark(AnimationConstraintParameters&) {}

inline bool IsMarked(const InverseKinematicsAttach& attach) {
    return attach.mChainJoint == Symbol("marked joint") && attach.mAttachAgent == Symbol("marked agent") &&
           attach.mAttachNode == Symbol("marked node") && attach.mChainLength == 7;
}
inline bool IsMarked(const ParticleInverseKinematics& particle) {
    return particle.mAnimation.mLength == 3.5f && particle.mAnimation.mValues.GetSize() == 0;
}
inline bool IsMarked(const InverseKinematics&) {
    return true;
}
inline bool IsMarked(const AnimationConstraintParameters& parameters) {
    return parameters.GetAgent() == nullptr; // the agent pointer is never stored
}

template <typename T>
const char* Check(const uint8_t* data, size_t size) {
    T object;
    Mark(object);
    int32_t result = 0;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, object, &Read<T>, result)) {
        return failure;
    }
    if (!IsMarked(object)) {
        return "a read changed what the class does not store";
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(object, &Read<T>, &Write<T>);
}

} // namespace IKObjectFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* IKObjectFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 4) {
    case 0:
        return IKObjectFuzz::Check<InverseKinematics>(file, length);
    case 1:
        return IKObjectFuzz::Check<InverseKinematicsAttach>(file, length);
    case 2:
        return IKObjectFuzz::Check<ParticleInverseKinematics>(file, length);
    default:
        return IKObjectFuzz::Check<AnimationConstraintParameters>(file, length);
    }
}
