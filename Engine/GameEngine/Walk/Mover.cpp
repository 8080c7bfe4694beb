/*
 * Blends the Transform values played on an agent's root into one local transform per frame and
 * keeps the bookkeeping around that work. Values enter through the animation manager hook, which
 * finds or creates the mover, ties the controller to it and sorts the value into a mixer.
 * UpdateAll then walks a global list of movers; each Update carries mBase through a velocity, a
 * base and an overlay stage and writes the result to the node. When a controller reports done, its
 * values leave the mixers again. The pass also rebuilds two shared name lists, so questions about
 * animated lights and agents reflect the latest pass.
 */
#include "GameEngine/Walk/Mover.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <vector>

namespace {

// An intrusive doubly linked list: the links sit in the movers themselves, so adding or removing
// one allocates nothing. Both ends are null exactly when no mover exists.
struct MoverList {
    Mover* mpFirst = nullptr;
    Mover* mpLast = nullptr;
    int32_t mCount = 0;
};

// The function-local static is built on first use, so a mover constructed during static
// initialisation still finds a valid list.
MoverList& Movers() {
    static MoverList list;
    return list;
}

// The names of this frame's cinematic lights whose transform keys are active.
std::vector<Symbol>& AnimatedLights() {
    static std::vector<Symbol> lights;
    return lights;
}

// The names of every agent whose mover played active transform keys in this frame's pass (the
// cinematic lights among them): the scripts' question, which is asked of any agent.
std::vector<Symbol>& KeyDrivenAgents() {
    static std::vector<Symbol> agents;
    return agents;
}

// Both queries stay null until their setters run, so each call site tests the pointer first.
Mover::PathSpeedScale gMoverPathSpeedScale = nullptr;
Mover::CinematicLightQuery gMoverCinematicLightQuery = nullptr;

// Squared distance below which two translations count as the same place.
constexpr float kMoverSamePlace = 1e-8f;

// Rotations must match exactly, component by component, so q and -q count as different although
// they turn alike. Translations may differ by just under 0.0001 units: a shift of 0.00005 gives
// 2.5e-9 and is the same place, a shift of 0.001 gives 1e-6 and is not.
bool MoverSameTransform(const Transform& a, const Transform& b) {
    return a.mRot.x == b.mRot.x && a.mRot.y == b.mRot.y && a.mRot.z == b.mRot.z && a.mRot.w == b.mRot.w &&
           (a.mTrans - b.mTrans).LengthSquared() < kMoverSamePlace;
}

// The mixer is made through the reflection system, and the result is null when the operation
// supplies none. The caller owns what it gets; the movers delete theirs in the destructor.
AnimationMixerBase* MakeTransformMixer(const Symbol& name) {
    MetaCreateMixerRequest request;
    Meta::PerformOperation(nullptr, GetMetaClassDescription<Transform>(), nullptr,
                           MetaOperation_CreateAnimMixer, &request);
    if (request.mpResult != nullptr) {
        request.mpResult->mName = name;
    }
    return request.mpResult;
}

// Without a mixer the record stays as the caller constructed it, so stages can evaluate a mixer
// that was never made.
void MoverEvaluate(AnimationMixerBase* mixer, ComputedValue<Transform>& record) {
    if (mixer != nullptr) {
        mixer->ComputeValue(&record, nullptr, 0.0f, nullptr);
    }
}

// Counts pending values too, unlike MixerHasActiveValue, so a value that has been added but is not
// yet active already answers true. The refresh comes first because it can change the counts.
bool MixerHasAnyValue(AnimationMixerBase* mixer) {
    if (mixer == nullptr) {
        return false;
    }
    mixer->RefreshIfNeeded();
    return mixer->GetActiveCount() + mixer->GetPendingCount() > 0;
}

bool MixerHasActiveValue(AnimationMixerBase* mixer) {
    if (mixer == nullptr) {
        return false;
    }
    mixer->RefreshIfNeeded();
    return mixer->GetActiveCount() > 0;
}

// Whether a value carries transform keys: a keyframed value with a key, a Transform value, or a
// mixer with such an active value.
bool CarriesTransformKeys(AnimationValueInterfaceBase* value, int32_t depth) {
    // Mixers can hold mixers, so the search recurses. The depth limit ends it on a very deep or
    // circular nesting: the outer mixer is depth 0, and anything at depth 17 counts as carrying no
    // keys.
    if (value == nullptr || depth > 16) {
        return false;
    }
    if (AnimationMixerBase* mixer = value->GetAnimationMixer()) {
        mixer->RefreshIfNeeded();
        for (AnimationMixerValueInfo* entry = mixer->GetFirstActive(); entry != nullptr;
             entry = entry->mpNext) {
            if (CarriesTransformKeys(entry->mpValue, depth + 1)) {
                return true;
            }
        }
        return false;
    }
    return value->GetValueClassDescription() == GetMetaClassDescription<Transform>() ||
           value->GetKeyData(nullptr, nullptr, nullptr) > 0;
}

} // namespace

