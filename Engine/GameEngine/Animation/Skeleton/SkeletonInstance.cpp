/*
 * Builds a tree of scene nodes from a skeleton's entries, drives those nodes from animation mixers
 * and turns their world transforms into skinning matrices. CreateInstance makes one record per
 * skeleton entry, so an entry index is also an index into mNodes and into the matrix array.
 * AddValue sorts incoming values into a pose mixer, a root mixer or the mixer of an extra node,
 * and Update later evaluates them, at most once per frame unless forced or raised from root-only
 * to full. A full update runs in a fixed order: parent instance, pose, extra nodes, IK, matrices.
 * An instance that follows another agent copies that agent's joints instead and hands out its
 * matrices.
 */
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/UnitBoneWeights.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/Check.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Skeleton/SkeletonMatrixHeap.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseMixer.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"

#include <cmath>

// Property keys are held as hashes. kSkeletonKey is looked up in SetUpAgent, the four keys after
// it are watched through RegisterKeyCallbacks, and kRootNodeName names the node placed above the
// joints.
const Symbol SkeletonInstance::kSkeletonKey(0xDC650330E90184D5ull);
const Symbol SkeletonInstance::kCorrectiveJointsKey(0x84C3204174368547ull);
const Symbol SkeletonInstance::kElbowCorrectionKey(0x91E3A680A29B86E6ull);
const Symbol SkeletonInstance::kKneeCorrectionKey(0xF2A28FAF2230BC78ull);
const Symbol SkeletonInstance::kFollowAgentKey(0x3C8F7076B8A088ABull);
const Symbol SkeletonInstance::kRootNodeName(0x0A6128F54EC6396Bull);

namespace {

// Compared with GetValueKindByte in AddValue to choose the mixer; a value of another kind is
// refused there.
constexpr uint32_t kInstanceKindJoint = 3;
constexpr uint32_t kInstanceKindPose = 8;
constexpr uint32_t kInstanceKindRoot = 9;
constexpr float kInstanceMinBoneLength = 1e-6f;
// Compared with a squared length, so it corresponds to a length of 1e-10.
constexpr float kCorrectiveZeroLengthSquared = 1e-20f;

// The translation scale and rotation of a joint of rest length boneLength.
void SetHomogenousScale(SklNodeData& record, const Skeleton::Entry& entry) {
    // A joint that sits practically on its parent has no usable length, so it gets unit scale and
    // no rotation rather than a scale close to zero.
    if (entry.mBoneLength > kInstanceMinBoneLength) {
        record.mTranslationScale = Vector3(entry.mBoneLength, entry.mBoneLength, entry.mBoneLength);
        record.mTranslationRotation = entry.mAnimToBoneRotation;
    } else {
        record.mTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
        record.mTranslationRotation = Quaternion::Identity;
    }
}

// A transform mixer's result: a base transform (zero until written), an additive one
// (identity) and the two weights.
ComputedValue<Transform> EvaluateTransformMixer(AnimationMixerBase* mixer) {
    // With both contributions starting at zero, a mixer that writes nothing leaves a result that
    // carries no weight when it reaches ApplyTransformPair.
    ComputedValue<Transform> record;
    record.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    record.mAdditiveValue = Transform();
    record.mTranslationContribution = 0.0f;
    record.mRotationContribution = 0.0f;
    record.mAdditiveFactor = 1.0f;
    const float one = 1.0f;
    // The weight array is a single float, so this suits mixers that produce one transform. The
    // pose mixer needs a weight per joint and is evaluated in ApplyPose with UnitBoneWeights.
    mixer->ComputeValue(&record, nullptr, 0.0f, &one);
    return record;
}

// --- Corrective joints ---

enum class Limb { ElbowLeft, ElbowRight, KneeLeft, KneeRight };

// One rule of the corrective table: mJoint is the name hash of the joint to be replaced, and mLimb
// picks the elbow or knee whose bend drives it.
struct CorrectiveJoint {
    uint64_t mJoint;
    Limb mLimb;
    // Elbows: the offset's sign flips when the bend test holds (else when it fails). Knees: the
    // rotation turns half a turn about Y and the offset is negated.
    bool mbFlipped;
};

// Each limb has two rows with opposite mbFlipped, so for the same bend one joint of the pair is
// pushed along the upper segment and the other is pulled back.
constexpr CorrectiveJoint kCorrectiveJoints[] = {
    {0x01D45E11F35E594Eull, Limb::ElbowRight, false}, {0x5704259F877493AEull, Limb::ElbowRight, true},
    {0x395D4FF622AC84E6ull, Limb::ElbowLeft, false},  {0x6F8D347856864E06ull, Limb::ElbowLeft, true},
    {0x074266FA67C502D6ull, Limb::KneeLeft, false},   {0x255695DDF374DB46ull, Limb::KneeLeft, true},
    {0x1DDF843A228606EEull, Limb::KneeRight, true},   {0x3FCB771DB637DF7Eull, Limb::KneeRight, false},
};

// Returns null for a joint without a rule, which is the sign for WriteSkinMatrix to keep the
// node's own transform.
const CorrectiveJoint* FindCorrective(const Symbol& name) {
    for (const CorrectiveJoint& joint : kCorrectiveJoints) {
        if (joint.mJoint == name.GetCRC()) {
            return &joint;
        }
    }
    return nullptr;
}

// The names are hashed into a Symbol and searched for under the corrective joint's parent, so they
// have to match the skeleton's joint names exactly.
const char* LimbName(Limb limb) {
    switch (limb) {
    case Limb::ElbowLeft:
        return "elbow_L";
    case Limb::ElbowRight:
        return "elbow_R";
    case Limb::KneeLeft:
        return "knee_L";
    case Limb::KneeRight:
        return "knee_R";
    }
    return "";
}

// A vector too short to normalise comes back unchanged, which avoids dividing by almost zero. In
// the bend calculation its dot product is then about 0, so the limb is treated as bent by a right
// angle.
Vector3 UnitOrSame(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < kCorrectiveZeroLengthSquared ? v : v / std::sqrt(lengthSquared);
}

// The corrective joint's world transform from its limb, or false when the limb is incomplete
// (no parent, no limb joint of the name, or no child under it).
bool CorrectiveWorldTransform(Node* jointNode, const CorrectiveJoint& rule, float factor, Transform& out) {
    Node* parent = jointNode->GetParent();
    if (parent == nullptr) {
        return false;
    }
    Node* limb = parent->FindByName(Symbol(LimbName(rule.mLimb)));
    if (limb == nullptr || limb->GetFirstChild() == nullptr) {
        return false;
    }
    // The first child stands for the far end of the limb. If the elbow or knee has several
    // children, their order decides which one defines the lower segment.
    Node* end = limb->GetFirstChild();
    const Transform& parentWorld = parent->GetWorldTransform();
    const Vector3 s = parentWorld.mTrans;
    const Vector3 l = limb->GetWorldTransform().mTrans;
    const Vector3 e = end->GetWorldTransform().mTrans;
    // u1 runs from the parent to the limb joint and u2 from the limb joint to its child; the angle
    // between them is 0 for a straight limb.
    const Vector3 u1 = UnitOrSame(l - s);
    const Vector3 u2 = UnitOrSame(e - l);
    float dot = Vector3::Dot(u1, u2);
    // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
    // would return NaN and spoil the whole matrix.
    dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    // The shift follows the tangent of half the bend angle. A straight limb has dot 1, angle 0 and
    // offset 0; a right-angle bend has dot 0 and tan(45 degrees) = 1, so a factor of 1 gives an
    // offset of 0.5. It climbs steeply as the limb folds further.
    const float t = std::tan(std::acos(dot) * 0.5f);
    float offset = t * factor * 0.5f;
    Quaternion rotation = parentWorld.mRot;
    if (rule.mLimb == Limb::ElbowLeft || rule.mLimb == Limb::ElbowRight) {
        const Vector3 limbUp =
            Vector3::RotateByQuaternion(Vector3(0.0f, 1.0f, 0.0f), limb->GetWorldTransform().mRot);
        // The sign tells to which side of the limb joint's own up axis the limb bends. For a
        // straight limb it is 0, but the offset is 0 as well, so the choice of sign does not
        // matter there.
        const float side = Vector3::Dot(Vector3::Cross(u1, u2), limbUp);
        const bool test = rule.mLimb == Limb::ElbowLeft ? side <= 0.0f : side >= 0.0f;
        // Example for the left elbow with side = 0.3: the test is false, so the row with mbFlipped
        // false is negated and the row with mbFlipped true keeps its sign.
        if (test == rule.mbFlipped) {
            offset = -offset;
        }
    } else if (rule.mbFlipped) {
        rotation = rotation * Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
        offset = -offset;
    }
    // The joint is placed relative to the limb joint, on the line of the upper segment: a positive
    // offset moves it away from the parent, a negative one back towards it.
    out = Transform(rotation, l + u1 * offset);
    return true;
}

} // namespace

