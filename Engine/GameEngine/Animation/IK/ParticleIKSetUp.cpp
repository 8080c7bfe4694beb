// The constraint set-up of ParticleIKSkeleton: which constraints each joint gets, from its bone
// class and the class of its node key, in which group and in which order.
#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/IK/BoneLengthConstraint.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/JointAngleConstraint.h"
#include "GameEngine/Animation/IK/JointRateConstraint.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/IK/PlacementConstraint.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"

#include <algorithm>
#include <cmath>

using IKJoints::NodeOf;
using IKJoints::RestPosition;
using IKMath::NormalizeGuarded;

namespace {

// Joint groupings by bone-class bits.
constexpr uint32_t kSetUpTrunk = 0x7F0;
constexpr uint32_t kSetUpLimb = 0x7F800;
// Finger and thumb joints. Both read a HingeJointKey and go to group 3, but their hinge axes are
// derived differently.
constexpr uint32_t kSetUpHand = eIKBoneFinger | eIKBoneThumb;
// Joints that take a LinkedBallTwistJointKey. They are also the candidates for the head echoes
// made by BuildLinkedConstraints.
constexpr uint32_t kSetUpSpineChain = eIKBoneNeck2 | eIKBoneNeck | eIKBoneSpine4 | eIKBoneSpine;
constexpr uint32_t kSetUpBallTwist = eIKBoneHead | eIKBonePelvis | eIKBoneArm;
// Where a builder hands a child to a constraint, these joints pass null instead of their
// classified descendant.
constexpr uint32_t kSetUpEndJoints = eIKBoneWrist | eIKBoneForearm | eIKBoneAnkle;
constexpr uint32_t kSetUpHeadPelvis = eIKBoneHead | eIKBonePelvis;
// Passed to the angle constraints of elbows and knees; fingers and thumbs get 1.0 in the same
// place.
constexpr float kSetUpHingeFactor = 0.8f;
// Milliseconds in one frame at 30 frames per second: an echo delay of 3 in the key becomes about
// 100 ms.
constexpr float kSetUpEchoFramesToMs = 33.333332f;

// A missing entry counts as unrotated, so callers can pass the parent of a topmost joint without
// testing it first.
Quaternion RestRotationOf(const SklNodeData* entry) {
    return entry != nullptr ? IKJoints::RestRotation(entry) : Quaternion::Identity;
}

// Bend of the joint in the rest pose, in radians. With a child it is the angle between the
// incoming and the outgoing bone, so a straight joint gives 0. Without a child the joint's rest
// rotation relative to its parent stands in. A missing joint or parent gives 0.
float RestBendAngle(const SklNodeData* j, const SklNodeData* p, const SklNodeData* c) {
    if (j == nullptr || p == nullptr) {
        return 0.0f;
    }
    if (c != nullptr) {
        // Both directions run down the chain (parent to joint, joint to child): aligned bones have
        // dot 1 and angle 0, a right angle has dot 0 and angle 1.571.
        const float dot = Vector3::Dot(NormalizeGuarded(RestPosition(c) - RestPosition(j)),
                                       NormalizeGuarded(RestPosition(j) - RestPosition(p)));
        // Rounding can push the dot of two unit vectors slightly past 1, where acos returns NaN;
        // the clamp prevents that.
        return std::acos(std::clamp(dot, -1.0f, 1.0f));
    }
    const Quaternion relation = RestRotationOf(j) * RestRotationOf(p).Conjugate();
    // The w of a unit quaternion is the cosine of half the angle, hence the doubling: w = 0.7071
    // gives about 1.571 radians.
    return 2.0f * std::acos(std::clamp(relation.w, -1.0f, 1.0f));
}

// Perpendicular to Forward and to the straight line from the parent to the child. The elbow's own
// position is not used, so the axis does not depend on the rest pose being bent, as a cross
// product of the two bones would.
Vector3 ElbowHingeAxis(const SklNodeData* p, const SklNodeData* c) {
    if (p == nullptr || c == nullptr) {
        return Vector3();
    }
    return NormalizeGuarded(
        Vector3::Cross(NormalizeGuarded(RestPosition(c) - RestPosition(p)), Vector3::Forward));
}

// The operands are in the opposite order to ElbowHingeAxis. Swapping them negates the axis and
// with it the sense in which the bend limits are measured.
Vector3 ThumbHingeAxis(const SklNodeData* j, const SklNodeData* p) {
    if (j == nullptr || p == nullptr) {
        return Vector3();
    }
    return NormalizeGuarded(
        Vector3::Cross(Vector3::Forward, NormalizeGuarded(RestPosition(j) - RestPosition(p))));
}

// Direction of the bone about which twist is measured. A swing joint with a child uses the bone
// leading to that child; other cases use the bone arriving from the parent. Callers pass a null
// child to force the second form.
Vector3 TwistReferenceAxis(const SklNodeData* j, const SklNodeData* p, const SklNodeData* c) {
    ParticleIKNode* node = NodeOf(j);
    if (c != nullptr && node != nullptr && node->IsSwingJoint()) {
        return NormalizeGuarded(RestPosition(c) - RestPosition(j));
    }
    // Without a parent the rest position itself is the direction, as if the parent lay at the
    // origin.
    return NormalizeGuarded(RestPosition(j) - (p != nullptr ? RestPosition(p) : Vector3()));
}

// Node keys hold their angle limits in degrees while the constraints work in radians: 90 becomes
// about 1.571.
float Radians(float degrees) {
    return degrees * kRadiansPerDegree;
}

} // namespace

