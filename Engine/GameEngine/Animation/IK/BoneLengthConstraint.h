// BoneLengthConstraint: keeps a joint at a set distance from its nearest classified ancestor
// (the parent entry): the bone's animated length, or its rest length while the key asks for it.
// The solver applies it from its chain iterations, saying each time whether the parent moves
// towards the joint or the joint towards the parent (mbMoveParent) and whether the joint's own
// transform is to be kept (mbKeepJoint). MoveChildTo is the shared limb move: the moved joint's
// swing parent turns to follow, a moved swing joint keeps pointing at its classified
// descendant, and a wrist's forearm bone is dragged along at its rest ratio.
//
// Invariant: at weight 1 an Apply leaves joint and parent exactly mLength apart on the line
// through both; a corrected point equal to the current one writes nothing.
// Lifetime and threads: as AnimationConstraint.
#pragma once

#include "GameEngine/Animation/IK/AnimationConstraint.h"
#include "GameEngine/Animation/IK/IKChainElement.h"

#include <vector>

class BoneLengthConstraint : public AnimationConstraint {
public:
    // parent is the joint's nearest classified ancestor entry; its own parent entry is the
    // grandparent.
    BoneLengthConstraint(SkeletonInstance* instance, SklNodeData* joint, SklNodeData* parent);

    void Update() override;
    void Apply() override;
    // Pulls the joint towards element's goal by the weight (or to its second goal when it has a
    // linked element). The caller sets mbMoveParent = true, mbKeepJoint = false first.
    void ApplyTowardsTarget(const IKChainElement& element);
    // Appends the parent's corrected rotation and position to corrections instead of moving it.
    void RecordParentCorrection(std::vector<IKCorrection>& corrections);
    // Moves joint b (below a) to target; see the file comment.
    void MoveChildTo(SklNodeData* a, SklNodeData* b, const Vector3& target);

    SklNodeData* mpParent;
    SklNodeData* mpJoint;
    SklNodeData* mpGrandparent;
    float mLength = 0.0f;
    float mForearmRatio = 0.0f;
    bool mbMoveParent = true;
    bool mbKeepJoint = false;
    bool mbRestRelative = false;

private:
    // The parent's (move parent) or the joint's corrected position.
    Vector3 CorrectedPoint(bool moveParent);
};
