#include "GameEngine/Chore/Acting/AgentMap.h"

#include "Core/Hash/Crc32.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

namespace {

using NameSet = Set<String, std::less<String>>;

// Whether name contains text (case-sensitive).
bool AgentMapNameHas(const String& name, const char* text) {
    return name.Find(text) != String::npos;
}

// The member of names that equals name exactly, else the first equal ignoring case when
// ignoreCase; end() when none.
NameSet::iterator AgentMapFindName(const NameSet& names, const String& name, bool ignoreCase) {
    NameSet::iterator exact = names.find(name);
    if (exact != names.end() || !ignoreCase) {
        return exact;
    }
    for (NameSet::iterator it = names.begin(); it != names.end(); ++it) {
        if (it->IsEqualNoCase(name)) {
            return it;
        }
    }
    return names.end();
}

// The name after previous in names (the first when previous is empty); empty at the end or when
// previous is not there.
String AgentMapNextName(const NameSet& names, const String& previous, bool ignoreCase) {
    if (names.empty()) {
        return String();
    }
    if (previous.empty()) {
        return *names.begin();
    }
    NameSet::iterator at = AgentMapFindName(names, previous, ignoreCase);
    if (at == names.end() || ++at == names.end()) {
        return String();
    }
    return *at;
}

bool AgentMapHasNameNoCase(const NameSet& names, const String& name) {
    return AgentMapFindName(names, name, true) != names.end();
}

// The first name of names that has marker (wanted true) or lacks it (wanted false).
const String* AgentMapFirstByMarker(const NameSet& names, const char* marker, bool wanted) {
    for (const String& name : names) {
        if (AgentMapNameHas(name, marker) == wanted) {
            return &name;
        }
    }
    return nullptr;
}

Handle<StyleGuide> AgentMapGuideHandle(const AgentMap::AgentMapEntry* entry, bool body) {
    const String* name = entry != nullptr ? AgentMapFirstByMarker(entry->mazGuides, "-", body) : nullptr;
    if (name == nullptr) {
        return Handle<StyleGuide>();
    }
    String resource = name->FileName();
    resource.SetExtension("style");
    return Handle<StyleGuide>(resource);
}

Handle<PropertySet> AgentMapStyleIdleHandle(const AgentMap::AgentMapEntry* entry, bool body) {
    const String* name =
        entry != nullptr ? AgentMapFirstByMarker(entry->mazStyleIdles, "-BODY", body) : nullptr;
    return name != nullptr ? Handle<PropertySet>(name->FileName()) : Handle<PropertySet>();
}

// Whether the project map was loaded and marked once in this process.
bool sProjectAgentMapLoaded = false;

} // namespace

// --- Entries ---

void AgentMap::AgentMapEntry::DescribeMeta(MetaClassBuilder<AgentMapEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AgentMapEntry::mzName>("mzName")
        .Member<&AgentMapEntry::mzActor>("mzActor")
        .Member<&AgentMapEntry::mazModels>("mazModels")
        .Member<&AgentMapEntry::mazGuides>("mazGuides")
        .Member<&AgentMapEntry::mazStyleIdles>("mazStyleIdles");
}

AgentMap::AgentMap(const AgentMap& other)
    : maAgents(other.maAgents), mAltActorToAgentMap(other.mAltActorToAgentMap) {}

AgentMap& AgentMap::operator=(const AgentMap& other) {
    if (this != &other) {
        maAgents = other.maAgents;
        mAltActorToAgentMap = other.mAltActorToAgentMap;
        InvalidateActorIndex();
    }
    return *this;
}

const AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) const {
    for (const auto& [key, entry] : maAgents) {
        if (entry.mzName.IsEqualNoCase(agent)) {
            return &entry;
        }
    }
    return nullptr;
}

AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) {
    return const_cast<AgentMapEntry*>(static_cast<const AgentMap*>(this)->FindEntry(agent));
}

const AgentMap::AgentMapEntry* AgentMap::FindEntryWithStyleIdles(const String& agent) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry != nullptr && !entry->mazStyleIdles.empty() ? entry : nullptr;
}

// --- Actors ---

