// EventStorageSaveState: the cache bookkeeping stores and pages share while their saves run. An
// object with a save in flight must not be unloaded by the cache, so its cache record is held
// non-purgable from the first save started until the last one has completed.
//
// Invariant: mPendingSaves is never negative; while it is above 0 and the object is cached,
// mpCacheInfo is non-purgable.
//
// Lifetime: mpCacheInfo is the record of the cache holding the object (not counted); it is set
// when the object enters the cache and cleared when it leaves. Threads: main thread only (save
// completions run there).
#pragma once

#include <cstdint>

class HandleObjectInfo;

struct EventStorageSaveState {
    // A save is about to start: the record stays loaded until it completes.
    void BeginSave();
    // A save completed or failed to start; with none left, the cache may unload the object again.
    void EndSave();
    // The object entered the cache under info.
    void OnAddedToCache(HandleObjectInfo* info);
    // The object left the cache record passed to the remove operation; it forgets that record,
    // so nothing it does until destroyed reaches it.
    void OnRemovedFromCache(const void* record);

    HandleObjectInfo* mpCacheInfo = nullptr;
    int32_t mPendingSaves = 0;
};
