/*
 * Answers which agent plays an actor, from one of two sources. The lookups first ask
 * LocalizationHooks whether the project's agent map is in use, and only otherwise go from the
 * preference to the mapper resource and its property set. Nothing found is kept here, so a changed
 * preference takes effect at the next call.
 */
#include "GameEngine/Localization/ActorAgentMapping.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/PropertySets/PropertySet.h"

namespace ActorAgentMapping {

namespace {

// Null when no mapper is named or its object cannot be had; callers must test for it.
ActorAgentMapper* LoadMapper() {
    Handle<ActorAgentMapper> mapper = GetProjectMapper();
    return mapper.IsEmpty() ? nullptr : mapper.GetObject();
}

} // namespace

Handle<ActorAgentMapper> GetProjectMapper() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set == nullptr) {
        return Handle<ActorAgentMapper>();
    }
    String* name = set->GetKeyValue<String>(Symbol(kMapperPreference));
    if (name == nullptr || name->empty()) {
        return Handle<ActorAgentMapper>();
    }
    return Handle<ActorAgentMapper>(*name);
}

String ActorToAgent(const String& actor) {
    // The agent map's answer is final: an empty result does not fall back to the mapper.
    if (LocalizationHooks::AgentMapInUse()) {
        return LocalizationHooks::AgentForActor(actor);
    }
    ActorAgentMapper* mapper = LoadMapper();
    if (mapper == nullptr) {
        return String();
    }
    // The mapper's own keys only, not its parents'.
    if (PropertySet::KeyInfo* key = mapper->mActorAgentMap.FindOwnKeyInfo(Symbol(actor))) {
        // A key whose value is not a String yields the empty name, although IsActor, which tests
        // only the key, still returns true for it.
        if (String* agent = key->mValue.GetPtr<String>()) {
            return *agent;
        }
    }
    return String();
}

bool IsActor(const String& name) {
    if (LocalizationHooks::AgentMapInUse()) {
        return !LocalizationHooks::AgentForActor(name).empty();
    }
    ActorAgentMapper* mapper = LoadMapper();
    return mapper != nullptr && mapper->mActorAgentMap.FindOwnKeyInfo(Symbol(name)) != nullptr;
}

bool IsActionActor(const String& name) {
    if (LocalizationHooks::AgentMapInUse()) {
        // Action actors are listed only in the mapper, so none exist while the agent map is in
        // use.
        return false;
    }
    ActorAgentMapper* mapper = LoadMapper();
    return mapper != nullptr && HasActionActor(*mapper, name);
}

PropertySet& GetMap() {
    // Does not ask about the agent map, so these keys can differ from what ActorToAgent answers
    // from.
    if (ActorAgentMapper* mapper = LoadMapper()) {
        return mapper->mActorAgentMap;
    }
    // Made once and kept for the process (never destroyed at exit, after the pools).
    static PropertySet* empty = new PropertySet();
    // Every caller without a mapper shares this set, so it must not be written to.
    return *empty;
}

bool HasActionActor(const ActorAgentMapper& mapper, const String& name) {
    for (const String& actor : mapper.mActionActors) {
        if (actor.IsEqualNoCase(name)) {
            return true;
        }
    }
    return false;
}

void SetAgentName(PropertySet& map, const String& actor, const String& agent) {
    // Uses the same Symbol key that ActorToAgent looks up.
    map.SetKeyValue(Symbol(actor), agent);
}

} // namespace ActorAgentMapping
