/*
 * Lets named sets of mappings place source locations under destination locations, and take them
 * out again, while resources are in use. Enabling resolves the location names, unloads cached
 * resources the change may affect, adds the children, records the set in the preferences and then
 * notifies the cache and the hooks. Disabling runs the same unload step before removing the
 * children, and Reconfigure does both for many sets with a single refresh at the end. The sets
 * share one process-wide state: the list of live sets, the list of those that failed to resolve,
 * and the registry by name. Constructor, destructor, SetName and ResolveInto keep these in step,
 * and the unload step must list a set's resources while its locations can still be found.
 */
#include "Resources/System/ResourcePatchSet.h"

#include "Core/Memory/StdAllocator.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

using SetVector = std::vector<ResourcePatchSet*, StdAllocator<ResourcePatchSet*>>;
using Registry = std::map<Symbol, ResourcePatchSet*, Symbol::CompareCRC,
                          StdAllocator<std::pair<const Symbol, ResourcePatchSet*>>>;

// Process-wide state; main thread only. Built on first use and never freed, so sets made
// and deleted by global objects see it in any order.
struct PatchSetState {
    SetVector mAll;        // every set, in creation order
    SetVector mUnresolved; // the sets whose last resolve failed, in the order they failed
    Registry mRegistry;    // name -> the newest set of that name (not counted)
    // These three stay null until set, and null simply means the step is skipped.
    ResourcePatchSet::PreferencesSource mpPreferences = nullptr;
    ResourcePatchSet::RefreshHook mpSoundMappingChanged = nullptr;
    ResourcePatchSet::RefreshHook mpDiskCacheUpdate = nullptr;
};

PatchSetState& State() {
    static PatchSetState* state = new PatchSetState();
    return *state;
}

bool Contains(const SetVector& sets, const ResourcePatchSet* set) {
    return std::find(sets.begin(), sets.end(), set) != sets.end();
}

void RemoveFrom(SetVector& sets, const ResourcePatchSet* set) {
    auto found = std::find(sets.begin(), sets.end(), set);
    if (found != sets.end()) {
        sets.erase(found);
    }
}

} // namespace

// The locations of every mapping, in mapping order, as Resolve found them.
struct ResourcePatchSet::Resolved {
    std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>> mSources;
    std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>> mDestinations;
};

// Only counts: a drop to zero deletes nothing here. In this file sets are deleted by Reconfigure,
// when marked, and by DestroyAll.
void ResourcePatchSetPtrAdjustRefCount(ResourcePatchSet* set, int32_t delta) noexcept {
    set->mRefCount.Add(delta);
}

ResourcePatchSet::ResourcePatchSet() {
    State().mAll.push_back(this);
}

// Takes the set off the shared lists but does not unapply it, so an enabled set has to be
// unapplied first if its locations are to go, as Reconfigure does.
ResourcePatchSet::~ResourcePatchSet() {
    PatchSetState& state = State();
    // Only this set's own entry: a newer set of the same name keeps its entry.
    auto entry = state.mRegistry.find(mName);
    if (entry != state.mRegistry.end() && entry->second == this) {
        state.mRegistry.erase(entry);
    }
    RemoveFrom(state.mUnresolved, this);
    RemoveFrom(state.mAll, this);
}

// The newest holder of a name wins. If A and then B are named "x", Find gives B; deleting B
// removes the entry and A does not get it back. Rename a set only while it is disabled, because
// Unapply removes children and preference entries by the current name.
void ResourcePatchSet::SetName(const Symbol& name) {
    Registry& registry = State().mRegistry;
    if (!mName.IsEmpty()) {
        auto entry = registry.find(mName);
        if (entry != registry.end() && entry->second == this) {
            registry.erase(entry);
        }
    }
    mName = name;
    // An empty name is never registered, so unnamed sets cannot displace one another.
    if (!mName.IsEmpty()) {
        registry[mName] = this;
    }
}

// Stores the path with forward slashes only: "a\b" is kept as "a/b".
void ResourcePatchSet::SetDirectory(const String& directory) {
    mDirectory = directory;
    mDirectory.ReplaceAll(String("\\"), String("/"));
}

// On an enabled set the new mapping takes effect only at the next apply. When the array cannot
// supply an element, nothing is added.
void ResourcePatchSet::AddMapping(const Symbol& source, const Symbol& destination) {
    SetData* mapping = static_cast<SetData*>(mMappings.AppendDefault());
    if (mapping != nullptr) {
        mapping->mSrcLocation = source;
        mapping->mDstLocation = destination;
    }
}

