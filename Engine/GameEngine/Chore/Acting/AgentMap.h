// AgentMap: the resource ("amap" files) that ties each agent of a production, by name, to the
// actor that dialog and voice data name, to the models it is built from, to the style guides
// that drive its acting and to its style-idle property sets. The project names its map in the
// preferences under "Agent Map" (GetProjectAgentMap).
//
// Invariants: maAgents is keyed by String in byte order, and every lookup by agent name compares
// the entries' mzName without regard to ASCII case, never the key; lookups by actor find the
// first entry in key order. Entries made by the editing members carry the agent name both as key
// and as mzName.
//
// Actor index: ActorToAgent and ActorSymbolToAgent answer through an index from the actor's
// Symbol (its lower-cased hash) to the first entry in key order with that actor, built on the
// first lookup and dropped by every editing member, by a read and by a change of the entry
// count. An indexed answer is checked against the actor's text (equal ignoring ASCII case), as
// two texts may share a Symbol; ActorSymbolToAgent compares Symbols only. Code that changes an
// entry's mzActor in place (through maAgents or the entry FindEntry gives), or that erases and
// adds entries behind the map's back, calls InvalidateActorIndex afterwards. A copy starts
// without an index.
//
// Stored form: maAgents, then mAltActorToAgentMap, each in the map's stream form (a count
// bounded by the bytes left, then the pairs in key order); an entry is its five members in
// order.
//
// Threads: main thread only; the index is rebuilt by const lookups, so even readers of one map
// stay on one thread.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/HashIndex.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <functional>

class PropertySet;
class StyleGuide;

class AgentMap {
public:
    struct AgentMapEntry {
        String mzName;
        String mzActor;
        Set<String, std::less<String>> mazModels;
        // The first name without '-' is the agent's style guide, the first with '-' its body
        // style guide.
        Set<String, std::less<String>> mazGuides;
        // The first name without "-BODY" (case-sensitive) is the agent's style-idle set, the
        // first with it its body set.
        Set<String, std::less<String>> mazStyleIdles;

        static void DescribeMeta(MetaClassBuilder<AgentMapEntry>& meta);
    };

    AgentMap() = default;
    AgentMap(const AgentMap& other);
    AgentMap& operator=(const AgentMap& other);
    ~AgentMap() = default;

    // --- Lookups (agent names compare ignoring case) ---
    bool HasAgents() const { return !maAgents.empty(); }
    // The first entry in key order whose mzName equals agent ignoring case; null when none.
    const AgentMapEntry* FindEntry(const String& agent) const;
    AgentMapEntry* FindEntry(const String& agent);
    bool HasStyleIdles(const String& agent) const { return FindEntryWithStyleIdles(agent) != nullptr; }
    const AgentMapEntry* FindEntryWithStyleIdles(const String& agent) const;
    // The mzName of the first entry in key order whose mzActor equals actor ignoring case; when
    // that is empty (no entry, or an entry without a name), the value stored in
    // mAltActorToAgentMap under exactly actor; else empty.
    String ActorToAgent(const String& actor) const;
    // The same with Symbol equality in both steps.
    String ActorSymbolToAgent(const Symbol& actor) const;
    // The entry's mzActor; empty when there is no entry.
    String AgentToActor(const String& agent) const;
    // Inserts every key of maAgents into out.
    void GetAgents(Set<String, std::less<String>>& out) const;
    // The CRC-32 of every entry's mzName, mzActor and model names, in key and set order, taken
    // as one text; 0 for an empty map. Guides, style idles and the alternate actors do not
    // enter it.
    uint32_t GetChecksum() const;

    // --- Enumerations: pass the previous result (empty to start); an empty result ends. ---
    // The previous name is found exactly first, so a stored name that differs from it only in
    // case is reached in its turn and passed; only when no name equals it exactly is it matched
    // ignoring case (models) or not at all (guides, style idles).
    String AgentToModel(const String& agent, const String& previous) const;
    String AgentToGuide(const String& agent, const String& previous) const;
    String AgentToStyleIdle(const String& agent, const String& previous) const;
    // The agents whose set holds the name (ignoring case for ModelToAgent, exactly otherwise),
    // in key order. The walk resumes after the last entry whose mzName is exactly previous
    // (the first equal ignoring case when none is exact); a previous agent no entry bears ends it.
    // Every walk thus ends; where two entries carry exactly one name (which data should not
    // hold), the entries between them are passed.
    String ModelToAgent(const String& model, const String& previous) const;
    String ModelToAgentExact(const String& model, const String& previous) const;
    String GuideToAgent(const String& guide, const String& previous) const;

    // --- Resource handles of an agent; empty when there is none ---
    // The guide name's file name with the extension "style".
    Handle<StyleGuide> GetStyleGuide(const String& agent) const;
    Handle<StyleGuide> GetBodyStyleGuide(const String& agent) const;
    // The style-idle name's file name, extension kept.
    Handle<PropertySet> GetStyleIdles(const String& agent) const;
    Handle<PropertySet> GetBodyStyleIdles(const String& agent) const;

    // --- Editing (an empty agent name means every entry where said) ---
    // The entry's actor; without an entry a new one under the agent name.
    void SetActor(const String& actor, const String& agent);
    // Adds the model (a name equal but for case is another model; an exactly equal one is there
    // once); without an entry a new one.
    void AddModel(const String& model, const String& agent);
    // False when the entry already has one equal ignoring case; else added (a new entry when
    // there is none) and true.
    bool AddGuide(const String& guide, const String& agent);
    bool AddStyleIdle(const String& styleIdle, const String& agent);
    // Empty: every entry. Otherwise, when FindEntry finds one, the entry keyed exactly agent.
    void RemoveAgent(const String& agent);
    void ClearActor(const String& agent);
    void ClearModels(const String& agent);
    void ClearGuides(const String& agent);
    void ClearStyleIdles(const String& agent);
    // Stores a copy of entry under key, replacing an entry of an equal key.
    void SetEntry(const String& key, const AgentMapEntry& entry);
    // See the actor index above.
    void InvalidateActorIndex() const;

    // --- The project's map ---
    // The map the preferences name under "Agent Map" (a String, searched through parents);
    // empty when the preferences do not load or name none. The first call that finds a name
    // loads the map and marks its record, once per process.
    static Handle<AgentMap> GetProjectAgentMap();
    // Whether the project's map loads and has entries.
    static bool IsProjectMapInUse();
    // ActorToAgent in the project's map; empty without one.
    static String ProjectActorToAgent(const String& actor);
    // The style guide of the agent that plays actor in the project's map; empty for an empty
    // actor (the map is then not loaded), without a map or without such an agent.
    static Handle<StyleGuide> GetActorStyleGuide(const String& actor);

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<AgentMap>& meta);

    Map<String, AgentMapEntry, std::less<String>> maAgents;
    Map<String, String, std::less<String>> mAltActorToAgentMap;

private:
    // The first entry played by actor (symbol its hash), through the index; null when none.
    const AgentMapEntry* FindActorEntry(const Symbol& symbol, const String* actor) const;
    void BuildActorIndex() const;
    // The entry for agent, made under the key agent when there is none.
    AgentMapEntry& FindOrAddEntry(const String& agent);

    // Actor Symbol -> const AgentMapEntry*; valid while mbActorIndexBuilt and the entry count is
    // mActorIndexedCount.
    mutable HashIndex mActorIndex;
    mutable uint64_t mActorIndexedCount = 0;
    mutable bool mbActorIndexBuilt = false;
};

ENGINE_TYPE_NAME(AgentMap);
ENGINE_TYPE_NAME(AgentMap::AgentMapEntry);