// Takes ownership of the constraint and registers it twice by raw pointer: in its group, which
// sets the order of the group passes, and in its joint's list, which the chain pass replays. Both
// lists keep the order of the calls. A joint without an IK node is registered in the group alone.
// The group must be a valid index into mGroups.
void ParticleIKSkeleton::Add(int32_t group, SklNodeData* joint,
                             std::unique_ptr<AnimationConstraint> constraint) {
    // Read before the move below, which leaves the unique_ptr null.
    AnimationConstraint* raw = constraint.get();
    mConstraints.push_back(std::move(constraint));
    mGroups[static_cast<size_t>(group)].push_back(raw);
    if (const ParticleIKNode* node = NodeOf(joint)) {
        mJointConstraints[static_cast<size_t>(node->mIndex)].push_back(raw);
    }
}

// One axis for the finger joints of a hand, running across the knuckles between the first joints
// of the little and index finger. It goes from little to index finger on the left and from index
// to little finger on the right. The node-name table has to be built before this is called, since
// the joints are found through MapNodeName.
Vector3 ParticleIKSkeleton::FingerHingeAxis(const SklNodeData* joint) const {
    const ParticleIKNode* node = NodeOf(joint);
    const bool left = node != nullptr && node->Is(eIKBoneLeft);
    // The placement-node values of "pinkyF1_L", "indexF1_L", "indexF1_R" and "pinkyF1_R".
    const int32_t from = left ? 13 : 29;
    const int32_t to = left ? 22 : 35;
    const SklNodeData* a = mpSkeletonInstance->GetNodeEntry(MapNodeName(from));
    const SklNodeData* b = mpSkeletonInstance->GetNodeEntry(MapNodeName(to));
    // When either knuckle has no entry the axis is the zero vector, and the hinge constraint is
    // still built with it.
    if (a == nullptr || b == nullptr) {
        return Vector3();
    }
    return NormalizeGuarded(RestPosition(b) - RestPosition(a));
}

// Builds the full set of constraints for the bound instance. The builders append and never clear,
// so a second call on the same binding would double them. The order of the calls is the order
// within each group and each joint's list.
void ParticleIKSkeleton::SetUpConstraints() {
    // Solve has the same demand for a complete chain, so on a skeleton that lacks an element, such
    // as a foot, the constraints would never run.
    if (mpSkeletonInstance == nullptr || GetChainElementCount() != kChainElementCount) {
        return;
    }
    // The keys as they are now decide which constraints exist.
    RefreshNodeKeys();
    // The twist echoes enter group 0 ahead of the bend echoes, so they are updated and applied
    // first.
    BuildLinkedConstraints(true);
    BuildLinkedConstraints(false);
    BuildTranslationConstraints();
    BuildRotationConstraints();
    BuildTwistRotationConstraints();
    BuildAngleConstraints();
    BuildTwistAngleConstraints();
    BuildPlacementConstraints();
    // Has to stay last. LastBoneLength and ApplyJointConstraints look for the bone length just at
    // the back of a joint's list, and Validate checks that it is there.
    BuildBoneLengthConstraints();
}

