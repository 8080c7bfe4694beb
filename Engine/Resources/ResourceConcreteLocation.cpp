/*
 * Keeps a process-wide registry of resource locations and answers lookups by name, by address and
 * by the resource held. Constructing a location links it into one of two lists and the name map,
 * destroying it takes it out, and the lookups read those structures under the registry's one lock.
 * A found location is wrapped in a Ptr before that lock is released, so its count is raised while
 * it is still registered. The base class answers for renaming and caching are plain refusals.
 */
#include "Resources/ResourceConcreteLocation.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <unordered_map>

// The registration lists and the name map, under one lock. Made on first use and kept for
// the life of the process: locations in static storage may unregister during exit.
struct ResourceConcreteLocationRegistry {
    // The links are the locations' own mpPrev and mpNext, so linking and unlinking allocate
    // nothing. An empty list has both ends null.
    struct List {
        int32_t miCount = 0;
        ResourceConcreteLocation* mpHead = nullptr;
        ResourceConcreteLocation* mpTail = nullptr;
    };

    CriticalSection mLock{0};
    List mLists[2];
    std::unordered_map<uint64_t, ResourceConcreteLocation*> mByName;

    static ResourceConcreteLocationRegistry& Get() {
        static ResourceConcreteLocationRegistry* registry = new ResourceConcreteLocationRegistry();
        return *registry;
    }

    // The caller holds mLock. Linking B into a list that holds only A makes B the head, with A
    // behind it, and leaves A as the tail.
    void Link(ResourceConcreteLocation* location) {
        // The constructor has reduced the selector to 0 or 1, so it is a valid index here. Being
        // const, it names the same list again in Unlink.
        List& list = mLists[location->miListSelector];
        location->mpPrev = nullptr;
        location->mpNext = list.mpHead;
        if (list.mpHead != nullptr) {
            list.mpHead->mpPrev = location;
        } else {
            list.mpTail = location;
        }
        list.mpHead = location;
        ++list.miCount;
        location->mbLinked = true;
    }

    // The newest mounted location of the searched list that holds name.
    Ptr<ResourceConcreteLocation> Search(const Symbol& name);

    void Unlink(ResourceConcreteLocation* location) {
        // An unlinked location has null links, which the code below would take for being both head
        // and tail, and it would then clear both ends of the list. The flag therefore has to be
        // tested first.
        if (!location->mbLinked) {
            return;
        }
        List& list = mLists[location->miListSelector];
        if (location->mpPrev != nullptr) {
            location->mpPrev->mpNext = location->mpNext;
        } else {
            list.mpHead = location->mpNext;
        }
        if (location->mpNext != nullptr) {
            location->mpNext->mpPrev = location->mpPrev;
        } else {
            list.mpTail = location->mpPrev;
        }
        --list.miCount;
        location->mpPrev = nullptr;
        location->mpNext = nullptr;
        location->mbLinked = false;
    }
};

void ResourceConcreteLocationPtrAdjustRefCount(ResourceConcreteLocation* location, int32_t delta) noexcept {
    location->mRefCount.Add(delta);
}

ResourceConcreteLocation::ResourceConcreteLocation(const Symbol& name, int32_t listSelector)
    : mName(name), miListSelector(listSelector == 0 ? 0 : 1) {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    registry.Link(this);
    // The key is the CRC of the name, not its text, so names with equal CRCs share one entry.
    registry.mByName[mName.GetCRC()] = this;
}

ResourceConcreteLocation::~ResourceConcreteLocation() {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    registry.Unlink(this);
    registry.mByName.erase(mName.GetCRC());
}

ResourceAddress ResourceConcreteLocation::FindResourceAddress(const Symbol& name) {
    // The call is virtual: when an override answers another location, the child address is built
    // on that location's address, not on this one's.
    Ptr<ResourceConcreteLocation> location = FindLocation(name);
    if (!location) {
        return ResourceAddress();
    }
    return location->GetAddress().MakeChild(name);
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindLocation(const Symbol& name) {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    return HasResource(name) ? Ptr<ResourceConcreteLocation>(this) : nullptr;
}

bool ResourceConcreteLocation::RenameResource(const Symbol&, const String&) {
    return false;
}

void ResourceConcreteLocation::SetCacheMode(int32_t) {}

bool ResourceConcreteLocation::IsCaching() {
    return false;
}

// The map covers both lists, so this also finds locations that FindByAddress and Search never
// visit. Whether the location is mounted is not considered.
Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByName(const Symbol& name) {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    auto found = registry.mByName.find(name.GetCRC());
    return found == registry.mByName.end() ? nullptr : Ptr<ResourceConcreteLocation>(found->second);
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByAddress(const ResourceAddress& address) {
    if (address.Equals(ResourceAddress::EmptyAddress)) {
        return nullptr;
    }
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    for (ResourceConcreteLocation* location = registry.mLists[kSearchedList].mpHead; location != nullptr;
         location = location->mpNext) {
        if (location->GetAddress().Equals(address)) {
            return Ptr<ResourceConcreteLocation>(location);
        }
    }
    return nullptr;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocationRegistry::Search(const Symbol& name) {
    CriticalSectionScope scope(&mLock);
    for (ResourceConcreteLocation* location = mLists[ResourceConcreteLocation::kSearchedList].mpHead;
         location != nullptr; location = location->mpNext) {
        // An unmounted location is passed over without being asked for the resource, and the walk
        // goes on to older ones. If B is newer than A and both hold the name, B answers while
        // mounted and A answers while B is unmounted.
        if (location->IsMounted() && location->HasResource(name)) {
            return Ptr<ResourceConcreteLocation>(location);
        }
    }
    return nullptr;
}

Ptr<ResourceConcreteLocation> ResourceFindLocation(const Symbol& name) {
    if (name.IsEmpty()) {
        return nullptr;
    }
    return ResourceConcreteLocationRegistry::Get().Search(name);
}
