// Scene: creating the agent of an entry and building its property chain, taking over the
// entries of referenced scenes, and unique agent names.
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdio>

namespace {

// Agents are built from scene entries by chaining property sets: the agent's own set gets the
// transient set as parent, that one the entry's runtime set, and that one the entry's scene
// properties. The scene properties can in turn inherit from same-named entries of referenced
// scenes. CreateAgentForEntry builds this chain, and AddReferencedSceneAgents calls it for entries
// that have no agent yet. UnlinkReferencedProperties recognises the links across scenes by
// kPropFlag_EntrySceneProps, which CreateAgentForEntry sets on the entry's scene properties.
constexpr uint32_t kPropFlag_NotSaved = PropertySet::ePropFlag_NotSavedInSaveGames;

Handle<PropertySet> HandleOf(PropertySet& set) {
    Handle<PropertySet> handle;
    set.GetHandle(handle);
    return handle;
}

// Converts the older start keys of an entry into one start location, unless the set already
// has a start location of its own.
void ConvertOldStartKeys(PropertySet& props) {
    const Symbol oldKeys[] = {Scene::kKeyOldStartPosition, Scene::kKeyOldStartOrientation,
                              Scene::kKeyOldAttached, Scene::kKeyOldAttachmentAgent,
                              Scene::kKeyOldAttachmentNode};
    bool any = false;
    for (const Symbol& key : oldKeys) {
        any = any || props.ExistKey(key, true);
    }
    if (!any || props.ExistKey(Scene::kKeyStartLocation, false)) {
        return;
    }
    LocationInfo location;
    if (const Vector3* position = props.GetKeyValue<Vector3>(Scene::kKeyOldStartPosition)) {
        location.mInitialLocalTransform.mTrans = *position;
    }
    if (const Quaternion* rotation = props.GetKeyValue<Quaternion>(Scene::kKeyOldStartOrientation)) {
        location.mInitialLocalTransform.mRot = *rotation;
    }
    // The attachment names count only when the attached key is present and true; otherwise they
    // are dropped with the other old keys below.
    if (const bool* attached = props.GetKeyValue<bool>(Scene::kKeyOldAttached);
        attached != nullptr && *attached) {
        if (const String* agent = props.GetKeyValue<String>(Scene::kKeyOldAttachmentAgent)) {
            location.mAttachmentAgent = *agent;
        }
        if (const Symbol* node = props.GetKeyValue<Symbol>(Scene::kKeyOldAttachmentNode)) {
            location.mAttachmentNode = *node;
        }
    }
    // Reached only when a conversion takes place, so a set that already has its own start location
    // keeps its old keys. The values were copied into location above, so removing the keys loses
    // nothing that was carried over.
    for (const Symbol& key : oldKeys) {
        props.RemoveKey(key);
    }
    props.SetKeyValue(Scene::kKeyStartLocation, location);
}

} // namespace

// Agent "Door" in scene "Hall" gives "Door:Hall" Runtime Properties, with the quotes as part of
// the name. CreateAgentForEntry uses it as the cache key, so the same agent and scene names lead
// to the same runtime set.
String Scene::GetRuntimePropertiesName(const AgentInfo& entry) const {
    String name("\"");
    name += entry.mAgentName;
    name += ":";
    name += mName;
    name += "\" Runtime Properties";
    return name;
}

// The old parents go before the new one is loaded, so a parent that can't be loaded leaves the
// entry without the old ones too.
void Scene::SetEntryParents(AgentInfo* entry, const Handle<PropertySet>& parent) {
    entry->mAgentSceneProps.ClearParents(0);
    PropertySet* set = PropertySet::LoadSet(parent);
    if (set == nullptr) {
        return;
    }
    // A set with this flag only stands for its list of parents: they are added directly and the
    // set itself does not become a parent.
    if ((set->GetPropertyFlags() & kPropFlag_ParentsReplaceSet) != 0) {
        // Copied first: adding parents must not walk a list that could change.
        DCArray<Handle<PropertySet>> parents;
        for (const PropertySet::ParentInfo& info : set->GetParentList()) {
            parents.Push(info.mhParent);
        }
        for (int32_t i = 0; i < parents.GetSize(); ++i) {
            entry->mAgentSceneProps.AddParent(parents[i], true, false, false, false);
        }
    } else {
        entry->mAgentSceneProps.AddParent(parent, true, false, false, false);
    }
}

