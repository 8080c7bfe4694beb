/*
 * Moves an agent along a walk path, either by writing a transform value that the animation mixer
 * plays on the agent (direct mode) or by steering the walk animator's locomotion graphs (walking
 * mode). MoveTo turns a request into a path, picks the mode and hands the path to SetPath, where
 * the mover takes, replaces and gives up its paths. UpdateAll then walks a shared list of movers,
 * and UpdateBy picks UpdateDirect or UpdateWalking by the Walking flag. Both advance
 * mDistanceAlongPath and end the move with a null path. Ending a move can run script callbacks
 * that start another move or destroy the mover, so the order of steps around SetPath matters.
 */
#include "GameEngine/Walk/PathMover.h"

#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/PathRequest.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkPath.h"
#include "Meta/Reflection/ComputedValue.h"

#include <cmath>

// Ends of an intrusive list of the live movers. The constructor links in at sFirst, so sLast is
// the oldest mover and mpPrevInList leads towards newer ones.
PathMover* PathMover::sFirst = nullptr;
PathMover* PathMover::sLast = nullptr;
// The mover that a running UpdateAll visits next, null outside a pass. The destructor moves it on
// when that mover dies.
PathMover* PathMover::sUpdateNext = nullptr;
int32_t PathMover::sCount = 0;

// MoveTo gives this priority to the controller it creates for a direct move.
int32_t PathMover::GetForwardPriority() {
    return WalkAnimatorSwitches::GetPriorities().mForward;
}

namespace {

// Squared lengths below this count as no direction (a length of 1 is used instead).
constexpr float kPathMoverZeroLengthSquared = 1e-20f;
// Direct mode's look-ahead probe, and the direction length below which the facing is kept.
constexpr float kMoverFacingProbe = 0.01f;
// Used when the agent has no walk animator to supply a turn rate. It is multiplied by the frame
// time, so frames of 0.08 s or longer turn the whole way at once.
constexpr float kMoverDefaultPathTurnRate = 12.5f;
// Walking mode: look-ahead time, overshoot factor, near-end distance, distance tolerance.
constexpr float kMoverLookAheadTime = 0.5f;
// On a path of length 10, arrival is forced once more than 11 has been walked.
constexpr float kMoverOvershootFactor = 1.1f;
constexpr float kMoverNearEndDistance = 0.05f;
// Absorbs rounding in distance tests, and in the window test of a turn in place, where it is
// compared with a time.
constexpr float kMoverDistanceTolerance = 1e-6f;
// Locomotion modes.
constexpr int32_t kMoverModeFreeWalk = 2;
// These numbers select a graph in GetModeGraph and are also passed to the walk animator's Begin
// and Request calls.
constexpr int32_t kMoverModeStrafe = 3;
constexpr int32_t kMoverModePathing = 4;
// Pathing instance states and phases.
constexpr int32_t kMoverStateInactive = 0;
constexpr int32_t kMoverStateTurningToFace = 2;
// Tests of the form state >= kMoverStateStopScheduled take in this state and kMoverStateStopping,
// so the numeric order of the states matters.
constexpr int32_t kMoverStateStopScheduled = 7;
constexpr int32_t kMoverStateStopping = 8;
constexpr int32_t kMoverPhaseTurnToFace = 1;
constexpr int32_t kMoverPhaseStart = 2;
constexpr int32_t kMoverPhaseStop = 4;
// The mover's transform value: kind 4 (agent transform), mixing mode 1.
constexpr uint32_t kMoverValueKind = 4;

// Brings an angle in radians into -pi to pi by whole turns, so that a turn goes the short way
// round: 1.5 pi becomes -0.5 pi. Both limits are left as they are.
float MoverWrapAngle(float angle) {
    // Subtracting a turn from infinity leaves infinity, so the loops below would not end. NaN
    // would skip them and be returned.
    if (!std::isfinite(angle)) {
        return 0.0f;
    }
    while (angle > kPi) {
        angle -= 2.0f * kPi;
    }
    while (angle < -kPi) {
        angle += 2.0f * kPi;
    }
    return angle;
}

// Height is ignored: from (0, 0, 0) to (3, 5, 4) the distance is 5. Arrival can therefore be
// reached while the heights still differ.
float MoverHorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The horizontal direction of v, of length 1 (a near-zero vector counts as length 1).
Vector3 MoverFlatDirection(const Vector3& v) {
    Vector3 flat(v.x, 0.0f, v.z);
    const float lengthSquared = flat.LengthSquared();
    // (3, 7, 4) gives (0.6, 0, 0.8). A vector pointing straight up flattens to zero and is
    // returned unscaled, so a caller can test the length to learn whether there was a direction.
    if (lengthSquared >= kPathMoverZeroLengthSquared) {
        flat = flat * (1.0f / std::sqrt(lengthSquared));
    }
    return flat;
}

// The turn about the vertical axis. Callers subtract it from other yaws and wrap the result at pi.
float MoverYawOf(const Quaternion& rotation) {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    rotation.GetEuler(x, y, z);
    return y;
}

// The comparison is exact, so a rotation that is off by rounding counts as a real one, and so does
// (0, 0, 0, -1), although it turns nothing.
bool MoverIsIdentity(const Quaternion& q) {
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
}

// The walk boxes an agent paths on: its own key when it names walk boxes that load, else those
// of its scene.
WalkBoxes* MoverFindAgentWalkBoxes(Agent& agent, Handle<WalkBoxes>* handleOut) {
    // handleOut is written just before a non-null return, so on null the caller's handle keeps its
    // old content.
    if (PropertySet* props = agent.GetAgentProps()) {
        if (const auto* own = props->GetKeyValue<Handle<WalkBoxes>>(Symbol(PathMover::kWalkBoxesKey), true)) {
            if (WalkBoxes* boxes = own->EnsureLoaded() ? own->GetObject() : nullptr) {
                *handleOut = *own;
                return boxes;
            }
        }
    }
    Scene* scene = agent.mpScene.Get();
    if (scene != nullptr) {
        const Handle<WalkBoxes>& sceneBoxes = scene->GetWalkBoxes();
        if (WalkBoxes* boxes = sceneBoxes.EnsureLoaded() ? sceneBoxes.GetObject() : nullptr) {
            *handleOut = scene->GetWalkBoxes();
            return boxes;
        }
    }
    return nullptr;
}

// What sampling for walking needs of the pathing instance; null without one.
const PathWalkState* MoverFillWalkState(WalkAnimatorLink& walker, BlendGraphManagerInst* inst,
                                        PathWalkState& out) {
    if (inst == nullptr) {
        return nullptr;
    }
    const int32_t state = walker.GetState(inst);
    // True for states 7 and 8, that is from the moment a stop is scheduled.
    out.mbStopping = state >= kMoverStateStopScheduled;
    out.mbPastStartPhase = walker.IsPastStartPhase(inst);
    // Points at the caller's own storage, which must outlive the use of the result.
    return &out;
}

// A missing property set, a missing key and a stored false all read as false.
bool MoverReadAgentBool(PropertySet* props, uint64_t key) {
    const bool* value = props != nullptr ? props->GetKeyValue<bool>(Symbol(key), true) : nullptr;
    return value != nullptr && *value;
}

} // namespace

// --- Life ----------------------------------------------------------------------------------------

