// ResourceLocation_CVArchive: one archive file made a concrete resource location, so that its
// members are found by name like loose files and can be mapped into logical locations. The
// location is read-only: it never creates, writes, deletes or renames. It can keep the
// archive's file in memory or hand it to the disk cache (its cache mode).
//
// Invariants: the location always owns one archive (replaced only as a whole); its own
// address is that archive's member parent address. Every archive location is linked into a
// process-wide list of archive locations (in creation order) from construction to
// destruction. Caching has been started on the archive exactly when mbCachingStarted is set.
//
// Lifetime: made by Create and destroyed explicitly (delete) by the code that owns the
// location framework, after every Ptr to it has been released.
//
// Threads: archive locations are used from the main thread; the list of archive locations
// has its own lock so that look-ups by file name are safe from any thread.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/CVArchive2.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <cstdint>
#include <memory>

class ResourceLocation_CVArchive final : public ResourceConcreteLocation {
public:
    // Cache modes.
    static constexpr int32_t kCacheNone = -1;
    static constexpr int32_t kCacheMemory = 0;
    static constexpr int32_t kCacheDiskSync = 1;
    static constexpr int32_t kCacheDiskAsync = 2;

    // The concrete location registered under name when there is one (returned unchanged);
    // otherwise a new archive location over the archive file stream, whose file name is the
    // one the location at holdingAddress gives the file (empty when that location is not
    // found). nameText is the text name was made from, kept so that the location can be
    // listed by name (empty for a name known only as its hash). Null when memory runs out.
    static Ptr<ResourceConcreteLocation> Create(const Symbol& name, const Ptr<DataStream>& stream,
                                                int32_t cacheMode, const ResourceAddress& holdingAddress,
                                                const String& nameText = String());
    // The first archive location (oldest first) whose archive file name equals fileName byte
    // for byte, or null.
    static Ptr<ResourceConcreteLocation> FindByFileName(const String& fileName);
    // Adds the archive file name of every archive location whose file name matches pattern
    // (wildcard, whole name).
    static void CollectFileNames(ResourceNameSet& names, const String& pattern);
    // Adds the name text of every archive location whose name text matches pattern (wildcard,
    // whole name); a location named only by a hash has no text and is never listed.
    static void CollectNames(ResourceNameSet& names, const String& pattern);
    // The archive of location when it is an archive location, else null.
    static CVArchive2* GetArchive(const Ptr<ResourceConcreteLocation>& location);

    ~ResourceLocation_CVArchive() override;

    // A new archive over stream replaces the current one (whose caching is stopped first);
    // the location keeps its name, file name, mappings and active state. Returns the new
    // archive, or null (nothing changed) when it cannot be made.
    CVArchive2* ReplaceArchive(const Ptr<DataStream>& stream);

    const String& GetArchiveFileName() const { return mArchiveFileName; }
    const String& GetNameText() const { return mNameText; }
    int32_t GetCacheMode() const { return miCacheMode; }
    bool IsCachingStarted() const { return mbCachingStarted; }

    // Activation: opens the archive (and starts caching in the cache mode); deactivation
    // closes it when its file can be reached again and stops caching.
    void Mount() override;
    void Unmount() override;
    bool IsMounted() override { return mbActive; }

    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override;
    bool GetResourceNames(ResourceNameSet& names, const String* pattern) override;

    ResourceAddress GetAddress() override { return mOwnAddress; }
    bool HasResource(const Symbol& name) override;
    // kAccessRead for a member, else 0.
    int32_t GetResourceAccess(const Symbol& name) override;
    bool SetResourceAccess(const Symbol& name, int32_t access) override;
    bool PrepareForWrite(const Symbol& name, int32_t unused1, int32_t unused2) override;
    // The member's size; archives keep no time stamps.
    bool GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) override;
    String GetResourceName(const Symbol& name) override;
    // Null for kOpenWrite; else the member's stream.
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) override;
    bool DeleteResource(const Symbol& name) override;
    bool RenameResource(const Symbol& name, const String& newName) override;
    // Not started: stores mode and, unless it is kCacheNone, starts caching at once (active
    // or not). Started: from kCacheNone starts with the new mode; from kCacheDiskAsync to
    // kCacheDiskSync makes caching synchronous; to kCacheNone stops it; other changes are
    // ignored.
    void SetCacheMode(int32_t mode) override;
    // True while caching has started and the archive's file is still being cached.
    bool IsCaching() override;
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) override;
    // The location owns one archive, whose member parent address is the location's own.
    void Validate() override;

private:
    friend struct ResourceLocation_CVArchiveListAccess;

    ResourceLocation_CVArchive(const Symbol& name, std::unique_ptr<CVArchive2> archive,
                               const String& fileName, int32_t cacheMode, const String& nameText);

    std::unique_ptr<CVArchive2> mpArchive;
    ResourceAddress mOwnAddress;
    const String mArchiveFileName;
    const String mNameText;
    bool mbActive = false;
    bool mbCachingStarted = false;
    int32_t miCacheMode;
    // Links of the list of archive locations; under its lock.
    ResourceLocation_CVArchive* mpPrevArchive = nullptr;
    ResourceLocation_CVArchive* mpNextArchive = nullptr;
};
