// The playing look-at: its per-controller state, the chore operation that binds it to an agent
// and offers its values, the private node, and the measurement of the target in the host
// joint's frame that feeds the angle computation.
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>
#include <new>

namespace {

// The target name that names the active camera's agent of the host scene.
constexpr const char kLookAtCameraTarget[] = "cam";

// The world transform of node, brought up to date.
Transform LookAtWorldOf(Node& node) {
    return node.GetWorldTransform();
}

// Composes elements (host joint first, root-most last) into one transform: from the last to
// the first, position += rotation applied to the element's translation, then rotation *=
// element rotation.
Transform LookAtCompose(const std::vector<Transform>& elements) {
    // Walking in reverse turns each element's local values into the frame built so far. With a
    // joint at (0,0,1) under a root at (5,0,0) turned 180 degrees about Y, the root gives (5,0,0),
    // then the joint adds (0,0,-1), so the result is (5,0,-1). An empty list yields the identity.
    Transform result;
    result.mRot = Quaternion::Identity;
    result.mTrans = Vector3(0.0f, 0.0f, 0.0f);
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        result.mTrans = result.mTrans + Vector3::RotateByQuaternion(element->mTrans, result.mRot);
        result.mRot = result.mRot * element->mRot;
    }
    return result;
}

// d: the point in the frame of transform.
Vector3 LookAtIntoFrame(const Transform& frame, const Vector3& point) {
    // Inverse of a rigid transform: the translation comes off first, then the rotation is undone.
    // The conjugate equals the inverse only for a unit quaternion. An unrotated frame at (0,0,2)
    // sees the point (0,0,5) as (0,0,3), straight ahead on +Z.
    return Vector3::RotateByQuaternion(point - frame.mTrans, frame.mRot.Conjugate());
}

