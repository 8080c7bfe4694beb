// The walk animator's state word: start requests, cross-fades between the mode graphs and the
// questions the mover, the path mover and the mode drive ask about the mode graphs.
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTimeline.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/PathMover.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

using BGM = BlendGraphManagerInst;

// A graph below Looping that is no longer at rest holds back a cross-fade into another mode.
bool IsBusy(int32_t state) {
    // Relies on the order of the state values: everything from the first scheduled turn up to the
    // scheduled loop counts, while Inactive and Looping fall outside.
    return state >= BGM::eState_TurnToFaceScheduled && state <= BGM::eState_LoopScheduled;
}

// The pathing graph holds back the freewalk and strafe graphs while it is about to turn or start;
// its turn itself (state 2) does not.
bool HoldsBackFreewalk(int32_t pathingState) {
    return IsBusy(pathingState) && pathingState != BGM::eState_TurningToFace;
}

// Tells whether a graph has been assigned at all, which says nothing about its being loaded.
bool IsSet(const HandleBase& handle) {
    return !(handle == HandleBase());
}

} // namespace

// Remembers which graph a fade comes from. A mode without a source bit gives 0, so or-ing the
// result in changes nothing.
uint32_t WalkAnimator::GetModeSourceFlag(int32_t mode) {
    switch (mode) {
    case BGM::eMode_Freewalk:
        return eWalkFlag_FromFreewalk;
    case BGM::eMode_Strafe:
        return eWalkFlag_FromStrafe;
    case BGM::eMode_Pathing:
        return eWalkFlag_FromPathing;
    default:
        return 0;
    }
}

// Ignored while a start is pending or the fade into pathing is already on, so the source recorded
// first is not overwritten. PromotePendingStarts later turns the request into a fade.
void WalkAnimator::RequestPathStart(int32_t mode) {
    if ((mStateFlags & (eWalkFlag_StartPending | eWalkFlag_ToPathing)) != 0) {
        return;
    }
    mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_Mode)) | eWalkFlag_StartPending |
                  GetModeSourceFlag(mode);
    // Called for its effect alone; the path mover it returns is not used here.
    PathMover::Get(mpAgent.Get(), true);
}

// Sets the same pending bit as RequestPathStart and differs in the fade that blocks it. Which
// graph finally gets the start is settled in PromotePendingStarts.
void WalkAnimator::RequestStart(int32_t mode) {
    if ((mStateFlags & (eWalkFlag_StartPending | eWalkFlag_ToFreewalk)) != 0) {
        return;
    }
    mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_Mode)) | eWalkFlag_StartPending |
                  GetModeSourceFlag(mode);
}

// Strafe has a pending bit of its own, so its requests are not confused with those for freewalk or
// pathing.
void WalkAnimator::RequestStrafeStart(int32_t mode) {
    if ((mStateFlags & (eWalkFlag_StrafeStartPending | eWalkFlag_ToStrafe)) != 0) {
        return;
    }
    mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_Mode)) | eWalkFlag_StrafeStartPending |
                  GetModeSourceFlag(mode);
}

// Starting a fade uses up the pending requests, then records the source and raises the target bit.
void WalkAnimator::BeginCrossFade(int32_t mode, uint32_t bit) {
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlags_Pending);
    // Mode 1 leaves the source bits as they stand. Any other mode replaces them, and one that
    // GetModeSourceFlag does not know clears them.
    if (mode != 1) {
        mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_From)) | GetModeSourceFlag(mode);
    }
    mStateFlags |= bit;
}

// Calling it again during the fade changes nothing, so the source bits survive repeated calls.
void WalkAnimator::BeginToPathing(int32_t mode) {
    if (!IsToPathing()) {
        BeginCrossFade(mode, eWalkFlag_ToPathing);
    }
}

// Refused in the over-the-shoulder stance, where BeginToStrafe applies instead; the two cannot
// both act for one value of the flag.
void WalkAnimator::BeginToFreewalk(int32_t mode) {
    if (!mbOverTheShoulder && !IsToFreewalk()) {
        BeginCrossFade(mode, eWalkFlag_ToFreewalk);
    }
}

void WalkAnimator::BeginToStrafe(int32_t mode) {
    if (mbOverTheShoulder && !IsToStrafe()) {
        BeginCrossFade(mode, eWalkFlag_ToStrafe);
    }
}

// Has no guard, so each call records the source anew.
void WalkAnimator::BeginPathingToIdle(int32_t mode) {
    BeginCrossFade(mode, eWalkFlag_PathingToIdle);
}