const char* const Mover::kChoreBlendCameraName = CameraBlend::kChoreAgentName;

// Appends at the tail, so list order is creation order, and UpdateAll follows it.
Mover::Mover() {
    MoverList& list = Movers();
    mpPrevMover = list.mpLast;
    if (list.mpLast != nullptr) {
        list.mpLast->mpNextMover = this;
    } else {
        list.mpFirst = this;
    }
    list.mpLast = this;
    ++list.mCount;
}

// Delegating to the default constructor links the copy into the list under its own neighbours; the
// destructor unlinks unconditionally and relies on that.
Mover::Mover(const Mover& other) : Mover() {
    mpAgent = other.mpAgent;
    mFlags = other.mFlags;
    mLastApplied = other.mLastApplied;
    mAfterBase = other.mAfterBase;
    mBase = other.mBase;
    mVelocityReference = other.mVelocityReference;
}

Mover::~Mover() {
    // RemoveController erases from mControllers, which would invalidate a running iterator, so the
    // loop takes the first element afresh each time. It must finish before the mixers are deleted,
    // because RemoveController still calls into them.
    while (!mControllers.empty()) {
        RemoveController(*mControllers.begin());
    }
    delete mpBaseMixer;
    delete mpOverlayMixer;
    delete mpVelocityMixer;
    mpBaseMixer = mpOverlayMixer = mpVelocityMixer = nullptr;
    // Where a neighbour is missing, the list's own end pointer is patched instead, which covers
    // the first, last and sole mover.
    MoverList& list = Movers();
    (mpPrevMover != nullptr ? mpPrevMover->mpNextMover : list.mpFirst) = mpNextMover;
    (mpNextMover != nullptr ? mpNextMover->mpPrevMover : list.mpLast) = mpPrevMover;
    --list.mCount;
    mpAgent = nullptr;
}

Mover* Mover::Get(Agent* agent, bool create) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<Mover>(Symbol(), create);
}

void Mover::SetAgent(Agent* agent) {
    // The same agent returns early, which makes the call cheap for every added value. It also
    // means the light query is not asked again for an agent the mover already has.
    if (agent == mpAgent.Get()) {
        return;
    }
    mpAgent = agent;
    mFlags &= ~(eMoverFlag_CinematicLight | eMoverFlag_CinematicLightRig);
    if (agent != nullptr && agent->mpNode && gMoverCinematicLightQuery != nullptr) {
        // The mask keeps the query from touching any flag besides the two light bits.
        mFlags |= gMoverCinematicLightQuery(*agent->mpNode) &
                  (eMoverFlag_CinematicLight | eMoverFlag_CinematicLightRig);
    }
    mFlags |= eMoverFlag_Dirty;
}

bool Mover::AddController(PlaybackController* controller, Animation* /*animation*/) {
    // The insert succeeds only the first time. A controller that brings three values passes here
    // three times but gets one done delegate, matching the single removal in RemoveController.
    if (controller != nullptr && mControllers.insert(controller).second) {
        controller->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &Mover::OnControllerDone));
    }
    mFlags |= eMoverFlag_Dirty;
    return true;
}

bool Mover::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (value == nullptr || value->GetValueClassDescription() != GetMetaClassDescription<Transform>()) {
        return false;
    }
    AnimationMixerBase* mixer = nullptr;
    // Velocity is decided before the mixing mode, so a motion value that also carries the overlay
    // bit still goes to the velocity mixer.
    const bool velocity = (controller != nullptr &&
                           (controller->mFlags & PlaybackController::eControllerFlag_MoverVelocity) != 0) ||
                          value->mName == Symbol(kAgentMotionChannel);
    if (velocity) {
        if (mpVelocityMixer == nullptr) {
            mpVelocityMixer = MakeTransformMixer(Symbol(kAgentMotionChannel));
            if (mpVelocityMixer == nullptr) {
                return false;
            }
            mpVelocityMixer->mFlags |= AnimationValueInterfaceBase::eValueFlag_SkipPausedControllers;
        }
        mixer = mpVelocityMixer;
    } else {
        // Base and overlay mixers are made as a pair, so the existence of one says nothing about
        // whether it holds values.
        if (mpBaseMixer == nullptr) {
            mpBaseMixer = MakeTransformMixer(Symbol(kAgentTransformChannel));
        }
        if (mpOverlayMixer == nullptr) {
            mpOverlayMixer = MakeTransformMixer(Symbol(kAgentTransformChannel));
        }
        if (mpBaseMixer == nullptr || mpOverlayMixer == nullptr) {
            return false;
        }
        mixer = (value->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode2) != 0 ? mpOverlayMixer
                                                                                        : mpBaseMixer;
    }
    // The mixer borrows the value unless it is one its entry owns.
    Ptr<AnimationValueInterfaceBase> taken(value);
    mixer->AddMixerValue(controller, taken);
    mFlags |= eMoverFlag_Dirty;
    return true;
}

