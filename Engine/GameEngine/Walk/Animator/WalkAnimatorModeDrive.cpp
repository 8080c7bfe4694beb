// The walk animator's mode drive: each frame a running mode's player input (speed, direction,
// velocity direction) becomes a turn, a lean and the parameters its blend graph reads; the graph
// is started, advanced and stopped, the mode controller faded, the stop run into the idle. Also
// the steering and restart questions, the algorithmic head turn, the algorithmic motion used
// when the graphs carry no mover data, and the cross-fades of the mode controllers.
#include "Core/Math/MathConstants.h"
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

#include <algorithm>
#include <cmath>

namespace {

using BGM = BlendGraphManagerInst;

constexpr float kEpsilon = 0.000001f;

float Sign(float value) {
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

// value moved toward target by at most step (step >= 0).
float MoveToward(float value, float target, float step) {
    // Landing on the target itself, not on a sum, lets a value settle exactly: 5 moved toward 0 by
    // 2 gives 3, 1, then 0, with no overshoot or jitter around the target.
    if (std::fabs(target - value) <= step) {
        return target;
    }
    return value + (target > value ? step : -step);
}

// The part of a fade of length seconds that step seconds cover; a fade of 0 or less ends at once.
float FadeStep(float step, float length) {
    // The result can exceed 1 when the step is longer than the fade, so callers clamp it or the
    // sum they build from it. A step of 0.05 in a fade of 0.2 gives 0.25.
    return length > 0.0f ? step / length : 1.0f;
}

} // namespace

// Reads mGraphStartPassed, which UpdateStartPassed refreshes, so a drive calls that first;
// otherwise the answer rests on the last graph looked at. mbSteerAlways lifts the state test but
// not the need for a graph and mbSteerWhileWalking. A looping graph can be steered whatever the
// start mark says, while a scheduled or running stop cannot.
bool WalkAnimator::CanSteer(const BlendGraphManagerInst* graph) const {
    if (graph == nullptr || !mbSteerWhileWalking) {
        return false;
    }
    const int32_t state = graph->GetState();
    return mbSteerAlways || state == BGM::eState_Looping ||
           (state != BGM::eState_StopScheduled && state != BGM::eState_Stopping && mGraphStartPassed == 2);
}

// Asked on each walking frame before RequestStart. The display state is tested as well, so a graph
// that already shows its start is not asked to start again while its logical state still reads as
// stopped or stopping.
bool WalkAnimator::CanRestartGraph(const BlendGraphManagerInst* graph) {
    if (graph == nullptr) {
        return false;
    }
    const int32_t state = graph->GetState();
    return (state == BGM::eState_Inactive || state == BGM::eState_StopScheduled ||
            state == BGM::eState_Stopping) &&
           graph->GetDisplayState() != BGM::eState_Starting;
}

// The mark takes only the values 2 and 0 here, and one field serves all three modes. A null graph
// leaves the previous mark standing.
void WalkAnimator::UpdateStartPassed(const BlendGraphManagerInst* graph) {
    if (graph != nullptr) {
        mGraphStartPassed = graph->IsSteering() ? 2 : 0;
    }
}

// The weight fades in while the freewalk graph loops or has a stop scheduled, and fades out
// otherwise. The angle starts only when a turn of about 5 degrees latches it; from then on it
// follows the wanted angle by at most step, small angles included, and keeps following while the
// weight fades out. Angles are in degrees, and w is the scaled graph step.
void WalkAnimator::UpdateHeadTurn(float angle, float w) {
    const int32_t state = GetModeState(BGM::eMode_Freewalk);
    float step = w * mHeadTurnRate;
    if (GetModeGraph(BGM::eMode_Freewalk) != nullptr &&
        (state == BGM::eState_Looping || state == BGM::eState_StopScheduled)) {
        mHeadTurnWeight = std::min(1.0f, mHeadTurnWeight + FadeStep(w, mHeadTurnBlendTime));
        // The limit sits a hair under 5 so that an angle of 5 degrees with a rounding error still
        // latches.
        if (mbHeadTurnLatched == 0 && std::fabs(angle) >= 4.999999f) {
            if (step > mHeadTurnMaxAngle) {
                mHeadTurnAngle = Sign(angle) * mHeadTurnMaxAngle;
            } else if (step > std::fabs(angle)) {
                mHeadTurnAngle = angle;
            } else {
                mHeadTurnAngle = Sign(angle) * step;
            }
            // The call ends here because the first step has just been taken; falling through would
            // move the angle a second time in the same frame.
            mbHeadTurnLatched = 1;
            mHeadTurnTarget = angle;
            return;
        }
    } else {
        if (mHeadTurnWeight > 0.0f) {
            mHeadTurnWeight = std::max(0.0f, mHeadTurnWeight - FadeStep(w, mHeadTurnBlendTime));
        } else {
            // The latch is dropped only on a call that finds the weight already at 0, so the angle
            // is not cut while it still shows. The next turn must reach the threshold again and
            // starts from a zero angle.
            mbHeadTurnLatched = 0;
            mHeadTurnAngle = 0.0f;
            mHeadTurnWeight = 0.0f;
        }
    }
    if (mbHeadTurnLatched != 0) {
        if (std::fabs(angle) <= kEpsilon) {
            mHeadTurnAngle = MoveToward(mHeadTurnAngle, 0.0f, step);
        } else if (std::fabs(mHeadTurnAngle - angle) > kEpsilon) {
            mHeadTurnAngle = MoveToward(mHeadTurnAngle, angle, step);
        }
        mHeadTurnAngle = std::clamp(mHeadTurnAngle, -mHeadTurnMaxAngle, mHeadTurnMaxAngle);
    }
    mHeadTurnTarget = angle;
}

// Works out the distance covered in step w from the speed kept between calls, and leaves it as a
// world-space pending displacement with its motion flag. direction is in degrees relative to the
// agent's facing. A step of 0 or less leaves the displacement, flag and kept speed as they were.
void WalkAnimator::UpdateAlgorithmicMotion(float direction, float speed, float w) {
    if (w <= 0.0f) {
        return;
    }
    const float v = mAlgorithmicSpeed;
    float next = v;
    float distance = 0.0f;
    if (std::fabs(speed) <= kEpsilon) {
        if (std::fabs(v) <= kEpsilon) {
            // At rest with no speed wanted, the flag is cleared along with the displacement, so no
            // old step stays pending. The direction goes back to the agent's forward axis.
            mPendingDisplacement = Vector3();
            mMotionFlags &= ~static_cast<uint32_t>(eMotion_PendingDisplacement);
            mAlgorithmicSpeed = 0.0f;
            mAlgorithmicDirection = Vector3(0.0f, 0.0f, 1.0f);
            return;
        }
        // Coasting along the last direction.
        next = std::max(v - mDeceleration * w, 0.0f);
        distance = (v - 0.5f * mDeceleration * w) * w;
    } else {
        const float full = speed * w;
        if (std::fabs(speed - v) <= kEpsilon) {
            next = speed;
            distance = full;
        } else if (speed > v) {
            // Distance under constant acceleration, that is, the average speed times the step.
            // From speed 1 with acceleration 2, w 0.5 and a wanted speed of 3, reach is 0.75
            // against a full distance of 1.5, so the agent moves 0.75 and next becomes 2.
            const float reach = (v + 0.5f * mAcceleration * w) * w;
            if (reach >= full - kEpsilon) {
                next = speed;
                distance = full;
            } else {
                // next can pass the wanted speed here, because the branch is chosen by distance.
                // From 0 with acceleration 4, w 0.5 and speed 1.5, reach is 0.5 of 0.75 and next
                // is 2; the clamp at the end stores 1.5.
                next = v + mAcceleration * w;
                distance = reach;
            }
        } else {
            const float reach = (v - 0.5f * mDeceleration * w) * w;
            distance = reach <= full + kEpsilon ? full : reach;
            next = speed;
        }
        const float radians = direction * kRadiansPerDegree;
        // Measured from the forward axis: 0 degrees gives +Z and 90 degrees gives +X, still in the
        // agent's own space.
        mAlgorithmicDirection = Vector3(std::sin(radians), 0.0f, std::cos(radians));
    }
    mAlgorithmicDirection.y = 0.0f;
    const float length = mAlgorithmicDirection.Length();
    if (length > 0.0f) {
        mAlgorithmicDirection = mAlgorithmicDirection / length;
    }
    Vector3 step = mAlgorithmicDirection * distance;
    Agent* agent = mpAgent.Get();
    // Turns the step from the agent's space into world space. With no agent or node it stays in
    // unrotated axes.
    if (agent != nullptr && agent->mpNode) {
        step = Vector3::RotateByQuaternion(step, agent->mpNode->GetWorldTransform().mRot);
    }
    // Height is dropped after the rotation, since a tilted agent would turn part of a level step
    // into a vertical one.
    mPendingDisplacement = Vector3(step.x, 0.0f, step.z);
    mMotionFlags |= eMotion_PendingDisplacement;
    mAlgorithmicSpeed = std::min(std::max(next, 0.0f), speed);
}

// Call once per frame with unscaled time. It continues from the effective contribution: 0.4 with
// dt 0.05 and a blend time of 0.2 becomes 0.65. Without mbBlendModes it jumps to 1, and at 1 or
// above the controller is left alone.
void WalkAnimator::FadeInModeController(Ptr<PlaybackController> controller, float dt) {
    if (!controller || controller->mEffectiveContribution >= 1.0f) {
        return;
    }
    const float k = controller->mEffectiveContribution;
    controller->SetContribution(
        mbBlendModes ? std::min(1.0f, k + std::min(1.0f, FadeStep(dt, mModeBlendTime))) : 1.0f);
}

// Needs calls beyond the one that brings the contribution to 0: only a call that finds it at 0
// rewinds the controller and stops its graph. That way the graph is not cut off while it still
// contributes.
void WalkAnimator::FadeOutModeController(Ptr<PlaybackController> controller, float dt) {
    if (!controller) {
        return;
    }
    const float k = controller->mEffectiveContribution;
    if (k > 0.0f) {
        const float next = mbBlendModes ? k - std::min(1.0f, FadeStep(dt, mModeBlendTime)) : 0.0f;
        controller->SetContribution(next > 0.0f ? next : 0.0f);
        return;
    }
    controller->SetTime(0.0f);
    if (auto* graph = controller->GetObjData<BlendGraphManagerInst>(Symbol(), false)) {
        graph->StopAll();
    }
}

// --- The drives --------------------------------------------------------------------------------

namespace {

// Parameters the mode graphs read, and the player's input (known by hash or name).
constexpr uint64_t kStepDistanceKey = 0xE0EAF7F44A0F745Dull;    // agent
constexpr uint64_t kDirectionKey = 0x606CFB719EC70A5Cull;       // agent
constexpr uint64_t kStrafeDirectionKey = 0x35C78C0FD8E21E8Bull; // agent
constexpr uint64_t kForwardBlendKey = 0x4FE01C52EE7FE39Full;    // agent
constexpr uint64_t kSpeedKey = 0xAFB3358073EDD6CFull;           // runtime
constexpr uint64_t kZeroKey = 0xC38910814C3595FBull;            // runtime
constexpr uint64_t kTurnRateKey = 0x2F353905A725A8CEull;        // runtime
constexpr uint64_t kLastSpeedKey = 0xB4F2B9EB121338D7ull;       // runtime
constexpr const char* kLeanKey = "Walk Animator - Lean In";
constexpr const char* kCurrentDirectionKey = "Player - Current Direction";
constexpr const char* kVelocityDirectionKey = "Player - Velocity Direction";
// Degrees per radian as the drive mode has always written it: one unit in the last place above
// kDegreesPerRadian. Its turn limit is worked out with exactly this figure.
constexpr float kDriveDegreesPerRadian = 57.29578f;

// A null set and a key without a value both give the missing value, so the drives can read without
// checking whether the agent has properties.
float ReadFloat(PropertySet* set, const Symbol& key, float missing) {
    const float* value = set != nullptr ? set->GetKeyValue<float>(key, true) : nullptr;
    return value != nullptr ? *value : missing;
}

void WriteFloat(PropertySet* set, const Symbol& key, float value) {
    if (set != nullptr) {
        set->SetKeyValue(key, value);
    }
}

Quaternion Yaw(float degrees) {
    Quaternion rotation;
    rotation.SetEuler(0.0f, degrees * kRadiansPerDegree, 0.0f);
    return rotation;
}

// angle brought into (-pi, pi].
float WrapAngle(float angle) {
    // Infinity is passed through unchanged, since fmod would turn it into NaN.
    if (!std::isfinite(angle)) {
        return angle;
    }
    // fmod keeps the sign of its input, so a negative remainder is raised by a full turn. In
    // degrees, 190 becomes 370, then 10, then -170. A remainder of exactly 0 is raised too, which
    // is why -180 comes out as 180.
    angle = std::fmod(angle + kPi, 2.0f * kPi);
    if (angle <= 0.0f) {
        angle += 2.0f * kPi;
    }
    return angle - kPi;
}

bool IsGraphCrossFading(const BGM* graph) {
    const BGM::PlaybackData* current = graph->GetCurrent();
    return current != nullptr && current->mpGraphInst != nullptr &&
           (current->mpGraphInst->GetFlags() &
            (BlendGraphTimeline::eFlag_HeldByTransition | BlendGraphTimeline::eFlag_Held)) != 0;
}

void PlayUnlessPlaying(PlaybackController* controller) {
    if (controller != nullptr && !controller->IsPlaying()) {
        controller->Play();
    }
}

} // namespace

BlendGraphManager* WalkAnimator::GetModeManager(int32_t mode) const {
    const HandleLock<BlendGraphManager>* handle = mode == BGM::eMode_Freewalk  ? &mhFreewalkGraph
                                                  : mode == BGM::eMode_Strafe  ? &mhStrafeGraph
                                                  : mode == BGM::eMode_Pathing ? &mhPathingGraph
                                                                               : nullptr;
    // The manager is loaded on demand. An unknown mode, an empty handle or a failed load all give
    // null, and the freewalk and strafe drives then return false without touching any state.
    return handle != nullptr && !handle->IsEmpty() && handle->EnsureLoaded() ? handle->GetObject() : nullptr;
}

bool WalkAnimator::UpdateMode(float dt, int32_t mode) {
    // Written as a negated comparison so that a NaN step is turned away along with zero and
    // negative ones.
    if (!(dt > 0.0f)) {
        return false;
    }
    switch (mode) {
    case BGM::eMode_Freewalk:
        return UpdateFreewalkMode(dt);
    case BGM::eMode_Strafe:
        return UpdateStrafeMode(dt);
    case BGM::eMode_Pathing:
        return UpdatePathingMode(dt);
    default:
        return false;
    }
}

void WalkAnimator::ResetMoverVelocityReference() {
    Agent* agent = mpAgent.Get();
    if (agent != nullptr && agent->mpNode) {
        if (Mover* mover = agent->mpNode->GetObjData<Mover>(Symbol(), false)) {
            mover->SetFlags(Mover::eMoverFlag_ResetVelocityReference);
        }
    }
}

// headingOffset is in radians and is added to the agent's world yaw to get the heading that is
// tested against the blocking edge. A pending start or a hand-over to pathing holds the walk back
// whatever the speed, which sends DriveWalkOrStop down its stop branches.
bool WalkAnimator::CanAdvanceWalk(int32_t mode, float speed, float headingOffset) const {
    if (GetModeGraph(mode) == nullptr) {
        return false;
    }
    if ((mStateFlags & (eWalkFlag_StartPending | eWalkFlag_StrafeStartPending | eWalkFlag_ToPathing)) != 0) {
        return false;
    }
    if (mbStopAtWalkBoxEdges && mbOffWalkBoxes) {
        Agent* agent = mpAgent.Get();
        float yaw = 0.0f;
        if (agent != nullptr && agent->mpNode) {
            float x = 0.0f;
            float z = 0.0f;
            agent->mpNode->GetWorldTransform().mRot.GetEuler(x, yaw, z);
        }
        // Headings compare on the circle: a border at 179 degrees runs along a walk at -179.
        if (std::fabs(WrapAngle(mBlockingEdgeHeading - (yaw + headingOffset))) > mEdgeStopAngle) {
            return false;
        }
    }
    // A short gap in the input does not begin a stop. DriveWalkOrStop counts the frame before
    // asking, so with mMaxStillFrames at 3 two still frames walk on and the third stops.
    return speed > kEpsilon || mStillFrames < mMaxStillFrames;
}

// Steps 8 to 11 of a player-driven mode: walk on (fading the mode in, starting and advancing the
// graph) or run the stop sequence into the idle.
void WalkAnimator::DriveWalkOrStop(int32_t mode, BGM* graph, Ptr<PlaybackController>& controller,
                                   Ptr<PlaybackController>& graphIdle, float dt, float w, float speed,
                                   float headingOffset, bool secondStepWithoutStop) {
    // Each call takes exactly one branch: walk on, idle fading in, at rest, walk fading out, start
    // of the fade-out, or stop request. A normal stop passes through them over several frames,
    // carried by mbStopping and mbIdleFadingIn. The graph advances by the scaled step w while the
    // fades run on unscaled dt. The still count halts at its maximum, so it cannot grow without
    // end.
    if (speed <= kEpsilon && mStillFrames < mMaxStillFrames) {
        ++mStillFrames;
    }
    if (CanAdvanceWalk(mode, speed, headingOffset)) {
        if (speed > kEpsilon) {
            // Real input restarts the still count and drops stops that were queued during the gap,
            // so they do not play once the player is walking again.
            mStillFrames = 0;
            graph->RemoveQueuedStops();
        }
        // Walking again abandons a stop under way; the next one starts its fades from the
        // beginning.
        mbStopping = false;
        mbIdleFadingIn = false;
        float contribution = controller->mEffectiveContribution;
        if (contribution < 1.0f) {
            contribution = mbBlendModes ? std::min(1.0f, contribution + FadeStep(dt, mModeFadeInTime)) : 1.0f;
        }
        // With a speed scale of 0 the graph holds still, but the fade below still completes
        // because it uses dt.
        if (w > 0.0f) {
            if (CanRestartGraph(graph)) {
                graph->RequestStart();
            }
            const bool stepped = graph->Update(w, dt);
            const BGM::PlaybackData* current = graph->GetCurrent();
            if (stepped && current != nullptr && current->mPhase == BGM::ePhase_Stop &&
                !IsGraphCrossFading(graph)) {
                // A stop left playing by itself is cancelled because the walk goes on. One that is
                // part of a cross-fade is left for the transition to finish.
                graph->CancelCurrent();
            }
        }
        controller->SetContribution(contribution);
        // The exact comparison works because min returns 1 itself. The idle is silenced only when
        // the walk has reached full contribution; doing it earlier would take away the pose the
        // walk is fading in over.
        if (contribution == 1.0f && graphIdle && mpIdleController) {
            mpIdleController->SetTime(0.0f);
            mpIdleController->SetContribution(0.0f);
            mpIdleController->Pause();
        }
    } else if (mbIdleFadingIn) {
        // This is tested before the inactive state because the fade-out sets the graph inactive as
        // it raises mbIdleFadingIn; in the other order the idle fade would be skipped. With
        // mIdleFadeTime 0.25 and a length of 0.5 the idle stands at 0.5.
        float fraction = mIdleFadeInTime > 0.0f ? mIdleFadeTime / mIdleFadeInTime : 1.0f;
        if (fraction >= 0.999999f) {
            fraction = 1.0f;
        }
        if (mpIdleController) {
            mpIdleController->SetContribution(fraction);
        }
        if (fraction == 1.0f) {
            mbIdleFadingIn = false;
            if (!graph->HasState(BGM::ePhase_Stop)) {
                graph->StopAll();
            }
        } else {
            graph->Update(w, dt);
            mIdleFadeTime += dt;
        }
    } else if (graph->GetState() == BGM::eState_Inactive) {
        // The resting state, repeated on each still frame: the idle is held at full and playing,
        // while the walk controller is kept rewound and at 0 so that the next walk fades in from
        // its beginning.
        graph->StopAll();
        if (graphIdle) {
            if (graphIdle->mContribution < 1.0f) {
                graphIdle->SetContribution(1.0f);
            }
            PlayUnlessPlaying(graphIdle.Get());
        }
        controller->SetTime(0.0f);
        controller->SetContribution(0.0f);
    } else if (mbStopping) {
        // Falls from 1 to 0: 0.1 seconds into a fade of 0.4 gives 0.75. A fade time of 0 or less
        // ends at once, and the test below also turns the negative value of an overrun into 0.
        float fraction = mStopFadeTime > 0.0f ? 1.0f - mStopTime / mStopFadeTime : 0.0f;
        if (fraction <= kEpsilon) {
            fraction = 0.0f;
        }
        controller->SetContribution(fraction);
        if (fraction > 0.0f) {
            graph->Update(w, dt);
            mStopTime += dt;
        } else {
            // The walk is at 0 now, so the graph can be made inactive and its hold released
            // without a visible jump. The idle fade takes over on the next frame, with its clock
            // reset here.
            graph->SetState(BGM::eState_Inactive);
            graph->SetHold(false);
            mbStopping = false;
            mbIdleFadingIn = true;
            mIdleFadeTime = 0.0f;
            if (mpIdleController) {
                mpIdleController->Play();
            }
            if (graphIdle) {
                graphIdle->Play();
            }
        }
    } else if (graph->IsStopFinished()) {
        // Only marks the start of the fade-out; the contribution first changes on the next frame.
        mbStopping = true;
        mStopTime = 0.0f;
        graph->Update(w, dt);
    } else {
        // Repeated each frame until the graph reports its stop finished. A graph with no stop
        // phase has nothing to play out, so its fade-out is set up straight away.
        graph->RequestStop();
        graph->Update(w, dt);
        if (!graph->HasState(BGM::ePhase_Stop)) {
            mbStopping = true;
            mStopTime = 0.0f;
            if (secondStepWithoutStop) {
                // Only the strafe drive asks for this, so in this one frame its graph advances by
                // w twice.
                graph->Update(w, dt);
            }
        }
    }
    mLastSpeed = speed;
    Agent* agent = mpAgent.Get();
    if (agent != nullptr && agent->mpNode) {
        const Transform& world = agent->mpNode->GetWorldTransform();
        mPrevPos = world.mTrans;
        mPrevQuat = world.mRot;
    }
}

// The turn leaves by one of two routes: as a pending rotation, with the graph's direction and turn
// rate set to 0, or as those parameters, with the rate limited. Sending it both ways would turn
// the agent twice. Returns true once graph, manager and agent are there, even if the walk is
// stopping or at rest.
bool WalkAnimator::UpdateFreewalkMode(float dt) {
    BGM* graph = GetModeGraph(BGM::eMode_Freewalk);
    BlendGraphManager* manager = GetModeManager(BGM::eMode_Freewalk);
    Agent* agent = mpAgent.Get();
    if (graph == nullptr || manager == nullptr || agent == nullptr) {
        return false;
    }
    PropertySet* props = agent->GetAgentProps();
    PropertySet* runtime = agent->GetRuntimeProps();
    // w drives the graph, turn, lean and displacement, while dt drives the controller fades. With
    // dt 0.02 and a scale of 1.5, w is 0.03.
    const float w = dt * (mbRunning ? manager->mfRunSpeedScale : manager->mfWalkSpeedScale);
    // Kept apart from direction, which is set to 0 once the turn is applied as a rotation; the
    // edge test and the head turn further down still need the value that was read.
    const float readDirection = -ReadFloat(runtime, Symbol(kCurrentDirectionKey), 0.0f);
    float direction = readDirection;
    float speed = (mbRunning ? mRunSpeed : mWalkSpeed) * ReadFloat(runtime, Symbol(kCurrentSpeedKey), 0.0f);
    // Graph step 0 turns at rate 0.
    float turnRate = w > 0.0f ? direction / w : 0.0f;
    UpdateStartPassed(graph);
    const int32_t state = graph->GetState();
    const bool steer = CanSteer(graph);
    const float maxTurn = mMaxTurnRate * kDriveDegreesPerRadian;
    float applied = 0.0f;
    bool recover = false;
    if ((mStateFlags & (eWalkFlag_StartPending | eWalkFlag_ToPathing)) != 0) {
        // While a start or a hand-over to pathing waits, only the rate is limited; the pending
        // rotation is left as it stands.
        turnRate = std::clamp(turnRate, -maxTurn, maxTurn);
    } else if (steer) {
        // The steering rate grows with the angle still to turn. With limits of 90 and 450 and a
        // direction of 60 degrees it is 210 degrees per second, so w 0.02 turns 4.2 degrees. The
        // check below cuts the step to the remaining angle, so the agent does not swing past its
        // heading.
        const float part = direction / 180.0f;
        const float maxSteer = manager->mfMaxManualSteeringVelocityInDegrees;
        const float minSteer = manager->mfMinManualSteeringVelocityInDegrees;
        const float rate = (std::fabs(part) * (maxSteer - minSteer) + minSteer) * Sign(part);
        applied = w * rate;
        if (std::fabs(applied) > std::fabs(direction)) {
            applied = direction;
        }
        mPendingRotation = Yaw(applied);
        mMotionFlags |= eMotion_PendingRotation;
        direction = 0.0f;
        turnRate = 0.0f;
        recover = true;
    } else if (manager->mbUseAnimationMoverData || state != BGM::eState_Starting) {
        turnRate = std::clamp(turnRate, -maxTurn, maxTurn);
        // Here the graph is given the turn, so a rotation left from an earlier steering frame must
        // be cleared.
        mPendingRotation = Quaternion::Identity;
        mMotionFlags &= ~static_cast<uint32_t>(eMotion_PendingRotation);
    } else {
        // Starting without mover data: the turn is spread over what is left of the start.
        const BGM::PlaybackData* current = graph->GetCurrent();
        const BlendGraphInst* inst = current != nullptr ? current->mpGraphInst : nullptr;
        const float length = inst != nullptr ? inst->GetGraphLength() : 0.0f;
        const float time = inst != nullptr ? inst->GetGraphTime() : 0.0f;
        // With 40 degrees to turn, 0.4 of the start left and w 0.1, this step turns 10 degrees.
        // Taking at least w as the divisor keeps the last step from exceeding the whole direction.
        const float step = time > length + kEpsilon ? direction : direction * w / std::max(length - time, w);
        mPendingRotation = Yaw(step);
        mMotionFlags |= eMotion_PendingRotation;
        direction = 0.0f;
        turnRate = 0.0f;
    }

    float lean = ReadFloat(runtime, Symbol(kLeanKey), 0.0f);
    if (recover) {
        if (lean != 0.0f) {
            // While steering, the lean only decays toward 0, faster the larger it is. If a
            // scheduled stop is already cross-fading, it is also scaled down by the incoming
            // blend.
            const float part = std::clamp(lean / 90.0f, -1.0f, 1.0f);
            const float rate = w * ((mLeanInDecayMax - mLeanInDecayMin) * std::fabs(part) + mLeanInDecayMin);
            lean = std::fabs(lean) < rate ? 0.0f : MoveToward(lean, 0.0f, rate);
            if (state == BGM::eState_StopScheduled && IsGraphCrossFading(graph)) {
                lean *= std::clamp(1.0f - graph->GetIncomingBlend(), 0.0f, 1.0f);
            }
            WriteFloat(runtime, Symbol(kLeanKey), lean);
        }
    } else {
        const float part = std::clamp(direction / 90.0f, -1.0f, 1.0f);
        // The lean goes against the sign of the direction, up to 50 at 90 degrees; 45 degrees
        // gives -25. Turns under 9 degrees aim for an upright pose, which keeps small corrections
        // from causing sway.
        const float target = std::fabs(part) >= 0.1f ? -50.0f * part : 0.0f;
        const float rate = w * ((manager->mfMaxLeanInPercentVelocity - manager->mfMinLeanInPercentVelocity) *
                                    std::fabs(part) +
                                manager->mfMinLeanInPercentVelocity);
        // MoveToward needs a step that is not negative, hence the absolute value.
        lean = std::clamp(MoveToward(lean, target, std::fabs(rate)), -100.0f, 100.0f);
        WriteFloat(runtime, Symbol(kLeanKey), lean);
    }

    const PathMover* pathMover = PathMover::Get(agent, false);
    if (pathMover != nullptr && pathMover->IsPathing()) {
        // While the path mover is pathing, player speed counts as 0, so DriveWalkOrStop moves
        // toward its stop. The other graph parameters are not written here.
        speed = 0.0f;
        WriteFloat(runtime, Symbol(kLastSpeedKey), speed);
    } else {
        WriteFloat(props, Symbol(kStepDistanceKey), w * speed);
        WriteFloat(props, Symbol(kDirectionKey), direction);
        WriteFloat(runtime, Symbol(kSpeedKey), speed);
        WriteFloat(runtime, Symbol(kZeroKey), 0.0f);
        WriteFloat(runtime, Symbol(kTurnRateKey), turnRate);
        WriteFloat(runtime, Symbol(kLastSpeedKey), speed);
    }

    // The offset is passed in radians because CanAdvanceWalk adds it to a yaw in radians.
    DriveWalkOrStop(BGM::eMode_Freewalk, graph, mpFreewalkController, mpWalkIdleController, dt, w, speed,
                    readDirection * kRadiansPerDegree, false);

    // Read again because the drive above may have started, stopped or advanced the graph.
    const int32_t after = graph->GetState();
    const BGM::PlaybackData* current = graph->GetCurrent();
    if (mbSteerWhileWalking &&
        (mGraphStartPassed == 2 || after == BGM::eState_Looping ||
         (after == BGM::eState_StopScheduled && current != nullptr && current->mPhase == BGM::ePhase_Loop))) {
        ResetMoverVelocityReference();
    }
    if (manager->mbUseAlgorithmicHeadTurn) {
        UpdateHeadTurn(applied - readDirection, w);
    } else {
        mHeadTurnWeight = 0.0f;
    }
    if (!manager->mbUseAnimationMoverData) {
        // Direction 0 moves the agent along its own forward axis; in freewalk a change of course
        // comes from turning the agent.
        UpdateAlgorithmicMotion(0.0f, speed, w);
    }
    return true;
}

// Unlike the player-driven modes, it advances the graph first and decides on stops and hand-overs
// afterwards, so a stop requested here takes effect on the next call. The result is whatever the
// graph's update reported, so false does not have to mean the mode could not run.
bool WalkAnimator::UpdatePathingMode(float dt) {
    BGM* graph = GetModeGraph(BGM::eMode_Pathing);
    Agent* agent = mpAgent.Get();
    if (!mpPathingController || graph == nullptr) {
        return false;
    }
    UpdateStartPassed(graph);
    const PathMover* pathMover = agent != nullptr ? PathMover::Get(agent, false) : nullptr;
    const float scale = pathMover != nullptr ? pathMover->mScale : 1.0f;
    // The path mover's scale changes the graph's pace only; the second argument stays unscaled, as
    // do the fades below.
    const bool stepped = graph->Update(dt * scale, dt);
    const int32_t state = graph->GetState();
    const BGM::PlaybackData* current = graph->GetCurrent();
    if (mGraphStartPassed == 2 || state == BGM::eState_LoopScheduled || state == BGM::eState_Looping ||
        (state == BGM::eState_StopScheduled && current != nullptr && current->mPhase == BGM::ePhase_Loop)) {
        ResetMoverVelocityReference();
    }
    if (IsPathingToIdle()) {
        if (mpWalkIdleController) {
            // The idle is brought to full before the pathing controller fades, so there is a pose
            // underneath throughout the fade-out.
            if (mpWalkIdleController->mContribution < 1.0f) {
                mpWalkIdleController->SetContribution(1.0f);
            }
            PlayUnlessPlaying(mpWalkIdleController.Get());
        }
        if (mbStopping) {
            float fraction = mStopFadeTime > 0.0f ? 1.0f - mStopTime / mStopFadeTime : 0.0f;
            if (fraction <= kEpsilon) {
                fraction = 0.0f;
            }
            mpPathingController->SetContribution(fraction);
            if (fraction > 0.0f) {
                mStopTime += dt;
            } else {
                graph->SetState(BGM::eState_Inactive);
                graph->SetHold(false);
                // Ends the transition in the same step that makes the graph inactive; if
                // IsPathingToIdle stayed true, the next frame would run the stop again.
                EndPathingToIdle();
                mbStopping = false;
                if (mpIdleController) {
                    mpIdleController->Play();
                }
            }
        } else if (graph->IsStopFinished()) {
            mbStopping = true;
            mStopTime = 0.0f;
        } else {
            graph->RequestStop();
            if (!graph->HasState(BGM::ePhase_Stop)) {
                mbStopping = true;
                mStopTime = 0.0f;
            }
        }
    } else {
        // mbStopping is shared with the player-driven modes, so a fade-out abandoned here must not
        // carry over to them.
        mbStopping = false;
        // A start still playing is not interrupted. The comparison relies on the numeric order of
        // the states, so reordering them would change when a hand-over is allowed.
        if (state == BGM::eState_Inactive || state >= BGM::eState_Looping) {
            // The old pending and origin bits are cleared before the new pair is set, so exactly
            // one origin stays recorded. Strafe is chosen only in the over-the-shoulder view,
            // freewalk only outside it.
            const uint32_t handOver = eWalkFlags_Pending | eWalkFlag_FromFreewalk | eWalkFlag_FromStrafe;
            if (mbOverTheShoulder && (mStateFlags & eWalkFlag_StrafeStartPending) != 0 && !IsToStrafe()) {
                mStateFlags = (mStateFlags & ~handOver) | eWalkFlag_ToStrafe | eWalkFlag_FromPathing;
            } else if (!mbOverTheShoulder && IsStartPending() && !IsToFreewalk()) {
                mStateFlags = (mStateFlags & ~handOver) | eWalkFlag_ToFreewalk | eWalkFlag_FromPathing;
            }
        }
    }
    PropertySet* runtime = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
    // These parameters are shared with the other modes; setting them to 0 keeps a turn or lean
    // from an earlier walk out of the path walk.
    WriteFloat(runtime, Symbol(kTurnRateKey), 0.0f);
    WriteFloat(runtime, Symbol(kZeroKey), 0.0f);
    WriteFloat(runtime, Symbol(kLeanKey), 0.0f);
    return stepped;
}

// Facing and travel are separate here: the current direction turns the agent, while the velocity
// direction picks the strafe angle, the forward or backward blend and the algorithmic motion.
// heading is in radians, velocityDirection in degrees.
bool WalkAnimator::UpdateStrafeMode(float dt) {
    BGM* graph = GetModeGraph(BGM::eMode_Strafe);
    BlendGraphManager* manager = GetModeManager(BGM::eMode_Strafe);
    Agent* agent = mpAgent.Get();
    if (graph == nullptr || manager == nullptr || agent == nullptr) {
        return false;
    }
    PropertySet* props = agent->GetAgentProps();
    PropertySet* runtime = agent->GetRuntimeProps();
    const float w = dt * (mbRunning ? manager->mfRunSpeedScale : manager->mfWalkSpeedScale);
    const float rawDirection = ReadFloat(runtime, Symbol(kCurrentDirectionKey), 0.0f);
    float heading = rawDirection * kRadiansPerDegree;
    const float speed =
        (mbRunning ? mRunSpeed : mWalkSpeed) * ReadFloat(runtime, Symbol(kCurrentSpeedKey), 0.0f);
    const float velocityDirection = -ReadFloat(props, Symbol(kVelocityDirectionKey), 0.0f);
    UpdateStartPassed(graph);

    const float maxSteer = manager->mfMaxManualSteeringVelocityInDegrees;
    const float minSteer = manager->mfMinManualSteeringVelocityInDegrees;
    // The strafe angle continues from the value stored last frame and closes in at a rate that
    // grows with the wanted angle. With limits of 90 and 450, a wanted 90 degrees gives 270 per
    // second, or 5.4 degrees for w 0.02.
    const float strafe =
        MoveToward(ReadFloat(props, Symbol(kStrafeDirectionKey), 0.0f), velocityDirection,
                   std::fabs(w * (std::fabs(velocityDirection / 180.0f) * (maxSteer - minSteer) + minSteer)));

    const int32_t state = graph->GetState();
    const bool steer = CanSteer(graph);
    if ((mStateFlags & (eWalkFlag_StartPending | eWalkFlag_ToPathing)) != 0) {
        WriteFloat(runtime, Symbol(kLeanKey), 0.0f);
        mPendingRotation = Quaternion::Identity;
        mMotionFlags &= ~static_cast<uint32_t>(eMotion_PendingRotation);
    } else if (state == BGM::eState_Starting && !steer) {
        const BGM::PlaybackData* current = graph->GetCurrent();
        const BlendGraphInst* inst = current != nullptr ? current->mpGraphInst : nullptr;
        const float length = inst != nullptr ? inst->GetGraphLength() : 0.0f;
        const float time = inst != nullptr ? inst->GetGraphTime() : 0.0f;
        // The same spreading over the rest of the start as in freewalk, but in radians and without
        // asking whether the graph carries mover data.
        const float step = time > length + kEpsilon ? heading : heading * w / std::max(length - time, w);
        mPendingRotation.SetEuler(0.0f, step, 0.0f);
        mMotionFlags |= eMotion_PendingRotation;
    } else if (steer) {
        WriteFloat(runtime, Symbol(kLeanKey), 0.0f);
        // The whole heading is applied in one frame with no rate limit, unlike the steering in
        // freewalk.
        mPendingRotation.SetEuler(0.0f, heading, 0.0f);
        mMotionFlags |= eMotion_PendingRotation;
        heading = 0.0f;
    } else if (state != BGM::eState_Inactive) {
        // Reached while the graph is active but neither starting nor steerable, such as during a
        // stop. An inactive graph skips this and keeps its pending rotation.
        mPendingRotation = Quaternion::Identity;
        mMotionFlags &= ~static_cast<uint32_t>(eMotion_PendingRotation);
    }

    // Travel within 90 degrees of forward aims for 1, anything further back for 0. The blend
    // crosses over mStrafeBlendTime: w 0.03 with a time of 0.3 moves it by 0.1 per step. A time of
    // 0 or less switches at once.
    const float target = velocityDirection >= -90.0f && velocityDirection <= 90.0f ? 1.0f : 0.0f;
    float blend = ReadFloat(props, Symbol(kForwardBlendKey), 1.0f);
    if (std::fabs(blend - target) > kEpsilon) {
        blend = MoveToward(blend, target, mStrafeBlendTime > 0.0f ? w / mStrafeBlendTime : 1.0f);
        blend = std::clamp(blend, 0.0f, 1.0f);
    }
    WriteFloat(props, Symbol(kStrafeDirectionKey), strafe);
    WriteFloat(props, Symbol(kForwardBlendKey), blend);
    WriteFloat(props, Symbol(kDirectionKey), rawDirection);
    WriteFloat(runtime, Symbol(kSpeedKey), speed);
    WriteFloat(runtime, Symbol(kZeroKey), 0.0f);
    WriteFloat(runtime, Symbol(kTurnRateKey), 0.0f);
    WriteFloat(runtime, Symbol(kLastSpeedKey), speed);

    DriveWalkOrStop(BGM::eMode_Strafe, graph, mpStrafeController, mpStrafeIdleController, dt, w, speed,
                    heading, true);

    if (!manager->mbUseAnimationMoverData) {
        // Motion follows the velocity direction, not the facing, so the agent can move sideways or
        // backward while looking ahead.
        UpdateAlgorithmicMotion(velocityDirection, speed, w);
    }
    const int32_t after = graph->GetState();
    const BGM::PlaybackData* current = graph->GetCurrent();
    if (mbSteerWhileWalking &&
        (mGraphStartPassed == 2 || after == BGM::eState_Looping ||
         (after == BGM::eState_StopScheduled && current != nullptr && current->mPhase == BGM::ePhase_Loop))) {
        ResetMoverVelocityReference();
    }
    // Strafing does not use the algorithmic head turn; this hides one left over from freewalk at
    // once, without the usual fade.
    mHeadTurnWeight = 0.0f;
    return true;
}