// Whether value is an input of one of agentInst's mixers under controller already: a look-at
// added again for the same controller offers its values once.
bool LookAtAlreadyOffered(ChoreAgentInst& agentInst, const AnimationValueInterfaceBase* value,
                          const PlaybackController* controller) {
    // Both the value and the controller must match. The direct value is shared by every controller
    // playing this look-at, so the same value found under another controller does not count as
    // offered.
    for (const Ptr<AnimationValueInterfaceBase>& held : agentInst.GetAnimation().mValues) {
        AnimationMixerBase* mixer = held ? held->GetAnimationMixer() : nullptr;
        if (mixer == nullptr) {
            continue;
        }
        // Active and pending entries are both searched, so a value still waiting in the pending
        // list is not added a second time.
        for (AnimationMixerValueInfo* list : {mixer->GetFirstActive(), mixer->GetFirstPending()}) {
            for (AnimationMixerValueInfo* entry = list; entry != nullptr; entry = entry->mpNext) {
                if (entry->mpValue == value && entry->mpController.Get() == controller) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

// --- The walk animator's hooks ----------------------------------------------------------------------

LookAtWalkAnimatorHooks& LookAtWalkAnimatorHooks::Get() {
    static LookAtWalkAnimatorHooks hooks;
    return hooks;
}

// Gate for the three pose hooks below: without an agent, an installed hook or a walk animator on
// that agent they do nothing.
bool LookAtWalkAnimatorHooks::HasWalkAnimator(Agent* agent) {
    return agent != nullptr && Get().mpHasWalkAnimator != nullptr && Get().mpHasWalkAnimator(agent);
}

// Null covers every case without a pose. ComputeHostTransformFromStoredPose then measures from the
// joints' current values instead.
const SkeletonPose* LookAtWalkAnimatorHooks::GetLookAtPose(Agent* agent) {
    return HasWalkAnimator(agent) && Get().mpGetLookAtPose != nullptr ? Get().mpGetLookAtPose(agent)
                                                                      : nullptr;
}

void LookAtWalkAnimatorHooks::StoreLookAtPose(Agent* agent, const SkeletonPose& pose) {
    if (HasWalkAnimator(agent) && Get().mpStoreLookAtPose != nullptr) {
        Get().mpStoreLookAtPose(agent, pose);
    }
}

void LookAtWalkAnimatorHooks::ClearLookAtPose(Agent* agent) {
    if (HasWalkAnimator(agent) && Get().mpClearLookAtPose != nullptr) {
        Get().mpClearLookAtPose(agent);
    }
}

// --- The dependency ---------------------------------------------------------------------------------

Agent* Procedural_LookAt_Dependency::GetDependentAgent() {
    // Only a look-at with axis chores can report a dependency, since the animated value must exist
    // and its controller must be flagged as active in a mixer. The target is looked up afresh on
    // each call, so a changed camera or remapped name is followed.
    Procedural_LookAt_InstanceData* instance = mpInstance;
    if (instance == nullptr || instance->mpAnimatedValue.Get() == nullptr ||
        instance->mpController == nullptr ||
        (instance->mpController->mFlags & PlaybackController::eFlag_MixerActive) == 0) {
        return nullptr;
    }
    Procedural_AnimatedLookAt_Value* value = instance->mpAnimatedValue.Get();
    return value->mpLookAt != nullptr ? value->mpLookAt->FindTargetAgent(*instance) : nullptr;
}

// --- The instance ----------------------------------------------------------------------------------

Procedural_LookAt_InstanceData::Procedural_LookAt_InstanceData() {
    // The dependency is a member linked into the skeleton's list, and it reaches the look-at's
    // state through this back pointer.
    mDependency.mpInstance = this;
}

// The initialiser list leaves out the ownership flag, the key registration and the dependency's
// list link. Copying them would make two instances dispose of one value or remove callbacks that
// only one of them registered.
Procedural_LookAt_InstanceData::Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other)
    : mpChoreInst(other.mpChoreInst), mpChoreResource(other.mpChoreResource), mpHostAgent(other.mpHostAgent),
      mpSkeletonInstance(other.mpSkeletonInstance), mpAnimatedValue(other.mpAnimatedValue),
      mpController(other.mpController), mJointChain(other.mJointChain),
      mTargetAgentName(other.mTargetAgentName), mFadeTimer(other.mFadeTimer),
      mMaxAngleIncrement(other.mMaxAngleIncrement), mMinAngleIncrement(other.mMinAngleIncrement),
      mFadeTime(other.mFadeTime), mbEnabled(other.mbEnabled) {
    // Points at the copy itself, not at the source, whose lifetime is separate.
    mDependency.mpInstance = this;
}

Procedural_LookAt_InstanceData::~Procedural_LookAt_InstanceData() {
    // The skeleton's list links to a member of this object, so it has to be unlinked before the
    // memory goes.
    if (AnimationDependencyList* list = mDependency.GetList()) {
        list->Remove(&mDependency);
    }
    if (mbAgentKeysRegistered) {
        // The callbacks sit on the agent they were registered on, which is remembered apart from
        // the host agent. If that agent is already gone, its properties went with it and nothing
        // is left to remove.
        Agent* agent = mpKeysAgent.Get();
        if (PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr) {
            props->RemoveAllCallbacks(this);
        }
        mbAgentKeysRegistered = false;
    }
    // A copy only watches the value; the instance that adopted it disposes of it.
    Procedural_AnimatedLookAt_Value* value = mbOwnsAnimatedValue ? mpAnimatedValue.Get() : nullptr;
    mpAnimatedValue = nullptr;
    if (value != nullptr) {
        // Still an input of a mixer: that mixer's entry lets go of it (and deletes it, as its
        // owner) when its controller's inputs are removed; otherwise it is deleted here.
        if (value->mpParent == nullptr) {
            delete value;
        } else {
            value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
        }
    }
}

void Procedural_LookAt_InstanceData::SetEnabled(bool enabled) {
    // Only a real change starts a fade. The agent's keys are replayed each time the look-at is
    // added, and an unchanged value must not restart the timer.
    if (enabled != mbEnabled) {
        mbEnabled = enabled;
        mFadeTimer = mFadeTime;
    }
}

// Registers the four agent keys once per instance but replays them on each call, so a look-at
// added again picks up the agent's present settings without doubling its callbacks.
void Procedural_LookAt_InstanceData::RegisterAgentKeys(Agent* agent) {
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) {
        return;
    }
    if (!mbAgentKeysRegistered) {
        props->AddKeyCallback(Symbol(kEnabledKey),
                              MakeMethodDelegate(this, &Procedural_LookAt_InstanceData::SetEnabled));
        props->AddKeyCallback(
            Symbol(kMaxAngleIncrementKey),
            MakeMethodDelegate(this, &Procedural_LookAt_InstanceData::SetMaxAngleIncrement));
        props->AddKeyCallback(
            Symbol(kMinAngleIncrementKey),
            MakeMethodDelegate(this, &Procedural_LookAt_InstanceData::SetMinAngleIncrement));
        props->AddKeyCallback(Symbol(kFadeTimeKey),
                              MakeMethodDelegate(this, &Procedural_LookAt_InstanceData::SetFadeTime));
        // Kept so that the destructor can find the property set that holds the callbacks.
        mpKeysAgent = agent;
        mbAgentKeysRegistered = true;
    }
    props->CallAllCallbacks(this);
}

// A disabled look stays active until its fade-out timer has run down, otherwise it would snap back
// instead of easing out. A host without a scene counts as visible.
bool Procedural_LookAt_InstanceData::IsActive() {
    Agent* host = mpHostAgent.Get();
    if (host == nullptr || !(mbEnabled || mFadeTimer > 0.0f)) {
        return false;
    }
    Scene* scene = host->mpScene.Get();
    return scene == nullptr || !scene->IsHidden();
}

// Each call uses up dt of the fade, so it belongs once in a frame; a second call would make the
// fade run at double speed.
float Procedural_LookAt_InstanceData::TakeFadeWeight(float dt) {
    // A finished fade answers 1 even for a disabled look, so the weight is meaningful only while
    // IsActive holds. The negated comparison also sends a NaN timer this way.
    if (!(mFadeTimer > 0.0f)) {
        return 1.0f;
    }
    float weight;
    if (!(mFadeTime > 0.0f)) {
        // A fade of no length has already arrived.
        weight = mbEnabled ? 1.0f : 0.0f;
    } else {
        // The timer counts down from mFadeTime in both directions. With a fade time of 0.5 and 0.2
        // left, fading in gives 0.3 / 0.5 = 0.6 and fading out gives 0.2 / 0.5 = 0.4.
        const float t = mbEnabled ? mFadeTime - mFadeTimer : mFadeTimer;
        // The clamp matters when the fade time key changes during a fade: a timer of 0.5 against a
        // new time of 0.2 would give -1.5 fading in and 2.5 fading out.
        weight = std::clamp(t / mFadeTime, 0.0f, 1.0f);
    }
    // Lowered after the weight is taken, so the first frame of a fade starts from its full length.
    // The timer may end below zero, which counts as finished.
    mFadeTimer -= dt;
    return weight;
}

void Procedural_LookAt_InstanceData::DescribeMeta(MetaClassBuilder<Procedural_LookAt_InstanceData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Procedural_LookAt_InstanceData::mpChoreInst>("mpChoreInst")
        .Member<&Procedural_LookAt_InstanceData::mpHostAgent>("mpHostAgent");
}

// --- Binding a look-at to an agent instance ---------------------------------------------------------

int32_t Procedural_LookAt::AddToChoreAgentInst(const ChoreResourceSetupContext& context) {
    ChoreAgentInst* agentInst = context.mpAgentInst;
    if (agentInst == nullptr || context.mpController == nullptr) {
        return MetaOpResult_Error;
    }
    const Ptr<PlaybackController> controller(context.mpController);
    ChoreResource* resource = context.mpResource;
    if (resource != nullptr) {
        // Must come before the callbacks are replayed further down, since it moves them to the set
        // of the resource being played.
        BindResourceProperties(&resource->mResourceProperties);
    }
    // Asked without creating, and before the creating call below; in the other order the data
    // would always exist and the resource lock would never be taken.
    const bool firstForController =
        controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false) == nullptr;
    auto* instance = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), true);
    if (instance == nullptr) {
        return MetaOpResult_Failed;
    }
    // The mixers borrow this look-at's direct value and the instance points at it: a look-at
    // loaded from its own file stays loaded while the controller plays, once per controller.
    // (An embedded look-at's record is locked and never unloaded by its chore resource.)
    if (firstForController && resource != nullptr && !resource->mbEmbedded) {
        // The lock is taken only if the handle's loaded object is this very look-at, so no
        // unrelated object is kept loaded.
        HandleObjectInfo* record = resource->mhObject.GetHandleObjectInfo();
        if (record != nullptr && record->GetObjectPointer() == this) {
            controller->AddResourceLock(record);
        }
    }

    // The host is set once per instance. This also keeps the dependency from being pushed into the
    // skeleton's list twice when the look-at is added again.
    Agent* agent = agentInst->GetAgent();
    if (agent != nullptr && instance->mpHostAgent.Get() == nullptr) {
        instance->mpHostAgent = agent;
        if (SkeletonInstance* skeleton = agent->mpNode ? SkeletonInstance::Of(agent) : nullptr) {
            instance->mpSkeletonInstance = skeleton;
            skeleton->mDependencies.PushBack(&instance->mDependency);
        }
    }
    instance->mpChoreInst = agentInst->GetOwner();
    instance->mpChoreResource = resource;
    instance->mpController = controller.Get();
    // Agents without a walk animator never register these keys, so their instance keeps its
    // initial enable, fade and rate settings.
    if (agent != nullptr && LookAtWalkAnimatorHooks::HasWalkAnimator(agent)) {
        instance->RegisterAgentKeys(agent);
    }
    // Replayed before anything below reads the settings: the target name, the rotate and
    // private-node switches, the axis chores and the host joint may all change here.
    if (mpResourceProperties != nullptr) {
        mpResourceProperties->CallAllCallbacks(this);
    }
    // Resolved per instance because one look-at can play on several agents, and a target holding
    // "default" then names a different agent for each.
    instance->mTargetAgentName =
        agent != nullptr ? ResolveTargetName(mTargetAgent, agent->mName) : mTargetAgent;

    if (mbRotateHostNode) {
        if (mbUsePrivateNode) {
            AttachPrivateNode(*instance);
        }
        // One direct value serves every controller that plays this look-at, so later adds reuse
        // it.
        if (mpLookAtValue.Get() == nullptr) {
            auto* value = new (std::nothrow) Procedural_LookAt_Value();
            if (value != nullptr) {
                mpLookAtValue = value;
                value->mpLookAt = this;
                // Run after mpLookAtValue is set, so that it also names the new value and chooses
                // its kind. It gets a copy of the name because it writes mHostNode itself.
                SetHostNode(String(mHostNode));
                // The look-at deletes this value, so a mixer entry must not take ownership of it
                // as well.
                value->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Owned;
                value->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
            }
        }
        Procedural_LookAt_Value* value = mpLookAtValue.Get();
        if (value != nullptr && !LookAtAlreadyOffered(*agentInst, value, controller.Get())) {
            Ptr<AnimationValueInterfaceBase> offered(static_cast<AnimationValueInterfaceBase*>(value));
            // Marked only once the agent instance has accepted the value.
            if (agentInst->AddValue(context, offered)) {
                value->mbOffered = true;
            }
        }
    }

    // One loaded axis chore is enough; with neither, the look-at has no animated value and works
    // through its direct value alone.
    if (mhXAxisChore.EnsureLoaded() || mhYAxisChore.EnsureLoaded()) {
        Procedural_AnimatedLookAt_Value* animated = instance->mpAnimatedValue.Get();
        const bool made = animated == nullptr;
        if (made) {
            // From the value's pool, which answers null when it cannot grow.
            animated = new Procedural_AnimatedLookAt_Value();
        }
        if (animated != nullptr) {
            animated->mpLookAt = this;
            // Axis controllers and their animations are set up only for a new value; repeating
            // this on a later add would attach the axis animations again. After adoption the
            // instance is responsible for disposing of the value.
            if (made) {
                animated->mpXController = animated->CreateAxisController(*instance, mhXAxisChore);
                animated->mpYController = animated->CreateAxisController(*instance, mhYAxisChore);
                animated->AttachAxisAnimation(*instance, mhXAxisChore, animated->mpXController.Get(), true);
                animated->AttachAxisAnimation(*instance, mhYAxisChore, animated->mpYController.Get(), false);
                instance->AdoptAnimatedValue(animated);
            }
            animated->mName = Symbol("SkeletonPose");
            animated->SetValueKind(ChoreAgentInst::kKind_SkeletonPose);
            animated->mFlags |= AnimationValueInterfaceBase::eValueFlag_Homogeneous |
                                AnimationValueInterfaceBase::eValueFlag_MixMode1;
            // Ownership stays with the instance, whose destructor sets this flag again if a mixer
            // still holds the value at that time.
            animated->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Owned;
            // Offered once: a value already in the mixer stays there.
            if (!LookAtAlreadyOffered(*agentInst, animated, controller.Get())) {
                Ptr<AnimationValueInterfaceBase> offered(static_cast<AnimationValueInterfaceBase*>(animated));
                agentInst->AddValue(context, offered);
            }
        }
    }

    // The host joint's chain up to the root, made afresh: a look-at added again (a replayed
    // chore) must not compose any joint twice.
    instance->mJointChain.clear();
    if (SkeletonInstance* skeleton = instance->mpSkeletonInstance.Get()) {
        Skeleton* data = skeleton->GetSkeleton();
        // Looked up after the callbacks ran, so the chain belongs to the current host joint.
        int32_t index = data != nullptr ? data->FindEntryIndex(mHostNodeSymbol) : -1;
        SklNodeData* entry = skeleton->GetNodeEntry(index);
        // Each step goes to a parent; a chain longer than the skeleton has a loop.
        const size_t bound = data != nullptr ? static_cast<size_t>(data->mEntries.GetSize()) : 0;
        // Entry and index climb together, giving the host joint first and the root last, the order
        // LookAtCompose expects. Parents 7 to 4 to 0 to -1 produce {7, 4, 0}. Without skeleton
        // data the bound is 0, so the body, which uses that data, is not entered.
        while (entry != nullptr && index != -1 && instance->mJointChain.size() < bound) {
            instance->mJointChain.push_back(index);
            entry = entry->mpParent;
            index = data->GetParentIndex(index);
        }
    }
    return MetaOpResult_Succeed;
}

