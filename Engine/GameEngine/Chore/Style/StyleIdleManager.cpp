#include "GameEngine/Chore/Style/StyleIdleManager.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStyleIdleEpsilon = 1.0e-6f;
// The option word handed to the animation manager: every option but the bit of value 2.
constexpr uint32_t kStyleIdleAnimationOptions = 0xFFFFFFFDu;

// Keys of an idle's settings and of the agent, known only by their Symbol values.
constexpr Symbol kIdleAnimKey(0xBE5E3A8138ECF470ull);
constexpr Symbol kIdleFadeTimeKey(0xFBF49D080300DD41ull);
constexpr Symbol kIdleFadeCurveKey(0x6C81DCA1626444BFull);
constexpr Symbol kIdleTransitionMapKey(0xCB7E5AD6E58FCD44ull);
constexpr Symbol kIdleTalkingIdleKey(0x5C177E064C323E30ull);
constexpr Symbol kAgentFadeOutAllTimeKey(0x91D4A69332144484ull);
constexpr const char* kStyleIdleTransitionTimePreference = "Style Idle Transition Time";
// The no-idle text.
constexpr const char* kNoIdleName = " ";

const Symbol& NoIdleSymbol() {
    static const Symbol sNoIdle(kNoIdleName);
    return sNoIdle;
}

bool IsNoIdle(const Symbol& name) {
    return name == Symbol() || name == NoIdleSymbol();
}

// The text after the last '.', empty when there is none.
String ExtensionOf(const String& name) {
    const char* text = name.c_str();
    const char* dot = std::strrchr(text, '.');
    return dot != nullptr ? String(dot + 1) : String();
}

void WriteAgentAnimKey(Agent* agent, const Symbol& key, const AnimOrChore* value) {
    if (PropertySet* props = agent != nullptr ? agent->GetRuntimeProps() : nullptr) {
        props->SetKeyValue<AnimOrChore>(key, value != nullptr ? *value : AnimOrChore());
    }
}

} // namespace

// --- FadeData ---------------------------------------------------------------------------------------

void StyleIdleManager::FadeData::DescribeMeta(MetaClassBuilder<FadeData>& meta) {
    meta.DefaultObjectFunctions();
}

StyleIdleManager::FadeData* StyleIdleManager::GetFadeData(PlaybackController* controller, const Symbol& name,
                                                          bool create) {
    return controller != nullptr ? controller->GetObjData<FadeData>(name, create) : nullptr;
}

Symbol StyleIdleManager::GetSlotKey(int32_t kind) {
    if (kind == 1) {
        return Symbol(ActingNames::kStyleGuide);
    }
    if (kind == 2) {
        return Symbol(ActingNames::kStyleGuide2);
    }
    return Symbol();
}

// --- Life -------------------------------------------------------------------------------------------

StyleIdleManager::StyleIdleManager(Style* owner) : mpOwner(owner) {}

StyleIdleManager::StyleIdleManager(const StyleIdleManager& other)
    : Periodic(other), mCurrentControllers(other.mCurrentControllers),
      mParkedControllers(other.mParkedControllers), mOutgoingControllers(other.mOutgoingControllers),
      mpOwner(other.mpOwner), mbCopy(true) {}

StyleIdleManager::StyleIdleManager(const StyleIdleManager& other, Style* owner) : StyleIdleManager(other) {
    mpOwner = owner;
}

StyleIdleManager::~StyleIdleManager() {
    auto end = [this](const Ptr<PlaybackController>& controller) {
        if (!controller) {
            return;
        }
        Ptr<PlaybackController> hold = controller;
        RemoveDelegates(hold.Get());
        hold->Stop();
        hold->Kill();
    };
    // Copies: a killed controller's callbacks may reach the maps.
    auto current = mCurrentControllers;
    auto parked = mParkedControllers;
    auto outgoing = mOutgoingControllers;
    mCurrentControllers.clear();
    mParkedControllers.clear();
    mOutgoingControllers.clear();
    if (mbCopy) {
        // Shared with the original, which still tracks them: only the references go.
        current.clear();
        parked.clear();
        outgoing.clear();
    }
    for (auto& [key, controller] : current) {
        end(controller);
    }
    for (auto& [key, controller] : parked) {
        end(controller);
    }
    for (auto& [key, list] : outgoing) {
        for (const Ptr<PlaybackController>& controller : list) {
            end(controller);
        }
    }
    // Detach takes each instance out of the tables (RemoveTransition): copies again.
    std::vector<StyleIdleTransitionsResInst*> transitions;
    for (auto& [key, inst] : mActiveTransitions) {
        if (inst != nullptr) {
            transitions.push_back(inst);
        }
    }
    for (auto& [key, list] : mPendingTransitions) {
        for (StyleIdleTransitionsResInst* inst : list) {
            if (inst != nullptr &&
                std::find(transitions.begin(), transitions.end(), inst) == transitions.end()) {
                transitions.push_back(inst);
            }
        }
    }
    for (StyleIdleTransitionsResInst* inst : transitions) {
        inst->Detach();
    }
    mActiveTransitions.clear();
    mPendingTransitions.clear();
    mpOwner = nullptr;
}

