/*
 * Slows a joint whose move since the previous frame is too fast or changes too abruptly. Update
 * copies the limits from the joint's node key. Apply measures the motion over the frame time,
 * passes it through the shared LimitRates and, when a limit was broken, rebuilds the transform
 * from the previous one. The translation class corrects the position and then turns bones to fit,
 * while the rotation class corrects one part of the turn, bend or twist, as LimitsTwist picks. The
 * limits start at -1, so nothing is limited until an Update has found a key.
 */
#include "GameEngine/Animation/IK/JointRateConstraint.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/JointAngleConstraint.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

#include <algorithm>
#include <cmath>

using IKJoints::NodeOf;
using IKMath::Normalized;

namespace {

// All the requested bits must be set, not just one of them. The null test lets callers pass a
// missing node and get false.
bool HasHistory(const ParticleIKNode* node, uint32_t bits) {
    return node != nullptr && (node->mState & bits) == bits;
}

// v scaled to length (lengths below 1e-10 divide by 1).
Vector3 ScaledTo(const Vector3& v, float length) {
    // A near-zero vector has no usable direction; dividing by 1 keeps the result finite, and a
    // zero vector stays zero.
    const float current = v.Length();
    return v * (length / (current < 1e-10f ? 1.0f : current));
}

// The shared limit: acceleration first (rebuilding the velocity from it), then velocity.
bool LimitRates(Vector3& velocity, Vector3& acceleration, float maxVelocity, float maxAcceleration, float dt,
                const Vector3* previous) {
    // Along one axis, previous 1, velocity 3 and dt 0.1 give an acceleration of 20. A limit of 10
    // rebuilds the velocity as 10 * 0.1 + 1 = 2, and a velocity limit of 1.5 then cuts it to 1.5.
    bool limited = false;
    // A limit of 0 is a real limit that allows no change; only negative values skip the test.
    if (maxAcceleration >= 0.0f && acceleration.Length() > maxAcceleration) {
        acceleration = ScaledTo(acceleration, maxAcceleration);
        velocity = acceleration * dt;
        // Without a previous velocity the joint counts as starting from rest, as it does in the
        // Acceleration methods.
        if (previous != nullptr) {
            velocity = velocity + *previous;
        }
        limited = true;
    }
    // Tested last so that it also holds for the velocity rebuilt above. The acceleration is not
    // brought into line with it; both Apply methods read only the velocity afterwards.
    if (maxVelocity >= 0.0f && velocity.Length() > maxVelocity) {
        velocity = ScaledTo(velocity, maxVelocity);
        limited = true;
    }
    return limited;
}

SklNodeData* FirstJoint(SkeletonInstance* instance) {
    return instance != nullptr ? instance->GetNodeEntry(0) : nullptr;
}

// The rotation of node since the previous frame, or the identity without history.
Quaternion MotionOf(ParticleIKNode* node) {
    if (!HasHistory(node, ParticleIKNode::eState_PreviousTransform)) {
        return Quaternion::Identity;
    }
    // The conjugate of a unit quaternion is its inverse, so this result times the previous
    // rotation gives the current one.
    return Normalized(node->GetGlobalRotation() * node->mPreviousRotation.Conjugate());
}

// The history bit of a rate kind (bend or twist) in a frame (0 world, 1 root, 2 parent).
uint32_t RateBit(bool twist, int32_t frame) {
    // The shift needs the root and parent bits to follow the world bit directly, in the order of
    // the frame numbers.
    return (twist ? ParticleIKNode::eState_PreviousTwistWorld : ParticleIKNode::eState_PreviousBendWorld)
           << frame;
}

} // namespace

// ---------------------------------------------------------------- translation

void JointTranslationConstraint::Update() {
    mWeight = Parameters().mUseAnimationConstraints;
    NodeKey* key = ParticleIKSkeleton::GetNodeKey(NodeOf(mpJoint));
    // Without a key the enabled flag and the limits keep their earlier values; only the weight has
    // been refreshed.
    if (key == nullptr) {
        return;
    }
    mbEnabled = key->mTranslationConstraint__Enabled;
    if (mbEnabled) {
        mMaxVelocity = key->mTranslationConstraint_MaxVelocity;
        mMaxAcceleration = key->mTranslationConstraint_MaxAcceleration;
        mReferenceFrame = key->mTranslationConstraint_ReferenceFrame;
    }
}

