// AgentState: the agent state module. A property set of an agent names its current state in
// the current-state key and lists the states in the states key (a map from state name to a
// property set of values). Whenever the current-state key changes, the chosen state's keys are
// copied into that set, and the keys the previous state had brought and the new one lacks are
// removed. Changes at the scene level re-apply the run-time level and then the transient
// level, so that more specific levels win over a state copied into a broader one.
//
// Invariant: mAppliedKeys holds, per property set in which a state was applied, the keys the
// last applied state copied there; a set is told apart by its resource name, or by its address
// when it has none (an agent's transient set and an entry's scene properties are not cached).
//
// Lifetime: object data of the agent's root node (empty name), made by the module set-up and
// deleted with the node's object data; it unbinds itself (removing its callbacks) when it goes.
// Threads: main thread; runs inside property-key callbacks.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class ResourceConcreteLocation;

class AgentState {
public:
    // Per property set (by resource name, or address), the keys the last applied state copied.
    using AppliedKeyMap = Map<Symbol, Set<Symbol>>;

    // The current-state key (String) and the states key (Map<String, PropertySet>).
    static const Symbol kCurrentStateKey;
    static const Symbol kStatesKey;

    AgentState() = default;
    // A copy shares the source's agent (its weak count raised by one) and copies the applied
    // keys; it binds no callbacks of its own.
    AgentState(const AgentState& other) : mpAgent(other.mpAgent), mAppliedKeys(other.mAppliedKeys) {}
    AgentState& operator=(const AgentState&) = delete;
    ~AgentState();

    // Writes "module_agent_state.prop": the current-state key empty, the states key empty.
    static bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: binds a new AgentState to an agent whose property set inherits
    // moduleFile and hangs it on the root node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);

    // Unbinds from the current agent (its callbacks removed), binds to agent (null: none) and
    // applies the current states at once.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    void OnTransientStateChanged(const String& state);
    void OnRuntimeStateChanged(const String& state);
    void OnSceneStateChanged(const String& state);
    void ApplyState(PropertySet* props);

    static void DescribeMeta(MetaClassBuilder<AgentState>& meta);

private:
    WeakPtr<Agent> mpAgent;
    AppliedKeyMap mAppliedKeys;
};

ENGINE_TYPE_NAME(AgentState);
