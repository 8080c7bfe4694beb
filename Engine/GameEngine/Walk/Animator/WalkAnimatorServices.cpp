// The walk animator's smaller services that hang on its state: hiding and showing, the talk
// loop, the priority schemes, the mover's motion question, the tear-down of every controller
// and the look-at pose cache.
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>
#include <cmath>

namespace {

using BGM = BlendGraphManagerInst;

// The talk loop's fade time: a float of the engine preferences, 0.1 s without one.
constexpr uint64_t kTalkFadeTimeKey = 0x12C9352DE9F6D9B3ull;
constexpr float kDefaultTalkFadeTime = 0.1f;
// Shared by the talk controller and the chore created for it.
constexpr int32_t kTalkPriority = 10000;

float TalkFadeTime() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    // Preferences that yield no set are treated like a missing key, so the fade falls back to the
    // default.
    PropertySet* set = preferences.GetObject();
    const float* value = set != nullptr ? set->GetKeyValue<float>(Symbol(kTalkFadeTimeKey), true) : nullptr;
    return value != nullptr ? *value : kDefaultTalkFadeTime;
}

// u / 2^32 of the shared generator's next number, strictly below 1 in single precision.
float NextUnitFraction() {
    const double fraction = static_cast<double>(GetGlobalRandom().Next()) / 4294967296.0;
    // Narrowing to float can round up: 4294967295 / 2^32 becomes 1.0f. The clamp brings it back to
    // the largest float below 1, about 0.99999994.
    return std::min(static_cast<float>(fraction), std::nextafter(1.0f, 0.0f));
}

// Takes the member by reference so that it ends up null; an empty pointer is left alone, which
// lets the tear-down run twice.
void KillAndDrop(Ptr<PlaybackController>& controller) {
    if (controller) {
        controller->Kill();
        controller = nullptr;
    }
}

// A graph handle lets go of its lock when its manager loads; one that does not load keeps both.
void ReleaseGraph(HandleLock<BlendGraphManager>& handle) {
    if (!handle.IsEmpty() && handle.EnsureLoaded()) {
        handle.Release();
    }
}

} // namespace

// The mode controller goes with its graph: the graph shuts down with the controller, stops
// listening to it and is deleted with its object data.
void WalkAnimator::KillModeController(Ptr<PlaybackController>& controller) {
    if (!controller) {
        return;
    }
    controller->Kill();
    MetaClassDescription* type = GetMetaClassDescription<BlendGraphManagerInst>();
    // Taking the graph off the controller passes its ownership to this function, hence the delete.
    // Someone else may still hold the controller, so its callback lists must drop the graph before
    // the graph is freed.
    if (auto* graph = static_cast<BlendGraphManagerInst*>(controller->TakeObjData(type, Symbol()))) {
        graph->OnControllerDone(controller.Get());
        controller->mDoneCallbacks.RemoveCallbacksForObject(graph);
        controller->mEndCallbacks.RemoveCallbacksForObject(graph);
        delete graph;
    }
    controller = nullptr;
}

// Concerns the pathing mode alone. Motion is suppressed while its graph is about to stop or
// stopping, and also when steering while walking with a displacement still pending.
bool WalkAnimator::IsMoverMotionSuppressed(int32_t mode) const {
    if (mode != BGM::eMode_Pathing) {
        return false;
    }
    const int32_t state = GetModeState(mode);
    if (state == BGM::eState_StopScheduled || state == BGM::eState_Stopping) {
        return true;
    }
    return mbSteerWhileWalking && (mMotionFlags & eMotion_PendingDisplacement) != 0;
}

// For an agent named "Hero" this looks for "Hero_shadow" in the same scene.
Agent* WalkAnimator::FindShadowAgent() const {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr) {
        return nullptr;
    }
    return Agent::Find(Symbol(agent->mName + "_shadow"), agent->mpScene.Get(), false);
}

