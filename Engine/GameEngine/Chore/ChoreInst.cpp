/*
 * Plays one chore on a set of agents through a single playback controller, which owns the instance
 * as its object data. Create ties the instance to the controller, locks the chore and subscribes
 * to the controller's end; Setup then finds an agent for the chore's roles and hands the
 * animations of their agent instances to the agents' animation managers. Instances sit in a global
 * linked list, which UpdateAll walks to apply the sync values of those in the mix. The
 * controller's end takes an instance off that list, but its agent instances live on until Clear,
 * which the destructor runs.
 */
#include "GameEngine/Chore/ChoreInst.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <algorithm>

namespace {

// The links are the mpPrev and mpNext of the instances themselves, so membership allocates
// nothing. mCount must change together with the links.
struct InstanceList {
    ChoreInst* mpFirst = nullptr;
    ChoreInst* mpLast = nullptr;
    int32_t mCount = 0;
};

// A function-local static is built at first use, so the list is ready whatever the initialisation
// order of other globals.
InstanceList& Instances() {
    static InstanceList list;
    return list;
}

ChoreInst::Remap& DefaultRemap() {
    static ChoreInst::Remap remap;
    return remap;
}

ChoreInst::ResetNavCams& NavCamHook() {
    static ChoreInst::ResetNavCams hook = nullptr;
    return hook;
}

// The role names that stand for an audio interface agent of the bottom visible scene.
constexpr const char* kAudioPrefixes[] = {
    "audio_ambience_interface_", "audio_listener_interface_", "audio_music_interface_",
    "audio_reverb_interface_",   "audio_sfx_interface_",
};

ChoreInst::ForceLookAtConstraint& LookAtHook() {
    static ChoreInst::ForceLookAtConstraint hook = nullptr;
    return hook;
}

} // namespace

void ChoreInst::SetResetNavCamsHook(ResetNavCams hook) {
    NavCamHook() = hook;
}

ChoreInst::ResetNavCams ChoreInst::GetResetNavCamsHook() {
    return NavCamHook();
}

void ChoreInst::SetForceLookAtConstraintHook(ForceLookAtConstraint hook) {
    LookAtHook() = hook;
}

void ChoreInst::ForceLookAtConstraintOn(AnimationValueInterfaceBase* value, int32_t constraint) {
    if (value != nullptr && LookAtHook() != nullptr) {
        LookAtHook()(value, constraint);
    }
}

// Appends at the tail, so walks from mpFirst visit instances in order of creation.
ChoreInst::ChoreInst() {
    InstanceList& list = Instances();
    mpPrev = list.mpLast;
    (list.mpLast != nullptr ? list.mpLast->mpNext : list.mpFirst) = this;
    list.mpLast = this;
    ++list.mCount;
    mbInList = true;
}

ChoreInst::~ChoreInst() {
    Clear();
    LeaveList();
}

// Runs at the controller's end and again from the destructor, so mbInList makes the second call do
// nothing. Without it, an instance whose links are already null would set both mpFirst and mpLast
// to null and lose the whole list.
void ChoreInst::LeaveList() {
    if (!mbInList) {
        return;
    }
    InstanceList& list = Instances();
    (mpPrev != nullptr ? mpPrev->mpNext : list.mpFirst) = mpNext;
    (mpNext != nullptr ? mpNext->mpPrev : list.mpLast) = mpPrev;
    mpPrev = mpNext = nullptr;
    --list.mCount;
    mbInList = false;
}

// mAgentInsts holds owning raw pointers, deleted here from the last created to the first.
void ChoreInst::DestroyAgentInsts() {
    // Each is taken out of the list before it goes, so a callback that looks sees only the rest.
    while (!mAgentInsts.empty()) {
        ChoreAgentInst* inst = mAgentInsts.back();
        mAgentInsts.pop_back();
        delete inst;
    }
}

void ChoreInst::Clear() {
    // Held until the end, so the deletion pass below never takes the killed controller while
    // the agent instances still refer to its children.
    Ptr<PlaybackController> controller = mpController;
    if (controller) {
        controller->Kill(); // runs OnControllerDone, which lets go of it
        // Still ours only if the kill did not run OnControllerDone. The delegate points at this
        // object, so it has to come off before the object can go.
        if (mpController.Get() == controller.Get()) {
            controller->mDoneCallbacks.RemoveCallback(
                *MakeMethodDelegate(this, &ChoreInst::OnControllerDone));
            mpController = nullptr;
        }
        // Entered from a deletion pass (this instance is object data of a controller being
        // deleted), this only makes that pass run another round.
        PlaybackController::DeleteUnreferenced();
    }
    // Comes after the kill, because the animation managers were given pointers to animations that
    // live inside these agent instances.
    DestroyAgentInsts();
    mRemap.clear();
    // Setting an empty handle gives back the lock on the chore.
    SetChore(Handle<Chore>());
}

