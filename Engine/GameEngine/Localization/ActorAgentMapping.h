// The project's actor-to-agent queries: dialog text names speakers by actor, scenes know
// agents. The project AgentMap, when it has entries, answers; otherwise the ActorAgentMapper
// ("aam") resource named by the preference "Actor to Agent Map" does; without either every
// actor maps to the empty name.
//
// Threads: main thread (reads the preferences and loads the mapper).
#pragma once

#include "Core/String.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/ResourceClassDescriptions.h"

namespace ActorAgentMapping {

inline constexpr const char* kMapperPreference = "Actor to Agent Map";

// The project mapper; empty when the preferences do not load or the key is missing or not a
// String.
Handle<ActorAgentMapper> GetProjectMapper();
// The agent that plays actor (matching ignores case); empty when none.
String ActorToAgent(const String& actor);
bool IsActor(const String& name);
bool IsActionActor(const String& name);
// The project mapper's actor keys, or one process-wide empty set without a mapper.
PropertySet& GetMap();
// Whether mapper's action actors hold name, ignoring case.
bool HasActionActor(const ActorAgentMapper& mapper, const String& name);
// Stores agent as the String value of actor's key in map.
void SetAgentName(PropertySet& map, const String& actor, const String& agent);

} // namespace ActorAgentMapping