void AgentMap::InvalidateActorIndex() const {
    mActorIndex.Clear();
    mbActorIndexBuilt = false;
    mActorIndexedCount = 0;
}

void AgentMap::BuildActorIndex() const {
    mActorIndex.Clear();
    for (const auto& [key, entry] : maAgents) {
        const Symbol actor(entry.mzActor);
        // The empty actor is not indexed (0 is no key); the first entry of an actor stays.
        if (actor.IsEmpty() || mActorIndex.Find(actor.GetCRC()) != nullptr) {
            continue;
        }
        if (!mActorIndex.Insert(actor.GetCRC(), const_cast<AgentMapEntry*>(&entry))) {
            break; // incomplete: lookups walk the entries
        }
    }
    mActorIndexedCount = maAgents.size();
    mbActorIndexBuilt = true;
}

const AgentMap::AgentMapEntry* AgentMap::FindActorEntry(const Symbol& symbol, const String* actor) const {
    if (!symbol.IsEmpty()) {
        if (!mbActorIndexBuilt || mActorIndexedCount != maAgents.size()) {
            BuildActorIndex();
        }
        if (mActorIndex.IsComplete()) {
            const auto* entry = static_cast<const AgentMapEntry*>(mActorIndex.Find(symbol.GetCRC()));
            // Every text equal to actor ignoring case has its hash, so an absent hash means no
            // entry. A present one is the first entry of that hash, which is the answer when its
            // text equals actor ignoring case; another text under the same hash (a hash ends at a
            // zero byte, which a name read from a file may hold) is settled by the walk below.
            if (entry == nullptr || actor == nullptr || entry->mzActor.IsEqualNoCase(*actor)) {
                return entry;
            }
        }
    }
    for (const auto& [key, entry] : maAgents) {
        if (actor != nullptr ? entry.mzActor.IsEqualNoCase(*actor) : Symbol(entry.mzActor) == symbol) {
            return &entry;
        }
    }
    return nullptr;
}

String AgentMap::ActorToAgent(const String& actor) const {
    const AgentMapEntry* entry = FindActorEntry(Symbol(actor), &actor);
    if (entry != nullptr && !entry->mzName.empty()) {
        return entry->mzName;
    }
    if (!mAltActorToAgentMap.empty()) {
        const auto alternate = mAltActorToAgentMap.find(actor);
        if (alternate != mAltActorToAgentMap.end()) {
            return alternate->second;
        }
    }
    return String();
}

String AgentMap::ActorSymbolToAgent(const Symbol& actor) const {
    const AgentMapEntry* entry = FindActorEntry(actor, nullptr);
    if (entry != nullptr && !entry->mzName.empty()) {
        return entry->mzName;
    }
    for (const auto& [alternate, agent] : mAltActorToAgentMap) {
        if (Symbol(alternate) == actor) {
            return agent;
        }
    }
    return String();
}

String AgentMap::AgentToActor(const String& agent) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry != nullptr ? entry->mzActor : String();
}

void AgentMap::GetAgents(Set<String, std::less<String>>& out) const {
    for (const auto& [key, entry] : maAgents) {
        out.insert(key);
    }
}

uint32_t AgentMap::GetChecksum() const {
    uint32_t crc = 0;
    // Empty texts are skipped: they add nothing, and a null text would restart the checksum.
    auto add = [&crc](const String& text) {
        if (!text.empty()) {
            crc = CRC32Update(crc, text.c_str(), text.length());
        }
    };
    for (const auto& [key, entry] : maAgents) {
        add(entry.mzName);
        add(entry.mzActor);
        for (const String& model : entry.mazModels) {
            add(model);
        }
    }
    return crc;
}

// --- Enumerations ---

String AgentMap::AgentToModel(const String& agent, const String& previous) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry != nullptr ? AgentMapNextName(entry->mazModels, previous, true) : String();
}

String AgentMap::AgentToGuide(const String& agent, const String& previous) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry != nullptr ? AgentMapNextName(entry->mazGuides, previous, false) : String();
}

String AgentMap::AgentToStyleIdle(const String& agent, const String& previous) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry != nullptr ? AgentMapNextName(entry->mazStyleIdles, previous, false) : String();
}