Vector3 JointTranslationConstraint::Velocity(const SklNodeData* entry) {
    ParticleIKNode* node = NodeOf(entry);
    if (!HasHistory(node, ParticleIKNode::eState_PreviousTransform) || mpSolver == nullptr) {
        return Vector3();
    }
    // This is a world-space velocity; Apply subtracts the reference joint's own to make it
    // relative.
    return (node->GetGlobalPosition() - node->mPreviousPosition) * mpSolver->GetReciprocalFrameTime();
}

SklNodeData* JointTranslationConstraint::ReferenceEntry() {
    if (mReferenceFrame == eIKFrame_Root) {
        return FirstJoint(mpSkeletonInstance);
    }
    return mReferenceFrame == eIKFrame_Parent ? mpParent : nullptr;
}

// The nodes store velocities in the world, so for the root and parent frames the reference's
// velocity is taken off here. Both nodes need the history bit, otherwise there is no previous
// value at all and out stays untouched.
bool JointTranslationConstraint::PreviousRelativeVelocity(Vector3& out) {
    ParticleIKNode* joint = NodeOf(mpJoint);
    if (!HasHistory(joint, ParticleIKNode::eState_PreviousVelocity)) {
        return false;
    }
    if (mReferenceFrame == eIKFrame_World) {
        out = joint->mPreviousVelocity;
        return true;
    }
    ParticleIKNode* reference = NodeOf(ReferenceEntry());
    if (!HasHistory(reference, ParticleIKNode::eState_PreviousVelocity)) {
        return false;
    }
    out = joint->mPreviousVelocity - reference->mPreviousVelocity;
    return true;
}

// Divides by the frame time without a test, so Apply has to reject tiny frame times and a null
// solver before calling it.
Vector3 JointTranslationConstraint::Acceleration(const Vector3& velocity) {
    const float reciprocal = mpSolver->GetReciprocalFrameTime();
    Vector3 acceleration = velocity * reciprocal;
    Vector3 previous;
    if (PreviousRelativeVelocity(previous)) {
        acceleration = acceleration - previous * reciprocal;
    }
    return acceleration;
}

void JointTranslationConstraint::AddParentVelocity(Vector3& velocity) {
    velocity = velocity + Velocity(mpParent);
}

void JointTranslationConstraint::AddRootVelocity(Vector3& velocity) {
    velocity = velocity + Velocity(FirstJoint(mpSkeletonInstance));
}

// Looks up the same previous velocity as Acceleration did, so that a rebuilt velocity starts from
// the value the acceleration was measured against.
bool JointTranslationConstraint::Limit(Vector3& velocity, Vector3& acceleration) {
    Vector3 previous;
    const bool hasPrevious = PreviousRelativeVelocity(previous);
    return LimitRates(velocity, acceleration, mMaxVelocity, mMaxAcceleration, mpSolver->GetFrameTime(),
                      hasPrevious ? &previous : nullptr);
}

