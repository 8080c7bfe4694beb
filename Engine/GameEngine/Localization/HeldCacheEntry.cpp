/*
 * Ties a cached object to its cache entry, keeping the entry from being purged while it is held.
 * The two cache operations wrap the defaults and keep the hold in step with them.
 */
#include "GameEngine/Localization/HeldCacheEntry.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"

void HeldCacheEntry::Keep(HandleObjectInfo* entry, const void* owner) {
    // Keeping the same entry again must not release it, since that would detach the object just
    // cached.
    if (mpEntry != entry) {
        Release(owner);
    }
    mpEntry = entry;
    if (entry != nullptr) {
        entry->SetNonPurgable(true);
    }
}

void HeldCacheEntry::Release(const void* owner) {
    HandleObjectInfo* entry = mpEntry;
    if (entry == nullptr) {
        return;
    }
    // Forgotten first: detaching runs operation 73, which comes back here.
    mpEntry = nullptr;
    entry->SetNonPurgable(false);
    // The entry is reset to load-pending only if it still points at this owner; another object's
    // entry keeps its state.
    if (entry->GetObjectPointer() == owner) {
        entry->ClearFlags(HandleObjectInfo::eLoaded);
        entry->SetFlags(HandleObjectInfo::eLoadPending);
        entry->SetHandleObjectPointer(nullptr);
    }
}

int32_t HeldCacheEntry::AddToCache(HeldCacheEntry& held, void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // A failed add leaves any earlier hold untouched.
    if (result == MetaOpResult_Succeed) {
        held.Keep(static_cast<HandleObjectInfo*>(userData), object);
    }
    return result;
}

int32_t HeldCacheEntry::RemoveFromCache(HeldCacheEntry& held, void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultRemoveFromCache(object, description, member, userData);
    // Removal of some other entry does not end the hold. The default removal has already run, so
    // only the purge mark and pointer are left to undo.
    if (held.mpEntry != nullptr && held.mpEntry == static_cast<HandleObjectInfo*>(userData)) {
        held.mpEntry->SetNonPurgable(false);
        held.mpEntry = nullptr;
    }
    return result;
}
