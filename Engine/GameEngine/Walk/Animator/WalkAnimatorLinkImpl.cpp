/*
 * Lets the scene, choreography, footsteps, particle IK and the movers reach an agent's walk
 * animator through installed function pointers and a link object. InstallHooks has to run first,
 * since it registers both the free functions and FindLink. FindLink then creates a link for a
 * walker on first request and leaves it in the walker's ownership. The link's methods mostly
 * forward to that walker or read and write its fields, so the state they share lives there.
 * Pending rotation and displacement are each kept in step with a bit in the walker's motion flags,
 * and queries on a blend graph instance accept null.
 */
#include "GameEngine/Walk/Animator/WalkAnimatorLinkImpl.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/PathMover.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

using BGM = BlendGraphManagerInst;

// The footstep gate: an agent with a walk animator steps only while its forward cycle plays at
// (nearly) full weight.
constexpr float kFootstepForwardContribution = 0.9f;

// An agent without a walk animator is not gated at all, while one whose walker has no forward
// controller may not step. With a controller, a contribution of 0.95 passes and 0.85 does not.
bool MayStepOnForwardCycle(Agent* agent) {
    const WalkAnimator* walker = WalkAnimator::Find(agent);
    if (walker == nullptr) {
        return true;
    }
    return walker->mpForwardController &&
           walker->mpForwardController->mEffectiveContribution >= kFootstepForwardContribution;
}

// An agent without a walk animator answers false, the same as a walker whose flag is off.
bool ClampsForwardRate(Agent* agent) {
    const WalkAnimator* walker = WalkAnimator::Find(agent);
    return walker != nullptr && walker->mbClampForwardRate;
}

// Does nothing for an agent that has no walk animator, so the hook may be called for other agents
// too.
void MarkChoreDriven(Agent* agent) {
    if (WalkAnimator* walker = WalkAnimator::Find(agent)) {
        walker->IgnoreNextMove();
    }
}

void FollowHiddenAgent(Agent* agent, bool hidden) {
    if (WalkAnimator* walker = WalkAnimator::Find(agent)) {
        walker->SetHidden(hidden);
    }
}

} // namespace

// The installed functions take an agent and look its walker up at each call. No hook holds on to a
// walker, so walkers can come and go without the hooks being installed again.
void WalkAnimatorLinkImpl::InstallHooks() {
    // This is a plain assignment to a single slot, so it replaces whatever handler was there
    // before.
    SceneHooks::Get().mpAgentHiddenChanged = &FollowHiddenAgent;
    WalkAnimatorLink::SetFinder(&WalkAnimatorLinkImpl::FindLink);
    ChoreAgentInst::SetChoreDrivesMoverHook(&MarkChoreDriven);
    FootstepGround::SetForwardWalkGate(&MayStepOnForwardCycle);
    ParticleIKSkeleton::SetWalkFlagQuery(&ClampsForwardRate);
}

// Returns null for an agent without a walk animator. Otherwise the pointer is borrowed: the walker
// owns the link, so a caller must not keep it beyond the walker's life.
WalkAnimatorLink* WalkAnimatorLinkImpl::FindLink(Agent& agent) {
    WalkAnimator* walker = WalkAnimator::Find(&agent);
    if (walker == nullptr) {
        return nullptr;
    }
    // Made on first request only; later calls return the same link for the same walker.
    if (!walker->mpLink) {
        walker->mpLink = std::make_unique<WalkAnimatorLinkImpl>(*walker);
    }
    return walker->mpLink.get();
}

// --- The mover ---------------------------------------------------------------------------------