PathMover::PathMover() {
    // Linking at the front keeps the list ordered from newest to oldest, which UpdateAll relies on
    // for its order of visits.
    mpNextInList = sFirst;
    if (sFirst != nullptr) {
        sFirst->mpPrevInList = this;
    } else {
        sLast = this;
    }
    sFirst = this;
    ++sCount;
    // This value carries the direct mode's result: ApplyPathPosition writes the pose into it and
    // the mixer reads it. If AddValue refuses it, it still belongs to the constructor and is
    // deleted here.
    auto* value = new SingleValue<Transform>(Transform());
    value->mName = Symbol(kAgentTransformChannel);
    value->SetValueKind(kMoverValueKind);
    value->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
    if (AddValue(value)) {
        mpTransformValue = value;
    } else {
        delete value;
    }
}

PathMover::~PathMover() {
    // UpdateAll may be about to visit this mover. Stepping to the newer neighbour keeps the pass
    // going without touching freed memory.
    if (sUpdateNext == this) {
        sUpdateNext = mpPrevInList;
    }
    if (mpPrevInList != nullptr) {
        mpPrevInList->mpNextInList = mpNextInList;
    } else {
        sFirst = mpNextInList;
    }
    if (mpNextInList != nullptr) {
        mpNextInList->mpPrevInList = mpPrevInList;
    } else {
        sLast = mpPrevInList;
    }
    --sCount;
    // The walk animator was given a reference to this mover in SetAgent, so the mover has to
    // unregister before it is gone.
    if (WalkAnimatorLink* walker = GetWalkAnimator()) {
        walker->RemoveForwardAnimationListener(*this);
    }
    mFlags &= ~(ePathMoverFlag_StandingStart | ePathMoverFlag_TurnOnly);
    // The immediate form is needed here: in walking mode the other form may just ask the walk
    // animator to leave pathing and return with the path still held.
    SetPath(nullptr, (mFlags & ePathMoverFlag_Walking) != 0, true); // deletes the path
    if (mpForwardController) {
        mpForwardController->Kill();
        mpForwardController = nullptr;
    }
    mpController = nullptr;
}

MetaClassDescription* PathMover::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<PathMover>();
}

// The mover is kept as object data on the agent's node and so shares the node's life. The result
// is null without an agent or node; create decides whether a missing mover is made.
PathMover* PathMover::Get(Agent* agent, bool create) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<PathMover>(Symbol(), create);
}

// The scale applies just while the mover's controller is active in the mixer; otherwise the answer
// is 1. The lookup does not create a mover for a node that has none.
float PathMover::SpeedScaleOf(Node& node) {
    const PathMover* mover = node.GetObjData<PathMover>(Symbol(), false);
    if (mover != nullptr && mover->mpController &&
        (mover->mpController->mFlags & PlaybackController::eFlag_MixerActive) != 0) {
        return mover->mScale;
    }
    return 1.0f;
}

// Looked up through the agent on each call and not cached, so callers must test for null whenever
// the agent or its walk animator may be gone.
WalkAnimatorLink* PathMover::GetWalkAnimator() const {
    Agent* agent = mpAgent.Get();
    return agent != nullptr ? WalkAnimatorLink::Find(*agent) : nullptr;
}

PathTo* PathMover::GetPathTo() const {
    return PathTo::Find(mpAgent.Get());
}

void PathMover::SetAgent(Agent* agent) {
    if (agent == mpAgent.Get()) {
        return;
    }
    // GetWalkAnimator goes through mpAgent, so the old listener must be removed before mpAgent
    // changes; afterwards the old animator could no longer be found.
    if (WalkAnimatorLink* old = GetWalkAnimator()) {
        old->RemoveForwardAnimationListener(*this);
    }
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    if (AnimationManager* manager = AnimationManager::Get(agent, true)) {
        manager->SetAgent(agent);
    }
    if (WalkAnimatorLink* walker = GetWalkAnimator()) {
        // Takes over the animation the walker has now. The listener registered next covers
        // changes.
        SetForwardAnimation(walker->GetForwardAnimation());
        walker->AddForwardAnimationListener(*this);
    }
}

// --- Queries -------------------------------------------------------------------------------------

bool PathMover::IsPathing() const {
    // Tells whether the move's controller is active in the mixer, which is not the same as holding
    // a path: a path can be held while the controller is inactive.
    return mpController && (mpController->mFlags & PlaybackController::eFlag_MixerActive) != 0;
}

// Can be negative, since the distance may run past the end: 10.4 walked on a path of length 10
// gives -0.4. Without a path it is 0.
float PathMover::GetDistanceRemaining() const {
    return mpPath != nullptr ? mpPath->GetLength() - mDistanceAlongPath : 0.0f;
}

// --- Starting a move -----------------------------------------------------------------------------

Ptr<PlaybackController> PathMover::GoTo(const Vector3& goal, const HandleBase& chore,
                                        const PathObstacle* obstacles, int32_t obstacleCount,
                                        const Quaternion& endRotation) {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode) {
        return Ptr<PlaybackController>();
    }
    PathRequest request;
    // The requested and the actual ends start out equal. ApplyChoreDestination may later move
    // mEnd, while mRequestedEnd keeps the goal the caller named.
    request.mStart = request.mRequestedStart = agent->GetWorldPosition();
    request.mEnd = request.mRequestedEnd = goal;
    for (int32_t i = 0; i < obstacleCount; ++i) {
        request.mObstacles.Push(obstacles[i]);
    }
    // An identity end rotation means that no facing is asked for at the goal.
    request.mFlags = MoverIsIdentity(endRotation) ? 0 : PathRequest::eFlag_UseEndRotation;
    request.mpAgent = agent;
    request.mEndRotation = endRotation;
    request.mhChore = Handle<Chore>(chore);
    if (request.mhChore.EnsureLoaded()) {
        request.mFlags |= ePathMoverFlag_ChoreGoal;
    } else {
        request.mFlags &= ~static_cast<int32_t>(ePathMoverFlag_ChoreGoal);
    }
    // The request deletes a path it still owns when it goes.
    return MoveTo(request);
}

