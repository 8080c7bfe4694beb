// ResourceSystem: mounting the user's folder and the temporary-space folder as the logical
// locations "<User>" and "<Temp>". Each folder's concrete location is placed in its logical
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
// Threads: main thread only (start-up, remounts, shut-down).
#pragma once

#include "Core/Ptr.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <cstdint>

class ResourceSystem {
public:
    static constexpr int32_t kUserPriority = 10000;

    // Maps location into a new "<User>" through the set "User Data" and "<User>" into the
    // master. False (nothing changed) for a null location or when there is no master.
    static bool MountUserLocation(const Ptr<ResourceConcreteLocation>& location);
    // Maps location into a new "<Temp>" through the set "Temp Space"; the result of enabling
    // the set (false for a null location).
    static bool MountTempLocation(const Ptr<ResourceConcreteLocation>& location);

    // Registers the types of this layer that data can name: bundles and save games with their
    // handles, and the resource-set mapping record. Start-up runs it right after
    // RegisterEngineTypes, before the first resource is read; running it again changes nothing.
    static void RegisterTypes();

    ResourceSystem() = delete;
};