// All or nothing for the caller: one unknown location fails the whole set. With three mappings and
// the second unknown, slot 0 is filled, slots 1 and 2 stay null, and the set goes on the
// unresolved list. A set without mappings resolves successfully.
bool ResourcePatchSet::ResolveInto(Resolved& resolved) {
    const int32_t count = mMappings.GetSize();
    resolved.mSources.assign(static_cast<size_t>(count), nullptr);
    resolved.mDestinations.assign(static_cast<size_t>(count), nullptr);
    SetVector& unresolved = State().mUnresolved;
    for (int32_t index = 0; index < count; ++index) {
        const SetData& mapping = mMappings[index];
        ResourceLogicalLocation* source = ResourceLogicalLocation::FindByName(mapping.mSrcLocation);
        ResourceLogicalLocation* destination = ResourceLogicalLocation::FindByName(mapping.mDstLocation);
        if (source == nullptr || destination == nullptr) {
            // The set may be on the list from an earlier failure, and ValidateAll demands that it
            // appears at most once.
            if (!Contains(unresolved, this)) {
                unresolved.push_back(this);
            }
            return false;
        }
        resolved.mSources[static_cast<size_t>(index)] = source;
        resolved.mDestinations[static_cast<size_t>(index)] = destination;
    }
    RemoveFrom(unresolved, this);
    return true;
}

// Drops the locations it finds; what remains is the result and the updated unresolved list.
bool ResourcePatchSet::Resolve() {
    Resolved resolved;
    return ResolveInto(resolved);
}

bool ResourcePatchSet::IsUnresolved() const {
    return Contains(State().mUnresolved, this);
}

// Expects a successful resolve and a set that is not enabled, since a second apply would add the
// children again. It works on the pointers already found and so has no failure path of its own.
void ResourcePatchSet::Apply(const Resolved& resolved) {
    ResourceLogicalLocation* const master = ResourceGetMasterLocation();
    const int32_t count = static_cast<int32_t>(resolved.mSources.size());
    for (int32_t index = 0; index < count; ++index) {
        ResourceLogicalLocation* source = resolved.mSources[static_cast<size_t>(index)];
        ResourceLogicalLocation* destination = resolved.mDestinations[static_cast<size_t>(index)];
        // A source placed in the master is searched by plain names at once, so it is mounted
        // even before the master itself is.
        if (destination == master) {
            source->Mount();
        }
        destination->AddChild(mName, miPriority, Ptr<ResourceLogicalLocation>(source));
    }
    // Remembered so that Unapply can tell placed mappings from ones appended later.
    miAppliedCount = count;
    mFlags |= eEnabled;
    RecordInPreferences(true);
}

// Looks the locations up again by name instead of keeping pointers from the apply, because a
// location may have gone in the meantime; such a mapping is skipped. On a set that was never
// applied the loop runs zero times and only the flag and the preferences are touched.
void ResourcePatchSet::Unapply() {
    ResourceLogicalLocation* const master = ResourceGetMasterLocation();
    // Only the mappings the last apply added: a mapping added since then was never placed,
    // and unmounting its source would close a location that other sets may still map.
    const int32_t count = std::min(miAppliedCount, mMappings.GetSize());
    for (int32_t index = 0; index < count; ++index) {
        const SetData& mapping = mMappings[index];
        ResourceLogicalLocation* source = ResourceLogicalLocation::FindByName(mapping.mSrcLocation);
        ResourceLogicalLocation* destination = ResourceLogicalLocation::FindByName(mapping.mDstLocation);
        if (source == nullptr || destination == nullptr) {
            continue;
        }
        destination->RemoveChild(mName, Ptr<ResourceLogicalLocation>(source));
        // Counterpart of the mount in Apply, which is done for children of the master only.
        if (destination == master) {
            source->Unmount();
        }
    }
    miAppliedCount = 0;
    mFlags &= ~static_cast<uint32_t>(eEnabled);
    RecordInPreferences(false);
}