// Returns the controller of the new move, or an empty pointer when there is no agent, no walk
// boxes or no route, when pathing is disabled, or when a chore goal is too near to walk to. A
// direct move has already been ended by then, whereas a walking move keeps its path until
// TakeRequestPath replaces it.
Ptr<PlaybackController> PathMover::MoveTo(PathRequest& request) {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode) {
        return Ptr<PlaybackController>();
    }
    // Whether a move was under way when this one was asked for (a direct move is ended first).
    const bool hadPath = mpPath != nullptr;
    const bool wasDirect = (mFlags & ePathMoverFlag_Walking) == 0;
    // Ending a direct move kills its controller, whose end callbacks resume the scripts that
    // wait on it, at once: such a script may delete the agent, and with its node this mover.
    // Then nothing of either is touched again.
    const WeakPtr<Agent> alive(agent);
    // Returns at once when no path is held. Otherwise the old controller is killed before the new
    // route is looked for.
    if (wasDirect) {
        SetPath(nullptr, false, false);
        if (alive.Get() == nullptr) {
            return Ptr<PlaybackController>();
        }
    }

    Handle<WalkBoxes> hBoxes;
    WalkBoxes* boxes = MoverFindAgentWalkBoxes(*agent, &hBoxes);
    if (boxes == nullptr) {
        return Ptr<PlaybackController>();
    }

    auto* path = new WalkPath();
    // A request may be used again, so a path it still owns from an earlier call is deleted before
    // the pointer is overwritten.
    if (request.mbOwnsPath) {
        delete request.mpPath;
    }
    // The request owns the path until TakeRequestPath, so the early returns below need no cleanup
    // of their own.
    request.mpPath = path;
    request.mbOwnsPath = true;
    path->SetRequestedEnds(request.mRequestedStart, request.mRequestedEnd);
    path->SetEnds(request.mStart, request.mEnd);
    path->SetWalkBoxes(hBoxes);

    request.mRadius = 0.0f;
    bool refused = false;
    if (PathTo* pathTo = GetPathTo()) {
        refused = !pathTo->mEnablePathing;
        // With the preference switched on, the radius stays 0.
        if (!PreferenceBoundValues::Get().mPathMoverSwitch.Get()) {
            request.mRadius = pathTo->mRadius;
        }
        // Without a PathTo the limit from before stays in force. Both update modes compare the
        // distance walked with it.
        mMaxDistanceToTravel = pathTo->mMaxPathLength;
    }

    WalkAnimatorLink* walker = GetWalkAnimator();
    BlendGraphManagerInst* inst = nullptr;
    bool walking = false;
    // Walking mode needs a walk animator, the agent's own property set to true and an instance of
    // the pathing graph. If one of them is missing, the move falls back to direct mode.
    if (walker != nullptr && MoverReadAgentBool(agent->GetAgentProps(), kPathingGraphKey)) {
        inst = walker->GetModeGraph(kMoverModePathing);
        walking = inst != nullptr;
    }
    request.mpPathingInst = inst;
    if (walking) {
        request.mFlags |= PathRequest::eFlag_UsePathingGraph;
        // The stop phase is recorded here because UpdateWalking and BeginArrival later decide by
        // this flag whether to ask for a stop and wait for it to finish.
        if ((request.mFlags & PathRequest::eFlag_SingleAnimated) == 0 &&
            walker->HasPhase(inst, kMoverPhaseStop)) {
            request.mFlags |= ePathMoverFlag_HasStopPhase;
        } else {
            request.mFlags &= ~static_cast<int32_t>(ePathMoverFlag_HasStopPhase);
        }
    } else {
        request.mFlags &= ~static_cast<int32_t>(PathRequest::eFlag_UsePathingGraph);
    }
    if (!walking || walker->IsFreewalkGraphIdle()) {
        request.mFlags |= PathRequest::eFlag_AnimatedStart;
    } else {
        request.mFlags &= ~static_cast<int32_t>(PathRequest::eFlag_AnimatedStart);
    }
    request.mFlags |= PathRequest::eFlag_NearestIfUnreachable;

    ApplyChoreDestination(request, *boxes);
    // The chore may have moved request.mEnd, so the ends are set a second time before the route is
    // searched.
    path->SetRequestedEnds(request.mRequestedStart, request.mRequestedEnd);
    path->SetEnds(request.mStart, request.mEnd);

    if (walking && (request.mFlags & PathRequest::eFlag_SingleAnimated) == 0) {
        // Result 1 marks a short move, 2 gives up on a chore goal that is too near to walk to, and
        // 0 and 4 leave the request as it is.
        switch (ChooseStart(request)) {
        case 1: {
            // A graph counts as walking when it has an instance whose state is neither inactive
            // nor stopping. A stop that is merely scheduled, state 7, still counts as walking.
            auto isWalking = [walker](int32_t mode) {
                if (!walker->HasModeGraph(mode)) {
                    return false;
                }
                BlendGraphManagerInst* modeInst = walker->GetModeGraph(mode);
                if (modeInst == nullptr) {
                    return false;
                }
                const int32_t state = walker->GetState(modeInst);
                return state != kMoverStateInactive && state != kMoverStateStopping;
            };
            if (isWalking(kMoverModeFreeWalk) || isWalking(kMoverModeStrafe)) {
                // Measured from the agent's present pose. While the Arriving flag is set,
                // UpdateWalking hands these amounts out in shares per step.
                mArrivalDistance = MoverHorizontalDistance(agent->GetWorldPosition(), request.mEnd);
                mArrivalTurn =
                    MoverWrapAngle(MoverYawOf(request.mEndRotation) - MoverYawOf(agent->GetWorldRotation()));
            } else {
                request.mFlags |= PathRequest::eFlag_SingleAnimated;
            }
            request.mFlags |= PathRequest::eFlag_SingleCurved;
            break;
        }
        case 2:
            return Ptr<PlaybackController>();
        default:
            break;
        }
    }

    if (refused) {
        return Ptr<PlaybackController>();
    }
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones.
    if (!boxes->FindPath(request) || !(path->GetLength() > 0.0f)) {
        return Ptr<PlaybackController>();
    }
    // The path ends where its route ends: after a fallback to the nearest reachable point that
    // is not the goal asked for, and the agent must neither be placed on nor told it reached
    // a goal it cannot get to.
    path->SetEnds(path->mStart, path->GetSegment(path->GetNumSegments() - 1)->GetEnd());

    if (!walking) {
        // Ending the move this one replaces ran its end callbacks, and a waiting script they
        // resumed may have started a move of its own here: end it too, or its controller would
        // play on unreferenced and its script would wait for ever.
        while (wasDirect && mpController && (mFlags & ePathMoverFlag_Walking) == 0) {
            // Taken out of the member before Kill, so that a callback finds no controller there.
            // If it starts another direct move, the member is filled again and the loop sees it.
            Ptr<PlaybackController> left = std::move(mpController);
            left->Kill();
            if (alive.Get() == nullptr) {
                return Ptr<PlaybackController>();
            }
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        mpController = controller;
        String name = agent->mName;
        name += kControllerSuffix;
        controller->mName = Symbol(name);
        controller->SetScene(agent->mpScene.Get());
        controller->mFlags |= PlaybackController::eFlag_Drift;
        controller->SetPriority(GetForwardPriority());
        if (AnimationManager* manager = AnimationManager::Get(agent, true)) {
            manager->SetAgent(agent);
            // The mover is itself an animation: the manager mixes its transform value onto the
            // agent through this controller.
            manager->AddAnimation(controller, this, 0xFFFFFFFFu, HandleBase());
        }
        mFlags = (mFlags & ~ePathMoverFlag_TurnOnly) |
                 (static_cast<uint32_t>(request.mFlags) & ePathMoverFlag_TurnOnly);
        TakeRequestPath(request);
        // Fills in the pose before Play, so that the mixer does not read the transform left from
        // an earlier move.
        ApplyPathPosition();
        // The clock carries no information here, because the pose depends on mDistanceAlongPath. A
        // loop of length 1 just keeps the controller alive until SetPath ends it.
        controller->SetLength(1.0f);
        controller->mFlags |= PlaybackController::eFlag_Looping;
        controller->Play();
        // A move that replaces another takes a step at once instead of waiting for the next
        // update. That step can end the move and run callbacks, so the local pointer is returned
        // and the member is not read again.
        if (hadPath) {
            Update();
        }
        return controller;
    }

    // Copied before TakeRequestPath because SetPath reads the TurnOnly and StandingStart flags to
    // choose how the pathing graph starts.
    const uint32_t copied =
        ePathMoverFlag_TurnOnly | ePathMoverFlag_HasStopPhase | ePathMoverFlag_StandingStart;
    mFlags = (mFlags & ~copied) | (static_cast<uint32_t>(request.mFlags) & copied);
    TakeRequestPath(request);
    // Set after the path is taken, since SetPath looks at the previous controller to tell whether
    // pathing is already playing. This controller comes from the walk animator and is used again
    // by later moves.
    mpController = walker->GetPathingController();
    return mpController;
}

