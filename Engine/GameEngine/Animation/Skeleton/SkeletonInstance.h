// SkeletonInstance: the posed copy of a Skeleton that belongs to one agent. It owns one scene
// node per joint (in a SklNodeData record, same order as the skeleton's entries), hung under an
// instance root node that is a child of the agent's node, and any number of extra named nodes
// other systems attach. An update evaluates its mixers (the whole-skeleton pose mixer, the root
// mixer, one mixer per extra node), writes the resulting local transforms into the joint nodes
// and computes one skinning matrix per joint (4x4 floats as Matrix4::SetRotationTranslation
// lays them out) for the mesh renderer. An instance can instead follow another agent's
// instance, copying its pose and reading its matrices.
//
// Invariants: mNodes has exactly one record per skeleton entry and never grows after creation
// (parent pointers point into it); an update runs at most once per engine frame unless forced,
// except that a full update may follow a root-only one; a follower never keeps a raw pointer to
// the followed instance's buffer: it holds the followed instance weakly and reads its matrices
// through it, so a followed agent that goes leaves the follower with matrices of its own from
// its next update.
//
// Lifetime: object data of the agent's node under the empty name (found by Of), destroyed with
// that node; it references the agent, the root node and the skeleton (a resource lock). Its
// bone matrix buffer comes from SkeletonMatrixHeap. Threads: main thread only.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/IK/IKParameters.h"
#include "GameEngine/Animation/Skeleton/AnimationDependency.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class AnimationMixerBase;
class IKSkeleton;
class ParticleIKSkeleton;
class AnimationValueInterfaceBase;
class PlaybackController;
namespace Meta {
struct AgentResourceContext;
}

class SkeletonInstance : public WeakPointerID {
public:
    // The agent property keys of the module.
    static const Symbol kSkeletonKey;
    static const Symbol kCorrectiveJointsKey;
    static const Symbol kElbowCorrectionKey;
    static const Symbol kKneeCorrectionKey;
    static const Symbol kFollowAgentKey;
    // The name of the instance root node.
    static const Symbol kRootNodeName;

    SkeletonInstance() = default;
    // Copies the fields and the joint records (sharing their nodes and the root node); the copy
    // has no mixers, no buffer, no IK skeleton (its records point at no IK nodes) and registers
    // no key callbacks.
    SkeletonInstance(const SkeletonInstance& other);
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    ~SkeletonInstance() override;

    static void DescribeMeta(MetaClassBuilder<SkeletonInstance>& meta);

    // The module set-up: an instance for an agent whose property set inherits moduleFile and
    // names a loadable skeleton.
    static void SetUpAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The instance of an agent's node; null when it has none.
    static SkeletonInstance* Of(Agent* agent);
    static SkeletonInstance* OfNode(Node* node);
    // The node of the joint named joint of agent's instance (the location anchors' joint
    // query); null when the agent has no instance, its skeleton cannot be loaded or it has no
    // such joint.
    static Ptr<Node> FindJointNode(Agent& agent, const Symbol& joint);

