// The walk animator's animation roles: the idles, the face idle, the eyes, the talk loop, the
// overlay and the forward walk cycle. Each role keeps a locked value and one looping controller
// of its own; its key callback swaps both when the key names a different resource.
#include "Animation/AnimationValueNames.h"
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaFillers.h"

namespace {

// How a role picks its controller's time scale and start time.
enum class Randomise { None, Idle, Face };

// Names of the forward animation's mover values: the agent's motion, else its transform.
constexpr uint64_t kAgentMotionChannel = 0x7dc5f26128ec8012ull;
constexpr uint64_t kAgentTransformChannel = AnimationValueNames::kAgentTransform.GetCRC();
constexpr int32_t kApplyDefault = -1;
// Bit of the priority settings' mFlags that SetFaceIdle reads: set, the face idle's chore runs at
// -1001 instead of -1000.
constexpr uint32_t kPriorityLowered = 0x1;
// Bit of the same word that SetEyes reads: set, the eye controller takes mEye as its priority
// instead of -1000. The eye's chore uses mEye either way.
constexpr uint32_t kPriorityEyeFromSettings = 0x2;
constexpr int32_t kApplyAdditive = -3;

// r / 2^32 for the shared generator's next number r.
double NextRoleFraction() {
    // Dividing in double keeps all 32 bits of the number; 2147483648, for example, gives exactly
    // 0.5.
    return static_cast<double>(GetGlobalRandom().Next()) / 4294967296.0;
}

// The flags arrive unsigned, so the cast turns 0xFFFFFFFD back into -3 and 0xFFFFFFFF into -1.
int32_t RoleApplyMode() {
    return static_cast<int32_t>(WalkAnimator::GetAnimationApplyFlags());
}

} // namespace

// The fixed settings one setter hands to StartRoleController. The setters fill it by position in a
// brace list, so the order of the fields must match those lists.
struct WalkAnimator::Role {
    int32_t mControllerPriority;
    int32_t mChorePriority;
    // Used when the value plays as an animation; mChoreApply takes its place when it plays as a
    // chore.
    int32_t mAnimationApply;
    int32_t mChoreApply;
    Randomise mRandomise;
    // False builds the controller without playing it, for roles that something else starts or
    // samples later.
    bool mbPlay;
};

// False means the role already plays this name and the caller must leave it alone. The name counts
// only while a controller exists, so a role whose last value failed to load or was skipped can try
// the same key again. On true the value is empty and the caller has to refill it.
bool WalkAnimator::ReplaceRoleValue(Ptr<PlaybackController>& controller, AnimOrChore& value,
                                    const AnimOrChore& incoming) {
    if (controller && incoming.GetName() == value.GetName()) {
        return false;
    }
    if (controller) {
        // The old controller is killed before the value is cleared, so it is no longer playing the
        // resource when the value lets go of it.
        controller->Kill();
        controller = nullptr;
    }
    value.Clear();
    return true;
}

// Expects a role emptied by ReplaceRoleValue and an incoming value that has loaded, since the
// length read here sets both the controller's length and the range of a random start.
void WalkAnimator::StartRoleController(const Role& role, Ptr<PlaybackController>& controller,
                                       AnimOrChore& value, const AnimOrChore& incoming) {
    value = incoming;
    value.Lock();
    Ptr<PlaybackController> made(new PlaybackController());
    made->SetPriority(role.mControllerPriority);
    made->mFlags |= PlaybackController::eFlag_Looping;
    const float length = value.GetLength();
    made->SetLength(length);
    float scale = 1.0f;
    float start = 0.0f;
    if (role.mRandomise == Randomise::Idle) {
        const float lo = mIdleScaleRange.min;
        const float hi = mIdleScaleRange.max;
        // A forced start of zero or more wins over the random range and keeps the scale at 1.
        if (mIdleForceStart >= 0.0f) {
            start = mIdleForceStart;
        } else if (lo != hi) {
            scale = static_cast<float>(lo + (hi - lo) * NextRoleFraction());
            start = static_cast<float>(NextRoleFraction() * length);
        }
    } else if (role.mRandomise == Randomise::Face) {
        // Spreads the scale around 1: fraction 0 gives 0.85, 0.5 gives 1.0, and the top end
        // approaches 1.15. Loops started together therefore drift apart.
        scale = static_cast<float>(0.85 + 0.3 * NextRoleFraction());
        start = static_cast<float>(NextRoleFraction() * length);
    }
    made->mTimeScale = scale;
    made->SetTime(start);
    controller = made;

    Agent* agent = mpAgent.Get();
    // An animation takes precedence; the chore is tried when there is no animation or it does not
    // load.
    if (!value.mhAnim.IsEmpty() && value.mhAnim.EnsureLoaded()) {
        if (AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, true) : nullptr) {
            manager->SetAgent(agent);
            manager->AddAnimation(made, value.mhAnim.GetObject(), static_cast<uint32_t>(role.mAnimationApply),
                                  HandleBase());
        }
    } else if (!value.mhChore.IsEmpty() && value.mhChore.EnsureLoaded()) {
        // The chore gets the remap table by address, so names in it resolve through what
        // SetAgentRemap last stored.
        ChoreInst::Create(value.mhChore.GetObject(), agent != nullptr ? agent->mpScene.Get() : nullptr,
                          role.mChorePriority, &mAgentRemap, made, false, false, HandleBase(),
                          role.mChoreApply);
    }
    made->mName = value.GetName();
    if (role.mbPlay) {
        made->Play();
    }
}

