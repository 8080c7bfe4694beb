/*
 * Listens for the current-state key on three property sets of an agent: scene, run-time and
 * transient. Each callback applies the state of its own set and then calls the callback of the
 * next narrower level, so a scene change refreshes all three sets and a transient change only one.
 * ApplyState does the copying and uses mAppliedKeys to know what to take away next time.
 */
#include "GameEngine/Scene/AgentState.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol AgentState::kCurrentStateKey("Agent State");
const Symbol AgentState::kStatesKey("Agent States");

namespace {

using StateMap = Map<String, PropertySet, std::less<String>>;

// The bookkeeping name of a set: its resource name, else its address.
Symbol NameOfSet(PropertySet* props) {
    HandleObjectInfo* info = props->GetHandleInfo();
    if (info != nullptr && !info->GetObjectName().IsEmpty()) {
        return info->GetObjectName();
    }
    return Symbol(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(props)));
}

} // namespace

// Unbinding removes the callbacks that point at this object before its memory goes.
AgentState::~AgentState() {
    SetAgent(nullptr);
}

bool AgentState::ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kCurrentStateKey, String());
    defaults.SetKeyValue(kStatesKey, StateMap());
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleAgentState), defaults);
}

void AgentState::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // AttachModuleObject calls SetAgent before it links the object to the node, so states can be
    // applied while the node does not hold the object yet.
    AgentModuleRegistry::AttachModuleObject<AgentState>(agent, moduleFile);
}

void AgentState::SetAgent(Agent* agent) {
    if (Agent* old = mpAgent.Get()) {
        old->GetTransientProps().RemoveAllCallbacks(this);
        if (PropertySet* runtime = old->GetRuntimeProps()) {
            runtime->RemoveAllCallbacks(this);
        }
        if (PropertySet* sceneProps = PropertySet::LoadSet(old->GetSceneProperties())) {
            sceneProps->RemoveAllCallbacks(this);
        }
    }
    // Must be set before CallAllCallbacks below, as the callbacks find their property sets through
    // mpAgent.
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    agent->GetTransientProps().AddKeyCallback(kCurrentStateKey,
                                              MakeMethodDelegate(this, &AgentState::OnTransientStateChanged));
    if (PropertySet* runtime = agent->GetRuntimeProps()) {
        runtime->AddKeyCallback(kCurrentStateKey,
                                MakeMethodDelegate(this, &AgentState::OnRuntimeStateChanged));
    }
    if (PropertySet* sceneProps = PropertySet::LoadSet(agent->GetSceneProperties())) {
        sceneProps->AddKeyCallback(kCurrentStateKey,
                                   MakeMethodDelegate(this, &AgentState::OnSceneStateChanged));
        // One call is enough for all levels, as OnSceneStateChanged passes on to the run-time and
        // transient ones.
        sceneProps->CallAllCallbacks(this);
    }
}

void AgentState::OnTransientStateChanged(const String&) {
    if (Agent* agent = mpAgent.Get()) {
        ApplyState(&agent->GetTransientProps());
    }
}

void AgentState::OnRuntimeStateChanged(const String& state) {
    if (Agent* agent = mpAgent.Get()) {
        ApplyState(agent->GetRuntimeProps());
        OnTransientStateChanged(state);
    }
}

void AgentState::OnSceneStateChanged(const String& state) {
    if (Agent* agent = mpAgent.Get()) {
        ApplyState(PropertySet::LoadSet(agent->GetSceneProperties()));
        OnRuntimeStateChanged(state);
    }
}

// Swaps the previous state's keys in props for those of the current state. If the old state
// brought A and B and the new one has B and C, then B and C are imported and A is removed.
void AgentState::ApplyState(PropertySet* props) {
    if (props == nullptr) {
        return;
    }
    const Symbol name = NameOfSet(props);
    Set<Symbol> oldKeys;
    if (auto found = mAppliedKeys.find(name); found != mAppliedKeys.end()) {
        oldKeys = found->second;
        mAppliedKeys.erase(found);
    }
    Set<Symbol> newKeys;
    if (props->ExistKey(kCurrentStateKey, false)) {
        const String* current = props->GetKeyValue<String>(kCurrentStateKey, true);
        // Only the current state's set is copied (importing may change the stored map); an
        // unknown state applies an empty set.
        PropertySet state;
        if (const StateMap* stored = props->GetKeyValue<StateMap>(kStatesKey, true)) {
            // An absent current-state value is looked up as the empty name.
            if (auto found = stored->find(current != nullptr ? *current : String()); found != stored->end()) {
                state = found->second;
            }
        }
        props->ImportKeyValues(state, true, false, Handle<PropertySet>(), true, false);
        Set<Symbol> keys;
        state.GetKeys(keys, true);
        for (const Symbol& key : keys) {
            newKeys.insert(key);
        }
        mAppliedKeys[name] = newKeys;
    }
    // Stale keys go after the import, so a key both states share is overwritten in place and never
    // missing in between. When props has no current-state key, newKeys is empty and all the old
    // keys go.
    for (const Symbol& key : oldKeys) {
        if (!newKeys.contains(key)) {
            props->RemoveKey(key);
        }
    }
}

void AgentState::DescribeMeta(MetaClassBuilder<AgentState>& meta) {
    meta.DefaultObjectFunctions();
}