void PathMover::TakeRequestPath(PathRequest& request) {
    // The request and the mover use the same bit positions for these flags, so a mask is enough to
    // carry them over. Renumbering them on one side would break the copy.
    const uint32_t copied =
        ePathMoverFlag_Walking | ePathMoverFlag_TurnOnly | ePathMoverFlag_Arriving | ePathMoverFlag_ChoreGoal;
    mFlags = (mFlags & ~copied) | (static_cast<uint32_t>(request.mFlags) & copied);
    WalkPath* path = request.mpPath;
    // Ownership passes to the mover here. With the mark left set, the request would delete the
    // path while the mover still used it.
    request.mbOwnsPath = false;
    SetPath(path, (request.mFlags & PathRequest::eFlag_UsePathingGraph) != 0, false);
}

// Decides whether there is room for a walking start. The answer is 0 when something needed is
// missing, 4 for an ordinary walk, 1 for a goal too near for one, and 2 for the same case with a
// chore goal.
int32_t PathMover::ChooseStart(PathRequest& request) {
    WalkAnimatorLink* walker = GetWalkAnimator();
    Agent* agent = mpAgent.Get();
    BlendGraphManagerInst* inst = request.mpPathingInst;
    if (walker == nullptr || inst == nullptr || agent == nullptr) {
        return 0;
    }
    // A graph that is already running needs no start, and one without a turning phase has no short
    // form to offer.
    if (walker->GetState(inst) != kMoverStateInactive || !walker->HasPhase(inst, kMoverPhaseTurnToFace)) {
        return 4;
    }
    const bool choreGoal = (request.mFlags & ePathMoverFlag_ChoreGoal) != 0;
    const float distance = MoverHorizontalDistance(request.mStart, request.mEnd);
    if (distance < walker->GetArriveDistance()) {
        return choreGoal ? 2 : 1;
    }
    // The facing is the agent's forward axis, +z, turned by its rotation and flattened. Facing (0,
    // 0, 1) with the goal towards (1, 0, 0) gives a dot product of 0 and an angle of 90 degrees;
    // left and right are not told apart.
    const Vector3 facing =
        MoverFlatDirection(Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), agent->GetWorldRotation()));
    const Vector3 toGoal = MoverFlatDirection(request.mEnd - request.mStart);
    float dot = Vector3::Dot(facing, toGoal);
    // Rounding can put the dot product slightly outside -1 to 1, where acos returns NaN.
    dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    const float angle = std::acos(dot) * kDegreesPerRadian;
    Map<int32_t, WindowTrackingData> windows;
    walker->GetStartWindows(inst, kMoverPhaseStart, angle, windows);
    // Finds the smallest second value among the start windows for this angle. With 1.2 and 0.8, a
    // distance of 1.0 allows a normal start and 0.5 does not. With no windows the initial value
    // stands, so distances below 1000000 count as short.
    float smallest = 1000000.0f;
    for (const auto& entry : windows) {
        if (entry.second.mFloats[1] < smallest) {
            smallest = entry.second.mFloats[1];
        }
    }
    if (distance >= smallest) {
        return 4;
    }
    return choreGoal ? 2 : 1;
}

// Moves the goal to where the chore's blocking resource puts this agent. When a part is absent or
// does not fit, it returns with the request unchanged, and the caller's goal stands.
void PathMover::ApplyChoreDestination(PathRequest& request, WalkBoxes& boxes) {
    Agent* agent = mpAgent.Get();
    Chore* chore = agent != nullptr && request.mhChore.EnsureLoaded() ? request.mhChore.GetObject() : nullptr;
    if (chore == nullptr) {
        return;
    }
    ChoreAgent* choreAgent = chore->GetAgent(chore->FindAgentIndex(agent->mNameSymbol));
    ChoreResource* blocking = choreAgent != nullptr ? choreAgent->GetBlockingResource(false) : nullptr;
    if (blocking == nullptr) {
        return;
    }
    AnimationValueInterfaceBase* contributionValue = blocking->FindControlValue(Symbol("contribution"), 0);
    AnimationValueInterfaceBase* transformValue =
        blocking->FindControlValue(Symbol(kAgentTransformChannel), 0);
    // The exact type checks are what make the static casts below valid. Values of another kind,
    // such as constant ones, give no goal.
    if (contributionValue == nullptr || transformValue == nullptr ||
        contributionValue->GetObjectMetaClassDescription() !=
            GetMetaClassDescription<KeyframedValue<float>>() ||
        transformValue->GetObjectMetaClassDescription() !=
            GetMetaClassDescription<KeyframedValue<Transform>>()) {
        return;
    }
    auto* contribution = static_cast<KeyframedValue<float>*>(contributionValue);
    auto* transform = static_cast<KeyframedValue<Transform>*>(transformValue);
    const int32_t keyCount = transform->mSamples.GetSize();
    if (keyCount < 1) {
        return;
    }
    // With this flag, a first key within 1e-6 of time 0 is passed over. Keys at 0.0 and 0.5 yield
    // the one at 0.5, and a lone key at 0 yields no goal.
    int32_t key = 0;
    if ((blocking->mFlags.mFlags & ChoreResource::kFlag_StartFromAgentTransform) != 0 &&
        std::fabs(transform->mSamples[0].mTime) <= 1e-6f) {
        if (keyCount < 2) {
            return;
        }
        key = 1;
    }
    const auto& sample = transform->mSamples[key];
    ComputedValue<float> weight;
    const float full = 1.0f;
    contribution->ComputeValue(&weight, nullptr, sample.mTime, &full);
    // A key at which the resource contributes nothing does not place the agent, so it is no goal.
    // The negated test also rejects NaN.
    if (!(weight.mValue > 0.0f) || sample.mTime < 0.0f) {
        return;
    }
    Vector3 clamped;
    // The goal has to lie on the walk boxes for a route to end there. If no such point is found,
    // neither the end nor its rotation is changed.
    if (boxes.GetPosOnWalkBoxes(sample.mValue.mTrans, 0.0f, &clamped, false, WalkBoxes::kNoHeightLimit)) {
        request.mEnd = clamped;
        request.mEndRotation = sample.mValue.mRot;
        request.mFlags |= PathRequest::eFlag_UseEndRotation;
    }
}

// --- Paths ---------------------------------------------------------------------------------------

void PathMover::Stop(bool immediately) {
    // In direct mode the move ends here, whatever the argument. In walking mode with a walk
    // animator, a stop that is not immediate just begins the hand-over, and UpdateWalking gives up
    // the path later.
    mFlags &= ~ePathMoverFlag_TurnOnly;
    SetPath(nullptr, (mFlags & ePathMoverFlag_Walking) != 0, immediately);
}

