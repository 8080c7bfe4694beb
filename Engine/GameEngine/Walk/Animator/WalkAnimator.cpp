/*
 * Creates walk animators, ties each one to its agent's property set and describes the class to the
 * meta system. RegisterModule installs the module set-up and RegisterGlobalCallbacks the hooks of
 * the walking code. At set-up an animator is attached to the agent and its assets are preloaded;
 * SetAgent binds the agent's keys and replays their current values, so the fields hold the
 * configuration before the first frame. All instances share one intrusive linked list, which the
 * constructor joins and the destructor leaves. Binding stores this in the property set's
 * callbacks, so an animator has to be unbound before it goes.
 */
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"
#include "GameEngine/Walk/Animator/WalkAnimatorLinkImpl.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/AgentResourceContext.h"

namespace {

// The process-wide list of walk animators, in creation order.
struct WalkAnimatorList {
    // Both ends are null exactly when mCount is 0; with one animator both point to it.
    WalkAnimator* mpFirst = nullptr;
    WalkAnimator* mpLast = nullptr;
    int32_t mCount = 0;
};

WalkAnimatorList& Animators() {
    // Built on the first call, so an animator constructed during static initialisation still finds
    // a valid list.
    static WalkAnimatorList list;
    return list;
}

// Keys the module file does not hold that the walk animator binds.
const Symbol& UseNewWalkAnimatorKey() {
    // Built once from its string; BindKeys asks for it on every binding.
    static const Symbol key("Player - Use New Walk Animator");
    return key;
}

} // namespace

WalkAnimator::WalkAnimator() {
    WalkAnimatorList& list = Animators();
    // Appending at the tail keeps creation order. mpNextAnimator is already null from its
    // initialiser, which marks the new end.
    mpPrevAnimator = list.mpLast;
    if (list.mpLast != nullptr) {
        list.mpLast->mpNextAnimator = this;
    } else {
        list.mpFirst = this;
    }
    list.mpLast = this;
    ++list.mCount;
}

WalkAnimator::~WalkAnimator() {
    // Each conditional below picks the link to rewrite, either the neighbour's or the list's own
    // end. With A, B, C and B going, A's next becomes C and C's previous becomes A. With B alone,
    // both ends of the list become null.
    WalkAnimatorList& list = Animators();
    (mpPrevAnimator != nullptr ? mpPrevAnimator->mpNextAnimator : list.mpFirst) = mpNextAnimator;
    (mpNextAnimator != nullptr ? mpNextAnimator->mpPrevAnimator : list.mpLast) = mpPrevAnimator;
    mpPrevAnimator = mpNextAnimator = nullptr;
    --list.mCount;
    // The controllers go while mpAgent is still set; SetAgent(nullptr) then takes the callbacks
    // off the property set, which would otherwise call into a destroyed object.
    KillControllers();
    SetAgent(nullptr);
    mhWalkBoxes.Release();
}

WalkAnimator* WalkAnimator::GetFirst() {
    return Animators().mpFirst;
}

int32_t WalkAnimator::GetCount() {
    return Animators().mCount;
}

void WalkAnimator::RegisterModule() {
    GetMetaClassDescription<WalkAnimator>();
    GetMetaClassDescription<BGM_HeadTurn_Value>();
    // CreateObjData is overloaded, so the parameter type of SetModuleSetup decides which version
    // is installed. Changing a signature here can break that choice.
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_WalkAnimator,
                                        &WalkAnimator::CreateObjData);
    // The idle look-at keeps its pose in the agent's walk animator.
    LookAtWalkAnimatorHooks& lookAt = LookAtWalkAnimatorHooks::Get();
    // These hooks capture nothing and look the animator up on each call, so they hold no pointer
    // that could outlive an animator.
    lookAt.mpHasWalkAnimator = [](Agent* agent) { return Find(agent) != nullptr; };
    lookAt.mpGetLookAtPose = [](Agent* agent) -> const SkeletonPose* {
        const WalkAnimator* animator = Find(agent);
        return animator != nullptr ? animator->GetLookAtPose() : nullptr;
    };
    lookAt.mpStoreLookAtPose = [](Agent* agent, const SkeletonPose& pose) {
        // Without a walk animator the pose is dropped; storing one does not create an animator.
        if (WalkAnimator* animator = Find(agent)) {
            animator->StoreLookAtPose(pose);
        }
    };
    lookAt.mpClearLookAtPose = [](Agent* agent) {
        if (WalkAnimator* animator = Find(agent)) {
            animator->ClearLookAtPose();
        }
    };
}