// --- Set-up -------------------------------------------------------------------------------------

ChoreInst* ChoreInst::Create(Chore* chore, Scene* scene, int32_t priority, const Remap* remap,
                             const Ptr<PlaybackController>& controller, bool createWithoutAgent,
                             bool keepChore, const HandleBase& transitionMap, int32_t animationFlags) {
    if (chore == nullptr || !controller) {
        return nullptr;
    }
    if (!keepChore) {
        chore = chore->GetMasterCut();
    }
    MetaClassDescription* type = GetMetaClassDescription<ChoreInst>();
    auto* inst = static_cast<ChoreInst*>(MetaClassDescription::New(type));
    if (inst == nullptr) {
        return nullptr;
    }
    // From here the controller owns the instance. When it refuses, the instance still belongs to
    // this function and is deleted through the same type description that made it.
    if (!controller->AddObjData(type, Symbol(), inst)) {
        MetaClassDescription::Delete(type, inst);
        return nullptr;
    }
    // A chore without a cache record leaves the handle empty; GetChore then returns null and Setup
    // creates no agent instances.
    inst->SetChore(chore->GetOwnCacheRecord() != nullptr ? Handle<Chore>(chore->GetOwnCacheRecord())
                                                         : Handle<Chore>());
    Chore* base = chore->GetBaseChore();
    // The instance's own handle locks only the chore that plays. The lock on the base chore is
    // placed on the controller instead.
    if (base != chore && base->GetOwnCacheRecord() != nullptr) {
        controller->AddResourceLock(base->GetOwnCacheRecord());
    }
    // Must precede Setup, which passes mpController on to the agent instances and animation
    // managers.
    inst->SetController(controller);
    // An empty remap counts as none, so it can't be used to switch the default remap off.
    const Remap* used = (remap != nullptr && !remap->empty()) ? remap : &DefaultRemap();
    controller->mName = Symbol(chore->mName);
    inst->Setup(scene, used, createWithoutAgent, transitionMap, animationFlags);
    controller->SetPriority(priority);
    controller->SetLength(chore->mLength);
    // The flag is written both ways because the controller comes from the caller and may already
    // carry it.
    if ((chore->mFlags.mFlags & Chore::kFlag_EndPause) != 0) {
        controller->mFlags |= PlaybackController::eFlag_EndPause;
    } else {
        controller->mFlags &= ~PlaybackController::eFlag_EndPause;
    }
    return inst;
}

// Keeps one lock on the chore held, so mhChore must not be assigned anywhere else.
void ChoreInst::SetChore(const Handle<Chore>& chore) {
    if (HandleObjectInfo* old = mhChore.GetHandleObjectInfo()) {
        old->ModifyLockCount(-1);
    }
    mhChore = chore;
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) {
        info->ModifyLockCount(1);
    }
}

Chore* ChoreInst::GetChore() const {
    return mhChore.IsEmpty() ? nullptr : mhChore.GetObject();
}

// Removal works with a freshly made delegate: the same object and method identify the registered
// one.
void ChoreInst::SetController(const Ptr<PlaybackController>& controller) {
    if (mpController) {
        mpController->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &ChoreInst::OnControllerDone));
    }
    mpController = controller;
    if (mpController) {
        mpController->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &ChoreInst::OnControllerDone));
    }
}

