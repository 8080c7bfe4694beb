// The walk animator's locomotion modes: the set-up of a mode when its graph key changes (the
// mode controller with its blend-graph-manager instance, the procedural head turn, the graph
// idle), and the two per-frame passes: the first drives the running mode graphs, the second
// cross-fades mode controllers and idles and, with no mode live, drives the forward walk cycle
// from the agent's displacement.
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/PathMover.h"

#include <algorithm>
#include <cmath>

namespace {

using BGM = BlendGraphManagerInst;

constexpr int32_t kModePriority = -549;
// Three above the mode controllers' priority, so the head turn and the mode graphs keep a fixed
// order between them.
constexpr int32_t kHeadTurnPriority = -546;
// The head-turn value: a whole-pose value (kind 8) that is not its mixer's, mixed in mode 1 and
// left out of name collection.
constexpr uint32_t kHeadTurnValueKind = 8;
constexpr uint32_t kHeadTurnValueFlags =
    AnimationValueInterfaceBase::eValueFlag_MixMode1 | AnimationValueInterfaceBase::eValueFlag_Homogeneous;
// Displacements up to this many units per second are standing still.
constexpr float kMinWalkSpeed = 0.01f;
// Playback rates this close to 0, or this large, advance the forward cycle by the plain step.
constexpr float kMinForwardRate = 0.001f;
constexpr float kMaxForwardRate = 1e30f;

// Any value other than free walk or strafe counts as pathing, the same fallback SetModeGraph uses
// to pick the handle and controller, so name and slot stay in step.
const char* ModeControllerSuffix(int32_t mode) {
    switch (mode) {
    case BGM::eMode_Freewalk:
        return ": Traditional Freewalk";
    case BGM::eMode_Strafe:
        return ": Strafe Freewalk";
    default:
        return ": Pathing";
    }
}

// Reads the effective contribution, not the mContribution that DriveForward steps. It dereferences
// the pointer unchecked, so callers rule out null first.
float Contribution(const Ptr<PlaybackController>& controller) {
    return controller->mEffectiveContribution;
}

// Missing, or at 0 or less.
bool IsFadedOut(const Ptr<PlaybackController>& controller) {
    // A missing controller counts as faded out so that a mode without a graph cannot hold up the
    // end of a transition.
    return !controller || Contribution(controller) <= 0.0f;
}

// Missing, at 1 or more, or not the controller that was faded in.
bool IsFadedInOrNotFading(const Ptr<PlaybackController>& controller, bool fadedIn) {
    // With fadedIn false a controller at 0.4 still passes: the fade went to the idle instead, and
    // waiting for this one to reach 1 would keep the transition open.
    return !controller || Contribution(controller) >= 1.0f || !fadedIn;
}

// Leaves a controller that is already playing alone, so it can be called every frame. Null is
// ignored.
void PlayWhenStopped(const Ptr<PlaybackController>& controller) {
    if (controller && ((controller->mFlags & PlaybackController::eFlag_Paused) != 0 ||
                       (controller->mFlags & PlaybackController::eFlag_MixerActive) == 0)) {
        controller->Play();
    }
}

} // namespace

// --- Mode set-up -------------------------------------------------------------------------------

void WalkAnimator::SetFreewalkGraph(const Handle<BlendGraphManager>& graph) {
    SetModeGraph(BGM::eMode_Freewalk, graph);
}

void WalkAnimator::SetStrafeGraph(const Handle<BlendGraphManager>& graph) {
    SetModeGraph(BGM::eMode_Strafe, graph);
}

void WalkAnimator::SetPathingGraph(const Handle<BlendGraphManager>& graph) {
    SetModeGraph(BGM::eMode_Pathing, graph);
}

