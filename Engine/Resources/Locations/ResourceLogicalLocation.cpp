/*
 * Keeps a process-wide registry of named locations and the tree of children hanging below each of
 * them. Construction puts a location on the list and in the name map; AddChild and RemoveChild
 * edit the ordered entries and mark the flat cache as stale. Mounting, enumeration and search copy
 * that cache under the registry lock and then call the children without it, recursing through
 * virtual calls, while Unmount keeps the lock for its whole descent. The master location is held
 * apart in an atomic pointer and is the starting point of the global lookups. At shut-down
 * DestroyAll first empties all child lists and then deletes the locations one by one.
 */
#include "Resources/Locations/ResourceLogicalLocation.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

// The global list and the name map, under one lock. Made on first use and kept for the life
// of the process, so that locations in static storage may still unregister during exit.
struct ResourceLogicalLocationRegistry {
    CriticalSection mLock{0};
    int32_t miCount = 0;
    ResourceLogicalLocation* mpHead = nullptr;
    ResourceLogicalLocation* mpTail = nullptr;
    // Keyed by the CRC of the name, not its text, and the pointers are not owned.
    std::unordered_map<uint64_t, ResourceLogicalLocation*> mByName;

    static ResourceLogicalLocationRegistry& Get() {
        static ResourceLogicalLocationRegistry* registry = new ResourceLogicalLocationRegistry();
        return *registry;
    }

    // The caller holds the lock and passes a location that is not linked yet; nothing here checks
    // for a second linking.
    void Link(ResourceLogicalLocation* location) {
        location->mpPrev = nullptr;
        location->mpNext = mpHead;
        if (mpHead != nullptr) {
            mpHead->mpPrev = location;
        } else {
            // In an empty list the first location becomes both head and tail.
            mpTail = location;
        }
        mpHead = location;
        ++miCount;
        location->mbLinked = true;
    }

    // Under the lock. The mbLinked test makes a repeated call harmless: without it the null links
    // of an unlinked location would be taken for those of a sole entry, and head and tail would be
    // reset.
    void Unlink(ResourceLogicalLocation* location) {
        if (!location->mbLinked) {
            return;
        }
        // With the list C, B, A, removing B joins C and A to each other. Removing C has no
        // predecessor to patch, so the head moves to B instead; removing A moves the tail back in
        // the same way.
        if (location->mpPrev != nullptr) {
            location->mpPrev->mpNext = location->mpNext;
        } else {
            mpHead = location->mpNext;
        }
        if (location->mpNext != nullptr) {
            location->mpNext->mpPrev = location->mpPrev;
        } else {
            mpTail = location->mpPrev;
        }
        --miCount;
        location->mpPrev = nullptr;
        location->mpNext = nullptr;
        location->mbLinked = false;
    }

    // The flat copy of location's children in order, rebuilt first when the entries changed
    // since the last walk. Under the lock.
    static const std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>>&
    GetChildCache(ResourceLogicalLocation* location) {
        // A new location starts with the flag false and both vectors empty, which already agree.
        // After that, whatever changes mChildren must set the flag, or walks go on using the old
        // children.
        if (location->mbDirty) {
            location->mChildCache.clear();
            for (const ResourceLogicalLocation::ChildEntry& entry : location->mChildren) {
                location->mChildCache.push_back(entry.mpChild);
            }
            location->mbDirty = false;
        }
        return location->mChildCache;
    }

    // True when target is location or one of its descendants. Under the lock.
    static bool Reaches(ResourceLogicalLocation* location, ResourceLogicalLocation* target) {
        // The walk starts with location itself, so Reaches(x, x) is true; AddChild relies on this
        // to refuse a location as its own child. An explicit stack replaces recursion.
        std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>> pending{location};
        std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>> seen;
        while (!pending.empty()) {
            ResourceLogicalLocation* current = pending.back();
            pending.pop_back();
            if (current == target) {
                return true;
            }
            // A child may hang below several parents or under several keys. Expanding it once
            // avoids repeated work, and would also end the walk if the entries ever formed a loop.
            if (std::find(seen.begin(), seen.end(), current) != seen.end()) {
                continue;
            }
            seen.push_back(current);
            for (const ResourceLogicalLocation::ChildEntry& entry : current->mChildren) {
                pending.push_back(entry.mpChild);
            }
        }
        return false;
    }
};

namespace {

// The master location; cleared by the master's own destructor, so it never dangles.
std::atomic<ResourceLogicalLocation*> gMasterLocation{nullptr};

// The children of one walk, copied under the lock. A walk of up to kInline children keeps
// them on the caller's stack and allocates nothing; a larger one spills to the heap.
class ChildSnapshot {
public:
    static constexpr size_t kInline = 16;