// The mixers, the extra-node list, the IK skeleton, the matrix buffer and the callback flag are
// left out of the copy. The destructor deletes or unregisters these, so sharing them would release
// them twice.
SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : WeakPointerID(other), mpAgent(other.mpAgent), mhSkeleton(other.mhSkeleton), mNodes(other.mNodes),
      mbCorrectiveJoints(other.mbCorrectiveJoints), mElbowCorrection(other.mElbowCorrection),
      mKneeCorrection(other.mKneeCorrection), mFollowAgentName(other.mFollowAgentName),
      mIKParameters(other.mIKParameters), mpRootNode(other.mpRootNode),
      mLastUpdateFrame(other.mLastUpdateFrame), mbFullUpdateDone(other.mbFullUpdateDone) {
    // Parent pointers point into this copy's own array; the IK nodes stay the original's.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        mNodes[i].mpIKData = nullptr;
        const SklNodeData* parent = other.mNodes[i].mpParent;
        // The distance from the start of the source array gives the parent's index: a parent at
        // &other.mNodes[2] becomes &mNodes[2]. A plain copy of the pointer would dangle once the
        // source is destroyed.
        mNodes[i].mpParent =
            parent != nullptr ? &mNodes[static_cast<int32_t>(parent - &other.mNodes[0])] : nullptr;
    }
}

// The order matters: whatever refers to the joints or the agent is taken down first, and mNodes,
// mhSkeleton and mpAgent are cleared last.
SkeletonInstance::~SkeletonInstance() {
    if (mpIKSkeleton != nullptr) {
        // The keys are released while the joint records and extra nodes still exist, hence before
        // the extra-node list and mNodes are emptied.
        mpIKSkeleton->ReleaseNodeKeys(this);
        delete mpIKSkeleton;
        mpIKSkeleton = nullptr;
    }
    FreeOwnBuffer();
    // The head moves on before the node is deleted, since the link to the next one is stored in
    // the node itself.
    while (SklExtraNodeData* extra = mpFirstExtra) {
        mpFirstExtra = extra->mpNextExtra;
        delete extra;
    }
    mpLastExtra = nullptr;
    mExtraNodeCount = 0;
    delete mpPoseMixer;
    delete mpRootMixer;
    mpPoseMixer = mpRootMixer = nullptr;
    // The property set holds delegates bound to this object and would call into freed memory if
    // they stayed. The call needs mpAgent, which is therefore cleared further down.
    if (mbCallbacksRegistered) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    }
    mNodes.ClearElements();
    mhSkeleton.Release();
    mpRootNode = nullptr;
    mpAgent = nullptr;
}

