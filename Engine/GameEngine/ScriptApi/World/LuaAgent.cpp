// The script functions over agents as objects: creating, duplicating, destroying, finding and
// renaming them, hiding and restoring them, their destroy callbacks, the project agent map
// (agents, actors and models), and their property sets (own, transient, run-time, scene and
// class properties) with single keys and groups of keys.
//
// An agent argument is a name (string, number or Symbol value), looked up in the global agent
// set only, or an agent's table; anything else, and a name no agent bears, is a missing agent.
// A missing agent, scene, set or map gives the function's empty answer, never an error.
#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include "lua.h"

#include <utility>
#include <vector>

namespace {

// The restore mask of every part an entry holds.
constexpr int32_t kAllParts = 0xFFFFFFF;
const Symbol kRuntimeVisibleKey("Runtime: Visible");
const Symbol kGameSelectableKey("Game Selectable");

// Pushes the resource object of a set; nil for none.
int PushSet(const ScriptArguments& args, const Handle<PropertySet>& handle) {
    if (handle.IsEmpty() || ScriptManager::PushHandleScriptObject(args.State(), handle) == 0) {
        return args.PushNil();
    }
    return 1;
}

Handle<PropertySet> OwnHandle(PropertySet& set) {
    Handle<PropertySet> handle;
    set.GetHandle(handle);
    return handle;
}

// Whether position index holds a vector value (a component table is no vector here).
bool IsVectorValue(const ScriptArguments& args, int index) {
    return args.Has(index) && ScriptManager::IsVectorUserdata(args.State(), index);
}

Quaternion RotationFromDegrees(const Vector3& degrees) {
    Quaternion rotation;
    rotation.SetEuler(degrees.x * kRadiansPerDegree, degrees.y * kRadiansPerDegree,
                      degrees.z * kRadiansPerDegree);
    return rotation;
}

Scene* SceneArg(const ScriptArguments& args, int index) {
    return args.Has(index) ? ScriptManager::ToScene(args.State(), index) : nullptr;
}

// --- Lifecycle ---

ENGINE_SCRIPT_API(AgentsMovies, AgentCreate, "sOvvObb") {
    const int count = args.Count();
    const String name = args.Text(1);
    const Handle<PropertySet> props = args.SetHandle(2);
    Vector3 position(0.0f, 0.0f, 0.0f);
    Quaternion rotation = Quaternion::Identity;
    Scene* scene = nullptr;
    bool hidden = false;
    bool runtimeEntry = true;
    // Only these counts read the optional arguments; any other count creates at the origin.
    if (count >= 3 && count <= 7) {
        if (IsVectorValue(args, 3)) {
            position = args.Vector(3);
        }
        if (count >= 4 && IsVectorValue(args, 4)) {
            rotation = RotationFromDegrees(args.Vector(4));
        }
        if (count >= 5) {
            scene = SceneArg(args, 5);
        }
        if (count >= 6) {
            hidden = args.Bool(6);
        }
        if (count == 7) {
            runtimeEntry = args.Bool(7);
        }
    }
    args.Clear();
    if (scene == nullptr) {
        scene = Scene::GetBottomVisibleScene();
    }
    if (scene == nullptr || props.IsEmpty()) {
        return args.PushNil();
    }
    return args.PushAgent(scene->CreateAgent(name, props, position, rotation, runtimeEntry, hidden,
                                             Map<String, String>(), Scene::eEntryPlace_First));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentDuplicate, "sObbbbbOf") {
    const int count = args.Count();
    const String newName = args.Text(1);
    Agent* source = args.AgentArg(2);
    Scene::DuplicateOptions options;
    options.mbRecursive = args.Bool(3);
    const bool attachToParent = args.Bool(4);
    options.mbCopySceneProperties = args.Bool(5);
    options.mbKeepParentChain = args.Bool(6);
    options.mbUseReferencedProperties = args.Bool(7);
    options.mbNameAfterCopy = true;
    Scene* target = count >= 8 ? SceneArg(args, 8) : nullptr;
    if (count >= 9 && args.Has(9)) {
        options.mpNameState = args.State();
        options.mNameFunction = LuaReference::FromFunctionOrGlobalName(args.State(), 9);
    }
    if (source == nullptr) {
        args.Clear();
        return args.PushNil();
    }
    if (target == nullptr) {
        target = source->mpScene.Get();
    }
    Node* parentNode = nullptr;
    if (attachToParent && target == source->mpScene.Get() && source->mpNode) {
        parentNode = source->mpNode->GetParent();
    }
    Agent* copy =
        target != nullptr ? target->DuplicateAgent(source, newName, String(), options, parentNode) : nullptr;
    args.Clear();
    return args.PushAgent(copy);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentDestroy, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    if (agent != nullptr && agent->mpScene) {
        agent->mpScene->QueueAgentDeletion(agent);
    }
    return 0;
}

// --- Lookup ---

ENGINE_SCRIPT_API(AgentsMovies, AgentFind, "k") {
    const Symbol name = args.Key(1);
    args.Clear();
    return args.PushAgent(name.IsEmpty() ? nullptr : Agent::FindGlobal(name));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentFindInScene, "kO") {
    const Symbol name = args.Key(1);
    Scene* scene = SceneArg(args, 2);
    args.Clear();
    return args.PushAgent(scene != nullptr ? Agent::Find(name, scene, false) : nullptr);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentExists, "k") {
    const Symbol name = args.Key(1);
    args.Clear();
    return args.PushBool(!name.IsEmpty() && Agent::FindGlobal(name) != nullptr);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentExistsInScene, "kO") {
    const Symbol name = args.Key(1);
    Scene* scene = SceneArg(args, 2);
    args.Clear();
    return args.PushBool(scene != nullptr && Agent::Find(name, scene, false) != nullptr);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsValid, "O") {
    const bool valid = args.AgentArg(1) != nullptr;
    args.Clear();
    return valid ? args.PushBool(true) : args.PushNil();
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsReferenced, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return agent != nullptr ? args.PushBool(agent->mbReferenced) : args.PushNil();
}

// Asks each object the agent's root node holds, in list order, to preload what it uses: the
// class's own preload operation with the time 0; classes without one are skipped.
ENGINE_SCRIPT_API(AgentsMovies, AgentPreLoad, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    if (agent == nullptr || !agent->mpNode) {
        return 0;
    }
    // The objects are gathered first: a preload step may add object data to the node.
    std::vector<std::pair<void*, MetaClassDescription*>> objects;
    for (const ObjOwner::ObjData* entry = agent->mpNode->GetFirstObjData(); entry != nullptr;
         entry = entry->mpNext) {
        if (entry->mpType != nullptr && entry->mpObject != nullptr) {
            objects.emplace_back(entry->mpObject, entry->mpType);
        }
    }
    for (const auto& [object, type] : objects) {
        if (MetaOperation preload =
                MetaClassDescription::GetOperationSpecialization(type, MetaOperation_RequestPreload)) {
            float time = 0.0f;
            preload(object, type, nullptr, &time);
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetName, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return args.PushText(agent != nullptr ? agent->mName : String());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetName, "Os") {
    Agent* agent = args.AgentArg(1);
    const String name = args.Text(2);
    args.Clear();
    if (agent != nullptr) {
        agent->SetName(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetScene, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    HandleObjectInfo* record =
        agent != nullptr && agent->mpScene ? agent->mpScene->GetOwnCacheRecord() : nullptr;
    ScriptObject* object =
        record != nullptr ? ScriptObject::Get(record, GetMetaClassDescription<HandleObjectInfo>()) : nullptr;
    if (object == nullptr) {
        return args.PushNil();
    }
    object->Push(args.State(), false);
    return 1;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentInsert, "OO") {
    Agent* moved = args.AgentArg(1);
    Agent* anchor = args.AgentArg(2);
    args.Clear();
    if (moved != nullptr && anchor != nullptr && anchor->mpScene) {
        anchor->mpScene->MoveAgentInfoBefore(moved->mNameSymbol, anchor->mName);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentRestore, "On") {
    Agent* agent = args.AgentArg(1);
    int32_t mask = kAllParts;
    if (args.Has(2)) {
        mask = args.Int(2) < 2 ? 1 : 2;
    }
    args.Clear();
    if (agent != nullptr && agent->mpScene) {
        agent->mpScene->RestoreAgent(agent, mask);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentAddOnDestroyCallback, "Of") {
    Agent* agent = args.AgentArg(1);
    // A function value only: a global's name adds nothing.
    if (agent != nullptr && args.Has(2) && lua_type(args.State(), 2) == LUA_TFUNCTION) {
        agent->GetDestroyedCallbacks().AddScriptCallback(args.State(), 2);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentRemoveOnDestroyCallback, "Of") {
    Agent* agent = args.AgentArg(1);
    bool removed = false;
    if (agent != nullptr && args.Has(2)) {
        LUAFunction probe(args.State(), 2);
        removed = agent->GetDestroyedCallbacks().RemoveCallback(probe);
    }
    args.Clear();
    return args.PushBool(removed);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentHide, "Obb") {
    Agent* agent = args.AgentArg(1);
    const bool hidden = args.Bool(2);
    const bool recursive = args.Bool(3);
    args.Clear();
    if (agent == nullptr) {
        return 0;
    }
    if (agent->mbHidden != hidden) {
        agent->SetHidden(hidden);
        if (PropertySet* runtime = agent->GetRuntimeProps()) {
            runtime->SetKeyValue(kRuntimeVisibleKey, !hidden);
        }
    }
    if (recursive) {
        agent->SetHiddenWithAttached(hidden, nullptr);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsHidden, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return agent != nullptr ? args.PushBool(agent->mbHidden) : args.PushNil();
}

// --- The project agent map ---

// The project's agent map, loaded; null when the preferences name none or it does not load.
// The handle cache keeps the map once loaded (its record is marked), so the pointer stays
// good for the call.
const AgentMap* LoadProjectAgentMap() {
    Handle<AgentMap> map = AgentMap::GetProjectAgentMap();
    return map.IsEmpty() ? nullptr : map.GetObject();
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, ActorToAgent, "s") {
    const String actor = args.Text(1);
    args.Clear();
    const AgentMap* map = LoadProjectAgentMap();
    if (map != nullptr && !map->maAgents.empty()) {
        return args.PushText(map->ActorToAgent(actor));
    }
    return args.PushText(ActorAgentMapping::ActorToAgent(actor));
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, AgentToActor, "s") {
    const String agent = args.Text(1);
    args.Clear();
    const AgentMap* map = LoadProjectAgentMap();
    const AgentMap::AgentMapEntry* entry = map != nullptr ? map->FindEntry(agent) : nullptr;
    return args.PushText(entry != nullptr ? entry->mzActor : String());
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, AgentToModels, "s") {
    const String agent = args.Text(1);
    args.Clear();
    const AgentMap* map = LoadProjectAgentMap();
    if (map == nullptr) {
        return 0;
    }
    // The list is asked for name by name, and an empty name ends it.
    std::vector<const String*> models;
    if (const AgentMap::AgentMapEntry* entry = map->FindEntry(agent)) {
        for (const String& model : entry->mazModels) {
            if (model.empty()) {
                break;
            }
            models.push_back(&model);
        }
    }
    return args.PushTextTable(models, [](const String* name) -> const String& { return *name; });
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, ModelToAgents, "s") {
    const String model = args.Text(1);
    args.Clear();
    const AgentMap* map = LoadProjectAgentMap();
    if (map == nullptr) {
        return 0;
    }
    // In map order, each entry once (two names equal but for case do not send the walk back to
    // the first of them); an empty name ends the list, as it ends the name-by-name walk.
    std::vector<const String*> agents;
    for (const auto& [name, entry] : map->maAgents) {
        if (entry.mazModels.find(model) == entry.mazModels.end()) {
            continue;
        }
        if (entry.mzName.empty()) {
            break;
        }
        agents.push_back(&entry.mzName);
    }
    return args.PushTextTable(agents, [](const String* name) -> const String& { return *name; });
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, GetAgents, "") {
    args.Clear();
    const AgentMap* map = LoadProjectAgentMap();
    if (map == nullptr) {
        return 0;
    }
    // The agents' own names (mzName), which a stored map may spell otherwise than its keys.
    Set<String> names;
    for (const auto& [key, entry] : map->maAgents) {
        names.insert(entry.mzName);
    }
    return args.PushTextTable(names);
}

// --- Property sets ---

ENGINE_SCRIPT_API(AgentsMovies, AgentGetProperties, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return PushSet(args, agent != nullptr ? agent->GetAgentPropsHandle() : Handle<PropertySet>());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetTransientProperties, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return PushSet(args, agent != nullptr ? OwnHandle(agent->GetTransientProps()) : Handle<PropertySet>());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetRuntimeProperties, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return PushSet(args, agent != nullptr ? agent->GetRuntimePropsHandle() : Handle<PropertySet>());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetSceneProperties, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return PushSet(args, agent != nullptr ? agent->GetSceneProperties() : Handle<PropertySet>());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetClassProperties, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    Set<Handle<PropertySet>> classes;
    agent->GetClassProperties(classes);
    if (!args.Room(static_cast<int>(classes.size()) + 1)) {
        return 0;
    }
    std::vector<Handle<PropertySet>> ordered(classes.begin(), classes.end());
    // Last to first, one value per set.
    int pushed = 0;
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if (ScriptManager::PushHandleScriptObject(args.State(), *it) != 0) {
            ++pushed;
        }
    }
    return pushed;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetProperty, "Okb") {
    Agent* agent = args.AgentArg(1);
    const Symbol key = args.Key(2);
    args.Clear();
    ScriptManager::PushPropertyValue(args.State(), agent != nullptr ? agent->GetAgentProps() : nullptr, key);
    return 1;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentHasProperty, "Ok") {
    Agent* agent = args.AgentArg(1);
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const bool has = props != nullptr && props->ExistKey(args.Key(2), true);
    args.Clear();
    return args.PushBool(has);
}

void SetKey(const ScriptArguments& args, PropertySet* set, const Symbol& key, int valueIndex) {
    if (set != nullptr && args.Count() >= valueIndex) {
        ScriptManager::SetPropertyValue(args.State(), set, key, valueIndex);
    }
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetProperty, "Oka") {
    Agent* agent = args.AgentArg(1);
    SetKey(args, agent != nullptr ? agent->GetAgentProps() : nullptr, args.Key(2), 3);
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetSceneProperty, "Oka") {
    Agent* agent = args.AgentArg(1);
    SetKey(args, agent != nullptr ? PropertySet::LoadSet(agent->GetSceneProperties()) : nullptr, args.Key(2),
           3);
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetSelectable, "Oa") {
    Agent* agent = args.AgentArg(1);
    SetKey(args, agent != nullptr ? agent->GetAgentProps() : nullptr, kGameSelectableKey, 2);
    args.Clear();
    return 0;
}

enum class KeyGroupAction { eRemove, eImport };

// The keys of the key-list set and of all its parents, in Symbol order, applied from source to
// target.
void ApplyKeyGroup(PropertySet& target, PropertySet& source, PropertySet& keyList, KeyGroupAction action) {
    Set<Symbol> keys;
    keyList.GetKeys(keys, true);
    for (const Symbol& key : keys) {
        void* value = source.GetKeyValuePtr(key, true);
        if (value == nullptr) {
            continue;
        }
        if (action == KeyGroupAction::eRemove) {
            target.RemoveKey(key);
            continue;
        }
        // The target's own value found through itself (an agent importing from itself) is
        // equal to itself: storing it over itself would copy a value onto its own storage.
        if (value == target.GetKeyValuePtr(key, false)) {
            continue;
        }
        MetaClassDescription* valueClass = source.GetKeyMetaClassDescription(key);
        if (valueClass != nullptr) {
            target.SetKeyValue(key, value, valueClass, true);
        }
    }
}

// The source (argument 2) and key list (argument 3 when exactly three arguments are given,
// else the source) of the group functions over property-set arguments.
void KeyGroupFromSets(const ScriptArguments& args, KeyGroupAction action) {
    Agent* agent = args.AgentArg(1);
    const Handle<PropertySet> source = args.SetHandle(2);
    const Handle<PropertySet> keyList = args.Count() == 3 ? args.SetHandle(3) : source;
    args.Clear();
    PropertySet* target = agent != nullptr ? agent->GetAgentProps() : nullptr;
    PropertySet* sourceSet = PropertySet::LoadSet(source);
    PropertySet* keySet = PropertySet::LoadSet(keyList);
    if (target == nullptr || sourceSet == nullptr || keySet == nullptr) {
        return;
    }
    if (agent->GetAgentPropsHandle().Equals(source)) {
        return;
    }
    ApplyKeyGroup(*target, *sourceSet, *keySet, action);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentRemovePropertyKeyValues, "OOO") {
    KeyGroupFromSets(args, KeyGroupAction::eRemove);
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentImportPropertyKeyValues, "OOO") {
    KeyGroupFromSets(args, KeyGroupAction::eImport);
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentImportAgentPropertyKeyValues, "OOO") {
    Agent* target = args.AgentArg(1);
    Agent* source = args.AgentArg(2);
    const Handle<PropertySet> keyList =
        args.Count() == 3 ? args.SetHandle(3)
                          : (source != nullptr ? source->GetAgentPropsHandle() : Handle<PropertySet>());
    args.Clear();
    PropertySet* targetSet = target != nullptr ? target->GetAgentProps() : nullptr;
    PropertySet* sourceSet = source != nullptr ? source->GetAgentProps() : nullptr;
    PropertySet* keySet = PropertySet::LoadSet(keyList);
    // An agent may import from itself: what its parents provide becomes its own.
    if (targetSet == nullptr || sourceSet == nullptr || keySet == nullptr) {
        return 0;
    }
    ApplyKeyGroup(*targetSet, *sourceSet, *keySet, KeyGroupAction::eImport);
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsParentProperty, "OO") {
    Agent* agent = args.AgentArg(1);
    const Handle<PropertySet> parent = args.SetHandle(2);
    args.Clear();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    return args.PushBool(props != nullptr && !parent.IsEmpty() && props->IsMyParent(parent, true));
}

} // namespace