Agent* StyleIdleManager::GetAgent() const {
    return mpOwner != nullptr ? mpOwner->GetAgent() : nullptr;
}

void StyleIdleManager::EndController(PlaybackController* controller) {
    Ptr<PlaybackController> hold(controller);
    RemoveDelegates(controller);
    controller->Stop();
    controller->Kill();
}

void StyleIdleManager::RemoveDelegates(PlaybackController* controller) {
    controller->mFadeDoneCallbacks.RemoveCallback(
        *MakeControllerCallback(this, &StyleIdleManager::OnFadeFinished));
    controller->mDoneCallbacks.RemoveCallback(
        *MakeControllerCallback(this, &StyleIdleManager::OnControllerDone));
}

std::unique_ptr<FunctionBase> StyleIdleManager::MakeControllerCallback(StyleIdleManager* manager,
                                                                       ControllerCallback member) {
    return MakeMethodDelegate(manager, member);
}

// --- Accessors --------------------------------------------------------------------------------------

PlaybackController* StyleIdleManager::GetCurrentController(const Symbol& key) const {
    auto found = mCurrentControllers.find(key);
    return found != mCurrentControllers.end() ? found->second.Get() : nullptr;
}

void StyleIdleManager::SetCurrentController(const Symbol& key, PlaybackController* controller) {
    mCurrentControllers[key] = controller;
}

Symbol StyleIdleManager::GetCurrentIdleName(const Symbol& key) const {
    PlaybackController* current = GetCurrentController(key);
    return current != nullptr ? current->mName : Symbol();
}

PlaybackController* StyleIdleManager::GetParkedController(const Symbol& key) const {
    auto found = mParkedControllers.find(key);
    return found != mParkedControllers.end() ? found->second.Get() : nullptr;
}

const std::vector<Ptr<PlaybackController>>&
StyleIdleManager::GetOutgoingControllers(const Symbol& key) const {
    static const std::vector<Ptr<PlaybackController>> sNone;
    auto found = mOutgoingControllers.find(key);
    return found != mOutgoingControllers.end() ? found->second : sNone;
}

bool StyleIdleManager::CanReuseParked(const Symbol& name, const Symbol& key) const {
    PlaybackController* parked = GetParkedController(key);
    return IsNoIdle(GetCurrentIdleName(key)) && parked != nullptr && parked->mName == name;
}

void StyleIdleManager::ResolveFadeTime(float& time, PropertySet* settings) {
    const float* value = settings != nullptr ? settings->GetKeyValue<float>(kIdleFadeTimeKey, true) : nullptr;
    if (value == nullptr) {
        return;
    }
    float fade = *value;
    if (std::fabs(fade + 1.0f) < kStyleIdleEpsilon || fade < 0.0f) {
        PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
        const float* preference =
            preferences != nullptr
                ? preferences->GetKeyValue<float>(Symbol(kStyleIdleTransitionTimePreference), true)
                : nullptr;
        if (preference != nullptr) {
            fade = *preference;
        }
    }
    time = fade;
}

// --- Starting idles ---------------------------------------------------------------------------------

