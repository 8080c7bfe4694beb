/*
 * Binds an IK skeleton to a SkeletonInstance and corrects its pose with constraints on each Solve.
 * Binding creates one node per joint, a tree of up to seven chain elements (root, trunk, pelvis,
 * hands, feet) and a name table; the constraints are added after that. Solve copies the scene pose
 * into the nodes, updates and applies the constraint groups, iterates along the chains to restore
 * bone lengths, writes the result to the scene and records the motion for the next frame. The
 * nodes are the state these steps share, and joint entries and key callbacks point into them, so
 * both must be detached before the nodes are freed.
 */
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Time/FrameClock.h"
#include "GameEngine/Animation/IK/BoneLengthConstraint.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/JointAngleConstraint.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"

#include <algorithm>
#include <cmath>

using IKJoints::NodeOf;
using IKMath::Normalized;

namespace {

// One query shared by all skeletons. While it is null no agent counts as walking.
constinit ParticleIKSkeleton::WalkFlagQuery gIKWalkFlagQuery = nullptr;

// Class bits that IsPureForearm compares; bits outside the mask do not affect the result.
constexpr uint32_t kIKKindMask = 0x81F7FFF0;
constexpr float kIKGoalPositionTolerance = 0.0005f;
// Compared with the length of a quaternion difference, which for small angles is about half the
// angle, so this corresponds to roughly 0.0001 radians.
constexpr float kIKGoalRotationTolerance = 0.00005f;
// A local translation longer than this, or one that is NaN, is replaced by zero in CopyPoseIn.
constexpr float kIKLargestTranslation = 1000000.0f;
// At or below this the reciprocal is set to 0, which keeps a paused or tiny frame from producing
// huge rates.
constexpr float kIKSmallestFrameTime = 1e-6f;

// A child counts for the chain table when it has a body class (not auxiliary, classified).
bool HasBodyClass(const ParticleIKNode* node) {
    const uint32_t masked = node->mBoneClass & kIKClassifiedMask;
    return masked >= 0x10 && masked <= 0x77FFF0;
}

// Counts direct children only. BuildChains uses the number to tell the branching trunk and pelvis
// joints from others of the same class.
int32_t CountBodyChildren(const ParticleIKNode* node) {
    int32_t count = 0;
    for (const ParticleIKNode* child = node->GetFirstChild(); child != nullptr;
         child = child->GetNextSibling()) {
        count += HasBodyClass(child) ? 1 : 0;
    }
    return count;
}

// True when forearm is the one class bit left under the mask. The chain pass steps through such
// joints but gives them no length or pull of their own.
bool IsPureForearm(const ParticleIKNode* node) {
    return node != nullptr && (node->mBoneClass & kIKKindMask) == eIKBoneForearm;
}

// Returned by reference for a joint index out of range, so it has to outlive the call.
const std::vector<AnimationConstraint*> kNoConstraints;

} // namespace

void ParticleIKSkeleton::SetWalkFlagQuery(WalkFlagQuery query) {
    gIKWalkFlagQuery = query;
}

ParticleIKSkeleton::WalkFlagQuery ParticleIKSkeleton::GetWalkFlagQuery() {
    return gIKWalkFlagQuery;
}

// Fills the engine's hook table with functions that reach this class through the instance. Until
// it has run, the three hooks do not lead here.
void ParticleIKSkeleton::InstallHooks() {
    IKSkeletonHooks& hooks = IKSkeletonHooks::Get();
    // Once per instance: an instance that has its IK skeleton keeps it as it is.
    hooks.mpSetUpSkeleton = [](SkeletonInstance* instance) {
        if (instance == nullptr || instance->GetIKSkeleton() != nullptr) {
            return;
        }
        ParticleIKSkeleton* skeleton = instance->GetParticleIKSkeleton();
        // Binding comes first: SetUpConstraints reads the nodes, the chain and the name table that
        // it builds.
        skeleton->SetSkeletonInstance(instance);
        skeleton->SetUpConstraints();
    };
    hooks.mpCreateChainSolver = [](SkeletonInstance* instance, const Symbol* joint, int32_t count,
                                   bool flag) -> IKChainSolver* {
        return instance != nullptr ? instance->GetParticleIKSkeleton()->CreateChainSolver(joint, count, flag)
                                   : nullptr;
    };
    hooks.mpGetJointTransform = [](SkeletonInstance* instance, const Symbol* joint, Transform& out) {
        // Asks for an existing skeleton and does not create one; without it the hook returns false
        // and leaves the output untouched.
        IKSkeleton* skeleton = instance != nullptr ? instance->GetIKSkeleton() : nullptr;
        return skeleton != nullptr && skeleton->GetJointTransform(joint, out);
    };
}

ParticleIKSkeleton::ParticleIKSkeleton() = default;

// Clear detaches the joint entries but not the key callbacks. ReleaseNodeKeys has to run before
// deletion, or a callback would write to a freed node.
ParticleIKSkeleton::~ParticleIKSkeleton() {
    Clear();
}

// ---------------------------------------------------------------- key accessors

RootKey* ParticleIKSkeleton::GetRootKey(const ParticleIKNode* node) {
    // This accessor and those below pass on null for a node without a key. The constraint builders
    // treat null as the sign to skip the joint, so they can ask for the class they need without
    // checking first.
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetRootKey() : nullptr;
}
JointKey* ParticleIKSkeleton::GetJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetJointKey() : nullptr;
}
PivotJointKey* ParticleIKSkeleton::GetPivotJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetPivotJointKey() : nullptr;
}
BallJointKey* ParticleIKSkeleton::GetBallJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetBallJointKey() : nullptr;
}
HingeJointKey* ParticleIKSkeleton::GetHingeJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetHingeJointKey() : nullptr;
}
BallTwistJointKey* ParticleIKSkeleton::GetBallTwistJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetBallTwistJointKey() : nullptr;
}
LinkedBallTwistJointKey* ParticleIKSkeleton::GetLinkedBallTwistJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetLinkedBallTwistJointKey() : nullptr;
}
PlaceableBallTwistJointKey* ParticleIKSkeleton::GetPlaceableBallTwistJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->GetPlaceableBallTwistJointKey() : nullptr;
}