namespace {

// Reads the container under key (here or in the parents; empty when absent or of another
// class), lets change edit it and stores it back into the preferences' own key.
template <typename Container, typename Change>
void EditPreference(PropertySet& preferences, uint64_t key, Change change) {
    const Symbol keyName(key);
    Container value;
    PropertySet::KeyInfo* found = nullptr;
    preferences.GetKeyInfo(keyName, &found, nullptr, PropertySet::eKeyMode_Inherit);
    if (found != nullptr) {
        if (const Container* current = found->mValue.GetPtr<Container>()) {
            value = *current;
        }
    }
    // The edit works on a copy, so a container inherited from a parent is left as it was. If a
    // parent holds {a, b} and a is taken out, the preferences' own key receives {b}.
    change(value);
    PropertySet::KeyInfo* target = nullptr;
    preferences.GetKeyInfo(keyName, &target, nullptr, PropertySet::eKeyMode_Create);
    if (target != nullptr) {
        target->SetValue(&preferences, &value, GetMetaClassDescription<Container>());
    }
}

} // namespace

// Does nothing without a preferences source. Called at the end of Apply and Unapply, it keeps the
// stored names in line with the enabled flag.
void ResourcePatchSet::RecordInPreferences(bool enabled) {
    PreferencesSource source = State().mpPreferences;
    PropertySet* preferences = source != nullptr ? source() : nullptr;
    if (preferences == nullptr) {
        return;
    }
    EditPreference<Map<Symbol, int>>(*preferences, kEnabledSetsKey, [&](Map<Symbol, int>& sets) {
        if (enabled) {
            // The priority is stored as the value, and enabling the same name again overwrites it.
            sets[mName] = miPriority;
        } else if (auto entry = sets.find(mName); entry != sets.end()) {
            sets.erase(entry);
        }
    });
    // Sets without the sticky flag appear in the first container only.
    if ((mFlags & eSticky) == 0) {
        return;
    }
    EditPreference<Set<Symbol>>(*preferences, kStickySetsKey, [&](Set<Symbol>& names) {
        if (enabled) {
            names.insert(mName);
        } else if (auto entry = names.find(mName); entry != names.end()) {
            names.erase(entry);
        }
    });
}

// Gathers the resources the set's sources offer, by name, adding to what is already in the map.
// Mappings whose destination is not mounted are passed over. A source mounted here for the listing
// is not unmounted again.
void ResourcePatchSet::CollectAffected(ResourceAddressMap& affected) {
    const int32_t count = mMappings.GetSize();
    for (int32_t index = 0; index < count; ++index) {
        const SetData& mapping = mMappings[index];
        ResourceLogicalLocation* source = ResourceLogicalLocation::FindByName(mapping.mSrcLocation);
        ResourceLogicalLocation* destination = ResourceLogicalLocation::FindByName(mapping.mDstLocation);
        if (source == nullptr || destination == nullptr || !destination->IsMounted()) {
            continue;
        }
        // An unmounted archive lists nothing.
        if (!source->IsMounted()) {
            source->Mount();
        }
        source->GetResourceAddresses(affected, nullptr);
    }
}

namespace {

// Reads the property set of handle as a use would (stamping the frame, loading it when it is
// not) and adds to affected each parent that is loaded, has an address and was found by name
// and is not there yet; true when one was added.
bool AddLoadedParents(const HandleBase& handle, ResourceAddressMap& affected) {
    // The cast relies on the caller having checked that the record's type is PropertySet.
    auto* properties = static_cast<PropertySet*>(handle.GetObject());
    if (properties == nullptr) {
        return false;
    }
    bool added = false;
    for (const PropertySet::ParentInfo& parent : properties->GetParentList()) {
        HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo();
        if (info == nullptr || info == HandleObjectCache::GetNullInfo() || !parent.mhParent.IsLoaded() ||
            !info->HasFlags(HandleObjectInfo::eSearchPath)) {
            continue;
        }
        const ResourceAddress address = info->GetResourceAddress();
        // Names already in the map are refused, so a parent shared by several property sets is
        // added once and does not cause a further pass by itself.
        if (!address.IsNonEmpty() || affected.count(info->GetObjectName()) != 0) {
            continue;
        }
        affected.emplace(info->GetObjectName(), address);
        added = true;
    }
    return added;
}

} // namespace

