// BGM_HeadTurn_Value: the skeleton-pose value through which a walking agent's walk animator
// turns its head toward where it is going: one yaw written into the "Neck" joint, weighted by
// the walk animator's head-turn weight, while the freewalk graph loops or is about to stop (or
// the weight has not yet faded out). Elsewhere it writes the identity with no contribution.
//
// Invariant: mJointIndex is the neck's index in the skeleton whose serial is mJointIndexStamp
// (-1 when it has none, or before the first pose). The value does not own the walk animator or
// the skeleton instance; the walk animator that made it outlives it.
//
// Threads: computed where the agent's poses are mixed, reading the walk animator's head-turn
// fields, which the main thread writes between frames.
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Skeleton;
class SkeletonInstance;
class WalkAnimator;

class BGM_HeadTurn_Value : public AnimatedValueInterface<Transform> {
public:
    BGM_HeadTurn_Value();
    ~BGM_HeadTurn_Value() override = default;

    // Transform for kind 3, SkeletonPose otherwise.
    MetaClassDescription* GetValueClassDescription() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }
    // out is a SkeletonPose; contribution its per-joint weights (all 1 when null).
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    // The neck's index in skeleton, looked up again when the skeleton changes; -1 when absent.
    int32_t ResolveJointIndex(const Skeleton* skeleton);

    static void DescribeMeta(MetaClassBuilder<BGM_HeadTurn_Value>& meta);

    WalkAnimator* mpWalkAnimator = nullptr;
    Symbol mJointName;
    int32_t mJointIndexStamp = 0;
    int32_t mJointIndex = -1;
    SkeletonInstance* mpSkeletonInstance = nullptr;
};
ENGINE_TYPE_NAME(BGM_HeadTurn_Value);