// Keeps the frame time with its reciprocal, so rates need a multiplication only: 0.02 s gives 50.
// For a frame time near zero the reciprocal is 0 and rates come out as zero instead of infinite.
void ParticleIKSkeleton::SetFrameTime(float seconds) {
    mFrameTime = seconds;
    mReciprocalFrameTime = seconds > kIKSmallestFrameTime ? 1.0f / seconds : 0.0f;
}

// ---------------------------------------------------------------- node-name table

void ParticleIKSkeleton::BuildNodeNameTable(SkeletonInstance* instance) {
    // Value 0 stands for the world, which is no joint.
    mNodeNameTable[0] = -1;
    mbNodeNameTableBuilt = true;
    if (instance == nullptr) {
        return;
    }
    // The enumeration's names match the joint names as symbols (case-insensitive).
    Symbol names[kIKPlacementNodeCount];
    // The symbols are made once up front, because the loop below compares them with every joint.
    for (int32_t value = 1; value < kIKPlacementNodeCount; ++value) {
        names[value] = Symbol(kIKPlacementNodeNames[value].mpName);
    }
    for (int32_t joint = 0; joint < instance->GetJointCount(); ++joint) {
        const SklNodeData* entry = instance->GetNodeEntry(joint);
        if (entry == nullptr || !entry->mpNode) {
            continue;
        }
        for (int32_t value = 1; value < kIKPlacementNodeCount; ++value) {
            // There is no early exit, so if two joints share a name the later one wins. A name
            // that matches no joint keeps the 0 set by Clear, which MapNodeName then returns as a
            // joint index.
            if (names[value] == entry->mpNode->mName) {
                mNodeNameTable[value] = joint;
            }
        }
    }
}

// Turns a placement-node value into a joint index. It returns -1 for the world, for a value out of
// range and before the table is built.
int32_t ParticleIKSkeleton::MapNodeName(int32_t value) const {
    if (!mbNodeNameTableBuilt || value <= 0 || value >= kIKPlacementNodeCount) {
        return -1;
    }
    return mNodeNameTable[value];
}

// Checks the links that other methods rely on without testing; does nothing unless kEngineValidate
// is set.
void ParticleIKSkeleton::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(GetChainElementCount() <= kChainElementCount,
                          "the chain holds at most seven elements");
    // The links are raw pointers into mChain, so one that matches no element would mean that the
    // vector was reallocated or the link was never valid.
    const auto inChain = [this](const IKChainElement* element) {
        return element == nullptr ||
               std::any_of(mChain.begin(), mChain.end(),
                           [element](const IKChainElement& e) { return &e == element; });
    };
    for (const IKChainElement& element : mChain) {
        element.Validate();
        ENGINE_VALIDATE_CHECK(inChain(element.mpParent) && inChain(element.mpFirstChild) &&
                                  inChain(element.mpNextSibling) && inChain(element.mpLinked),
                              "chain links point at elements of the same solver");
    }
    for (int32_t i = 0; i < mNodeCount; ++i) {
        mNodes[i].Validate();
    }
    if (mpSkeletonInstance != nullptr) {
        ENGINE_VALIDATE_CHECK(mNodeCount == mpSkeletonInstance->GetJointCount(),
                              "there is one node per joint");
        for (int32_t i = 0; i < mNodeCount; ++i) {
            ENGINE_VALIDATE_CHECK(mpSkeletonInstance->GetNodeEntry(i)->mpIKData == &mNodes[i],
                                  "each joint entry's IK slot points at its node");
        }
    }
    for (const std::vector<AnimationConstraint*>& list : mJointConstraints) {
        // Written as i + 1 < size because size() - 1 would wrap around for an empty list. The last
        // entry is left out on purpose: it is the one allowed to be a bone length.
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            ENGINE_VALIDATE_CHECK(dynamic_cast<const BoneLengthConstraint*>(list[i]) == nullptr,
                                  "a joint's bone-length constraint is the last entry of its list");
        }
    }
    if (mbNodeNameTableBuilt) {
        ENGINE_VALIDATE_CHECK(mNodeNameTable[0] == -1, "the node-name table maps \"world\" to -1");
        const int32_t joints = mpSkeletonInstance != nullptr ? mpSkeletonInstance->GetJointCount() : 0;
        for (int32_t value = 1; value < kIKPlacementNodeCount; ++value) {
            const int32_t joint = mNodeNameTable[static_cast<size_t>(value)];
            ENGINE_VALIDATE_CHECK(joint >= 0 &&
                                      (mpSkeletonInstance == nullptr || joint < std::max(joints, 1)),
                                  "the node-name table holds joint indices of the bound instance");
        }
    }
}

// ---------------------------------------------------------------- binding

PropertySet* ParticleIKSkeleton::KeySet() const {
    // Looked up on each call and not cached, so a change of the agent's property set is followed.
    // Null without an instance or an agent.
    Agent* agent = mpSkeletonInstance != nullptr ? mpSkeletonInstance->GetAgent() : nullptr;
    return agent != nullptr ? agent->GetAgentProps() : nullptr;
}