// Hiding stops the eye and idle controllers but keeps them for the next show. Showing replays the
// property callbacks before it plays anything. The agent's own mbHidden must be false by then,
// because SetIdle, SetFaceIdle and SetEyes return early while it is set.
void WalkAnimator::SetHidden(bool hidden) {
    if (Agent* shadow = FindShadowAgent()) {
        shadow->SetHidden(hidden);
    }
    if (hidden) {
        // The talk, overlay and forward controllers are not in this list and carry on while the
        // agent is hidden.
        for (Ptr<PlaybackController>* controller :
             {&mpEyeController, &mpIdleController, &mpFaceIdleController, &mpWalkIdleController,
              &mpStrafeIdleController}) {
            if (*controller) {
                (*controller)->Stop();
            }
        }
        return;
    }
    // Keys that changed while hidden left their roles without a controller; the replay builds
    // those, so the loop below has something to play.
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get())) {
        props->CallAllCallbacks(this);
    }
    // Only the idle of the current stance resumes. The other one stays stopped, as its setter
    // would have left it.
    Ptr<PlaybackController>& graphIdle = mbOverTheShoulder ? mpStrafeIdleController : mpWalkIdleController;
    for (Ptr<PlaybackController>* controller :
         {&mpEyeController, &mpIdleController, &mpFaceIdleController, &graphIdle}) {
        if (*controller) {
            (*controller)->Play();
        }
    }
}

// Drives the talk loop from the talking flag: off fades the loop out and lets go of it, on builds
// one from the agent's talk key and fades it in.
void WalkAnimator::OnTalkingChanged(bool talking) {
    const float fadeTime = TalkFadeTime();
    if (!talking) {
        if (mpTalkController) {
            // The controller runs its fade to the end on its own.
            mpTalkController->FadeOut(fadeTime, 0);
            // Dropping the reference now means that talking again during the fade starts a fresh
            // loop instead of finding the old one.
            mpTalkController = nullptr;
        }
        return;
    }
    // A loop already running is left as it is, so a repeated notification does not restart it.
    if (mpTalkController) {
        return;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    const AnimOrChore* key =
        props != nullptr ? props->GetKeyValue<AnimOrChore>(Symbol(WalkAnimatorModuleKeys::kTalk), true)
                         : nullptr;
    AnimOrChore talk;
    if (key != nullptr) {
        talk = *key;
    }
    PlayTalk(talk);
    if (mpTalkController) {
        // PlayTalk leaves the contribution at zero. It is raised to full before the fade-in is
        // started, and the null test covers a talk value that did not load.
        mpTalkController->SetContribution(1.0f);
        mpTalkController->FadeIn(fadeTime, 0);
    }
}

// Replaces mpTalkController without stopping what it held. Callers deal with the old loop: SetTalk
// keeps it for a cross-fade, and OnTalkingChanged calls this only when there is none. If the value
// does not load, both the controller and mTalk end up empty.
void WalkAnimator::PlayTalk(const AnimOrChore& aoc) {
    mTalk.Clear();
    if (!aoc.EnsureLoaded()) {
        mpTalkController = nullptr;
        return;
    }
    mTalk = aoc;
    mTalk.Lock();
    Ptr<PlaybackController> controller(new PlaybackController());
    mpTalkController = controller;
    controller->SetPriority(kTalkPriority);
    controller->mFlags |= PlaybackController::eFlag_Looping;
    const float length = aoc.GetLength();
    controller->SetLength(length);
    // Starts silent, so the loop is not heard or seen at full strength before the caller's fade
    // takes over.
    controller->SetContribution(0.0f);
    // Fraction 0 gives 0.85 and 0.5 gives 1.0; the outer clamp keeps rounding in the sum from
    // reaching 1.15.
    controller->mTimeScale = std::min(0.85f + 0.3f * NextUnitFraction(), std::nextafter(1.15f, 0.0f));
    // A random point in the loop, so speakers who start together are not in step.
    controller->SetTime(NextUnitFraction() * length);
    Agent* agent = mpAgent.Get();
    // As with the other roles, the animation wins and the chore is the fallback.
    if (!aoc.mhAnim.IsEmpty() && aoc.mhAnim.EnsureLoaded()) {
        if (AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, true) : nullptr) {
            manager->SetAgent(agent);
            manager->AddAnimation(controller, aoc.mhAnim.GetObject(), GetAnimationApplyFlags(), HandleBase());
        }
    } else if (!aoc.mhChore.IsEmpty() && aoc.mhChore.EnsureLoaded()) {
        ChoreInst::Create(aoc.mhChore.GetObject(), agent != nullptr ? agent->mpScene.Get() : nullptr,
                          kTalkPriority, &mAgentRemap, controller, false, false, HandleBase(), 0);
    }
    controller->mName = aoc.GetName();
    controller->Play();
}