// A start that is still pending survives the end of this fade, whereas EndToFreewalk and
// EndToStrafe drop their own pending bit too.
void WalkAnimator::EndToPathing() {
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_ToPathing | eWalkFlags_From);
}

void WalkAnimator::EndToFreewalk() {
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_StartPending | eWalkFlag_ToFreewalk | eWalkFlags_From);
}

void WalkAnimator::EndToStrafe() {
    mStateFlags &=
        ~static_cast<uint32_t>(eWalkFlag_StrafeStartPending | eWalkFlag_ToStrafe | eWalkFlags_From);
}

void WalkAnimator::EndPathingToIdle() {
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_PathingToIdle | eWalkFlags_From);
}

// Needs an assigned pathing graph, no fade running into the other two, and neither of those graphs
// between rest and looping.
bool WalkAnimator::CanBeginToPathing() const {
    return IsSet(mhPathingGraph) && (mStateFlags & (eWalkFlag_ToFreewalk | eWalkFlag_ToStrafe)) == 0 &&
           !IsBusy(GetModeState(BGM::eMode_Strafe)) && !IsBusy(GetModeState(BGM::eMode_Freewalk));
}

// A pathing graph that is turning on the spot does not block this, unlike one about to turn or
// start; a busy strafe graph does.
bool WalkAnimator::CanBeginToFreewalk() const {
    return IsSet(mhFreewalkGraph) && (mStateFlags & (eWalkFlag_ToStrafe | eWalkFlag_ToPathing)) == 0 &&
           !mbOverTheShoulder && !HoldsBackFreewalk(GetModeState(BGM::eMode_Pathing)) &&
           !IsBusy(GetModeState(BGM::eMode_Strafe));
}

bool WalkAnimator::CanBeginToStrafe() const {
    return IsSet(mhStrafeGraph) && (mStateFlags & (eWalkFlag_ToFreewalk | eWalkFlag_ToPathing)) == 0 &&
           mbOverTheShoulder && !HoldsBackFreewalk(GetModeState(BGM::eMode_Pathing)) &&
           !IsBusy(GetModeState(BGM::eMode_Freewalk));
}

// Turns waiting requests into fades once the graphs allow it. Only the pending bits are swapped
// for the target bit, so the source recorded with the request stays.
void WalkAnimator::PromotePendingStarts() {
    // Pathing is tried first and wins when both could start: its fade bit makes CanBeginToFreewalk
    // and CanBeginToStrafe refuse below.
    if (IsStartPending() && CanBeginToPathing() && !IsToPathing()) {
        mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_Pending)) | eWalkFlag_ToPathing;
    }
    if (mbOverTheShoulder) {
        if ((mStateFlags & eWalkFlag_StrafeStartPending) != 0 && CanBeginToStrafe() && !IsToStrafe()) {
            mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_Pending)) | eWalkFlag_ToStrafe;
        }
    } else if (IsStartPending() && CanBeginToFreewalk() && !IsToFreewalk()) {
        mStateFlags = (mStateFlags & ~static_cast<uint32_t>(eWalkFlags_Pending)) | eWalkFlag_ToFreewalk;
    }
}

Ptr<PlaybackController> WalkAnimator::GetModeController(int32_t mode) const {
    switch (mode) {
    case BGM::eMode_Freewalk:
        return mpFreewalkController;
    case BGM::eMode_Strafe:
        return mpStrafeController;
    case BGM::eMode_Pathing:
        return mpPathingController;
    default:
        return Ptr<PlaybackController>();
    }
}

// The graph lives in the controller's object data and dies in KillModeController, so the pointer
// must not be kept across a tear-down. An unknown mode or a missing controller gives null.
BlendGraphManagerInst* WalkAnimator::GetModeGraph(int32_t mode) const {
    const Ptr<PlaybackController> controller = GetModeController(mode);
    return controller ? controller->GetObjData<BlendGraphManagerInst>(Symbol(), false) : nullptr;
}

// A mode without a graph reads as Inactive, which spares the callers a null test.
int32_t WalkAnimator::GetModeState(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    return graph != nullptr ? graph->GetState() : BGM::eState_Inactive;
}

bool WalkAnimator::HasFreewalkGraph() const {
    return IsSet(mhFreewalkGraph);
}

bool WalkAnimator::HasStrafeGraph() const {
    return IsSet(mhStrafeGraph);
}

bool WalkAnimator::HasPathingGraph() const {
    return IsSet(mhPathingGraph);
}