// Drops everything built for the binding. It needs mpSkeletonInstance to be valid and leaves it
// set, which is why SetSkeletonInstance calls it before taking the new pointer.
void ParticleIKSkeleton::Clear() {
    mLinked.clear();
    for (std::vector<AnimationConstraint*>& group : mGroups) {
        group.clear();
    }
    mJointConstraints.clear();
    // The owning list goes after the lists of raw pointers, so none of them is left pointing at a
    // destroyed constraint.
    mConstraints.clear();
    mChain.clear();
    if (mpSkeletonInstance != nullptr) {
        for (int32_t i = 0; i < mpSkeletonInstance->GetJointCount(); ++i) {
            SklNodeData* entry = mpSkeletonInstance->GetNodeEntry(i);
            // Only slots that still point at this skeleton's node are reset, so a slot taken by
            // another skeleton stays as it is. This has to happen before mNodes is freed, as the
            // comparison needs the old addresses.
            if (entry->mpIKData != nullptr && i < mNodeCount && entry->mpIKData == &mNodes[i]) {
                entry->mpIKData = nullptr;
            }
        }
    }
    mNodes.reset();
    mNodeCount = 0;
    mNodeNameTable.fill(0);
    mbNodeNameTableBuilt = false;
}

// Rebinding to the same instance is a no-op. Otherwise the old binding is undone in the order
// keys, then nodes, because unbinding a key needs the node to exist.
void ParticleIKSkeleton::SetSkeletonInstance(SkeletonInstance* instance) {
    if (instance == mpSkeletonInstance) {
        return;
    }
    // A second instance: nothing of the first binding is kept.
    if (mpSkeletonInstance != nullptr) {
        ReleaseNodeKeys(mpSkeletonInstance);
    }
    Clear();
    mbWalkSuspended = false;
    mpSkeletonInstance = instance;
    if (instance == nullptr) {
        return;
    }
    // The order matters: BuildChains needs the classes and parent links set by BuildNodes.
    BuildNodes(KeySet());
    BuildChains();
    BuildNodeNameTable(instance);
}

void ParticleIKSkeleton::BuildNodes(PropertySet* keys) {
    SkeletonInstance* instance = mpSkeletonInstance;
    const int32_t count = instance->GetJointCount();
    // The array is never resized during a binding. Joint entries, parent links and key callbacks
    // hold the addresses of its nodes.
    mNodes = std::make_unique<ParticleIKNode[]>(static_cast<size_t>(count));
    mNodeCount = count;
    Skeleton* skeleton = instance->GetSkeleton();
    const int32_t entries = skeleton != nullptr ? skeleton->mEntries.GetSize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        SklNodeData* entry = instance->GetNodeEntry(i);
        ParticleIKNode& node = mNodes[i];
        entry->mpIKData = &node;
        node.mIndex = i;
        const Symbol name = IKJoints::NameOf(entry);
        node.BindNodeKey(keys, name);
        node.ClassifyBone(name);
        node.SetParentPointer(nullptr);
        if (i == 0) {
            continue;
        }
        // Parents come from the skeleton's entries; a joint beyond them gets no parent.
        const int32_t parent = i < entries ? skeleton->mEntries[i].mParentIndex : -1;
        // Rejects a parent index that is out of range or names the joint itself, either of which
        // would break the walks up the hierarchy.
        if (parent >= 0 && parent < entries && parent < count && parent != i) {
            node.SetParent(&mNodes[parent]);
            node.SetParentPointer(&mNodes[parent]);
        }
    }
}

// Builds the tree the chain pass works on: the root with trunk and pelvis below it, two hands
// below the trunk and two feet below the pelvis, 1 + 2 + 4 = 7 elements. A skeleton lacking one of
// them ends up with fewer, and SetUpConstraints and Solve then do nothing.
void ParticleIKSkeleton::BuildChains() {
    SkeletonInstance* instance = mpSkeletonInstance;
    const int32_t count = mNodeCount;
    mJointConstraints.assign(static_cast<size_t>(count), {});
    // Required, not an optimisation: link stores pointers to elements, which a reallocation during
    // emplace_back would leave dangling.
    mChain.reserve(kChainElementCount);
    if (count == 0) {
        return;
    }
    // Adds an element and hangs it behind its parent's last child. Siblings therefore keep the
    // order of the calls, which is also the order in which SolveChainTree visits them.
    const auto link = [this](int32_t parent, SklNodeData* joint) {
        IKChainElement& element = mChain.emplace_back();
        element.mpJoint = joint;
        if (parent < 0) {
            return;
        }
        IKChainElement* above = &mChain[static_cast<size_t>(parent)];
        element.mpParent = above;
        IKChainElement** slot = &above->mpFirstChild;
        while (*slot != nullptr) {
            slot = &(*slot)->mpNextSibling;
        }
        *slot = &element;
    };
    // Lowest joint index that has the class and passes the extra test, or null.
    const auto first = [this, instance](uint32_t bone, const auto& accept) -> SklNodeData* {
        for (int32_t i = 0; i < mNodeCount; ++i) {
            if (mNodes[i].Is(bone) && accept(i)) {
                return instance->GetNodeEntry(i);
            }
        }
        return nullptr;
    };
    const auto restX = [instance](int32_t i) { return IKJoints::RestPosition(instance->GetNodeEntry(i)).x; };
    link(-1, instance->GetNodeEntry(0));
    // Several joints can be of class Spine4; the trunk is the one where the body branches, with
    // three body children such as a neck and two shoulders. The pelvis is chosen the same way with
    // two.
    SklNodeData* trunk =
        first(eIKBoneSpine4, [this](int32_t i) { return CountBodyChildren(&mNodes[i]) == 3; });
    SklNodeData* pelvis =
        first(eIKBonePelvis, [this](int32_t i) { return CountBodyChildren(&mNodes[i]) == 2; });
    int32_t trunkIndex = -1;
    int32_t pelvisIndex = -1;
    if (trunk != nullptr) {
        trunkIndex = GetChainElementCount();
        link(0, trunk);
    }
    if (pelvis != nullptr) {
        pelvisIndex = GetChainElementCount();
        link(0, pelvis);
    }
    if (trunkIndex >= 0) {
        // Sides are told apart by the sign of the rest x, not by the left class bit. A wrist at
        // exactly x = 0 matches neither test.
        if (SklNodeData* hand = first(eIKBoneWrist, [&](int32_t i) { return restX(i) > 0.0f; })) {
            link(trunkIndex, hand);
        }
        if (SklNodeData* hand = first(eIKBoneWrist, [&](int32_t i) { return restX(i) < 0.0f; })) {
            link(trunkIndex, hand);
        }
    }
    if (pelvisIndex >= 0) {
        if (SklNodeData* foot = first(eIKBoneAnkle, [&](int32_t i) { return restX(i) > 0.0f; })) {
            link(pelvisIndex, foot);
        }
        if (SklNodeData* foot = first(eIKBoneAnkle, [&](int32_t i) { return restX(i) < 0.0f; })) {
            link(pelvisIndex, foot);
        }
    }
    for (IKChainElement& element : mChain) {
        if (element.mpParent == nullptr) {
            continue;
        }
        // The joint directly below the parent element's joint on the way up.
        SklNodeData* walk = element.mpJoint;
        for (int32_t steps = 0; walk != nullptr && steps <= count; ++steps) {
            SklNodeData* parent = FindParentJoint(walk);
            if (parent == element.mpParent->mpJoint) {
                // If the walk ends without meeting the parent's joint, mpTopJoint is not set here.
                element.mpTopJoint = walk;
                break;
            }
            walk = parent;
        }
    }
}