void JointTranslationConstraint::Apply() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    if (mpSolver == nullptr || mpSolver->GetFrameTime() < 1e-6f ||
        !HasHistory(joint, ParticleIKNode::eState_PreviousTransform)) {
        return;
    }
    const float dt = mpSolver->GetFrameTime();
    // The velocity is made relative to the reference frame before limiting and turned back into a
    // world velocity afterwards. The two branches must stay in step, or the joint would lose or
    // gain the reference's motion.
    Vector3 velocity = Velocity(mpJoint);
    if (mReferenceFrame == eIKFrame_Root) {
        velocity = velocity - Velocity(FirstJoint(mpSkeletonInstance));
    } else if (mReferenceFrame == eIKFrame_Parent) {
        velocity = velocity - Velocity(mpParent);
    }
    Vector3 acceleration = Acceleration(velocity);
    if (!Limit(velocity, acceleration)) {
        return;
    }
    if (mReferenceFrame == eIKFrame_Root) {
        AddRootVelocity(velocity);
    } else if (mReferenceFrame == eIKFrame_Parent) {
        AddParentVelocity(velocity);
    }
    const Vector3 position = joint->GetGlobalPosition();
    // The target is the previous position moved on at the limited velocity, and mBlend sets how
    // far to go towards it. From 0 to 10 with a limited velocity of 60 and dt 0.1 the target is 6;
    // a blend of 0.5 gives 10 + (6 - 10) * 0.5 = 8.
    const Vector3 moved = position + ((joint->mPreviousPosition + velocity * dt) - position) * mBlend;
    ParticleIKNode* parent = NodeOf(mpParent);
    ParticleIKNode* child = NodeOf(mpChild);
    // A forearm joint never turns its parent, though its own rotation still follows the swing
    // below.
    const bool turnParent = parent != nullptr && parent->IsSwingJoint() && !joint->Is(eIKBoneForearm);
    Quaternion parentRotation;
    Quaternion jointRotation = joint->GetGlobalRotation();
    if (parent != nullptr) {
        const Vector3 pivot = parent->GetGlobalPosition();
        // The turn about the parent's position that carries the old direction to the joint onto
        // the new one.
        const Quaternion swing = IKMath::RotationBetween(position - pivot, moved - pivot);
        if (turnParent) {
            parentRotation = Normalized(swing * parent->GetGlobalRotation());
        }
        jointRotation = Normalized(swing * joint->GetGlobalRotation());
    }
    // This replaces the swing taken from the parent: a swing joint with a child is turned so that
    // its bone points from the new position to where the child is now.
    if (joint->IsSwingJoint() && child != nullptr) {
        const Vector3 end = child->GetGlobalPosition();
        jointRotation =
            Normalized(IKMath::RotationBetween(end - position, end - moved) * joint->GetGlobalRotation());
    }
    // All the new values were worked out from the unchanged pose above, so no write can disturb a
    // later calculation. The joint is written after its parent, so its own values are the last
    // ones set.
    if (turnParent) {
        parent->SetGlobalRotation(parentRotation);
    }
    joint->SetGlobalRotation(jointRotation);
    joint->SetGlobalPosition(moved);
}

// ---------------------------------------------------------------- rotation

void JointRotationConstraint::TakeLimits(bool enabled, float velocity, float acceleration, int32_t frame) {
    // Negative limits pass through unscaled as the mark for "off"; others go from degrees to
    // radians, so 180 becomes about 3.14.
    mbEnabled = enabled;
    mMaxAngularVelocity = velocity < 0.0f ? velocity : velocity * kRadiansPerDegree;
    mMaxAngularAcceleration = acceleration < 0.0f ? acceleration : acceleration * kRadiansPerDegree;
    mReferenceFrame = frame;
}

void BallJointRotationConstraint::Update() {
    mWeight = Parameters().mUseAnimationConstraints;
    ParticleIKNode* node = NodeOf(mpJoint);
    if (node == nullptr) {
        return;
    }
    // The root has its own key type, and its bend is always measured in the world rather than in a
    // frame read from the key.
    if (node->Is(eIKBoneRoot)) {
        if (RootKey* key = ParticleIKSkeleton::GetRootKey(node)) {
            TakeLimits(key->mRotationConstraint__Enabled, key->mRotationConstraint_MaxBendAngularVelocity,
                       key->mRotationConstraint_MaxBendAngularAcceleration, eIKFrame_World);
        }
        return;
    }
    // The kinds of bone use different key classes, but all of them share this base with the bend
    // limits. The first matching test wins, and a node that matches none keeps its earlier limits.
    JointKeyRotationRates* key = nullptr;
    if (node->Is(eIKBoneShoulder | eIKBoneLeg)) {
        key = ParticleIKSkeleton::GetBallJointKey(node);
    } else if (node->Is(eIKBoneHead | eIKBonePelvis | eIKBoneArm)) {
        key = ParticleIKSkeleton::GetBallTwistJointKey(node);
    } else if (node->Is(eIKBoneNeck | eIKBoneNeck2 | eIKBoneSpine4 | eIKBoneSpine)) {
        key = ParticleIKSkeleton::GetLinkedBallTwistJointKey(node);
    } else if (node->Is(eIKBoneWrist | eIKBoneForearm | eIKBoneAnkle)) {
        key = ParticleIKSkeleton::GetPlaceableBallTwistJointKey(node);
    }
    if (key != nullptr) {
        TakeLimits(key->mRotationConstraint__Enabled, key->mRotationConstraint_MaxBendAngularVelocity,
                   key->mRotationConstraint_MaxBendAngularAcceleration,
                   key->mRotationConstraint_ReferenceFrame);
    }
}