// Asks the graph that belongs to the current stance, so in the over-the-shoulder one the answer is
// about strafe.
bool WalkAnimator::IsFreewalkGraphIdle() const {
    return GetModeState(mbOverTheShoulder ? BGM::eMode_Strafe : BGM::eMode_Freewalk) == BGM::eState_Inactive;
}

// Freewalk and strafe depend on the new animator's switch and pathing on its own; a graph whose
// switch is off does not count as running, whatever its state.
bool WalkAnimator::IsModeGraphRunning(int32_t mode) const {
    bool enabled = false;
    switch (mode) {
    case BGM::eMode_Freewalk:
    case BGM::eMode_Strafe:
        enabled = mbUseNewWalkAnimator;
        break;
    case BGM::eMode_Pathing:
        enabled = mbPathingEnabled;
        break;
    default:
        return false;
    }
    return enabled && GetModeState(mode) != BGM::eState_Inactive;
}

bool WalkAnimator::IsModeStopFinished(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    return mbUseNewWalkAnimator && graph != nullptr && graph->IsStopTransitionWindowOpen();
}

bool WalkAnimator::IsModeTurningOrStarting(int32_t mode) const {
    const int32_t state = GetModeState(mode);
    return state == BGM::eState_TurningToFace || state == BGM::eState_Starting;
}

bool WalkAnimator::IsModeLoopingOrStopScheduled(int32_t mode) const {
    const int32_t state = GetModeState(mode);
    return state == BGM::eState_Looping || state == BGM::eState_StopScheduled;
}

// Goes by the phase of the playback now current, not by the graph's state as
// IsModeLoopingOrStopScheduled does.
bool WalkAnimator::IsModeLooping(int32_t mode) const {
    return GetModePhase(mode) == BGM::ePhase_Loop;
}

int32_t WalkAnimator::GetModePhase(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    const BGM::PlaybackData* current = graph != nullptr ? graph->GetCurrent() : nullptr;
    return current != nullptr ? current->mPhase : BGM::ePhase_None;
}

// Either hold flag on the current graph instance counts as fading. Without a current playback the
// answer is no.
bool WalkAnimator::IsModeCrossFading(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    const BGM::PlaybackData* current = graph != nullptr ? graph->GetCurrent() : nullptr;
    if (current == nullptr || current->mpGraphInst == nullptr) {
        return false;
    }
    return (current->mpGraphInst->GetFlags() &
            (BlendGraphTimeline::eFlag_HeldByTransition | BlendGraphTimeline::eFlag_Held)) != 0;
}

// Without a graph the limit is zero, as it is for the minimum below.
float WalkAnimator::GetMaxSteeringVelocity(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    return graph != nullptr ? graph->GetMaxManualSteeringVelocityInDegrees() : 0.0f;
}

float WalkAnimator::GetMinSteeringVelocity(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    return graph != nullptr ? graph->GetMinManualSteeringVelocityInDegrees() : 0.0f;
}