void ParticleIKSkeleton::ReleaseNodeKeys(SkeletonInstance* instance) {
    // The nodes' callbacks sit on the set of the instance they were bound to; after a binding
    // to another instance than the one releasing, that set is the bound one's, and a callback
    // left there would re-point a node the skeleton's deletion frees.
    Agent* agent = instance != nullptr ? instance->GetAgent() : nullptr;
    PropertySet* sets[2] = {agent != nullptr ? agent->GetAgentProps() : nullptr, KeySet()};
    // The two sets are usually the same one; it is then handled once.
    if (sets[1] == sets[0]) {
        sets[1] = nullptr;
    }
    for (PropertySet* keys : sets) {
        if (keys == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < mNodeCount; ++i) {
            mNodes[i].UnbindNodeKey(keys);
        }
    }
}

// An index out of range gives the empty list, so callers can loop over the result without a check.
const std::vector<AnimationConstraint*>& ParticleIKSkeleton::GetJointConstraints(int32_t joint) const {
    if (joint < 0 || joint >= static_cast<int32_t>(mJointConstraints.size())) {
        return kNoConstraints;
    }
    return mJointConstraints[static_cast<size_t>(joint)];
}

// ---------------------------------------------------------------- joint walks

SklNodeData* ParticleIKSkeleton::EntryOfNode(const ParticleIKNode* node) const {
    return node != nullptr && mpSkeletonInstance != nullptr ? mpSkeletonInstance->GetNodeEntry(node->mIndex)
                                                            : nullptr;
}

// Nearest joint above the entry. When the entry has no parent link, the scene hierarchy is climbed
// instead, so a joint hung below a node that is no joint still finds the next joint up. Null if
// there is none.
SklNodeData* ParticleIKSkeleton::FindParentJoint(const SklNodeData* entry) const {
    if (entry == nullptr) {
        return nullptr;
    }
    if (entry->mpParent != nullptr) {
        return entry->mpParent;
    }
    if (mpSkeletonInstance == nullptr || !entry->mpNode) {
        return nullptr;
    }
    for (Node* above = entry->mpNode->GetParent(); above != nullptr; above = above->GetParent()) {
        for (int32_t i = 0; i < mpSkeletonInstance->GetJointCount(); ++i) {
            SklNodeData* candidate = mpSkeletonInstance->GetNodeEntry(i);
            if (candidate->mpNode.Get() == above) {
                return candidate;
            }
        }
    }
    return nullptr;
}

SklNodeData* ParticleIKSkeleton::FindClassifiedDescendant(const SklNodeData* entry) const {
    ParticleIKNode* node = NodeOf(entry);
    return node != nullptr ? EntryOfNode(node->FindClassifiedDescendant()) : nullptr;
}

// One step along the path between two neighbouring chain elements, upwards when `to` is the parent
// of `from` and downwards when it is the child. Null ends the walk: at the target joint, or when
// the elements are not neighbours.
SklNodeData* ParticleIKSkeleton::NextJointOnChain(const SklNodeData* joint, const IKChainElement* from,
                                                  const IKChainElement* to) const {
    if (joint == nullptr || from == nullptr || to == nullptr || joint == to->mpJoint) {
        return nullptr;
    }
    ParticleIKNode* node = NodeOf(joint);
    if (to == from->mpParent) {
        // A forearm bone can be the wrist's sibling instead of its parent. The path visits it
        // anyway: wrist, forearm, elbow going up, and the reverse going down.
        if (node != nullptr && node->Is(eIKBoneWrist)) {
            ParticleIKNode* before = node->GetPrevSibling();
            if (before != nullptr && before->Is(eIKBoneForearm)) {
                return EntryOfNode(before);
            }
        }
        return FindParentJoint(joint);
    }
    if (from != to->mpParent) {
        return nullptr;
    }
    // The start joint can branch, as the trunk does into neck and arms, so the first child could
    // lead the wrong way; the stored top joint picks the right branch.
    if (joint == from->mpJoint) {
        return to->mpTopJoint;
    }
    if (node == nullptr) {
        return nullptr;
    }
    if (node->Is(eIKBoneForearm)) {
        ParticleIKNode* after = node->GetNextSibling();
        if (after != nullptr && after->Is(eIKBoneWrist)) {
            return EntryOfNode(after);
        }
    }
    // Below the top joint the first classified child continues the path, so child order decides at
    // any further branch.
    for (ParticleIKNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->Is(kIKClassifiedMask)) {
            return EntryOfNode(child);
        }
    }
    return nullptr;
}