// Swaps the graph of one mode: drops the old controller, stores the new handle, then builds a
// looping controller with an instance of the graph, starting at no weight. The handle and
// controller are taken by reference, so the rest of the method works on the chosen mode's own
// fields.
void WalkAnimator::SetModeGraph(int32_t mode, const Handle<BlendGraphManager>& graph) {
    HandleLock<BlendGraphManager>& handle = mode == BGM::eMode_Freewalk ? mhFreewalkGraph
                                            : mode == BGM::eMode_Strafe ? mhStrafeGraph
                                                                        : mhPathingGraph;
    Ptr<PlaybackController>& controller = mode == BGM::eMode_Freewalk ? mpFreewalkController
                                          : mode == BGM::eMode_Strafe ? mpStrafeController
                                                                      : mpPathingController;
    // Setting the same graph again must not rebuild the controller, which would throw away its
    // current weight and instance.
    if (static_cast<const HandleBase&>(handle) == static_cast<const HandleBase&>(graph)) {
        return;
    }
    KillModeController(controller);
    // A pathing graph whose idle plays as the walk idle takes that idle with it.
    bool oldIdleLoads = false;
    // This has to be asked before the handle is overwritten below; afterwards the old graph's idle
    // can no longer be reached through it.
    if (mode == BGM::eMode_Pathing && !handle.IsEmpty() && handle.EnsureLoaded()) {
        oldIdleLoads = handle.GetObject()->mIdleAnimOrChore.EnsureLoaded();
    }
    // The lock follows the handle; a manager that does not load leaves the mode without
    // controller.
    handle = graph;
    // The old controller is gone and the new handle is stored by now, so leaving here means the
    // mode has a handle but no controller. The per-frame code therefore has to accept a null
    // controller.
    if (graph.IsEmpty() || !graph.EnsureLoaded()) {
        if (oldIdleLoads) {
            SetWalkIdle(AnimOrChore());
        }
        return;
    }
    BlendGraphManager* manager = handle.GetObject();
    manager->SetSelfHandle(graph);

    Agent* agent = mpAgent.Get();
    controller = new PlaybackController();
    controller->mName = (agent != nullptr ? agent->mName : String()) + ModeControllerSuffix(mode);
    controller->SetPriority(kModePriority);
    controller->mFlags |= PlaybackController::eFlag_Looping;
    manager->CreateInstance(agent, controller, mode);
    // At 0 the new graph does not show until the fades in UpdateLate raise it, so a graph can be
    // set in mid-walk without a jump in the pose.
    controller->SetContribution(0.0f);
    controller->SetLength(1.0f);
    controller->SetActive(true);

    // One head turn serves all modes. While its value exists SetUpHeadTurn returns early, so a
    // second graph that asks for it does not move it under its own controller.
    if (manager->mbUseAlgorithmicHeadTurn) {
        SetUpHeadTurn(controller);
    }
    switch (mode) {
    case BGM::eMode_Freewalk:
        SetWalkIdle(manager->mIdleAnimOrChore);
        break;
    case BGM::eMode_Strafe:
        SetStrafeIdle(manager->mIdleAnimOrChore);
        break;
    default:
        // The free-walk graph's idle takes precedence as the walk idle. If pathing is set first
        // its idle is used, and a free-walk graph set later replaces it; in the other order the
        // pathing idle is passed over.
        if (GetModeManager(BGM::eMode_Freewalk) == nullptr) {
            SetWalkIdle(manager->mIdleAnimOrChore);
        }
        break;
    }
}

