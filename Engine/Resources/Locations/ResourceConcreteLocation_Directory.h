// ResourceConcreteLocation_Directory: a folder of the file system as a concrete resource
// location. Its resources are the folder's files, found by the hash of their names (letter
// case ignored); every operation forwards to the folder's ResourceDirectory, which it keeps
// alive with a counted reference.
//
// A file whose name ends in ResourceReplacement::kTemporarySuffix is a write under way (a save
// or a replacement that has not been renamed into place yet): it is left out of every listing
// of the location, but can still be opened, renamed and deleted by name.
//
// Invariant: the directory is never null; the location's address is the directory's.
//
// Lifetime: a location made by Create or CreateForPath belongs to the code that asked for it
// (or, at shut-down, to the location framework that destroys every location left); counted
// Ptr values do not keep it alive.
//
// Threads: the directory serialises its own operations, so the forwarding operations may run
// on any thread; Create and CreateForPath belong to the main thread.
#pragma once

#include "ResourceDirectory.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

class ResourceConcreteLocation_Directory final : public ResourceConcreteLocation {
public:
    // directory must not be null.
    ResourceConcreteLocation_Directory(const Symbol& name, const Ptr<ResourceDirectory>& directory);
    ~ResourceConcreteLocation_Directory() override;

    const Ptr<ResourceDirectory>& GetDirectory() const { return mpDirectory; }

    // Whether name is that of a write under way (see above).
    static bool IsWriteUnderWay(const String& name);

    // The children first, then the folder's matching names not yet in map; false when the
    // folder's listing fails.
    bool GetResourceAddresses(ResourceAddressMap& map, const String* pattern) override;
    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override;
    bool GetResourceNames(ResourceNameSet& names, const String* pattern) override;
    ResourceAddress GetAddress() override;
    bool HasResource(const Symbol& name) override;
    int32_t GetResourceAccess(const Symbol& name) override;
    bool SetResourceAccess(const Symbol& name, int32_t access) override;
    bool PrepareForWrite(const Symbol& name, int32_t unused1, int32_t unused2) override;
    bool GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) override;
    String GetResourceName(const Symbol& name) override;
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) override;
    bool DeleteResource(const Symbol& name) override;
    bool RenameResource(const Symbol& name, const String& newName) override;
    bool FlushResource(const Symbol& name) override;
    bool FlushLocation() override;
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) override;
    // The directory is never null.
    void Validate() override;

    // The concrete location registered under name when there is one (whatever its kind or
    // folder); otherwise a new directory location of that name over directory; null when
    // directory is null.
    static Ptr<ResourceConcreteLocation> Create(const Symbol& name, const Ptr<ResourceDirectory>& directory);
    // As Create, with the directory of path from ResourceDirectory::FindOrCreate.
    static Ptr<ResourceConcreteLocation> CreateForPath(const Symbol& name, const String& path, bool create);

private:
    // The folder's matching names but those of writes under way; false when the listing fails.
    bool CollectListedNames(ResourceNameSet& names, const String* pattern);

    Ptr<ResourceDirectory> mpDirectory;
};
