/*
 * Keeps one registered directory object per folder address and presents such a folder as a
 * resource location. FindOrCreate consults a registry that holds a plain pointer by address for
 * finding and a counted reference for keeping; the destructor takes the plain pointer out again,
 * and ReleaseAll drops the references. Copy, DeleteAll and the recursive folder walk are built
 * here on the platform operations. The location class forwards by name to its directory, but
 * passes its listings through one filter that leaves temporary files out. The registry takes no
 * lock, so its callers must share one thread.
 */
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include "Core/Memory/StdAllocator.h"
#include "Resources/Locations/ResourceReplacement.h"

#include <cstring>
#include <map>
#include <vector>

// ---------------------------------------------------------------------------------------------
// ResourceDirectory: the platform-independent part and the directory registry.

namespace {

// Directories by address (not counted; each directory removes its own entry when destroyed)
// and the counted references that keep every registered directory alive until ReleaseAll.
// Main thread. Made on first use and kept for the life of the process.
struct ResourceDirectoryRegistry {
    std::map<ResourceAddress, ResourceDirectory*, std::less<ResourceAddress>,
             StdAllocator<std::pair<const ResourceAddress, ResourceDirectory*>>>
        mByAddress;
    std::vector<Ptr<ResourceDirectory>, StdAllocator<Ptr<ResourceDirectory>>> mKept;

    static ResourceDirectoryRegistry& Get() {
        // Allocated and not deleted, so a directory destroyed late, even during static
        // destruction, still finds the map its destructor has to edit.
        static ResourceDirectoryRegistry* registry = new ResourceDirectoryRegistry();
        return *registry;
    }

    ResourceDirectory* Find(const ResourceAddress& address) const {
        auto found = mByAddress.find(address);
        return found == mByAddress.end() ? nullptr : found->second;
    }
};

// Both the constructor and the look-up in FindOrCreate make their addresses here, which is what
// lets the two be compared as registry keys.
ResourceAddress AddressOfPath(const String& path) {
    ResourceAddress address;
    address.InitFromStringWithMode(path, eResourceScheme_File);
    return address;
}

} // namespace

// The count lives in the directory itself, so a new Ptr can be made from the plain pointer in the
// address map. The caller that brings the count to zero deletes the object, which must not be
// touched after that.
void ResourceDirectoryPtrAdjustRefCount(ResourceDirectory* directory, int32_t delta) noexcept {
    if (directory->mRefCount.Add(delta) == 0) {
        delete directory;
    }
}

ResourceDirectory::ResourceDirectory(const String& path) : mPath(path), mAddress(AddressOfPath(path)) {}

ResourceDirectory::~ResourceDirectory() {
    ResourceDirectoryRegistry& registry = ResourceDirectoryRegistry::Get();
    auto found = registry.mByAddress.find(mAddress);
    // The address alone does not prove ownership of the entry. When FindOrCreate drops a second
    // object made for a folder already registered, that object has the same address, and erasing
    // by address would remove the entry of the one still in use.
    if (found != registry.mByAddress.end() && found->second == this) {
        registry.mByAddress.erase(found);
    }
}

// Accepts a single name inside the folder, not a path: "a.txt" passes, while "a/b", "c:x" and ".."
// do not. The scan goes by length, so a zero byte in the middle is found instead of ending the
// check early.
bool ResourceDirectory::IsValidFileName(const String& fileName) {
    if (fileName.empty() || fileName == "." || fileName == "..") {
        return false;
    }
    for (uint64_t i = 0; i < fileName.length(); ++i) {
        const char c = fileName[i];
        if (c == '/' || c == '\\' || c == ':' || c == '\0') {
            return false;
        }
    }
    return true;
}

// The names are gathered before the first deletion, so the set being walked does not change. They
// come straight from CollectNames, without the filter the location applies to its listings.
bool ResourceDirectory::DeleteAll() {
    ResourceNameSet names;
    CollectNames(names, nullptr);
    bool allDeleted = true;
    for (const String& name : names) {
        // Delete stands on the left so that it runs even after a failure. With three files and the
        // second one refused, the third is still deleted and the result is false.
        allDeleted = Delete(Symbol(name)) && allDeleted;
    }
    return allDeleted;
}

// Only folders that CollectSubfolders returns are entered, so one left out by the pattern hides
// what lies below it. Each child visited goes through FindOrCreate and so stays registered until
// ReleaseAll. Main thread, like the registry.
bool ResourceDirectory::CollectSubfoldersRecursive(ResourceNameSet& folders, const String* pattern) {
    ResourceNameSet here;
    bool result = CollectSubfolders(here, pattern);
    for (const String& path : here) {
        Ptr<ResourceDirectory> child = FindOrCreate(path, false);
        // A folder that cannot be had as a directory (it may have vanished since the listing) is
        // skipped: it is not added and does not turn the result to false.
        if (!child) {
            continue;
        }
        folders.insert(path);
        // The call comes before result, so one failed branch does not stop the walk of its
        // siblings.
        result = child->CollectSubfoldersRecursive(folders, pattern) && result;
    }
    return result;
}

