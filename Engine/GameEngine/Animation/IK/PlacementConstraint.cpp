/*
 * Places joints in two steps: Update reads the joint's key and the IK parameters into a switch, a
 * weight, a reference and an offset, and Apply turns that stored state into new global positions
 * and rotations. The four Update methods differ in the lock modes they accept and in when they
 * capture the reference; the position pair shares one Apply, the orientation pair another. Update
 * has to run before Apply, which reads neither key nor parameters and works with what the last
 * Update left. Without a key, Update renews only the weight and keeps the rest of the state.
 */
#include "GameEngine/Animation/IK/PlacementConstraint.h"

#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

#include <algorithm>
#include <cmath>

using IKJoints::NodeOf;

namespace {

// |forearm rest - wrist rest| / |parent rest - wrist rest| for a wrist with a forearm bone.
float ForearmRatioOf(SkeletonInstance* instance, SklNodeData* joint) {
    // Measured in the rest pose, so the ratio does not depend on the current animation. With the
    // parent 30 units from the wrist and the forearm 15, it is 0.5. Joints without a usable
    // forearm get 0.
    ParticleIKNode* node = NodeOf(joint);
    if (node == nullptr || !node->Is(eIKBoneWrist) || joint->mpParent == nullptr) {
        return 0.0f;
    }
    SklNodeData* forearm = IKJoints::EntryOf(instance, node->FindForearm());
    if (forearm == nullptr) {
        return 0.0f;
    }
    const Vector3& wrist = IKJoints::RestPosition(joint);
    const float bone = (IKJoints::RestPosition(joint->mpParent) - wrist).Length();
    // Guards the division below against a parent and wrist that rest at the same point.
    if (bone <= 1e-6f) {
        return 0.0f;
    }
    return (IKJoints::RestPosition(forearm) - wrist).Length() / bone;
}

} // namespace

void PlacementConstraint::GetReferenceNodeName(Symbol& out, int32_t index) {
    if (mpSkeletonInstance == nullptr) {
        out = Symbol();
    } else if (index == -1) {
        out = Symbol("World");
    } else if (index >= 0 && index < mpSkeletonInstance->GetJointCount()) {
        out = IKJoints::NameOf(mpSkeletonInstance->GetNodeEntry(index));
    } else {
        out = Symbol("Undefined");
    }
}

// A lock weight of 0.8 under a master of 0.5 gives 0.4. The master therefore also decides whether
// a lock can freeze: at 0.5 a side weight of 1 never brings the product to the exact 1 that the
// lock Updates test for.
float PlacementConstraint::SideWeight(bool lock) const {
    ParticleIKNode* node = NodeOf(mpJoint);
    const IKParameters& parameters = Parameters();
    float weight = 0.0f;
    if (node != nullptr && node->Is(eIKBoneWrist)) {
        if (node->Is(eIKBoneLeft)) {
            weight = lock ? parameters.mLockToNodeLeftWrist : parameters.mLockToAnimLeftWrist;
        } else if (node->Is(eIKBoneRight)) {
            weight = lock ? parameters.mLockToNodeRightWrist : parameters.mLockToAnimRightWrist;
        }
    }
    return weight * parameters.mUseAnimationConstraints;
}

// Points into the instance's parameters, so the lock Updates copy what they need at once and do
// not keep the pointer.
const Transform* PlacementConstraint::SideLockTarget() const {
    ParticleIKNode* node = NodeOf(mpJoint);
    if (node == nullptr || !node->Is(eIKBoneWrist)) {
        return nullptr;
    }
    const IKParameters& parameters = Parameters();
    if (node->Is(eIKBoneLeft)) {
        return &parameters.mLockToNodeLeftWristOffset;
    }
    return node->Is(eIKBoneRight) ? &parameters.mLockToNodeRightWristOffset : nullptr;
}

int32_t PlacementConstraint::ReferenceIndexFor(int32_t value) const {
    const int32_t index = mpSolver != nullptr ? mpSolver->MapNodeName(value) : -1;
    // With 40 joints a mapped index of 57 becomes 39. Without an instance the upper bound is -1,
    // so the answer is the world whatever the solver mapped.
    const int32_t last = mpSkeletonInstance != nullptr ? mpSkeletonInstance->GetJointCount() - 1 : -1;
    // std::clamp needs its upper bound to be no less than its lower one; the max guarantees that.
    return std::clamp(index, -1, std::max(last, -1));
}

ParticleIKNode* PlacementConstraint::NodeAt(int32_t index) const {
    return mpSkeletonInstance != nullptr ? NodeOf(mpSkeletonInstance->GetNodeEntry(index)) : nullptr;
}

// --- Position ---