void Procedural_LookAt::AttachPrivateNode(Procedural_LookAt_InstanceData& instance) {
    Agent* host = instance.mpHostAgent.Get();
    if (host == nullptr || mHostNodeSymbol == Symbol()) {
        return;
    }
    SkeletonInstance* skeleton = SkeletonInstance::Of(host);
    Skeleton* data = skeleton != nullptr ? skeleton->GetSkeleton() : nullptr;
    const int32_t index = data != nullptr ? data->FindEntryIndex(mHostNodeSymbol) : -1;
    SklNodeData* joint = skeleton != nullptr ? skeleton->GetNodeEntry(index) : nullptr;
    if (joint == nullptr || !joint->mpNode) {
        return;
    }
    SklExtraNodeData* extra = skeleton->FindOrAddExtraNode(mPrivateNodeName, true);
    if (extra != nullptr) {
        extra->mFlags &= ~SklNodeData::eFlag_BlendFromCurrent;
        Node* privateNode = extra->mpNode.Get();
        // A private node without a child has not been put in place yet. This test makes repeated
        // calls harmless to the hierarchy.
        if (privateNode->GetFirstChild() == nullptr) {
            // The private node goes under the joint's parent first and takes the joint second.
            // Reversed, the joint's parent would already be the private node itself.
            privateNode->AttachTo(joint->mpNode->GetParent(), false);
            joint->mpNode->AttachTo(privateNode, false);
            // The node stands in for the joint in the resource groups a chore plays.
            extra->mResourceGroupMembership = data->mEntries[index].mResourceGroupMembership;
            skeleton->SortExtraNodes();
        }
    }
    // Reset on each successful call, even if the node was already in place. ComputeLookAtAngles
    // uses this rotation as the host node's unturned state.
    mPrivateNodeRotation = Quaternion::Identity;
}

