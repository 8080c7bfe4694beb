/*
 * Ties a count of running saves to the purgable flag of the object's cache record. Saves may start
 * before the object is cached, so the flag is also applied when a record arrives while saves are
 * pending.
 */
#include "GameEngine/EventLog/EventStorageSaveState.h"

#include "Meta/Handles/HandleObjectInfo.h"

void EventStorageSaveState::BeginSave() {
    if (mpCacheInfo != nullptr) {
        mpCacheInfo->SetNonPurgable(true);
    }
    ++mPendingSaves;
}

void EventStorageSaveState::EndSave() {
    if (--mPendingSaves <= 0) {
        mPendingSaves = 0;
        if (mpCacheInfo != nullptr) {
            mpCacheInfo->SetNonPurgable(false);
        }
    }
}

void EventStorageSaveState::OnAddedToCache(HandleObjectInfo* info) {
    mpCacheInfo = info;
    if (mPendingSaves > 0) {
        info->SetNonPurgable(true);
    }
}

void EventStorageSaveState::OnRemovedFromCache(const void* record) {
    // A removal naming a different record leaves the current one attached.
    if (mpCacheInfo == record) {
        mpCacheInfo = nullptr;
    }
}