bool StyleIdleManager::StartIdle(int32_t kind, const String& transitionName, const String& idleName,
                                 Agent* agent, const String& agentName, float fadeTime,
                                 StyleIdleTransitionsResInst* inst) {
    Handle<PropertySet> hIdles;
    const Symbol key = GetSlotKey(kind);
    Handle<AgentMap> hMap = AgentMap::GetProjectAgentMap();
    const AgentMap* map = hMap.IsEmpty() ? nullptr : hMap.GetObject();
    if (map != nullptr && kind == 1) {
        hIdles = map->GetStyleIdles(agentName);
    } else if (map != nullptr && kind == 2) {
        hIdles = map->GetBodyStyleIdles(agentName);
    }

    if (idleName.empty() || idleName == String(kNoIdleName)) {
        if (Ptr<PlaybackController> current = GetCurrentController(key)) {
            current->Stop();
            current->Kill(); // OnControllerDone forgets it
            RemoveDelegates(current.Get());
            if (key == Symbol(ActingNames::kStyleGuide2)) {
                mParkedControllers[key] = current;
            }
        }
        std::vector<Ptr<PlaybackController>> outgoing;
        outgoing.swap(mOutgoingControllers[key]);
        for (const Ptr<PlaybackController>& controller : outgoing) {
            EndController(controller.Get());
        }
    }

    MetaClassDescription* type = MetaClassDescription::FindByExtension(ExtensionOf(idleName).c_str());
    float fade = kDefaultFadeTime;
    int32_t fadeCurve = 0;
    Handle<TransitionMap> hTransitionMap;
    PropertySet* settings = nullptr;
    PropertySet* transitionSettings = nullptr;
    PropertySet* idles = hIdles.IsEmpty() ? nullptr : PropertySet::LoadSet(hIdles);
    if (idles != nullptr) {
        settings = idles->GetKeyValue<PropertySet>(Symbol(idleName), true);
        if (!transitionName.empty()) {
            transitionSettings = idles->GetKeyValue<PropertySet>(Symbol(transitionName), true);
        }
        if (fadeTime < -kStyleIdleEpsilon) {
            ResolveFadeTime(fade, settings);
        } else {
            fade = fadeTime;
        }
        if (settings != nullptr) {
            if (const auto* handle =
                    settings->GetKeyValue<Handle<TransitionMap>>(kIdleTransitionMapKey, true)) {
                hTransitionMap = *handle;
            }
            if (const int32_t* curve = settings->GetKeyValue<int32_t>(kIdleFadeCurveKey, true)) {
                fadeCurve = *curve != 1 ? 1 : 0;
            }
        }
    }
    if (agent != nullptr) {
        if (AnimationManager* manager = AnimationManager::Get(agent, true)) {
            manager->SetAgent(agent);
        }
    }

    if (type != nullptr &&
        (type == GetMetaClassDescription<Chore>() || type == GetMetaClassDescription<Animation>())) {
        AnimOrChore idle;
        idle.SetFromText(idleName);
        // An idle that loads as nothing is a failed start, not a started one.
        return PlayIdle(AnimOrChore(), idle, kIdlePriority, agent, fade, fadeCurve, hTransitionMap, key,
                        false, inst) != nullptr;
    }
    const AnimOrChore* idle =
        settings != nullptr ? settings->GetKeyValue<AnimOrChore>(kIdleAnimKey, true) : nullptr;
    if (idle == nullptr) {
        return false;
    }
    const AnimOrChore* transition = transitionSettings != nullptr
                                        ? transitionSettings->GetKeyValue<AnimOrChore>(kIdleAnimKey, true)
                                        : nullptr;
    if (!PlayIdle(transition != nullptr ? *transition : AnimOrChore(), *idle, kIdlePriority, agent, fade,
                  fadeCurve, hTransitionMap, key, true, inst)) {
        return false;
    }
    if (agent != nullptr) {
        WriteAgentAnimKey(agent, Symbol(ActingNames::kTalkingIdleKey),
                          settings->GetKeyValue<AnimOrChore>(kIdleTalkingIdleKey, true));
        WriteAgentAnimKey(
            agent, Symbol(ActingNames::kMumbleMouthAnimation),
            settings->GetKeyValue<AnimOrChore>(Symbol(ActingNames::kStyleIdleMumbleMouthKey), true));
    }
    return true;
}