// --- Measuring the target ---------------------------------------------------------------------------------

float Procedural_LookAt::HostFrameTime(Procedural_LookAt_InstanceData& instance) {
    Agent* host = instance.mpHostAgent.Get();
    Scene* scene = host != nullptr ? host->mpScene.Get() : nullptr;
    // Zero time gives the rate limit no room to turn while the scene is inactive.
    if (scene == nullptr || !scene->IsActive()) {
        return 0.0f;
    }
    // With a time scale of 0.5 and a frame of 0.04 seconds this gives 0.02 seconds, which at 300
    // degrees per second allows a turn of 6 degrees.
    return scene->GetTimeScale() * GameEngine::GetFrameDelta();
}

Agent* Procedural_LookAt::FindTargetAgent(Procedural_LookAt_InstanceData& instance) {
    String name = instance.mTargetAgentName;
    // The chore instance may remap the name, and the camera and empty-name tests below look at the
    // remapped one. A remap can therefore direct the look at the camera.
    if (instance.mpChoreInst != nullptr) {
        name = instance.mpChoreInst->RemapName(name, true);
    }
    Agent* host = instance.mpHostAgent.Get();
    Scene* scene = host != nullptr ? host->mpScene.Get() : nullptr;
    if (name == String(kLookAtCameraTarget)) {
        Camera* camera = scene != nullptr ? scene->GetActiveCamera() : nullptr;
        return camera != nullptr ? camera->GetAgent() : nullptr;
    }
    if (name.empty()) {
        return nullptr;
    }
    return Agent::Find(Symbol(name.c_str()), scene, true);
}

