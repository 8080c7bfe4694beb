// ParticleIKSkeleton: the particle IK solver of one skeleton instance. It mirrors the instance's
// joints as ParticleIKNodes, keeps a tree of up to seven chain elements (the root, the trunk and
// the pelvis, the two hands and the two feet) and owns the constraints that the set-up makes
// from the joints' node keys, in eight groups and in one list per joint. Once per full pose
// update the instance calls Solve: the animated pose is copied into the nodes, every
// constraint's Update and then Apply corrects them group by group, a particle pass along each
// chain segment restores the bone lengths, the corrected locals go back to the joint nodes and
// the motion history the rate limits read next frame is recorded.
//
// Invariants: once bound, there is one node per joint and each joint entry's IK slot points at
// its node; the chain holds at most seven elements, and the set-up and the solve run only with
// exactly seven; a joint's bone-length constraint, when it has one, is the last entry of its
// list. The node-name table has kIKPlacementNodeCount entries once built, entry 0 ("world") is
// -1 and every other entry is a joint index of the bound instance (0 for names it lacks).
//
// Walk suspension: while the agent's walk animator asks for it, the master and spine-echo
// weights fade to 0 within one second of walking; leaving the walk restores the weights saved
// on entering (or those the module's keys set during the walk). This step runs every frame the
// instance has an IK skeleton, at any master weight.
//
// Lifetime: owned by its skeleton instance (SkeletonInstance::GetParticleIKSkeleton makes it);
// constraints, nodes and chain elements live until the skeleton is rebound or destroyed.
// Constraints keep a pointer to the skeleton for its lifetime. Threads: main thread only.
#pragma once

#include "GameEngine/Animation/IK/IKChainElement.h"
#include "GameEngine/Animation/IK/IKSkeleton.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class AnimationConstraint;
class BoneLengthConstraint;
class LinkedJointAngleConstraint;
class PropertySet;
class SkeletonInstance;
struct SklNodeData;

class ParticleIKSkeleton final : public IKSkeleton {
public:
    static constexpr int32_t kChainElementCount = 7;
    static constexpr int32_t kGroupCount = 8;
    static constexpr int32_t kChainIterations = 5;

    // The walk animator's speed-floor flag of an agent: false for an agent without one. Walking
    // installs it; without it no agent walks. Main thread only.
    using WalkFlagQuery = bool (*)(Agent* agent);
    static void SetWalkFlagQuery(WalkFlagQuery query);
    static WalkFlagQuery GetWalkFlagQuery();
    // Installs the IKSkeletonHooks through which the animation-constraint module sets the
    // skeleton up and the IK animation objects ask it for chain solvers and joint transforms.
    static void InstallHooks();

    ParticleIKSkeleton();
    ~ParticleIKSkeleton() override;

    // Binds to instance and builds the nodes, the chain tree and the node-name table. Binding
    // the instance already bound does nothing; another instance rebuilds everything from
    // scratch (constraints included: run SetUpConstraints again).
    void SetSkeletonInstance(SkeletonInstance* instance) override;
    // Removes the node-key callbacks of every node from the instance's agent's property set and
    // from the bound instance's agent's set, where the binding registered them.
    void ReleaseNodeKeys(SkeletonInstance* instance) override;
    // One frame; see the file comment.
    void Solve() override;

    // Creates the constraints from the joints' keys (does nothing without seven chain
    // elements). Runs once after binding.
    void SetUpConstraints();

    // The node's key and its typed downcasts; null for a null node or a key of another class.
    static NodeKey* GetNodeKey(const ParticleIKNode* node) {
        return node != nullptr ? node->GetNodeKey() : nullptr;
    }
    static RootKey* GetRootKey(const ParticleIKNode* node);
    static JointKey* GetJointKey(const ParticleIKNode* node);
    static PivotJointKey* GetPivotJointKey(const ParticleIKNode* node);
    static BallJointKey* GetBallJointKey(const ParticleIKNode* node);
    static HingeJointKey* GetHingeJointKey(const ParticleIKNode* node);
    static BallTwistJointKey* GetBallTwistJointKey(const ParticleIKNode* node);
    static LinkedBallTwistJointKey* GetLinkedBallTwistJointKey(const ParticleIKNode* node);
    static PlaceableBallTwistJointKey* GetPlaceableBallTwistJointKey(const ParticleIKNode* node);

    // The frame time of this solve (seconds) and 1 / frame time (0 when it is at most 1e-6).
    void SetFrameTime(float seconds);
    float GetFrameTime() const { return mFrameTime; }
    float GetReciprocalFrameTime() const { return mReciprocalFrameTime; }

    // Fills the node-name table from the instance's joint names (later joints of one name win;
    // names the instance lacks map to joint 0).
    void BuildNodeNameTable(SkeletonInstance* instance);
    // The joint index of a placement-node value: -1 for "world", for values outside the table
    // and before the table is built.
    int32_t MapNodeName(int32_t value) const;