void WalkAnimator::RegisterGlobalCallbacks() {
    // The preference switches' callback follows every later change of the key.
    if (PropertySet* preferences = GameEngine::GetPreferences().GetObject()) {
        const Symbol key(PreferenceSwitches::kWalkAnimationApplyModeKey);
        // The true extends the lookup to parent property sets. When the key is absent the switch
        // keeps the value it had.
        if (const bool* value = preferences->GetKeyValue<bool>(key, true)) {
            PreferenceSwitches::Get().mbWalkAnimationApplyMode = *value;
        }
    }
    // Outside the condition, so the hooks are installed even when the preferences do not load.
    WalkAnimatorLinkImpl::InstallHooks();
}

void WalkAnimator::CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile) {
    CreateObjData(agent, moduleFile, true);
}

void WalkAnimator::CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile, bool preload) {
    WalkAnimator* animator = AgentModuleRegistry::AttachModuleObject<WalkAnimator>(agent, moduleFile);
    // Preloading reads the role and graph fields, which the key callbacks fill, so it has to
    // follow the attach. Its result is ignored: a resource that fails to load does not undo the
    // attachment.
    if (animator != nullptr && preload) {
        animator->PreloadAssets();
    }
}

bool WalkAnimator::PreloadAssets() {
    // Debug printing is empty in this build: the texts naming a value that failed and the
    // agent's overall result are not built.
    bool all = true;
    MetaClassDescription* roleType = GetMetaClassDescription<AnimOrChore>();
    // Looked up once for all roles. Without such an operation each role counts as skipped, and the
    // method returns false.
    const MetaOperation load =
        MetaClassDescription::GetOperationSpecialization(roleType, MetaOperation_LoadAndLockResources);
    for (AnimOrChore* role :
         {&mIdle, &mWalkIdle, &mStrafeIdle, &mFaceIdle, &mForward, &mEyes, &mTalk, &mOverlay}) {
        const int32_t result =
            load != nullptr ? load(role, roleType, nullptr, nullptr) : MetaOpResult_Skipped;
        // The load has already run when the results are combined, so one failure does not keep the
        // later roles from loading. Anything but Succeed, Skipped included, makes the overall
        // answer false.
        all = all && result == MetaOpResult_Succeed;
    }
    MetaClassDescription* graphType = GetMetaClassDescription<Handle<BlendGraphManager>>();
    for (HandleLock<BlendGraphManager>* graph :
         {&mhFreewalkGraph, &mhStrafeGraph, &mhTransitionGraph, &mhPathingGraph}) {
        // An unset graph is normal and does not count as a failure.
        if (graph->IsEmpty()) {
            continue;
        }
        // The conversion passes on the address of the handle part of the lock, in line with
        // graphType, which describes the plain handle and not HandleLock.
        HandleBase& handle = *graph;
        const int32_t result = HandleMeta::LoadAndLockResources(&handle, graphType, nullptr, nullptr);
        all = all && result == MetaOpResult_Succeed;
    }
    return all;
}

WalkAnimator* WalkAnimator::Find(Agent* agent) {
    // Object data hangs on the root node, so an agent without one cannot have a walk animator.
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    // The cast is valid because the search is by WalkAnimator's own description.
    return static_cast<WalkAnimator*>(
        agent->mpNode->FindObjData(GetMetaClassDescription<WalkAnimator>(), Symbol()));
}

WalkAnimator* WalkAnimator::FindOrCreate(Agent* agent) {
    if (WalkAnimator* found = Find(agent)) {
        return found;
    }
    // Unlike the module set-up, this path does not call PreloadAssets, so resources may load
    // later, when they are first needed.
    return AgentModuleRegistry::AttachObject<WalkAnimator>(agent);
}

void WalkAnimator::SetAgent(Agent* agent) {
    // This must come before mpAgent changes: afterwards the old agent's property set could no
    // longer be reached, and its callbacks would keep pointing here.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    // Also the way out when unbinding. It protects the agent dereference below, and the previous
    // position and rotation keep their old values.
    if (props == nullptr) {
        return;
    }
    // Marks the replay, so that SetAgentRemap, itself one of the callbacks, does not start another
    // full run from inside this one.
    mbReapplyingKeys = true;
    BindKeys(*props);
    // Binding alone delivers no values; this call brings the fields up to what the keys hold now.
    props->CallAllCallbacks(this);
    mbReapplyingKeys = false;
    if (agent->mpNode) {
        // Starting from the current transform makes the first measured displacement zero. A stale
        // position 5 units away would otherwise read as 5 units walked in one frame.
        const Transform& world = agent->mpNode->GetWorldTransform();
        mPrevPos = world.mTrans;
        mPrevQuat = world.mRot;
    }
}

bool WalkAnimator::HasTalkAnimation() const {
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    // Reads the property set, not mTalk, so the answer follows the key itself.
    const AnimOrChore* talk =
        props != nullptr ? props->GetKeyValue<AnimOrChore>(Symbol(WalkAnimatorModuleKeys::kTalk), true)
                         : nullptr;
    // Load may bring the resource in, so this query is not free of side effects.
    return talk != nullptr && talk->Load();
}