void Mover::RemoveController(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    for (AnimationMixerBase* mixer : {mpBaseMixer, mpOverlayMixer, mpVelocityMixer}) {
        if (mixer != nullptr) {
            mixer->RemoveMixerValues(controller);
        }
    }
    if (mControllers.erase(controller) != 0) {
        // A newly made delegate serves as the search key, so removal depends on delegates
        // comparing equal by object and method.
        controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &Mover::OnControllerDone));
    }
    mFlags |= eMoverFlag_Dirty;
}

// Removing the values leaves mBase alone, so the agent stays where the finished animation put it;
// the dirty mark lets the next update run even at zero frame time.
void Mover::OnControllerDone(PlaybackController* controller) {
    RemoveController(controller);
}

bool Mover::HasActiveOverlayValues() {
    return MixerHasAnyValue(mpOverlayMixer);
}

bool Mover::HasActiveBaseValues() {
    return MixerHasAnyValue(mpBaseMixer);
}

void Mover::SetEnabled(bool enabled) {
    if (enabled) {
        mFlags &= ~eMoverFlag_Disabled;
    } else {
        mFlags |= eMoverFlag_Disabled;
    }
}

void Mover::SetAdoptNodeTransform(bool adopt) {
    if (adopt) {
        mFlags |= eMoverFlag_AdoptNodeTransform;
    } else {
        mFlags &= ~eMoverFlag_AdoptNodeTransform;
    }
}

