// ResourceLogicalLocation: a named place in which resources are looked for. It holds no
// resources itself; it keeps child locations, each added under a key with a priority, and
// answers every question (which names are here, where is this name) by asking its children
// from the highest priority down. Concrete locations (directories, archives, bundles) derive
// from it and add their own resources, so the locations form a tree whose leaves hold bytes.
// The root of that tree is the master location "<>".
//
// Invariants:
// - Children are ordered by descending priority; an entry of equal priority goes after the
//   existing ones, so ties keep the order in which they were added. The same child may appear
//   under several keys or priorities. The children are not owned.
// - A location is on the global list (newest first) and in the name map from the end of its
//   constructor to the start of its destructor. A newer location of the same name replaces
//   the map entry; destroying either erases the entry of that name.
// - No location is its own descendant: AddChild refuses a child that would close a cycle.
// - Ptr<ResourceLogicalLocation> counts nothing. A location lives until its owner destroys it
//   or DestroyAll destroys every location that is left at shut-down.
//
// Threads: one process-wide re-entrant lock (no spin count) guards the list, the name map and
// every location's children, dirty flag, child cache and mounted flag. Searches and
// enumerations hold it only to copy the child pointers, then ask the children without it, so
// children may take their own locks. A location must not be destroyed while another thread
// may walk the tree: the copied pointers are not counted.
#pragma once

#include "Core/Memory/StdAllocator.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

class ResourceConcreteLocation;
class ResourceLogicalLocation;

// The reference hook of Ptr<ResourceLogicalLocation>: does nothing (see the invariants).
inline void ResourceLogicalLocationPtrAdjustRefCount(ResourceLogicalLocation*, int32_t) noexcept {}

template <>
struct PtrTraits<ResourceLogicalLocation> {
    static void AdjustRefCount(ResourceLogicalLocation* location, int32_t delta) noexcept {
        ResourceLogicalLocationPtrAdjustRefCount(location, delta);
    }
};

// Ordering of names by their text, byte by byte (defined with the concrete locations).
struct ResourceNameLess;

// What the enumerations fill. They add to these and never clear them; a name already present
// keeps its value, so a walk in priority order leaves every name with its highest-priority
// holder. (Standard containers on the engine's allocator: the resource layer sits below the
// reflected containers.)
using ResourceSymbolSet = std::set<Symbol, Symbol::CompareCRC, StdAllocator<Symbol>>;
using ResourceNameSet = std::set<String, ResourceNameLess, StdAllocator<String>>;
using ResourceAddressMap = std::map<Symbol, ResourceAddress, Symbol::CompareCRC,
                                    StdAllocator<std::pair<const Symbol, ResourceAddress>>>;
using ResourceLocationMap = std::map<Symbol, Ptr<ResourceConcreteLocation>, Symbol::CompareCRC,
                                     StdAllocator<std::pair<const Symbol, Ptr<ResourceConcreteLocation>>>>;

class ResourceLogicalLocation {
public:
    // Registers the location under name at the head of the global list; unmounted, no children.
    explicit ResourceLogicalLocation(const Symbol& name);
    // Unregisters the location and drops its child entries (the children live on).
    virtual ~ResourceLogicalLocation();
    ResourceLogicalLocation(const ResourceLogicalLocation&) = delete;
    ResourceLogicalLocation& operator=(const ResourceLogicalLocation&) = delete;

    const Symbol& GetName() const { return mName; }

    // Sets the mounted flag, then mounts each child in order (outside the lock).
    virtual void Mount();
    // Unmounts each child in order under the lock, then clears the mounted flag.
    virtual void Unmount();
    virtual bool IsMounted();

    // The enumerations ask every child in order and return the AND of their answers; entries
    // added by the children that answered true stay when another answers false. pattern holds
    // the wildcards '*' and '?' (null: every name); the concrete kinds apply it, logical
    // locations pass it on.
    virtual bool GetResourceAddresses(ResourceAddressMap& addresses, const String* pattern);
    virtual bool GetResourceLocations(ResourceLocationMap& locations, const String* pattern);
    virtual bool GetResourceSymbols(ResourceSymbolSet& names, const String* pattern);
    virtual bool GetResourceNames(ResourceNameSet& names, const String* pattern);

    // The address of name inside the location that FindLocation answers; the empty address
    // when none holds it.
    virtual ResourceAddress FindResourceAddress(const Symbol& name);
    // The first child, in priority order, that finds name (counted); null when none does.
    virtual Ptr<ResourceConcreteLocation> FindLocation(const Symbol& name);

    // Adds child under key with priority. A mounted location mounts the child first, so the
    // child is mounted before searches can see it. A null child, this location itself, or a
    // child that already has this location among its descendants is refused (nothing changes).
    void AddChild(const Symbol& key, int32_t priority, Ptr<ResourceLogicalLocation> child);
    // Removes the first entry with both key and child and unmounts that child; nothing happens
    // when no entry matches.
    void RemoveChild(const Symbol& key, Ptr<ResourceLogicalLocation> child);

    // The location stored under name, or null. Not counted.
    static ResourceLogicalLocation* FindByName(const Symbol& name);
    // Shut-down: empties every location's children, then destroys every registered location,
    // newest first, through its virtual destructor (delete). Every location must therefore
    // have been made with new by then.
    static void DestroyAll();

    // Validating builds: under the registry lock, the global list is linked both ways and
    // counted, every name-map entry is a listed location of that name, each location's
    // children run by descending priority (its child cache, when clean, in the same order), and
    // no location is its own descendant; then each location's own Validate. Any thread.
    static void ValidateAll();
    // Validating builds: the invariants of the location's own kind; ValidateAll calls it for
    // every listed location, under the registry lock. The logical kind has none beyond the list.
    virtual void Validate() {}

private:
    friend struct ResourceLogicalLocationRegistry;

    // One child entry, ordered by descending priority.
    struct ChildEntry {
        Symbol mKey;
        int32_t miPriority = 0;
        ResourceLogicalLocation* mpChild = nullptr;
    };

    const Symbol mName;
    // Global list links; under the lock.
    ResourceLogicalLocation* mpPrev = nullptr;
    ResourceLogicalLocation* mpNext = nullptr;
    bool mbLinked = false;
    // Under the lock: the entries in order, the flat copy of their children that searches
    // copy from, and whether that copy must be rebuilt.
    std::vector<ChildEntry, StdAllocator<ChildEntry>> mChildren;
    std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>> mChildCache;
    bool mbDirty = false;
    bool mbMounted = false;
};

// The master location "<>": made once by ResourceCreateMasterLocation at start-up (later calls
// return the same one); ResourceGetMasterLocation answers null before that and again once the
// master has been destroyed (normally by ResourceLogicalLocation::DestroyAll at shut-down).
ResourceLogicalLocation* ResourceCreateMasterLocation();
ResourceLogicalLocation* ResourceGetMasterLocation();
// Forgets the master pointer (shut-down, after the locations are destroyed); the location
// itself is not touched.
void ResourceForgetMasterLocation();

// The concrete location that holds name, found through the master location (counted); null
// when there is no master, for the empty name, and when no location holds it.
Ptr<ResourceConcreteLocation> ResourceFindLocation(const Symbol& name);
// Whether any location under the master holds name.
bool ResourceExistsAnywhere(const Symbol& name);
