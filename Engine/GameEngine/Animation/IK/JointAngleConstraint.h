// Joint-angle constraints keep a joint's rotation, measured relative to its parent and to the
// rest pose, inside its node key's limits, pulling a violating joint back towards the nearest
// limit by the constraint weight. The bend family limits the swing of the bone away from its
// rest direction: the pivot with an elliptic cone, the ball with a circular cone, the hinge with
// a one-axis range (fingers turn in place; elbows and knees move along the circle that keeps
// both bones' lengths). The twist constraint limits the rotation about the bone. The linked
// constraints are not limits: they copy, delayed by an echo and scaled by a strength, the bend
// or twist of a source joint onto their joint.
//
// The measures (rest delta, relative bend, bone direction, swing-twist split) are members of
// JointAngleConstraint so tests and the rate limits measure the way Apply does.
//
// Invariant: every division is guarded (squared lengths below 1e-20, divisors below 1e-6), so
// degenerate poses give identity rotations or the stated fallback axes, never NaN.
// Lifetime and threads: as AnimationConstraint. The linked constraints keep a ring of at most
// 128 samples between solves.
#pragma once

#include "GameEngine/Animation/IK/AnimationConstraint.h"

#include <cstdint>
#include <vector>

// A measured angle and the angle to correct it to, about an axis.
class ConstrainedAngle {
public:
    ConstrainedAngle() = default;
    virtual ~ConstrainedAngle() = default;

    Vector3 mAxis;
    float mAngle = 0.0f;
    float mConstrainedAngle = 0.0f;
};

class JointAngleConstraint : public AnimationConstraint {
public:
    JointAngleConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* parent,
                         SklNodeData* child, float factor)
        : AnimationConstraint(instance), mpJoint(joint), mpParent(parent), mpChild(child), mFactor(factor) {}

    // True when the joint violates its limit; then sets angle's constrained angle.
    virtual bool Constrain(ConstrainedAngle& angle, float weight) = 0;

    // --- Measures ---
    // entry's global rotation times the conjugate of its rest rotation (identity for null).
    static Quaternion RestDelta(const SklNodeData* entry);
    // normalise(rest delta(joint) * conjugate(rest delta(parent))).
    static Quaternion RelativeBend(const SklNodeData* joint, const SklNodeData* parent);
    // The direction of joint's bone towards other (see the .cpp for the head and neck form).
    static Vector3 BoneDirection(const SklNodeData* joint, const SklNodeData* other);
    // The twist of joint about its bone, signed by referenceAxis.
    static ConstrainedAngle MeasureTwist(const Vector3& referenceAxis, const SklNodeData* joint,
                                         const SklNodeData* parent, const SklNodeData* child);

    SklNodeData* mpJoint;
    SklNodeData* mpParent;
    SklNodeData* mpChild;
    float mFactor;

protected:
    ParticleIKNode* Joint() const { return IKJoints::NodeOf(mpJoint); }
    // The angle weight of the parameters times the master weight.
    float AngleWeight() const;
    bool IsNeck() const;
};

class BendJointAngleConstraint : public JointAngleConstraint {
public:
    using JointAngleConstraint::JointAngleConstraint;

    // out = the joint's rotation with its bend replaced by angle about axis.
    virtual void RotateGlobal(Quaternion& out, const Vector3& axis, float angle);
    // out = where the child goes when the joint bends by angle about axis.
    virtual void ChildPosition(Vector3& out, const Vector3& axis, float angle);
    virtual void JointRotationForPosition(Quaternion& out, const Vector3& position, float angle);
    // out = e's rotation turned so that it keeps facing the joint when the joint moves to x.
    virtual void SwingTowards(Quaternion& out, ParticleIKNode* e, const Vector3& x);
    virtual void WriteLimb(const Vector3& x, const Quaternion& jointRotation,
                           const Quaternion& parentRotation, const Quaternion& childRotation);
    virtual void WriteJoint(const Quaternion& jointRotation, const Vector3& childPosition);
    // The turn of the bone away from where the parent's motion alone carries it.
    Quaternion BendFrame();
};

class PivotJointAngleConstraint : public BendJointAngleConstraint {
public:
    using BendJointAngleConstraint::BendJointAngleConstraint;
    void Update() override;
    void Apply() override;
    bool Constrain(ConstrainedAngle& angle, float weight) override;

    float mMinHorizontal = 0.0f;
    float mMaxHorizontal = 0.0f;
    float mMinVertical = 0.0f;
    float mMaxVertical = 0.0f;
    Vector3 mReferenceAxis{0.0f, 0.0f, 1.0f};
};

// Neck bookkeeping shared by the ball and twist constraints: the state machine and the stored
// angles of the neck's auxiliary children.
struct NeckChildren {
    // 0 idle, 1 correcting (first frame), 2 correcting, 3 released.
    int32_t mNeckState = 0;
    float mLastNeckAngle = 0.0f;
    std::vector<float> mChildAngles;

    void Advance() { mNeckState = (mNeckState == 0 || mNeckState == 3) ? 1 : 2; }
    void StepBack() { mNeckState = (mNeckState == 1 || mNeckState == 2) ? 3 : 0; }
    // The share of the correction the children follow this frame.
    float Blend(const ConstrainedAngle& angle) const;
};