    // Takes value, played under controller, into the pose mixer, the root mixer or an extra
    // node's mixer by its kind (3, 8, 9); false when refused (nothing added).
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                  const HandleBase& transitionMap, const float* weights);
    // Every mixer lets go of controller's values.
    void RemoveController(PlaybackController* controller);

    // The IK solver of the instance, made on first request and kept for the instance's
    // lifetime; a full update runs its solve after the mixers and before the skin matrices.
    ParticleIKSkeleton* GetParticleIKSkeleton();
    IKSkeleton* GetIKSkeleton() const { return mpIKSkeleton; }

    // Poses the joints (see the file comment). rootOnly evaluates the root mixer alone.
    void Update(bool rootOnly, bool force);
    // The update of the kind the last one was (root-only before the first full update).
    void UpdateAsBefore() { Update(!mbFullUpdateDone, false); }

    // The record of the joint named name (skeleton order), or null.
    SklNodeData* FindNodeEntry(const Symbol& name);
    SklNodeData* GetNodeEntry(int32_t index);
    // The joint record of that name, else the extra node of that name, else null.
    SklNodeData* FindAnyNodeEntry(const Symbol& name);
    int32_t GetJointCount() const { return mNodes.GetSize(); }
    SklExtraNodeData* FindOrAddExtraNode(const Symbol& name, bool create);
    int32_t GetExtraNodeCount() const { return mExtraNodeCount; }
    SklExtraNodeData* GetFirstExtraNode() const { return mpFirstExtra; }
    // Moves ancestors ahead of their descendants in the extra-node list.
    void SortExtraNodes();
    // Returns every joint to the skeleton's rest data and flags (nothing when not loaded).
    void ResetHomogenousInfo(const Handle<Skeleton>& skeleton);

    // The matrices of the last update: this instance's own, or those of the followed instance;
    // null before any were written (or when the followed agent went since).
    const Matrix4* GetBoneMatrices() const;
    bool OwnsBoneMatrices() const { return mbBufferOwned; }
    // The matrix of joint index in GetBoneMatrices (null when there are none). Index -1 gives
    // the start of the array and touches nothing; any other index first marks the skeleton
    // resource (the followed instance's when following) used in this game frame and loads it
    // when it has no object. Callers pass an index within the joints.
    const Matrix4* GetJointMatrix(int32_t index);
    // The instance followed at the last update, or null.
    SkeletonInstance* GetFollowedInstance() const { return static_cast<SkeletonInstance*>(mpFollowed.Get()); }

    Skeleton* GetSkeleton() const { return mhSkeleton.GetObject(); }
    Node* GetRootNode() const { return mpRootNode.Get(); }
    Agent* GetAgent() const { return mpAgent.Get(); }
    AnimationMixerBase* GetPoseMixer() const { return mpPoseMixer; }
    AnimationMixerBase* GetRootMixer() const { return mpRootMixer; }
    int32_t GetLastUpdateFrame() const { return mLastUpdateFrame; }
    bool IsFullUpdateDone() const { return mbFullUpdateDone; }

    // The key callbacks.
    void SetCorrectiveJoints(bool on) { mbCorrectiveJoints = on; }
    void SetElbowCorrection(float value) { mElbowCorrection = value; }
    void SetKneeCorrection(float value) { mKneeCorrection = value; }
    void SetFollowAgentName(const String& name);

    // Adds the skeleton (when set) to the walk's dependent resources: its resource name, its
    // class's name hash, every render quality and the walk's current visibility.
    void CollectDependentResources(Meta::AgentResourceContext& context) const;

    // Validating builds: checks the records (one per entry of the loaded skeleton, parents
    // pointing into them), the extra-node list, the dependency list and the IK solver's own
    // invariants when it has one.
    void Validate() const;

    // The member operations: 54 (preload) does nothing; 62 takes a Meta::AgentResourceContext
    // and runs CollectDependentResources.
    static int32_t MetaOp_VisitResourceHandles(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_CollectDependentResources(void* object, MetaClassDescription* description,
                                                    MetaMemberDescription* member, void* userData);

    Ptr<Agent> mpAgent;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;
    bool mbCorrectiveJoints = false;
    float mElbowCorrection = 0.25f;
    float mKneeCorrection = 0.25f;
    Symbol mFollowAgentName;
    // The IK tuning the animation-constraint module writes and the IK solver reads.
    IKParameters mIKParameters;
    // What the pose depends on (procedural look-ats at other agents); the entries unlink
    // themselves, and the list unlinks what is left when the instance goes. A copy starts empty.
    AnimationDependencyList mDependencies;

private:
    friend class Skeleton; // Skeleton::CreateInstance builds instances

    void FullUpdate();
    void RootOnlyUpdate();
    // Updates the instance of the agent whose node is our agent's node's parent first.
    void UpdateParentInstance();
    void ApplyPose();
    void ApplyExtraNodes();
    // The end of the follow chain, or null (no name, a missing agent at the start, a loop).
    SkeletonInstance* FindFollowedInstance();
    void CopyFromFollowed(SkeletonInstance* followed, bool rootOnly);
    // Makes sure the instance owns a buffer; true when it was just allocated.
    bool EnsureOwnBuffer();
    void FreeOwnBuffer();
    // Writes matrix i from the joint's node; corrective selects the corrective rule.
    void WriteSkinMatrix(int32_t joint, bool corrective);
    // The transform every skin matrix is taken relative to: the agent's (or the parent node's).
    Transform GetReferenceTransform() const;
    AnimationMixerBase* MakeMixer(MetaClassDescription* valueType, const Symbol& name);
    void RegisterKeyCallbacks();

    Ptr<Node> mpRootNode;
    Matrix4* mpBoneMatrices = nullptr; // owned when mbBufferOwned
    int32_t mExtraNodeCount = 0;
    SklExtraNodeData* mpFirstExtra = nullptr;
    SklExtraNodeData* mpLastExtra = nullptr;
    AnimationMixerBase* mpPoseMixer = nullptr; // owned
    AnimationMixerBase* mpRootMixer = nullptr; // owned
    IKSkeleton* mpIKSkeleton = nullptr;        // owned; null until first requested
    // The followed instance (WeakPointerID part: the class is incomplete here).
    WeakPtr<WeakPointerID> mpFollowed;
    int32_t mLastUpdateFrame = -1;
    bool mbFullUpdateDone = false;
    bool mbBufferOwned = false;
    bool mbCallbacksRegistered = false;
};
ENGINE_TYPE_NAME(SkeletonInstance);
