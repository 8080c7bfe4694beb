// ResourceConcreteLocation: the common base of every place that really holds resource bytes
// (a directory, an archive, a bundle). It registers each location by name and in one of two
// registration lists, finds locations by name and by address, and defines the operations
// every location kind implements: which resources it holds, their names, access rights and
// information, opening, creating, deleting and renaming them. Being a logical location too, a
// concrete location may have children, which are asked before its own resources.
//
// Invariants:
// - A location is registered from the end of its constructor to the start of its destructor:
//   at the head of its selected list (newest first) and in the name map under its name, where
//   a newer location of the same name replaces the older entry; destroying either erases the
//   entry of that name. (It is on the logical list and name map as well.)
// - The reference count only records how many Ptr values hold the location. Reaching zero
//   destroys nothing: a location is destroyed explicitly by the code that made it (or by
//   ResourceLogicalLocation::DestroyAll at shut-down), and every holder must have let go
//   before that.
//
// Threads: the lists and the name map are guarded by one process-wide critical section (no
// spin count). That lock is also held while the base enumerations and FindLocation ask a
// location for its own names (GetResourceSymbols, GetResourceName, HasResource); a location
// kind may take its own lock inside it but must never call back into the registry from
// there. The children are asked before that lock is taken. The reference count changes with
// atomic additions on any thread. The location kinds guard their own state.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/Time/DateStamp.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>

class ResourceConcreteLocation;

// Adds delta to the location's reference count (atomic); nothing happens at zero.
void ResourceConcreteLocationPtrAdjustRefCount(ResourceConcreteLocation* location, int32_t delta) noexcept;

template <>
struct PtrTraits<ResourceConcreteLocation> {
    static void AdjustRefCount(ResourceConcreteLocation* location, int32_t delta) noexcept {
        ResourceConcreteLocationPtrAdjustRefCount(location, delta);
    }
};

// What GetResourceInfo reports of one resource.
struct ResourceInfoRecord {
    uint64_t mSize = 0;
    // Where the resource's bytes begin inside the file that holds them: an archive member's
    // offset in the archive's data area, a bundle member's added to its bundle file's; 0 for a
    // file of its own.
    uint64_t mOffset = 0;
    DateStamp mCreated;
    DateStamp mModified;
};

// Ordering of names by their text, byte by byte, for ResourceNameSet.
struct ResourceNameLess {
    bool operator()(const String& left, const String& right) const noexcept;
};

class ResourceConcreteLocation : public ResourceLogicalLocation {
public:
    // The list that FindByAddress searches; every location kind of the engine registers there.
    static constexpr int32_t kSearchedList = 1;
    // OpenResource modes.
    static constexpr int32_t kOpenRead = 1;
    static constexpr int32_t kOpenWrite = 2;
    // With kOpenWrite, a CreateResourceStream mode: the resource is made anew, whatever has
    // its name removed first and never written through (ResourceDirectory::kFlagFresh); kinds
    // that hold no links treat it as kOpenWrite.
    static constexpr int32_t kOpenFresh = 4;
    // GetResourceAccess bits.
    static constexpr int32_t kAccessRead = 1;
    static constexpr int32_t kAccessWrite = 2;

    // Registers the location under name in list listSelector (0 or 1; other values count as 1).
    ResourceConcreteLocation(const Symbol& name, int32_t listSelector);
    // Unregisters the location. Every Ptr to it must already be released.
    ~ResourceConcreteLocation() override;
    ResourceConcreteLocation(const ResourceConcreteLocation&) = delete;
    ResourceConcreteLocation& operator=(const ResourceConcreteLocation&) = delete;

    int32_t GetListSelector() const { return miListSelector; }
    // The number of Ptr values holding the location (for diagnostics and tests).
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Mounting is the logical location's (a flag and the children); the archive kind opens
    // and closes its archive here and answers its own state.