class BallJointAngleConstraint : public BendJointAngleConstraint, public NeckChildren {
public:
    using BendJointAngleConstraint::BendJointAngleConstraint;
    void Update() override;
    void Apply() override;
    bool Constrain(ConstrainedAngle& angle, float weight) override;
    virtual void AdjustNeckChildren(const ConstrainedAngle& angle);

    float mMaxBend = 0.0f;
};

class HingeJointAngleConstraint : public BendJointAngleConstraint {
public:
    using BendJointAngleConstraint::BendJointAngleConstraint;
    void Update() override;
    void Apply() override;
    bool Constrain(ConstrainedAngle& angle, float weight) override;
    virtual void Measure(ConstrainedAngle& angle);
    virtual bool IsPastMin(float x, float forbidden) const;
    virtual bool IsPastMax(float x, float forbidden) const;
    virtual void TurnToMin(float x, const Vector3& axis);
    virtual void TurnToMax(float x, const Vector3& axis);

    float mMinBend = 0.0f;
    float mMaxBend = 0.0f;
    Vector3 mHingeAxis{1.0f, 0.0f, 0.0f};
    float mRestOffset = 0.0f;

private:
    bool IsDigit() const;
    // The point the elbow or knee moves to for the target angle.
    Vector3 HingePosition(const ConstrainedAngle& angle);
    void MoveElbowSibling();
    void KeepUpperBoneBand();
};

class TwistJointAngleConstraint : public JointAngleConstraint, public NeckChildren {
public:
    using JointAngleConstraint::JointAngleConstraint;
    void Update() override;
    void Apply() override;
    bool Constrain(ConstrainedAngle& angle, float weight) override;
    virtual void AdjustNeckChildren(const ConstrainedAngle& angle);

    float mMinTwist = 0.0f;
    float mMaxTwist = 0.0f;
    Vector3 mReferenceAxis{0.0f, 0.0f, 1.0f};
};

// The echo constraints: a ring of time-stamped samples of the source's motion relative to the
// joint, replayed echo-delay milliseconds later.
class LinkedJointAngleConstraint : public AnimationConstraint {
public:
    static constexpr int32_t kRingSize = 128;

    LinkedJointAngleConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* child,
                               SklNodeData* source)
        : AnimationConstraint(instance), mpJoint(joint), mpChild(child), mpSource(source) {}

    // The millisecond stamp of this solve and the frame of the scene's last reset (-1: none).
    void SetTimeStamp(uint64_t milliseconds, int32_t sceneResetFrame) {
        mTimeStamp = milliseconds;
        mSceneResetFrame = sceneResetFrame;
    }
    int32_t GetSampleCount() const { return mCount; }
    // The frame the ring was last re-based in (the set-up's frame, so only a later reset counts).
    void SetLastRebaseFrame(int32_t frame) { mLastRebaseFrame = frame; }

    SklNodeData* mpJoint;
    SklNodeData* mpChild;
    SklNodeData* mpSource;
    float mStrength = 0.0f;
    float mEchoDelay = 0.0f; // milliseconds
    uint64_t mTimeStamp = 0;

protected:
    float LinkedWeight() const;
    // Ring positions: the oldest sample is at mHead, the i-th after it at (mHead + i) % size.
    int32_t At(int32_t i) const { return (mHead + i) % kRingSize; }
    // Adds a slot at the new end (overwriting the oldest when full) and returns it.
    int32_t PushSlot();
    void DropOldest();
    // Whether the scene was reset since the last re-base (and marks this frame re-based).
    bool TakeRebase();
    // Adds the sample taken at `now` (an empty ring first gets a copy stamped echo-delay earlier,
    // so the echo starts from the current pose) and drops the samples the echo has passed.
    template <class T>
    void PushSample(T* values, const T& value, uint64_t now);
    // Whether the ring reaches echo-delay back from `now`. If so, *t is the echo's place between
    // the two oldest samples (never negative), or -1 when it falls on the oldest one alone.
    bool EchoPlace(uint64_t now, float* t) const;
    // Writes the joint's global rotation, keeping its child's global rotation.
    void WriteKeepingChild(const Quaternion& jointRotation);

    uint64_t mTimes[kRingSize] = {};
    int32_t mHead = 0;
    int32_t mCount = 0;
    int32_t mLastRebaseFrame = -1;
    int32_t mSceneResetFrame = -1;
};

class LinkedBendJointAngleConstraint : public LinkedJointAngleConstraint {
public:
    LinkedBendJointAngleConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* child,
                                   SklNodeData* source, const Quaternion& ownRestRelation,
                                   const Quaternion& sourceRestRelation)
        : LinkedJointAngleConstraint(instance, joint, child, source), mOwnRestRelation(ownRestRelation),
          mSourceRestRelation(sourceRestRelation) {}
    void Update() override;
    void Apply() override;

    Quaternion mOwnRestRelation;
    Quaternion mSourceRestRelation;

private:
    Quaternion Sample();
    Quaternion mRotations[kRingSize];
};

class LinkedTwistJointAngleConstraint : public LinkedJointAngleConstraint {
public:
    LinkedTwistJointAngleConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* child,
                                    SklNodeData* source, const Vector3& ownAxis, const Vector3& sourceAxis)
        : LinkedJointAngleConstraint(instance, joint, child, source), mOwnAxis(ownAxis),
          mSourceAxis(sourceAxis) {}
    void Update() override;
    void Apply() override;

    Vector3 mOwnAxis;
    Vector3 mSourceAxis;

private:
    float Sample();
    float mAngles[kRingSize] = {};
};
