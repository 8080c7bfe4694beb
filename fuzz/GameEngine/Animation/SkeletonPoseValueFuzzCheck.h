// The checks the skeleton pose track fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a SkeletonPoseValue (a pose track as
// animations store it). It is read through the class's serialize operation; a track that was
// read must hold one transform and one tangent mode per bone in every sample, a failed read
// leaves no bones and no samples. A track that was read is evaluated at a few times (before,
// inside and after its keys, mirrored and not) into a pose of a small skeleton that has some of
// its bones, then written, read back and written again: both writes must give the same bytes.
// Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "Animation/UnitBoneWeights.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SkeletonPoseValueFuzz {

inline int32_t Read(const Ptr<DataStream>& file, SkeletonPoseValue& value, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &value, GetMetaClassDescription<SkeletonPoseValue>(),
                                              &SkeletonPoseValue::MetaOp_Serialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(SkeletonPoseValue& value) {
    return serialized_object_fuzz::WriteObject(&value, GetMetaClassDescription<SkeletonPoseValue>(),
                                               &SkeletonPoseValue::MetaOp_Serialize);
}

// A skeleton of the track's first bones (up to five) plus one it does not name; the first
// two mirror each other.
inline Skeleton SkeletonFor(const SkeletonPoseValue& value) {
    Skeleton skeleton;
    for (int32_t i = 0; i < value.GetBones().GetSize() && i < 5; ++i) {
        Skeleton::Entry entry;
        entry.mJointName = value.GetBones()[i].mName;
        skeleton.mEntries.Push(entry);
    }
    Skeleton::Entry extra;
    extra.mJointName = Symbol("fuzz-only-joint");
    skeleton.mEntries.Push(extra);
    if (skeleton.mEntries.GetSize() >= 2) {
        skeleton.mEntries[0].mMirrorBoneIndex = 1;
        skeleton.mEntries[1].mMirrorBoneIndex = 0;
    }
    return skeleton;
}

} // namespace SkeletonPoseValueFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* SkeletonPoseValueFuzzCheck(const uint8_t* data, size_t size) {
    SkeletonPoseValue value;
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, value, &SkeletonPoseValueFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return value.GetBones().IsEmpty() && value.GetSamples().IsEmpty() ? nullptr
                                                                          : "a failed read kept data";
    }
    for (const SkeletonPoseValue::Sample& sample : value.GetSamples()) {
        if (sample.mValues.GetSize() != value.GetBones().GetSize() ||
            sample.mTangents.GetSize() != value.GetBones().GetSize()) {
            return "a sample of another size than the bones was kept";
        }
    }
    Skeleton skeleton = SkeletonPoseValueFuzz::SkeletonFor(value);
    const DCArray<SkeletonPoseValue::Sample>& samples = value.GetSamples();
    const float lastTime = samples.IsEmpty() ? 0.0f : samples[samples.GetSize() - 1].mTime;
    for (const float time : {-1.0f, 0.0f, 0.37f, lastTime * 0.5f, lastTime, lastTime + 1.0f}) {
        SkeletonPoseScratch scratch;
        SkeletonPose pose;
        pose.Init(&skeleton);
        pose.Allocate(scratch, true);
        value.ComputeValue(&pose, nullptr, time, UnitBoneWeights);
    }
    return serialized_object_fuzz::CheckRewrite(value, &SkeletonPoseValueFuzz::Read,
                                                &SkeletonPoseValueFuzz::Write);
}
