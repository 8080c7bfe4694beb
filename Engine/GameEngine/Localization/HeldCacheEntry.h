// HeldCacheEntry: the cache entry a language record was handed out under. Records belong to
// their database, never to the cache, so the record keeps the entry (uncounted) non-purgable
// while it is handed out and, when it lets go, detaches itself from the entry so that the next
// open looks the record up again. At most one entry is held; a copy starts without one (only
// the record the cache points at is detached when the entry lets go, so a copy holding the
// pointer could outlive the entry).
//
// Threads: main thread.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class HandleObjectInfo;
class MetaClassDescription;
struct MetaMemberDescription;

class HeldCacheEntry {
public:
    HeldCacheEntry() = default;
    HeldCacheEntry(const HeldCacheEntry&) {}
    HeldCacheEntry& operator=(const HeldCacheEntry&) { return *this; }

    HandleObjectInfo* Get() const { return mpEntry; }

    // Keeps entry and makes it non-purgable; another entry held before is released first.
    void Keep(HandleObjectInfo* entry, const void* owner);
    // Makes the entry purgable again and forgets it; when it still points at owner, owner is
    // detached from it and it is marked to be loaded again.
    void Release(const void* owner);

    // The add-to-cache and remove-from-cache operations of a record that holds its entry in
    // held: the default operation, then the entry kept or forgotten.
    static int32_t AddToCache(HeldCacheEntry& held, void* object, MetaClassDescription* description,
                              MetaMemberDescription* member, void* userData);
    static int32_t RemoveFromCache(HeldCacheEntry& held, void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);

private:
    HandleObjectInfo* mpEntry = nullptr;
};

// The object functions of a language record class T: the description neither makes a record
// (New answers null) nor deletes one (Delete does nothing), since records are made and owned by
// their database; construct, copy-construct and destroy are T's own, for the containers that
// hold records.
template <typename T>
inline constexpr MetaObjectFunctions kLanguageRecordFunctions = {
    nullptr,
    nullptr,
    MetaObjectFunctionsFor<T>::kTable.mpConstruct,
    MetaObjectFunctionsFor<T>::kTable.mpCopyConstruct,
    MetaObjectFunctionsFor<T>::kTable.mpDestroy,
    nullptr,
};
