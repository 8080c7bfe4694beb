/*
 * Feeds joint transforms solved by inverse kinematics into the animation system as ordinary
 * animated values. An object is bound to a skeleton instance and a property set first; SetUp then
 * reads the chain settings from the property keys, adds a value for each driven joint and asks the
 * hooks for a chain solver. Update gives that solver its goal, and PushPose copies solved
 * transforms into the values, from which ComputeValue hands them out by weight.
 * ParticleInverseKinematics has no chain solver and reads the joints' IK nodes directly. Values
 * and joints find each other by name, except there, where the index counts.
 */
#include "GameEngine/Animation/IK/InverseKinematics.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <new>

const Symbol InverseKinematicsAttach::kAttachAgent("Attach Agent");

namespace {

// As an agent name this stands for the instance's own agent, as a node name for the agent's own
// node; FindAttachNode resolves both.
const Symbol kDefaultName("default");

// The joint entry above entry: the one named by its scene node's parent; null at a node without
// parent.
SklNodeData* ParentJointOf(SkeletonInstance& instance, const SklNodeData& entry) {
    // The direct parent alone is looked up. When that gives no entry the climb ends there, and no
    // search goes on further up.
    Node* parent = entry.mpNode ? entry.mpNode->GetParent() : nullptr;
    return parent != nullptr ? instance.FindNodeEntry(parent->mName) : nullptr;
}

// The index is needed because the skeleton's rest entries are addressed by the same number as the
// instance's joints. The search is linear and BuildChain runs it once per joint of the chain.
int32_t IndexOf(SkeletonInstance& instance, const SklNodeData* entry) {
    for (int32_t i = 0; i < instance.GetJointCount(); ++i) {
        if (instance.GetNodeEntry(i) == entry) {
            return i;
        }
    }
    return -1;
}

// userData must point to a float, since the cast cannot check it.
int32_t WriteLength(void* userData, float length) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<float*>(userData) = length;
    return MetaOpResult_Succeed;
}

bool SaveDefaults(const Ptr<ResourceConcreteLocation>& location, const char* name,
                  void (*build)(PropertySet&)) {
    // A fresh set for each call keeps one module's keys out of another module's defaults.
    PropertySet defaults;
    build(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(name), defaults);
}

} // namespace

// --- IKAnimatedValue ------------------------------------------------------------------------------

IKAnimatedValue::IKAnimatedValue(InverseKinematicsBase* owner, const Symbol& name) : mpOwner(owner) {
    // The name ties the value to its joint: MarkJoints and the chain objects' PushPose look the
    // joint up by it.
    mName = name;
    mFlags = eValueFlag_Homogeneous;
    SetValueKind(kValueKind);
}

AnimationValueInterfaceBase* IKAnimatedValue::Clone() {
    // Gives null when memory runs out instead of throwing, so a caller has to test the result.
    return new (std::nothrow) IKAnimatedValue(*this);
}

MetaClassDescription* IKAnimatedValue::GetValueClassDescription() {
    return GetMetaClassDescription<Transform>();
}

void IKAnimatedValue::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    if (out == nullptr) {
        return;
    }
    // out must be a ComputedValue<Transform>; the caller's buffer is cast without a check.
    // Controller and time are ignored because the transform is whatever was last stored in mValue.
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    const float c = contribution != nullptr ? *contribution : 1.0f;
    record.mValue = mValue;
    // A missing contribution counts as 1. With contribution 0.5 and weight 1 both parts count 0.5
    // and the additive factor is 0; with weight 0 the value contributes nothing and the additive
    // factor is 1.
    record.mTranslationContribution = c * mWeight;
    record.mRotationContribution = c * mWeight;
    record.mAdditiveFactor = 1.0f - mWeight;
}

// --- InverseKinematicsBase ------------------------------------------------------------------------

InverseKinematicsBase::~InverseKinematicsBase() {
    // An instance keeps no list of IK objects (nothing adds to one), so there is nothing to
    // unlink from it; the animation member destroys the values after this body.
    InverseKinematicsBase::Release();
}

