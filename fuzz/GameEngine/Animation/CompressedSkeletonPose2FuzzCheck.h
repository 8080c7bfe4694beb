// The checks the second compressed skeleton pose fuzz target runs on every input, shared with
// the test that replays the corpus, so that the fuzzer and the ordinary test build judge inputs
// the same way.
//
// The input is one block of the second compressed pose form. A block the value refuses must
// leave it empty; a block it keeps is evaluated through a controller at times forward, backward
// (a restart), outside its events, mirrored, additive and after a rebinding to a second
// skeleton, into poses of a skeleton made of some of its bone names. Every evaluation must end;
// out-of-bounds reads, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "Animation/UnitBoneWeights.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CompressedSkeletonPose2Fuzz {

// Up to six bone names of a kept block from bone skip on, then a joint of no bone; the first
// two mirror each other.
inline Skeleton SkeletonFor(const CompressedSkeletonPoseKeys2& value, uint32_t skip) {
    Skeleton skeleton;
    const uint8_t* data = value.GetData();
    uint16_t bones = 0;
    uint64_t valueBytes = 0;
    std::memcpy(&bones, data + 76, 2);
    std::memcpy(&valueBytes, data + 80, 8);
    for (uint32_t i = skip; i < bones && i < skip + 6; ++i) {
        uint64_t name = 0;
        std::memcpy(&name, data + 96 + valueBytes + static_cast<size_t>(i) * 8, 8);
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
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

} // namespace CompressedSkeletonPose2Fuzz

// Null when the decoder behaved; otherwise what went wrong.
inline const char* CompressedSkeletonPose2FuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    CompressedSkeletonPoseKeys2 value;
    if (!value.SetData(data, static_cast<uint32_t>(size))) {
        return value.GetSize() == 0 && value.GetData() == nullptr ? nullptr : "a refused block was kept";
    }
    GetMetaClassDescription<CSPK2Context>();
    Ptr<PlaybackController> controller(new PlaybackController());
    Skeleton first = CompressedSkeletonPose2Fuzz::SkeletonFor(value, 0);
    Skeleton second = CompressedSkeletonPose2Fuzz::SkeletonFor(value, 2);
    struct Step {
        Skeleton* mpSkeleton;
        float mTime;
        bool mbMirrored;
        bool mbAdditive;
    };
    const Step steps[] = {{&first, 0.0f, false, false},  {&first, 0.4f, false, false},
                          {&first, 90.0f, false, false}, {&first, -1.0f, false, false},
                          {&first, 0.2f, true, false},   {&first, 0.3f, true, true},
                          {&second, 0.3f, false, false}, {&second, 1e9f, false, false}};
    for (const Step& step : steps) {
        if (step.mbMirrored) {
            controller->mFlags |= PlaybackController::eControllerFlag_Mirrored;
        } else {
            controller->mFlags &= ~PlaybackController::eControllerFlag_Mirrored;
        }
        if (step.mbAdditive) {
            value.mFlags |= AnimationValueInterfaceBase::eValueFlag_Additive;
        } else {
            value.mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Additive;
        }
        SkeletonPoseScratch scratch;
        SkeletonPose pose;
        pose.Init(step.mpSkeleton);
        pose.Allocate(scratch, true);
        value.ComputeValue(&pose, controller.Get(), step.mTime, UnitBoneWeights);
    }
    controller->DeleteAllObjData();
    return nullptr;
}