// Takes ownership of path, or ends the move when it is null. With a walk animator, a walking stop
// that is not immediate returns early and keeps the current path. When a move really ends, the
// callbacks come last.
void PathMover::SetPath(WalkPath* path, bool walking, bool immediately) {
    // This covers null on null as well, so ending a move that has already ended runs no callbacks
    // a second time.
    if (path == mpPath) {
        return;
    }
    if (walking) {
        // These flags mark things done once per move. Clearing them lets the next path send its
        // own turn angles and its own stop request.
        mFlags = (mFlags & ~(ePathMoverFlag_StartTurnSent | ePathMoverFlag_StopTurnSent |
                             ePathMoverFlag_StopRequested)) |
                 ePathMoverFlag_Walking;
    } else {
        mFlags &= ~(ePathMoverFlag_Walking | ePathMoverFlag_StartTurnSent | ePathMoverFlag_StopTurnSent |
                    ePathMoverFlag_StopRequested);
    }
    Agent* agent = mpAgent.Get();
    WalkAnimatorLink* walker = GetWalkAnimator();
    if (walking && !immediately && walker != nullptr) {
        if (path == nullptr) {
            // A stop: the walk animator leaves pathing; the path is given up once it has begun
            // to hand over (UpdateWalking).
            if ((mFlags & ePathMoverFlag_Leaving) == 0) {
                // The flag keeps repeated stops from asking again, and it tells UpdateWalking to
                // drop the path once the transition is under way. The target is strafing over the
                // shoulder if that graph exists, idle if there is no free-walk graph, and free
                // walking otherwise.
                mFlags |= ePathMoverFlag_Leaving;
                if (walker->IsOverTheShoulder() && walker->HasModeGraph(kMoverModeStrafe)) {
                    if (walker->CanBeginToStrafe()) {
                        walker->BeginToStrafe(kMoverModePathing);
                    } else {
                        walker->RequestStrafeStart(kMoverModePathing);
                    }
                } else if (!walker->HasModeGraph(kMoverModeFreeWalk)) {
                    walker->BeginPathingToIdle(kMoverModePathing);
                } else if (walker->CanBeginToFreewalk()) {
                    walker->BeginToFreewalk(kMoverModePathing);
                } else {
                    walker->RequestStart(kMoverModePathing);
                }
            }
            return;
        }
        PlaybackController* pathing = walker->GetPathingController();
        // A controller that is missing, inactive or without contribution means that the pathing
        // graph is not moving the agent yet, so it has to be brought in. If it is already playing,
        // looping it is enough to go on along the new path.
        const bool controllerIdle = !mpController ||
                                    (mpController->mFlags & PlaybackController::eFlag_MixerActive) == 0 ||
                                    !(mpController->mEffectiveContribution > 0.0f);
        if (controllerIdle) {
            const int32_t mode = walker->IsOverTheShoulder() ? kMoverModeStrafe : kMoverModeFreeWalk;
            if (!walker->CanBeginToPathing()) {
                walker->RequestPathStart(mode);
                if ((mFlags & ePathMoverFlag_TurnOnly) != 0) {
                    walker->TurnPathingGraphToFace();
                } else {
                    walker->LoopPathingGraph();
                }
            } else {
                if (pathing != nullptr) {
                    pathing->Play();
                }
                // With Leaving set, a new path has come while a stop was still pending. The
                // pending stop is cancelled instead of starting the blend into pathing again.
                if ((mFlags & ePathMoverFlag_Leaving) == 0) {
                    walker->BeginToPathing(mode);
                    if ((mFlags & ePathMoverFlag_TurnOnly) != 0) {
                        walker->TurnPathingGraphToFace();
                    } else if ((mFlags & ePathMoverFlag_StandingStart) != 0) {
                        walker->StartPathingGraph();
                    } else {
                        walker->LoopPathingGraph();
                    }
                } else {
                    mFlags &= ~ePathMoverFlag_Leaving;
                    walker->ClearModeFlags();
                }
            }
        } else {
            walker->LoopPathingGraph();
        }
    }

    if (mpPath != nullptr) {
        // Must run before mDistanceAlongPath is reset below. Replaced paths count as well as
        // finished ones: 3.5 on this path with 10 already in PathTo stores 13.5.
        if (mDistanceAlongPath > 0.0f && agent != nullptr) {
            if (PathTo* pathTo = GetPathTo()) {
                if (PropertySet* props = agent->GetAgentProps()) {
                    props->SetKeyValue<float>(Symbol(kDistanceTraveledKey),
                                              mDistanceAlongPath + pathTo->mDistanceTraveled);
                }
            }
        }
        delete mpPath;
        mpPath = nullptr;
        // In walking mode the controller is left alone here, because the same one goes on to drive
        // the next path.
        if (!walking && mpController) {
            mpController->Stop();
        }
    }
    mpPath = path;

    if (path != nullptr) {
        mDistanceAlongPath = 0.0f;
        mCurrentSegment = 0;
        // The walking mode measures progress from mPrevPos, so a stale position would count the
        // gap between two moves as distance walked.
        mPrevPos = agent != nullptr && agent->mpNode ? agent->GetWorldPosition() : Vector3();
        // UpdateWalking does not steer while a change from pathing to idle is under way, so one
        // left from the last move is ended.
        if (walker != nullptr) {
            walker->EndPathingToIdle();
        }
        if (mpController) {
            mpController->Play();
        }
        return;
    }

    // No path: the controller is let go of; held here until the end of this step, since its
    // callbacks may start another move on this mover.
    Ptr<PlaybackController> controller = mpController;
    // Cleared before the callbacks, so that a move started by one of them can store its own
    // controller without having it overwritten here.
    mpController = nullptr;
    if (!walking) {
        if (controller) {
            controller->Kill();
        }
        return;
    }
    mFlags &= ~ePathMoverFlag_Leaving;
    // The walk animator hands over before the end callbacks run, and nothing of the mover is
    // touched after them: a callback (a waiting script resumed at once) may start the next move
    // on this mover, whose hand-over to pathing must stand, or destroy the agent and its mover.
    if (walker != nullptr) {
        // When the graph has a stop phase and the goal is not a chore's, just the blend into
        // pathing is closed. Otherwise the open transitions are ended first, and then one out of
        // pathing is begun by the same choice of target as for a requested stop.
        if ((mFlags & ePathMoverFlag_ChoreGoal) == 0 && (mFlags & ePathMoverFlag_HasStopPhase) != 0) {
            walker->EndToPathing();
        } else {
            walker->EndToPathing();
            walker->EndToFreewalk();
            walker->EndToStrafe();
            walker->EndPathingToIdle();
            if (walker->IsOverTheShoulder() && walker->GetModeGraph(kMoverModeStrafe) != nullptr) {
                walker->BeginToStrafe(kMoverModePathing);
            } else if (walker->GetModeGraph(kMoverModeFreeWalk) == nullptr) {
                walker->BeginPathingToIdle(kMoverModePathing);
            } else {
                walker->BeginToFreewalk(kMoverModePathing);
            }
        }
    }
    if (controller) {
        // The walk animator's controller is played again for later moves, so its callbacks are run
        // without killing it.
        controller->CallEndCallbacks();
    }
}

// --- Forward animation ---------------------------------------------------------------------------

void PathMover::SetForwardAnimation(Animation* animation) {
    // Setting the same animation again returns here and does not restart it.
    if (animation == mpForwardAnimation) {
        return;
    }
    if (mpForwardController) {
        mpForwardController->Kill();
        mpForwardController = nullptr;
    }
    // The value was found in the old animation, so it must not be kept once that animation is
    // replaced.
    mpForwardValue = nullptr;
    mpForwardAnimation = animation;
    if (animation == nullptr) {
        return;
    }
    Agent* agent = mpAgent.Get();
    Ptr<PlaybackController> controller(new PlaybackController());
    mpForwardController = controller;
    String name = agent != nullptr ? agent->mName : String();
    name += kForwardControllerSuffix;
    controller->mName = Symbol(name);
    controller->mFlags |= PlaybackController::eFlag_Looping;
    controller->SetLength(animation->mLength);
    controller->Play();
    controller->SetScene(agent != nullptr ? agent->mpScene.Get() : nullptr);
    // The motion channel is preferred. The transform channel is the fallback and is marked by a
    // controller flag. With neither, the value stays null and UpdateDirect moves at one unit per
    // second times the scene's time scale.
    mpForwardValue = animation->FindValue(Symbol(kAgentMotionChannel), nullptr, 0, 0);
    if (mpForwardValue == nullptr) {
        mpForwardValue = animation->FindValue(Symbol(kAgentTransformChannel), nullptr, 0, 0);
        if (mpForwardValue != nullptr) {
            controller->mFlags |= PlaybackController::eControllerFlag_MoverVelocity;
        }
    }
}