// Builds the procedural head turn once: a one-value animation played by its own looping
// controller, which is parented to the controller of the mode that asked for it. The animation
// object is kept and reused by later calls, while mpHeadTurnValue marks whether the set-up is
// complete.
void WalkAnimator::SetUpHeadTurn(const Ptr<PlaybackController>& modeController) {
    if (!mpHeadTurnAnimation) {
        mpHeadTurnAnimation = std::make_unique<Animation>();
    }
    if (mpHeadTurnValue != nullptr) {
        return;
    }
    Agent* agent = mpAgent.Get();
    mpHeadTurnController = new PlaybackController();
    mpHeadTurnController->mName = "Head Turn";
    mpHeadTurnController->SetPriority(kHeadTurnPriority);
    mpHeadTurnController->mFlags |= PlaybackController::eFlag_Looping;
    mpHeadTurnController->SetContribution(1.0f);
    mpHeadTurnController->SetLength(1.0f);
    mpHeadTurnController->SetParent(modeController);
    mpHeadTurnController->SetActive(true);
    mpHeadTurnController->mDoneCallbacks.AddCallback(
        MakeMethodDelegate(this, &WalkAnimator::OnHeadTurnControllerDone));

    // The value itself is the animation's value of its name, class and kind: it mixes under the
    // head-turn controller as any value of a played animation does.
    auto* value = new BGM_HeadTurn_Value();
    value->mName = Symbol("SkeletonPose");
    value->SetValueKind(kHeadTurnValueKind);
    value->mFlags = (value->mFlags & ~static_cast<uint32_t>(AnimationValueInterfaceBase::eValueFlag_Owned)) |
                    kHeadTurnValueFlags;
    value->mpWalkAnimator = this;
    if (agent != nullptr && agent->mpNode) {
        value->mpSkeletonInstance = agent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false);
    }
    // Until the animation accepts the value this method owns it, hence the delete on refusal.
    // mpHeadTurnValue then stays null, so a later call goes through the set-up again.
    if (!mpHeadTurnAnimation->AddValue(value)) {
        delete value;
        return;
    }
    mpHeadTurnValue = value;
    if (AnimationManager* manager = AnimationManager::Get(agent, true)) {
        manager->SetAgent(agent);
        manager->AddAnimation(mpHeadTurnController, mpHeadTurnAnimation.get(), static_cast<uint32_t>(-1),
                              HandleBase());
    }
}

// --- The per-frame passes ----------------------------------------------------------------------

void WalkAnimator::UpdateAll() {
    for (WalkAnimator* animator = GetFirst(); animator != nullptr;) {
        // The next animator is read before the update so that an animator may leave the list
        // during its own Update. An update must not remove the next one.
        WalkAnimator* next = animator->GetNextInList();
        animator->Update();
        animator = next;
    }
}

void WalkAnimator::UpdateAllLate(float dt) {
    for (WalkAnimator* animator = GetFirst(); animator != nullptr;) {
        WalkAnimator* next = animator->GetNextInList();
        animator->UpdateLate(dt);
        animator = next;
    }
}

// Product of the game's time scale, the frame delta and the scene's time scale. With scales 1 and
// 0.5 and a delta of 0.02 the step is 0.01. It is 0 without an agent or an active scene, which
// callers treat as stopped time.
float WalkAnimator::GetStep() const {
    Agent* agent = mpAgent.Get();
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    const float sceneScale = scene != nullptr && scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    return GameEngine::GetTimeScale() * GameEngine::GetFrameDelta() * sceneScale;
}

void WalkAnimator::Update() {
    Agent* agent = mpAgent.Get();
    // Only the agent that is found under its own name is updated; one that is not registered, or
    // is shadowed by another of the same name, is skipped.
    if (agent == nullptr || Agent::FindGlobal(agent->mNameSymbol) != agent) {
        return;
    }
    const float step = GetStep();
    // In stopped time nothing moves on: pending starts are not promoted and deferred transitions
    // do not begin.
    if (step == 0.0f) {
        return;
    }
    PromotePendingStarts();
    // Pathing runs while its cross-fades run or a path is walked; the player-driven modes while
    // the player drives in their scheme.
    for (int32_t mode : {BGM::eMode_Pathing, BGM::eMode_Freewalk, BGM::eMode_Strafe}) {
        // Asked afresh for each mode, so what the pathing update changes already counts when the
        // two player-driven modes are tested.
        if (ShouldUpdateMode(mode)) {
            UpdateMode(step, mode);
        }
    }
    StartDeferredTransition();
}

