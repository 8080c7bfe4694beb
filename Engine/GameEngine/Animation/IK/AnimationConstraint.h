// AnimationConstraint: the base of every IK constraint. Once per solve the solver calls Update on
// every constraint (which decides mbEnabled and mWeight for the frame and caches what Apply
// needs) and then Apply on those enabled with a weight above 0; Apply changes the pose only
// through the IK nodes' setters, reading the current global transforms, so each constraint sees
// the corrections of those applied before it.
//
// Constraints name joints by their skeleton-instance entries (SklNodeData); IKJoints gives what
// an entry leads to: its IK node (stored in the entry by the solver), parent entry, rest
// transform in model space, animated scene node and name.
//
// Lifetime: made for one skeleton instance by the constraint set-up and owned by its IK
// skeleton; entries, nodes and keys are not owned. Threads: main thread only, inside the solve.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/IK/IKParameters.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"

class SkeletonInstance;

namespace IKJoints {

inline ParticleIKNode* NodeOf(const SklNodeData* entry) {
    return entry != nullptr ? static_cast<ParticleIKNode*>(entry->mpIKData) : nullptr;
}
// The entry of node in instance, or null.
SklNodeData* EntryOf(SkeletonInstance* instance, const ParticleIKNode* node);
inline const Vector3& RestPosition(const SklNodeData* entry) {
    return entry->mRestXform.mTrans;
}
inline const Quaternion& RestRotation(const SklNodeData* entry) {
    return entry->mRestXform.mRot;
}
// The global transform of the entry's scene node as the animation left it (made current).
Transform AnimatedGlobal(const SklNodeData* entry);
// The joint's name (its scene node's name), or the empty symbol.
Symbol NameOf(const SklNodeData* entry);

} // namespace IKJoints

class AnimationConstraint {
public:
    explicit AnimationConstraint(SkeletonInstance* instance) : mpSkeletonInstance(instance) {}
    AnimationConstraint(const AnimationConstraint&) = delete;
    AnimationConstraint& operator=(const AnimationConstraint&) = delete;
    virtual ~AnimationConstraint() = default;

    virtual void Update() {}
    virtual void Apply() {}

    bool mbEnabled = false;
    float mWeight = 0.0f;
    SkeletonInstance* mpSkeletonInstance = nullptr;

protected:
    // The instance's IK parameters (an all-zero block without an instance).
    const IKParameters& Parameters() const;
};