void Mover::Update(float frameDelta) {
    Agent* agent = mpAgent.Get();
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    if (scene == nullptr || !agent->mpNode || !scene->IsActive() || (mFlags & eMoverFlag_Disabled) != 0) {
        return;
    }
    // The step takes the engine time scale once more, although the frame delta carries it already.
    float dt = GameEngine::GetTimeScale() * frameDelta * scene->GetTimeScale();
    // The test looks at the unscaled frameDelta. With a time scale of zero but a running frame the
    // update still goes ahead, with a step of zero.
    if (frameDelta == 0.0f && (mFlags & eMoverFlag_Dirty) == 0) {
        return;
    }
    // Cleared only after the early returns, so a mover that is disabled or in an inactive scene
    // keeps its mark until it can really update.
    mFlags &= ~eMoverFlag_Dirty;
    Node& node = *agent->mpNode;
    WalkAnimatorLink* wa = WalkAnimatorLink::Find(*agent);
    const Transform cur = node.GetLocalTransform();

    // Adoption: a node moved by something else since the last update is taken as it stands.
    bool adopt;
    // An explicit request loads mBase before the velocity stage, so this frame's motion is added
    // to the adopted place. Clearing adopt keeps the base stage from overwriting that motion.
    if ((mFlags & eMoverFlag_AdoptNodeTransform) != 0) {
        mBase = cur;
        adopt = false;
    } else {
        adopt = !MoverSameTransform(cur, mLastApplied);
    }

    // Walk mode and its speed.
    int32_t mode = 1;
    if (wa != nullptr) {
        // Mode 4 is tested last and so wins when both modes want updating.
        if (wa->ShouldUpdateMode(2)) {
            mode = 2;
        }
        if (wa->ShouldUpdateMode(4)) {
            mode = 4;
            if (gMoverPathSpeedScale != nullptr) {
                dt *= gMoverPathSpeedScale(node);
            }
        }
        if (mode == 2 || mode == 4) {
            const float speed = wa->GetMoveSpeed(mode);
            // A speed of zero leaves the step unscaled instead of stopping the motion. With a step
            // of 0.02, speed 1.5 gives 0.03 and speed 0 keeps 0.02.
            if (speed != 0.0f) {
                dt *= speed;
            }
            if (wa->IsModeTurningOrStarting(mode)) {
                adopt = false;
            }
        }
        if (wa->IsTransitioningOrHasTarget()) {
            adopt = false;
        }
    }

    // Velocity stage: rates of change integrated over the step along the node's facing.
    if (mpVelocityMixer != nullptr) {
        Transform v = AnimationMixer<Transform>::ApplyTo(mpVelocityMixer, Transform());
        // Suppression drops the translation only; the rotation is still followed below.
        if (wa != nullptr && wa->IsMoverMotionSuppressed(mode)) {
            v.mTrans = Vector3();
        }
        Quaternion delta = Quaternion::Identity;
        if (MixerHasActiveValue(mpVelocityMixer)) {
            if ((mFlags & eMoverFlag_ResetVelocityReference) != 0) {
                mVelocityReference = v.mRot;
                mFlags &= ~eMoverFlag_ResetVelocityReference;
            }
            // The rotation channel is read as an orientation, and the turn is its change since the
            // last update: a reference of 10 degrees and a new value of 13 about the same axis
            // turn the base by 3. While mode 2 cross-fades no turn is applied, yet the reference
            // keeps following, so the end of the fade causes no jump.
            if (wa != nullptr && !wa->IsModeCrossFading(2)) {
                delta = v.mRot * mVelocityReference.Conjugate();
            }
            mVelocityReference = v.mRot;
        } else {
            mVelocityReference = Quaternion::Identity;
        }
        // The velocity is turned by the rotation the node had when the update began, not by this
        // frame's new one. A forward speed of 2 with a step of 0.02 moves the base 0.04 along that
        // facing.
        mBase.mTrans = mBase.mTrans + Vector3::RotateByQuaternion(v.mTrans, cur.mRot) * dt;
        mBase.mRot = delta * mBase.mRot;
        if (wa != nullptr && wa->IsSteeringWhileWalking() &&
            (wa->GetMotionFlags() & WalkAnimatorLink::eMotion_PendingRotation) != 0) {
            mBase.mRot = wa->GetPendingRotation() * mBase.mRot;
        }
    }

    // Base stage: absolute values set mBase, additive ones move it.
    ComputedValue<Transform> record;
    MoverEvaluate(mpBaseMixer, record);
    // Implicit adoption comes after the velocity stage and replaces mBase, so the velocity step of
    // that frame is discarded. Absolute values applied next still override the adopted place.
    if (adopt) {
        mBase = cur;
    }
    AnimationMixer<Transform>::ApplyAbsolute(mBase, record);
    mAfterBase = mBase;
    AnimationMixer<Transform>::ApplyAdditive(mBase, record);
    if (wa != nullptr && wa->IsSteeringWhileWalking() &&
        (wa->GetMotionFlags() & WalkAnimatorLink::eMotion_PendingDisplacement) != 0) {
        mBase.mTrans = mBase.mTrans + wa->TakePendingDisplacement();
    }
    // Active base values exempt the position from the constraint, so keyed placement stays as
    // authored. The overlay is added afterwards and is not constrained either.
    if (wa != nullptr && !MixerHasActiveValue(mpBaseMixer) &&
        (wa->IsModeGraphRunning(2) || wa->IsModeGraphRunning(3) || wa->IsTransitioningOrHasTarget() ||
         wa->IsModeGraphRunning(4))) {
        mBase.mTrans = wa->ConstrainPosition(mBase.mTrans, dt);
    }

    // Overlay stage: laid on top for this frame only.
    Transform result = mBase;
    if (mpOverlayMixer != nullptr) {
        ComputedValue<Transform> overlay;
        MoverEvaluate(mpOverlayMixer, overlay);
        AnimationMixer<Transform>::ApplyAbsolute(result, overlay);
        AnimationMixer<Transform>::ApplyAdditive(result, overlay);
    }

    if (!MoverSameTransform(result, node.GetLocalTransform())) {
        if (node.CanChangeTransform(nullptr)) {
            node.SetLocalTransformRaw(result);
            node.Invalidate(nullptr, false);
        }
        if (wa != nullptr && wa->IsSnappingToWalkBoxes()) {
            wa->SnapToWalkBoxes();
        }
    }
    // This stores the mover's own result, even when the node refused the change or the snap moved
    // it. The next update then sees a node that differs and adopts its real place, unless the walk
    // animator prevents adoption.
    mLastApplied = result;
    mFlags &= ~eMoverFlag_AdoptNodeTransform;
}

