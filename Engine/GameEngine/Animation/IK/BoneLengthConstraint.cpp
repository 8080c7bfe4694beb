/*
 * Restores a bone's length by shifting one of its two ends along the line between them. Update has
 * to run first, as it sets the weight and the length that CorrectedPoint turns into a position.
 * Apply then moves a joint there through MoveChildTo, while RecordParentCorrection stores the same
 * result for the caller to use later. ApplyTowardsTarget shares MoveChildTo but heads for a chain
 * element's goal and does not read the length. MoveChildTo takes its turning rules from
 * mbMoveParent and mbKeepJoint, so these must be set before each call.
 */
#include "GameEngine/Animation/IK/BoneLengthConstraint.h"

#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"

using IKJoints::NodeOf;

namespace {

// The comparison is exact on purpose: a difference in the last bit still counts as a move, and so
// does a NaN, which equals nothing.
bool SamePoint(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The forearm bone among a's children beside b, or null.
ParticleIKNode* ForearmBeside(ParticleIKNode* a, const ParticleIKNode* b) {
    if (a == nullptr) {
        return nullptr;
    }
    for (ParticleIKNode* child = a->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child != b && child->Is(eIKBoneForearm)) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

BoneLengthConstraint::BoneLengthConstraint(SkeletonInstance* instance, SklNodeData* joint,
                                           SklNodeData* parent)
    : AnimationConstraint(instance), mpParent(parent), mpJoint(joint),
      mpGrandparent(parent != nullptr ? parent->mpParent : nullptr) {
    // The ratio is measured once, in the rest pose, and from the wrist end: 0 is at the wrist, 1
    // at the parent. With a rest bone of 30 and a forearm bone 12 from the wrist it is 12 / 30 =
    // 0.4. For a joint that is no wrist it stays 0.
    ParticleIKNode* node = NodeOf(joint);
    if (node != nullptr && parent != nullptr && node->Is(eIKBoneWrist)) {
        SklNodeData* forearm = IKJoints::EntryOf(instance, ForearmBeside(NodeOf(parent), node));
        const float bone = (IKJoints::RestPosition(parent) - IKJoints::RestPosition(joint)).Length();
        // A bone of no length would make the division below infinite, so the ratio then stays 0.
        if (forearm != nullptr && bone > 1e-6f) {
            mForearmRatio = (IKJoints::RestPosition(forearm) - IKJoints::RestPosition(joint)).Length() / bone;
        }
    }
}

void BoneLengthConstraint::Update() {
    // The previous state is kept because the rest length is measured on the change to
    // rest-relative, not on each update. The flag starts false, so the first rest-relative update
    // does measure.
    const bool wasRestRelative = mbRestRelative;
    const IKParameters& parameters = Parameters();
    mWeight = parameters.mUseBoneLengthConstraints * parameters.mUseAnimationConstraints;
    JointKey* key = ParticleIKSkeleton::GetJointKey(NodeOf(mpJoint));
    // Without a key the weight is already new, but the enabled flag and the length stay as the
    // last update left them.
    if (key == nullptr) {
        return;
    }
    mbEnabled = key->mBoneLengthConstraint__Enabled;
    if (!mbEnabled || mpParent == nullptr) {
        return;
    }
    mbRestRelative = key->mBoneLengthConstraint_RestRelative;
    // The animated length can change from frame to frame, so it is measured again on each update.
    // The rest length is left in mLength for as long as the flag stays on.
    if (!mbRestRelative) {
        mLength =
            (IKJoints::AnimatedGlobal(mpJoint).mTrans - IKJoints::AnimatedGlobal(mpParent).mTrans).Length();
    } else if (!wasRestRelative) {
        mLength = (IKJoints::RestPosition(mpJoint) - IKJoints::RestPosition(mpParent)).Length();
    }
}

// Scales the vector from the fixed end to the moving end. The weight blends the factor between 1
// (no change) and the full scale: with mLength 2 and a distance of 4 the scale is 0.5, so weight 1
// gives factor 0.5 and distance 2, and weight 0.5 gives factor 0.75 and distance 3. Both nodes
// must exist; the callers check that.
Vector3 BoneLengthConstraint::CorrectedPoint(bool moveParent) {
    const Vector3 joint = NodeOf(mpJoint)->GetGlobalPosition();
    const Vector3 parent = NodeOf(mpParent)->GetGlobalPosition();
    const float distance = (joint - parent).Length();
    // Points that coincide give no direction to stretch along and a zero divisor, so a fixed 0.5
    // replaces the quotient.
    const float scale = distance > 1e-6f ? mLength / distance : 0.5f;
    const float factor = (scale - 1.0f) * mWeight + 1.0f;
    return moveParent ? joint + (parent - joint) * factor : parent + (joint - parent) * factor;
}

void BoneLengthConstraint::Apply() {
    if (NodeOf(mpJoint) == nullptr || NodeOf(mpParent) == nullptr) {
        return;
    }
    const Vector3 corrected = CorrectedPoint(mbMoveParent);
    if (mbMoveParent) {
        if (!SamePoint(corrected, NodeOf(mpParent)->GetGlobalPosition())) {
            // The moved end is passed as b and the joint above it as a, so moving the parent makes
            // the grandparent the one that may turn.
            MoveChildTo(mpGrandparent, mpParent, corrected);
        }
    } else if (!SamePoint(corrected, NodeOf(mpJoint)->GetGlobalPosition())) {
        MoveChildTo(mpParent, mpJoint, corrected);
    }
}

void BoneLengthConstraint::ApplyTowardsTarget(const IKChainElement& element) {
    ParticleIKNode* joint = NodeOf(mpJoint);
    if (joint == nullptr || NodeOf(mpParent) == nullptr) {
        return;
    }
    const Vector3 position = joint->GetGlobalPosition();
    // The weight sets the share of the way covered: from x = 0 towards a goal at x = 10, weight
    // 0.3 gives x = 3. A linked element replaces this blend altogether, whatever the weight.
    Vector3 target = position + (element.mGoal.mTrans - position) * mWeight;
    if (element.mpLinked != nullptr) {
        target = element.mSecondGoal.mTrans;
    }
    if (!SamePoint(target, position)) {
        MoveChildTo(mpParent, mpJoint, target);
    }
}

void BoneLengthConstraint::RecordParentCorrection(std::vector<IKCorrection>& corrections) {
    ParticleIKNode* parent = NodeOf(mpParent);
    if (NodeOf(mpJoint) == nullptr || parent == nullptr) {
        return;
    }
    // The parent's position is asked for whatever mbMoveParent says, since this path corrects
    // nothing else.
    const Vector3 corrected = CorrectedPoint(true);
    const Vector3 parentPosition = parent->GetGlobalPosition();
    if (SamePoint(corrected, parentPosition)) {
        return;
    }
    Quaternion rotation = parent->GetGlobalRotation();
    ParticleIKNode* grandparent = NodeOf(mpGrandparent);
    // The rotation follows the rule MoveChildTo uses while the parent moves: a joint that is no
    // swing joint turns with the bone from its grandparent, a swing joint keeps its rotation. A
    // recorded correction therefore matches a directly applied one for the parent itself.
    if (!parent->IsSwingJoint() && grandparent != nullptr) {
        const Vector3 pivot = grandparent->GetGlobalPosition();
        rotation =
            IKMath::Normalized(IKMath::RotationBetween(pivot - parentPosition, pivot - corrected) * rotation);
    }
    corrections.push_back({rotation, corrected});
}

void BoneLengthConstraint::MoveChildTo(SklNodeData* aEntry, SklNodeData* bEntry, const Vector3& target) {
    ParticleIKNode* a = NodeOf(aEntry);
    ParticleIKNode* b = NodeOf(bEntry);
    if (b == nullptr) {
        return;
    }
    ParticleIKNode* constrained = NodeOf(mpJoint);
    // The transform has to be read before the first write below, or the restored pose would
    // already contain the move.
    const Transform saved = mbKeepJoint && constrained != nullptr ? constrained->GetGlobal() : Transform();
    if (a == nullptr) {
        // A joint without an ancestor to turn about only moves.
        b->SetGlobalPosition(target);
        // When b is the constrained joint itself, restoring it would undo the move just made.
        if (mbKeepJoint && constrained != nullptr && constrained != b) {
            constrained->SetGlobalTransform(saved);
        }
        return;
    }
    const Vector3 aPosition = a->GetGlobalPosition();
    const Vector3 bPosition = b->GetGlobalPosition();
    // This is the arc from the old bone direction to the new one. With a at the origin, b at (1,
    // 0, 0) and the target at (0, 1, 0) it is a quarter turn about +z. Every new rotation and
    // position is worked out from the old pose before anything is written, so no write can disturb
    // a later calculation.
    const Quaternion swing = IKMath::RotationBetween(aPosition - bPosition, aPosition - target);
    Quaternion aRotation = a->GetGlobalRotation();
    const bool turnA = mbMoveParent && a->IsSwingJoint();
    if (turnA) {
        aRotation = IKMath::Normalized(swing * aRotation);
    }
    Quaternion bRotation = b->GetGlobalRotation();
    // While the parent moves, a joint that is no swing joint turns with the bone above it; while
    // the joint moves, a swing joint is aimed again from its new place.
    if (mbMoveParent && !b->IsSwingJoint()) {
        bRotation = IKMath::Normalized(swing * bRotation);
    } else if (!mbMoveParent && b->IsSwingJoint()) {
        // A swing joint keeps pointing at its classified descendant; without one it keeps its
        // rotation.
        if (ParticleIKNode* descendant = b->FindClassifiedDescendant()) {
            const Vector3 d = descendant->GetGlobalPosition();
            bRotation = IKMath::Normalized(IKMath::RotationBetween(d - bPosition, d - target) * bRotation);
        }
    }
    ParticleIKNode* forearm = b->Is(eIKBoneWrist) ? ForearmBeside(a, b) : nullptr;
    Vector3 forearmPosition;
    Quaternion forearmRotation;
    if (forearm != nullptr) {
        // The ratio runs from the wrist's new place towards a: with the target at 0, a at 10 and a
        // ratio of 0.4 the forearm bone lands at 4.
        forearmPosition = target + (aPosition - target) * mForearmRatio;
        forearmRotation = IKMath::Normalized(
            IKMath::RotationBetween(aPosition - forearm->GetGlobalPosition(), aPosition - forearmPosition) *
            forearm->GetGlobalRotation());
    }
    // The order runs from the top down: b's global position is written after a has turned, so the
    // target is what stands even if the turn carried b along.
    if (turnA) {
        a->SetGlobalRotation(aRotation);
    }
    b->SetGlobalPosition(target);
    b->SetGlobalRotation(bRotation);
    if (forearm != nullptr) {
        forearm->SetGlobalPosition(forearmPosition);
        forearm->SetGlobalRotation(forearmRotation);
    }
    // This comes last so that it overwrites whatever the writes above did to the constrained
    // joint's global transform.
    if (mbKeepJoint && constrained != nullptr) {
        constrained->SetGlobalTransform(saved);
    }
}