// Turns on both flag bits and keeps the stored numbers: the face idle's chore drops to -1001 and
// the eye controller follows mEye. SetFaceIdle and SetEyes read the settings when they start a
// controller, so loops already running keep their priority.
void WalkAnimator::UseCurrentPriorities() {
    WalkAnimatorSwitches::Priorities priorities = WalkAnimatorSwitches::GetPriorities();
    priorities.mFlags |= 0x3u;
    WalkAnimatorSwitches::SetPriorities(priorities);
}

// Sets the same two bits and fixed numbers as well, placing the eyes at -548, one step above the
// forward cycle at -549.
void WalkAnimator::UsePrioritiesVer2() {
    WalkAnimatorSwitches::Priorities priorities = WalkAnimatorSwitches::GetPriorities();
    priorities.mFlags |= 0x3u;
    priorities.mForward = -549;
    priorities.mEye = -548;
    WalkAnimatorSwitches::SetPriorities(priorities);
}

float WalkAnimator::GetTalkFadeTime() {
    return TalkFadeTime();
}

// Negative modes travel as unsigned values: -3 is 0xFFFFFFFD and -1 is 0xFFFFFFFF. RoleApplyMode
// casts them back for the roles.
uint32_t WalkAnimator::GetAnimationApplyFlags() {
    return PreferenceSwitches::Get().mbWalkAnimationApplyMode ? static_cast<uint32_t>(-3)
                                                              : static_cast<uint32_t>(-1);
}

// Takes the controllers down first and lets go of the graph handles last, so the mode graphs built
// from those managers are gone before the locks are. Empty members are skipped.
void WalkAnimator::KillControllers() {
    for (Ptr<PlaybackController>* controller :
         {&mpEyeController, &mpIdleController, &mpWalkIdleController, &mpStrafeIdleController}) {
        KillAndDrop(*controller);
    }
    KillTransitionControllers();
    for (Ptr<PlaybackController>* controller :
         {&mpFaceIdleController, &mpForwardController, &mpTalkController}) {
        KillAndDrop(*controller);
    }
    // These three need more than a kill, because each carries a graph instance that has to be
    // detached and deleted.
    KillModeController(mpFreewalkController);
    KillModeController(mpStrafeController);
    KillModeController(mpPathingController);
    KillAndDrop(mpHeadTurnController);
    // The head-turn animation goes after its controller has been killed, and the value pointer is
    // cleared along with it.
    mpHeadTurnAnimation.reset();
    mpHeadTurnValue = nullptr;
    ReleaseGraph(mhFreewalkGraph);
    ReleaseGraph(mhStrafeGraph);
    ReleaseGraph(mhPathingGraph);
    ReleaseGraph(mhTransitionGraph);
}

void WalkAnimator::OnHeadTurnControllerDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    MetaClassDescription* type = GetMetaClassDescription<BlendGraphManagerInst>();
    // Taking the data makes this function its owner; with nothing attached the delete gets null
    // and does nothing.
    delete static_cast<BlendGraphManagerInst*>(controller->TakeObjData(type, Symbol()));
    controller->mDoneCallbacks.RemoveCallbacksForObject(this);
}

// --- The look-at pose cache ---------------------------------------------------------------------