// Decides whether a mode's graph should be driven now. The tests run in order and the first that
// applies settles it, so moving one changes the outcome.
bool WalkAnimator::ShouldUpdateMode(int32_t mode) const {
    Agent* agent = mpAgent.Get();
    // Looking the name up must lead back to this very agent; a second agent sharing the name is
    // not updated.
    if (agent == nullptr || Agent::FindGlobal(agent->mNameSymbol) != agent) {
        return false;
    }
    if (mode == BGM::eMode_Pathing) {
        if (!mbPathingEnabled || IsStartPending()) {
            return false;
        }
        // A fade in or out of pathing must run to its end, so it is updated before the
        // contribution and the path mover are consulted.
        if ((mStateFlags & (eWalkFlag_ToPathing | eWalkFlag_PathingToIdle)) != 0) {
            return true;
        }
        // Outside a fade, a graph that adds nothing to the pose is not worth driving.
        if (!mpPathingController || mpPathingController->mEffectiveContribution == 0.0f) {
            return false;
        }
        const PathMover* pathMover = PathMover::Get(agent, true);
        return pathMover != nullptr && pathMover->IsPathing();
    }
    if (mode == BGM::eMode_Freewalk) {
        // Each walk graph updates only in its own stance and only when its controller exists.
        if (!mbUseNewWalkAnimator || mbOverTheShoulder || !mpFreewalkController) {
            return false;
        }
    } else if (mode == BGM::eMode_Strafe) {
        if (!mbUseNewWalkAnimator || !mbOverTheShoulder || !mpStrafeController) {
            return false;
        }
    } else {
        return false;
    }
    PropertySet* runtime = agent->GetRuntimeProps();
    const float* speedValue =
        runtime != nullptr ? runtime->GetKeyValue<float>(Symbol(kCurrentSpeedKey), true) : nullptr;
    // A missing speed reads as -1, the value tested below for an agent the player does not drive.
    // A speed of 0 passes that test, so a player standing still counts as driving.
    const float speed = speedValue != nullptr ? *speedValue : -1.0f;
    // Comes before the speed test so that a running graph can finish its transition even after the
    // player has let go.
    if ((mStateFlags & eWalkFlag_Transitioning) != 0 && IsModeGraphRunning(mode)) {
        return true;
    }
    // Not driven by the player.
    if (speed >= -1.000001f && speed <= -0.999999f) {
        return false;
    }
    // The stance's own start is still waiting for PromotePendingStarts, so its graph holds off
    // until then.
    if (mbOverTheShoulder ? (mStateFlags & eWalkFlag_StrafeStartPending) != 0 : IsStartPending()) {
        return false;
    }
    if ((mStateFlags & (eWalkFlag_StartPending | eWalkFlag_ToPathing)) != 0) {
        return true;
    }
    // For freewalk, a fade into strafe stops the update and a fade into freewalk keeps it going;
    // for strafe the two swap.
    const uint32_t away = mode == BGM::eMode_Freewalk ? eWalkFlag_ToStrafe : eWalkFlag_ToFreewalk;
    const uint32_t into = mode == BGM::eMode_Freewalk ? eWalkFlag_ToFreewalk : eWalkFlag_ToStrafe;
    if ((mStateFlags & away) != 0) {
        return false;
    }
    if ((mStateFlags & into) != 0) {
        return true;
    }
    // A mover holding transform values moves the agent itself.
    if (agent->mpNode) {
        if (Mover* mover = agent->mpNode->GetObjData<Mover>(Symbol(), false)) {
            if (mover->HasActiveOverlayValues() || mover->HasActiveBaseValues()) {
                return false;
            }
        }
    }
    // Last comes the path mover: while it is following a path, the walk graph stays out of the
    // way.
    const PathMover* pathMover = PathMover::Get(agent, true);
    return pathMover == nullptr || !pathMover->IsPathing();
}

// Resets the idle fade and silences both walk graphs before the fade into the new stance begins. A
// call that changes nothing returns early, so a running fade is not cut off.
void WalkAnimator::OnOverTheShoulderChanged(bool overTheShoulder) {
    if (overTheShoulder == mbOverTheShoulder) {
        return;
    }
    mbStopping = false;
    mbIdleFadingIn = false;
    mIdleFadeTime = 0.0f;
    if (mpFreewalkController) {
        mpFreewalkController->SetContribution(0.0f);
    }
    if (mpStrafeController) {
        mpStrafeController->SetContribution(0.0f);
    }
    // Must be set before the calls below, since CanBeginToStrafe, CanBeginToFreewalk and the Begin
    // methods all read it.
    mbOverTheShoulder = overTheShoulder;
    if (overTheShoulder) {
        // Fades at once if the graphs permit; otherwise the request waits for
        // PromotePendingStarts. The old stance is passed as the source.
        CanBeginToStrafe() ? BeginToStrafe(BGM::eMode_Freewalk) : RequestStrafeStart(BGM::eMode_Freewalk);
    } else {
        CanBeginToFreewalk() ? BeginToFreewalk(BGM::eMode_Strafe) : RequestStart(BGM::eMode_Strafe);
    }
}

// Like the three calls after it, does nothing when no pathing graph exists; the request is not
// remembered for a graph created later.
void WalkAnimator::StartPathingGraph() {
    if (BlendGraphManagerInst* graph = GetModeGraph(BGM::eMode_Pathing)) {
        graph->RequestStart();
    }
}

void WalkAnimator::LoopPathingGraph() {
    if (BlendGraphManagerInst* graph = GetModeGraph(BGM::eMode_Pathing)) {
        graph->RequestLoop();
    }
}

void WalkAnimator::TurnPathingGraphToFace() {
    if (BlendGraphManagerInst* graph = GetModeGraph(BGM::eMode_Pathing)) {
        graph->RequestTurnToFace();
    }
}

void WalkAnimator::SnapshotPathingGraph() {
    if (BlendGraphManagerInst* graph = GetModeGraph(BGM::eMode_Pathing)) {
        graph->ComputeTravel();
    }
}

// Stops the graph's playback but keeps the graph and its controller, unlike KillModeController, so
// the mode can start again.
void WalkAnimator::ResetModeGraph(int32_t mode) {
    if (BlendGraphManagerInst* graph = GetModeGraph(mode)) {
        graph->StopAll();
    }
}