// Picks one of two exclusive paths. A mode is live when it should update or when a transition into
// it is under way; then the modes are cross-faded and the forward cycle fades out. Otherwise the
// idles fade in and the forward cycle follows the agent's movement. The fades use dt, while the
// forward cycle uses GetStep.
void WalkAnimator::UpdateLate(float dt) {
    const bool freewalk = ShouldUpdateMode(BGM::eMode_Freewalk) || IsToFreewalk();
    const bool strafe = ShouldUpdateMode(BGM::eMode_Strafe) || IsToStrafe();
    const bool pathing = ShouldUpdateMode(BGM::eMode_Pathing) || IsToPathing() || IsPathingToIdle();
    if (freewalk || strafe || pathing) {
        FadeOutModeController(mpForwardController, dt);
        CrossFadeLiveModes(dt, freewalk, strafe, pathing);
        return;
    }
    FadeToIdles(dt);
    Agent* agent = mpAgent.Get();
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    // In a stopped scene DriveForward is skipped whole, so the stored position and
    // mbIgnoreNextMove wait for the next running frame.
    if (scene != nullptr && scene->IsActive() && scene->GetTimeScale() != 0.0f) {
        DriveForward(GetStep());
    }
}

// The order of the branches is the priority: running transitions come first, then the steady
// modes, free walk before strafe before pathing. A transition branch is taken each frame until its
// fades are complete and it clears its own state bits, after which the steady branches take over.
void WalkAnimator::CrossFadeLiveModes(float dt, bool freewalk, bool strafe, bool pathing) {
    // While a stop or an idle fade-in is running the steady branches hold back their fade-in,
    // which would work against it, but still fade the other modes out.
    const bool stopping = mbStopping || mbIdleFadingIn;
    auto in = [&](const Ptr<PlaybackController>& controller) { FadeInModeController(controller, dt); };
    auto out = [&](const Ptr<PlaybackController>& controller) { FadeOutModeController(controller, dt); };
    if (IsPathingToIdle()) {
        // The pathing drive ends it.
        out(mpStrafeController);
        out(mpStrafeIdleController);
        out(mpFreewalkController);
    } else if (IsToPathing()) {
        in(mpPathingController);
        out(mpStrafeController);
        out(mpFreewalkController);
        out(mbOverTheShoulder ? mpFreewalkController : mpStrafeController);
        // The transition ends only when both outgoing modes are at 0 and pathing is at 1. A
        // missing pathing controller counts as arrived, otherwise the state bits would never
        // clear.
        if (IsFadedOut(mpFreewalkController) && IsFadedOut(mpStrafeController) &&
            (!mpPathingController || Contribution(mpPathingController) >= 1.0f)) {
            mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_ToPathing | eWalkFlags_From);
        }
    } else if (IsToFreewalk()) {
        // Without a running graph the walk idle is faded in instead, and the test below no longer
        // waits for the free-walk controller.
        const bool graph = IsModeGraphRunning(BGM::eMode_Freewalk);
        in(graph ? mpFreewalkController : mpWalkIdleController);
        out(mpStrafeController);
        out(mpPathingController);
        out(mpStrafeIdleController);
        if (IsFadedOut(mpPathingController) && IsFadedOut(mpStrafeController) &&
            IsFadedInOrNotFading(mpFreewalkController, graph)) {
            mStateFlags &=
                ~static_cast<uint32_t>(eWalkFlag_StartPending | eWalkFlag_ToFreewalk | eWalkFlags_From);
        }
    } else if (IsToStrafe()) {
        const bool graph = IsModeGraphRunning(BGM::eMode_Strafe);
        in(graph ? mpStrafeController : mpStrafeIdleController);
        in(mpStrafeIdleController);
        out(mpPathingController);
        out(mpFreewalkController);
        out(mpWalkIdleController);
        if (IsFadedOut(mpFreewalkController) && IsFadedOut(mpPathingController) &&
            IsFadedInOrNotFading(mpStrafeController, graph)) {
            mStateFlags &=
                ~static_cast<uint32_t>(eWalkFlag_StrafeStartPending | eWalkFlag_ToStrafe | eWalkFlags_From);
        }
    } else if (freewalk) {
        if (!stopping) {
            in(mpFreewalkController);
        }
        out(mpStrafeController);
        out(mpPathingController);
        out(mpStrafeIdleController);
    } else if (strafe) {
        if (!stopping) {
            in(mpStrafeController);
        }
        out(mpPathingController);
        out(mpWalkIdleController);
        out(mpFreewalkController);
    } else if (pathing) {
        if (!stopping) {
            in(mpPathingController);
        }
        out(mpStrafeController);
        out(mpFreewalkController);
        // Fades out the idle of the control scheme not in use, the same choice FadeToIdles makes.
        out(mbOverTheShoulder ? mpWalkIdleController : mpStrafeIdleController);
    }
}

