// ResourceConcreteLocation_Bundle: the location whose resources are the members of one
// resource bundle. The bundle makes it when it enters the handle-object cache; from then on a
// member is addressed as a child of this location's address, and the generic open operation
// reads it through here.
//
// The location does not hold the bundle object: each operation asks the cache for the
// bundle's record by the bundle resource's address, locks it for the duration, loads it when
// needed and works on the object found there, so the bundle may be unloaded and loaded again
// under a living location.
//
// Invariants: the own address is the container address (scheme 7) of the bundle resource's
// address; every location of this kind is on one list until DestroyAll or its owner deletes it.
//
// Lifetime: like every concrete location it is not deleted when its reference count reaches
// zero. A bundle deletes the location it made when nothing refers to it any more; the rest
// are deleted by DestroyAll at shut-down, after the cache is gone.
//
// Threads: main thread, like the bundle it serves.
#pragma once

#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

class ResourceBundle;

class ResourceConcreteLocation_Bundle final : public ResourceConcreteLocation {
public:
    ResourceConcreteLocation_Bundle(const Symbol& name, const ResourceAddress& bundleAddress);
    ~ResourceConcreteLocation_Bundle() override;

    const ResourceAddress& GetBundleAddress() const { return mBundleAddress; }

    // No pattern: every member. "*.ext": the members of the class registered for ext. Any
    // other pattern, an extension without a class, or a bundle that cannot be loaded: false.
    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override;
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override;
    int32_t GetResourceAccess(const Symbol& name) override;
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    // The member's size and its offset added to the bundle file's; the time stamps are those of
    // the bundle's file.
    bool GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) override;
    String GetResourceName(const Symbol& name) override;
    // Mode kOpenRead only: a stream over a stored member's bytes.
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) override;
    bool DeleteResource(const Symbol& name) override;
    bool RenameResource(const Symbol&, const String&) override { return false; }
    void SetCacheMode(int32_t) override {}
    bool IsCaching() override { return false; }
    // Members are made through the bundle, never through a stream.
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }
    // The own address is the bundle address's container address.
    void Validate() override;

    // Deletes every location of this kind (shut-down, once no record refers to them).
    static void DestroyAll();

private:
    // The bundle's record, locked, stamped and loaded when needed; released by the destructor.
    class BundleAccess;

    ResourceAddress mBundleAddress;
    ResourceAddress mAddress;
    ResourceConcreteLocation_Bundle* mpPrevMade = nullptr;
    ResourceConcreteLocation_Bundle* mpNextMade = nullptr;
};