PositionConstraint::PositionConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* joint,
                                       int32_t referenceIndex, const Vector3& offset,
                                       ParticleIKSkeleton* solver)
    : PlacementConstraint(instance, joint), mReferenceIndex(referenceIndex), mOffset(offset),
      mForearmRatio(ForearmRatioOf(instance, joint)) {
    // Both are members of base classes, which a derived initializer list cannot set.
    mbEnabled = enabled;
    mpSolver = solver;
}

// Captures the joint's own position in each Update with the switch on, with a zero offset, so
// Apply pulls the joint back to where it stood at this call, whatever moved it in between.
void PositionAnchorConstraint::Update() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    mWeight = SideWeight(false);
    PlaceableBallTwistJointKey* key = ParticleIKSkeleton::GetPlaceableBallTwistJointKey(joint);
    if (key == nullptr) {
        return;
    }
    // Modes 0 and 1 switch the position on, while the orientation constraints take 0 and 2; mode 0
    // thus drives both, 1 the position alone and 2 the orientation alone.
    if (key->mPlacementLockToAnimConstraint__Enabled && key->mPlacementLockToAnimConstraint_LockMode <= 1) {
        mbEnabled = true;
        mReferenceIndex = joint->mIndex;
        mOffset = Vector3();
        if (mReferenceIndex != -1) {
            mReferencePosition = joint->GetGlobalPosition();
        }
    } else {
        mbEnabled = false;
        mReferencePosition = Vector3();
    }
}

// Follows the reference until the weight reaches 1, then keeps the captured position. For weights
// 0.5, 1, 0.7, 0 in successive Updates, the first two capture, the third still uses the position
// from the second, and the fourth releases the lock so that the next Update captures again.
void PositionLockConstraint::Update() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    mWeight = SideWeight(true);
    PlaceableBallTwistJointKey* key = ParticleIKSkeleton::GetPlaceableBallTwistJointKey(joint);
    if (key == nullptr) {
        return;
    }
    if (key->mPlacementLockToNodeConstraint__Enabled && key->mPlacementLockToNodeConstraint_LockMode <= 1) {
        mbEnabled = true;
        mReferenceIndex = ReferenceIndexFor(key->mPlacementLockToNodeConstraint_Node);
        // Other joints than a left or right wrist get no target here and keep the offset they
        // already had. Index and offset are renewed even while locked; only the reference position
        // is frozen.
        if (const Transform* target = SideLockTarget()) {
            mOffset = target->mTrans;
        }
        if (!mbLocked) {
            if (mReferenceIndex != -1) {
                if (ParticleIKNode* reference = NodeAt(mReferenceIndex)) {
                    mReferencePosition = reference->GetGlobalPosition();
                }
            }
            // Tested after the capture, so the Update that reaches full weight still takes a fresh
            // position before freezing it.
            mbLocked = mWeight == 1.0f;
        }
    } else {
        mbEnabled = false;
    }
    if (!mbEnabled || (mbLocked && mWeight == 0.0f)) {
        mReferencePosition = Vector3();
        mbLocked = false;
    }
}

// Moves the joint by its weight towards the target and swings the bone to match: with the target 8
// units away and a weight of 0.25 the joint moves 2 units. The parent turns but keeps its
// position.
void PositionConstraint::Apply() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    if (joint == nullptr) {
        return;
    }
    // For the world the offset is itself the target position, not a displacement from a reference.
    const Vector3 target = mReferenceIndex == -1 ? mOffset : mReferencePosition + mOffset;
    const Vector3 jointPosition = joint->GetGlobalPosition();
    const Vector3 moved = jointPosition + (target - jointPosition) * mWeight;
    ParticleIKNode* parent = NodeOf(mpJoint->mpParent);
    if (parent == nullptr) {
        joint->SetGlobalPosition(moved);
        return;
    }
    const Vector3 parentPosition = parent->GetGlobalPosition();
    // The rotation that takes the old parent-to-joint direction to the new one. Applied to parent
    // and joint alike, it keeps their relative orientation.
    const Quaternion swing = IKMath::RotationBetween(jointPosition - parentPosition, moved - parentPosition);
    const bool turnParent = parent->IsSwingJoint() && !joint->Is(eIKBoneForearm);
    const Quaternion parentRotation =
        turnParent ? IKMath::Normalized(swing * parent->GetGlobalRotation()) : Quaternion::Identity;
    const Quaternion jointRotation = IKMath::Normalized(swing * joint->GetGlobalRotation());
    ParticleIKNode* forearm = joint->Is(eIKBoneWrist) ? joint->FindForearm() : nullptr;
    // Measured from the moved wrist towards the elbow: with the wrist at x = 10, the parent at x =
    // 0 and a ratio of 0.5, the forearm goes to x = 5.
    const Vector3 forearmPosition =
        forearm != nullptr ? moved + (parentPosition - moved) * mForearmRatio : Vector3();
    // All goals were computed before this first write, so none of them depends on what turning the
    // parent does to the pose. The joint's position is written after both rotations and so has the
    // last word on where it ends up.
    if (turnParent) {
        parent->SetGlobalRotation(parentRotation);
    }
    joint->SetGlobalRotation(jointRotation);
    joint->SetGlobalPosition(moved);
    if (forearm != nullptr) {
        forearm->SetGlobalPosition(forearmPosition);
    }
}