void InverseKinematicsBase::Release() {
    // The callbacks must go while the handle still leads to the property set. Left in place they
    // would call into this object after it had been released or destroyed.
    if (PropertySet* props = GetProperties()) {
        props->RemoveAllCallbacks(this, Symbol());
    }
    mhProperties.Clear();
    mpSkeletonInstance = nullptr;
    mpController = nullptr;
}

MetaClassDescription* InverseKinematicsBase::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<InverseKinematicsBase>();
}

void InverseKinematicsBase::Bind(SkeletonInstance* instance, PlaybackController* controller,
                                 const Handle<PropertySet>& properties) {
    // Releasing first takes the callbacks off the earlier property set, so binding again does not
    // leave this object listening to two sets. SetUp has to follow, as nothing is registered on
    // the new set here.
    Release();
    mpSkeletonInstance = instance;
    mpController = controller;
    mhProperties = properties;
}

// Works from the values present at the time of the call, so it has to follow the step that adds
// them. The bit is added to the joint's other flags, which stay as they are.
void InverseKinematicsBase::MarkJoints() {
    SkeletonInstance* instance = GetSkeletonInstance();
    if (instance == nullptr) {
        return;
    }
    for (const Ptr<AnimationValueInterfaceBase>& value : mAnimation.mValues) {
        if (!value) {
            continue;
        }
        if (SklNodeData* joint = instance->FindNodeEntry(value->mName)) {
            joint->mFlags |= SklNodeData::eFlag_IKDriven;
        }
    }
}

// Null stands for an index out of range as well as for a value of another type, so callers test
// the result even inside a loop over valid indices.
IKAnimatedValue* InverseKinematicsBase::GetIKValue(int32_t index) const {
    if (index < 0 || index >= mAnimation.mValues.GetSize()) {
        return nullptr;
    }
    return dynamic_cast<IKAnimatedValue*>(mAnimation.mValues[index].Get());
}

IKAnimatedValue* InverseKinematicsBase::AddIKValue(const Symbol& name) {
    auto* value = new (std::nothrow) IKAnimatedValue(this, name);
    if (value == nullptr) {
        return nullptr;
    }
    // On success the animation keeps the value and the returned pointer is a borrowed one, good
    // until the animation is cleared. A refused value still belongs to this method and is deleted
    // here.
    if (!mAnimation.AddValue(value)) {
        delete value;
        return nullptr;
    }
    return value;
}

// Silences the values without removing them: ComputeValue then reports a contribution of 0 until
// TakeJointTransform sets a weight back to 1.
void InverseKinematicsBase::ZeroIKValueWeights() {
    for (int32_t i = 0; i < mAnimation.mValues.GetSize(); ++i) {
        if (IKAnimatedValue* value = GetIKValue(i)) {
            value->mWeight = 0.0f;
        }
    }
}

void InverseKinematicsBase::TakeJointTransform(IKAnimatedValue& value, const SklNodeData& joint,
                                               const Transform& transform) {
    // The rotation is taken over unchanged and the position alone is adjusted to the joint: an x
    // of 6 with a scale of 2 becomes 3 before the turn below.
    Vector3 position = transform.mTrans;
    // A zero scale leaves its axis as it is rather than making it infinite.
    const Vector3& scale = joint.mTranslationScale;
    position.x = scale.x != 0.0f ? position.x / scale.x : position.x;
    position.y = scale.y != 0.0f ? position.y / scale.y : position.y;
    position.z = scale.z != 0.0f ? position.z / scale.z : position.z;
    value.mValue.mRot = transform.mRot;
    value.mValue.mTrans = Vector3::RotateByQuaternion(position, joint.mTranslationRotation.Conjugate());
    // From here on the value counts in full.
    value.mWeight = 1.0f;
}

void InverseKinematicsBase::DescribeMeta(MetaClassBuilder<InverseKinematicsBase>& meta) {
    meta.Flags(MetaFlag_NotSerialized).DefaultObjectFunctions();
}

// --- InverseKinematicsDerived ---------------------------------------------------------------------

InverseKinematicsDerived::~InverseKinematicsDerived() {
    ResetAnimation();
}

// Values and solver describe the same chain, so they are dropped together. The set-up paths call
// this before they add values, or a second set-up would add the chain's joints on top of the old
// ones.
void InverseKinematicsDerived::ResetAnimation() {
    mAnimation.Clear();
    mpChainSolver.reset();
}

