#include "Resources/System/ResourceSystem.h"

#include "Resources/System/Preload/PreloadPackage.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"

#include "Meta/Handles/HandleDescriptions.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/SaveGame.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "ResourceDirectory.h"

// The platform interface cannot name its types for reflection; the name is given here, where
// the set of directories is described.
ENGINE_TYPE_NAME(ResourceDirectory);

namespace {

// The default location and its lock; made on first use, kept for the process.
struct DefaultLocationState {
    CriticalSection mLock{4000};
    Ptr<ResourceConcreteLocation> mpLocation; // under mLock
};

DefaultLocationState& DefaultLocation() {
    static DefaultLocationState* state = new DefaultLocationState();
    return *state;
}

// What one mount made: its set and its logical location (both owned here until replaced or
// destroyed at shut-down by ResourcePatchSet::DestroyAll and ResourceLogicalLocation::
// DestroyAll). The pointers are checked against the registries before use, since shut-down
// deletes both without telling this module.
struct MountRecord {
    ResourcePatchSet* mpSet = nullptr;
    ResourceLogicalLocation* mpLogical = nullptr;
};

MountRecord& UserMount() {
    static MountRecord record;
    return record;
}
MountRecord& TempMount() {
    static MountRecord record;
    return record;
}

// Takes down what an earlier mount of the same kind made, when it still exists.
void Unmount(MountRecord& record, const Symbol& setName, const Symbol& logicalName, const Symbol& masterKey) {
    if (record.mpSet != nullptr && ResourcePatchSet::Find(setName).Get() == record.mpSet) {
        record.mpSet->Disable(true);
        delete record.mpSet;
    }
    if (record.mpLogical != nullptr && ResourceLogicalLocation::FindByName(logicalName) == record.mpLogical) {
        if (!masterKey.IsEmpty()) {
            if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
                master->RemoveChild(masterKey, Ptr<ResourceLogicalLocation>(record.mpLogical));
            }
        }
        delete record.mpLogical;
    }
    record = MountRecord();
}

bool Mount(MountRecord& record, const Ptr<ResourceConcreteLocation>& location, const char* setName,
           const char* logicalName, const Symbol& masterKey) {
    Unmount(record, Symbol(setName), Symbol(logicalName), masterKey);
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol(setName));
    set->AddMapping(location->GetName(), Symbol(logicalName));
    auto* logical = new ResourceLogicalLocation(Symbol(logicalName));
    record.mpSet = set;
    record.mpLogical = logical;
    return set->Enable(false, false);
}

// Guards the existence test, as the master and default-location pointers are guarded by their
// own atomic and lock.
CriticalSection& ResourceSystemLock() {
    static CriticalSection* lock = new CriticalSection(0);
    return *lock;
}

} // namespace

void ResourceSystem::CreateMasterLocation() {
    CriticalSectionScope scope(&ResourceSystemLock());
    ResourceCreateMasterLocation();
}

void ResourceSystem::ReleaseMasterLocation() {
    CriticalSectionScope scope(&ResourceSystemLock());
    ResourceForgetMasterLocation();
}

ResourceLogicalLocation* ResourceSystem::GetMasterLocation() {
    return ResourceGetMasterLocation();
}

bool ResourceSystem::Exists(const Symbol& name) {
    CriticalSectionScope scope(&ResourceSystemLock());
    return ResourceExistsAnywhere(name);
}

bool ResourceSystem::CollectSymbols(ResourceSymbolSet& symbols, const String* pattern) {
    if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
        master->GetResourceSymbols(symbols, pattern);
    }
    return true;
}

bool ResourceSystem::CollectLocations(ResourceLocationMap& locations, const String* pattern) {
    if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
        master->GetResourceLocations(locations, pattern);
    }
    return true;
}

bool ResourceSystem::CollectAddresses(ResourceAddressMap& addresses, const String* pattern) {
    if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
        master->GetResourceAddresses(addresses, pattern);
    }
    return true;
}

bool ResourceCollectNames(ResourceNameSet& names, const String* pattern) {
    if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
        master->GetResourceNames(names, pattern);
    }
    return true;
}

bool ResourceSystem::MountUserLocation(const Ptr<ResourceConcreteLocation>& location) {
    ResourceLogicalLocation* master = ResourceGetMasterLocation();
    if (!location || master == nullptr) {
        return false;
    }
    const Symbol key("User");
    if (!Mount(UserMount(), location, "User Data", "<User>", key)) {
        return false;
    }
    master->AddChild(key, kUserPriority, Ptr<ResourceLogicalLocation>(UserMount().mpLogical));
    return true;
}

bool ResourceSystem::MountTempLocation(const Ptr<ResourceConcreteLocation>& location) {
    if (!location) {
        return false;
    }
    return Mount(TempMount(), location, "Temp Space", "<Temp>", Symbol());
}

void ResourceSystem::RegisterTypes() {
    PreloadPackage::RegisterTypes();
    ResourceBundle::RegisterTypes();
    GetMetaClassDescription<Handle<ResourceBundle>>();
    SaveGame::RegisterTypes();
    GetMetaClassDescription<Handle<SaveGame>>();
    GetMetaClassDescription<ResourcePatchSet::SetData>();
    // The patch sets' location pairs and the resource framer's set of directories, which
    // streams and property values may name.
    GetMetaClassDescription<DCArray<ResourcePatchSet::SetData>>();
    GetMetaClassDescription<Set<Ptr<ResourceDirectory>>>();
}

void ResourceSystem::SetDefaultLocation(const Ptr<ResourceConcreteLocation>& location) {
    DefaultLocationState& state = DefaultLocation();
    Ptr<ResourceConcreteLocation> previous;
    {
        CriticalSectionScope scope(&state.mLock);
        previous = state.mpLocation;
        state.mpLocation = location;
    }
}

Ptr<ResourceConcreteLocation> ResourceSystem::GetDefaultLocation() {
    DefaultLocationState& state = DefaultLocation();
    CriticalSectionScope scope(&state.mLock);
    return state.mpLocation;
}