void SkeletonInstance::DescribeMeta(MetaClassBuilder<SkeletonInstance>& meta) {
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &SkeletonInstance::mpAgent>("mpAgent")
        .Member<&SkeletonInstance::mhSkeleton>("mhSkeleton")
        .Member<&SkeletonInstance::mNodes>("mNodes")
        .Operation<MetaOperation_VisitResourceHandles, &SkeletonInstance::MetaOp_VisitResourceHandles>()
        .Operation<MetaOperation_CollectDependentResources,
                   &SkeletonInstance::MetaOp_CollectDependentResources>();
}

// Visits nothing and reports success; the skeleton handle is passed on by
// CollectDependentResources.
int32_t SkeletonInstance::MetaOp_VisitResourceHandles(void*, MetaClassDescription*, MetaMemberDescription*,
                                                      void*) {
    return MetaOpResult_Succeed;
}

int32_t SkeletonInstance::MetaOp_CollectDependentResources(void* object, MetaClassDescription*,
                                                           MetaMemberDescription*, void* userData) {
    const auto* instance = static_cast<const SkeletonInstance*>(object);
    auto* context = static_cast<Meta::AgentResourceContext*>(userData);
    // A null object or context is not an error: nothing is collected and the operation still
    // succeeds.
    if (instance != nullptr && context != nullptr) {
        instance->CollectDependentResources(*context);
    }
    return MetaOpResult_Succeed;
}

void SkeletonInstance::CollectDependentResources(Meta::AgentResourceContext& context) const {
    context.AddResource(mhSkeleton);
}

// --- Set-up and creation ---

void SkeletonInstance::SetUpAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // Every early return in this method leaves the agent without an instance and reports nothing,
    // so Of later returns null for it.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode) {
        return;
    }
    PropertySet* props = agent->GetAgentProps();
    PropertySet::KeyInfo* info = nullptr;
    props->GetKeyInfo(kSkeletonKey, &info, nullptr, PropertySet::eKeyMode_Inherit);
    if (info == nullptr || info->mValue.IsEmpty()) {
        return;
    }
    MetaClassDescription* type = info->mValue.GetType();
    MetaClassDescription* wanted = GetMetaClassDescription<Handle<Skeleton>>();
    const auto isHandle = [](MetaClassDescription* description) {
        return (description->mFlags.load(std::memory_order_relaxed) & MetaFlag_Handle) != 0;
    };
    // The exact handle type is not required: two types that both carry the handle flag are
    // accepted, because the value is then read through HandleBase. Any other type would make that
    // cast invalid.
    if (type != wanted && !(isHandle(type) && isHandle(wanted))) {
        return;
    }
    Handle<Skeleton> skeleton(*static_cast<const HandleBase*>(info->mValue.GetValuePtr()));
    if (skeleton.IsEmpty() || !skeleton.EnsureLoaded() || skeleton.GetObject() == nullptr) {
        return;
    }
    skeleton.GetObject()->ComputeDerivedData();
    // The returned pointer can be dropped because CreateInstance attaches the instance to the
    // agent's node, where Of finds it again.
    skeleton.GetObject()->CreateInstance(agent, agent->mpNode.Get(), skeleton);
}

// Returns null when there is no parent node, when the skeleton has too many joints or when the
// instance cannot be attached. With an agent the instance is stored on the parent node; without
// one it is not attached, and the returned pointer is the caller's way to reach it.
SkeletonInstance* Skeleton::CreateInstance(Agent* agent, Node* parent, const Handle<Skeleton>& handle) {
    Skeleton* const skeleton = this;
    // Per-joint weight tables hold kMaxJoints weights: a larger skeleton (only one built in code
    // can be) gets no instance.
    if (parent == nullptr || skeleton->mEntries.GetSize() > kMaxJoints) {
        return nullptr;
    }
    skeleton->ComputeDerivedData();
    // The group members live in the skeleton, not the instance, so they are built by the first
    // instance and reused by later ones.
    if (skeleton->mGroupMembers.empty()) {
        skeleton->BuildGroupMembers();
    }
    auto* instance = new SkeletonInstance();
    instance->mpAgent = agent;
    instance->mhSkeleton = handle;
    if (agent != nullptr) {
        // Registering also runs the callbacks at once, while mNodes is still empty. A key callback
        // must therefore not count on joint records being there.
        instance->RegisterKeyCallbacks();
    }
    // This extra node sits between the parent and the joints and has no record in mNodes, so a
    // top-level joint has a parent node but a null mpParent.
    instance->mpRootNode = new Node();
    Node* root = instance->mpRootNode.Get();
    root->mName = SkeletonInstance::kRootNodeName;
    root->SetAgent(parent->GetAgent());
    root->SetParentKeepLocal(parent);

    const int32_t count = skeleton->mEntries.GetSize();
    // All records are pushed before the second loop takes their addresses for mpParent. Growing
    // the array afterwards could move the records and leave those pointers dangling.
    instance->mNodes.Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        instance->mNodes.Push(SklNodeData());
    }
    for (int32_t i = 0; i < count; ++i) {
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        SklNodeData& record = instance->mNodes[i];
        Node* node = record.mpNode.Get();
        node->SetAgent(parent->GetAgent());
        node->mName = entry.mJointName;
        if (node->CanChangeTransform(nullptr)) {
            node->SetLocalTransformRaw(Transform(entry.mLocalQuat, entry.mLocalPos));
            node->Invalidate(nullptr, false);
        }
        record.mRestXform = entry.mRestXform;
        SetHomogenousScale(record, entry);
        // The record's current pose starts from the same local values as the node, so a joint that
        // no animation touches stays in the skeleton's default pose.
        record.mCurrentRotation = entry.mLocalQuat;
        record.mCurrentTranslation = record.FromNodeTranslation(entry.mLocalPos);
        const int32_t parentIndex = skeleton->GetParentIndex(i);
        // A negative parent index marks a top-level joint. For the others the parent's record and
        // node already exist whatever the order of the entries, since the first loop made them
        // all.
        if (parentIndex < 0) {
            node->SetParentKeepLocal(root);
            record.mpParent = nullptr;
        } else {
            node->SetParentKeepLocal(instance->mNodes[parentIndex].mpNode.Get());
            record.mpParent = &instance->mNodes[parentIndex];
        }
    }
    // If attaching fails, deleting the instance also takes back the callbacks registered above,
    // and the caller gets null.
    if (agent != nullptr &&
        !parent->AddObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol(), instance)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