    // An empty snapshot, for a caller that wants to call Fill inside a lock scope of its own, as
    // Mount does.
    ChildSnapshot() = default;
    // Copies the children of location, in order, under the registry lock.
    explicit ChildSnapshot(ResourceLogicalLocation* location) {
        ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
        CriticalSectionScope scope(&registry.mLock);
        Fill(ResourceLogicalLocationRegistry::GetChildCache(location));
    }
    // mpChildren may point into this object's own mInline; a memberwise copy would point into the
    // source's array instead.
    ChildSnapshot(const ChildSnapshot&) = delete;
    ChildSnapshot& operator=(const ChildSnapshot&) = delete;

    ResourceLogicalLocation* const* begin() const { return mpChildren; }
    ResourceLogicalLocation* const* end() const { return mpChildren + mCount; }

    template <class Cache>
    void Fill(const Cache& cache) {
        mCount = cache.size();
        // 16 children still fit inline; the 17th sends the whole list to mSpill, not just the
        // surplus. Either way begin and end see one contiguous array.
        if (mCount <= kInline) {
            std::copy(cache.begin(), cache.end(), mInline);
            mpChildren = mInline;
        } else {
            mSpill.assign(cache.begin(), cache.end());
            mpChildren = mSpill.data();
        }
    }

private:
    size_t mCount = 0;
    ResourceLogicalLocation** mpChildren = mInline;
    // Left uninitialised; only the first mCount elements are ever read, and only after Fill has
    // written them.
    ResourceLogicalLocation* mInline[kInline];
    std::vector<ResourceLogicalLocation*, StdAllocator<ResourceLogicalLocation*>> mSpill;
};

} // namespace

// The list and the map are updated in one hold of the lock, so no other thread finds the location
// in one but not the other. The assignment overwrites an earlier location of the same name, which
// stays on the list.
ResourceLogicalLocation::ResourceLogicalLocation(const Symbol& name) : mName(name) {
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    registry.Link(this);
    registry.mByName[mName.GetCRC()] = this;
}

ResourceLogicalLocation::~ResourceLogicalLocation() {
    // compare_exchange_strong writes the value it found into its first argument when the
    // comparison fails, so it needs a local variable. For a location other than the master the
    // stored pointer is left alone.
    ResourceLogicalLocation* self = this;
    gMasterLocation.compare_exchange_strong(self, nullptr);
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    registry.Unlink(this);
    registry.mByName.erase(mName.GetCRC());
    mChildren.clear();
    mChildCache.clear();
}

void ResourceLogicalLocation::Mount() {
    ChildSnapshot children;
    {
        ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
        CriticalSectionScope scope(&registry.mLock);
        // The children are copied and the flag set in one hold of the lock. The flag is therefore
        // already true while the children are still being mounted.
        children.Fill(ResourceLogicalLocationRegistry::GetChildCache(this));
        mbMounted = true;
    }
    for (ResourceLogicalLocation* child : children) {
        // A child entered under two keys is in the copy twice, so its Mount is called twice.
        child->Mount();
    }
}

void ResourceLogicalLocation::Unmount() {
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    // The lock is re-entrant; a child's Unmount may take it again. Indexes, not iterators: the
    // children only change under this lock, which this thread holds throughout.
    for (size_t i = 0; i < mChildren.size(); ++i) {
        mChildren[i].mpChild->Unmount();
    }
    mbMounted = false;
}

bool ResourceLogicalLocation::IsMounted() {
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    // The answer describes the moment of the call; another thread may change the flag as soon as
    // the lock is released.
    return mbMounted;
}

bool ResourceLogicalLocation::GetResourceAddresses(ResourceAddressMap& addresses, const String* pattern) {
    bool result = true;
    // The temporary snapshot lives until the loop ends, but its constructor has released the lock
    // by then. Children added or removed during the walk do not affect it.
    for (ResourceLogicalLocation* child : ChildSnapshot(this)) {
        // The call stands to the left of && so that it runs even when result is already false.
        // Answers of true, false, true still ask all three children and give false; with the
        // operands swapped the third would be skipped. With no children the result is true.
        result = child->GetResourceAddresses(addresses, pattern) && result;
    }
    return result;
}

bool ResourceLogicalLocation::GetResourceLocations(ResourceLocationMap& locations, const String* pattern) {
    bool result = true;
    for (ResourceLogicalLocation* child : ChildSnapshot(this)) {
        // The child is asked first here too, so an earlier false does not cut the enumeration
        // short.
        result = child->GetResourceLocations(locations, pattern) && result;
    }
    return result;
}