Transform Mover::GetSaveTransform(const Transform& nodeLocal) const {
    if ((mFlags & (eMoverFlag_SaveNodeTransform | eMoverFlag_AdoptNodeTransform)) != 0 ||
        !MoverSameTransform(nodeLocal, mLastApplied)) {
        return nodeLocal;
    }
    return mBase;
}

bool Mover::HasTransformKeysActive() {
    for (AnimationMixerBase* mixer : {mpBaseMixer, mpOverlayMixer, mpVelocityMixer}) {
        if (mixer != nullptr && CarriesTransformKeys(mixer, 0)) {
            return true;
        }
    }
    return false;
}

// Reads the mixers, not the flags, so a disabled mover with active keys is listed too. UpdateAll
// calls it once per mover, which adds a name at most once for each.
void Mover::UpdateKeyDrivenLists(bool withLightCheck) {
    if (!mpAgent || !HasTransformKeysActive()) {
        return;
    }
    KeyDrivenAgents().push_back(mpAgent->mNameSymbol);
    if (withLightCheck && (mFlags & (eMoverFlag_CinematicLight | eMoverFlag_CinematicLightRig)) != 0) {
        AnimatedLights().push_back(mpAgent->mNameSymbol);
    }
}

void Mover::UpdateAll(float frameDelta) {
    AnimatedLights().clear();
    KeyDrivenAgents().clear();
    const Symbol blendCamera(kChoreBlendCameraName);
    // A mover's update may not add or remove movers (it moves nodes and evaluates values only), so
    // the links read before and after an update are the same.
    for (Mover* mover = Movers().mpFirst; mover != nullptr; mover = mover->mpNextMover) {
        if (mover->mpAgent && mover->mpAgent->mNameSymbol == blendCamera) {
            // On reaching the blend camera the rest of the list runs first: A, camera, B, C update
            // as A, B, C, camera. The return then keeps the outer loop from updating B and C a
            // second time.
            for (Mover* later = mover->mpNextMover; later != nullptr; later = later->mpNextMover) {
                later->Update(frameDelta);
                later->UpdateKeyDrivenLists(true);
            }
            mover->Update(frameDelta);
            mover->UpdateKeyDrivenLists(false);
            return;
        }
        mover->Update(frameDelta);
        mover->UpdateKeyDrivenLists(true);
    }
}

bool Mover::IsLightAnimated(const Symbol& name) {
    for (const Symbol& light : AnimatedLights()) {
        if (light == name) {
            return true;
        }
    }
    return false;
}

bool Mover::IsAgentDrivenByTransformKeys(const Symbol& name) {
    const std::vector<Symbol>& agents = KeyDrivenAgents();
    return std::find(agents.begin(), agents.end(), name) != agents.end();
}

int32_t Mover::GetMoverCount() {
    return Movers().mCount;
}

// Passing null uninstalls the query, and path motion runs unscaled again.
void Mover::SetPathSpeedScale(PathSpeedScale query) {
    gMoverPathSpeedScale = query;
}

void Mover::SetCinematicLightQuery(CinematicLightQuery query) {
    gMoverCinematicLightQuery = query;
}

bool Mover::AnimationManagerAddValue(Agent* agent, PlaybackController* controller,
                                     AnimationValueInterfaceBase* value) {
    // The type is checked before Get, so a refused value never creates a mover on the node.
    if (value == nullptr || value->GetValueClassDescription() != GetMetaClassDescription<Transform>()) {
        return false;
    }
    Mover* mover = Get(agent, true);
    if (mover == nullptr) {
        return false;
    }
    mover->SetAgent(agent);
    // The controller is registered before its value is added, so a mixer does not hold a value
    // whose controller's end would go unnoticed.
    mover->AddController(controller, nullptr);
    return mover->AddValue(controller, value);
}

void Mover::InstallAnimationManagerHook() {
    // The current hooks are read, one entry is replaced and the set is written back, which
    // preserves the other installed hooks.
    AnimationManager::Hooks hooks = AnimationManager::GetHooks();
    hooks.mpMoverAddValue = [](Agent* agent, PlaybackController* controller,
                               AnimationValueInterfaceBase* value, const HandleBase&) {
        return AnimationManagerAddValue(agent, controller, value);
    };
    AnimationManager::SetHooks(hooks);
}

void Mover::DescribeMeta(MetaClassBuilder<Mover>& meta) {
    meta.DefaultObjectFunctions().MemberAs<Ptr<PtrBase>, &Mover::mpAgent>("mpAgent");
}