Vector3 Procedural_LookAt::ComputeTargetPoint(Agent& target) const {
    // The agent's root node is the fallback. An extra node of the wanted name takes precedence
    // over a skeleton joint of that name, and a record without a node leaves the root in use.
    Node* node = target.mpNode.Get();
    if (!mTargetNode.empty()) {
        if (SkeletonInstance* skeleton = SkeletonInstance::Of(&target)) {
            const Symbol name(mTargetNode.c_str());
            SklNodeData* entry = skeleton->FindOrAddExtraNode(name, false);
            if (entry == nullptr) {
                entry = skeleton->FindNodeEntry(name);
            }
            if (entry != nullptr && entry->mpNode) {
                node = entry->mpNode.Get();
            }
        }
    }
    if (node == nullptr) {
        // With no node to measure from, the offset alone stands as a world position.
        return mTargetOffset;
    }
    const Transform world = LookAtWorldOf(*node);
    // The offset turns with the node: (0,0,1) on a node at (3,0,0) turned 180 degrees about Y
    // gives (3,0,-1).
    return world.mTrans + Vector3::RotateByQuaternion(mTargetOffset, world.mRot);
}

SklNodeData* Procedural_LookAt::FindHostEntry(Procedural_LookAt_InstanceData& instance) {
    Agent* host = instance.mpHostAgent.Get();
    SkeletonInstance* skeleton = host != nullptr ? SkeletonInstance::Of(host) : nullptr;
    if (skeleton == nullptr) {
        return nullptr;
    }
    // The same pair of switches decides in AddToChoreAgentInst whether the private node is
    // attached, so the record returned here is the one that carries the look's rotation.
    if (mbRotateHostNode && mbUsePrivateNode) {
        SklExtraNodeData* extra = skeleton->FindOrAddExtraNode(mPrivateNodeName, true);
        // Repairs a private node that has no joint below it, for example when the record was only
        // just created by this lookup.
        if (extra != nullptr && extra->mpNode && extra->mpNode->GetFirstChild() == nullptr) {
            AttachPrivateNode(instance);
        }
        return extra;
    }
    return skeleton->FindNodeEntry(mHostNodeSymbol);
}