// transition is the idle the slot is expected to come from under inst. When the new idle is
// current already, inst plays transition under it (the outgoing side) and installs the idle again
// over it (the incoming side, in at once). When the slot plays neither, its idle is killed and
// transition takes its place, so that a running transition always fades from it. Without inst an
// idle that plays already is left alone, and another one cross-fades in by fade.
Ptr<PlaybackController> StyleIdleManager::PlayIdle(const AnimOrChore& transition, const AnimOrChore& idle,
                                                   int32_t priority, Agent* agent, float fade,
                                                   int32_t fadeCurve,
                                                   const Handle<TransitionMap>& transitionMap,
                                                   const Symbol& key, bool timeSync,
                                                   StyleIdleTransitionsResInst* inst) {
    AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, true) : nullptr;
    if (manager != nullptr) {
        manager->SetAgent(agent);
    }
    auto request = [&](const AnimOrChore& anim, int32_t requestPriority) {
        IdleControllerRequest made;
        made.mAnim = anim;
        made.mpAgent = agent;
        made.mKey = key;
        made.mPriority = requestPriority;
        made.mhTransitionMap = transitionMap;
        return made;
    };
    // Plays the transition's idle looping as the slot's current one and hands it to inst as the
    // outgoing side.
    auto installTransition = [&](const Ptr<PlaybackController>& controller) {
        controller->Play();
        controller->mFlags |= PlaybackController::eFlag_Looping;
        InstallCurrent(key, controller.Get(), false, inst);
        inst->SetOutgoingController(controller.Get());
    };

    const Symbol current = GetCurrentIdleName(key);
    Ptr<PlaybackController> out;
    float incomingStart = 0.0f;
    if (current == idle.GetName() && !IsNoIdle(current)) {
        if (inst == nullptr) {
            return GetCurrentController(key); // the idle plays already
        }
        if (Ptr<PlaybackController> playing = GetCurrentController(key)) {
            OnControllerDone(playing.Get()); // forgotten, not stopped: it comes back below
            out = playing;
            playing->SetPriority(priority + 1);
            incomingStart = 1.0f;
        }
        if (Ptr<PlaybackController> from = CreateIdleController(request(transition, priority))) {
            installTransition(from);
        }
    } else {
        // The new idle's controller comes first: an idle that loads as nothing leaves the slot
        // with the idle it has.
        out = CreateIdleController(request(idle, priority));
        if (!out) {
            return nullptr;
        }
        Ptr<PlaybackController> playing =
            inst != nullptr && current != transition.GetName() ? GetCurrentController(key) : nullptr;
        if (playing) {
            OnControllerDone(playing.Get());
            playing->Kill();
            if (Ptr<PlaybackController> from = CreateIdleController(request(transition, priority))) {
                // Played like the same-idle case's: a transition idle that never ran would give
                // the outgoing side nothing to show.
                installTransition(from);
                ++priority;
            }
        }
    }
    if (IsNoIdle(current)) {
        // The slot had no idle: the new one is there at once.
        mParkedControllers.erase(key);
        fade = 0.0f;
    }
    if (!out) {
        return nullptr;
    }
    out->Play();
    out->mFlags |= PlaybackController::eFlag_Looping;
    if (manager != nullptr) {
        out->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(manager, &AnimationManager::OnControllerDone));
        out->mDoneCallbacks.AddCallback(MakeMethodDelegate(manager, &AnimationManager::OnControllerDone));
    }
    if (inst == nullptr || inst->mpIdleTransProperties == nullptr) {
        out->FadeIn(fade, fadeCurve);
    } else {
        // The chore's incoming contribution drives it from now on.
        inst->SetIncomingController(out.Get(), incomingStart);
    }
    InstallCurrent(key, out.Get(), timeSync, inst);
    return out;
}

Ptr<PlaybackController> StyleIdleManager::CreateIdleController(const IdleControllerRequest& request) {
    Agent* agent = request.mpAgent;
    AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, true) : nullptr;
    if (manager != nullptr) {
        manager->SetAgent(agent);
    }
    const bool reuse = CanReuseParked(request.mAnim.GetName(), request.mKey);
    const AnimOrChore& anim = request.mAnim;
    if (!anim.mhAnim.IsEmpty() && anim.mhAnim.EnsureLoaded()) {
        Animation* animation = anim.mhAnim.GetObject();
        Ptr<PlaybackController> controller =
            reuse ? Ptr<PlaybackController>(GetParkedController(request.mKey)) : new PlaybackController();
        controller->SetLength(animation->mLength);
        controller->SetPriority(request.mPriority);
        if (manager != nullptr) {
            manager->AddAnimation(controller, animation, kStyleIdleAnimationOptions, request.mhTransitionMap);
        }
        controller->mName = animation->mName;
        return controller;
    }
    if (!anim.mhChore.IsEmpty() && anim.mhChore.EnsureLoaded()) {
        // The agent's walk animator's remap (its default roles already name the agent), else
        // every default role is the agent.
        const WalkAnimator* walker = agent != nullptr ? WalkAnimator::Find(agent) : nullptr;
        ChoreInst::Remap remap = walker != nullptr ? walker->mAgentRemap : Style::MakeDefaultRoleRemap(agent);
        Ptr<PlaybackController> controller;
        if (reuse) {
            // The parked controller still carries the chore instance it played (finished when it
            // was parked) and the locks that chore took: both go before the chore is set up on
            // it again.
            controller = GetParkedController(request.mKey);
            MetaClassDescription* instType = GetMetaClassDescription<ChoreInst>();
            while (void* old = controller->TakeObjData(instType, Symbol())) {
                MetaClassDescription::Delete(instType, old);
            }
            controller->ReleaseResourceLocks();
        } else {
            controller = new PlaybackController();
        }
        Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
        if (ChoreInst::Create(anim.mhChore.GetObject(), scene, request.mPriority, &remap, controller, true,
                              false, request.mhTransitionMap,
                              static_cast<int32_t>(kStyleIdleAnimationOptions)) == nullptr) {
            return nullptr;
        }
        return controller;
    }
    return nullptr;
}