bool ResourceDirectory::Rename(const Symbol&, const String&) {
    return false;
}

bool ResourceDirectory::Copy(const Symbol& from, const String& toFileName, bool overwrite) {
    // Compared by hash, so a name that differs from the source in letter case only is the same
    // file. Going on would open that file for writing while it is being read.
    if (Symbol(toFileName) == from) {
        return true;
    }
    if (!IsValidFileName(toFileName) || (!overwrite && Exists(Symbol(toFileName)))) {
        return false;
    }
    // The source is opened as an existing file only: opening it in the create-or-empty mode
    // would destroy what is to be copied.
    Ptr<DataStream> source = Open(from, kFlagRead, 2);
    if (!source) {
        return false;
    }
    // Created only once the source is open, so a missing source leaves an existing target as it
    // was.
    Ptr<DataStream> target = Create(toFileName, kFlagWrite);
    if (!target) {
        return false;
    }
    // The size is taken before copying and compared with what CopyTo reports: 100 bytes copied out
    // of 120 gives false, and an empty source succeeds with 0 == 0.
    const uint64_t size = source->GetSize();
    return source->CopyTo(target, 0, 0, 0) == size;
}

// create matters only when no directory is registered under the address; it is handed to
// CreatePlatform and not looked at otherwise. Null when CreatePlatform makes nothing, in which
// case the registry is unchanged.
Ptr<ResourceDirectory> ResourceDirectory::FindOrCreate(const String& path, bool create) {
    ResourceDirectoryRegistry& registry = ResourceDirectoryRegistry::Get();
    if (ResourceDirectory* existing = registry.Find(AddressOfPath(path))) {
        return Ptr<ResourceDirectory>(existing);
    }
    Ptr<ResourceDirectory> made = CreatePlatform(path, create);
    if (!made) {
        return nullptr;
    }
    // The same folder asked for by another spelling (no trailing separator, other letter case,
    // '\' separators) normalises to an address that may be registered already.
    if (ResourceDirectory* existing = registry.Find(made->GetAddress())) {
        // made is dropped on return; its destructor leaves the map alone because the entry points
        // to the other object.
        return Ptr<ResourceDirectory>(existing);
    }
    // The map holds a plain pointer, so the counted reference pushed next is what keeps the entry
    // valid once the caller lets go.
    registry.mByAddress[made->GetAddress()] = made.Get();
    registry.mKept.push_back(made);
    return made;
}

// A directory that someone else still holds survives this and stays in the address map, where
// FindOrCreate can find it until its last reference goes.
void ResourceDirectory::ReleaseAll() {
    ResourceDirectoryRegistry& registry = ResourceDirectoryRegistry::Get();
    // Moved out first: a destructor running from the release edits the address map.
    auto kept = std::move(registry.mKept);
    registry.mKept.clear();
    kept.clear();
}

// ---------------------------------------------------------------------------------------------
// ResourceConcreteLocation_Directory

ResourceConcreteLocation_Directory::ResourceConcreteLocation_Directory(
    const Symbol& name, const Ptr<ResourceDirectory>& directory)
    : ResourceConcreteLocation(name, kSearchedList), mpDirectory(directory) {}

ResourceConcreteLocation_Directory::~ResourceConcreteLocation_Directory() = default;

bool ResourceConcreteLocation_Directory::IsWriteUnderWay(const String& name) {
    const size_t suffix = std::strlen(ResourceReplacement::kTemporarySuffix);
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // name. With a suffix of 4 bytes, a name of 10 is compared from byte 6 on. A name that is just
    // the suffix does not count, and the comparison is exact in letter case.
    return name.length() > suffix && std::memcmp(name.data() + name.length() - suffix,
                                                 ResourceReplacement::kTemporarySuffix, suffix) == 0;
}

bool ResourceConcreteLocation_Directory::CollectListedNames(ResourceNameSet& names, const String* pattern) {
    // Gathered in a set of its own, so the filter does not touch names the caller already had.
    // Names found before a failed listing are still passed on.
    ResourceNameSet all;
    const bool result = mpDirectory->CollectNames(all, pattern);
    for (const String& name : all) {
        if (!IsWriteUnderWay(name)) {
            names.insert(name);
        }
    }
    return result;
}