// Makes the constraints through which spine and neck joints echo the head, one kind per call:
// twist or bend. Besides the joint, each one receives a child joint and the head.
void ParticleIKSkeleton::BuildLinkedConstraints(bool twist) {
    SkeletonInstance* instance = mpSkeletonInstance;
    const bool echoSkips = instance->mIKParameters.mbEchoSkipsSpine4AndNeck2 != 0;
    SklNodeData* head = nullptr;
    SklNodeData* neck = nullptr;
    Vector3 headAxis;
    // Runs from the last joint down so that the head and the neck, which come later in joint
    // order, are known by the time the spine joints below them are reached. Joint 0 gets no echo.
    for (int32_t i = mNodeCount - 1; i >= 1; --i) {
        SklNodeData* joint = instance->GetNodeEntry(i);
        ParticleIKNode* node = &mNodes[i];
        if (node->Is(eIKBoneHead)) {
            head = joint;
            // The null child selects the bone from the parent to the head as the head's twist
            // axis.
            headAxis = TwistReferenceAxis(head, FindParentJoint(head), nullptr);
        }
        if (node->Is(eIKBoneNeck)) {
            neck = joint;
        }
        LinkedBallTwistJointKey* key = GetLinkedBallTwistJointKey(node);
        // Without a Head later in joint order there is nothing to echo.
        if (!node->Is(kSetUpSpineChain) || key == nullptr || head == nullptr) {
            continue;
        }
        SklNodeData* descendant = FindClassifiedDescendant(joint);
        SklNodeData* parent = FindParentJoint(joint);
        SklNodeData* child = descendant;
        // With the skip set, Spine4 and Neck2 get no echo and their neighbours bridge them. In a
        // chain Spine, Spine4, Neck, Neck2, Head, the Neck is paired with the Head and the joint
        // above Spine4, and the Spine takes the Neck as its child.
        if (echoSkips) {
            if (node->Is(eIKBoneNeck2 | eIKBoneSpine4)) {
                continue;
            }
            if (node->Is(eIKBoneNeck)) {
                child = head;
                parent = FindParentJoint(parent);
            } else if (descendant != nullptr && NodeOf(descendant)->Is(eIKBoneSpine4)) {
                // This is the neck last met in the walk; the child is null if none has been met
                // yet.
                child = neck;
            }
        }
        std::unique_ptr<LinkedJointAngleConstraint> linked;
        if (twist) {
            // The joint's axis is taken from its parent, as the head's is, so both twists are
            // measured about the incoming bone.
            auto constraint = std::make_unique<LinkedTwistJointAngleConstraint>(
                instance, joint, child, head, TwistReferenceAxis(joint, parent, nullptr), headAxis);
            constraint->mStrength = key->mLinkTwistConstraint_Strength;
            constraint->mEchoDelay = key->mLinkTwistConstraint_EchoDelay * kSetUpEchoFramesToMs;
            constraint->mbEnabled = key->mLinkTwistConstraint__Enabled;
            linked = std::move(constraint);
        } else {
            // Both rest rotations below are expressed relative to the joint's parent, which puts
            // the joint's and the head's rest pose in one common frame.
            const Quaternion parentRest = RestRotationOf(parent).Conjugate();
            auto constraint = std::make_unique<LinkedBendJointAngleConstraint>(
                instance, joint, child, head, RestRotationOf(joint) * parentRest,
                RestRotationOf(head) * parentRest);
            constraint->mStrength = key->mLinkBendConstraint_Strength;
            constraint->mEchoDelay = key->mLinkBendConstraint_EchoDelay * kSetUpEchoFramesToMs;
            constraint->mbEnabled = key->mLinkBendConstraint__Enabled;
            linked = std::move(constraint);
        }
        linked->SetLastRebaseFrame(GameEngine::GetFrameNumber());
        // A typed second list, so that UpdateAndApply can hand the time stamp to the echoes
        // without casting. It must be filled before the move below empties the pointer.
        mLinked.push_back(linked.get());
        // The echoes are in no joint's list.
        mConstraints.push_back(std::move(linked));
        mGroups[0].push_back(mConstraints.back().get());
    }
}