void InverseKinematicsDerived::Update() {
    PlaybackController* controller = GetController();
    if (controller == nullptr) {
        return;
    }
    // A time smaller than the last one means that playback looped or was moved back: after 2.0 a
    // controller time of 0.5 resets the solver, an unchanged time does not.
    if (mLastControllerTime > controller->mTime && mpChainSolver) {
        mpChainSolver->Reset();
    }
    mLastControllerTime = controller->mTime;
}

void InverseKinematicsDerived::PushPose() {
    SkeletonInstance* instance = GetSkeletonInstance();
    auto getJointTransform = IKSkeletonHooks::Get().mpGetJointTransform;
    if (instance == nullptr || getJointTransform == nullptr) {
        return; // no IK skeleton gives joint transforms
    }
    for (int32_t i = 0; i < mAnimation.mValues.GetSize(); ++i) {
        IKAnimatedValue* value = GetIKValue(i);
        SklNodeData* joint = value != nullptr ? instance->FindNodeEntry(value->mName) : nullptr;
        Transform solved;
        // A joint that gets no solved transform keeps the transform and weight its value had
        // before.
        if (joint != nullptr && getJointTransform(instance, &value->mName, solved)) {
            TakeJointTransform(*value, *joint, solved);
        }
    }
}

MetaClassDescription* InverseKinematicsDerived::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<InverseKinematicsDerived>();
}

void InverseKinematicsDerived::CreateChainSolver(const Symbol& joint, int32_t count, bool flag) {
    // The old solver goes first, so a missing instance or hook leaves none at all, not one made
    // for earlier settings. The hook itself may also give null, which is why users of
    // mpChainSolver test it.
    mpChainSolver.reset();
    SkeletonInstance* instance = GetSkeletonInstance();
    auto create = IKSkeletonHooks::Get().mpCreateChainSolver;
    if (instance != nullptr && create != nullptr) {
        mpChainSolver.reset(create(instance, &joint, count, flag));
    }
}

void InverseKinematicsDerived::AddChainValues(const Symbol& joint, int32_t count) {
    SkeletonInstance* instance = GetSkeletonInstance();
    if (instance == nullptr) {
        return;
    }
    // Each step climbs one joint, so a chain never has more joints than the instance.
    SklNodeData* entry = instance->FindNodeEntry(joint);
    // The count includes the starting joint: 3 gives the joint, its parent and its grandparent.
    // The chain is shorter when the top comes first, and a count of 0 or less adds nothing.
    for (int32_t i = 0; entry != nullptr && i < count && i < instance->GetJointCount(); ++i) {
        AddIKValue(entry->mpNode->mName);
        entry = ParentJointOf(*instance, *entry);
    }
}

void InverseKinematicsDerived::DescribeMeta(MetaClassBuilder<InverseKinematicsDerived>& meta) {
    meta.Flags(MetaFlag_NotSerialized).DefaultObjectFunctions();
}

// --- InverseKinematics ----------------------------------------------------------------------------

InverseKinematics::~InverseKinematics() {
    mChain.clear();
}

void InverseKinematics::Release() {
    // The records hold pointers into the instance's joints, so they are dropped before the base
    // lets go of the instance.
    mChain.clear();
    InverseKinematicsBase::Release();
}

void InverseKinematics::SetUp() {
    // The order matters: the callbacks are registered, then all called once so that the current
    // key values reach the chain members, and then BuildChain reads those members. Without a
    // property set the members keep the values they had.
    if (PropertySet* props = GetProperties()) {
        props->AddKeyCallback(kIKChainJoint, MakeMethodDelegate(this, &InverseKinematics::OnChainJoint));
        props->AddKeyCallback(kIKChainLength, MakeMethodDelegate(this, &InverseKinematics::OnChainLength));
        props->AddKeyCallback(kIKChainFlag, MakeMethodDelegate(this, &InverseKinematics::OnChainFlag));
        props->CallAllCallbacks(this);
    }
    BuildChain();
}