SkeletonInstance* SkeletonInstance::Of(Agent* agent) {
    return agent != nullptr ? OfNode(agent->mpNode.Get()) : nullptr;
}

// Looks up the same class and default Symbol under which CreateInstance stored the instance. The
// result is null for a node that holds none.
SkeletonInstance* SkeletonInstance::OfNode(Node* node) {
    if (node == nullptr) {
        return nullptr;
    }
    return static_cast<SkeletonInstance*>(
        node->FindObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol()));
}

Ptr<Node> SkeletonInstance::FindJointNode(Agent& agent, const Symbol& joint) {
    SkeletonInstance* instance = Of(&agent);
    if (instance == nullptr || instance->mhSkeleton.IsEmpty() || !instance->mhSkeleton.EnsureLoaded()) {
        return Ptr<Node>();
    }
    Skeleton* skeleton = instance->GetSkeleton();
    // A missing skeleton or an unknown joint gives -1, which GetNodeEntry turns into null, so both
    // cases end in an empty pointer.
    const int32_t index = skeleton != nullptr ? skeleton->FindEntryIndex(joint) : -1;
    SklNodeData* record = instance->GetNodeEntry(index);
    return record != nullptr ? record->mpNode : Ptr<Node>();
}

void SkeletonInstance::RegisterKeyCallbacks() {
    // Without agent properties the flag stays unset, and the destructor then skips the removal.
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kCorrectiveJointsKey,
                          MakeMethodDelegate(this, &SkeletonInstance::SetCorrectiveJoints));
    props->AddKeyCallback(kElbowCorrectionKey,
                          MakeMethodDelegate(this, &SkeletonInstance::SetElbowCorrection));
    props->AddKeyCallback(kKneeCorrectionKey, this, &SkeletonInstance::SetKneeCorrection);
    props->AddKeyCallback(kFollowAgentKey, this, &SkeletonInstance::SetFollowAgentName);
    mbCallbacksRegistered = true;
    // Run after all the keys are registered, so that values already present in the properties
    // reach this instance now and not at their next change.
    props->CallAllCallbacks(this);
}

// A default Symbol means that no agent is followed; FindFollowedInstance tests for it. The new
// name takes effect at the next update that is not skipped.
void SkeletonInstance::SetFollowAgentName(const String& name) {
    mFollowAgentName = name.empty() ? Symbol() : Symbol(name);
}

// --- Values ---

AnimationMixerBase* SkeletonInstance::MakeMixer(MetaClassDescription* valueType, const Symbol& name) {
    MetaCreateMixerRequest request;
    if (valueType != nullptr) {
        // The value type builds its own mixer through a meta operation. A null type, or one that
        // leaves the request unfilled, gives null, and AddValue then refuses the value. The caller
        // owns the mixer.
        Meta::PerformOperation(nullptr, valueType, nullptr, MetaOperation_CreateAnimMixer, &request);
    }
    if (request.mpResult != nullptr) {
        request.mpResult->mName = name;
    }
    return request.mpResult;
}