void HingeJointRotationConstraint::Update() {
    mWeight = Parameters().mUseAnimationConstraints;
    if (HingeJointKey* key = ParticleIKSkeleton::GetHingeJointKey(NodeOf(mpJoint))) {
        TakeLimits(key->mRotationConstraint__Enabled, key->mRotationConstraint_MaxBendAngularVelocity,
                   key->mRotationConstraint_MaxBendAngularAcceleration,
                   key->mRotationConstraint_ReferenceFrame);
    }
}

void TwistJointRotationConstraint::Update() {
    mWeight = Parameters().mUseAnimationConstraints;
    ParticleIKNode* node = NodeOf(mpJoint);
    if (node == nullptr) {
        return;
    }
    // Shoulder and leg bones are in none of these groups, so they take no twist limits here.
    TwistingJointKeyMembers* key = nullptr;
    float share = 1.0f;
    if (node->Is(eIKBoneHead | eIKBonePelvis | eIKBoneArm)) {
        key = ParticleIKSkeleton::GetBallTwistJointKey(node);
    } else if (node->Is(eIKBoneWrist | eIKBoneAnkle | eIKBoneForearm)) {
        key = ParticleIKSkeleton::GetPlaceableBallTwistJointKey(node);
        // A forearm bone takes half its wrist's limits.
        share = node->Is(eIKBoneForearm) ? 0.5f : 1.0f;
    } else if (node->Is(eIKBoneNeck | eIKBoneNeck2 | eIKBoneSpine4 | eIKBoneSpine)) {
        key = ParticleIKSkeleton::GetLinkedBallTwistJointKey(node);
    }
    if (key != nullptr) {
        const float velocity = key->mRotationConstraint_MaxTwistAngularVelocity;
        const float acceleration = key->mRotationConstraint_MaxTwistAngularAcceleration;
        // The share is applied in degrees, before TakeLimits converts: a wrist limit of 90 gives a
        // forearm 45, about 0.785 radians. Negative limits are not scaled.
        TakeLimits(key->mRotationConstraint__Enabled, velocity < 0.0f ? velocity : velocity * share,
                   acceleration < 0.0f ? acceleration : acceleration * share,
                   key->mRotationConstraint_ReferenceFrame);
    }
}

void JointRotationConstraint::SplitMotion(Quaternion& swing, Quaternion& twist) {
    ParticleIKNode* joint = NodeOf(mpJoint);
    Quaternion motion = MotionOf(joint);
    if (mReferenceFrame == eIKFrame_Root || mReferenceFrame == eIKFrame_Parent) {
        ParticleIKNode* reference =
            NodeOf(mReferenceFrame == eIKFrame_Root ? FirstJoint(mpSkeletonInstance) : mpParent);
        if (!HasHistory(joint, ParticleIKNode::eState_PreviousTransform) ||
            !HasHistory(reference, ParticleIKNode::eState_PreviousTransform)) {
            // If either node lacks the previous transform, no relative motion can be formed and
            // the joint counts as not having turned.
            motion = Quaternion::Identity;
        } else {
            // Both rotations are taken against the reference at their own moment, and motion is
            // the turn that leads from before to now.
            const Quaternion now = joint->GetGlobalRotation() * reference->GetGlobalRotation().Conjugate();
            const Quaternion before = joint->mPreviousRotation * reference->mPreviousRotation.Conjugate();
            motion = Normalized(now * before.Conjugate());
        }
    }
    const Vector3 d = JointAngleConstraint::BoneDirection(mpJoint, mpParent);
    IKMath::SwingTwist(motion, d, swing, twist);
}