// Finds the joint's bone length by looking at the last list entry alone, which works because
// SetUpConstraints adds it last. With `usable` set, one that is disabled or without weight counts
// as missing.
BoneLengthConstraint* ParticleIKSkeleton::LastBoneLength(const SklNodeData* joint, bool usable) const {
    const ParticleIKNode* node = NodeOf(joint);
    if (node == nullptr) {
        return nullptr;
    }
    const std::vector<AnimationConstraint*>& list = GetJointConstraints(node->mIndex);
    if (list.empty()) {
        return nullptr;
    }
    auto* constraint = dynamic_cast<BoneLengthConstraint*>(list.back());
    if (constraint != nullptr && usable && !(constraint->mbEnabled && constraint->mWeight > 0.0f)) {
        return nullptr;
    }
    return constraint;
}

// ---------------------------------------------------------------- solve

bool ParticleIKSkeleton::SuspendForWalk(float delta) {
    // Fades the constraint and spine echo weights out while the agent walks and puts them back
    // when it stops. Returns false only when walking with the weight already at zero, which lets
    // Solve skip the frame.
    IKParameters& parameters = mpSkeletonInstance->mIKParameters;
    const bool walking = gIKWalkFlagQuery != nullptr && gIKWalkFlagQuery(mpSkeletonInstance->GetAgent());
    if (walking != mbWalkSuspended) {
        // On the frame walking starts the weights are just saved; fading begins with the next
        // call.
        if (walking) {
            mSavedMasterWeight = parameters.mUseAnimationConstraints;
            mSavedSpineEchoWeight = parameters.mUseSpineEcho;
        } else {
            parameters.mUseAnimationConstraints = mSavedMasterWeight;
            parameters.mUseSpineEcho = mSavedSpineEchoWeight;
        }
        mbWalkSuspended = walking;
        // Remembers the weights as this method left them, so that a different value on the next
        // call shows that something else wrote them.
        mFadedMasterWeight = parameters.mUseAnimationConstraints;
        mFadedSpineEchoWeight = parameters.mUseSpineEcho;
        return true;
    }
    if (!walking) {
        return true;
    }
    // A weight the module's keys set during the walk is the one to fade from and to restore.
    if (parameters.mUseAnimationConstraints != mFadedMasterWeight) {
        mSavedMasterWeight = parameters.mUseAnimationConstraints;
    }
    if (parameters.mUseSpineEcho != mFadedSpineEchoWeight) {
        mSavedSpineEchoWeight = parameters.mUseSpineEcho;
    }
    // Tested after the check for outside changes, so a weight raised again during the walk is
    // picked up and faded too.
    if (parameters.mUseAnimationConstraints <= 0.0f) {
        return false;
    }
    // The step scales with the saved weight, so the fade takes one second from any start: from 0.8
    // with a delta of 0.1, each call takes off 0.08. fmax stops it at 0.
    parameters.mUseAnimationConstraints =
        std::fmax(parameters.mUseAnimationConstraints - delta * mSavedMasterWeight, 0.0f);
    parameters.mUseSpineEcho = std::fmax(parameters.mUseSpineEcho - delta * mSavedSpineEchoWeight, 0.0f);
    mFadedMasterWeight = parameters.mUseAnimationConstraints;
    mFadedSpineEchoWeight = parameters.mUseSpineEcho;
    return true;
}

// One solve for the current frame. Each early return leaves the scene pose as the animation set
// it.
void ParticleIKSkeleton::Solve() {
    if (mpSkeletonInstance == nullptr) {
        return;
    }
    const float delta = GameEngine::GetFrameDelta();
    // Must come before the weight test below: after a walk the weight is 0 until this call
    // restores it, and testing first would keep the solver off for good.
    if (!SuspendForWalk(delta)) {
        return;
    }
    const IKParameters& parameters = mpSkeletonInstance->mIKParameters;
    // Written as a negated comparison so that a NaN weight also stops the solve.
    if (GetChainElementCount() != kChainElementCount || !(parameters.mUseAnimationConstraints > 0.0f)) {
        return;
    }
    // A delta of zero goes on: the pose is still constrained, with a reciprocal frame time of 0.
    if (delta < 0.0f) {
        return;
    }
    bool any = false;
    for (const std::vector<AnimationConstraint*>& group : mGroups) {
        any = any || !group.empty();
    }
    if (!any) {
        return;
    }
    // Set before the constraints run, so their Updates see this frame's time.
    SetFrameTime(delta);
    mLastChainIterations = 0;
    RefreshNodeKeys();
    CopyPoseIn();
    UpdateAndApply();
    if (parameters.mUseBoneLengthConstraints > 0.0f) {
        // Taken after the groups have been applied, so the goals are the constrained pose and the
        // chain pass restores bone lengths around it.
        CaptureGoals();
        SolveChainTree(&mChain[0]);
    }
    // Comes before RecordHistory, which reads the resulting world transforms back from the scene.
    WriteBack();
    RecordHistory();
}