bool SkeletonInstance::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                const HandleBase& transitionMap, const float* weights) {
    // On false the value has not been handed to a mixer and no reference was taken here. On true
    // it contributes to later updates until RemoveController is called for its controller.
    Skeleton* skeleton = GetSkeleton();
    if (value == nullptr || skeleton == nullptr) {
        return false;
    }
    // Without weights the value acts on every joint at full strength.
    if (weights == nullptr) {
        weights = UnitBoneWeights;
    }
    const uint32_t kind = value->GetValueKindByte();
    const bool homogenous = (value->mFlags & AnimationValueInterfaceBase::eValueFlag_Homogeneous) != 0;
    AnimationMixerBase* target = nullptr;
    // A pose covers the whole skeleton, so every joint's translation mode is settled first. A
    // joint counts as homogenous when its name is absent from the set MatchesMask fills; one joint
    // that cannot take the mode makes the whole pose fail.
    if (kind == kInstanceKindPose) {
        Set<Symbol> names;
        value->MatchesMask(names);
        for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
            const Skeleton::Entry& entry = skeleton->mEntries[i];
            const bool jointHomogenous = names.find(entry.mJointName) == names.end();
            if (!mNodes[i].PrepareTranslationMode(jointHomogenous, entry.mAnimTranslationScale)) {
                return false;
            }
        }
        if (mpPoseMixer == nullptr) {
            mpPoseMixer = MakeMixer(GetMetaClassDescription<SkeletonPose>(), Symbol("SkeletonPose"));
        }
        target = mpPoseMixer;
    } else if (kind == kInstanceKindJoint || kind == kInstanceKindRoot) {
        const int32_t joint = skeleton->FindEntryIndex(value->mName);
        if (joint >= 0) {
            if (!mNodes[joint].PrepareTranslationMode(homogenous,
                                                      skeleton->mEntries[joint].mAnimTranslationScale)) {
                return false;
            }
            // A value for a single joint goes into the same mixer as full poses, so the two blend
            // with each other instead of overwriting one another.
            if (kind == kInstanceKindJoint) {
                if (mpPoseMixer == nullptr) {
                    mpPoseMixer = MakeMixer(GetMetaClassDescription<SkeletonPose>(), Symbol("SkeletonPose"));
                }
                target = mpPoseMixer;
            } else {
                // Root values have a mixer of their own so that RootOnlyUpdate can evaluate them
                // without computing a whole pose; ApplyPose does not read it.
                if (mpRootMixer == nullptr) {
                    mpRootMixer =
                        MakeMixer(GetMetaClassDescription<Transform>(), Symbol("RootNodeSkeletonPose"));
                }
                target = mpRootMixer;
            }
        } else {
            // A name that is not a joint has to belong to an extra node that already exists. None
            // is created here, so a value for an unknown name is refused.
            SklExtraNodeData* extra = FindOrAddExtraNode(value->mName, false);
            if (extra == nullptr || !extra->PrepareTranslationMode(homogenous, Vector3(1.0f, 1.0f, 1.0f))) {
                return false;
            }
            // The first value to arrive decides the mixer's type; later values for this node go
            // into the same mixer.
            if (extra->mpMixer == nullptr) {
                extra->mpMixer = MakeMixer(value->GetValueClassDescription(), value->mName);
            }
            target = extra->mpMixer;
        }
    }
    if (target == nullptr) {
        return false;
    }
    // Holds a reference while the mixer takes the value over.
    Ptr<AnimationValueInterfaceBase> taken(value);
    if (target == mpPoseMixer) {
        // The pose mixer gathers bone values into per-controller compounds.
        static_cast<AnimationMixer<SkeletonPose>*>(target)->AddPoseValue(controller, taken, transitionMap,
                                                                         weights);
    } else {
        target->AddMixerValue(controller, taken, transitionMap, weights);
    }
    return true;
}

// Covers each place where AddValue can have put a value, so a new kind of target there needs a
// matching step here. The mixers themselves stay, even when emptied, and are reused.
void SkeletonInstance::RemoveController(PlaybackController* controller) {
    if (mpPoseMixer != nullptr) {
        mpPoseMixer->RemoveMixerValues(controller);
    }
    if (mpRootMixer != nullptr) {
        mpRootMixer->RemoveMixerValues(controller);
    }
    for (SklExtraNodeData* extra = mpFirstExtra; extra != nullptr; extra = extra->mpNextExtra) {
        if (extra->mpMixer != nullptr) {
            extra->mpMixer->RemoveMixerValues(controller);
        }
    }
}

// --- Joints and extra nodes ---

SklNodeData* SkeletonInstance::FindNodeEntry(const Symbol& name) {
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        if (mNodes[i].mpNode && mNodes[i].mpNode->mName == name) {
            return &mNodes[i];
        }
    }
    return nullptr;
}

// Joints come first: an extra node that shares a joint's name is not reachable through this
// method.
SklNodeData* SkeletonInstance::FindAnyNodeEntry(const Symbol& name) {
    if (SklNodeData* joint = FindNodeEntry(name)) {
        return joint;
    }
    return FindOrAddExtraNode(name, false);
}

// Accepts any index, including the -1 of a failed FindEntryIndex, and answers null when it is out
// of range.
SklNodeData* SkeletonInstance::GetNodeEntry(int32_t index) {
    return index >= 0 && index < mNodes.GetSize() ? &mNodes[index] : nullptr;
}

// Names are unique within the list because an existing node is returned before a new one is made.
SklExtraNodeData* SkeletonInstance::FindOrAddExtraNode(const Symbol& name, bool create) {
    for (SklExtraNodeData* extra = mpFirstExtra; extra != nullptr; extra = extra->mpNextExtra) {
        if (extra->mpNode && extra->mpNode->mName == name) {
            return extra;
        }
    }
    if (!create) {
        return nullptr;
    }
    auto* extra = new SklExtraNodeData();
    if (!extra->mpNode) {
        delete extra;
        return nullptr;
    }
    // Appends at the tail. The head is set instead of a next link when the list was empty, and
    // mExtraNodeCount must follow each change since Validate compares it with the list.
    extra->mpPrevExtra = mpLastExtra;
    (mpLastExtra != nullptr ? mpLastExtra->mpNextExtra : mpFirstExtra) = extra;
    mpLastExtra = extra;
    ++mExtraNodeCount;
    // The new node gets an agent and a name but no parent here; once it is placed under another
    // extra node, SortExtraNodes restores the parent-first order.
    extra->mpNode->SetAgent(mpAgent.Get());
    extra->mpNode->mName = name;
    return extra;
}