// Gives a translation constraint to each classified joint whose key has the class its bone calls
// for. Root, spine, neck, head and pelvis go to group 1, limbs to group 2, fingers and thumbs to
// group 3. Joint 0 is included, unlike in the angle builders.
void ParticleIKSkeleton::BuildTranslationConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    for (int32_t i = 0; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        if (!node->Is(kIKClassifiedMask)) {
            continue;
        }
        // Stays null for a bone class that no branch names, such as an eye, and for a key of
        // another class; both end at the test below.
        NodeKey* key = nullptr;
        int32_t group = 1;
        if (node->Is(kSetUpSpineChain)) {
            key = GetLinkedBallTwistJointKey(node);
        } else if (node->Is(kSetUpHeadPelvis)) {
            key = GetBallTwistJointKey(node);
        } else if (node->Is(eIKBoneRoot)) {
            key = GetRootKey(node);
        } else if (node->Is(eIKBoneShoulder | eIKBoneLeg)) {
            key = GetBallJointKey(node);
            group = 2;
        } else if (node->Is(eIKBoneArm)) {
            key = GetBallTwistJointKey(node);
            group = 2;
        } else if (node->Is(eIKBoneElbow | eIKBoneKnee)) {
            key = GetHingeJointKey(node);
            group = 2;
        } else if (node->Is(kSetUpEndJoints)) {
            key = GetPlaceableBallTwistJointKey(node);
            group = 2;
        } else if (node->Is(kSetUpHand)) {
            key = GetHingeJointKey(node);
            group = 3;
        }
        if (key == nullptr) {
            continue;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        SklNodeData* child =
            node->Is(kSetUpHeadPelvis | kSetUpEndJoints) ? nullptr : FindClassifiedDescendant(joint);
        auto constraint = std::make_unique<JointTranslationConstraint>(instance, joint,
                                                                       FindParentJoint(joint), child, this);
        // Translation limits come from the key regardless of its class, which is why a plain
        // NodeKey pointer is enough here.
        constraint->mbEnabled = key->mTranslationConstraint__Enabled;
        constraint->mMaxVelocity = key->mTranslationConstraint_MaxVelocity;
        constraint->mMaxAcceleration = key->mTranslationConstraint_MaxAcceleration;
        constraint->mReferenceFrame = 0;
        constraint->mBlend = 1.0f;
        Add(group, joint, std::move(constraint));
    }
}

