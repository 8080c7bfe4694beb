// ResourceConcreteLocation: the common base of every place that really holds resource bytes
// (a directory, an archive, a bundle). It registers each location by name and in one of two
// registration lists, finds locations by name and by address, and defines the operations
// every location kind implements: which resources it holds, their names and access rights,
// opening, creating, deleting and renaming them.
//
// Invariants:
// - A location is registered from the end of its constructor to the start of its destructor:
//   at the head of its selected list (newest first) and in the name map under its name, where
//   a newer location of the same name replaces the older entry; destroying either erases the
//   entry of that name.
// - The reference count only records how many Ptr values hold the location. Reaching zero
//   destroys nothing: a location is destroyed explicitly by the code that made it, and every
//   holder must have let go before that.
//
// Threads: the lists and the name map are guarded by one process-wide critical section (no
// spin count). The reference count changes with atomic additions on any thread. The
// location kinds guard their own state.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/DataStream.h"
#include "Resources/ResourceAddress.h"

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

class ResourceConcreteLocation {
public:
    // The list that FindByAddress searches; every location kind of the engine registers there.
    static constexpr int32_t kSearchedList = 1;
    // OpenResource modes.
    static constexpr int32_t kOpenRead = 1;
    static constexpr int32_t kOpenWrite = 2;
    // GetResourceAccess bits.
    static constexpr int32_t kAccessRead = 1;
    static constexpr int32_t kAccessWrite = 2;

    // Registers the location under name in list listSelector (0 or 1; other values count as 1).
    ResourceConcreteLocation(const Symbol& name, int32_t listSelector);
    // Unregisters the location. Every Ptr to it must already be released.
    virtual ~ResourceConcreteLocation();
    ResourceConcreteLocation(const ResourceConcreteLocation&) = delete;
    ResourceConcreteLocation& operator=(const ResourceConcreteLocation&) = delete;

    const Symbol& GetName() const { return mName; }
    int32_t GetListSelector() const { return miListSelector; }
    // The number of Ptr values holding the location (for diagnostics and tests).
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Mounting. A plain location is always mounted; the archive kind opens and closes its
    // archive here and answers its own state.
    virtual void Mount() {}
    virtual void Unmount() {}
    virtual bool IsMounted() { return true; }

    // The child address of the location that FindLocation answers, or the empty address.
    virtual ResourceAddress FindResourceAddress(const Symbol& name);
    // This location when it holds name, else null. Takes the registry lock around HasResource.
    virtual Ptr<ResourceConcreteLocation> FindLocation(const Symbol& name);

    // The location's own container address.
    virtual ResourceAddress GetAddress() = 0;
    virtual bool HasResource(const Symbol& name) = 0;
    // 0 when the resource is not here; else kAccessRead and/or kAccessWrite.
    virtual int32_t GetResourceAccess(const Symbol& name) = 0;
    virtual bool SetResourceAccess(const Symbol& name, int32_t access) = 0;
    // True when the resource may now be rewritten in place; the default save writes only then.
    // The two further arguments are read by no location kind.
    virtual bool PrepareForWrite(const Symbol& name, int32_t unused1, int32_t unused2) = 0;
    // The text of the name of a resource held here; the empty String when unknown.
    virtual String GetResourceName(const Symbol& name) = 0;
    // mode kOpenRead or kOpenWrite; null when the resource cannot be opened.
    virtual Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) = 0;
    virtual bool DeleteResource(const Symbol& name) = 0;
    // Only the directory kind renames.
    virtual bool RenameResource(const Symbol& name, const String& newName);
    // Only the archive kind caches.
    virtual void SetCacheMode(int32_t mode);
    virtual bool IsCaching();
    // Creates a resource for writing when mode has kOpenWrite and the kind supports it.
    virtual Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) = 0;

    // The location registered under name (the newest of that name), counted; null when none.
    static Ptr<ResourceConcreteLocation> FindByName(const Symbol& name);
    // The newest location of the searched list whose own address equals address, counted;
    // null for the empty address and when none matches.
    static Ptr<ResourceConcreteLocation> FindByAddress(const ResourceAddress& address);

private:
    friend void ResourceConcreteLocationPtrAdjustRefCount(ResourceConcreteLocation*, int32_t) noexcept;
    friend struct ResourceConcreteLocationRegistry;

    const Symbol mName;
    // Registration list links; under the registry lock.
    ResourceConcreteLocation* mpPrev = nullptr;
    ResourceConcreteLocation* mpNext = nullptr;
    bool mbLinked = false;
    AtomicRefCount mRefCount;
    const int32_t miListSelector;
};

// The search path: the concrete location that answers name, newest registered first among
// the mounted locations of the searched list; null when none holds it. Stands in for the
// master logical location's search until logical locations exist.
Ptr<ResourceConcreteLocation> ResourceFindLocation(const Symbol& name);