// --- Per-frame update ----------------------------------------------------------------------------

void PathMover::UpdateAll() {
    const float step = GameEngine::GetFrameDelta() * GameEngine::GetTimeScale();
    // Oldest first. A mover's update may end its move, and the end callbacks resume waiting
    // scripts at once, which may destroy any agent and its mover: the next mover to visit is
    // kept where a destructor can move it on (sUpdateNext).
    PathMover* const outerNext = sUpdateNext;
    for (PathMover* mover = sLast; mover != nullptr; mover = sUpdateNext) {
        // Read before the update, since mover may no longer exist afterwards. A mover created
        // during the pass is linked in at the front and still gets its turn, unless the newest one
        // is being updated, for which the next is already null.
        sUpdateNext = mover->mpPrevInList;
        mover->UpdateBy(step);
    }
    // A callback may run another pass inside this one. Restoring the saved value lets the outer
    // pass go on where it was.
    sUpdateNext = outerNext;
}

void PathMover::Update() {
    UpdateBy(GameEngine::GetFrameDelta() * GameEngine::GetTimeScale());
}

void PathMover::UpdateBy(float step) {
    if (mpPath == nullptr) {
        return;
    }
    if ((mFlags & ePathMoverFlag_Walking) != 0) {
        UpdateWalking(step);
    } else {
        UpdateDirect(step);
    }
}

Transform PathMover::SampleForwardValue(AnimationValueInterfaceBase* value, const Transform& base,
                                        PlaybackController* controller) {
    // Without an active controller the base comes back unchanged, so UpdateDirect reads its speed
    // from a default transform.
    if (value == nullptr || controller == nullptr ||
        (controller->mFlags & PlaybackController::eFlag_MixerActive) == 0) {
        return base;
    }
    // The value at the controller's time, applied to the base weighted by the controller's
    // effective contribution c; then the additive part: its translation turned by the result.
    ComputedValue<Transform> computed;
    const float full = 1.0f;
    value->ComputeValue(&computed, controller, controller->mCurrentTime, &full);
    const float c = controller->mEffectiveContribution;
    Transform result;
    result.mRot = Quaternion::Slerp(base.mRot, computed.mValue.mRot, computed.mRotationContribution * c) *
                  computed.mAdditiveValue.mRot;
    // With c = 0.5, a translation contribution of 1, a base z of 0 and a sampled z of 2, the
    // result is 1. An additive z of 0.5 under no rotation then makes it 1.5.
    result.mTrans =
        base.mTrans + (computed.mValue.mTrans - base.mTrans) * (computed.mTranslationContribution * c);
    result.mTrans = result.mTrans + Vector3::RotateByQuaternion(computed.mAdditiveValue.mTrans, result.mRot);
    return result;
}

void PathMover::UpdateDirect(float step) {
    if (mpPath == nullptr) {
        return;
    }
    // Tested before moving, so the last position is shown until the next update. On a path of
    // length 4, a step from 3.9 to 4.1 is still applied, and the following update ends the move.
    // Nothing of the mover may be touched after SetPath here.
    if (mDistanceAlongPath >= mpPath->GetLength() || mDistanceAlongPath >= mMaxDistanceToTravel) {
        mFlags &= ~ePathMoverFlag_TurnOnly;
        SetPath(nullptr, false, false);
        return;
    }
    Agent* agent = mpAgent.Get();
    if (mpForwardValue != nullptr && mpForwardController) {
        // Advances the forward animation by this step before it is sampled, so the speed follows
        // the walk cycle.
        mpForwardController->SetTime(mpForwardController->mTime + step);
        WalkAnimatorLink* walker = GetWalkAnimator();
        // The controller is held just while it is sampled; the release after it has to stay paired
        // with this call.
        if (walker != nullptr) {
            walker->HoldForwardController(true);
        }
        // An inactive scene makes the scale 0, so the agent stands still but keeps its path.
        float timeScale = mpController ? mpController->mTimeScale : 1.0f;
        if (mpController) {
            if (Scene* scene = mpController->GetScene()) {
                timeScale *= scene->IsActive() ? scene->GetTimeScale() : 0.0f;
            }
        }
        // The z translation of the sampled value is read as a forward speed, not as a position.
        mSpeed =
            SampleForwardValue(mpForwardValue, Transform(), mpForwardController.Get()).mTrans.z * timeScale;
        if (walker != nullptr) {
            walker->HoldForwardController(false);
        }
    } else if (agent == nullptr) {
        mSpeed = 1.0f;
    } else {
        Scene* scene = agent->mpScene.Get();
        mSpeed = scene != nullptr && scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    }
    // A speed of 1.5, a step of 0.02 and a scale of 2 add 0.06.
    float distance = mDistanceAlongPath + mSpeed * step * mScale;
    if (distance > mMaxDistanceToTravel) {
        distance = mMaxDistanceToTravel;
    }
    // Catches NaN as well as negative distances and puts the agent back at the start of the path.
    if (!(distance >= 0.0f)) {
        distance = 0.0f;
    }
    mDistanceAlongPath = distance;
    ApplyPathPosition();
}

void PathMover::ApplyPathPosition() {
    if (mpPath == nullptr || mpTransformValue == nullptr) {
        return;
    }
    const Vector3 here = mpPath->GetPosAtDistance(mDistanceAlongPath);
    const Vector3 ahead = mpPath->GetPosAtDistance(mDistanceAlongPath + kMoverFacingProbe);
    // Normalised, a near-zero direction stays as it is and so keeps the current facing.
    const Vector3 direction = MoverFlatDirection(ahead - here);
    if (direction.LengthSquared() > kMoverFacingProbe * kMoverFacingProbe) {
        mTargetRotation.SetDirection(direction);
    }
    Quaternion rotation = mTargetRotation;
    Agent* agent = mpAgent.Get();
    if (agent != nullptr && agent->mpNode) {
        WalkAnimatorLink* walker = GetWalkAnimator();
        const float rate = walker != nullptr ? walker->GetPathTurnRate() : kMoverDefaultPathTurnRate;
        // Uses the plain frame time, so turning is not affected by the time scale. A rate of 12.5
        // at 0.02 s gives t = 0.25: of a 90 degree turn, 67.5 degrees are left after one frame.
        // The limit of 1 keeps a long frame from turning past the target.
        float t = rate * GameEngine::GetFrameDelta();
        t = t < 1.0f ? t : 1.0f;
        rotation = Quaternion::Slerp(agent->GetWorldRotation(), mTargetRotation, t);
    }
    mpTransformValue->mValue.mRot = rotation;
    mpTransformValue->mValue.mTrans = here;
}

// --- Walking mode --------------------------------------------------------------------------------