namespace {

using AgentEntries = Map<String, AgentMap::AgentMapEntry, std::less<String>>;

// The next entry after previous (from the first when previous is empty) whose set (picked by
// member) holds name; its mzName, or empty. Resuming after the last entry named exactly previous
// makes every walk advance, whatever names repeat.
String AgentMapNextAgent(const AgentEntries& entries, const String& name, const String& previous,
                         Set<String, std::less<String>> AgentMap::AgentMapEntry::*member, bool ignoreCase) {
    AgentEntries::const_iterator start = entries.begin();
    if (!previous.empty()) {
        AgentEntries::const_iterator exact = entries.end();
        AgentEntries::const_iterator loose = entries.end();
        for (AgentEntries::const_iterator it = entries.begin(); it != entries.end(); ++it) {
            if (it->second.mzName == previous) {
                exact = it;
            } else if (loose == entries.end() && it->second.mzName.IsEqualNoCase(previous)) {
                loose = it;
            }
        }
        start = exact != entries.end() ? exact : loose;
        if (start == entries.end()) {
            return String();
        }
        ++start;
    }
    for (AgentEntries::const_iterator it = start; it != entries.end(); ++it) {
        const NameSet& names = it->second.*member;
        if (AgentMapFindName(names, name, ignoreCase) != names.end()) {
            return it->second.mzName;
        }
    }
    return String();
}

} // namespace

String AgentMap::ModelToAgent(const String& model, const String& previous) const {
    return AgentMapNextAgent(maAgents, model, previous, &AgentMapEntry::mazModels, true);
}

String AgentMap::ModelToAgentExact(const String& model, const String& previous) const {
    return AgentMapNextAgent(maAgents, model, previous, &AgentMapEntry::mazModels, false);
}

String AgentMap::GuideToAgent(const String& guide, const String& previous) const {
    return AgentMapNextAgent(maAgents, guide, previous, &AgentMapEntry::mazGuides, false);
}

// --- Resource handles ---

Handle<StyleGuide> AgentMap::GetStyleGuide(const String& agent) const {
    return AgentMapGuideHandle(FindEntry(agent), false);
}

Handle<StyleGuide> AgentMap::GetBodyStyleGuide(const String& agent) const {
    return AgentMapGuideHandle(FindEntry(agent), true);
}

Handle<PropertySet> AgentMap::GetStyleIdles(const String& agent) const {
    return AgentMapStyleIdleHandle(FindEntry(agent), false);
}

Handle<PropertySet> AgentMap::GetBodyStyleIdles(const String& agent) const {
    return AgentMapStyleIdleHandle(FindEntry(agent), true);
}

// --- Editing ---

AgentMap::AgentMapEntry& AgentMap::FindOrAddEntry(const String& agent) {
    if (AgentMapEntry* entry = FindEntry(agent)) {
        return *entry;
    }
    InvalidateActorIndex();
    // A new entry, stored under the key agent: an entry already keyed so (under another name)
    // is replaced, not renamed with its actor and sets kept.
    AgentMapEntry& entry = maAgents[agent];
    entry = AgentMapEntry();
    entry.mzName = agent;
    return entry;
}

void AgentMap::SetActor(const String& actor, const String& agent) {
    FindOrAddEntry(agent).mzActor = actor;
    InvalidateActorIndex();
}

void AgentMap::AddModel(const String& model, const String& agent) {
    // Only an exactly equal name is refused (by the set): models are not kept apart ignoring
    // case, as guides and style idles are; the enumerations find such names exactly first.
    FindOrAddEntry(agent).mazModels.insert(model);
}

bool AgentMap::AddGuide(const String& guide, const String& agent) {
    AgentMapEntry& entry = FindOrAddEntry(agent);
    if (AgentMapHasNameNoCase(entry.mazGuides, guide)) {
        return false;
    }
    entry.mazGuides.insert(guide);
    return true;
}

bool AgentMap::AddStyleIdle(const String& styleIdle, const String& agent) {
    AgentMapEntry& entry = FindOrAddEntry(agent);
    if (AgentMapHasNameNoCase(entry.mazStyleIdles, styleIdle)) {
        return false;
    }
    entry.mazStyleIdles.insert(styleIdle);
    return true;
}