void InverseKinematics::BuildChain() {
    // Clearing comes before the checks, so a missing animation or instance leaves an empty chain
    // without a solver and no leftovers from earlier settings.
    mChain.clear();
    ResetAnimation();
    Animation* target = mhTargetAnimation.GetObject();
    SkeletonInstance* instance = GetSkeletonInstance();
    if (target == nullptr || instance == nullptr) {
        return;
    }
    Skeleton* skeleton = instance->GetSkeleton();
    MetaClassDescription* transformType = GetMetaClassDescription<Transform>();
    SklNodeData* entry = instance->FindNodeEntry(mChainJoint);
    // Each step climbs one joint, so the walk ends after at most the instance's joint count.
    for (int32_t i = 0; entry != nullptr && i < instance->GetJointCount(); ++i) {
        ChainRecord record;
        // May stay null when the target animation has nothing for this joint; ComputeGoal then
        // uses the rest pose.
        record.mpTargetValue = target->FindValue(entry->mpNode->mName, transformType,
                                                 static_cast<int32_t>(IKAnimatedValue::kValueKind), 0);
        record.mpJoint = entry;
        const int32_t index = IndexOf(*instance, entry);
        // Without a matching rest entry the record keeps its default local transform.
        if (skeleton != nullptr && index >= 0 && index < skeleton->mEntries.GetSize()) {
            const Skeleton::Entry& rest = skeleton->mEntries[index];
            record.mRestLocal = Transform(rest.mLocalQuat, rest.mLocalPos);
        }
        mChain.push_back(record);
        if (i < mChainLength) {
            AddIKValue(entry->mpNode->mName);
        }
        entry = ParentJointOf(*instance, *entry);
    }
    CreateChainSolver(mChainJoint, mChainLength, mbChainFlag);
}

// Samples the target animation at the controller's time and gives the chain joint's transform in
// the frame above the topmost joint. An empty chain gives the default transform.
Transform InverseKinematics::ComputeGoal() {
    if (GetSkeletonInstance() == nullptr) {
        return Transform(); // the records' joints went with the instance
    }
    PlaybackController* controller = GetController();
    const float time = controller != nullptr ? controller->mTime : 0.0f;
    Transform goal;
    // The records were stored from the chain joint upwards, so the reversed walk starts at the top
    // and each local transform is applied inside its parent's. With unrotated joints at x = 1 and
    // x = 2 below it the goal ends at x = 3.
    for (auto record = mChain.rbegin(); record != mChain.rend(); ++record) {
        Transform local = record->mRestLocal;
        if (record->mpTargetValue != nullptr) {
            ComputedValue<Transform> animated;
            // The contribution is a formality here: the sampled transform alone is read, not the
            // contributions returned with it.
            const float contribution = 1.0f;
            record->mpTargetValue->ComputeValue(&animated, controller, time, &contribution);
            const SklNodeData& joint = *record->mpJoint;
            // The animated translation is scaled along its own axes first and turned afterwards:
            // an x of 3 with a scale of 2 becomes 6 and is then rotated. The rest transform above
            // is used without this step.
            const Vector3 scaled(animated.mValue.mTrans.x * joint.mTranslationScale.x,
                                 animated.mValue.mTrans.y * joint.mTranslationScale.y,
                                 animated.mValue.mTrans.z * joint.mTranslationScale.z);
            local = Transform(animated.mValue.mRot,
                              Vector3::RotateByQuaternion(scaled, joint.mTranslationRotation));
        }
        goal = goal.Compose(local);
    }
    return goal;
}

void InverseKinematics::Update() {
    // The chain records point into the instance's joints: once the instance is gone they go too
    // and no goal is computed.
    if (GetSkeletonInstance() == nullptr) {
        mChain.clear();
    } else if (mpChainSolver) {
        const Transform goal = ComputeGoal();
        // No separate world transform is at hand, so the same goal is passed for both.
        mpChainSolver->SetGoal(goal, goal);
    }
    // The goal is set before the base compares times, so after a jump back the solver's Reset
    // comes after the new goal.
    InverseKinematicsDerived::Update();
}

MetaClassDescription* InverseKinematics::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<InverseKinematics>();
}

int32_t InverseKinematics::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    if (object == nullptr) {
        return MetaOpResult_Error;
    }
    const Animation* target = static_cast<InverseKinematics*>(object)->mhTargetAnimation.GetObject();
    // Playback lasts as long as the target animation; without one the length is 1.
    return WriteLength(userData, target != nullptr ? target->mLength : 1.0f);
}