// --- Orientation ---

OrientationConstraint::OrientationConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* joint,
                                             int32_t referenceIndex, const Quaternion& offset,
                                             ParticleIKSkeleton* solver)
    : PlacementConstraint(instance, joint), mReferenceIndex(referenceIndex), mOffsetRotation(offset) {
    mbEnabled = enabled;
    mpSolver = solver;
}

// Needs mReferenceIndex and mOffsetRotation set beforehand, since it derives from both. The half
// offset is the offset blended midway with no rotation: 90 degrees for the wrist make 45 for the
// forearm.
void OrientationConstraint::CaptureReference(ParticleIKNode* joint) {
    ParticleIKNode* forearm = joint->Is(eIKBoneWrist) ? joint->FindForearm() : nullptr;
    if (mReferenceIndex == -1) {
        if (forearm != nullptr) {
            mForearmHalfOffset = Quaternion::Nlerp(Quaternion::Identity, mOffsetRotation, 0.5f);
        }
        return;
    }
    if (ParticleIKNode* reference = NodeAt(mReferenceIndex)) {
        mReferenceRotation = reference->GetGlobalRotation();
    }
    if (forearm != nullptr) {
        // The forearm starts from its own rotation, not the reference joint's, so its half turn is
        // added to the pose it already had.
        mForearmReferenceRotation = forearm->GetGlobalRotation();
        mForearmHalfOffset = Quaternion::Nlerp(Quaternion::Identity, mOffsetRotation, 0.5f);
    }
}

void OrientationAnchorConstraint::Update() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    mWeight = SideWeight(false);
    PlaceableBallTwistJointKey* key = ParticleIKSkeleton::GetPlaceableBallTwistJointKey(joint);
    if (key == nullptr) {
        return;
    }
    const int32_t mode = key->mPlacementLockToAnimConstraint_LockMode;
    if (key->mPlacementLockToAnimConstraint__Enabled && (mode == 0 || mode == 2)) {
        mbEnabled = true;
        mReferenceIndex = joint->mIndex;
        // Must precede the capture, which halves this offset; with identity in both, wrist and
        // forearm are each pulled back to their own captured rotation.
        mOffsetRotation = Quaternion::Identity;
        CaptureReference(joint);
    } else {
        mbEnabled = false;
        mReferenceRotation = Quaternion::Identity;
    }
}

void OrientationLockConstraint::Update() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    mWeight = SideWeight(true);
    PlaceableBallTwistJointKey* key = ParticleIKSkeleton::GetPlaceableBallTwistJointKey(joint);
    if (key == nullptr) {
        return;
    }
    const int32_t mode = key->mPlacementLockToNodeConstraint_LockMode;
    if (key->mPlacementLockToNodeConstraint__Enabled && (mode == 0 || mode == 2)) {
        mbEnabled = true;
        mReferenceIndex = ReferenceIndexFor(key->mPlacementLockToNodeConstraint_Node);
        if (const Transform* target = SideLockTarget()) {
            mOffsetRotation = target->mRot;
        }
        // Freezes on the same terms as the position lock, but the forearm's rotation and half
        // offset are held along with the reference.
        if (!mbLocked) {
            CaptureReference(joint);
            mbLocked = mWeight == 1.0f;
        }
    } else {
        mbEnabled = false;
    }
    if (!mbEnabled || (mbLocked && mWeight == 0.0f)) {
        mReferenceRotation = Quaternion::Identity;
        mbLocked = false;
    }
}

void OrientationConstraint::Apply() {
    ParticleIKNode* joint = NodeOf(mpJoint);
    if (joint == nullptr) {
        return;
    }
    const Quaternion goal =
        IKMath::Normalized(mReferenceIndex == -1 ? mOffsetRotation : mOffsetRotation * mReferenceRotation);
    const Quaternion jointRotation = Quaternion::Slerp(joint->GetGlobalRotation(), goal, mWeight);
    ParticleIKNode* forearm = joint->Is(eIKBoneWrist) ? joint->FindForearm() : nullptr;
    Quaternion forearmRotation;
    if (forearm != nullptr) {
        const Quaternion forearmGoal =
            mReferenceIndex == -1 ? mForearmHalfOffset : mForearmHalfOffset * mForearmReferenceRotation;
        // Read before the wrist is written, so the forearm blends from the pose that Apply found.
        forearmRotation = Quaternion::Slerp(forearm->GetGlobalRotation(), forearmGoal, mWeight);
    }
    joint->SetGlobalRotation(jointRotation);
    if (forearm != nullptr) {
        forearm->SetGlobalRotation(forearmRotation);
    }
}