void SkeletonInstance::SortExtraNodes() {
    // Each move puts an ancestor ahead of everything; a tree of n nodes needs at most n moves
    // per node, and the bound keeps a list that is not a forest from spinning.
    const int64_t maxMoves = static_cast<int64_t>(mExtraNodeCount) * mExtraNodeCount + 1;
    // Each pass looks for a node that stands behind one of its descendants and moves it to the
    // front, then starts over. With A above B above C and the list C, B, A, the passes give B, C,
    // A and then A, B, C, after which nothing moves.
    for (int64_t moves = 0; moves < maxMoves; ++moves) {
        SklExtraNodeData* moved = nullptr;
        for (SklExtraNodeData* p = mpFirstExtra; p != nullptr && moved == nullptr; p = p->mpNextExtra) {
            for (SklExtraNodeData* q = p->mpNextExtra; q != nullptr; q = q->mpNextExtra) {
                // The ancestor test also accepts the node itself, so two records sharing one node
                // would otherwise keep trading places until the bound is reached.
                if (q->mpNode.Get() != p->mpNode.Get() &&
                    Node::IsSelfOrAncestorOf(p->mpNode.Get(), q->mpNode.Get())) {
                    moved = q;
                    break;
                }
            }
        }
        if (moved == nullptr) {
            return;
        }
        (moved->mpPrevExtra != nullptr ? moved->mpPrevExtra->mpNextExtra : mpFirstExtra) = moved->mpNextExtra;
        (moved->mpNextExtra != nullptr ? moved->mpNextExtra->mpPrevExtra : mpLastExtra) = moved->mpPrevExtra;
        // The moved node came after another one, so it was not the head; the list still has a head
        // to link in front of.
        moved->mpPrevExtra = nullptr;
        moved->mpNextExtra = mpFirstExtra;
        mpFirstExtra->mpPrevExtra = moved;
        mpFirstExtra = moved;
    }
}

// Refreshes rest transforms, flags and translation scales from the given skeleton. Joints are
// matched by name, so its order and size may differ from mNodes; records without a match are left
// alone, and so are the current poses.
void SkeletonInstance::ResetHomogenousInfo(const Handle<Skeleton>& handle) {
    if (handle.IsEmpty() || !handle.EnsureLoaded() || handle.GetObject() == nullptr) {
        return;
    }
    Skeleton* skeleton = handle.GetObject();
    skeleton->ComputeDerivedData();
    for (int32_t i = 0; i < skeleton->mEntries.GetSize(); ++i) {
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        SklNodeData* record = FindNodeEntry(entry.mJointName);
        if (record == nullptr) {
            continue;
        }
        record->mRestXform = entry.mRestXform;
        record->mFlags = static_cast<int32_t>(entry.mFlags.mFlags);
        SetHomogenousScale(*record, entry);
    }
}

// --- Update ---

void SkeletonInstance::Update(bool rootOnly, bool force) {
    const int32_t frame = GameEngine::GetFrameNumber();
    // A second call in the same frame does nothing unless it asks for more than was done.
    // Root-only after full is skipped; full after root-only still runs, because RootOnlyUpdate
    // cleared mbFullUpdateDone.
    if (mLastUpdateFrame == frame && !force && (rootOnly || mbFullUpdateDone)) {
        return;
    }
    SkeletonInstance* followed = FindFollowedInstance();
    mpFollowed = followed;
    if (followed != nullptr) {
        // The followed instance is not updated here; its joints are copied as they stand. This
        // instance's own matrices are then freed, since GetBoneMatrices falls back on the followed
        // instance's.
        CopyFromFollowed(followed, rootOnly);
        FreeOwnBuffer();
    } else if (rootOnly) {
        RootOnlyUpdate();
    } else {
        FullUpdate();
    }
    mLastUpdateFrame = frame;
}

SkeletonInstance* SkeletonInstance::FindFollowedInstance() {
    // Walks the chain of followed agents with a second cursor at half speed; meeting it means
    // the chain loops.
    const auto next = [](SkeletonInstance* instance) -> SkeletonInstance* {
        // The chain ends at an instance that follows nobody, or whose named agent does not lead to
        // an instance.
        if (instance == nullptr || instance->mFollowAgentName == Symbol()) {
            return nullptr;
        }
        return Of(Agent::FindGlobal(instance->mFollowAgentName));
    };
    SkeletonInstance* fast = next(this);
    SkeletonInstance* slow = this;
    SkeletonInstance* last = nullptr;
    int32_t steps = 0;
    while (fast != nullptr) {
        // Returns the end of the chain: if A follows B and B follows C, A gets C. For A to B to C
        // and back to B, the slow cursor has reached B when the fast one returns there, so the
        // result is null and A animates itself. The test against this catches loops through the
        // start, including an agent that follows itself.
        if (fast == slow || fast == this) {
            return nullptr;
        }
        last = fast;
        fast = next(fast);
        if ((++steps & 1) == 0) {
            slow = next(slow);
        }
    }
    return last;
}

void SkeletonInstance::CopyFromFollowed(SkeletonInstance* followed, bool rootOnly) {
    const auto copy = [](SklNodeData& target, SklNodeData& source) {
        if (target.mpNode && source.mpNode && target.mpNode->CanChangeTransform(nullptr)) {
            // Local transforms are copied, so the follower takes on the pose but keeps its own
            // place in the world.
            target.mpNode->SetLocalTransformRaw(source.mpNode->GetLocalTransform());
            target.mpNode->Invalidate(nullptr, false);
        }
    };
    if (rootOnly) {
        if (mNodes.GetSize() > 0 && followed->mNodes.GetSize() > 0) {
            copy(mNodes[0], followed->mNodes[0]);
        }
        return;
    }
    // With the same skeleton the indices agree and no lookup is needed. Otherwise each joint is
    // searched for by name, and one the other skeleton lacks keeps its transform.
    const bool sameSkeleton = mhSkeleton.Equals(followed->mhSkeleton);
    Skeleton* theirs = followed->GetSkeleton();
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        int32_t other = i;
        if (!sameSkeleton) {
            other =
                theirs != nullptr && mNodes[i].mpNode ? theirs->FindEntryIndex(mNodes[i].mpNode->mName) : -1;
        }
        if (other >= 0 && other < followed->mNodes.GetSize()) {
            copy(mNodes[i], followed->mNodes[other]);
        }
    }
}