bool Procedural_LookAt::ComputeHostTransformFromJoints(Procedural_LookAt_InstanceData& instance,
                                                       Transform& out) {
    Agent* host = instance.mpHostAgent.Get();
    SkeletonInstance* skeleton = host != nullptr ? SkeletonInstance::Of(host) : nullptr;
    SklNodeData* entry = skeleton != nullptr ? skeleton->FindNodeEntry(mHostNodeSymbol) : nullptr;
    if (entry == nullptr) {
        return false;
    }
    std::vector<Transform> elements;
    SklNodeData* root = entry;
    // Limits the climb to the number of joints, so a loop among the parents cannot run forever.
    const int32_t bound = skeleton->GetJointCount();
    for (SklNodeData* joint = entry; joint != nullptr && static_cast<int32_t>(elements.size()) < bound;
         joint = joint->mpParent) {
        Transform local;
        local.mRot = joint->mCurrentRotation;
        local.mTrans = joint->ToNodeTranslation(joint->mCurrentTranslation);
        elements.push_back(local);
        root = joint;
    }
    // The joints alone give a transform relative to whatever carries the skeleton. Adding the
    // world transform of the root joint's parent node last makes the result a world transform.
    if (root->mpNode && root->mpNode->GetParent() != nullptr) {
        elements.push_back(LookAtWorldOf(*root->mpNode->GetParent()));
    }
    out = LookAtCompose(elements);
    return true;
}

