// The checks the skeleton fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Skeleton (an "skl" file). It is read
// through the class's serialize operation; whatever the bytes, the read must end inside the
// section, and a skeleton that was read must keep the loaded invariants: at most the joint limit,
// parents below the entry count without loops, mirrors -1 or in range; a failed read leaves no
// joints. A skeleton that was read has its derived data and group index computed (every walk
// must end), then is written, read back and written again: both writes must give the same bytes.
// Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SkeletonFuzz {

inline int32_t Read(const Ptr<DataStream>& file, Skeleton& skeleton, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &skeleton, GetMetaClassDescription<Skeleton>(),
                                              &Skeleton::MetaOp_Serialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(Skeleton& skeleton) {
    return serialized_object_fuzz::WriteObject(&skeleton, GetMetaClassDescription<Skeleton>(),
                                               &Skeleton::MetaOp_Serialize);
}

// Null when the loaded invariants hold.
inline const char* CheckLoaded(const Skeleton& skeleton) {
    const int32_t count = skeleton.mEntries.GetSize();
    if (count > Skeleton::kMaxJoints) {
        return "more joints than the limit were kept";
    }
    for (int32_t i = 0; i < count; ++i) {
        const Skeleton::Entry& entry = skeleton.mEntries[i];
        if (entry.mParentIndex >= count || entry.mMirrorBoneIndex < -1 || entry.mMirrorBoneIndex >= count) {
            return "a joint index out of range was kept";
        }
        int32_t parent = entry.mParentIndex;
        for (int32_t steps = 0; parent >= 0; ++steps) {
            if (steps >= count) {
                return "a parent loop was kept";
            }
            parent = skeleton.mEntries[parent].mParentIndex;
        }
    }
    return nullptr;
}

} // namespace SkeletonFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* SkeletonFuzzCheck(const uint8_t* data, size_t size) {
    Skeleton skeleton;
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, skeleton, &SkeletonFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return skeleton.mEntries.IsEmpty() ? nullptr : "a failed read kept joints";
    }
    if (const char* broken = SkeletonFuzz::CheckLoaded(skeleton)) {
        return broken;
    }
    skeleton.ComputeDerivedData();
    skeleton.BuildGroupMembers();
    return serialized_object_fuzz::CheckRewrite(skeleton, &SkeletonFuzz::Read, &SkeletonFuzz::Write);
}
