// The script functions over chores: playing them (each play makes a new controller named after
// the chore that plays it, the waiting form suspends the calling script thread until it ends,
// the pause form shows one moment and ends two frames later, and one engine-wide agent remap
// stands in for calls that give none), and reading and editing a loaded chore resource (its
// agents, length, flags, the keys of an agent's values, its resources' values, a random sound
// effect among an agent's sounds, its base chore and master cut).
//
// A chore argument is a "chore" resource (a name, "chore" added when it has none, a Symbol value,
// or a resource's table), loaded when needed. Remap pairs are read two arguments at a time as
// texts (a value that is neither text nor number reads as ""); a later pair with the same key
// wins. Edits change the shared chore resource for every later playback until it is reloaded.
#include "Animation/KeyframedValueCore.h"
#include "Animation/KeyframedValueInterface.h"
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"

#include "lua.h"

#include <vector>

namespace {

// Priority of the controller of a chore played without one.
constexpr int32_t kDefaultPriority = 100;
// Priority of the controller that holds a chore at one moment: above every other.
constexpr int32_t kPausePriority = 9999999;

Chore* ToChore(const ScriptArguments& args, int index) {
    const Handle<Chore> handle(args.Resource(index, GetMetaClassDescription<Chore>()));
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// The remap of the pairs (first, first + 1), (first + 2, first + 3), ... of the arguments; an
// unpaired last argument is left out.
ChoreInst::Remap ReadRemap(const ScriptArguments& args, int first) {
    ChoreInst::Remap remap;
    for (int index = first; index < args.Count(); index += 2) {
        remap[args.Text(index)] = args.Text(index + 1);
    }
    return remap;
}

// Plays chore (present) under a new controller at priority with remap (empty: the default
// remap); null when no instance results. No scene: the roles bind among all agents.
Ptr<PlaybackController> Start(Chore* chore, int32_t priority, const ChoreInst::Remap& remap) {
    Ptr<PlaybackController> controller(new PlaybackController());
    if (ChoreInst::Create(chore, nullptr, priority, &remap, controller, false, false, HandleBase(), -1) ==
        nullptr) {
        return Ptr<PlaybackController>();
    }
    return controller;
}

// What ChorePlay and ChorePlayAndWait share: the chore (argument 1), the priority (argument 2
// when there are two or more) and the pairs from argument 3. The controller is started with
// looping off, whatever the chore instance set; null when the chore is missing.
Ptr<PlaybackController> PlayFromArguments(const ScriptArguments& args) {
    Chore* chore = ToChore(args, 1);
    if (chore == nullptr) {
        args.Clear();
        return Ptr<PlaybackController>();
    }
    const int32_t priority = args.Count() >= 2 ? args.Int(2) : kDefaultPriority;
    const ChoreInst::Remap remap = ReadRemap(args, 3);
    args.Clear();
    Ptr<PlaybackController> controller = Start(chore, priority, remap);
    if (controller) {
        controller->Play();
        controller->mFlags &= ~PlaybackController::eFlag_Looping;
    }
    return controller;
}

ENGINE_SCRIPT_API(Chores, ChorePlay, "On") {
    const Ptr<PlaybackController> controller = PlayFromArguments(args);
    if (!controller) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller.Get(),
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// Plays as ChorePlay and suspends the calling script thread until the controller is done;
// returns at once when there is nothing to wait for or no script thread runs.
ENGINE_SCRIPT_API(Chores, ChorePlayAndWait, "On") {
    lua_State* const state = args.State();
    const Ptr<PlaybackController> controller = PlayFromArguments(args);
    if (!controller || ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnController(state, controller.Get());
    return lua_yield(state, 0);
}

// Holds the chore's pose at the time (argument 2): the controller enters the mix at once, stays
// at that time, and with its end already reached the second frame update finishes it.
ENGINE_SCRIPT_API(Chores, ChoreGoToPauseAndKill, "On") {
    Chore* chore = ToChore(args, 1);
    const float time = args.Float(2);
    const ChoreInst::Remap remap = ReadRemap(args, 3);
    args.Clear();
    if (chore == nullptr) {
        return 0;
    }
    const Ptr<PlaybackController> controller = Start(chore, kPausePriority, remap);
    if (controller) {
        controller->SetActive(true);
        controller->SetTime(time);
        controller->Play();
        controller->mFlags |= PlaybackController::eFlag_EndReached;
    }
    return 0;
}

// Replaces the default remap with the pairs (1, 2), (3, 4), ...; an odd count or none empties
// it.
ENGINE_SCRIPT_API(Chores, ChoreSetAgentRemap, "") {
    ChoreInst::Remap remap;
    if (args.Count() >= 2 && args.Count() % 2 == 0) {
        remap = ReadRemap(args, 1);
    }
    args.Clear();
    ChoreInst::SetDefaultAgentRemap(remap);
    return 0;
}

// --- The chore resource -------------------------------------------------------------------------

// The names of the chore's agents in a table keyed from base (0 or 1); nil without a chore.
int PushAgentNames(const ScriptArguments& args, lua_Integer base) {
    Chore* chore = ToChore(args, 1);
    args.Clear();
    if (chore == nullptr) {
        return args.PushNil();
    }
    DCArray<String> names;
    chore->GetAgentNames(names);
    if (!args.Room(3)) {
        return 0;
    }
    lua_createtable(args.State(), base == 1 ? names.GetSize() : 0, base == 1 ? 0 : names.GetSize());
    for (int32_t index = 0; index < names.GetSize(); ++index) {
        args.PushText(names[index]);
        lua_rawseti(args.State(), -2, base + index);
    }
    return 1;
}

ENGINE_SCRIPT_API(Chores, ChoreGetAgents, "O") {
    return PushAgentNames(args, 0);
}

ENGINE_SCRIPT_API(Chores, ChoreGetAgentNames, "O") {
    return PushAgentNames(args, 1);
}

ENGINE_SCRIPT_API(Chores, ChoreGetLength, "O") {
    Chore* chore = ToChore(args, 1);
    args.Clear();
    return args.PushNumber(chore != nullptr ? chore->mLength : 0.0f);
}

// A positive length is stored; 0 or less recomputes it from the enabled resources.
ENGINE_SCRIPT_API(Chores, ChoreSetLength, "On") {
    Chore* chore = ToChore(args, 1);
    const float length = args.Float(2);
    args.Clear();
    if (chore != nullptr) {
        chore->SetLength(length);
    }
    return args.PushBool(chore != nullptr);
}

// The keys of a chore agent's value as a flat table of (time, tangent mode, text) triples; keys
// whose value has no text form are left out. Nil when there is no such keyed value; the empty
// table followed by nil when no key converts.
ENGINE_SCRIPT_API(Chores, ChoreGetPropertyKeysAsStrings, "Oss") {
    Chore* chore = ToChore(args, 1);
    const Symbol agentName(args.Text(2));
    const Symbol valueName(args.Text(3));
    args.Clear();
    if (chore == nullptr) {
        return args.PushNil();
    }
    ChoreAgent* choreAgent = chore->GetAgent(chore->FindAgentIndex(agentName));
    ChoreResource* resource = choreAgent != nullptr ? choreAgent->GetAgentResource() : nullptr;
    if (resource == nullptr) {
        return args.PushNil();
    }
    auto* keys = dynamic_cast<KeyframedValueInterface*>(
        resource->GetControlAnimation().FindValue(valueName, nullptr, 0, 0));
    if (keys == nullptr || keys->GetNumKeys() <= 0) {
        return args.PushNil();
    }
    if (!args.Room(4)) {
        return 0;
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    MetaClassDescription* valueClass = keys->GetValueClassDescription();
    lua_Integer next = 1;
    const int32_t count = keys->GetNumKeys();
    for (int32_t index = 0; index < count; ++index) {
        const auto* header = static_cast<const KeyframedSampleHeader*>(keys->GetKey(index));
        void* keyValue = keys->GetKeyValue(index);
        String text;
        if (header == nullptr || keyValue == nullptr || valueClass == nullptr ||
            MetaClassDescription::GetOperationSpecialization(valueClass, MetaOperation_ToString) == nullptr ||
            Meta::PerformOperation(keyValue, valueClass, nullptr, MetaOperation_ToString, &text) !=
                MetaOpResult_Succeed) {
            continue;
        }
        lua_pushnumber(state, static_cast<lua_Number>(header->mTime));
        lua_rawseti(state, -2, next);
        lua_pushnumber(state, static_cast<lua_Number>(header->mTangentMode));
        lua_rawseti(state, -2, next + 1);
        args.PushText(text);
        lua_rawseti(state, -2, next + 2);
        next += 3;
    }
    if (next == 1) {
        lua_pushnil(state);
        return 2;
    }
    return 1;
}

ENGINE_SCRIPT_API(Chores, ChoreRemoveAgent, "Os") {
    Chore* chore = ToChore(args, 1);
    const Symbol name(args.Text(2));
    args.Clear();
    const int32_t index = chore != nullptr ? chore->FindAgentIndex(name) : -1;
    if (index >= 0) {
        chore->RemoveAgent(index);
    }
    return args.PushBool(index >= 0);
}

// An index outside the chore's resources does nothing.
ENGINE_SCRIPT_API(Chores, ChoreResourceRemoveAnimatedValue, "Ons") {
    Chore* chore = ToChore(args, 1);
    const int32_t index = args.Int(2);
    const Symbol name(args.Text(3));
    args.Clear();
    if (chore == nullptr || !chore->IsValidResourceIndex(index)) {
        return 0;
    }
    if (ChoreResource* resource = chore->GetResource(index)) {
        Animation& animation = resource->GetControlAnimation();
        if (AnimationValueInterfaceBase* value = animation.FindValue(name, nullptr, 0, 0)) {
            animation.RemoveValue(value);
        }
    }
    return 0;
}

// Enables one of the agent's sound resources, drawn from the engine's generator, and disables
// the others; resources of other kinds keep their state. The generator advances once per call
// that finds the agent's role, sounds or none.
ENGINE_SCRIPT_API(Chores, ChoreAgentEnableRandomSFX, "OO") {
    Chore* chore = ToChore(args, 1);
    Agent* agent = args.AgentArg(2);
    args.Clear();
    if (chore == nullptr || agent == nullptr) {
        return 0;
    }
    ChoreAgent* choreAgent = chore->GetAgent(chore->FindAgentIndex(Symbol(agent->mName)));
    if (choreAgent == nullptr) {
        return 0;
    }
    std::vector<ChoreResource*> sounds;
    for (int32_t i = 0; i < choreAgent->mResources.GetSize(); ++i) {
        const int32_t index = choreAgent->mResources[i];
        ChoreResource* resource = chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
        if (resource != nullptr &&
            resource->mhObject.GetTypeDescription() == GetMetaClassDescription<SoundData>()) {
            sounds.push_back(resource);
        }
    }
    const uint32_t draw = GetGlobalRandom().Next();
    if (!sounds.empty()) {
        const size_t pick = draw % sounds.size();
        for (size_t i = 0; i < sounds.size(); ++i) {
            sounds[i]->SetEnabled(i == pick);
        }
    }
    return 0;
}

// Forces the constraint (argument 4; -1 for a free choice) of the procedural look-ats that feed
// the named value of the agent's part in the playing chore named by argument 2. The look-at
// itself answers through ChoreInst's hook.
ENGINE_SCRIPT_API(Chores, ChoreForceLookAtConstraint, "Ossn") {
    Agent* agent = args.AgentArg(1);
    const Symbol controllerName(args.Text(2));
    const Symbol valueName(args.Text(3));
    const int32_t constraint = args.Int(4);
    args.Clear();
    AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, true) : nullptr;
    if (manager == nullptr) {
        return 0;
    }
    const Ptr<PlaybackController> controller = manager->FindController(controllerName);
    auto* inst =
        controller
            ? static_cast<ChoreInst*>(controller->FindObjData(GetMetaClassDescription<ChoreInst>(), Symbol()))
            : nullptr;
    ChoreAgentInst* agentInst = inst != nullptr ? inst->FindAgentInstByAgent(agent) : nullptr;
    if (agentInst == nullptr) {
        return 0;
    }
    ChoreInst::ForceLookAtConstraintOn(agentInst->GetAnimation().FindValue(valueName, nullptr, 0, 0),
                                       constraint);
    return 0;
}

int PushFlag(const ScriptArguments& args, uint32_t flag) {
    Chore* chore = ToChore(args, 1);
    args.Clear();
    return args.PushBool(chore != nullptr && (chore->mFlags.mFlags & flag) != 0);
}

ENGINE_SCRIPT_API(Chores, ChoreGetResetNavCamsOnExit, "O") {
    return PushFlag(args, Chore::kFlag_ResetNavCamsOnExit);
}

ENGINE_SCRIPT_API(Chores, ChoreGetBackgroundFade, "O") {
    return PushFlag(args, Chore::kFlag_BackgroundFade);
}

ENGINE_SCRIPT_API(Chores, ChoreGetBackgroundLoop, "O") {
    return PushFlag(args, Chore::kFlag_BackgroundLoop);
}

ENGINE_SCRIPT_API(Chores, ChoreGetEndPause, "O") {
    return PushFlag(args, Chore::kFlag_EndPause);
}

// The target's own resource entry, when it yields the chore; nil otherwise.
int PushChoreEntry(const ScriptArguments& args, Chore* target) {
    HandleObjectInfo* record = target != nullptr ? target->GetOwnCacheRecord() : nullptr;
    if (record == nullptr) {
        return args.PushNil();
    }
    const Handle<Chore> handle(record);
    if (handle.GetObject() == nullptr) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleObjectInfo(args.State(), handle) > 0 ? 1 : args.PushNil();
}

ENGINE_SCRIPT_API(Chores, ChoreGetBaseChore, "O") {
    Chore* chore = ToChore(args, 1);
    args.Clear();
    return PushChoreEntry(args, chore != nullptr ? chore->GetBaseChore() : nullptr);
}

ENGINE_SCRIPT_API(Chores, ChoreGetMasterCut, "O") {
    Chore* chore = ToChore(args, 1);
    args.Clear();
    return PushChoreEntry(args, chore != nullptr ? chore->GetMasterCut() : nullptr);
}

// Cuts are not looked up by name: always nil.
ENGINE_SCRIPT_API(Chores, ChoreGetCut, "Ok") {
    args.Clear();
    return args.PushNil();
}

// Style-idle transitions are not regenerated at run time: nothing.
ENGINE_SCRIPT_API(Chores, ChoreRegenerateStyleIdleTransitions, "s") {
    args.Clear();
    return 0;
}

} // namespace
