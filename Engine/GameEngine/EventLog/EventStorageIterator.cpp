/*
 * Walks a store's events by following the links inside one page and changing page when they run
 * out. Start and the two step methods only set the page index; MoveToPage turns it into a current
 * event or ends the iterator. The lock count taken on a saved page there is given back by
 * ReleasePage.
 */
#include "GameEngine/EventLog/EventStorageIterator.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"

void EventStorageIterator::ReleasePage() {
    if (HandleObjectInfo* info = mhPage.GetHandleObjectInfo()) {
        info->ModifyLockCount(-1);
    }
    mhPage.Clear();
}

void EventStorageIterator::End() {
    ReleasePage();
    mpStore = nullptr;
    mPageIndex = 0;
    mpEvent = nullptr;
}

void EventStorageIterator::Start(EventStorage* store, int32_t index, bool forward) {
    End();
    mpStore = store;
    mPageIndex = index;
    MoveToPage(forward ? 1 : -1);
}

// With three entries, Next past entry 2 makes the index 3, the open page; Prev before entry 0
// makes it -1, which fits neither case and ends the iterator.
void EventStorageIterator::MoveToPage(int32_t direction) {
    EventStorage* store = mpStore.Get();
    if (store == nullptr) {
        End();
        return;
    }
    const int32_t count = store->mPages.GetSize();
    while (mPageIndex >= 0 && mPageIndex < count) {
        EventStorage::PageEntry& entry = store->mPages[mPageIndex];
        EventStoragePage* page = EventStorage::LoadEntryPage(entry);
        if (page == nullptr || page->GetEventCount() == 0) {
            mPageIndex += direction;
            continue;
        }
        // The old page is let go before mhPage is overwritten, because ReleasePage finds the
        // record to unlock through that handle.
        ReleasePage();
        mhPage = entry.mhPage;
        mhPage.GetHandleObjectInfo()->ModifyLockCount(1);
        mpEvent = direction > 0 ? page->GetFirstEvent() : page->GetLastEvent();
        return;
    }
    if (mPageIndex == count) {
        ReleasePage();
        CriticalSectionScope lock(&store->mLock);
        EventStoragePage* open = store->mpOpenPage.Get();
        if (open != nullptr && open->GetEventCount() > 0) {
            mpEvent = direction > 0 ? open->GetFirstEvent() : open->GetLastEvent();
            return;
        }
    }
    End();
}

void EventStorageIterator::Next() {
    if (!IsValid() || mpEvent == nullptr) {
        return;
    }
    EventStorage* store = mpStore.Get();
    // Saved pages need no lock; only the open page can gain events from other threads while the
    // link is read.
    if (mPageIndex == store->mPages.GetSize()) {
        CriticalSectionScope lock(&store->mLock);
        mpEvent = mpEvent->mpNext;
    } else {
        mpEvent = mpEvent->mpNext;
    }
    if (mpEvent == nullptr) {
        ++mPageIndex;
        MoveToPage(1);
    }
}

void EventStorageIterator::Prev() {
    if (!IsValid() || mpEvent == nullptr) {
        return;
    }
    EventStorage* store = mpStore.Get();
    if (mPageIndex == store->mPages.GetSize()) {
        CriticalSectionScope lock(&store->mLock);
        mpEvent = mpEvent->mpPrev;
    } else {
        mpEvent = mpEvent->mpPrev;
    }
    if (mpEvent == nullptr) {
        --mPageIndex;
        MoveToPage(-1);
    }
}