    // --- What the tests and the set-up read ---
    SkeletonInstance* GetSkeletonInstance() const { return mpSkeletonInstance; }
    int32_t GetNodeCount() const { return mNodeCount; }
    ParticleIKNode* GetNode(int32_t index) const {
        return index >= 0 && index < mNodeCount ? &mNodes[index] : nullptr;
    }
    int32_t GetChainElementCount() const { return static_cast<int32_t>(mChain.size()); }
    const IKChainElement* GetChainElement(int32_t index) const {
        return index >= 0 && index < GetChainElementCount() ? &mChain[static_cast<size_t>(index)] : nullptr;
    }
    const std::vector<AnimationConstraint*>& GetGroup(int32_t group) const {
        return mGroups[static_cast<size_t>(group)];
    }
    // The joint's constraint list (empty for an index out of range).
    const std::vector<AnimationConstraint*>& GetJointConstraints(int32_t joint) const;
    bool IsWalkSuspended() const { return mbWalkSuspended; }
    // The chain-segment iterations the last solve ran, summed over the segments.
    int32_t GetLastChainIterations() const { return mLastChainIterations; }

    // Checks the invariants above, each node's and each chain element's own
    // (ParticleIKNode::Validate, IKChainElement::Validate) and that every chain link points
    // into this solver's chain.
    void Validate() const;

    // --- Joint walks (entries of the bound instance) ---
    // The stored parent entry, else the entry whose scene node is the nearest ancestor of the
    // joint's node; null at a joint without parent.
    SklNodeData* FindParentJoint(const SklNodeData* entry) const;
    // The nearest classified joint below entry (breadth first over the IK nodes), or null.
    SklNodeData* FindClassifiedDescendant(const SklNodeData* entry) const;
    // The next joint of a walk from element from towards element to (one the parent of the
    // other); null at the end.
    SklNodeData* NextJointOnChain(const SklNodeData* joint, const IKChainElement* from,
                                  const IKChainElement* to) const;

private:
    void Clear();
    void BuildNodes(PropertySet* keys);
    void BuildChains();
    PropertySet* KeySet() const;
    SklNodeData* EntryOfNode(const ParticleIKNode* node) const;

    // Solve steps.
    bool SuspendForWalk(float delta);
    void RefreshNodeKeys();
    void CopyPoseIn();
    void UpdateAndApply();
    void CaptureGoals();
    void SolveChainTree(IKChainElement* element);
    void ClampGoalToReach(IKChainElement* element, IKChainElement* parent);
    void SolveSegment(IKChainElement* from, IKChainElement* to);
    void ApplyJointConstraints(const SklNodeData* joint);
    void PullJoint(SklNodeData* joint, IKChainElement* from, IKChainElement* to);
    bool IsAtGoal(const IKChainElement* element);
    void WriteBack();
    void RecordHistory();
    // The joint's bone-length constraint when it is the last of its list; usable: also enabled
    // with a weight above 0.
    BoneLengthConstraint* LastBoneLength(const SklNodeData* joint, bool usable) const;

    // Set-up steps.
    void Add(int32_t group, SklNodeData* joint, std::unique_ptr<AnimationConstraint> constraint);
    void BuildLinkedConstraints(bool twist);
    void BuildTranslationConstraints();
    void BuildRotationConstraints();
    void BuildTwistRotationConstraints();
    void BuildAngleConstraints();
    void BuildTwistAngleConstraints();
    void BuildPlacementConstraints();
    void BuildBoneLengthConstraints();
    Vector3 FingerHingeAxis(const SklNodeData* joint) const;

    float mFrameTime = 0.0f;
    float mReciprocalFrameTime = 0.0f;
    SkeletonInstance* mpSkeletonInstance = nullptr; // not owned
    std::unique_ptr<ParticleIKNode[]> mNodes;
    int32_t mNodeCount = 0;
    std::array<std::vector<AnimationConstraint*>, kGroupCount> mGroups;
    std::vector<std::unique_ptr<AnimationConstraint>> mConstraints; // owns every constraint
    std::vector<LinkedJointAngleConstraint*> mLinked;               // group 0's, stamped per solve
    // Reserved for seven elements before the first is added, so links into it stay valid.
    std::vector<IKChainElement> mChain;
    std::vector<std::vector<AnimationConstraint*>> mJointConstraints;
    std::array<int32_t, kIKPlacementNodeCount> mNodeNameTable{};
    bool mbNodeNameTableBuilt = false;
    float mSavedMasterWeight = 0.0f;
    float mSavedSpineEchoWeight = 0.0f;
    // The weights the walk fade left in the parameters, to see a change made by the module's
    // keys during the walk.
    float mFadedMasterWeight = 0.0f;
    float mFadedSpineEchoWeight = 0.0f;
    bool mbWalkSuspended = false;
    int32_t mLastChainIterations = 0;
};