// Unless the preference is on, the graph's own idle for the current stance is refreshed first,
// even when the idle passed in turns out to be unchanged.
void WalkAnimator::SetIdle(const AnimOrChore& value) {
    if (!PreferenceSwitches::Get().mbWalkGraphIdleRefresh) {
        BlendGraphManager* manager = nullptr;
        if (mbOverTheShoulder) {
            // The manager is fetched inside the condition, so an empty or unloaded strafe graph
            // simply skips the refresh. The freewalk branch below falls back to the pathing graph
            // in that case.
            if (!mhStrafeGraph.IsEmpty() && (manager = mhStrafeGraph.GetObject()) != nullptr) {
                SetStrafeIdle(manager->mIdleAnimOrChore);
            }
        } else if (!mhFreewalkGraph.IsEmpty() && (manager = mhFreewalkGraph.GetObject()) != nullptr) {
            SetWalkIdle(manager->mIdleAnimOrChore);
        } else if (!mhPathingGraph.IsEmpty() && (manager = mhPathingGraph.GetObject()) != nullptr) {
            SetWalkIdle(manager->mIdleAnimOrChore);
        }
    }
    if (!ReplaceRoleValue(mpIdleController, mIdle, value)) {
        return;
    }
    Agent* agent = mpAgent.Get();
    // The role stays empty here, without a controller, so the same key is accepted again once the
    // agent is shown or the resource loads.
    if ((agent != nullptr && agent->mbHidden) || !value.Load()) {
        return;
    }
    const int32_t apply = RoleApplyMode();
    StartRoleController({-1000, -1000, apply, kApplyDefault, Randomise::Idle, true}, mpIdleController, mIdle,
                        value);
}

// Runs one priority step below the plain idle. It is built in either stance but plays at once only
// outside the over-the-shoulder one; SetHidden picks between it and the strafe idle by the same
// flag.
void WalkAnimator::SetWalkIdle(const AnimOrChore& value) {
    if (!ReplaceRoleValue(mpWalkIdleController, mWalkIdle, value)) {
        return;
    }
    if (!value.Load()) {
        mWalkIdle = value; // kept unlocked, so that a later load is found by name
        return;
    }
    StartRoleController({-1001, -1001, RoleApplyMode(), kApplyAdditive, Randomise::Idle, !mbOverTheShoulder},
                        mpWalkIdleController, mWalkIdle, value);
}

// Mirror of SetWalkIdle, playing at once only in the over-the-shoulder stance. A value that fails
// to load is kept by name, without a controller.
void WalkAnimator::SetStrafeIdle(const AnimOrChore& value) {
    if (!ReplaceRoleValue(mpStrafeIdleController, mStrafeIdle, value)) {
        return;
    }
    if (!value.Load()) {
        mStrafeIdle = value;
        return;
    }
    StartRoleController({-1001, -1001, RoleApplyMode(), kApplyAdditive, Randomise::Idle, mbOverTheShoulder},
                        mpStrafeIdleController, mStrafeIdle, value);
}

void WalkAnimator::SetFaceIdle(const AnimOrChore& value) {
    if (!ReplaceRoleValue(mpFaceIdleController, mFaceIdle, value)) {
        return;
    }
    Agent* agent = mpAgent.Get();
    if ((agent != nullptr && agent->mbHidden) || !value.Load()) {
        return;
    }
    const bool lowered = (WalkAnimatorSwitches::GetPriorities().mFlags & kPriorityLowered) != 0;
    // The controller stays at -1001 either way; the flag moves only the chore's priority.
    StartRoleController(
        {-1001, lowered ? -1001 : -1000, RoleApplyMode(), kApplyDefault, Randomise::Face, true},
        mpFaceIdleController, mFaceIdle, value);
}

void WalkAnimator::SetEyes(const AnimOrChore& value) {
    if (!ReplaceRoleValue(mpEyeController, mEyes, value)) {
        return;
    }
    Agent* agent = mpAgent.Get();
    if ((agent != nullptr && agent->mbHidden) || !value.Load()) {
        return;
    }
    const WalkAnimatorSwitches::Priorities settings = WalkAnimatorSwitches::GetPriorities();
    const int32_t eyePriority = settings.mEye;
    const bool fromSettings = (settings.mFlags & kPriorityEyeFromSettings) != 0;
    StartRoleController({fromSettings ? eyePriority : -1000, eyePriority, RoleApplyMode(), kApplyDefault,
                         Randomise::Face, true},
                        mpEyeController, mEyes, value);
}