// Limits on how a joint rotates: a hinge constraint for elbows, knees, fingers and thumbs that
// have a child, a ball constraint for the others. The twist part is built separately by
// BuildTwistRotationConstraints.
void ParticleIKSkeleton::BuildRotationConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    for (int32_t i = 0; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        // Eyes are limited by a pivot angle constraint alone.
        if (!node->Is(kIKClassifiedMask) || node->Is(eIKBoneEye)) {
            continue;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        SklNodeData* parent = FindParentJoint(joint);
        SklNodeData* child =
            node->Is(kSetUpHeadPelvis | kSetUpEndJoints) ? nullptr : FindClassifiedDescendant(joint);
        JointKeyRotationRates* rates = nullptr;
        bool enabled = false;
        int32_t group = 2;
        bool hinge = false;
        Vector3 hingeAxis(1.0f, 0.0f, 0.0f);
        // The root is finished here: its key supplies just the switch, the reference frame is
        // fixed at 0 and the group is 1.
        if (node->Is(eIKBoneRoot)) {
            if (RootKey* key = GetRootKey(node)) {
                enabled = key->mRotationConstraint__Enabled;
                auto constraint =
                    std::make_unique<BallJointRotationConstraint>(instance, joint, parent, child, this);
                constraint->mbEnabled = enabled;
                constraint->mReferenceFrame = 0;
                Add(1, joint, std::move(constraint));
            }
            continue;
        }
        if (node->Is(kSetUpSpineChain)) {
            rates = GetLinkedBallTwistJointKey(node);
            group = 1;
        } else if (node->Is(kSetUpHeadPelvis)) {
            rates = GetBallTwistJointKey(node);
            group = 1;
        } else if (node->Is(eIKBoneShoulder | eIKBoneLeg)) {
            rates = GetBallJointKey(node);
        } else if (node->Is(eIKBoneArm)) {
            rates = GetBallTwistJointKey(node);
        } else if (node->Is(eIKBoneElbow | eIKBoneKnee) && child != nullptr) {
            rates = GetHingeJointKey(node);
            hinge = true;
            // Knees turn about the fixed x axis; an elbow's axis depends on how the arm lies in
            // the rest pose.
            hingeAxis = node->Is(eIKBoneElbow) ? ElbowHingeAxis(parent, child) : Vector3(1.0f, 0.0f, 0.0f);
        } else if (node->Is(eIKBoneElbow | eIKBoneKnee | kSetUpEndJoints)) {
            rates = GetPlaceableBallTwistJointKey(node);
        } else if (node->Is(kSetUpHand) && child != nullptr) {
            rates = GetHingeJointKey(node);
            hinge = true;
            group = 3;
            hingeAxis = node->Is(eIKBoneFinger) ? FingerHingeAxis(joint) : ThumbHingeAxis(joint, parent);
        }
        if (rates == nullptr) {
            continue;
        }
        std::unique_ptr<JointRotationConstraint> constraint;
        if (hinge) {
            // Kept as the derived type until the axis is set, because the base pointer it is moved
            // into is used for the settings common to both kinds.
            auto made = std::make_unique<HingeJointRotationConstraint>(instance, joint, parent, child, this);
            made->mHingeAxis = hingeAxis;
            constraint = std::move(made);
        } else {
            constraint = std::make_unique<BallJointRotationConstraint>(instance, joint, parent, child, this);
        }
        constraint->mbEnabled = rates->mRotationConstraint__Enabled;
        constraint->mReferenceFrame = rates->mRotationConstraint_ReferenceFrame;
        Add(group, joint, std::move(constraint));
    }
}

// Twist counterpart of BuildRotationConstraints, for the joints that can turn about their own
// bone: root, spine, neck, head, pelvis, arm and end joints. It reads the same enabled switch, so
// a key turns both parts on or off together.
void ParticleIKSkeleton::BuildTwistRotationConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    for (int32_t i = 0; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        bool enabled = false;
        int32_t frame = 0;
        int32_t group = 1;
        if (node->Is(eIKBoneRoot)) {
            RootKey* key = GetRootKey(node);
            if (key == nullptr) {
                continue;
            }
            // The root keeps reference frame 0 here as well; the other joints take theirs from the
            // key.
            enabled = key->mRotationConstraint__Enabled;
        } else {
            TwistingJointKeyMembers* key = nullptr;
            if (node->Is(kSetUpSpineChain)) {
                key = GetLinkedBallTwistJointKey(node);
            } else if (node->Is(kSetUpHeadPelvis)) {
                key = GetBallTwistJointKey(node);
            } else if (node->Is(eIKBoneArm)) {
                key = GetBallTwistJointKey(node);
                group = 2;
            } else if (node->Is(kSetUpEndJoints)) {
                key = GetPlaceableBallTwistJointKey(node);
                group = 2;
            }
            // Hinges, shoulders, legs, eyes and unclassified joints arrive here with a null key
            // and are skipped.
            if (key == nullptr) {
                continue;
            }
            enabled = key->mRotationConstraint__Enabled;
            frame = key->mRotationConstraint_ReferenceFrame;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        SklNodeData* child =
            node->Is(kSetUpHeadPelvis | kSetUpEndJoints) ? nullptr : FindClassifiedDescendant(joint);
        auto constraint = std::make_unique<TwistJointRotationConstraint>(instance, joint,
                                                                         FindParentJoint(joint), child, this);
        constraint->mbEnabled = enabled;
        constraint->mReferenceFrame = frame;
        Add(group, joint, std::move(constraint));
    }
}