void ParticleIKSkeleton::RefreshNodeKeys() {
    // A key value the property set replaced or removed since the last solve is never read:
    // each node takes its key afresh.
    PropertySet* keys = KeySet();
    for (int32_t i = 0; i < mNodeCount; ++i) {
        mNodes[i].RefreshNodeKey(keys, IKJoints::NameOf(mpSkeletonInstance->GetNodeEntry(i)));
    }
}

// Loads the scene pose into the nodes. Joint 0 takes its world transform, which puts the solve in
// world space; the other joints take their local one. A joint without a scene node gets a default
// transform.
void ParticleIKSkeleton::CopyPoseIn() {
    for (int32_t i = 0; i < mNodeCount; ++i) {
        SklNodeData* entry = mpSkeletonInstance->GetNodeEntry(i);
        ParticleIKNode& node = mNodes[i];
        Node* scene = entry->mpNode.Get();
        Transform local;
        if (scene != nullptr) {
            if (i == 0) {
                local = scene->GetWorldTransform();
                if (ParticleIKNode* parent = node.GetParent()) {
                    local = local.MakeRelativeTo(parent->GetGlobal());
                }
            } else {
                local = scene->GetLocalTransform();
                const float length = std::sqrt(Quaternion::Dot(local.mRot, local.mRot));
                if (length < 0.95f || length > 1.05f) {
                    local.mRot.Normalize();
                }
                // The negated test also catches a NaN length, which would fail any direct
                // comparison and spread to the joints below.
                if (!(local.mTrans.Length() <= kIKLargestTranslation)) {
                    local.mTrans = Vector3();
                }
            }
        }
        local.mRot.Normalize();
        node.SetLocalTransform(local);
        // Marks the node for WriteBack, which skips nodes without this flag.
        node.mState |= ParticleIKNode::eState_Solved;
        node.mSolveWeight = 1.0f;
    }
    // A separate loop, because a global transform is meaningful only when the locals of the joints
    // above it are in. On a first solve it makes the current pose the previous one, so the first
    // rates cover no more than what the solve itself moves.
    for (int32_t i = 0; i < mNodeCount; ++i) {
        ParticleIKNode& node = mNodes[i];
        if ((node.mState & ParticleIKNode::eState_PreviousTransform) == 0) {
            const Transform& global = node.GetGlobal();
            node.mPreviousRotation = Normalized(global.mRot);
            node.mPreviousPosition = global.mTrans;
            node.mState |= ParticleIKNode::eState_PreviousTransform;
        }
    }
}

// Updates all groups first and applies them afterwards, so every Update runs before any constraint
// has been applied. Groups go in ascending order: echoes, trunk, limbs, hands, eyes, placement.
void ParticleIKSkeleton::UpdateAndApply() {
    for (int32_t group = 0; group < kGroupCount; ++group) {
        for (AnimationConstraint* constraint : mGroups[static_cast<size_t>(group)]) {
            constraint->Update();
        }
        if (group == 0) {
            // One stamp per solve for the echoes, from the engine's frame clock, with the frame
            // of the last scene reset, on which they re-base their history.
            const uint64_t now = FrameClock::GetElapsedMilliseconds();
            const int32_t resetFrame = Scene::GetResetFrame();
            for (LinkedJointAngleConstraint* linked : mLinked) {
                linked->SetTimeStamp(now, resetFrame);
            }
        }
    }
    // The last group is updated above but not applied here; the chain pass applies the bone
    // lengths joint by joint.
    for (int32_t group = 0; group < kGroupCount - 1; ++group) {
        for (AnimationConstraint* constraint : mGroups[static_cast<size_t>(group)]) {
            // Tested after the Updates, since these can change the switch.
            if (constraint->mbEnabled && constraint->mWeight > 0.0f) {
                constraint->Apply();
            }
        }
    }
}

// Makes the current world transform of each element's joint its goal and empties the corrections,
// so none carry over from an earlier solve.
void ParticleIKSkeleton::CaptureGoals() {
    for (IKChainElement& element : mChain) {
        ParticleIKNode* node = NodeOf(element.mpJoint);
        element.mGoal = node != nullptr ? node->GetGlobal() : Transform();
        element.mSecondGoal = element.mGoal;
        element.mCorrections.clear();
    }
}

// Solves the tree from the leaves up: hands before the trunk, feet before the pelvis, and these
// two against the root. The root has no parent and so no segment of its own.
void ParticleIKSkeleton::SolveChainTree(IKChainElement* element) {
    if (element == nullptr) {
        return;
    }
    for (IKChainElement* child = element->mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        SolveChainTree(child);
    }
    IKChainElement* parent = element->mpParent;
    if (parent == nullptr) {
        return;
    }
    ClampGoalToReach(element, parent);
    // Each round goes up the segment and then back down, and stops early when both ends are within
    // tolerance. mLastChainIterations sums the rounds of all segments in one solve.
    for (int32_t iteration = 0; iteration < kChainIterations; ++iteration) {
        ++mLastChainIterations;
        SolveSegment(element, parent);
        SolveSegment(parent, element);
        if (IsAtGoal(element) && IsAtGoal(parent)) {
            break;
        }
    }
}