int32_t InverseKinematics::MetaStop(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (object == nullptr) {
        return MetaOpResult_Error;
    }
    // Drops the values and the solver but keeps the chain records. Update then sets no goal until
    // BuildChain makes a solver again.
    static_cast<InverseKinematics*>(object)->ResetAnimation();
    return MetaOpResult_Succeed;
}

void InverseKinematics::DescribeMeta(MetaClassBuilder<InverseKinematics>& meta) {
    // The target animation is the one member described here. The chain's joint, length and flag
    // come from the property keys in SetUp, and the records are rebuilt from them.
    meta.Extension("ik")
        .DefaultObjectFunctions()
        .Base<InverseKinematicsDerived>()
        .Member<&InverseKinematics::mhTargetAnimation>("mhTargetAnimation")
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Operation<MetaOperation_GetLength, &InverseKinematics::MetaGetLength>()
        .Operation<MetaOperation_AddToChoreInst, &InverseKinematics::MetaStop>();
}

void InverseKinematics::BuildDefaults(PropertySet& set) {
    // These are the keys SetUp listens to. As they stand they describe a chain of one joint, the
    // one named root.
    set.SetKeyValue(kIKChainJoint, Symbol("root"));
    set.SetKeyValue(kIKChainLength, int32_t{1});
    set.SetKeyValue(kIKChainFlag, false);
}

bool InverseKinematics::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    return SaveDefaults(location, kModuleFileName, &BuildDefaults);
}

// --- InverseKinematicsAttach ----------------------------------------------------------------------

void InverseKinematicsAttach::SetUp() {
    // The joint and length keys are the ones InverseKinematics uses, so both kinds of object read
    // a chain from the same properties. As there, the members must be filled by the callbacks
    // before the chain is built from them.
    if (PropertySet* props = GetProperties()) {
        using A = InverseKinematicsAttach;
        props->AddKeyCallback(InverseKinematics::kIKChainJoint, MakeMethodDelegate(this, &A::OnChainJoint));
        props->AddKeyCallback(InverseKinematics::kIKChainLength, MakeMethodDelegate(this, &A::OnChainLength));
        props->AddKeyCallback(kAttachAgent, MakeMethodDelegate(this, &A::OnAttachAgent));
        props->AddKeyCallback(kIKAttachNode, MakeMethodDelegate(this, &A::OnAttachNode));
        props->CallAllCallbacks(this);
    }
    // Needed because AddChainValues only appends. The solver goes too and is made anew for the
    // current joint and length.
    ResetAnimation();
    AddChainValues(mChainJoint, mChainLength);
    CreateChainSolver(mChainJoint, mChainLength, false);
}

// Resolves the two names afresh on each call, so an agent or node that appears later is picked up
// by the next Update. Null means that either one was not found.
Node* InverseKinematicsAttach::FindAttachNode() const {
    SkeletonInstance* instance = GetSkeletonInstance();
    Agent* agent = nullptr;
    if (mAttachAgent == kDefaultName) {
        agent = instance != nullptr ? instance->GetAgent() : nullptr;
    } else {
        agent = Agent::FindGlobal(mAttachAgent);
    }
    if (agent == nullptr) {
        return nullptr;
    }
    if (mAttachNode == kDefaultName) {
        return agent->mpNode.Get();
    }
    return agent->FindNode(mAttachNode).Get();
}

void InverseKinematicsAttach::Update() {
    Node* node = FindAttachNode();
    SkeletonInstance* instance = GetSkeletonInstance();
    Node* root = instance != nullptr ? instance->GetRootNode() : nullptr;
    // The goal is relative to the instance's root: without the instance there is none.
    if (instance != nullptr && node != nullptr && mpChainSolver) {
        const Transform& world = node->GetWorldTransform();
        // An unrotated root at x = 2 and a node at x = 5 give a goal at x = 3. The world transform
        // goes along unchanged as the second argument.
        const Transform goal = root != nullptr ? world.MakeRelativeTo(root->GetWorldTransform()) : world;
        mpChainSolver->SetGoal(goal, world);
    }
    InverseKinematicsDerived::Update();
}