// Limits on how far a joint bends away from its parent: pivot for eyes, hinge for elbows, knees
// and fingers, ball for the rest. It starts at 1, so the first joint has no angle limit.
void ParticleIKSkeleton::BuildAngleConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    for (int32_t i = 1; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        if (!node->Is(kIKClassifiedMask)) {
            continue;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        SklNodeData* parent = FindParentJoint(joint);
        SklNodeData* child = node->Is(kSetUpEndJoints) ? nullptr : FindClassifiedDescendant(joint);
        // An eye has separate horizontal and vertical ranges about the +Z axis. It is the one kind
        // placed in group 4, after the body and the hands.
        if (node->Is(eIKBoneEye)) {
            if (PivotJointKey* key = GetPivotJointKey(node)) {
                auto constraint =
                    std::make_unique<PivotJointAngleConstraint>(instance, joint, parent, nullptr, 1.0f);
                constraint->mbEnabled = key->mAngleConstraint__Enabled;
                constraint->mReferenceAxis = Vector3(0.0f, 0.0f, 1.0f);
                constraint->mMinHorizontal = Radians(key->mAngleConstraint_MinHorizontalBendAngle);
                constraint->mMaxHorizontal = Radians(key->mAngleConstraint_MaxHorizontalBendAngle);
                constraint->mMinVertical = Radians(key->mAngleConstraint_MinVerticalBendAngle);
                constraint->mMaxVertical = Radians(key->mAngleConstraint_MaxVerticalBendAngle);
                Add(4, joint, std::move(constraint));
            }
            continue;
        }
        if (node->Is(eIKBoneElbow | eIKBoneKnee | kSetUpHand)) {
            HingeJointKey* key = GetHingeJointKey(node);
            if (key == nullptr) {
                continue;
            }
            const bool limb = node->Is(eIKBoneElbow | eIKBoneKnee);
            auto constraint = std::make_unique<HingeJointAngleConstraint>(instance, joint, parent, child,
                                                                          limb ? kSetUpHingeFactor : 1.0f);
            // These axes must agree with the ones BuildRotationConstraints chooses, or the rate
            // and the angle of one joint would be measured about different hinges.
            if (node->Is(eIKBoneElbow)) {
                constraint->mHingeAxis = ElbowHingeAxis(parent, child);
            } else if (node->Is(eIKBoneKnee)) {
                constraint->mHingeAxis = Vector3(1.0f, 0.0f, 0.0f);
            } else if (node->Is(eIKBoneFinger)) {
                constraint->mHingeAxis = FingerHingeAxis(joint);
            } else {
                constraint->mHingeAxis = ThumbHingeAxis(joint, parent);
            }
            // The bend already present in the rest pose, in radians: a finger modelled with a 10
            // degree bend gets about 0.175.
            constraint->mRestOffset = RestBendAngle(joint, parent, child);
            constraint->mbEnabled = key->mAngleConstraint__Enabled;
            constraint->mMinBend = Radians(key->mAngleConstraint_MinBendAngle);
            constraint->mMaxBend = Radians(key->mAngleConstraint_MaxBendAngle);
            Add(limb ? 2 : 3, joint, std::move(constraint));
            continue;
        }
        bool enabled = false;
        float maxBend = 0.0f;
        int32_t group = 2;
        // The branches differ in key class, so they copy out the switch and the limit, and one
        // ball constraint is built from those below. The cast gives both arms of the conditional
        // the common base type.
        if (node->Is(kSetUpSpineChain | kSetUpHeadPelvis)) {
            TwistingJointKeyMembers* key =
                node->Is(kSetUpSpineChain)
                    ? static_cast<TwistingJointKeyMembers*>(GetLinkedBallTwistJointKey(node))
                    : GetBallTwistJointKey(node);
            if (key == nullptr) {
                continue;
            }
            enabled = key->mAngleConstraint__Enabled;
            maxBend = key->mAngleConstraint_MaxBendAngle;
            group = 1;
            if (node->Is(kSetUpHeadPelvis)) {
                child = nullptr;
            }
        } else if (node->Is(eIKBoneShoulder | eIKBoneLeg)) {
            BallJointKey* key = GetBallJointKey(node);
            if (key == nullptr) {
                continue;
            }
            enabled = key->mAngleConstraint__Enabled;
            maxBend = key->mAngleConstraint_MaxBendAngle;
        } else if (node->Is(eIKBoneArm | kSetUpEndJoints)) {
            TwistingJointKeyMembers* key =
                node->Is(eIKBoneArm) ? static_cast<TwistingJointKeyMembers*>(GetBallTwistJointKey(node))
                                     : GetPlaceableBallTwistJointKey(node);
            if (key == nullptr) {
                continue;
            }
            enabled = key->mAngleConstraint__Enabled;
            maxBend = key->mAngleConstraint_MaxBendAngle;
        } else {
            continue;
        }
        auto constraint = std::make_unique<BallJointAngleConstraint>(instance, joint, parent, child, 1.0f);
        constraint->mbEnabled = enabled;
        constraint->mMaxBend = Radians(maxBend);
        constraint->mNeckState = 0;
        Add(group, joint, std::move(constraint));
    }
}