void ParticleIKSkeleton::ClampGoalToReach(IKChainElement* element, IKChainElement* parent) {
    float reach = 0.0f;
    int32_t steps = 0;
    for (SklNodeData* joint = element->mpJoint;
         joint != nullptr && joint != parent->mpJoint && steps <= mNodeCount;
         joint = NextJointOnChain(joint, element, parent), ++steps) {
        ParticleIKNode* node = NodeOf(joint);
        // A pure forearm lies beside the bone from elbow to wrist; counting it would add that
        // stretch twice.
        if (node == nullptr || IsPureForearm(node)) {
            continue;
        }
        if (BoneLengthConstraint* bone = LastBoneLength(joint, true)) {
            reach += bone->mLength;
        } else if (ParticleIKNode* above = NodeOf(FindParentJoint(joint))) {
            // Without a usable length constraint the bone counts with its present length.
            reach += (node->GetGlobalPosition() - above->GetGlobalPosition()).Length();
        }
    }
    const Vector3 v = element->mGoal.mTrans - parent->mGoal.mTrans;
    const float squared = v.LengthSquared();
    const float length = std::sqrt(squared);
    if (length > reach) {
        // Avoids dividing by zero when the two goals coincide.
        const float divisor = squared < 1e-20f ? 1.0f : length;
        element->mGoal.mTrans = parent->mGoal.mTrans + v / divisor * reach;
        element->mSecondGoal = element->mGoal;
    }
}

// Replays the joint's own constraints during the chain pass, so that pulling on bones does not
// leave its limits violated. The head echoes are not repeated, as they are in no joint's list.
void ParticleIKSkeleton::ApplyJointConstraints(const SklNodeData* joint) {
    const ParticleIKNode* node = NodeOf(joint);
    if (node == nullptr) {
        return;
    }
    const std::vector<AnimationConstraint*>& list = GetJointConstraints(node->mIndex);
    // Every constraint but the bone length, which the chain pass applies itself.
    size_t end = list.size();
    // The size test comes first because back() on an empty list is undefined.
    if (end > 0 && dynamic_cast<BoneLengthConstraint*>(list.back()) != nullptr) {
        --end;
    }
    for (size_t i = 0; i < end; ++i) {
        if (list[i]->mbEnabled && list[i]->mWeight > 0.0f) {
            list[i]->Apply();
        }
    }
}

// Walks one segment in one direction. Going up, a joint's limits are applied before its bone is
// pulled; going down, the bone length is set first and the limits have the last word.
void ParticleIKSkeleton::SolveSegment(IKChainElement* from, IKChainElement* to) {
    const bool upwards = to == from->mpParent;
    int32_t steps = 0;
    for (SklNodeData* joint = from->mpJoint; joint != nullptr && steps <= mNodeCount;
         joint = NextJointOnChain(joint, from, to), ++steps) {
        const bool forearm = IsPureForearm(NodeOf(joint));
        if (upwards) {
            // The end joint belongs to the parent element and is left to that element's own
            // segment. Going down, the start joint is skipped for the same reason.
            if (joint == to->mpJoint) {
                continue;
            }
            ApplyJointConstraints(joint);
            if (!forearm) {
                PullJoint(joint, from, to);
            }
        } else {
            if (joint == from->mpJoint) {
                continue;
            }
            if (!forearm) {
                if (BoneLengthConstraint* bone = LastBoneLength(joint, true)) {
                    // On the way down the parent stays put and the joint follows it, the reverse
                    // of the way up. The keep flag is off for the last joint alone.
                    bone->mbMoveParent = false;
                    bone->mbKeepJoint = joint != to->mpJoint;
                    bone->Apply();
                }
            }
            ApplyJointConstraints(joint);
        }
    }
}

// Upward step for one joint. A length constraint is stored with the lower joint of its bone, so
// moving this joint means applying the constraint of the joint below with its parent set to move.
// The first joint of the segment has nothing below and is pulled towards the element's goal.
void ParticleIKSkeleton::PullJoint(SklNodeData* joint, IKChainElement* from, IKChainElement* to) {
    if (joint == from->mpJoint) {
        if (BoneLengthConstraint* bone = LastBoneLength(joint, true)) {
            bone->mbMoveParent = true;
            bone->mbKeepJoint = false;
            bone->ApplyTowardsTarget(*from);
        }
    } else {
        SklNodeData* below = FindClassifiedDescendant(joint);
        // For an elbow the descendant can be the forearm, which has no length constraint; one step
        // further down, with the ends swapped, gives the wrist, whose bone reaches the elbow.
        if (IsPureForearm(NodeOf(below))) {
            below = NextJointOnChain(below, to, from);
        }
        if (BoneLengthConstraint* bone = LastBoneLength(below, true)) {
            bone->mbMoveParent = true;
            bone->mbKeepJoint = true;
            bone->Apply();
        }
    }
    // At the top of the segment the correction for the parent's joint is added to that element's
    // list, where the segments of several children can gather.
    if (FindParentJoint(joint) == to->mpJoint) {
        if (BoneLengthConstraint* bone = LastBoneLength(joint, true)) {
            bone->mbMoveParent = true;
            bone->RecordParentCorrection(to->mCorrections);
        }
    }
}

// True when the joint is within both tolerances of its goal. A missing node counts as arrived, so
// it cannot keep the iteration going.
bool ParticleIKSkeleton::IsAtGoal(const IKChainElement* element) {
    ParticleIKNode* node = NodeOf(element->mpJoint);
    if (node == nullptr) {
        return true;
    }
    const Transform& global = node->GetGlobal();
    const float p = (global.mTrans - element->mGoal.mTrans).Length();
    const Quaternion& q = element->mGoal.mRot;
    const Quaternion& r = global.mRot;
    // A quaternion and its negative are the same rotation. With a negative dot the components are
    // added, so r = -q gives a distance of 0 where subtracting would give 2.
    const bool same = Quaternion::Dot(r, q) >= 0.0f;
    const float dx = same ? r.x - q.x : r.x + q.x;
    const float dy = same ? r.y - q.y : r.y + q.y;
    const float dz = same ? r.z - q.z : r.z + q.z;
    const float dw = same ? r.w - q.w : r.w + q.w;
    const float rotation = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    return p < kIKGoalPositionTolerance && rotation < kIKGoalRotationTolerance;
}