// Adds on top of the other roles through the additive apply mode, whatever the preference says. If
// the new value does not load, the old overlay is already gone and the role stays empty.
void WalkAnimator::SetOverlay(const AnimOrChore& value) {
    if (!ReplaceRoleValue(mpOverlayController, mOverlay, value) || !value.Load()) {
        return;
    }
    StartRoleController({-1000, -540, kApplyAdditive, kApplyDefault, Randomise::None, true},
                        mpOverlayController, mOverlay, value);
    mpOverlayController->SetContribution(1.0f);
}

// Acts only while the agent's "talking" property is true; when talking starts later,
// OnTalkingChanged reads the talk key itself.
void WalkAnimator::SetTalk(const AnimOrChore& value) {
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    const bool* talking = props != nullptr ? props->GetKeyValue<bool>(Symbol("talking"), true) : nullptr;
    if (talking == nullptr || !*talking) {
        return;
    }
    if (mpTalkController && value.GetName() == mTalk.GetName()) {
        return;
    }
    // PlayTalk overwrites the member without killing the old loop, so this reference keeps it
    // alive for the cross-fade.
    Ptr<PlaybackController> previous = mpTalkController;
    PlayTalk(value);
    PlaybackController::CrossFade(previous, mpTalkController, GetTalkFadeTime(), 1.0f, 0);
}

// Also resolves the animation and the mover value through which the walk cycle moves the agent.
// Once the value has been replaced, listeners are called on every way out, with a null animation
// if the agent is hidden or nothing loaded.
void WalkAnimator::SetForward(const AnimOrChore& value) {
    const bool replaced = ReplaceRoleValue(mpForwardController, mForward, value);
    if (!replaced) {
        return;
    }
    // Both pointers came from the animation of the controller just killed, so they are cleared
    // before any early return.
    mpForwardAnimation = nullptr;
    mpForwardMover = nullptr;
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mbHidden) {
        if (!value.Load()) {
            Animation* none = nullptr;
            mForwardAnimationCallbacks.Call(&none, nullptr);
            return;
        }
        const int32_t priority = WalkAnimatorSwitches::GetPriorities().mForward;
        // Built without playing, and its contribution is set to zero below: the cycle can be
        // sampled for motion without showing until someone raises it, as HoldForwardController
        // does.
        StartRoleController({priority, priority, kApplyAdditive, kApplyDefault, Randomise::None, false},
                            mpForwardController, mForward, value);
        if (!mForward.mhAnim.IsEmpty() && mForward.mhAnim.EnsureLoaded()) {
            mpForwardAnimation = mForward.mhAnim.GetObject();
        } else if (agent != nullptr) {
            // A chore carries many agents, so the animation is taken from the chore instance
            // attached to the controller, under this agent's own name.
            auto* chore = static_cast<ChoreInst*>(
                mpForwardController->FindObjData(GetMetaClassDescription<ChoreInst>(), Symbol()));
            ChoreAgentInst* agentInst =
                chore != nullptr ? chore->FindAgentInstByName(Symbol(agent->mName)) : nullptr;
            mpForwardAnimation = agentInst != nullptr ? &agentInst->GetAnimation() : nullptr;
        }
        if (mpForwardAnimation != nullptr) {
            MetaClassDescription* transform = GetMetaClassDescription<Transform>();
            mpForwardMover = mpForwardAnimation->FindValue(Symbol(kAgentMotionChannel), transform, 0, 0);
            // Without a motion value the agent's transform stands in, and the flag tells the
            // controller's users that this fallback is in force.
            if (mpForwardMover == nullptr) {
                mpForwardMover =
                    mpForwardAnimation->FindValue(Symbol(kAgentTransformChannel), transform, 0, 0);
                mpForwardController->mFlags |= PlaybackController::eControllerFlag_MoverVelocity;
            }
        }
        mpForwardController->SetContribution(0.0f);
        mpForwardController->mName = mForward.GetName();
    }
    Animation* forward = mpForwardAnimation;
    mForwardAnimationCallbacks.Call(&forward, nullptr);
}

void WalkAnimator::SetAgentRemap(const Map<String, String>& map) {
    mAgentRemap = map;
    if (Agent* agent = mpAgent.Get()) {
        // All three spellings point at this agent, overriding whatever the incoming map said for
        // them.
        for (const char* key : {"default", "Default", "DEFAULT"}) {
            mAgentRemap[String(key)] = agent->mName;
        }
    }
    // Replaying the callbacks below can lead back into this function; the flag ends that second
    // pass after it has stored the map, so the replay cannot recurse.
    if (mbReapplyingKeys) {
        return;
    }
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get())) {
        mbReapplyingKeys = true;
        props->CallAllCallbacks(this);
        mbReapplyingKeys = false;
    }
}