void WalkAnimator::FadeToIdles(float dt) {
    FadeOutModeController(mpFreewalkController, dt);
    FadeOutModeController(mpStrafeController, dt);
    FadeOutModeController(mpPathingController, dt);
    // The idle of the control scheme in use plays and fades in; the other fades out.
    Ptr<PlaybackController>& schemeIdle = mbOverTheShoulder ? mpStrafeIdleController : mpWalkIdleController;
    FadeOutModeController(mbOverTheShoulder ? mpWalkIdleController : mpStrafeIdleController, dt);
    PlayWhenStopped(schemeIdle);
    FadeInModeController(schemeIdle, dt);
    // Unlike the scheme idle, this one is resumed only from a pause; one that is merely inactive
    // in the mixer is not started here.
    if (mpIdleController && (mpIdleController->mFlags & PlaybackController::eFlag_Paused) != 0) {
        mpIdleController->Play();
    }
    FadeInModeController(mpIdleController, dt);
    // Flag and rotation are cleared together so that a turn left over from a mode graph is not
    // applied once no mode is live.
    mMotionFlags &= ~static_cast<uint32_t>(eMotion_PendingRotation);
    mPendingRotation = Quaternion::Identity;
}

// Gives the playback rate at which the forward animation covers ground at speed u, by dividing u
// by the mover's own forward speed. At u 1.5 and a mover speed of 1.2 the rate is 1.25. The caller
// sets the controller to full contribution first.
float WalkAnimator::GetForwardRate(float u) const {
    if (mpForwardMover == nullptr || !mpForwardController) {
        return 0.0f;
    }
    // The motion channel is sampled on its own; any other mover value under the forward
    // controller at full weight.
    Vector3 translation;
    if (mpForwardMover->mName == Symbol(PathMover::kAgentMotionChannel)) {
        translation =
            AnimationValueInterfaceBase::SampleTransform(mpForwardMover, mpForwardController->mTime).mTrans;
    } else {
        ComputedValue<Transform> computed;
        const float full = 1.0f;
        mpForwardMover->ComputeValue(&computed, mpForwardController.Get(), mpForwardController->mTime, &full);
        translation = computed.mValue.Compose(computed.mAdditiveValue).mTrans;
    }
    // A mover with no forward motion gives an infinite rate or NaN here; DriveForward rejects both
    // and falls back to the plain step.
    float rate = u / translation.z;
    if (mbClampForwardRate) {
        // Also catches backward movement: with a minimum of 1, rates of 0.5 and -2 both become 1.
        // The minimum must stay the first argument, because std::max then returns it when the rate
        // is NaN.
        rate = std::max(mMinForwardRate, rate);
    }
    return rate;
}

Vector3 WalkAnimator::GetForwardAnimVelocity() {
    if (mpForwardMover == nullptr || !mpForwardController) {
        return mbRunning ? GetRunVelocity() : GetWalkVelocity();
    }
    PlaybackController& forward = *mpForwardController;
    const float contribution = forward.mEffectiveContribution;
    // The mover is sampled at full weight and with the controller active in the mixer, so a cycle
    // that is faded out or stopped still reports its real velocity. Both are put back after the
    // sample.
    forward.SetContribution(1.0f);
    const bool wasActive = (forward.mFlags & PlaybackController::eFlag_MixerActive) != 0;
    if (!wasActive) {
        forward.SetMixerActive(true, false);
    }
    const Transform sample = AnimationValueInterfaceBase::SampleTransform(mpForwardMover, forward.mTime);
    if (!wasActive) {
        forward.SetMixerActive(false, false);
    }
    forward.SetContribution(contribution);
    // The speed scale applies to the sampled velocity only; the walk and run fallback above
    // returns without it.
    return sample.mTrans * mSpeedScale;
}

