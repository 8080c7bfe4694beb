// ResourceDirectory: the engine's view of one folder of the file system. It keeps a listing
// of the folder's file names keyed by the hash of each name (letter case ignored), so that
// resources are found by hashed name without touching the disk, and performs the file
// operations on them: existence, attributes, information, open, create, delete, rename, copy,
// and listing of names and subfolders.
//
// Invariants:
// - One object per folder address: FindOrCreate returns the registered directory of a path
//   before it asks the platform for a new one, and the registry keeps every directory it made
//   alive until ReleaseAll.
// - The path is the folder's path as the platform normalised it, ending with '/'.
// - Every named operation works on a file directly inside the folder: a file name that
//   holds '/', '\', ':' or is "." or ".." (or is empty) is refused, so no operation leaves
//   the folder it was given.
// - The listing reflects the folder as of the last scan, plus the names this object created
//   or gave by renaming, minus those it deleted or renamed away; files others add appear only
//   after Refresh.
//
// Threads: the registry (FindOrCreate, ReleaseAll) belongs to the main thread. Each directory
// guards its listing with its own lock, so any thread may use a directory; streams it returns
// are independent of it. The reference count changes atomically; the last Ptr deletes.
#pragma once

#include "Core/Memory/StdAllocator.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <cstdint>

class DataStream;
class ResourceDirectory;

// Adds delta to the directory's reference count (atomic); deletes it when the count reaches 0.
void ResourceDirectoryPtrAdjustRefCount(ResourceDirectory* directory, int32_t delta) noexcept;

template <>
struct PtrTraits<ResourceDirectory> {
    static void AdjustRefCount(ResourceDirectory* directory, int32_t delta) noexcept {
        ResourceDirectoryPtrAdjustRefCount(directory, delta);
    }
};

class ResourceDirectory {
public:
    // Attribute results of GetAttributes.
    static constexpr int32_t kAttributeReadOnly = 1;
    static constexpr int32_t kAttributeReadWrite = 3;
    // Flags of SetWritable, Create and Open: bit 1 writes.
    static constexpr int32_t kFlagRead = 0x1;
    static constexpr int32_t kFlagWrite = 0x2;
    // Flag of Create: the file is made anew where no link can lead the write. Whatever has the
    // name is removed first (a file, or a symbolic link, dangling or not, which is removed
    // itself and never followed), then a new file is created that fails rather than follow a
    // link put there meanwhile. For names the engine owns (the temporary of a write under way),
    // never for a file the user may have linked on purpose.
    static constexpr int32_t kFlagFresh = 0x4;

    virtual ~ResourceDirectory();
    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;

    const String& GetPath() const { return mPath; }
    const ResourceAddress& GetAddress() const { return mAddress; }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Scans the folder again.
    virtual void Refresh() {}
    // Deletes every listed file; false when any deletion failed.
    virtual bool DeleteAll();
    // Adds the listed file names matching pattern (all when null); true.
    virtual bool CollectNames(ResourceNameSet& names, const String* pattern) = 0;
    // Adds, for every visible subfolder matching pattern (all when null), the folder's path
    // followed by the subfolder's name and '/', as the file system spells them. True when the
    // folder could be read.
    virtual bool CollectSubfolders(ResourceNameSet& folders, const String* pattern) = 0;
    // The same for every folder below this one, through FindOrCreate; the results of the
    // levels are and-ed together.
    virtual bool CollectSubfoldersRecursive(ResourceNameSet& folders, const String* pattern);
    virtual bool Exists(const Symbol& name) = 0;
    // 0 absent, kAttributeReadOnly or kAttributeReadWrite.
    virtual int32_t GetAttributes(const Symbol& name) = 0;
    // flags with kFlagWrite makes the file writable, without it read-only.
    virtual bool SetWritable(const Symbol& name, int32_t flags) = 0;
    virtual bool GetInfo(const Symbol& name, ResourceInfoRecord& info) = 0;
    // The listed text of the name; the empty String when absent.
    virtual String GetNameOfSymbol(const Symbol& name) = 0;
    virtual bool Delete(const Symbol& name) = 0;
    // Renames the file to newName in the same folder, replacing a file of that name.
    virtual bool Rename(const Symbol& name, const String& newName);
    // Forces the listed file's bytes out to the storage medium, so that they outlive a power
    // cut; false when the file is not listed or the medium reports an error. A file written
    // under a temporary name is flushed before it is renamed into place.
    virtual bool Flush(const Symbol& name) = 0;
    // Forces the folder's own entries (the names created, renamed or deleted in it) out to the
    // medium; false when the medium reports an error. Run after a rename into place.
    virtual bool FlushFolder() = 0;
    // A new (or emptied) file opened for writing; only flags with kFlagWrite create. A failure
    // says why on the calling thread (Core/Diagnostics/WriteFailure.h), as do failures of the
    // other operations that change files (SetWritable, Delete, Rename, Flush, FlushFolder).
    virtual Ptr<DataStream> Create(const String& fileName, int32_t flags) = 0;
    // Copies a file to another name of this folder; true without copying when the target's
    // hash is the source's; false when the target exists and overwrite is not set.
    virtual bool Copy(const Symbol& from, const String& toFileName, bool overwrite);
    // Opens a listed file with access flags; mode 1 creates or empties, any other opens an
    // existing file. Null when flags are 0 or the file is not listed.
    virtual Ptr<DataStream> Open(const Symbol& name, int32_t flags, int32_t mode) = 0;

    // The registered directory of path's address, else a new one from the platform (the
    // folders of the path are made on disk when create is set), registered and kept until
    // ReleaseAll. Null when the platform makes none. Main thread.
    static Ptr<ResourceDirectory> FindOrCreate(const String& path, bool create);
    // Drops the registry's references; directories held elsewhere live on. Main thread.
    static void ReleaseAll();
    // True when fileName can name a file directly inside a folder: not empty, not "." or
    // "..", and without '/', '\' or ':'.
    static bool IsValidFileName(const String& fileName);

    // The platform's factory: a new directory over path (separators '/' or '\'), creating the
    // folders on disk when create is set; null when the path is too long.
    static Ptr<ResourceDirectory> CreatePlatform(const String& path, bool create);

protected:
    // path: the normalised folder path ending with '/'; its address is parsed as a file path.
    explicit ResourceDirectory(const String& path);

private:
    friend void ResourceDirectoryPtrAdjustRefCount(ResourceDirectory*, int32_t) noexcept;

    const String mPath;
    ResourceAddress mAddress;
    AtomicRefCount mRefCount;
};