void StyleIdleManager::InstallCurrent(const Symbol& key, PlaybackController* controller, bool timeSync,
                                      StyleIdleTransitionsResInst* inst) {
    Ptr<PlaybackController> hold(controller);
    Ptr<PlaybackController> old = GetCurrentController(key);
    if (old) {
        mOutgoingControllers[key].push_back(old);
        old->SetContribution(1.0f);
        // The idles old replaced go now; old itself waits for its successor's fade-in.
        OnFadeFinished(old.Get());
        old->mFlags &= ~(PlaybackController::eFlag_FadingIn | PlaybackController::eFlag_FadingOut |
                         PlaybackController::eFlag_FadeRunning | PlaybackController::eFlag_PauseAtFadeEnd);
        if (controller != nullptr && timeSync && old->mLength > 0.0f) {
            controller->SetTimePercent(old->mCurrentTime / old->mLength);
        }
    }
    if (controller != nullptr) {
        FadeData* data = GetFadeData(controller, Symbol(), true);
        if (data != nullptr) {
            data->mpPrevious = old;
            data->mKey = key;
        }
        if (old) {
            controller->SetPriority(old->mPriority + 1);
            if (inst != nullptr && inst->mpIdleTransProperties != nullptr) {
                // The transition's outgoing contribution takes the old idle out.
                old->SetContribution(inst->mfOutgoingContribution);
                inst->SetOutgoingController(old.Get());
            } else if (inst != nullptr) {
                inst->SetOutgoingController(nullptr);
            }
        }
        if (inst == nullptr) {
            controller->mFadeDoneCallbacks.RemoveCallback(
                *MakeControllerCallback(this, &StyleIdleManager::OnFadeFinished));
            controller->mFadeDoneCallbacks.AddCallback(
                MakeControllerCallback(this, &StyleIdleManager::OnFadeFinished));
        }
        controller->mDoneCallbacks.RemoveCallback(
            *MakeControllerCallback(this, &StyleIdleManager::OnControllerDone));
        controller->mDoneCallbacks.AddCallback(
            MakeControllerCallback(this, &StyleIdleManager::OnControllerDone));
    } else if (old && inst == nullptr) {
        old->FadeOut(kReplacedFadeTime, 0);
    }
    mCurrentControllers[key] = controller;
}

void StyleIdleManager::OnFadeFinished(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    controller->mFadeDoneCallbacks.RemoveCallback(
        *MakeControllerCallback(this, &StyleIdleManager::OnFadeFinished));
    FadeData* data = GetFadeData(controller, Symbol(), false);
    Ptr<PlaybackController> previous = data != nullptr ? data->mpPrevious : nullptr;
    if (!previous) {
        return;
    }
    FadeData* previousData = GetFadeData(previous.Get(), Symbol(), false);
    if (previousData != nullptr && previousData->mpPrevious) {
        Ptr<PlaybackController> older = previousData->mpPrevious;
        older->FadeOut(kReplacedFadeTime, 0);
    }
    previous->FadeOut(kReplacedFadeTime, 0);
}

