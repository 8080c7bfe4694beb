// Placement constraints pull a wrist towards a target position (PositionConstraint) or
// orientation (OrientationConstraint). An anchor holds the joint where the animation put it at
// the start of the solve; a lock holds it relative to another joint (or to the world) and
// freezes that reference in the Update where its weight reaches exactly 1, until the weight
// drops to exactly 0 or the key switches the lock off. Switches come from the joint's
// PlaceableBallTwistJointKey, weights and lock targets from the instance's IK parameters; only
// wrists get a weight above 0.
//
// A wrist's forearm bone (a sibling under the elbow) follows: a moved wrist drags it along the
// bone at the rest ratio, a turned wrist turns it halfway.
//
// Lifetime and threads: as AnimationConstraint.
#pragma once

#include "GameEngine/Animation/IK/AnimationConstraint.h"

class ParticleIKSkeleton;

class PlacementConstraint : public AnimationConstraint {
public:
    PlacementConstraint(SkeletonInstance* instance, SklNodeData* joint)
        : AnimationConstraint(instance), mpJoint(joint) {}

    // The name of the joint a reference index stands for: "World" for -1, the joint's name for
    // an index within the instance, "Undefined" otherwise; empty without an instance.
    virtual void GetReferenceNodeName(Symbol& out, int32_t index);
    virtual SklNodeData* GetJointEntry() { return mpJoint; }

protected:
    // The side's anchor (lock = false) or lock weight for a wrist, else 0, times the master.
    float SideWeight(bool lock) const;
    // The side's lock target of a wrist; null for other joints.
    const Transform* SideLockTarget() const;
    // The joint index for a placement-node value, clamped to -1 .. joint count - 1.
    int32_t ReferenceIndexFor(int32_t value) const;
    ParticleIKNode* NodeAt(int32_t index) const;

    SklNodeData* mpJoint;
    ParticleIKSkeleton* mpSolver = nullptr;
};

class PositionConstraint : public PlacementConstraint {
public:
    PositionConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* joint, int32_t referenceIndex,
                       const Vector3& offset, ParticleIKSkeleton* solver = nullptr);
    void Apply() override;

    int32_t mReferenceIndex;
    Vector3 mReferencePosition;
    Vector3 mOffset;
    float mForearmRatio = 0.0f;
};

class PositionAnchorConstraint : public PositionConstraint {
public:
    using PositionConstraint::PositionConstraint;
    void Update() override;
};

class PositionLockConstraint : public PositionConstraint {
public:
    using PositionConstraint::PositionConstraint;
    void Update() override;

    bool mbLocked = false;
};

class OrientationConstraint : public PlacementConstraint {
public:
    OrientationConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* joint,
                          int32_t referenceIndex, const Quaternion& offset,
                          ParticleIKSkeleton* solver = nullptr);
    void Apply() override;

    int32_t mReferenceIndex;
    Quaternion mReferenceRotation;
    Quaternion mOffsetRotation;
    Quaternion mForearmReferenceRotation;
    Quaternion mForearmHalfOffset;

protected:
    // Captures the reference (unless it is the world) and the forearm's, with the half offset.
    void CaptureReference(ParticleIKNode* joint);
};

class OrientationAnchorConstraint : public OrientationConstraint {
public:
    using OrientationConstraint::OrientationConstraint;
    void Update() override;
};

class OrientationLockConstraint : public OrientationConstraint {
public:
    using OrientationConstraint::OrientationConstraint;
    void Update() override;

    bool mbLocked = false;
};
