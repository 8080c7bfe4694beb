/*
 * Keeps the process-wide registry of concrete locations and supplies the base behaviour that does
 * not depend on how a kind stores its resources. Construction and destruction enter and remove a
 * location in one of two linked lists and in a name map; the static look-ups and ValidateAll read
 * these under the same lock. GetResourceAddresses, GetResourceLocations and FindLocation let the
 * logical base collect the children's answers first, then take the lock and add this location's
 * own through virtual calls that the kinds override.
 */
#include "Resources/Locations/ResourceConcreteLocation.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <cstring>
#include <unordered_map>

namespace {

// Null while no observer is installed. No lock covers this pointer, so it must not change while
// another thread may be in CreateResource.
ResourceConcreteLocation::CreatedResourceObserver gCreatedResourceObserver = nullptr;

} // namespace

// Compares the common prefix, then lets the shorter name come first: for "ab" and "abc" the two
// common bytes are equal, and 2 < 3 puts "ab" first. Equal names give false both ways, as a set's
// ordering requires.
bool ResourceNameLess::operator()(const String& left, const String& right) const noexcept {
    const uint64_t common = left.length() < right.length() ? left.length() : right.length();
    // memcmp needs valid pointers even for a zero length, so it is skipped when either name is
    // empty and the lengths alone decide.
    const int order = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common);
    return order != 0 ? order < 0 : left.length() < right.length();
}

// The registration lists and the name map, under one lock. Made on first use and kept for
// the life of the process: locations in static storage may unregister during exit.
struct ResourceConcreteLocationRegistry {
    struct List {
        int32_t miCount = 0;
        ResourceConcreteLocation* mpHead = nullptr;
        ResourceConcreteLocation* mpTail = nullptr;
    };

    CriticalSection mLock{0};
    // Indexed by miListSelector, which the constructor narrows to 0 or 1; a selector of 7 ends up
    // in mLists[1].
    List mLists[2];
    // Keyed by the CRC of the name. The pointers are plain, so an entry does not count as a
    // reference to its location.
    std::unordered_map<uint64_t, ResourceConcreteLocation*> mByName;

    static ResourceConcreteLocationRegistry& Get() {
        // The language runs this initialiser once even when several threads arrive together. Only
        // the pointer is static, so no destructor runs on the registry at exit.
        static ResourceConcreteLocationRegistry* registry = new ResourceConcreteLocationRegistry();
        return *registry;
    }

    // The caller holds mLock, and the location must not be linked yet. Linking A and then B gives
    // head B, tail A and a count of 2.
    void Link(ResourceConcreteLocation* location) {
        List& list = mLists[location->miListSelector];
        location->mpPrev = nullptr;
        location->mpNext = list.mpHead;
        if (list.mpHead != nullptr) {
            list.mpHead->mpPrev = location;
        } else {
            // The first location of an empty list is also its last; later ones go in front of it
            // and leave the tail alone.
            list.mpTail = location;
        }
        list.mpHead = location;
        ++list.miCount;
        location->mbLinked = true;
    }