void WalkAnimator::BindKeys(PropertySet& props) {
    using W = WalkAnimator;
    namespace K = WalkAnimatorModuleKeys;
    auto bind = [&](int32_t row, auto delegate) {
        // Rows count from 1 while GetKey counts from 0: bind(21, ...) uses GetKey(20).
        props.AddKeyCallback(K::GetKey(row - 1), std::move(delegate));
    };
    bind(21, MakeMethodDelegate(this, &W::SetIdleScaleRange));
    // The second template argument is the type the callback receives, so it should agree with the
    // type of the key's value, as with int32_t for mMaxStillFrames.
    bind(22, MakeMethodDelegate(this, &W::SetField<&W::mIdleForceStart, float>));
    bind(33, MakeMethodDelegate(this, &W::SetAgentRemap));
    bind(23, MakeMethodDelegate(this, &W::SetLookAtTargetProperties));
    bind(15, MakeMethodDelegate(this, &W::SetShadowProperties));
    bind(10, MakeMethodDelegate(this, &W::SetAnimationNameSet));
    bind(1, MakeMethodDelegate(this, &W::SetIdle));
    bind(2, MakeMethodDelegate(this, &W::SetFaceIdle));
    bind(3, MakeMethodDelegate(this, &W::SetForward));
    bind(4, MakeMethodDelegate(this, &W::SetEyes));
    bind(5, MakeMethodDelegate(this, &W::SetTalk));
    bind(38, MakeMethodDelegate(this, &W::SetOverlay));
    bind(6, MakeMethodDelegate(this, &W::OnTalkingChanged));
    bind(7, MakeMethodDelegate(this, &W::SetField<&W::mbBlendModes, bool>));
    bind(8, MakeMethodDelegate(this, &W::SetField<&W::mForwardFadeInTime, float>));
    bind(9, MakeMethodDelegate(this, &W::SetField<&W::mModeBlendTime, float>));
    bind(14, MakeMethodDelegate(this, &W::SetWalkBoxes));
    bind(12, MakeMethodDelegate(this, &W::SetLookHereOffset));
    bind(16, MakeMethodDelegate(this, &W::SetField<&W::mPathTurnRate, float>));
    bind(26, MakeMethodDelegate(this, &W::SetField<&W::mbClampForwardRate, bool>));
    bind(27, MakeMethodDelegate(this, &W::SetField<&W::mMinForwardRate, float>));
    bind(28, MakeMethodDelegate(this, &W::SetField<&W::mSpeedScale, float>));
    bind(29, MakeMethodDelegate(this, &W::SetField<&W::mbForwardDriveEnabled, bool>));
    bind(30, MakeMethodDelegate(this, &W::SetField<&W::mMaxForwardSpeed, float>));
    bind(35, MakeMethodDelegate(this, &W::SetFreewalkGraph));
    bind(37, MakeMethodDelegate(this, &W::SetPathingGraph));
    bind(36, MakeMethodDelegate(this, &W::SetStrafeGraph));
    bind(40, MakeMethodDelegate(this, &W::SetField<&W::mWalkSpeed, float>));
    bind(41, MakeMethodDelegate(this, &W::SetField<&W::mRunSpeed, float>));
    bind(42, MakeMethodDelegate(this, &W::SetField<&W::mAcceleration, float>));
    bind(43, MakeMethodDelegate(this, &W::SetField<&W::mDeceleration, float>));
    // SetRadians converts on arrival: a key value of 180 is stored as about 3.1416. Code that
    // reads the field must not convert again.
    bind(45, MakeMethodDelegate(this, &W::SetRadians<&W::mMaxTurnRate>));
    bind(47, MakeMethodDelegate(this, &W::SetField<&W::mbSteerWhileWalking, bool>));
    bind(50, MakeMethodDelegate(this, &W::SetField<&W::mModeFadeInTime, float>));
    bind(51, MakeMethodDelegate(this, &W::SetField<&W::mStopFadeTime, float>));
    bind(52, MakeMethodDelegate(this, &W::SetField<&W::mIdleFadeInTime, float>));
    bind(48, MakeMethodDelegate(this, &W::SetField<&W::mLeanInDecayMax, float>));
    bind(49, MakeMethodDelegate(this, &W::SetField<&W::mLeanInDecayMin, float>));
    // Stored unconverted through SetField, so the head-turn angle stays in degrees, unlike the
    // turn rate and the edge-stop angle.
    bind(55, MakeMethodDelegate(this, &W::SetField<&W::mHeadTurnMaxAngle, float>));
    bind(56, MakeMethodDelegate(this, &W::SetField<&W::mHeadTurnRate, float>));
    bind(58, MakeMethodDelegate(this, &W::SetField<&W::mHeadTurnBlendTime, float>));
    bind(59, MakeMethodDelegate(this, &W::SetField<&W::mbStopAtWalkBoxEdges, bool>));
    bind(60, MakeMethodDelegate(this, &W::SetRadians<&W::mEdgeStopAngle>));
    bind(61, MakeMethodDelegate(this, &W::SetField<&W::mMaxStillFrames, int32_t>));
    bind(62, MakeMethodDelegate(this, &W::SetField<&W::mbPathingEnabled, bool>));
    bind(68, MakeMethodDelegate(this, &W::SetField<&W::mbSteerAlways, bool>));
    bind(63, MakeMethodDelegate(this, &W::SetField<&W::mArriveDistance, float>));
    bind(64, MakeMethodDelegate(this, &W::SetField<&W::mArriveTime, float>));
    bind(66, MakeMethodDelegate(this, &W::SetField<&W::mStrafeBlendTime, float>));
    props.AddKeyCallback(UseNewWalkAnimatorKey(),
                         MakeMethodDelegate(this, &W::SetField<&W::mbUseNewWalkAnimator, bool>));
    // Bound to a method and not a field, because changing the control scheme also has to switch
    // the mode graphs. The replay in SetAgent runs it too.
    props.AddKeyCallback(Symbol(kOverTheShoulderKey), MakeMethodDelegate(this, &W::OnOverTheShoulderChanged));
    // Passes the zero-based index straight to GetKey; through bind this would be row 70.
    props.AddKeyCallback(K::GetKey(69), MakeMethodDelegate(this, &W::SetField<&W::mbSnapToWalkBoxes, bool>));
}