// Tries to unload the listed resources and returns true when none is left in the way. The map is
// used up on the way: what remains in it at the end is what could not be released. Names of those
// are appended to failed, which is not cleared first.
bool ResourcePatchSet::UnloadAffected(ResourceAddressMap& affected, DCArray<Symbol>* failed) {
    if (!affected.empty()) {
        // Scenes and dialogs hold many other resources; letting them go first frees those.
        for (const char* className : {"Scene", "Dlg"}) {
            if (MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol(className))) {
                HandleObjectCache::UnloadAllOfClass(type);
            }
        }
    }
    if (HandleObjectCache::Get() == nullptr) {
        // No cache: nothing is loaded.
        affected.clear();
    }
    HandleObjectInfo* const nullInfo = HandleObjectCache::GetNullInfo();
    bool changed = true;
    // Unloading one resource can free another, so passes go on while the last one unloaded
    // something or added a parent. If A keeps B in use and B comes first, pass one leaves B and
    // unloads A, and pass two unloads B.
    while (changed && !affected.empty()) {
        changed = false;
        for (auto entry = affected.begin(); entry != affected.end();) {
            ResourceAddress plain;
            // The address is built from the name alone, so the cache is asked for the record that
            // was found by plain name.
            plain.InitFromName(entry->first);
            HandleBase handle = HandleObjectCache::FindHandle(plain);
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            // The cache has no record of this name, so there is nothing to unload.
            if (info == nullptr || info == nullInfo) {
                entry = affected.erase(entry);
                continue;
            }
            // Nothing to unload here, either because the object is not loaded or because it was
            // not found by searching. The entry cannot block the change.
            if (!handle.IsLoaded() || !info->HasFlags(HandleObjectInfo::eSearchPath)) {
                info->DropSearchPathLocation();
                entry = affected.erase(entry);
                continue;
            }
            // Both must agree: UnloadObject can still decline after IsUnloadable said yes, and the
            // entry then stays for another pass.
            if (info->IsUnloadable() && info->UnloadObject()) {
                info->DropSearchPathLocation();
                entry = affected.erase(entry);
                changed = true;
                continue;
            }
            // Locked or in use: it stays, and the change is refused unless forced. A property
            // set that stays keeps its parents in use, so they are examined too.
            if (info->GetTypeDescription() == GetMetaClassDescription<PropertySet>() &&
                AddLoadedParents(handle, affected)) {
                changed = true;
            }
            ++entry;
        }
    }
    if (affected.empty()) {
        return true;
    }
    if (failed != nullptr) {
        for (const auto& entry : affected) {
            if (Symbol* slot = static_cast<Symbol*>(failed->AppendDefault())) {
                *slot = entry.first;
            }
        }
    }
    return false;
}

// More than a check: it really unloads. When it returns false, the resources that could be
// released are already gone and are not loaded back.
bool ResourcePatchSet::CheckAffected(ResourcePatchSet& set, DCArray<Symbol>* failed) {
    ResourceAddressMap affected;
    set.CollectAffected(affected);
    return UnloadAffected(affected, failed);
}

// Has to follow Apply or Unapply, as the cache and the hooks are told about locations that have
// already changed. The cache comes first, then the sound mapping hook, then the disk cache hook.
void ResourcePatchSet::Refresh() {
    if (HandleObjectCache::Get() != nullptr) {
        HandleObjectCache::OnLocationsChanged();
    }
    const PatchSetState& state = State();
    if (state.mpSoundMappingChanged != nullptr) {
        state.mpSoundMappingChanged();
    }
    if (state.mpDiskCacheUpdate != nullptr) {
        state.mpDiskCacheUpdate();
    }
}

// Force overrides a resource that will not unload, never a location that cannot be found. With one
// locked resource, Enable(true, false) returns false and places nothing, while Enable(true, true)
// places the mappings and leaves that resource loaded. Without check no unload is attempted.
bool ResourcePatchSet::Enable(bool check, bool force) {
    if (IsEnabled()) {
        return true;
    }
    Resolved resolved;
    // Resolving comes first, so a set with an unknown location fails before anything is unloaded.
    // It is then on the unresolved list for RetryUnresolved.
    if (!ResolveInto(resolved)) {
        return false;
    }
    const bool unloaded = check ? CheckAffected(*this, nullptr) : true;
    if (!unloaded && !force) {
        return false;
    }
    Apply(resolved);
    Refresh();
    return true;
}

bool ResourcePatchSet::Disable(bool force, DCArray<Symbol>* failed) {
    // The unload is on the left of the condition and so runs even when forced; failed is filled in
    // that case too. It must precede Unapply, which may unmount the sources it lists.
    if (!CheckAffected(*this, failed) && !force) {
        return false;
    }
    Unapply();
    Refresh();
    return true;
}