bool JointRotationConstraint::PreviousRate(Vector3& out) const {
    ParticleIKNode* joint = NodeOf(mpJoint);
    // The frame serves as both a shift and an array index, so it is held to 0..2; a value of 5
    // would read the parent entry. Unlike the stored velocities, the rates are kept per frame and
    // need no subtraction here.
    const int32_t frame = std::clamp(mReferenceFrame, 0, 2);
    if (!HasHistory(joint, RateBit(LimitsTwist(), frame))) {
        return false;
    }
    out = LimitsTwist() ? joint->mPreviousTwistRate[frame] : joint->mPreviousBendRate[frame];
    return true;
}

Vector3 JointRotationConstraint::Acceleration(const Vector3& rate) {
    const float reciprocal = mpSolver->GetReciprocalFrameTime();
    Vector3 previous;
    if (PreviousRate(previous)) {
        return (rate - previous) * reciprocal;
    }
    return rate * reciprocal;
}

bool JointRotationConstraint::Limit(Vector3& rate, Vector3& acceleration) {
    Vector3 previous;
    const bool hasPrevious = PreviousRate(previous);
    return LimitRates(rate, acceleration, mMaxAngularVelocity, mMaxAngularAcceleration,
                      mpSolver->GetFrameTime(), hasPrevious ? &previous : nullptr);
}

void JointRotationConstraint::AddRootRate(Vector3& rate) {
    // Adds the whole turn of the first joint, not just its bend or twist. Without history the
    // motion is the identity and contributes no rate.
    rate = rate + MotionOf(NodeOf(FirstJoint(mpSkeletonInstance)))
                      .ToScaledRotationVector(mpSolver->GetReciprocalFrameTime());
}

void JointRotationConstraint::AddParentRate(Vector3& rate) {
    rate = rate + MotionOf(NodeOf(mpParent)).ToScaledRotationVector(mpSolver->GetReciprocalFrameTime());
}

Quaternion JointRotationConstraint::Integrate(const Quaternion& other, const Vector3& rate) {
    ParticleIKNode* joint = NodeOf(mpJoint);
    // Undoes the scaling by the reciprocal frame time: a rate of 2 radians per second over 0.05
    // seconds is a step of 0.1 radians.
    const Quaternion step = Quaternion::FromRotationVector(rate * mpSolver->GetFrameTime());
    return Normalized((other * step) * joint->mPreviousRotation);
}

void JointRotationConstraint::Apply() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    // The frame time is tested before anything uses its reciprocal, and Integrate needs the
    // previous rotation that the history bit vouches for.
    if (mpSolver == nullptr || mpSolver->GetFrameTime() < 1e-6f ||
        !HasHistory(joint, ParticleIKNode::eState_PreviousTransform)) {
        return;
    }
    Quaternion swing;
    Quaternion twist;
    SplitMotion(swing, twist);
    const bool limitsTwist = LimitsTwist();
    Vector3 rate = (limitsTwist ? twist : swing).ToScaledRotationVector(mpSolver->GetReciprocalFrameTime());
    Vector3 acceleration = Acceleration(rate);
    if (!Limit(rate, acceleration)) {
        return;
    }
    if (mReferenceFrame == eIKFrame_Root) {
        AddRootRate(rate);
    } else if (mReferenceFrame == eIKFrame_Parent) {
        AddParentRate(rate);
    }
    // The part that is not limited goes in as it was measured; only the limited part is rebuilt
    // from the rate. The position is not written.
    joint->SetGlobalRotation(Integrate(limitsTwist ? swing : twist, rate));
}