void WalkAnimator::SetIdleScaleRange(const TRange<float>& range) {
    mIdleScaleRange = range;
}

void WalkAnimator::SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) {
    // The parameter is a plain handle; the lock comes from the HandleLock member it is assigned
    // to.
    mhWalkBoxes = walkBoxes;
}

int32_t WalkAnimator::MetaVisitResourceHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    // A null object visits nothing and still reports success.
    if (const auto* animator = static_cast<const WalkAnimator*>(object)) {
        for (const AnimOrChore* role : animator->PreloadedRoles()) {
            // Each role only looks at which handle it would use and loads nothing; its answer
            // (whether it has a resource) says nothing about the walk animator.
            AnimOrChore::MetaVisitResourceHandles(const_cast<AnimOrChore*>(role),
                                                  GetMetaClassDescription<AnimOrChore>(), nullptr, userData);
        }
    }
    return MetaOpResult_Succeed;
}

int32_t WalkAnimator::MetaCollectDependentResources(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    const auto* animator = static_cast<const WalkAnimator*>(object);
    // An unchecked cast: whoever runs this operation must pass an AgentResourceContext as
    // userData.
    auto* context = static_cast<Meta::AgentResourceContext*>(userData);
    if (animator != nullptr && context != nullptr) {
        for (const AnimOrChore* role : animator->PreloadedRoles()) {
            // PickForLoad chooses the handle the role would load, so the list matches what loading
            // would ask for.
            context->AddResource(role->PickForLoad());
        }
    }
    return MetaOpResult_Succeed;
}

void WalkAnimator::DescribeMeta(MetaClassBuilder<WalkAnimator>& meta) {
    // Members not named here, such as the mode controllers and the graph handles, stay unknown to
    // code working through the description. The controllers and the agent are exposed as
    // Ptr<PtrBase>, which hides their concrete types. The names are separate strings, so renaming
    // a field does not change them.
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_VisitResourceHandles, &WalkAnimator::MetaVisitResourceHandles>()
        .Operation<MetaOperation_CollectDependentResources, &WalkAnimator::MetaCollectDependentResources>()
        .MemberAs<Ptr<PtrBase>, &WalkAnimator::mpAgent>("mpAgent")
        .MemberAs<Ptr<PtrBase>, &WalkAnimator::mpIdleController>("mpIdleController")
        .MemberAs<Ptr<PtrBase>, &WalkAnimator::mpFaceIdleController>("mpFaceIdleController")
        .MemberAs<Ptr<PtrBase>, &WalkAnimator::mpEyeController>("mpEyeController")
        .MemberAs<Ptr<PtrBase>, &WalkAnimator::mpTalkController>("mpTalkController")
        .MemberAs<Ptr<PtrBase>, &WalkAnimator::mpForwardController>("mpForwardController")
        .Member<&WalkAnimator::mPrevPos>("mPrevPos")
        .Member<&WalkAnimator::mPrevQuat>("mPrevQuat")
        .Member<&WalkAnimator::mIdleScaleRange>("mIdleScaleRange")
        .Member<&WalkAnimator::mIdleForceStart>("mIdleForceStart");
}