// The first mapping whose source knows the name wins. With activeOnly, sources that are not
// mounted are passed over.
Ptr<ResourceConcreteLocation> ResourcePatchSet::FindLocation(const Symbol& name, bool activeOnly) {
    const int32_t count = mMappings.GetSize();
    for (int32_t index = 0; index < count; ++index) {
        ResourceLogicalLocation* source = ResourceLogicalLocation::FindByName(mMappings[index].mSrcLocation);
        if (source == nullptr || (activeOnly && !source->IsMounted())) {
            continue;
        }
        if (Ptr<ResourceConcreteLocation> found = source->FindLocation(name)) {
            return found;
        }
    }
    return nullptr;
}

ResourceAddress ResourcePatchSet::GetResourceAddress(const Symbol& name) {
    // Passing false lets a set that is not enabled answer as well; no match gives an empty
    // address.
    Ptr<ResourceConcreteLocation> location = FindLocation(name, false);
    return location ? location->GetAddress().MakeChild(name) : ResourceAddress();
}

Ptr<ResourcePatchSet> ResourcePatchSet::Find(const Symbol& name) {
    const Registry& registry = State().mRegistry;
    auto entry = registry.find(name);
    return entry != registry.end() ? Ptr<ResourcePatchSet>(entry->second) : Ptr<ResourcePatchSet>();
}

// Disables, destroys and enables sets as one change. A set in both lists is unapplied and then
// applied again, provided it resolved. Unlike Enable and Disable, it is not refused when resources
// stay in use.
void ResourcePatchSet::Reconfigure(const SetList& toDisable, const SetList& toEnable) {
    PatchSetState& state = State();
    // Work in creation order, so that one reconfiguration gives the same precedence to sets of
    // equal priority on every run.
    SetVector disabling;
    SetVector destroying;
    SetVector enabling;
    // Walking the live list also means that a pointer in toDisable or toEnable that is no longer a
    // set is only compared, never followed.
    for (ResourcePatchSet* set : state.mAll) {
        const bool marked = (set->mFlags & eMarkedForDestroy) != 0;
        if (marked) {
            destroying.push_back(set);
        }
        // A set marked for destruction is always unapplied too, which its destructor would not do.
        if (marked || toDisable.count(set) != 0) {
            disabling.push_back(set);
        }
        if (toEnable.count(set) != 0) {
            enabling.push_back(set);
        }
    }

    // Names are resolved before anything is unapplied or deleted. The two vectors run parallel to
    // enabling, index by index.
    std::vector<Resolved, StdAllocator<Resolved>> resolved(enabling.size());
    std::vector<bool, StdAllocator<bool>> resolvedOk(enabling.size(), false);
    for (size_t index = 0; index < enabling.size(); ++index) {
        resolvedOk[index] = enabling[index]->ResolveInto(resolved[index]);
    }

    ResourceAddressMap affected;
    for (ResourcePatchSet* set : disabling) {
        // Listing comes before Unapply, which may unmount the source, and an unmounted one lists
        // nothing.
        set->CollectAffected(affected);
        set->Unapply();
    }

    std::vector<Symbol, StdAllocator<Symbol>> remembered;
    for (ResourcePatchSet* set : destroying) {
        auto inEnabling = std::find(enabling.begin(), enabling.end(), set);
        // The name is kept for a successor unless the caller asked to disable this set; a request
        // to enable it as well overrides that.
        bool remember = toDisable.count(set) == 0;
        if (inEnabling != enabling.end()) {
            // Destroyed sets are never enabled; the slot is kept so that indexes stay aligned.
            *inEnabling = nullptr;
            remember = true;
        }
        if (remember && !set->mName.IsEmpty() &&
            std::find(remembered.begin(), remembered.end(), set->mName) == remembered.end()) {
            remembered.push_back(set->mName);
        }
        delete set;
    }

    for (size_t index = 0; index < enabling.size(); ++index) {
        ResourcePatchSet* set = enabling[index];
        if (set == nullptr || !resolvedOk[index]) {
            continue;
        }
        // Applying an enabled set again would place its mappings twice.
        if (!set->IsEnabled()) {
            set->Apply(resolved[index]);
        }
        // Collected after the apply, and for sets that were already enabled too, so that copies
        // loaded from elsewhere get a chance to be replaced.
        set->CollectAffected(affected);
    }

    // The result is ignored: what is still in use stays loaded and the change goes on.
    UnloadAffected(affected, nullptr);

    // A set now registered under a destroyed set's name takes its place.
    for (const Symbol& name : remembered) {
        // A newer set of the same name survives the deletion in the registry, since the destructor
        // erases only its own entry. Without one, Find returns null and the name is dropped.
        Ptr<ResourcePatchSet> successor = Find(name);
        Resolved successorResolved;
        if (successor && !successor->IsEnabled() && successor->ResolveInto(successorResolved)) {
            successor->Apply(successorResolved);
        }
    }

    Refresh();
}