void StyleIdleManager::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    Ptr<PlaybackController> hold(controller);
    auto removeFrom = [&](std::vector<Ptr<PlaybackController>>& list) {
        auto found = std::find(list.begin(), list.end(), hold);
        if (found != list.end()) {
            list.erase(found);
        }
    };
    auto clearCurrent = [&]() {
        for (auto& [key, current] : mCurrentControllers) {
            if (current.Get() == controller) {
                current = nullptr;
                break;
            }
        }
    };
    if (FadeData* data = GetFadeData(controller, Symbol(), false)) {
        const Symbol key = data->mKey;
        std::vector<Ptr<PlaybackController>>& outgoing = mOutgoingControllers[key];
        removeFrom(outgoing);
        clearCurrent();
        PlaybackController* current = GetCurrentController(key);
        if (outgoing.empty() && current != nullptr) {
            current->SetPriority(kIdlePriority);
        }
        // A finished idle needs no link to the idle it replaced: dropping it keeps a long run of
        // idle changes from holding every earlier controller alive through the chain.
        data->mpPrevious = nullptr;
        if (StyleIdleTransitionsResInst* active = GetActiveTransition(key)) {
            active->OnControllerRemoved(controller);
        }
    } else {
        for (auto& [key, list] : mOutgoingControllers) {
            removeFrom(list);
        }
        clearCurrent();
        for (auto& [key, active] : mActiveTransitions) {
            if (active != nullptr) {
                active->OnControllerRemoved(controller);
            }
        }
    }
    RemoveDelegates(controller);
}

void StyleIdleManager::FadeOutAll() {
    float fade = kDefaultFadeOutAllTime;
    Agent* agent = GetAgent();
    PropertySet* props = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
    if (const float* value =
            props != nullptr ? props->GetKeyValue<float>(kAgentFadeOutAllTimeKey, true) : nullptr) {
        fade = *value;
    }
    for (const Symbol& key : {GetSlotKey(1), GetSlotKey(2)}) {
        std::vector<Ptr<PlaybackController>> controllers;
        if (Ptr<PlaybackController> current = GetCurrentController(key)) {
            controllers.push_back(current);
        }
        const std::vector<Ptr<PlaybackController>>& outgoing = GetOutgoingControllers(key);
        controllers.insert(controllers.end(), outgoing.begin(), outgoing.end());
        for (const Ptr<PlaybackController>& controller : controllers) {
            RemoveDelegates(controller.Get());
            if ((controller->mFlags & PlaybackController::eFlag_FadingOut) == 0) {
                controller->FadeOut(fade, 0);
            }
            OnControllerDone(controller.Get());
        }
        mOutgoingControllers[key].clear();
    }
}

void StyleIdleManager::Update() {
    // Most agents play their idles without a transition: their frame ends here.
    if (!mActiveTransitions.empty()) {
        UpdateTransitions();
    }
}

void StyleIdleManager::UpdateTransitions() {
    // Killing an idle and handing a slot to another transition run callbacks (the controller's
    // done delegates, the end marker's key callbacks) that may end, start or swap transitions of
    // any slot. So the walk reads from a snapshot of the slots and looks each one up afresh, and
    // the promotions it finds are applied after it, each only while it still holds.
    //
    // The two lists live in the manager between frames, so steady frames allocate nothing. They
    // are taken out for the walk: an Update reached again from a callback finds them empty and
    // works on lists of its own.
    std::vector<Symbol> keys;
    std::vector<Promotion> promotions;
    keys.swap(mUpdateKeys);
    promotions.swap(mUpdatePromotions);
    for (const auto& [key, inst] : mActiveTransitions) {
        if (inst != nullptr) {
            keys.push_back(key);
        }
    }
    for (const Symbol& key : keys) {
        StyleIdleTransitionsResInst* inst = GetActiveTransition(key);
        if (inst != nullptr && inst->mTransitioning && inst->mpIdleTransProperties != nullptr) {
            // The transition took the oldest outgoing idle to nothing: it goes.
            // Looked up, not inserted: this runs every frame.
            auto outgoing = mOutgoingControllers.find(inst->GetGuideKey());
            if (outgoing != mOutgoingControllers.end() && !outgoing->second.empty() &&
                std::fabs(outgoing->second.front()->mEffectiveContribution) <= kStyleIdleEpsilon) {
                Ptr<PlaybackController> faded = outgoing->second.front();
                faded->Stop();
                faded->Kill(); // OnControllerDone takes it off the list
            }
            inst = GetActiveTransition(key); // the kill may have changed the slot's transition
        }
        if (inst == nullptr || !inst->mpResourceController) {
            continue;
        }
        if (StyleIdleTransitionsResInst* stronger = FindStrongerPending(key, inst)) {
            promotions.push_back({key, inst, stronger});
        }
    }
    const auto isPending = [this](const Symbol& key, StyleIdleTransitionsResInst* inst) {
        const std::vector<StyleIdleTransitionsResInst*>& pending = GetPendingTransitions(key);
        return std::find(pending.begin(), pending.end(), inst) != pending.end();
    };
    for (const Promotion& promotion : promotions) {
        if (GetActiveTransition(promotion.mKey) != promotion.mpActive ||
            !isPending(promotion.mKey, promotion.mpStronger)) {
            continue;
        }
        // The end marker DeactivateTransition writes may itself hand the slot on: promote only
        // into a slot it left empty.
        DeactivateTransition(promotion.mKey);
        if (GetActiveTransition(promotion.mKey) == nullptr &&
            isPending(promotion.mKey, promotion.mpStronger)) {
            ActivatePendingTransition(promotion.mKey, promotion.mpStronger);
        }
    }
    keys.clear();
    promotions.clear();
    mUpdateKeys.swap(keys);
    mUpdatePromotions.swap(promotions);
}