void PathMover::UpdateWalking(float step) {
    // The locomotion graph moves the agent here; this method sets the turns and displacements it
    // is to add, and follows how far the agent has come. Tests that end the move return straight
    // after SetPath, because the callbacks may have destroyed the mover.
    WalkAnimatorLink* walker = GetWalkAnimator();
    Agent* agent = mpAgent.Get();
    if (walker == nullptr || agent == nullptr || !agent->mpNode || mpPath == nullptr || step == 0.0f ||
        std::isnan(step)) {
        return;
    }
    // While the walk animator is changing to another mode, there is nothing to steer. If the
    // change was asked for by a stop, this is the moment the path is given up, in the immediate
    // form so that no second hand-over is requested.
    if (walker->IsPathingToIdle() || walker->IsToStrafe() || walker->IsToFreewalk() ||
        !walker->ShouldUpdateMode(kMoverModePathing)) {
        if ((mFlags & ePathMoverFlag_Leaving) != 0) {
            mFlags &= ~ePathMoverFlag_TurnOnly;
            SetPath(nullptr, true, true);
        }
        return;
    }
    if (mpController && (mpController->mFlags & PlaybackController::eFlag_MixerActive) == 0) {
        mpController->Play();
    }
    BlendGraphManagerInst* inst = walker->GetModeGraph(kMoverModePathing);
    PathWalkState walkState;
    // Called for the segment index it leaves in mCurrentSegment; the returned position is not
    // used.
    mpPath->GetPosAtDistanceWithIndex(mDistanceAlongPath, mCurrentSegment,
                                      MoverFillWalkState(*walker, inst, walkState));
    const int32_t kind = mpPath->GetSegmentKind(mCurrentSegment);
    // The step scaled by the mode's move speed. The turning and arrival shares below are based on
    // it, so they speed up and slow down with the movement.
    const float s = walker->GetMoveSpeed(kMoverModePathing) * step;

    // The turns of the animation-driven start and stop segments, in degrees.
    PropertySet* props = agent->GetAgentProps();
    bool checkStop = true;
    if ((mFlags & ePathMoverFlag_StartTurnSent) == 0 && mCurrentSegment == 0) {
        if (kind == WalkPath::eSegmentAnimationDriven) {
            checkStop = false;
            const auto* first = static_cast<const AnimationDrivenPathSegment*>(mpPath->GetSegment(0));
            if (props != nullptr) {
                props->SetKeyValue<float>(Symbol(kTurnAngleKey),
                                          MoverWrapAngle(first->mTurnAngle) * kDegreesPerRadian);
            }
            mFlags |= ePathMoverFlag_StartTurnSent;
        }
    }
    // Both turns go through the same property. The stop's angle is therefore held back until the
    // agent is off the animation-driven start segment, or it would replace the start's angle too
    // early.
    if (checkStop && kind != WalkPath::eSegmentAnimationDriven &&
        (mFlags & ePathMoverFlag_StopTurnSent) == 0) {
        const int32_t last = mpPath->GetNumSegments() - 1;
        if (last >= 0 && mpPath->GetSegmentKind(last) == WalkPath::eSegmentAnimationDriven) {
            const auto* stop = static_cast<const AnimationDrivenPathSegment*>(mpPath->GetSegment(last));
            if (props != nullptr) {
                props->SetKeyValue<float>(Symbol(kTurnAngleKey), stop->mTurnAngle * kDegreesPerRadian);
            }
            mFlags |= ePathMoverFlag_StopTurnSent;
        }
    }

    // A missing instance counts as one that has not passed its start phase.
    const bool pastStart = inst != nullptr && walker->IsPastStartPhase(inst);
    // During the start phase the path does not steer the agent, and while arriving the code below
    // sets its own turn. Clearing removes the rotation left from the last update.
    if (!pastStart || (mFlags & ePathMoverFlag_Arriving) != 0) {
        walker->ClearPendingRotation();
    } else {
        SteerTowardPath(s);
    }

    const Vector3 end = mpPath->mEnd;
    if ((mFlags & ePathMoverFlag_Arriving) != 0) {
        const Vector3 position = agent->GetWorldPosition();
        if ((mFlags & ePathMoverFlag_TurnOnly) == 0) {
            // f is the share of the arrival covered in this step. With s = 0.02 and an arrive time
            // of 0.4 it is 0.05, so an arrival distance of 0.3 moves 0.015 per step. The turn uses
            // the same share, which keeps the two together.
            const float f = s / walker->GetArriveTime();
            const float stepDistance = f * mArrivalDistance;
            const float remaining = MoverHorizontalDistance(position, end);
            if (stepDistance < remaining - kMoverDistanceTolerance) {
                walker->SetPendingDisplacement(MoverFlatDirection(end - position) * stepDistance);
                Quaternion turn;
                turn.SetEuler(0.0f, f * mArrivalTurn, 0.0f);
                walker->SetPendingRotation(turn);
            } else {
                // This step would reach or pass the end, so the agent is put there exactly.
                // Pending motion is cleared first, or it would be added on top of the placement.
                walker->ClearPendingDisplacement();
                walker->ClearPendingRotation();
                PlaceAtEnd();
            }
        } else if (inst != nullptr && walker->GetState(inst) == kMoverStateTurningToFace) {
            // For a turn in place, the displacement is tied to a time window of the turning
            // animation. The tiny default window makes the whole rest be covered in one step.
            float windowStart = 0.0f;
            float windowEnd = 0.001f;
            float time = 0.0f;
            if (!walker->GetMoveWindow(inst, windowStart, windowEnd, time)) {
                windowStart = 0.0f;
                windowEnd = 0.001f;
                time = 0.0f;
            }
            if (windowStart <= time) {
                Vector3 v = end - position;
                // Spreads what is left over the time left in the window: with 0.3 to go, 0.2
                // remaining and s = 0.02, this step covers 0.03. Once the window has run out, the
                // full remainder is applied.
                if (windowEnd - time - kMoverDistanceTolerance > 0.0f) {
                    v = v * (s / (windowEnd - time));
                }
                walker->SetPendingDisplacement(v);
            }
        }
    }

    float distance = MoverHorizontalDistance(agent->GetWorldPosition(), end);
    if ((mFlags & ePathMoverFlag_Arriving) == 0 && distance < walker->GetArriveDistance()) {
        // A chore goal has no arrival phase: the path is dropped as soon as the agent is within
        // the arrive distance, without placing or turning it.
        if ((mFlags & ePathMoverFlag_ChoreGoal) != 0) {
            mFlags &= ~(ePathMoverFlag_TurnOnly | ePathMoverFlag_Arriving | ePathMoverFlag_StopRequested);
            SetPath(nullptr, true, true);
            return;
        }
        BeginArrival(distance, inst);
    }

    if (inst != nullptr) {
        // The finished turn may leave a small error, so the agent is set on the exact end pose
        // before the path is deleted, since PlaceAtEnd reads that path.
        if ((mFlags & ePathMoverFlag_TurnOnly) != 0 && walker->IsTurnDone(inst)) {
            PlaceAtEnd();
            mFlags &= ~(ePathMoverFlag_TurnOnly | ePathMoverFlag_Arriving | ePathMoverFlag_StopRequested);
            SetPath(nullptr, true, true);
            return;
        }
        const int32_t state = walker->GetState(inst);
        if ((mFlags & ePathMoverFlag_HasStopPhase) != 0 && state >= kMoverStateStopScheduled &&
            (walker->HasStopFinished(inst) || walker->IsStopDone(inst))) {
            mFlags &= ~(ePathMoverFlag_TurnOnly | ePathMoverFlag_Arriving | ePathMoverFlag_StopRequested);
            // Not immediate, unlike the other endings: the walk animator is asked to leave
            // pathing, and the path is dropped in a later update once that change is under way.
            SetPath(nullptr, true, false);
            return;
        }
        distance = MoverHorizontalDistance(agent->GetWorldPosition(), end);
        // Arrival is also forced when the travel limit is reached or the path is overrun by a
        // tenth, so an agent that misses the end does not walk on.
        if (mMaxDistanceToTravel <= mDistanceAlongPath) {
            BeginArrival(distance, inst);
        }
        if (mDistanceAlongPath > mpPath->GetLength() * kMoverOvershootFactor) {
            BeginArrival(distance, inst);
        }
        if ((mFlags & ePathMoverFlag_Arriving) == 0) {
            // mPrevPos still holds the last update's position. If 0.08 was covered since then and
            // just 0.06 remains, another such step would overshoot, so arrival begins now.
            const float moved = (mPrevPos - agent->GetWorldPosition()).Length();
            if (distance < kMoverNearEndDistance) {
                BeginArrival(distance, inst);
            }
            if (distance < moved) {
                BeginArrival(distance, inst);
            }
        }
        // Usually met once PlaceAtEnd has put the agent on the end. With a stop phase, the move
        // also waits until the stop has played out.
        if ((mFlags & ePathMoverFlag_Arriving) != 0 && std::fabs(distance) <= kMoverDistanceTolerance &&
            ((mFlags & ePathMoverFlag_HasStopPhase) == 0 || walker->IsStopDone(inst) ||
             walker->HasStopFinished(inst))) {
            mFlags &= ~(ePathMoverFlag_TurnOnly | ePathMoverFlag_Arriving | ePathMoverFlag_StopRequested);
            SetPath(nullptr, true, true);
            return;
        }
    }

    const Vector3 position = agent->GetWorldPosition();
    // During the animated start, progress is the change in straight distance from the segment's
    // start: 0.3 before and 0.5 now adds 0.2, and moving back subtracts. Elsewhere the horizontal
    // distance covered is added, whatever its direction.
    if (kind == WalkPath::eSegmentAnimationDriven && !pastStart) {
        const Vector3 start = mpPath->GetSegment(mCurrentSegment)->GetStart();
        mDistanceAlongPath += (start - position).Length() - (start - mPrevPos).Length();
    } else {
        mDistanceAlongPath += MoverHorizontalDistance(mPrevPos, position);
    }
    mPrevPos = position;
}