bool WalkAnimatorLinkImpl::ShouldUpdateMode(int32_t mode) {
    return mWalker.ShouldUpdateMode(mode);
}
float WalkAnimatorLinkImpl::GetMoveSpeed(int32_t mode) {
    return mWalker.GetMoveSpeed(mode);
}
bool WalkAnimatorLinkImpl::IsModeTurningOrStarting(int32_t mode) {
    return mWalker.IsModeTurningOrStarting(mode);
}
bool WalkAnimatorLinkImpl::IsTransitioningOrHasTarget() {
    return mWalker.IsTransitioningOrHasTarget();
}
bool WalkAnimatorLinkImpl::IsMoverMotionSuppressed(int32_t mode) {
    return mWalker.IsMoverMotionSuppressed(mode);
}
bool WalkAnimatorLinkImpl::IsModeCrossFading(int32_t mode) {
    return mWalker.IsModeCrossFading(mode);
}
bool WalkAnimatorLinkImpl::IsModeGraphRunning(int32_t mode) {
    return mWalker.IsModeGraphRunning(mode);
}
bool WalkAnimatorLinkImpl::IsSteeringWhileWalking() {
    return mWalker.mbSteerWhileWalking;
}
uint32_t WalkAnimatorLinkImpl::GetMotionFlags() {
    return mWalker.mMotionFlags;
}
// Reading leaves both the value and its flag in place, unlike TakePendingDisplacement. The
// rotation stays pending until ClearPendingRotation is called or the walker itself changes it.
Quaternion WalkAnimatorLinkImpl::GetPendingRotation() {
    return mWalker.mPendingRotation;
}
// Reads and consumes in one step, so a displacement is handed out once. After (0, 0, 0.2) has been
// set, the first call returns it and the next returns a default vector unless a new one was set.
// The flag is not consulted here; callers who need to know whether something is pending look at
// GetMotionFlags beforehand.
Vector3 WalkAnimatorLinkImpl::TakePendingDisplacement() {
    // The copy has to come before the reset, or the caller would receive the cleared value.
    const Vector3 displacement = mWalker.mPendingDisplacement;
    mWalker.mPendingDisplacement = Vector3();
    mWalker.mMotionFlags &= ~static_cast<uint32_t>(WalkAnimator::eMotion_PendingDisplacement);
    return displacement;
}
Vector3 WalkAnimatorLinkImpl::ConstrainPosition(const Vector3& position, float dt) {
    return mWalker.ConstrainPosition(position, dt);
}
bool WalkAnimatorLinkImpl::IsSnappingToWalkBoxes() {
    return mWalker.mbSnapToWalkBoxes;
}
void WalkAnimatorLinkImpl::SnapToWalkBoxes() {
    mWalker.SnapToWalkBoxes();
}

// --- The path search ---------------------------------------------------------------------------

BlendGraphManagerInst* WalkAnimatorLinkImpl::GetModeGraph(int32_t mode) {
    return mWalker.GetModeGraph(mode);
}
float WalkAnimatorLinkImpl::GetArriveDistance() {
    return mWalker.mArriveDistance;
}
bool WalkAnimatorLinkImpl::HasPhase(BlendGraphManagerInst* inst, int32_t phase) {
    return inst != nullptr && inst->HasState(phase);
}
// A null instance reads as inactive, so callers can compare states without a separate null test.
int32_t WalkAnimatorLinkImpl::GetState(BlendGraphManagerInst* inst) {
    return inst != nullptr ? inst->GetState() : BGM::eState_Inactive;
}
void WalkAnimatorLinkImpl::GetStartWindows(BlendGraphManagerInst* inst, int32_t phase, float turnDegrees,
                                           Map<int32_t, WindowTrackingData>& out) {
    // Without an instance the output map is left exactly as the caller passed it.
    if (inst == nullptr) {
        return;
    }
    BlendGraphMovePredictions predictions;
    inst->PredictMovement(phase, turnDegrees, predictions);
    // The record's floats and vectors are the prediction's, in its order.
    for (const auto& [window, prediction] : predictions.mByWindow) {
        // Fills the caller's map in place: a window already present has these values overwritten,
        // and entries for windows that were not predicted stay.
        WindowTrackingData& data = out[window];
        // Distance D comes before distance C: mFloats[2] takes mDistanceD and mFloats[3] takes
        // mDistanceC. The times in slots 4 to 7 and the vectors below run from A to D. Code that
        // reads the record by index depends on these positions.
        const float floats[8] = {prediction.mDistanceA, prediction.mDistanceB, prediction.mDistanceD,
                                 prediction.mDistanceC, prediction.mTimeA,     prediction.mTimeB,
                                 prediction.mTimeC,     prediction.mTimeD};
        for (int i = 0; i < 8; ++i) {
            data.mFloats[i] = floats[i];
        }
        data.mVectors[0] = prediction.mTranslationA;
        data.mVectors[1] = prediction.mTranslationB;
        data.mVectors[2] = prediction.mTranslationC;
        data.mVectors[3] = prediction.mTranslationD;
    }
}

// --- The path mover ----------------------------------------------------------------------------