bool ResourceConcreteLocation_Directory::GetResourceAddresses(ResourceAddressMap& map,
                                                              const String* pattern) {
    // The children first, as every location does; their answer is not used.
    ResourceLogicalLocation::GetResourceAddresses(map, pattern);
    ResourceNameSet names;
    // On failure none of the folder's own names are added, though entries from the children stay
    // in map.
    if (!CollectListedNames(names, pattern)) {
        return false;
    }
    const ResourceAddress& address = mpDirectory->GetAddress();
    for (const String& text : names) {
        const Symbol name(text);
        // An entry already present wins, so a child's resource hides a file of the same name in
        // this folder.
        if (map.find(name) == map.end()) {
            map.emplace(name, address.MakeChild(name));
        }
    }
    return true;
}

bool ResourceConcreteLocation_Directory::GetResourceSymbols(ResourceSymbolSet& symbols,
                                                            const String* pattern) {
    ResourceNameSet names;
    // Unlike GetResourceAddresses, this adds the symbols that were gathered even when the listing
    // failed.
    const bool result = CollectListedNames(names, pattern);
    for (const String& text : names) {
        symbols.insert(Symbol(text));
    }
    return result;
}

bool ResourceConcreteLocation_Directory::GetResourceNames(ResourceNameSet& names, const String* pattern) {
    return CollectListedNames(names, pattern);
}

void ResourceConcreteLocation_Directory::Validate() {
    ENGINE_VALIDATE_CHECK(mpDirectory, "a directory location always has its directory");
}

ResourceAddress ResourceConcreteLocation_Directory::GetAddress() {
    return mpDirectory->GetAddress();
}

// Asks the directory without the listing filter, so a file still being written is found here by
// its name.
bool ResourceConcreteLocation_Directory::HasResource(const Symbol& name) {
    return mpDirectory->Exists(name);
}

int32_t ResourceConcreteLocation_Directory::GetResourceAccess(const Symbol& name) {
    return mpDirectory->GetAttributes(name);
}

bool ResourceConcreteLocation_Directory::SetResourceAccess(const Symbol& name, int32_t access) {
    return mpDirectory->SetWritable(name, access);
}

bool ResourceConcreteLocation_Directory::PrepareForWrite(const Symbol& name, int32_t, int32_t) {
    // Exists goes first, so a missing file gives false without an attempt to change its
    // attributes.
    return mpDirectory->Exists(name) && mpDirectory->SetWritable(name, ResourceDirectory::kFlagWrite);
}

bool ResourceConcreteLocation_Directory::GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) {
    return mpDirectory->GetInfo(name, info);
}

String ResourceConcreteLocation_Directory::GetResourceName(const Symbol& name) {
    return mpDirectory->GetNameOfSymbol(name);
}

Ptr<DataStream> ResourceConcreteLocation_Directory::OpenResource(const Symbol& name, int32_t mode,
                                                                 int32_t option) {
    return mpDirectory->Open(name, mode, option);
}

bool ResourceConcreteLocation_Directory::DeleteResource(const Symbol& name) {
    return mpDirectory->Delete(name);
}

bool ResourceConcreteLocation_Directory::RenameResource(const Symbol& name, const String& newName) {
    return mpDirectory->Rename(name, newName);
}

bool ResourceConcreteLocation_Directory::FlushResource(const Symbol& name) {
    return mpDirectory->Flush(name);
}

bool ResourceConcreteLocation_Directory::FlushLocation() {
    return mpDirectory->FlushFolder();
}

Ptr<DataStream> ResourceConcreteLocation_Directory::CreateResourceStream(const String& name, int32_t mode) {
    // Translates the location's open bits into the directory's flags one by one, dropping other
    // bits. For example, kOpenWrite | kOpenFresh becomes kFlagWrite | kFlagFresh.
    const int32_t flags = ((mode & kOpenRead) != 0 ? ResourceDirectory::kFlagRead : 0) |
                          ((mode & kOpenWrite) != 0 ? ResourceDirectory::kFlagWrite : 0) |
                          ((mode & kOpenFresh) != 0 ? ResourceDirectory::kFlagFresh : 0);
    return mpDirectory->Create(name, flags);
}

Ptr<ResourceConcreteLocation>
ResourceConcreteLocation_Directory::Create(const Symbol& name, const Ptr<ResourceDirectory>& directory) {
    // The name decides before the directory is looked at, so a registered name is answered even
    // when directory is null.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) {
        return existing;
    }
    if (!directory) {
        return nullptr;
    }
    return Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_Directory(name, directory));
}

Ptr<ResourceConcreteLocation>
ResourceConcreteLocation_Directory::CreateForPath(const Symbol& name, const String& path, bool create) {
    // Create makes the same check, but doing it here first keeps a name already in use from
    // creating or registering a folder for path.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) {
        return existing;
    }
    // A null directory from FindOrCreate passes through Create and comes out as a null location.
    return Create(name, ResourceDirectory::FindOrCreate(path, create));
}