// The rotation that faces the point the agent would reach in lookAheadTime at its present speed.
// Aiming ahead rounds off corners. It is the identity when the walk animator, agent or path is
// missing.
Quaternion PathMover::GetLookAheadRotation(float lookAheadTime) {
    WalkAnimatorLink* walker = GetWalkAnimator();
    Agent* agent = mpAgent.Get();
    Quaternion result = Quaternion::Identity;
    if (walker == nullptr || agent == nullptr || mpPath == nullptr) {
        return result;
    }
    float speed = walker->GetWalkSpeed();
    // The run speed acts as a factor: a walk speed of 1.5 with a run factor of 2 looks 1.5 units
    // ahead in half a second.
    if (walker->IsRunning()) {
        speed *= walker->GetRunSpeed();
    }
    // A copy, so that looking ahead into a later segment does not move mCurrentSegment on.
    int32_t segment = mCurrentSegment;
    PathWalkState walkState;
    const Vector3 ahead = mpPath->GetPosAtDistanceWithIndex(
        mDistanceAlongPath + speed * lookAheadTime, segment,
        MoverFillWalkState(*walker, walker->GetModeGraph(kMoverModePathing), walkState));
    const Vector3 position = agent->GetWorldPosition();
    Vector3 direction;
    // With the look-ahead point practically at the agent, as near the end of the path, no
    // direction can be taken from it, so the end direction of the current segment is used. The
    // limit is a squared length and stands for 1e-6 units.
    if ((ahead - position).LengthSquared() >= 1e-12f) {
        direction = MoverFlatDirection(ahead - position);
    } else if (mCurrentSegment >= 0 && mCurrentSegment < mpPath->GetNumSegments()) {
        direction = mpPath->GetSegment(mCurrentSegment)->GetEndDir();
    }
    result.SetDirectionCopy(direction);
    return result;
}

void PathMover::SteerTowardPath(float s) {
    WalkAnimatorLink* walker = GetWalkAnimator();
    Agent* agent = mpAgent.Get();
    if (walker == nullptr || agent == nullptr) {
        return;
    }
    mTargetRotation = GetLookAheadRotation(kMoverLookAheadTime);
    const Quaternion current = agent->GetWorldRotation();
    float t = walker->GetPathTurnRate() * s;
    t = t < 1.0f ? t : 1.0f;
    const Quaternion turned = Quaternion::Slerp(current, mTargetRotation, t);
    // The walk animator takes just this step's turn. Multiplied onto the current rotation from the
    // left, it gives turned.
    Quaternion stepRotation = turned * current.Conjugate();
    const float lengthSquared = Quaternion::Dot(stepRotation, stepRotation);
    // Normalising a quaternion of almost no length would divide by nearly zero, so no turn is
    // requested instead.
    if (lengthSquared < kPathMoverZeroLengthSquared) {
        stepRotation = Quaternion::Identity;
    } else {
        stepRotation.Normalize();
    }
    walker->SetPendingRotation(stepRotation);
}

// Records what is left to cover and switches UpdateWalking to its arrival steps. It may be called
// several times in a move; StopRequested makes sure that the stop is asked for once.
void PathMover::BeginArrival(float distance, BlendGraphManagerInst* inst) {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || mpPath == nullptr) {
        return;
    }
    mArrivalDistance = distance;
    const Vector3 endDir = mpPath->mEndDir;
    // atan2 with x first gives 0 for +z and half pi for +x, matching the forward axis used for
    // facing. Wrapping takes the short way: from -170 to 170 degrees the turn is -20, not 340.
    mArrivalTurn = MoverWrapAngle(std::atan2(endDir.x, endDir.z) - MoverYawOf(agent->GetWorldRotation()));
    mFlags |= ePathMoverFlag_Arriving;
    // Without an instance there is nothing to ask for its stop.
    if ((mFlags & ePathMoverFlag_HasStopPhase) != 0 && (mFlags & ePathMoverFlag_StopRequested) == 0 &&
        inst != nullptr) {
        if (WalkAnimatorLink* walker = GetWalkAnimator()) {
            mFlags |= ePathMoverFlag_StopRequested;
            walker->RequestStop(inst);
        }
    }
}

// Sets the node to the path's end position, height included, and its end direction. It does not
// end the move; that is left to the tests in UpdateWalking.
void PathMover::PlaceAtEnd() {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode || mpPath == nullptr) {
        return;
    }
    Transform world;
    world.mTrans = mpPath->mEnd;
    world.mRot.SetDirection(mpPath->mEndDir);
    agent->mpNode->SetWorldTransform(world, false);
}

// --- Reflection ----------------------------------------------------------------------------------

void PathMover::DescribeMeta(MetaClassBuilder<PathMover>& meta) {
    // Lists the fields that reflection knows by name. Working state such as mCurrentSegment and
    // mPrevPos is not listed.
    meta.DefaultObjectFunctions()
        .Base<Animation>()
        .Member<&PathMover::mpAgent>("mpAgent")
        .Member<&PathMover::mpPath>("mpPath")
        .MemberAs<Ptr<PtrBase>, &PathMover::mpController>("mpController")
        .Member<&PathMover::mbRun>("mbRun")
        .Member<&PathMover::mScale>("mScale")
        .Member<&PathMover::mSpeed>("mSpeed")
        .Member<&PathMover::mDistanceAlongPath>("mDistanceAlongPath")
        .Member<&PathMover::mMaxDistanceToTravel>("mMaxDistanceToTravel");
}