// Limits the turn of a joint about its bone between a minimum and a maximum, for the same classes
// as the twist rotation constraints except the root.
void ParticleIKSkeleton::BuildTwistAngleConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    for (int32_t i = 1; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        TwistingJointKeyMembers* key = nullptr;
        int32_t group = 2;
        if (node->Is(kSetUpHeadPelvis)) {
            key = GetBallTwistJointKey(node);
            group = 1;
        } else if (node->Is(eIKBoneArm)) {
            key = GetBallTwistJointKey(node);
        } else if (node->Is(kSetUpSpineChain)) {
            key = GetLinkedBallTwistJointKey(node);
            group = 1;
        } else if (node->Is(kSetUpEndJoints)) {
            key = GetPlaceableBallTwistJointKey(node);
        }
        if (key == nullptr) {
            continue;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        SklNodeData* parent = FindParentJoint(joint);
        SklNodeData* child =
            node->Is(kSetUpHeadPelvis | kSetUpEndJoints) ? nullptr : FindClassifiedDescendant(joint);
        auto constraint = std::make_unique<TwistJointAngleConstraint>(instance, joint, parent, child, 1.0f);
        // A forearm bone takes half its wrist's limits.
        const float share = node->Is(eIKBoneForearm) ? 0.5f : 1.0f;
        constraint->mbEnabled = key->mAngleConstraint__Enabled;
        // For a forearm, key limits of -80 and 60 degrees become -40 and 30, so forearm and wrist
        // share the turn of the hand.
        constraint->mMinTwist = Radians(key->mAngleConstraint_MinTwistAngle) * share;
        constraint->mMaxTwist = Radians(key->mAngleConstraint_MaxTwistAngle) * share;
        constraint->mReferenceAxis = TwistReferenceAxis(joint, parent, child);
        constraint->mNeckState = 0;
        Add(group, joint, std::move(constraint));
    }
}