// Mirror of CopyPoseIn: joint 0 goes from world space back to the space of its scene parent, the
// others store their local transform.
void ParticleIKSkeleton::WriteBack() {
    for (int32_t i = 0; i < mNodeCount; ++i) {
        ParticleIKNode& node = mNodes[i];
        if ((node.mState & ParticleIKNode::eState_Solved) == 0) {
            continue;
        }
        Node* scene = mpSkeletonInstance->GetNodeEntry(i)->mpNode.Get();
        if (scene == nullptr) {
            continue;
        }
        Transform value;
        if (i == 0) {
            value = node.GetGlobal();
            if (Node* parent = scene->GetParent()) {
                value = value.MakeRelativeTo(parent->GetWorldTransform());
            }
        } else {
            value = node.GetLocal();
        }
        // A node held by a blocking listener keeps its animated transform.
        if (scene->CanChangeTransform(nullptr)) {
            scene->SetLocalTransformRaw(value);
            scene->Invalidate(nullptr, false);
        }
    }
}

// Stores this frame's velocities and turn rates, then the pose the next frame is compared with.
// The rates must come first, since they need the previous pose that the last loop overwrites.
void ParticleIKSkeleton::RecordHistory() {
    // For a frame time near zero the earlier rates are kept and just the pose is refreshed.
    if (mFrameTime >= kIKSmallestFrameTime) {
        const float r = mReciprocalFrameTime;
        SklNodeData* first = mpSkeletonInstance->GetNodeEntry(0);
        ParticleIKNode* firstNode = NodeOf(first);
        // Change since the last frame of a joint's rotation relative to a reference joint. Without
        // a reference, or without history for either, it reports no motion.
        const auto relativeMotion = [](ParticleIKNode* joint, ParticleIKNode* reference) {
            constexpr uint32_t kHistory = ParticleIKNode::eState_PreviousTransform;
            if (reference == nullptr || (joint->mState & kHistory) == 0 ||
                (reference->mState & kHistory) == 0) {
                return Quaternion::Identity;
            }
            const Quaternion now = joint->GetGlobalRotation() * reference->GetGlobalRotation().Conjugate();
            const Quaternion before = joint->mPreviousRotation * reference->mPreviousRotation.Conjugate();
            return Normalized(now * before.Conjugate());
        };
        for (int32_t i = 0; i < mNodeCount; ++i) {
            ParticleIKNode& node = mNodes[i];
            if (!node.Is(kIKClassifiedMask)) {
                continue;
            }
            SklNodeData* entry = mpSkeletonInstance->GetNodeEntry(i);
            // The root has no joint above it to define a bone, so it uses the one below.
            SklNodeData* reference =
                node.Is(eIKBoneRoot) ? FindClassifiedDescendant(entry) : FindParentJoint(entry);
            const bool history = (node.mState & ParticleIKNode::eState_PreviousTransform) != 0;
            const Transform& global = node.GetGlobal();
            // Distance times reciprocal time: 0.1 units in a frame of 0.05 s (r = 20) gives 2
            // units per second.
            node.mPreviousVelocity = history ? (global.mTrans - node.mPreviousPosition) * r : Vector3();
            const Quaternion world =
                history ? Normalized(global.mRot * node.mPreviousRotation.Conjugate()) : Quaternion::Identity;
            const Vector3 d = JointAngleConstraint::BoneDirection(entry, reference);
            // Splits a motion into the swing of the bone and the twist about it, and stores both
            // as rates in the slot of the given frame: 0 for world, 1 for root, 2 for parent.
            const auto split = [&](const Quaternion& motion, int32_t frame) {
                Quaternion swing;
                Quaternion twist;
                IKMath::SwingTwist(motion, d, swing, twist);
                node.mPreviousBendRate[frame] = swing.ToScaledRotationVector(r);
                node.mPreviousTwistRate[frame] = twist.ToScaledRotationVector(r);
            };
            split(world, 0);
            // Relative to itself the root does not move, so slot 1 is zero.
            if (node.Is(eIKBoneRoot)) {
                node.mPreviousBendRate[1] = Vector3();
                node.mPreviousTwistRate[1] = Vector3();
            } else {
                split(relativeMotion(&node, firstNode), 1);
            }
            split(relativeMotion(&node, NodeOf(reference)), 2);
            // Set for all slots, even where no history was available; those hold zero motion.
            node.mState |=
                ParticleIKNode::eState_PreviousVelocity | ParticleIKNode::eState_PreviousBendWorld |
                ParticleIKNode::eState_PreviousBendRoot | ParticleIKNode::eState_PreviousBendParent |
                ParticleIKNode::eState_PreviousTwistWorld | ParticleIKNode::eState_PreviousTwistRoot |
                ParticleIKNode::eState_PreviousTwistParent;
        }
    }
    for (int32_t i = 0; i < mNodeCount; ++i) {
        ParticleIKNode& node = mNodes[i];
        Node* scene = mpSkeletonInstance->GetNodeEntry(i)->mpNode.Get();
        if (!node.Is(kIKClassifiedMask) || scene == nullptr) {
            continue;
        }
        // Read from the scene and not from the solved node: a node that refused the write-back
        // kept its animated transform, and the next frame's motion has to start from the pose it
        // really had.
        const Transform& global = scene->GetWorldTransform();
        node.mPreviousRotation = Normalized(global.mRot);
        node.mPreviousPosition = global.mTrans;
        node.mState |= ParticleIKNode::eState_PreviousTransform;
    }
}
