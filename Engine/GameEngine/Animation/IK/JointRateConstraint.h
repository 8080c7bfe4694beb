// Rate limits: how fast a joint may move from one solved frame to the next.
// JointTranslationConstraint limits the linear velocity and acceleration of the joint's
// position; BallJointRotationConstraint and HingeJointRotationConstraint the angular velocity and
// acceleration of its bend (swing about the bone), TwistJointRotationConstraint those of its
// twist. Motion is measured in the world, relative to the skeleton's first joint or relative to
// the parent, as the node key's reference frame says. The previous frame's transforms and rates
// are the solver's history in the IK nodes; these constraints only read them.
//
// Invariant: Apply does nothing without history (node state 0x10) or with a frame time below
// 1e-6; negative limits switch their test off; a frame that breaks no limit writes nothing.
// Lifetime and threads: as AnimationConstraint.
#pragma once

#include "GameEngine/Animation/IK/AnimationConstraint.h"

class ParticleIKSkeleton;

class JointTranslationConstraint : public AnimationConstraint {
public:
    JointTranslationConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* parent,
                               SklNodeData* child, ParticleIKSkeleton* solver)
        : AnimationConstraint(instance), mpJoint(joint), mpParent(parent), mpChild(child), mpSolver(solver) {}

    void Update() override;
    void Apply() override;
    // (position - previous position) / dt of entry's node; zero without history.
    virtual Vector3 Velocity(const SklNodeData* entry);
    virtual Vector3 Acceleration(const Vector3& velocity);
    // The reference joint of the frame (the first joint or the parent), or null for the world.
    virtual SklNodeData* ReferenceEntry();
    virtual void AddParentVelocity(Vector3& velocity);
    virtual void AddRootVelocity(Vector3& velocity);
    // Applies the acceleration and velocity limits; false when neither was broken.
    virtual bool Limit(Vector3& velocity, Vector3& acceleration);

    SklNodeData* mpJoint;
    SklNodeData* mpParent;
    SklNodeData* mpChild;
    ParticleIKSkeleton* mpSolver;
    float mMaxVelocity = -1.0f;
    float mMaxAcceleration = -1.0f;
    int32_t mReferenceFrame = 0;
    float mBlend = 1.0f;

private:
    // The previous velocity of the joint in the frame, when the history has it.
    bool PreviousRelativeVelocity(Vector3& out);
};

class JointRotationConstraint : public AnimationConstraint {
public:
    JointRotationConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* parent,
                            SklNodeData* child, ParticleIKSkeleton* solver)
        : AnimationConstraint(instance), mpJoint(joint), mpParent(parent), mpChild(child), mpSolver(solver) {}

    void Apply() override;
    virtual void AddRootRate(Vector3& rate);
    virtual void AddParentRate(Vector3& rate);
    // The joint's rotation since the previous frame in the reference frame, split about its bone
    // into swing and twist.
    virtual void SplitMotion(Quaternion& swing, Quaternion& twist);
    virtual Vector3 Acceleration(const Vector3& rate);
    virtual bool Limit(Vector3& rate, Vector3& acceleration);
    // The new global rotation: normalise(other part * exp(rate dt) * previous rotation).
    virtual Quaternion Integrate(const Quaternion& other, const Vector3& rate);

    SklNodeData* mpJoint;
    SklNodeData* mpParent;
    SklNodeData* mpChild;
    ParticleIKSkeleton* mpSolver;
    float mMaxAngularVelocity = -1.0f;     // radians per second
    float mMaxAngularAcceleration = -1.0f; // radians per second squared
    int32_t mReferenceFrame = 0;

protected:
    // Whether this class limits the twist (else the bend).
    virtual bool LimitsTwist() const { return false; }
    // Reads the limits of a key in degrees.
    void TakeLimits(bool enabled, float velocity, float acceleration, int32_t frame);
    // The previous rate of the limited part in the frame, when the history has it.
    bool PreviousRate(Vector3& out) const;
};

class BendJointRotationConstraint : public JointRotationConstraint {
public:
    using JointRotationConstraint::JointRotationConstraint;
};

class BallJointRotationConstraint : public BendJointRotationConstraint {
public:
    using BendJointRotationConstraint::BendJointRotationConstraint;
    void Update() override;
};

class HingeJointRotationConstraint : public BendJointRotationConstraint {
public:
    using BendJointRotationConstraint::BendJointRotationConstraint;
    void Update() override;

    Vector3 mHingeAxis{1.0f, 0.0f, 0.0f};
};

class TwistJointRotationConstraint : public JointRotationConstraint {
public:
    using JointRotationConstraint::JointRotationConstraint;
    void Update() override;

protected:
    bool LimitsTwist() const override { return true; }
};