// Gives each wrist and ankle with a placeable key four constraints: position and orientation
// anchors to the animation in group 5, then position and orientation locks to a node in group 6.
// They are built even when switched off, because their Updates can turn them on later.
void ParticleIKSkeleton::BuildPlacementConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    const IKParameters& parameters = instance->mIKParameters;
    for (int32_t i = 1; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        if (!node->Is(eIKBoneWrist | eIKBoneAnkle)) {
            continue;
        }
        PlaceableBallTwistJointKey* key = GetPlaceableBallTwistJointKey(node);
        if (key == nullptr) {
            continue;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        const bool wrist = node->Is(eIKBoneWrist);
        const bool left = node->Is(eIKBoneLeft);
        const Transform none;
        const Transform& anchor = !wrist ? none
                                  : left ? parameters.mLockToAnimLeftWristOffset
                                         : parameters.mLockToAnimRightWristOffset;
        const Transform& lock = !wrist ? none
                                : left ? parameters.mLockToNodeLeftWristOffset
                                       : parameters.mLockToNodeRightWristOffset;
        const int32_t animMode = key->mPlacementLockToAnimConstraint_LockMode;
        const int32_t nodeMode = key->mPlacementLockToNodeConstraint_LockMode;
        const bool anim = key->mPlacementLockToAnimConstraint__Enabled;
        const bool toNode = key->mPlacementLockToNodeConstraint__Enabled;
        // The tests of the constraints' own Updates (a position takes any mode up to "pos"), so
        // each starts with the switch its first Update gives, whatever mode the key stores.
        const bool animPosition = animMode <= eIKLock_Position;
        // Orientation is tested for its two modes by name. PositionAndRotation therefore turns on
        // the rotation half here, and a mode above eIKLock_Position that is neither of these two
        // turns on nothing.
        const bool animRotation = animMode == eIKLock_PositionAndRotation || animMode == eIKLock_Rotation;
        const bool nodePosition = nodeMode <= eIKLock_Position;
        const bool nodeRotation = nodeMode == eIKLock_PositionAndRotation || nodeMode == eIKLock_Rotation;
        // Handed on as the key stores it; it is not turned into a joint index here.
        const int32_t reference = key->mPlacementLockToNodeConstraint_Node;
        Add(5, joint,
            std::make_unique<PositionAnchorConstraint>(anim && animPosition, instance, joint, i,
                                                       anchor.mTrans, this));
        Add(5, joint,
            std::make_unique<OrientationAnchorConstraint>(anim && animRotation, instance, joint, i,
                                                          wrist ? anchor.mRot : Quaternion::Identity, this));
        Add(6, joint,
            std::make_unique<PositionLockConstraint>(toNode && nodePosition, instance, joint, reference,
                                                     lock.mTrans, this));
        Add(6, joint,
            std::make_unique<OrientationLockConstraint>(toNode && nodeRotation, instance, joint, reference,
                                                        wrist ? lock.mRot : Quaternion::Identity, this));
    }
}

// Ties a joint to the joint above it at the rest distance. The chain pass uses these to pull limbs
// towards their goals.
void ParticleIKSkeleton::BuildBoneLengthConstraints() {
    SkeletonInstance* instance = mpSkeletonInstance;
    // AuxA bones get no length constraint of their own, but they are missing from the second mask,
    // so they can still serve as the parent of another joint.
    constexpr uint32_t kSkipped = eIKBoneUnclassified | eIKBoneAuxA | eIKBoneAuxB;
    constexpr uint32_t kPassedOver = eIKBoneUnclassified | eIKBoneAuxB;
    for (int32_t i = 1; i < mNodeCount; ++i) {
        ParticleIKNode* node = &mNodes[i];
        if (node->Is(kSkipped)) {
            continue;
        }
        SklNodeData* joint = instance->GetNodeEntry(i);
        SklNodeData* parent = FindParentJoint(joint);
        // Joints in this class range look past unclassified and AuxB parents for a usable one. A
        // joint outside it has to make do with its direct parent and is dropped below if that is
        // of a passed-over class.
        if (node->Is(0x7FFF0)) {
            // The walk up stops at a joint without parent.
            for (int32_t steps = 0; parent != nullptr && NodeOf(parent) != nullptr &&
                                    NodeOf(parent)->Is(kPassedOver) && steps <= mNodeCount;
                 ++steps) {
                // The step count ends the walk even if the parent links formed a loop.
                parent = FindParentJoint(parent);
            }
        }
        ParticleIKNode* above = NodeOf(parent);
        if (above == nullptr || above->Is(kPassedOver) || node->Is(eIKBoneForearm) ||
            above->Is(eIKBoneForearm)) {
            continue;
        }
        JointKey* key = GetJointKey(node);
        if (key == nullptr) {
            continue;
        }
        auto constraint = std::make_unique<BoneLengthConstraint>(instance, joint, parent);
        constraint->mpGrandparent = FindParentJoint(parent);
        // The straight distance, not the sum of the bones passed over: positions (0,0,0) and
        // (3,4,0) give 5.
        constraint->mLength = (RestPosition(joint) - RestPosition(parent)).Length();
        // Starting values; SolveSegment and PullJoint set both flags again before they apply the
        // constraint.
        constraint->mbMoveParent = true;
        constraint->mbKeepJoint = false;
        constraint->mbRestRelative = key->mBoneLengthConstraint_RestRelative;
        constraint->mbEnabled = key->mBoneLengthConstraint__Enabled;
        Add(7, joint, std::move(constraint));
    }
}