bool ResourceLogicalLocation::GetResourceSymbols(ResourceSymbolSet& names, const String* pattern) {
    bool result = true;
    for (ResourceLogicalLocation* child : ChildSnapshot(this)) {
        result = child->GetResourceSymbols(names, pattern) && result;
    }
    return result;
}

bool ResourceLogicalLocation::GetResourceNames(ResourceNameSet& names, const String* pattern) {
    bool result = true;
    for (ResourceLogicalLocation* child : ChildSnapshot(this)) {
        result = child->GetResourceNames(names, pattern) && result;
    }
    return result;
}

ResourceAddress ResourceLogicalLocation::FindResourceAddress(const Symbol& name) {
    Ptr<ResourceConcreteLocation> location = FindLocation(name);
    if (!location) {
        return ResourceAddress();
    }
    // The address is built from the concrete location that holds the name, so it leads straight
    // there and not through this location.
    return location->GetAddress().MakeChild(name);
}

Ptr<ResourceConcreteLocation> ResourceLogicalLocation::FindLocation(const Symbol& name) {
    for (ResourceLogicalLocation* child : ChildSnapshot(this)) {
        // The search goes depth first: everything below a child is tried before its next sibling.
        // If children of priority 10 and 5 both find the name, the first one's answer is returned
        // and the second is not asked. This version only passes on what a child found, so a
        // non-null answer originates in an override.
        if (Ptr<ResourceConcreteLocation> found = child->FindLocation(name)) {
            return found;
        }
    }
    return nullptr;
}

void ResourceLogicalLocation::AddChild(const Symbol& key, int32_t priority,
                                       Ptr<ResourceLogicalLocation> child) {
    // The handle counts nothing, so the raw pointer stays valid after the handle is dropped, for
    // as long as the owner keeps the location alive.
    ResourceLogicalLocation* const added = child.Get();
    child = nullptr;
    if (added == nullptr) {
        return;
    }
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    {
        // A cycle would make every walk through it recurse without end.
        CriticalSectionScope scope(&registry.mLock);
        // Tested before mounting, so a child that is refused here is not mounted by this call.
        if (ResourceLogicalLocationRegistry::Reaches(added, this)) {
            return;
        }
    }
    // The lock is free at this point, so a slow Mount does not hold up other threads. The price is
    // that the tree may change meanwhile, hence the second test below.
    if (IsMounted()) {
        added->Mount();
    }
    CriticalSectionScope scope(&registry.mLock);
    if (ResourceLogicalLocationRegistry::Reaches(added, this)) {
        return; // another thread linked the two meanwhile
    }
    // After every entry of the same or higher priority: ties keep the order of adding.
    auto position =
        std::upper_bound(mChildren.begin(), mChildren.end(), priority,
                         [](int32_t value, const ChildEntry& entry) { return value > entry.miPriority; });
    // The comparison finds the first entry of lower priority. With priorities 10, 5, 5, 1 a new 5
    // goes in before the 1, at index 3; a new 0 is appended at the end.
    mChildren.insert(position, ChildEntry{key, priority, added});
    mbDirty = true;
}

void ResourceLogicalLocation::RemoveChild(const Symbol& key, Ptr<ResourceLogicalLocation> child) {
    ResourceLogicalLocation* const removed = child.Get();
    child = nullptr;
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    mbDirty = true;
    auto found = std::find_if(mChildren.begin(), mChildren.end(), [&](const ChildEntry& entry) {
        // Both must match, so the same child under another key keeps that entry. A null child
        // matches nothing, since AddChild stores no null.
        return entry.mKey == key && entry.mpChild == removed;
    });
    if (found == mChildren.end()) {
        return;
    }
    mChildren.erase(found);
    // The erase has invalidated the iterator, so the child is reached through the pointer taken at
    // the start. Unmount takes the registry lock again, which works because it is re-entrant.
    removed->Unmount();
}

ResourceLogicalLocation* ResourceLogicalLocation::FindByName(const Symbol& name) {
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    auto found = registry.mByName.find(name.GetCRC());
    // The pointer is handed out after the lock is released and keeps nothing alive; the caller
    // depends on the location's owner for that.
    return found == registry.mByName.end() ? nullptr : found->second;
}

