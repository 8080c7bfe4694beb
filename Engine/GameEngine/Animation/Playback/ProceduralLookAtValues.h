// The two values a playing look-at offers its host agent's mixers.
//
// Procedural_LookAt_Value: the direct rotation of the host joint. In private-node mode it is a
// joint value (kind 3) named after the private node, whose mix record receives the look
// rotation at the fade-weighted rotation contribution and no translation contribution;
// otherwise a pose value (kind 8, "SkeletonPose") that writes the host joint's bone of the pose
// (its index cached by the skeleton's serial). Inactive, it contributes nothing.
//
// Procedural_AnimatedLookAt_Value: a skeleton-pose mixer over the poses of the two axis
// animations or chores ("X Axis Chore" left-right, "Y Axis Chore" up-down), each played by a
// controller of its own under the look-at's controller and scrubbed to (weight + 1) / 2 of its
// length; the inputs blend in with the fade weight. Inactive, both axes rest at half their
// length.
//
// Ownership: the direct value belongs to its Procedural_LookAt (deleted with it; the mixers do
// not own it); the animated value belongs to the instance data of its controller (destroyed
// with it), which kills the axis controllers; its memory comes from and returns to a pool of its
// own. Threads: main thread only.
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Core/Math/Transform.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseMixer.h"

#include <cstdint>

class AnimOrChore;
class ChoreAgentInst;
class Procedural_LookAt;
class Procedural_LookAt_InstanceData;

class Procedural_LookAt_Value : public AnimatedValueInterface<Transform>, public WeakPointerID {
public:
    Procedural_LookAt_Value() = default;
    ~Procedural_LookAt_Value() override = default;

    // Transform for kind 3, SkeletonPose otherwise.
    MetaClassDescription* GetValueClassDescription() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    bool IsPoseMode() const;
    // The bone index of mJointName in skeleton, cached by its serial (-1 when absent).
    int32_t ResolveBone(Skeleton* skeleton);

    // Its serialize operation (74) writes and reads nothing.
    static void DescribeMeta(MetaClassBuilder<Procedural_LookAt_Value>& meta);

    Procedural_LookAt* mpLookAt = nullptr;
    Symbol mJointName;
    int32_t mSkeletonSerial = 0;
    int32_t mJointIndex = -1;
    // Set once the look-at has handed the value to a mixer: its kind may no longer change.
    bool mbOffered = false;
};

class Procedural_AnimatedLookAt_Value : public AnimationMixer<SkeletonPose>, public WeakPointerID {
    ENGINE_POOL_ALLOCATED(Procedural_AnimatedLookAt_Value, Procedural_AnimatedLookAt_Value::MakePool())

public:
    // The pool the values come from, "Procedural_AnimatedLookAt_Value".
    static ObjectPool& MakePool();

    Procedural_AnimatedLookAt_Value() = default;
    // Kills and releases both axis controllers; the mixer part then lets go of its entries.
    ~Procedural_AnimatedLookAt_Value() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    // A controller for one axis under the instance's controller (null for an empty axis).
    Ptr<PlaybackController> CreateAxisController(Procedural_LookAt_InstanceData& instance,
                                                 const AnimOrChore& axis);
    // Feeds the axis's poses to this mixer under controller (nothing for an empty axis or a null
    // controller).
    void AttachAxisAnimation(Procedural_LookAt_InstanceData& instance, const AnimOrChore& axis,
                             PlaybackController* controller, bool xAxis);
    // An axis controller finished: its inputs leave the mixer.
    void OnAxisControllerDone(PlaybackController* controller);

    static void DescribeMeta(MetaClassBuilder<Procedural_AnimatedLookAt_Value>& meta);

    Procedural_LookAt* mpLookAt = nullptr;
    Ptr<PlaybackController> mpXController;
    Ptr<PlaybackController> mpYController;
    ChoreAgentInst* mpXChoreAgentInst = nullptr;
    ChoreAgentInst* mpYChoreAgentInst = nullptr;

private:
    // Moves an axis to fraction of its length (a chore axis also applies its agent instance's
    // curves at that time).
    static void ScrubAxis(PlaybackController* controller, ChoreAgentInst* agentInst, float fraction);
};

ENGINE_TYPE_NAME(Procedural_LookAt_Value);
ENGINE_TYPE_NAME(Procedural_AnimatedLookAt_Value);