void AgentMap::RemoveAgent(const String& agent) {
    InvalidateActorIndex();
    if (agent.empty()) {
        maAgents.clear();
    } else if (FindEntry(agent) != nullptr) {
        maAgents.erase(agent);
    }
}

void AgentMap::ClearActor(const String& agent) {
    InvalidateActorIndex();
    if (agent.empty()) {
        for (auto& [key, entry] : maAgents) {
            entry.mzActor = String();
        }
    } else if (AgentMapEntry* entry = FindEntry(agent)) {
        entry->mzActor = String();
    }
}

namespace {

void AgentMapClearSets(AgentEntries& entries, AgentMap::AgentMapEntry* found, bool every,
                       Set<String, std::less<String>> AgentMap::AgentMapEntry::*member) {
    if (every) {
        for (auto& [key, entry] : entries) {
            (entry.*member).clear();
        }
    } else if (found != nullptr) {
        (found->*member).clear();
    }
}

} // namespace

void AgentMap::ClearModels(const String& agent) {
    AgentMapClearSets(maAgents, agent.empty() ? nullptr : FindEntry(agent), agent.empty(),
                      &AgentMapEntry::mazModels);
}

void AgentMap::ClearGuides(const String& agent) {
    AgentMapClearSets(maAgents, agent.empty() ? nullptr : FindEntry(agent), agent.empty(),
                      &AgentMapEntry::mazGuides);
}

void AgentMap::ClearStyleIdles(const String& agent) {
    AgentMapClearSets(maAgents, agent.empty() ? nullptr : FindEntry(agent), agent.empty(),
                      &AgentMapEntry::mazStyleIdles);
}

void AgentMap::SetEntry(const String& key, const AgentMapEntry& entry) {
    InvalidateActorIndex();
    maAgents[key] = entry;
}

// --- The project's map ---

Handle<AgentMap> AgentMap::GetProjectAgentMap() {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    if (preferences == nullptr) {
        return Handle<AgentMap>();
    }
    static const Symbol sKey(ActingNames::kAgentMapKey);
    const String* name = preferences->GetKeyValue<String>(sKey, true);
    if (name == nullptr) {
        return Handle<AgentMap>();
    }
    Handle<AgentMap> map(*name);
    if (!sProjectAgentMapLoaded) {
        sProjectAgentMapLoaded = true;
        if (HandleObjectInfo* info = map.GetHandleObjectInfo()) {
            info->EnsureIsLoaded();
            info->SetMarkedFlag(true);
        }
    }
    return map;
}

bool AgentMap::IsProjectMapInUse() {
    Handle<AgentMap> handle = GetProjectAgentMap();
    const AgentMap* map = handle.IsEmpty() ? nullptr : handle.GetObject();
    return map != nullptr && map->HasAgents();
}

String AgentMap::ProjectActorToAgent(const String& actor) {
    Handle<AgentMap> handle = GetProjectAgentMap();
    const AgentMap* map = handle.IsEmpty() ? nullptr : handle.GetObject();
    return map != nullptr ? map->ActorToAgent(actor) : String();
}

Handle<StyleGuide> AgentMap::GetActorStyleGuide(const String& actor) {
    if (actor.empty()) {
        return Handle<StyleGuide>();
    }
    HandleLock<AgentMap> handle(GetProjectAgentMap());
    const AgentMap* map = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (map == nullptr) {
        return Handle<StyleGuide>();
    }
    return map->GetStyleGuide(map->ActorToAgent(actor));
}

// --- Reflection ---

int32_t AgentMap::MetaSerialize(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData) {
    auto* map = static_cast<AgentMap*>(object);
    if (map == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    map->InvalidateActorIndex();
    return result;
}

void AgentMap::DescribeMeta(MetaClassBuilder<AgentMap>& meta) {
    meta.Extension("amap")
        .DefaultObjectFunctions()
        .Member<&AgentMap::maAgents>("maAgents")
        .Member<&AgentMap::mAltActorToAgentMap>("mAltActorToAgentMap")
        .Operation<MetaOperation_Serialize, &AgentMap::MetaSerialize>();
}