// An agent found under the name wins at once unless it is marked mbReferenced. Otherwise a scene
// or audio role is matched to the bottom visible scene, and the first result, possibly null, is
// the fallback.
Agent* ChoreInst::FindAgentForRole(const String& name, Scene* scene) {
    Agent* agent = Agent::Find(Symbol(name), scene, true);
    if (agent != nullptr && !agent->mbReferenced) {
        return agent;
    }
    Scene* bottom = Scene::GetBottomVisibleScene();
    if (bottom == nullptr) {
        return agent;
    }
    Agent* special = nullptr;
    if (name.EndsWith(String(".scene"))) {
        special = bottom->GetSceneAgent();
    } else if (name.StartsWith(String("audio_"))) {
        // With a bottom scene "adv_bar.scene" the base is "adv_bar", so "audio_music_interface_x"
        // becomes "audio_music_interface_adv_bar". The part of the name after the prefix is
        // dropped.
        String sceneBase = bottom->GetName();
        sceneBase.RemoveExtension();
        for (const char* prefixText : kAudioPrefixes) {
            const String prefix(prefixText);
            if (name.StartsWith(prefix)) {
                String wanted = prefix;
                wanted += sceneBase;
                special = Agent::Find(Symbol(wanted), scene, true);
                break;
            }
            // The joined spelling also loses "adv_": "audio_musicInterface_x" first becomes
            // "audio_musicInterface_adv_bar", then "audio_musicInterface_bar".
            String joined = prefix;
            joined.ReplaceAll(String("_interface"), String("Interface"));
            if (name.StartsWith(joined)) {
                String wanted = joined;
                wanted += sceneBase;
                wanted.ReplaceAll(String("Interface_adv_"), String("Interface_"));
                special = Agent::Find(Symbol(wanted), scene, true);
                break;
            }
        }
    }
    return special != nullptr ? special : agent;
}

void ChoreInst::Setup(Scene* scene, const Remap* remap, bool createWithoutAgent,
                      const HandleBase& transitionMap, int32_t animationFlags) {
    Chore* chore = GetChore();
    if (chore == nullptr) {
        return;
    }
    for (int32_t index = 0; index < chore->GetNumAgents(); ++index) {
        ChoreAgent* choreAgent = chore->GetAgent(index);
        if (choreAgent == nullptr) {
            continue;
        }
        // A role without a rule is enabled. The rule is tested only during set-up, so a later
        // change of its conditions doesn't add or remove the role here.
        if (!choreAgent->mAgentEnabledRule.IsEmpty() && !choreAgent->mAgentEnabledRule.TestConditions()) {
            continue;
        }
        String name = choreAgent->mAgentName;
        if (remap != nullptr) {
            // One lookup only, not a chain: with A to B and B to C, role A plays on B.
            const auto found = remap->find(name);
            if (found != remap->end()) {
                name = found->second;
            }
        }
        if (name.empty() || name == "__skip") {
            continue;
        }
        Agent* agent = FindAgentForRole(name, scene);
        const bool ownAgent = (choreAgent->mFlags.mFlags & ChoreAgent::kFlag_OwnAgent) != 0;
        // A role without an agent is dropped unless the caller or the role's own flag allows it.
        if (agent == nullptr && !createWithoutAgent && !ownAgent) {
            continue;
        }
        ChoreAgentInst* existing = nullptr;
        for (ChoreAgentInst* inst : mAgentInsts) {
            if (inst->GetChoreAgent() == choreAgent) {
                existing = inst;
                break;
            }
        }
        // The role already has an instance: its resources are set up again, but its animation is
        // not added to the manager a second time.
        if (existing != nullptr) {
            chore->SetupAgentResources(existing, choreAgent, mpController.Get());
            continue;
        }
        Remap copy;
        if (remap != nullptr) {
            copy = *remap;
        }
        ChoreAgentInst* inst = CreateAgentInst(choreAgent, agent, copy.empty() ? nullptr : &copy);
        // An instance without an agent stays in mAgentInsts and gets its sync values, but has no
        // animation manager to play on.
        if (inst == nullptr || agent == nullptr) {
            continue;
        }
        if (AnimationManager* manager = AnimationManager::Get(agent, true)) {
            manager->SetAgent(agent);
            manager->AddAnimation(mpController, &inst->GetAnimation(), static_cast<uint32_t>(animationFlags),
                                  transitionMap);
        }
    }
}

ChoreAgentInst* ChoreInst::CreateAgentInst(ChoreAgent* choreAgent, Agent* agent, const Remap* remap) {
    if (choreAgent == nullptr) {
        return nullptr;
    }
    if (agent != nullptr) {
        // Entered first, so an entry for the same role in the remap below overwrites it. Both are
        // in place before the chore builds the agent instance, which receives this object as its
        // owner and can call RemapName.
        mRemap[choreAgent->mAgentName] = agent->mName;
    }
    if (remap != nullptr) {
        for (const auto& [from, to] : *remap) {
            mRemap[from] = to;
        }
    }
    Chore* chore = GetChore();
    if (chore == nullptr) {
        return nullptr;
    }
    ChoreAgentInst* inst = chore->CreateAgentInst(choreAgent, agent, mpController.Get(), this);
    if (inst == nullptr) {
        return nullptr;
    }
    mAgentInsts.push_back(inst);
    inst->SetController(mpController);
    return inst;
}