void WalkAnimator::StoreLookAtPose(const SkeletonPose& pose) {
    // Keeps a copy of a pose laid out for the full skeleton, even if the pose comes from one with
    // fewer joints. The first call allocates the record and fixes its skeleton and size; later
    // calls overwrite the same buffers.
    Skeleton* poseSkeleton = pose.mpSkeleton;
    if (!mpLookAtPose) {
        // A skeleton derived from another points to it through mpSourceSkeleton, and that source
        // sets the layout, so poses of either can be stored.
        Skeleton* skeleton = poseSkeleton != nullptr && poseSkeleton->mpSourceSkeleton != nullptr
                                 ? poseSkeleton->mpSourceSkeleton
                                 : poseSkeleton;
        const int32_t joints = skeleton != nullptr ? static_cast<int32_t>(skeleton->mEntries.GetSize()) : 0;
        // Rounds up to whole groups of four: 50 joints become 52, 48 stay 48, and 0 stays 0.
        const int32_t padded = (joints + 3) / 4 * 4;
        const size_t lanes = static_cast<size_t>(SkeletonPose::kLanesPerGroup) * static_cast<size_t>(padded);
        auto record = std::make_unique<LookAtPoseRecord>();
        record->mTransforms.assign(lanes, 0.0f);
        record->mAdditiveTransforms.assign(lanes, 0.0f);
        record->mWeights.assign(static_cast<size_t>(padded), 0.0f);
        record->mAdditiveWeights.assign(static_cast<size_t>(padded), 0.0f);
        record->mpView = std::make_unique<SkeletonPose>();
        SkeletonPose& view = *record->mpView;
        view.mpSkeleton = skeleton;
        view.miBoneCount = padded;
        // The view borrows the record's buffers, so these vectors must not be resized afterwards.
        // Moving the unique pointer into the member leaves them in place.
        view.mpTransforms = record->mTransforms.data();
        view.mpAdditiveTransforms = record->mAdditiveTransforms.data();
        view.mpBoneWeights = record->mWeights.data();
        view.mpAdditiveBoneWeights = record->mAdditiveWeights.data();
        mpLookAtPose = std::move(record);
    }
    LookAtPoseRecord& record = *mpLookAtPose;
    const int32_t count = record.mpView->miBoneCount;
    // A pose without buffers, or smaller than its skeleton claims, copies nothing past what it has.
    const int32_t poseCount = pose.mpTransforms != nullptr ? pose.miBoneCount : 0;
    auto copyJoint = [&](int32_t from, int32_t to) {
        SkeletonPose::SetBoneTransform(record.mTransforms.data(), to,
                                       SkeletonPose::GetBoneTransform(pose.mpTransforms, from));
        // A pose without additive data stores a default transform, so nothing from an earlier call
        // lingers in that joint.
        Transform additive;
        if (pose.mpAdditiveTransforms != nullptr) {
            additive = SkeletonPose::GetBoneTransform(pose.mpAdditiveTransforms, from);
        }
        SkeletonPose::SetBoneTransform(record.mAdditiveTransforms.data(), to, additive);
    };
    // With the same skeleton the indices match one to one. The shorter count bounds the loop: with
    // 52 stored and 48 supplied, joints 48 to 51 keep their earlier contents.
    if (poseSkeleton == record.mpView->mpSkeleton) {
        for (int32_t joint = 0; joint < std::min(count, poseCount); ++joint) {
            copyJoint(joint, joint);
        }
    } else {
        static const std::vector<int32_t> kNoJoints;
        // Entry i names the stored joint that pose joint i belongs to. The single pass below
        // relies on the entries rising: with 0, 2, 3, stored joint 2 is filled from pose joint 1,
        // and stored joint 1 is blanked.
        const std::vector<int32_t>& mapped = poseSkeleton != nullptr ? poseSkeleton->mJointRemap : kNoJoints;
        Transform zero;
        // An all-zero quaternion is not a rotation, which sets a joint without a source apart from
        // one posed at identity.
        zero.mRot = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
        size_t i = 0;
        for (int32_t joint = 0; joint < count; ++joint) {
            if (i < mapped.size() && mapped[i] == joint && static_cast<int32_t>(i) < poseCount) {
                copyJoint(static_cast<int32_t>(i), joint);
                ++i;
            } else {
                // The entry matches but lies past the pose's buffer. It is used up all the same,
                // and the joint is blanked.
                if (i < mapped.size() && mapped[i] == joint) {
                    ++i;
                }
                SkeletonPose::SetBoneTransform(record.mTransforms.data(), joint, zero);
                SkeletonPose::SetBoneTransform(record.mAdditiveTransforms.data(), joint, Transform());
            }
        }
    }
    mbHasLookAtPose = true;
}

// Null until a pose has been stored. The view belongs to the animator, and the next
// StoreLookAtPose changes its contents under whoever holds it.
const SkeletonPose* WalkAnimator::GetLookAtPose() const {
    return mbHasLookAtPose && mpLookAtPose ? mpLookAtPose->mpView.get() : nullptr;
}