void ResourceLogicalLocation::DestroyAll() {
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    {
        CriticalSectionScope scope(&registry.mLock);
        for (ResourceLogicalLocation* location = registry.mpHead; location != nullptr;
             location = location->mpNext) {
            location->mbDirty = true;
            // All entries go before the first delete, so no location still points to a destroyed
            // child while the others are being deleted.
            location->mChildren.clear();
        }
    }
    for (;;) {
        ResourceLogicalLocation* location;
        {
            // Held only to read the head. The delete runs outside this scope, and the head is read
            // afresh each round because a saved next pointer could go stale if a destructor
            // destroyed further locations.
            CriticalSectionScope scope(&registry.mLock);
            location = registry.mpHead;
        }
        if (location == nullptr) {
            return;
        }
        // The destructor unlinks it, so the next round sees the following location.
        delete location;
    }
}

ResourceLogicalLocation* ResourceCreateMasterLocation() {
    // Start-up runs on one thread; the lock only keeps a racing second call from making two.
    static CriticalSection sMasterLock{0};
    CriticalSectionScope scope(&sMasterLock);
    ResourceLogicalLocation* master = gMasterLocation.load();
    if (master == nullptr) {
        // The constructor takes the registry lock while sMasterLock is held, so the order is
        // sMasterLock first. Registration also means that DestroyAll deletes the master like the
        // rest.
        master = new ResourceLogicalLocation(Symbol("<>"));
        // Published only once construction is complete, because ResourceGetMasterLocation reads
        // the pointer without a lock.
        gMasterLocation.store(master);
    }
    return master;
}

ResourceLogicalLocation* ResourceGetMasterLocation() {
    return gMasterLocation.load();
}

void ResourceForgetMasterLocation() {
    // Clears the pointer whatever it holds, unlike the destructor, which clears it only if it
    // points to the location being destroyed.
    gMasterLocation.store(nullptr);
}

Ptr<ResourceConcreteLocation> ResourceFindLocation(const Symbol& name) {
    ResourceLogicalLocation* master = ResourceGetMasterLocation();
    if (master == nullptr || name.IsEmpty()) {
        return nullptr;
    }
    return master->FindLocation(name);
}

bool ResourceExistsAnywhere(const Symbol& name) {
    return static_cast<bool>(ResourceFindLocation(name));
}

void ResourceLogicalLocation::ValidateAll() {
    if (!kEngineValidate) {
        return;
    }
    ResourceLogicalLocationRegistry& registry = ResourceLogicalLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    int32_t count = 0;
    const ResourceLogicalLocation* previous = nullptr;
    for (ResourceLogicalLocation* location = registry.mpHead; location != nullptr;
         location = location->mpNext) {
        // count is the number of locations already passed. With miCount 3 it runs 0, 1, 2; a
        // fourth location would arrive with 3 and fail.
        ENGINE_VALIDATE_CHECK(location->mbLinked && location->mpPrev == previous && count < registry.miCount,
                              "the global list holds its count of locations, linked both ways");
        for (size_t i = 0; i < location->mChildren.size(); ++i) {
            const ChildEntry& entry = location->mChildren[i];
            ENGINE_VALIDATE_CHECK(entry.mpChild != nullptr, "a child entry names a location");
            ENGINE_VALIDATE_CHECK(i == 0 || location->mChildren[i - 1].miPriority >= entry.miPriority,
                                  "children are ordered by descending priority");
            // Starting from the child, reaching location again means a loop; a location entered as
            // its own child is caught as well.
            ENGINE_VALIDATE_CHECK(!ResourceLogicalLocationRegistry::Reaches(entry.mpChild, location),
                                  "no location is its own descendant");
            // A stale cache may differ until the next walk rebuilds it, so only a clean one is
            // compared. The index is tested against the size before the element is read.
            ENGINE_VALIDATE_CHECK(location->mbDirty || (i < location->mChildCache.size() &&
                                                        location->mChildCache[i] == entry.mpChild),
                                  "a clean child cache is the children in order");
        }
        // The loop cannot see surplus elements: two children with a clean cache of three would
        // pass it, so the sizes are compared as well.
        ENGINE_VALIDATE_CHECK(location->mbDirty || location->mChildCache.size() == location->mChildren.size(),
                              "a clean child cache is the children in order");
        location->Validate();
        previous = location;
        ++count;
    }
    // For an empty list previous is still null, which must equal mpTail.
    ENGINE_VALIDATE_CHECK(count == registry.miCount && registry.mpTail == previous,
                          "the count and the last location are the list's");
    for (const auto& [name, location] : registry.mByName) {
        // Checked from map to list only. A listed location may lack a map entry, because a newer
        // one of the same name has taken it over.
        ENGINE_VALIDATE_CHECK(location != nullptr && location->mbLinked && location->mName.GetCRC() == name,
                              "a name-map entry is a listed location of that name");
    }
}