// Returns null, with the entry unchanged, when the agent can't be created. Otherwise the sets are
// linked from the agent's own set down to the entry's scene properties before SetProperties hands
// them to the agent.
Agent* Scene::CreateAgentForEntry(AgentInfo* entry, bool callCallbacks) {
    Agent* agent = Agent::Create(entry->mAgentName, this, callCallbacks);
    if (agent == nullptr) {
        return nullptr;
    }
    entry->mpAgent = agent;
    entry->mAgentSceneProps.SetPropertyFlags(kPropFlag_EntrySceneProps);

    Handle<PropertySet> agentProps = Agent::CreateAgentProperties(entry->mAgentName, mName);
    Handle<PropertySet> transient = HandleOf(agent->GetTransientProps());
    if (PropertySet* set = PropertySet::LoadSet(agentProps)) {
        set->AddParent(transient, true, false, false, false);
    }

    // A runtime set that is already loaded is kept, so its values carry over to the new agent.
    if (!entry->mhRuntimeProps.IsLoaded()) {
        entry->mhRuntimeProps = PropertySetCache::GetOrCreateCached(Symbol(GetRuntimePropertiesName(*entry)));
    }
    PropertySet* runtime = PropertySet::LoadSet(entry->mhRuntimeProps);
    if (runtime != nullptr) {
        // The set may come from the cache or an earlier agent with parents still attached, so the
        // chain below it is rebuilt from nothing.
        runtime->ClearParents(0);
        agent->GetTransientProps().AddParent(entry->mhRuntimeProps, true, false, false, false);
        runtime->AddParent(HandleOf(entry->mAgentSceneProps), true, false, false, false);
    }

    if (entry->mhSourceScene.IsLoaded()) {
        entry->LinkReferencedProperties();
        agent->mbReferenced = true;
    }

    // Has to come before the start location is read at the end, since that lookup reaches the
    // converted key through the runtime set's parent.
    ConvertOldStartKeys(entry->mAgentSceneProps);

    if (runtime != nullptr && ((mSaveFlags & 1) != 0 || entry->IsRuntimeEntry())) {
        runtime->SetPropertyFlags(kPropFlag_NotSaved);
    }

    agent->SetProperties(agentProps, entry->mhRuntimeProps);

    if (runtime != nullptr) {
        // Read from the runtime set, so a start location stored there takes precedence over the
        // one in the entry's scene properties.
        if (const LocationInfo* location = runtime->GetKeyValue<LocationInfo>(kKeyStartLocation, true)) {
            Node* node = agent->mpNode.Get();
            if (node != nullptr && node->CanChangeTransform(nullptr)) {
                node->SetLocalTransformRaw(location->mInitialLocalTransform);
                node->Invalidate(nullptr, true);
            }
        }
    }
    return agent;
}

// Adds every entry found along the chain as a direct parent of this entry, not of the one before
// it: if A's source holds B and B's source holds C, A gets both B and C. The search uses this
// entry's name throughout and ends at the first scene that isn't available or has no such entry.
void Scene::AgentInfo::LinkReferencedProperties() {
    // Each scene of the chain once: a chain that comes back to a scene ends there.
    DCArray<const Scene*> visited;
    AgentInfo* current = this;
    while (current != nullptr) {
        Scene* source = current->mhSourceScene.GetObject();
        if (source == nullptr) {
            return;
        }
        for (int32_t i = 0; i < visited.GetSize(); ++i) {
            if (visited[i] == source) {
                return;
            }
        }
        visited.Push(source);
        AgentInfo* found = source->FindAgentInfo(mNameKey);
        // An entry must not become a parent of its own set.
        if (found == nullptr || found == this) {
            return;
        }
        mAgentSceneProps.AddParent(HandleOf(found->mAgentSceneProps), true, false, false, false);
        current = found;
    }
}