void ResourcePatchSet::DestroyAll() {
    PatchSetState& state = State();
    state.mUnresolved.clear();
    // The destructor takes the set off mAll, so the front is a different set each round and the
    // loop ends. Iterating over the vector would break here, as it shrinks under the loop.
    while (!state.mAll.empty()) {
        delete state.mAll.front();
    }
    state.mRegistry.clear();
}

// A non-null second argument makes the call collect nothing; names are added to those already in
// the set.
void ResourcePatchSet::CollectAll(Set<Symbol>& names, const void* mustBeNull) {
    if (mustBeNull != nullptr) {
        return;
    }
    for (ResourcePatchSet* set : State().mAll) {
        names.insert(set->mName);
    }
}

// When several sets share a name, the one created last ends up in the map, because the list is
// walked in creation order.
void ResourcePatchSet::CollectAll(Map<Symbol, Ptr<ResourcePatchSet>>& sets, const void* mustBeNull) {
    if (mustBeNull != nullptr) {
        return;
    }
    for (ResourcePatchSet* set : State().mAll) {
        sets[set->mName] = Ptr<ResourcePatchSet>(set);
    }
}

int32_t ResourcePatchSet::GetUnresolvedCount() {
    return static_cast<int32_t>(State().mUnresolved.size());
}

void ResourcePatchSet::RetryUnresolved() {
    // A snapshot: enabling takes sets off the list, and a failed resolve puts them back.
    RetryUnresolved(SnapshotUnresolved());
}

ResourcePatchSet::SetSnapshot ResourcePatchSet::SnapshotUnresolved() {
    return State().mUnresolved;
}

// Safe use of an old snapshot depends on the membership test, which compares addresses before the
// set is touched; one deleted since is skipped. Enabling is forced, so resources in use do not
// stop it, but a set that still fails to resolve stays on the list.
void ResourcePatchSet::RetryUnresolved(const SetSnapshot& snapshot) {
    for (ResourcePatchSet* set : snapshot) {
        if (Contains(State().mAll, set)) {
            Ptr<ResourcePatchSet> keep(set);
            set->Enable(true, true);
        }
    }
}

void ResourcePatchSet::SetPreferencesSource(PreferencesSource source) {
    State().mpPreferences = source;
}

void ResourcePatchSet::SetRefreshHooks(RefreshHook soundMappingChanged, RefreshHook diskCacheUpdate) {
    State().mpSoundMappingChanged = soundMappingChanged;
    State().mpDiskCacheUpdate = diskCacheUpdate;
}

void ResourcePatchSet::ValidateAll() {
    if (!kEngineValidate) {
        return;
    }
    const PatchSetState& state = State();
    // Sorts a copy, because the order of the real list decides precedence in Reconfigure. Sorting
    // brings equal pointers together, so A, B, A becomes A, A, B and adjacent_find sees the pair.
    SetVector all = state.mAll;
    std::sort(all.begin(), all.end());
    ENGINE_VALIDATE_CHECK(std::adjacent_find(all.begin(), all.end()) == all.end(),
                          "a set is on the list once");
    SetVector unresolved = state.mUnresolved;
    std::sort(unresolved.begin(), unresolved.end());
    ENGINE_VALIDATE_CHECK(std::adjacent_find(unresolved.begin(), unresolved.end()) == unresolved.end(),
                          "a set is on the unresolved list at most once");
    for (const ResourcePatchSet* set : state.mUnresolved) {
        ENGINE_VALIDATE_CHECK(Contains(state.mAll, set), "an unresolved set is a set of the global list");
    }
    for (const auto& [name, set] : state.mRegistry) {
        ENGINE_VALIDATE_CHECK(set != nullptr && Contains(state.mAll, set) && set->mName == name,
                              "a registry entry never outlives the set it names");
    }
    for (const ResourcePatchSet* set : state.mAll) {
        // The applied count may pass the mappings held when a read replaced them since the
        // apply (Unapply takes the smaller of the two).
        ENGINE_VALIDATE_CHECK(set->miAppliedCount >= 0 && (set->IsEnabled() || set->miAppliedCount == 0),
                              "a disabled set has applied no mapping");
        ENGINE_VALIDATE_CHECK(set->mRefCount.Get() >= 0, "a set's reference count is never negative");
    }
}