bool WalkAnimatorLinkImpl::HasModeGraph(int32_t mode) {
    // Asks for the mode's manager, whereas GetModeGraph goes through a different walker call, so
    // the two answers are separate lookups.
    return mWalker.GetModeManager(mode) != nullptr;
}
PlaybackController* WalkAnimatorLinkImpl::GetPathingController() {
    return mWalker.mpPathingController.Get();
}
bool WalkAnimatorLinkImpl::IsOverTheShoulder() {
    return mWalker.mbOverTheShoulder;
}
bool WalkAnimatorLinkImpl::IsFreewalkGraphIdle() {
    return mWalker.IsFreewalkGraphIdle();
}
float WalkAnimatorLinkImpl::GetArriveTime() {
    return mWalker.mArriveTime;
}
float WalkAnimatorLinkImpl::GetPathTurnRate() {
    return mWalker.mPathTurnRate;
}
float WalkAnimatorLinkImpl::GetWalkSpeed() {
    return mWalker.mWalkSpeed;
}
float WalkAnimatorLinkImpl::GetRunSpeed() {
    return mWalker.mRunSpeed;
}
bool WalkAnimatorLinkImpl::IsRunning() {
    return mWalker.mbRunning;
}
// Overwrites what GetArriveDistance and GetArriveTime return; the second value is the arrive time.
// Neither is clamped or checked here.
void WalkAnimatorLinkImpl::SetPathValues(float endDistance, float secondValue) {
    mWalker.mArriveDistance = endDistance;
    mWalker.mArriveTime = secondValue;
}
Animation* WalkAnimatorLinkImpl::GetForwardAnimation() {
    return mWalker.mpForwardAnimation;
}
// The delegate is bound to this particular mover, so the registration should be undone through
// RemoveForwardAnimationListener before the mover goes away. Nothing here hands over the current
// animation; GetForwardAnimation supplies that.
void WalkAnimatorLinkImpl::AddForwardAnimationListener(PathMover& mover) {
    mWalker.mForwardAnimationCallbacks.AddCallback(
        MakeMethodDelegate(&mover, &PathMover::SetForwardAnimation));
}
void WalkAnimatorLinkImpl::RemoveForwardAnimationListener(PathMover& mover) {
    // Matches by object address, so it must be given the same mover that was registered, not a
    // copy.
    mWalker.mForwardAnimationCallbacks.RemoveCallbacksForObject(&mover);
}
void WalkAnimatorLinkImpl::HoldForwardController(bool hold) {
    mWalker.HoldForwardController(hold);
}
// Sets the value and its flag together, so that a reader of the flags finds a matching rotation. A
// second call before the first is used replaces the rotation; the two are not combined.
void WalkAnimatorLinkImpl::SetPendingRotation(const Quaternion& rotation) {
    mWalker.mPendingRotation = rotation;
    mWalker.mMotionFlags |= WalkAnimator::eMotion_PendingRotation;
}
void WalkAnimatorLinkImpl::ClearPendingRotation() {
    // GetPendingRotation does not look at the flag, so the value must return to identity as well,
    // or a stale turn could still be read.
    mWalker.mPendingRotation = Quaternion::Identity;
    mWalker.mMotionFlags &= ~static_cast<uint32_t>(WalkAnimator::eMotion_PendingRotation);
}
// Replaces any displacement still waiting rather than adding to it: (0, 0, 0.2) followed by (0, 0,
// 0.3) leaves 0.3 pending, not 0.5.
void WalkAnimatorLinkImpl::SetPendingDisplacement(const Vector3& displacement) {
    mWalker.mPendingDisplacement = displacement;
    mWalker.mMotionFlags |= WalkAnimator::eMotion_PendingDisplacement;
}
// Leaves the walker in the same state as TakePendingDisplacement, but discards the value.
void WalkAnimatorLinkImpl::ClearPendingDisplacement() {
    mWalker.mPendingDisplacement = Vector3();
    mWalker.mMotionFlags &= ~static_cast<uint32_t>(WalkAnimator::eMotion_PendingDisplacement);
}