bool Procedural_LookAt::ComputeHostTransformFromStoredPose(Procedural_LookAt_InstanceData& instance,
                                                           Transform& out) {
    Agent* host = instance.mpHostAgent.Get();
    SkeletonInstance* skeleton = host != nullptr ? SkeletonInstance::Of(host) : nullptr;
    // On false, ComputeLookAtAngles falls back to the host node's own world transform.
    if (skeleton == nullptr || !LookAtWalkAnimatorHooks::HasWalkAnimator(host)) {
        return false;
    }
    const SkeletonPose* pose = LookAtWalkAnimatorHooks::GetLookAtPose(host);
    if (pose == nullptr || pose->mpTransforms == nullptr) {
        return ComputeHostTransformFromJoints(instance, out);
    }
    // The chain is built in AddToChoreAgentInst and is empty if the host joint was not found. Past
    // this test the loop runs at least once, so root is set when it is read below.
    if (instance.mJointChain.empty()) {
        return false;
    }
    std::vector<Transform> elements;
    SklNodeData* root = nullptr;
    for (const int32_t index : instance.mJointChain) {
        SklNodeData* joint = skeleton->GetNodeEntry(index);
        if (joint == nullptr) {
            return false;
        }
        Transform stored;
        // The pose may hold fewer bones than the skeleton; the test keeps the read inside its
        // array.
        if (index < pose->miBoneCount) {
            stored = SkeletonPose::GetBoneTransform(pose->mpTransforms, index);
        }
        Transform local;
        // The stored pose is applied on top of the joint's current values, in the joint's own
        // turned frame. A current translation of (0,1,0) with a 180 degree turn about Y and a
        // stored translation of (0,0,1) gives (0,1,-1) before ToNodeTranslation.
        local.mRot = joint->mCurrentRotation * stored.mRot;
        local.mTrans = joint->ToNodeTranslation(
            joint->mCurrentTranslation + Vector3::RotateByQuaternion(stored.mTrans, joint->mCurrentRotation));
        elements.push_back(local);
        root = joint;
    }
    if (root->mpNode && root->mpNode->GetParent() != nullptr) {
        elements.push_back(LookAtWorldOf(*root->mpNode->GetParent()));
    }
    out = LookAtCompose(elements);
    return true;
}