// Compares the role's name in the chore, not the name of the agent that plays it.
ChoreAgentInst* ChoreInst::FindAgentInstByName(const Symbol& name) const {
    for (ChoreAgentInst* inst : mAgentInsts) {
        if (inst->GetChoreAgent() != nullptr && Symbol(inst->GetChoreAgent()->mAgentName) == name) {
            return inst;
        }
    }
    return nullptr;
}

// A null agent matches the first instance that has none, including one that has released its
// agent.
ChoreAgentInst* ChoreInst::FindAgentInstByAgent(const Agent* agent) const {
    for (ChoreAgentInst* inst : mAgentInsts) {
        if (inst->GetAgent() == agent) {
            return inst;
        }
    }
    return nullptr;
}

// Each level is applied once to the result of the level below. With A to B here and B to C in the
// parent, A gives C up the chain and B without it; a name no map knows comes back unchanged.
String ChoreInst::RemapName(const String& name, bool upTheChain) const {
    String result = name;
    for (const ChoreInst* inst = this; inst != nullptr; inst = upTheChain ? inst->mpParent : nullptr) {
        const auto found = inst->mRemap.find(result);
        if (found != inst->mRemap.end()) {
            result = found->second;
        }
    }
    return result;
}

// --- Frames and the end ---------------------------------------------------------------------------

void ChoreInst::Update() {
    if (!mpController || (mpController->mFlags & PlaybackController::eFlag_MixerActive) == 0) {
        return;
    }
    for (ChoreAgentInst* inst : mAgentInsts) {
        inst->ApplySyncValues();
    }
}

void ChoreInst::UpdateAll() {
    for (ChoreInst* inst = Instances().mpFirst; inst != nullptr;) {
        // Read before Update, because an instance that leaves the list has its mpNext cleared and
        // the walk would stop there.
        ChoreInst* next = inst->mpNext;
        inst->Update();
        inst = next;
    }
}

void ChoreInst::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr || controller != mpController.Get()) {
        return;
    }
    // mpController may be the last reference, so this one keeps the controller alive until the
    // function returns.
    Ptr<PlaybackController> hold = mpController;
    controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &ChoreInst::OnControllerDone));
    mpController = nullptr;
    if (Chore* chore = GetChore()) {
        // The longest wait wins: 3 frames already pending and a delay of 1 stay 3. With the nav
        // camera flag at least one frame is skipped, even if both are 0 and no hook is set.
        int32_t delay = std::max(GameEngine::GetRenderSkipFrames(), chore->mRenderDelay);
        if ((chore->mFlags.mFlags & Chore::kFlag_ResetNavCamsOnExit) != 0) {
            if (NavCamHook() != nullptr) {
                NavCamHook()();
            }
            delay = std::max(delay, 1);
        }
        GameEngine::SetRenderSkipFrames(delay);
    }
    // Takes the instance out of UpdateAll and IsChorePlaying at once, although the object may
    // exist for longer.
    LeaveList();
}

bool ChoreInst::IsChorePlaying(const Symbol& choreName) {
    // The started flag is included so that a chore begun this frame already counts before it
    // enters the mix.
    constexpr uint32_t kPlaying =
        PlaybackController::eFlag_StartedThisFrame | PlaybackController::eFlag_MixerActive;
    for (ChoreInst* inst = Instances().mpFirst; inst != nullptr; inst = inst->mpNext) {
        if (!inst->mpController || (inst->mpController->mFlags & kPlaying) == 0) {
            continue;
        }
        Chore* chore = inst->GetChore();
        if (chore != nullptr && Symbol(chore->mName) == choreName) {
            return true;
        }
    }
    return false;
}

void ChoreInst::SetDefaultAgentRemap(const Remap& remap) {
    // GetDefaultAgentRemap hands out a reference to this very map, so a caller may pass it
    // straight back.
    if (&remap != &DefaultRemap()) {
        DefaultRemap() = remap;
    }
}

const ChoreInst::Remap& ChoreInst::GetDefaultAgentRemap() {
    return DefaultRemap();
}

// Counts listed instances: one whose controller is done no longer counts, even before it is
// destroyed.
int32_t ChoreInst::GetInstanceCount() {
    return Instances().mCount;
}

ChoreInst* ChoreInst::GetFirst() {
    return Instances().mpFirst;
}

void ChoreInst::DescribeMeta(MetaClassBuilder<ChoreInst>& meta) {
    meta.DefaultObjectFunctions();
}
