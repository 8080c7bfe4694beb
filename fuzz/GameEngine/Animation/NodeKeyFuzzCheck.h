// The checks the node-key fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The first byte of an input chooses the key class (its value modulo 7: the six joint keys, then
// RootKey); the rest is a whole serialized file holding one key of that class, read through the
// class's serialize operation. The read must end inside the section; a key that was read is
// written, read back and written again, and both writes must give the same bytes. Out-of-bounds
// accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/IK/NodeKey.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NodeKeyFuzz {

template <typename Key>
MetaOperation SerializeOperation() {
    MetaOperation function = MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<Key>(),
                                                                              MetaOperation_Serialize);
    return function != nullptr ? function : &Meta::DefaultSerialize;
}

template <typename Key>
int32_t Read(const Ptr<DataStream>& file, Key& key, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &key, GetMetaClassDescription<Key>(),
                                              SerializeOperation<Key>(), nullptr, failure);
}

template <typename Key>
std::vector<uint8_t> Write(Key& key) {
    return serialized_object_fuzz::WriteObject(&key, GetMetaClassDescription<Key>(),
                                               SerializeOperation<Key>());
}

template <typename Key>
const char* Check(const uint8_t* data, size_t size) {
    Key key;
    int32_t result = 0;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, key, &Read<Key>, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(key, &Read<Key>, &Write<Key>);
}

} // namespace NodeKeyFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* NodeKeyFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 7) {
    case 0:
        return NodeKeyFuzz::Check<PivotJointKey>(file, length);
    case 1:
        return NodeKeyFuzz::Check<BallJointKey>(file, length);
    case 2:
        return NodeKeyFuzz::Check<HingeJointKey>(file, length);
    case 3:
        return NodeKeyFuzz::Check<BallTwistJointKey>(file, length);
    case 4:
        return NodeKeyFuzz::Check<PlaceableBallTwistJointKey>(file, length);
    case 5:
        return NodeKeyFuzz::Check<LinkedBallTwistJointKey>(file, length);
    default:
        return NodeKeyFuzz::Check<RootKey>(file, length);
    }
}