void SkeletonInstance::UpdateParentInstance() {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode || agent->mpNode->GetParent() == nullptr) {
        return;
    }
    // When this agent hangs under a node of another agent, that agent's skeleton has to be brought
    // up to date first, or the world transforms read here would rest on its old pose. The
    // comparisons with agent and this keep an instance from updating itself.
    Agent* owner = agent->mpNode->GetParent()->GetAgent();
    SkeletonInstance* parent = owner != nullptr && owner != agent ? Of(owner) : nullptr;
    if (parent != nullptr && parent != this) {
        parent->UpdateAsBefore();
    }
}

// Created on first request; from then on FullUpdate runs the solver. The instance keeps ownership
// and deletes it in the destructor.
ParticleIKSkeleton* SkeletonInstance::GetParticleIKSkeleton() {
    if (mpIKSkeleton == nullptr) {
        mpIKSkeleton = new ParticleIKSkeleton();
    }
    return static_cast<ParticleIKSkeleton*>(mpIKSkeleton);
}

void SkeletonInstance::FullUpdate() {
    mbFullUpdateDone = true;
    UpdateParentInstance();
    ApplyPose();
    // The solver runs at every master weight: its walk step may bring the weight back.
    if (mpIKSkeleton != nullptr) {
        mpIKSkeleton->Solve();
    }
    // The matrices come last because they are read from the nodes' world transforms, which both
    // the pose and the solver change. If no buffer can be had, WriteSkinMatrix returns without
    // writing.
    EnsureOwnBuffer();
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        WriteSkinMatrix(i, mbCorrectiveJoints);
    }
}

void SkeletonInstance::RootOnlyUpdate() {
    mbFullUpdateDone = false;
    UpdateParentInstance();
    // A new buffer holds no joint transforms yet, so in that case every joint is written once
    // below. In later root-only updates just joint 0 is refreshed and the other matrices keep
    // their last values.
    const bool fresh = EnsureOwnBuffer();
    if (mpRootMixer != nullptr && mNodes.GetSize() > 0) {
        const ComputedValue<Transform> mix = EvaluateTransformMixer(mpRootMixer);
        mNodes[0].ApplyTransformPair(mix.mValue, mix.mAdditiveValue, mix.mTranslationContribution,
                                     mix.mRotationContribution);
        WriteSkinMatrix(0, false);
    }
    if (fresh) {
        // Starts at 1 when the root mixer has already written joint 0 above.
        for (int32_t i = mpRootMixer != nullptr ? 1 : 0; i < mNodes.GetSize(); ++i) {
            WriteSkinMatrix(i, false);
        }
    }
    ApplyExtraNodes();
}

void SkeletonInstance::ApplyPose() {
    Skeleton* skeleton = GetSkeleton();
    if (mpPoseMixer != nullptr && skeleton != nullptr) {
        // Declared before the pose so that it is destroyed after it; the pose's arrays are
        // allocated from it.
        SkeletonPoseScratch scratch;
        SkeletonPose pose;
        pose.Init(skeleton);
        pose.Allocate(scratch, true);
        // If the arrays could not be allocated, the joints keep their last transforms and the
        // extra nodes are still updated.
        if (pose.mpTransforms != nullptr) {
            mpPoseMixer->ComputeValue(&pose, nullptr, 0.0f, UnitBoneWeights);
            // Comes before mFlags is read, so the additive test sees the refreshed flags.
            mpPoseMixer->RefreshIfNeeded();
            const bool additive =
                (mpPoseMixer->mFlags & AnimationValueInterfaceBase::eValueFlag_Additive) != 0 &&
                pose.mpAdditiveTransforms != nullptr;
            for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
                // The joint's mixed weight is used for both translation and rotation.
                const float w = pose.mpBoneWeights[i];
                const Transform t = SkeletonPose::GetBoneTransform(pose.mpTransforms, i);
                if (additive) {
                    mNodes[i].ApplyTransformPair(
                        t, SkeletonPose::GetBoneTransform(pose.mpAdditiveTransforms, i), w, w);
                } else {
                    mNodes[i].ApplyTransform(t, w, w);
                }
            }
        }
    }
    ApplyExtraNodes();
}

// Works in list order, which after SortExtraNodes puts parents before their children. A node
// without a mixer keeps its transform.
void SkeletonInstance::ApplyExtraNodes() {
    for (SklExtraNodeData* extra = mpFirstExtra; extra != nullptr; extra = extra->mpNextExtra) {
        if (extra->mpMixer == nullptr) {
            continue;
        }
        const ComputedValue<Transform> mix = EvaluateTransformMixer(extra->mpMixer);
        extra->ApplyTransformPair(mix.mValue, mix.mAdditiveValue, mix.mTranslationContribution,
                                  mix.mRotationContribution);
    }
}

// --- Skinning ---

bool SkeletonInstance::EnsureOwnBuffer() {
    // True means that a buffer was newly allocated and its matrices must be filled. False covers
    // both a buffer that is already there and a failed allocation; mbBufferOwned tells the two
    // apart.
    if (mbBufferOwned && mpBoneMatrices != nullptr) {
        return false;
    }
    mpBoneMatrices = nullptr;
    mbBufferOwned = false;
    const uint64_t bytes = static_cast<uint64_t>(mNodes.GetSize()) * sizeof(Matrix4);
    void* block = SkeletonMatrixHeap::Alloc(bytes);
    if (block == nullptr) {
        return false;
    }
    mpBoneMatrices = static_cast<Matrix4*>(block);
    // The heap hands out raw memory, so each matrix is constructed in place before use.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        ::new (static_cast<void*>(mpBoneMatrices + i)) Matrix4();
    }
    mbBufferOwned = true;
    return true;
}