// Works on the whole chain, so entries of the referenced scenes lose their own links as well, not
// just this one.
void Scene::AgentInfo::UnlinkReferencedProperties() {
    DCArray<AgentInfo*> chain;
    AgentInfo* current = this;
    while (current != nullptr) {
        bool seen = false;
        for (int32_t i = 0; i < chain.GetSize(); ++i) {
            seen = seen || chain[i] == current;
        }
        if (seen) {
            break;
        }
        chain.Push(current);
        Scene* source = current->mhSourceScene.GetObject();
        current = source != nullptr ? source->FindAgentInfo(mNameKey) : nullptr;
    }
    // The far end first, as a recursion would.
    for (int32_t i = chain.GetSize() - 1; i >= 0; --i) {
        PropertySet& props = chain[i]->mAgentSceneProps;
        // Gathered first because RemoveParent changes the list being walked.
        DCArray<Handle<PropertySet>> linked;
        for (const PropertySet::ParentInfo& parent : props.GetParentList()) {
            PropertySet* set = PropertySet::LoadSet(parent.mhParent);
            if (set != nullptr && (set->GetPropertyFlags() & kPropFlag_EntrySceneProps) != 0) {
                linked.Push(parent.mhParent);
            }
        }
        for (int32_t j = 0; j < linked.GetSize(); ++j) {
            props.RemoveParent(linked[j], 0, false);
        }
    }
}

void Scene::AddReferencedSceneAgents(const Handle<Scene>& referenced) {
    Scene* other = referenced.GetObject();
    // A scene that refers to itself would add entries to the list it is iterating.
    if (other == nullptr || other == this) {
        return;
    }
    for (AgentInfo& source : other->mAgentList) {
        AgentInfo::LinkSourceScenes(&source, this, nullptr);
        AgentInfo* entry = FindAgentInfo(source.mNameKey);
        if (entry == nullptr) {
            entry = new AgentInfo;
            if (entry == nullptr) {
                return;
            }
            entry->mAgentName = source.mAgentName;
            entry->mNameKey = source.mNameKey;
            // The new entry holds no values of its own; they come from the source entry once
            // CreateAgentForEntry links it through mhSourceScene.
            entry->mAgentSceneProps.Clear(0);
            entry->mhSourceScene = referenced;
            LinkEntry(entry);
        }
        // An entry that already has an agent gets no second one. If two referenced scenes both
        // hold "Lamp", the first to create the agent supplies it.
        if (entry->mpAgent == nullptr) {
            // A source scene that is already loaded stays in place, so a later reference doesn't
            // redirect the entry.
            if (!entry->mhSourceScene.IsLoaded()) {
                entry->mhSourceScene = referenced;
            }
            CreateAgentForEntry(entry, true);
        }
    }
}

// Prefix "A" and base "Door" give "A_Door", then "A_Door1" and "A_Door2" while the names are
// taken. The name isn't reserved, so a second call before an agent uses it returns the same one.
String Scene::MakeUniqueAgentName(const String& prefix, const String& baseName) {
    String first = prefix;
    first += "_";
    first += baseName;
    String candidate = first;
    for (int32_t n = 1; Agent::Find(Symbol(candidate), this, true) != nullptr; ++n) {
        char number[16];
        std::snprintf(number, sizeof(number), "%d", n);
        // Restarts from the unnumbered name; otherwise the digits would pile up, as in "A_Door12"
        // for the second try.
        candidate = first;
        candidate += number;
    }
    return candidate;
}