StyleIdleTransitionsResInst*
StyleIdleManager::FindStrongerPending(const Symbol& key, StyleIdleTransitionsResInst* active) const {
    // A pending transition whose chore sounds louder, at no lower priority, takes the slot; of
    // several, the one pending longest.
    const int32_t priority = active->mpResourceController->mPriority;
    const float contribution = active->mpResourceController->mEffectiveContribution;
    StyleIdleTransitionsResInst* stronger = nullptr;
    const std::vector<StyleIdleTransitionsResInst*>& pending = GetPendingTransitions(key);
    for (size_t i = pending.size(); i-- > 0;) {
        StyleIdleTransitionsResInst* candidate = pending[i];
        if (candidate == nullptr || candidate == active || !candidate->mpResourceController) {
            continue;
        }
        const PlaybackController* controller = candidate->mpResourceController.Get();
        if (controller->mEffectiveContribution > 0.0f && controller->mPriority >= priority &&
            controller->mEffectiveContribution > contribution) {
            stronger = candidate;
        }
    }
    return stronger;
}

// --- Style idle transitions -------------------------------------------------------------------------

StyleIdleTransitionHost* StyleIdleManager::FindTransitionHost(Agent* agent) {
    Style* style = Style::Of(agent);
    return style != nullptr ? &style->GetStyleIdleManager() : nullptr;
}

StyleIdleTransitionsResInst* StyleIdleManager::GetActiveTransition(const Symbol& key) const {
    auto found = mActiveTransitions.find(key);
    return found != mActiveTransitions.end() ? found->second : nullptr;
}

const std::vector<StyleIdleTransitionsResInst*>&
StyleIdleManager::GetPendingTransitions(const Symbol& key) const {
    static const std::vector<StyleIdleTransitionsResInst*> sNone;
    auto found = mPendingTransitions.find(key);
    return found != mPendingTransitions.end() ? found->second : sNone;
}

bool StyleIdleManager::IsTransitioning(const String& key) const {
    const StyleIdleTransitionsResInst* inst = GetActiveTransition(Symbol(key));
    return inst != nullptr && inst->mTransitioning;
}

void StyleIdleManager::EndTransition(const Symbol& key) {
    StyleIdleTransitionsResInst* inst = GetActiveTransition(key);
    if (inst == nullptr || !inst->mTransitioning) {
        return;
    }
    inst->mTransitioning = false;
    Ptr<PlaybackController> current = GetCurrentController(key);
    if (current) {
        current->SetContribution(1.0f);
    }
    inst->SetIncomingController(nullptr, 0.0f);
    std::vector<Ptr<PlaybackController>> outgoing;
    outgoing.swap(mOutgoingControllers[key]);
    std::vector<Ptr<PlaybackController>> ended;
    for (const Ptr<PlaybackController>& controller : outgoing) {
        if (controller != current) {
            EndController(controller.Get());
            ended.push_back(controller);
        }
    }
    for (const Ptr<PlaybackController>& controller : ended) {
        OnControllerDone(controller.Get());
    }
}

void StyleIdleManager::StartFromTransition(const Symbol& key, const String& agentName, const String& fromName,
                                           const String& toName) {
    StyleIdleTransitionsResInst* inst = GetActiveTransition(key);
    if (inst == nullptr) {
        return;
    }
    const int32_t kind = key == GetSlotKey(1) ? 1 : key == GetSlotKey(2) ? 2 : 0;
    if (kind == 0) {
        inst->mTransitioning = false;
        return;
    }
    inst->mTransitioning = StartIdle(kind, fromName, toName, GetAgent(), agentName, -1.0f, inst);
}