void WalkAnimator::DriveForward(float s) {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    const Transform& world = agent->mpNode->GetWorldTransform();
    // The displacement since the last frame in the agent's own frame, as a velocity.
    const Vector3 local = Vector3::RotateByQuaternion(mPrevPos - world.mTrans, world.mRot.Conjugate());
    // The difference was taken as old minus new, so the negative factor turns it into forward
    // velocity. Moving from z 1.00 to 1.02 unrotated in a step of 0.02 gives -0.02 times -50,
    // which is 1 unit per second. A step of 0 gives no velocity instead of a division by zero.
    const Vector3 velocity = s > 0.0f ? local * (-1.0f / s) : Vector3();
    const float speed = velocity.Length();
    const float u = velocity.z;
    // Speeds above the maximum count as a jump, not a walk. A mode transition or a walk target
    // also rules the forward cycle out, since the movement then belongs to something else.
    const bool walking = s > 0.0f && !mbIgnoreNextMove && WalkAnimatorSwitches::IsForwardDrive() &&
                         mbForwardDriveEnabled && !(speed > mMaxForwardSpeed) && speed > kMinWalkSpeed &&
                         (mStateFlags & (eWalkFlag_Transitioning | eWalkFlag_HasTarget)) == 0;
    if (!walking) {
        if (mpForwardController) {
            const float k = mpForwardController->mContribution;
            if (k > 0.0f && !mbIgnoreNextMove) {
                // With a step of 0.02 and a blend time of 0.1 the weight drops by 0.2 a frame.
                // Once it is at 0 the next frame takes the other branch, rewinding and stopping
                // the cycle so that the next walk starts from its beginning.
                const float step =
                    mbBlendModes && mModeBlendTime > 0.0f ? std::min(1.0f, s / mModeBlendTime) : 1.0f;
                mpForwardController->SetContribution(std::max(0.0f, k - step));
            } else {
                mpForwardController->SetTime(0.0f);
                mpForwardController->Stop();
            }
        }
    } else if ((mStateFlags & eWalkFlag_TransitionEnded) != 0) {
        // The first walking frame after a transition only clears the flag; the cycle starts to
        // advance on the frame after it.
        mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_TransitionEnded);
    } else if (mpForwardController) {
        PlaybackController& forward = *mpForwardController;
        // The controller is held paused because its time is set by hand below; its own playback
        // would add to that.
        forward.Pause();
        float c = forward.mContribution;
        if (c < 1.0f) {
            c = mbBlendModes && mForwardFadeInTime > 0.0f ? std::min(1.0f, c + s / mForwardFadeInTime) : 1.0f;
        }
        float rate = 0.0f;
        if (mpForwardMover != nullptr) {
            // Full weight is for the sampling in GetForwardRate only; the faded weight c is set
            // further down.
            forward.SetContribution(1.0f);
            rate = GetForwardRate(u);
        }
        const bool scaled = mpForwardMover != nullptr && std::fabs(rate) < kMaxForwardRate &&
                            std::fabs(rate) > kMinForwardRate;
        // With a rate of 1.25 and a step of 0.02 the cycle advances by 0.025. When the rate is
        // unusable it advances by 0.02, as at normal speed.
        forward.SetTime(forward.mTime + (scaled ? rate * s : s));
        if (std::isfinite(c)) {
            forward.SetContribution(c);
        }
    }
    // Reached by walking and standing frames alike, so the ignore request lasts one frame and the
    // next displacement is measured from here.
    mbIgnoreNextMove = false;
    mPrevPos = world.mTrans;
    mPrevQuat = world.mRot;
}