bool WalkAnimatorLinkImpl::IsPathingToIdle() {
    return mWalker.IsPathingToIdle();
}
bool WalkAnimatorLinkImpl::IsToStrafe() {
    return mWalker.IsToStrafe();
}
bool WalkAnimatorLinkImpl::IsToFreewalk() {
    return mWalker.IsToFreewalk();
}
bool WalkAnimatorLinkImpl::CanBeginToPathing() {
    return mWalker.CanBeginToPathing();
}
bool WalkAnimatorLinkImpl::CanBeginToStrafe() {
    return mWalker.CanBeginToStrafe();
}
bool WalkAnimatorLinkImpl::CanBeginToFreewalk() {
    return mWalker.CanBeginToFreewalk();
}
// The link does not consult CanBeginToPathing here, nor the matching tests in the other Begin
// methods. A caller that wants the test has to ask first.
void WalkAnimatorLinkImpl::BeginToPathing(int32_t fromMode) {
    mWalker.BeginToPathing(fromMode);
}
void WalkAnimatorLinkImpl::BeginToStrafe(int32_t fromMode) {
    mWalker.BeginToStrafe(fromMode);
}
void WalkAnimatorLinkImpl::BeginToFreewalk(int32_t fromMode) {
    mWalker.BeginToFreewalk(fromMode);
}
void WalkAnimatorLinkImpl::BeginPathingToIdle(int32_t fromMode) {
    mWalker.BeginPathingToIdle(fromMode);
}
void WalkAnimatorLinkImpl::RequestPathStart(int32_t fromMode) {
    mWalker.RequestPathStart(fromMode);
}
void WalkAnimatorLinkImpl::RequestStrafeStart(int32_t fromMode) {
    mWalker.RequestStrafeStart(fromMode);
}
void WalkAnimatorLinkImpl::RequestStart(int32_t fromMode) {
    mWalker.RequestStart(fromMode);
}
void WalkAnimatorLinkImpl::EndToPathing() {
    mWalker.EndToPathing();
}
void WalkAnimatorLinkImpl::EndToStrafe() {
    mWalker.EndToStrafe();
}
void WalkAnimatorLinkImpl::EndToFreewalk() {
    mWalker.EndToFreewalk();
}
void WalkAnimatorLinkImpl::EndPathingToIdle() {
    mWalker.EndPathingToIdle();
}
void WalkAnimatorLinkImpl::ClearModeFlags() {
    mWalker.ClearModeFlags();
}
void WalkAnimatorLinkImpl::TurnPathingGraphToFace() {
    mWalker.TurnPathingGraphToFace();
}
void WalkAnimatorLinkImpl::StartPathingGraph() {
    mWalker.StartPathingGraph();
}
void WalkAnimatorLinkImpl::LoopPathingGraph() {
    mWalker.LoopPathingGraph();
}

// --- The pathing instance ----------------------------------------------------------------------

bool WalkAnimatorLinkImpl::IsPastStartPhase(BlendGraphManagerInst* inst) {
    // Being past the start phase is judged by whether the instance is steering. A null instance
    // counts as not past it.
    return inst != nullptr && inst->IsSteering();
}
bool WalkAnimatorLinkImpl::IsTurnDone(BlendGraphManagerInst* inst) {
    return inst != nullptr && inst->IsTurnDone();
}
void WalkAnimatorLinkImpl::RequestStop(BlendGraphManagerInst* inst) {
    if (inst != nullptr) {
        inst->RequestStop();
    }
}
// Answers from the stop's transition window being open, while IsStopDone asks whether the stop
// itself has finished. The two are different tests and should not be swapped.
bool WalkAnimatorLinkImpl::HasStopFinished(BlendGraphManagerInst* inst) {
    return inst != nullptr && inst->IsStopTransitionWindowOpen();
}
bool WalkAnimatorLinkImpl::IsStopDone(BlendGraphManagerInst* inst) {
    return inst != nullptr && inst->IsStopFinished();
}
// Writes the three outputs only when it returns true; on false they keep the caller's values. With
// lerp times (0.2, 0.6) and a graph time of 0.4, it gives start 0.2, end 0.6 and time 0.4.
bool WalkAnimatorLinkImpl::GetMoveWindow(BlendGraphManagerInst* inst, float& start, float& end, float& time) {
    // There may be no instance, no current playback or no graph instance in it; each of these ends
    // in false before anything is dereferenced.
    const BGM::PlaybackData* current = inst != nullptr ? inst->GetCurrent() : nullptr;
    if (current == nullptr || current->mpGraphInst == nullptr) {
        return false;
    }
    const std::pair<float, float> window = current->mpGraphInst->GetPositionLerpTimes();
    start = window.first;
    end = window.second;
    time = current->mpGraphInst->GetGraphTime();
    return true;
}
// The same test as HasPhase: the kind is passed to the instance as a state number.
bool WalkAnimatorLinkImpl::HasGraph(BlendGraphManagerInst* inst, int32_t kind) {
    return inst != nullptr && inst->HasState(kind);
}

// --- Language lines ----------------------------------------------------------------------------

bool WalkAnimatorLinkImpl::HasAnimOrChoreProperty(const Symbol& key) {
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mWalker.GetAgent());
    const AnimOrChore* value = props != nullptr ? props->GetKeyValue<AnimOrChore>(key, true) : nullptr;
    // Having the key is not enough, because the value must also load. This makes the query more
    // than a lookup: it calls Load each time the key is found.
    return value != nullptr && value->Load();
}