    // Enumerations. pattern is a wildcard ('*' any run, '?' any character but '.', letter case
    // ignored) or null for every name. Names already in the map keep their value, so a walk
    // from the highest-priority location down keeps the highest-priority holder.
    // The children first, then {name, address of the name here} for every own name not yet in
    // map; true whatever the children answered.
    bool GetResourceAddresses(ResourceAddressMap& map, const String* pattern) override;
    // The children first, then {name, this location} for every own name not yet in map; true.
    bool GetResourceLocations(ResourceLocationMap& map, const String* pattern) override;
    // Adds the hashes of the own names (not the children's) that match pattern. The base
    // holds nothing and answers false; every location kind that lists its resources
    // overrides it.
    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override;
    // Adds the texts of the own names matching pattern (through GetResourceSymbols and
    // GetResourceName); the children are not asked; true.
    bool GetResourceNames(ResourceNameSet& names, const String* pattern) override;

    // The children first (in priority order); when none holds name, this location when it
    // holds name (HasResource under the registry lock), else null.
    Ptr<ResourceConcreteLocation> FindLocation(const Symbol& name) override;

    // The location's own container address.
    virtual ResourceAddress GetAddress() = 0;
    virtual bool HasResource(const Symbol& name) = 0;
    // 0 when the resource is not here; else kAccessRead and/or kAccessWrite.
    virtual int32_t GetResourceAccess(const Symbol& name) = 0;
    virtual bool SetResourceAccess(const Symbol& name, int32_t access) = 0;
    // True when the resource may now be rewritten in place; the default save writes only then.
    // The two further arguments are read by no location kind.
    virtual bool PrepareForWrite(const Symbol& name, int32_t unused1, int32_t unused2) = 0;
    // Fills size and time stamps; false when the resource is not here. The base knows no
    // resource and answers false.
    virtual bool GetResourceInfo(const Symbol& name, ResourceInfoRecord& info);
    // The text of the name of a resource held here; the empty String when unknown.
    virtual String GetResourceName(const Symbol& name) = 0;
    // mode kOpenRead or kOpenWrite; null when the resource cannot be opened.
    virtual Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) = 0;
    virtual bool DeleteResource(const Symbol& name) = 0;
    // Only the directory kind renames.
    virtual bool RenameResource(const Symbol& name, const String& newName);
    // Forces the bytes written to a resource out to the storage medium; false when that
    // failed. A resource written under a temporary name is flushed before it is renamed into
    // place. Kinds that keep nothing on a medium of their own have nothing to flush: the base
    // answers true.
    virtual bool FlushResource(const Symbol& name);
    // Forces the location's list of names (resources created, renamed, deleted) out to the
    // medium, after a rename into place; the base answers true as above.
    virtual bool FlushLocation();
    // Only the archive kind caches.
    virtual void SetCacheMode(int32_t mode);
    virtual bool IsCaching();
    // Creates a resource for writing when mode has kOpenWrite and the kind supports it.
    virtual Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) = 0;

    // CreateResourceStream, then, when a stream came back, tells the created-resource observer
    // the new resource's address so that a cached record of that address can find its
    // location again. Returns the stream (null when none was created; the observer is then
    // not called).
    Ptr<DataStream> CreateResource(const String& name, int32_t mode);
    // The observer CreateResource calls: the handle-object cache installs it at start-up and
    // removes it (null) at shut-down. Main thread only.
    using CreatedResourceObserver = void (*)(const ResourceAddress& address);
    static void SetCreatedResourceObserver(CreatedResourceObserver observer);

    // The location registered under name (the newest of that name), counted; null when none.
    static Ptr<ResourceConcreteLocation> FindByName(const Symbol& name);
    // The newest location of the searched list whose own address equals address, counted;
    // null for the empty address and when none matches.
    static Ptr<ResourceConcreteLocation> FindByAddress(const ResourceAddress& address);
    // Validating builds: under the registry lock, both selected lists are linked both ways and
    // counted, each location on the list its selector names, with a reference count never
    // negative, and every name-map entry a registered location of that name. Any thread.
    static void ValidateAll();

private:
    friend void ResourceConcreteLocationPtrAdjustRefCount(ResourceConcreteLocation*, int32_t) noexcept;
    friend struct ResourceConcreteLocationRegistry;

    // Registration list links; under the registry lock.
    ResourceConcreteLocation* mpPrev = nullptr;
    ResourceConcreteLocation* mpNext = nullptr;
    bool mbLinked = false;
    AtomicRefCount mRefCount;
    const int32_t miListSelector;
};