// Frees the block only when this instance owns it. Clearing pointer and flag together makes a
// second call harmless and lets EnsureOwnBuffer allocate again.
void SkeletonInstance::FreeOwnBuffer() {
    if (mbBufferOwned) {
        SkeletonMatrixHeap::Free(mpBoneMatrices);
    }
    mpBoneMatrices = nullptr;
    mbBufferOwned = false;
}

// A follower returns the matrices of the instance it follows, so they are in that skeleton's joint
// order. Null means there is nothing to skin with yet.
const Matrix4* SkeletonInstance::GetBoneMatrices() const {
    if (mbBufferOwned) {
        return mpBoneMatrices;
    }
    SkeletonInstance* followed = GetFollowedInstance();
    return followed != nullptr && followed != this ? followed->GetBoneMatrices() : nullptr;
}

const Matrix4* SkeletonInstance::GetJointMatrix(int32_t index) {
    const Matrix4* matrices = GetBoneMatrices();
    // -1 asks for the whole array. Any other index is added without a range check, so it must be a
    // joint of the instance that owns the matrices.
    if (index == -1) {
        return matrices;
    }
    // The skeleton to be marked as used is the one the matrices belong to, which for a follower is
    // the followed instance's.
    SkeletonInstance* followed = GetFollowedInstance();
    SkeletonInstance& owner = followed != nullptr ? *followed : *this;
    if (HandleObjectInfo* record = owner.mhSkeleton.GetHandleObjectInfo(); record != nullptr) {
        // Stamps the current game frame and loads a record without an object.
        record->GetObject();
    }
    return matrices != nullptr ? matrices + index : nullptr;
}

// Skinning is done relative to the agent's node. An instance without an agent uses the node it was
// created under, and one without either falls back to the default transform.
Transform SkeletonInstance::GetReferenceTransform() const {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        return agent->mpNode->GetWorldTransform();
    }
    Node* parent = mpRootNode ? mpRootNode->GetParent() : nullptr;
    return parent != nullptr ? parent->GetWorldTransform() : Transform();
}

void SkeletonInstance::WriteSkinMatrix(int32_t joint, bool corrective) {
    if (!mbBufferOwned || mpBoneMatrices == nullptr || joint < 0 || joint >= mNodes.GetSize()) {
        return;
    }
    SklNodeData& record = mNodes[joint];
    Node* node = record.mpNode.Get();
    if (node == nullptr) {
        return;
    }
    Transform world = node->GetWorldTransform();
    if (corrective) {
        if (const CorrectiveJoint* rule = FindCorrective(node->mName)) {
            const bool knee = rule->mLimb == Limb::KneeLeft || rule->mLimb == Limb::KneeRight;
            Transform replaced;
            // The replacement changes only the matrix; the node stays where it is. With an
            // incomplete limb the joint is skinned like any other.
            if (CorrectiveWorldTransform(node, *rule, knee ? mKneeCorrection : mElbowCorrection, replaced)) {
                world = replaced;
            }
        }
    }
    // Skinning maps a vertex from the rest pose to the current one. With a rest position of (0, 2,
    // 0), a current one of (0, 3, 0) and no rotation, the inverse rest moves by (0, -2, 0) and the
    // result is a shift of (0, 1, 0); a joint in its rest pose gives the identity.
    const Transform g = world.MakeRelativeTo(GetReferenceTransform());
    // The conjugate equals the inverse only for a unit quaternion, so mRestXform must hold a
    // normalised rotation.
    const Quaternion restInverse = record.mRestXform.mRot.Conjugate();
    const Transform inverseRest(restInverse,
                                Vector3::RotateByQuaternion(-record.mRestXform.mTrans, restInverse));
    const Transform skin = g.Compose(inverseRest);
    mpBoneMatrices[joint].SetRotationTranslation(skin.mRot, skin.mTrans);
}

void SkeletonInstance::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    // Compares the counts only when the skeleton is loaded; the other checks do not need it.
    if (mhSkeleton.IsLoaded()) {
        const Skeleton* skeleton = mhSkeleton.GetObject();
        ENGINE_VALIDATE_CHECK(skeleton == nullptr || skeleton->mEntries.GetSize() == mNodes.GetSize(),
                              "there is exactly one record per skeleton entry");
    }
    // Taking the address of element 0 is avoided for an empty array; the loop below does not run
    // then.
    const SklNodeData* first = mNodes.IsEmpty() ? nullptr : &mNodes[0];
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        const SklNodeData* parent = mNodes[i].mpParent;
        ENGINE_VALIDATE_CHECK(parent == nullptr || (parent >= first && parent < first + mNodes.GetSize()),
                              "a record's parent points into the instance's records");
    }
    int32_t extras = 0;
    const SklExtraNodeData* previous = nullptr;
    for (const SklExtraNodeData* extra = mpFirstExtra; extra != nullptr; extra = extra->mpNextExtra) {
        ENGINE_VALIDATE_CHECK(extra->mpPrevExtra == previous,
                              "an extra node links back to the one before it");
        // The count goes up inside the condition, so the final check relies on the macro
        // evaluating it once per node.
        ENGINE_VALIDATE_CHECK(++extras <= mExtraNodeCount, "the extra-node count is that of the list");
        previous = extra;
    }
    ENGINE_VALIDATE_CHECK(extras == mExtraNodeCount && mpLastExtra == previous,
                          "the extra-node count and tail are those of the list");
    mDependencies.Validate();
    // The cast gives null when there is no IK skeleton, which skips its check.
    if (const auto* ik = dynamic_cast<const ParticleIKSkeleton*>(mpIKSkeleton)) {
        ik->Validate();
    }
}
