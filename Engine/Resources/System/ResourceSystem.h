// ResourceSystem: the master location "<>" with the lookups that go through it, and mounting
// the user's folder and the temporary-space folder as the logical locations "<User>" and
// "<Temp>". Each folder's concrete location is placed in its logical
// location by a resource set of its own ("User Data", "Temp Space"); "<User>" is also mapped
// into the master location under "User" at priority 10000, so plain names find the user's
// files before anything the game's sets map, while "<Temp>" is reached only through addresses
// that name it.
//
// Invariant: after a successful mount there is exactly one set and one logical location of
// each name that this module made; mounting again replaces both (the old set is disabled and
// deleted, the old logical location taken out of the master and deleted), so a remounted user
// folder is never shadowed by the one it replaces.
//
// Threads: the master's lookups (Exists, the Collect functions) on any thread, Exists under the
// resource-system lock; mounting on the main thread only (start-up, remounts, shut-down).
#pragma once

#include "Core/Ptr.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <cstdint>

class ResourceSystem {
public:
    static constexpr int32_t kUserPriority = 10000;

    // The master location "<>", made once at start-up before the framer runs (later calls keep
    // the one made); released, that is forgotten, at shut-down once the locations are gone.
    static void CreateMasterLocation();
    static void ReleaseMasterLocation();
    // Null before CreateMasterLocation and after ReleaseMasterLocation. Not counted.
    static ResourceLogicalLocation* GetMasterLocation();
    // Whether a location under the master holds name (ResourceFindLocation finds one).
    static bool Exists(const Symbol& name);
    // What the master's locations supply that matches pattern (null: everything), added to the
    // caller's set or map; a name already present keeps its first location or address, so the
    // result names what a lookup would find. Always true.
    static bool CollectSymbols(ResourceSymbolSet& symbols, const String* pattern);
    static bool CollectLocations(ResourceLocationMap& locations, const String* pattern);
    static bool CollectAddresses(ResourceAddressMap& addresses, const String* pattern);

    // Maps location into a new "<User>" through the set "User Data" and "<User>" into the
    // master. False (nothing changed) for a null location or when there is no master.
    static bool MountUserLocation(const Ptr<ResourceConcreteLocation>& location);
    // Maps location into a new "<Temp>" through the set "Temp Space"; the result of enabling
    // the set (false for a null location).
    static bool MountTempLocation(const Ptr<ResourceConcreteLocation>& location);

    // The default concrete location: stored for scripts that name one, never read back by the
    // engine. Holds a counted reference, so it is cleared (null) before the locations are
    // destroyed at shut-down. Guarded by its own lock; any thread.
    static void SetDefaultLocation(const Ptr<ResourceConcreteLocation>& location);
    static Ptr<ResourceConcreteLocation> GetDefaultLocation();

    // Registers the types of this layer that data can name: bundles and save games with their
    // handles, and the resource-set mapping record. Start-up runs it right after
    // RegisterEngineTypes, before the first resource is read; running it again changes nothing.
    static void RegisterTypes();

    ResourceSystem() = delete;
};

// The names (texts) of every resource under the master that matches pattern (null: all), added
// to names. Always true.
bool ResourceCollectNames(ResourceNameSet& names, const String* pattern);