MetaClassDescription* InverseKinematicsAttach::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<InverseKinematicsAttach>();
}

int32_t InverseKinematicsAttach::MetaGetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    // There is no target animation to take a length from, so it is a fixed 1 and the object is not
    // looked at.
    return WriteLength(userData, 1.0f);
}

int32_t InverseKinematicsAttach::MetaStop(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void*) {
    if (object == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<InverseKinematicsAttach*>(object)->ResetAnimation();
    return MetaOpResult_Succeed;
}

void InverseKinematicsAttach::DescribeMeta(MetaClassBuilder<InverseKinematicsAttach>& meta) {
    meta.DefaultObjectFunctions()
        .Base<InverseKinematicsDerived>()
        .Operation<MetaOperation_GetLength, &InverseKinematicsAttach::MetaGetLength>()
        .Operation<MetaOperation_AddToChoreInst, &InverseKinematicsAttach::MetaStop>();
}

void InverseKinematicsAttach::BuildDefaults(PropertySet& set) {
    // With these defaults the goal is the node of the instance's own agent, until other names are
    // set.
    set.SetKeyValue(InverseKinematics::kIKChainJoint, Symbol("root"));
    set.SetKeyValue(InverseKinematics::kIKChainLength, int32_t{1});
    set.SetKeyValue(kAttachAgent, kDefaultName);
    set.SetKeyValue(kIKAttachNode, kDefaultName);
}

bool InverseKinematicsAttach::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    return SaveDefaults(location, kModuleFileName, &BuildDefaults);
}

// --- ParticleInverseKinematics --------------------------------------------------------------------

void ParticleInverseKinematics::PushPose() {
    SkeletonInstance* instance = GetSkeletonInstance();
    if (instance == nullptr) {
        return;
    }
    // Value and joint are paired by index, not by name, so the values must stand in the instance's
    // joint order. The second bound keeps surplus values from reaching past the joints.
    for (int32_t i = 0; i < mAnimation.mValues.GetSize() && i < instance->GetJointCount(); ++i) {
        IKAnimatedValue* value = GetIKValue(i);
        SklNodeData* joint = instance->GetNodeEntry(i);
        // mpIKData carries no type of its own, so this cast relies on the pointer being a
        // ParticleIKNode. A joint without one leaves its value as it was.
        auto* node = joint != nullptr ? static_cast<ParticleIKNode*>(joint->mpIKData) : nullptr;
        if (value != nullptr && node != nullptr) {
            TakeJointTransform(*value, *joint, node->GetGlobal());
        }
    }
}

MetaClassDescription* ParticleInverseKinematics::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ParticleInverseKinematics>();
}

int32_t ParticleInverseKinematics::MetaGetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    // A length of 0: the object claims no playing time of its own.
    return WriteLength(userData, 0.0f);
}

int32_t ParticleInverseKinematics::MetaStop(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // Keeps no chain solver that would have to be dropped, so it succeeds even for a null object.
    return MetaOpResult_Succeed;
}

void ParticleInverseKinematics::DescribeMeta(MetaClassBuilder<ParticleInverseKinematics>& meta) {
    meta.Extension("ik")
        .DefaultObjectFunctions()
        .Base<InverseKinematicsBase>()
        .Operation<MetaOperation_GetLength, &ParticleInverseKinematics::MetaGetLength>()
        .Operation<MetaOperation_AddToChoreInst, &ParticleInverseKinematics::MetaStop>();
}

void ParticleInverseKinematics::BuildDefaults(PropertySet& set) {
    // The key is the one InverseKinematicsAttach declares.
    set.SetKeyValue(InverseKinematicsAttach::kAttachAgent, kDefaultName);
}

bool ParticleInverseKinematics::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    return SaveDefaults(location, kModuleFileName, &BuildDefaults);
}

bool WriteInverseKinematicsModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    bool written = InverseKinematics::WriteDefaults(location);
    // The call stands to the left of && so that it runs even after an earlier failure. If the
    // first write fails the other two are still made, and the result is false.
    written = InverseKinematicsAttach::WriteDefaults(location) && written;
    written = ParticleInverseKinematics::WriteDefaults(location) && written;
    return written;
}