void StyleIdleManager::DeactivateTransition(const Symbol& key) {
    auto found = mActiveTransitions.find(key);
    StyleIdleTransitionsResInst* inst = found != mActiveTransitions.end() ? found->second : nullptr;
    if (inst == nullptr) {
        return;
    }
    if (inst->mTransitioning) {
        // The transition is over before its marker goes out: the marker's key callbacks run at
        // once, and one that ends or deactivates the transition again finds it ended and writes
        // no second marker.
        const String head = inst->GetTransitionHead();
        inst->mTransitioning = false;
        WriteEndMarker(inst, head);
        // The callbacks may have removed this transition or handed the slot to another one (a
        // script starting a transition chore): then the slot is theirs, and the instance is not
        // touched again.
        if (GetActiveTransition(key) != inst) {
            return;
        }
    }
    inst->Disconnect();
    mPendingTransitions[key].push_back(inst);
    mActiveTransitions[key] = nullptr;
}

void StyleIdleManager::ActivateTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) {
    DeactivateTransition(key);
    std::vector<StyleIdleTransitionsResInst*>& pending = mPendingTransitions[key];
    std::replace(pending.begin(), pending.end(), inst, static_cast<StyleIdleTransitionsResInst*>(nullptr));
    mActiveTransitions[key] = inst;
    if (inst != nullptr) {
        inst->SetManager(this);
    }
}

void StyleIdleManager::ActivatePendingTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) {
    std::vector<StyleIdleTransitionsResInst*>& pending = mPendingTransitions[key];
    std::replace(pending.begin(), pending.end(), inst, static_cast<StyleIdleTransitionsResInst*>(nullptr));
    mActiveTransitions[key] = inst;
    if (inst != nullptr) {
        inst->Connect();
    }
}

void StyleIdleManager::RemoveTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) {
    auto active = mActiveTransitions.find(key);
    if (active != mActiveTransitions.end() && active->second == inst && inst != nullptr) {
        if (inst->mTransitioning) {
            // The chore steering the slot went before its End key (stopped half-way): the
            // transition ends here as that key would have ended it. Otherwise the incoming idle
            // keeps the contribution the chore last gave it and the outgoing one plays on beside
            // it for good. It ends before its marker goes out, so that the marker's key
            // callbacks find it over and cannot end it (and write the marker) a second time.
            // What the marker needs of inst is taken before any callback runs; the caller keeps
            // inst alive across the call (Detach holds its controller).
            const String head = inst->GetTransitionHead();
            const Symbol markerName(inst->QualifyName(ActingNames::kTransition));
            EndTransition(key);
            WriteEndMarker(markerName, head);
        }
        inst->ClearManager();
        // The callbacks above may have handed the slot to another transition: that one stays.
        // Looked up again: a callback may have changed the table.
        active = mActiveTransitions.find(key);
        if (active != mActiveTransitions.end() && active->second == inst) {
            active->second = nullptr;
        }
    }
    auto pending = mPendingTransitions.find(key);
    if (pending != mPendingTransitions.end()) {
        std::vector<StyleIdleTransitionsResInst*>& list = pending->second;
        list.erase(std::remove(list.begin(), list.end(), inst), list.end());
    }
}

void StyleIdleManager::WriteEndMarker(StyleIdleTransitionsResInst* inst) {
    WriteEndMarker(inst, inst != nullptr ? inst->GetTransitionHead() : String());
}

void StyleIdleManager::WriteEndMarker(StyleIdleTransitionsResInst* inst, const String& head) {
    if (inst != nullptr) {
        WriteEndMarker(Symbol(inst->QualifyName(ActingNames::kTransition)), head);
    }
}

void StyleIdleManager::WriteEndMarker(const Symbol& name, const String& head) {
    Agent* agent = GetAgent();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) {
        return;
    }
    if (props->ExistKey(name, true)) {
        String marker = head;
        marker += ActingNames::kEndTransition;
        props->SetKeyValue<String>(name, marker);
    }
}

void StyleIdleManager::DropPropertyCallbacks(PropertySet* set) {
    if (set == nullptr) {
        return;
    }
    for (auto& [key, inst] : mActiveTransitions) {
        if (inst != nullptr && inst->mpIdleTransProperties == set) {
            inst->ClearProperties();
        }
    }
}