    // The caller holds mLock. Removing B from C, B, A joins C and A directly; removing an end
    // moves mpHead or mpTail instead.
    void Unlink(ResourceConcreteLocation* location) {
        // An unlinked location has two null links, just like the sole member of a list. Without
        // this test, the code below would reset head and tail and lose the whole list.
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
    : ResourceLogicalLocation(name), miListSelector(listSelector == 0 ? 0 : 1) {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    registry.Link(this);
    // Assignment replaces an existing entry of the same name, where an insert would keep the older
    // location.
    registry.mByName[GetName().GetCRC()] = this;
}

// The name belongs to the logical base, which is destroyed only after this body, so GetName()
// still works here.
ResourceConcreteLocation::~ResourceConcreteLocation() {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    registry.Unlink(this);
    registry.mByName.erase(GetName().GetCRC());
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindLocation(const Symbol& name) {
    if (Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::FindLocation(name)) {
        return found;
    }
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    return HasResource(name) ? Ptr<ResourceConcreteLocation>(this) : nullptr;
}

bool ResourceConcreteLocation::GetResourceAddresses(ResourceAddressMap& map, const String* pattern) {
    ResourceLogicalLocation::GetResourceAddresses(map, pattern);
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    ResourceSymbolSet own;
    // The returned bool is ignored: only what was put into the set counts, so the base's false
    // simply adds nothing.
    GetResourceSymbols(own, pattern);
    if (own.empty()) {
        return true;
    }
    const ResourceAddress address = GetAddress();
    for (const Symbol& name : own) {
        // If a child already supplied "a" and this location holds "a" and "b", "a" keeps the
        // child's address and only "b" is added.
        if (map.find(name) == map.end()) {
            map.emplace(name, address.MakeChild(name));
        }
    }
    return true;
}

bool ResourceConcreteLocation::GetResourceLocations(ResourceLocationMap& map, const String* pattern) {
    ResourceLogicalLocation::GetResourceLocations(map, pattern);
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    ResourceSymbolSet own;
    GetResourceSymbols(own, pattern);
    for (const Symbol& name : own) {
        if (map.find(name) == map.end()) {
            // Each entry holds a counted Ptr, so the map must be emptied before this location is
            // destroyed.
            map.emplace(name, Ptr<ResourceConcreteLocation>(this));
        }
    }
    return true;
}

bool ResourceConcreteLocation::GetResourceSymbols(ResourceSymbolSet&, const String*) {
    return false;
}

bool ResourceConcreteLocation::GetResourceNames(ResourceNameSet& names, const String* pattern) {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    ResourceSymbolSet own;
    GetResourceSymbols(own, pattern);
    for (const Symbol& name : own) {
        String text = GetResourceName(name);
        // A name whose text the kind cannot supply comes back empty and is left out.
        if (!text.empty()) {
            names.insert(std::move(text));
        }
    }
    return true;
}

bool ResourceConcreteLocation::GetResourceInfo(const Symbol&, ResourceInfoRecord&) {
    return false;
}

Ptr<DataStream> ResourceConcreteLocation::CreateResource(const String& name, int32_t mode) {
    Ptr<DataStream> stream = CreateResourceStream(name, mode);
    // The observer hears only of resources whose stream was really created, and it runs before the
    // caller receives that stream.
    if (stream && gCreatedResourceObserver != nullptr) {
        const ResourceAddress address = GetAddress().MakeChild(Symbol(name));
        if (address.IsNonEmpty()) {
            gCreatedResourceObserver(address);
        }
    }
    return stream;
}

void ResourceConcreteLocation::SetCreatedResourceObserver(CreatedResourceObserver observer) {
    gCreatedResourceObserver = observer;
}

bool ResourceConcreteLocation::RenameResource(const Symbol&, const String&) {
    return false;
}

bool ResourceConcreteLocation::FlushResource(const Symbol&) {
    return true;
}

bool ResourceConcreteLocation::FlushLocation() {
    return true;
}

void ResourceConcreteLocation::SetCacheMode(int32_t) {}

bool ResourceConcreteLocation::IsCaching() {
    return false;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByName(const Symbol& name) {
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    auto found = registry.mByName.find(name.GetCRC());
    // The Ptr is built before scope releases the lock, so the reference is counted while no
    // location can be unregistered.
    return found == registry.mByName.end() ? nullptr : Ptr<ResourceConcreteLocation>(found->second);
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByAddress(const ResourceAddress& address) {
    // Refused before the walk, so a location whose own address is empty can never match.
    if (address.Equals(ResourceAddress::EmptyAddress)) {
        return nullptr;
    }
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    for (ResourceConcreteLocation* location = registry.mLists[kSearchedList].mpHead; location != nullptr;
         location = location->mpNext) {
        // GetAddress is virtual and runs under the registry lock here, so an override must not
        // create or destroy locations, which would change the list during the walk.
        if (location->GetAddress().Equals(address)) {
            return Ptr<ResourceConcreteLocation>(location);
        }
    }
    return nullptr;
}

void ResourceConcreteLocation::ValidateAll() {
    if (!kEngineValidate) {
        return;
    }
    ResourceConcreteLocationRegistry& registry = ResourceConcreteLocationRegistry::Get();
    CriticalSectionScope scope(&registry.mLock);
    for (int32_t selector = 0; selector < 2; ++selector) {
        const ResourceConcreteLocationRegistry::List& list = registry.mLists[selector];
        int32_t count = 0;
        const ResourceConcreteLocation* previous = nullptr;
        for (const ResourceConcreteLocation* location = list.mpHead; location != nullptr;
             location = location->mpNext) {
            // The count test also catches a list that loops back: with miCount 3, a fourth step
            // arrives with count 3 and fails.
            ENGINE_VALIDATE_CHECK(location->mbLinked && location->mpPrev == previous &&
                                      location->miListSelector == selector && count < list.miCount,
                                  "a location is on the list its selector names, linked both ways");
            ENGINE_VALIDATE_CHECK(location->GetRefCount() >= 0,
                                  "a location's reference count is never negative");
            previous = location;
            ++count;
        }
        // After the walk, previous is the last location visited, or null for an empty list, whose
        // tail must then be null too.
        ENGINE_VALIDATE_CHECK(count == list.miCount && list.mpTail == previous,
                              "the count and the last location are the list's");
    }
    // The map's size is not compared with the lists' counts, because locations sharing a name have
    // one entry between them.
    for (const auto& [name, location] : registry.mByName) {
        ENGINE_VALIDATE_CHECK(location != nullptr && location->mbLinked &&
                                  location->GetName().GetCRC() == name,
                              "a name-map entry is a registered location of that name");
    }
}