bool Procedural_LookAt::ComputeStageHostOffset(SklNodeData* hostEntry,
                                               Procedural_LookAt_InstanceData& instance,
                                               const Vector3& targetPoint, Vector3& out) {
    if (hostEntry == nullptr) {
        return false;
    }
    Transform frame;
    // The first two stages rebuild the frame from joint data, while the final one reads the node's
    // finished world transform. An unknown stage value fails like a missing frame, and out is
    // written only on success.
    switch (mLookAtComputeStage.mVal) {
    case eStage_IdleLookAt:
        if (!ComputeHostTransformFromJoints(instance, frame)) {
            return false;
        }
        break;
    case eStage_DialogChoreLookAt:
        if (!ComputeHostTransformFromStoredPose(instance, frame)) {
            return false;
        }
        break;
    case eStage_FinalLookAt:
        if (!hostEntry->mpNode) {
            return false;
        }
        frame = LookAtWorldOf(*hostEntry->mpNode);
        break;
    default:
        return false;
    }
    out = LookAtIntoFrame(frame, targetPoint);
    return true;
}

bool Procedural_LookAt::ComputeLookAtAngles(Procedural_LookAt_InstanceData& instance, Angles& out) {
    Agent* host = instance.mpHostAgent.Get();
    // Both early exits come before out or the stored angles are touched, so the last result stays
    // valid for the next frame's rate limit.
    if (host == nullptr || !host->mpNode) {
        return false;
    }
    Agent* target = FindTargetAgent(instance);
    if (target == nullptr || !target->mpNode) {
        return false;
    }
    const Vector3 point = ComputeTargetPoint(*target);
    SklNodeData* entry = FindHostEntry(instance);
    // Without a usable host record the whole agent's root node is measured and, if the look
    // rotates its host, briefly turned in its place.
    Node& hostNode = entry != nullptr && entry->mpNode ? *entry->mpNode : *host->mpNode;
    const PreferenceSwitches& switches = PreferenceSwitches::Get();
    const bool staged = switches.mbLookAtStagedCompute;

    Vector3 direction;
    if (mbRotateHostNode) {
        // Measured from the frame the host node has without its own rotation, so this look's
        // turn of the last frame does not feed back into this one.
        const Transform remembered = hostNode.GetLocalTransform();
        // If the node refuses changes, it is measured with its present rotation and nothing needs
        // restoring.
        const bool canChange = hostNode.CanChangeTransform(nullptr);
        if (canChange) {
            Transform unrotated = remembered;
            // Only the rotation is replaced; the node's position still counts in the measurement.
            unrotated.mRot = mPrivateNodeRotation;
            hostNode.SetLocalTransformRaw(unrotated);
            // The raw setter is followed by an invalidation so that the world transform read below
            // reflects the temporary rotation.
            hostNode.Invalidate(nullptr, false);
        }
        direction = LookAtIntoFrame(LookAtWorldOf(hostNode), point);
        if (canChange) {
            // Restored before anything else can read the node, and invalidated again so that no
            // world transform computed from the temporary rotation remains.
            hostNode.SetLocalTransformRaw(remembered);
            hostNode.Invalidate(nullptr, false);
        }
    } else if (!staged || !ComputeStageHostOffset(entry, instance, point, direction)) {
        // Reached when staged computation is off or its stage could not supply a frame. The host
        // is not turned by this look, so its present world transform can be used as it is.
        direction = LookAtIntoFrame(LookAtWorldOf(hostNode), point);
    }

    // Both agent rates are passed along, and the switch in the call below decides whether they or
    // the look-at's own mMaxAngleIncrementPerSecond apply.
    RateSettings rate;
    rate.mMaxAngleIncrement = instance.mMaxAngleIncrement;
    rate.mMinAngleIncrement = instance.mMinAngleIncrement;
    out = ComputeAnglesFromDirection(direction, staged, switches.mbLookAtUseModuleRate, rate,
                                     HostFrameTime(instance));
    return true;
}
