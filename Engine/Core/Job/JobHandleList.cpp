/*
 * Collects job handles in pages from a LinearHeap, waits for their jobs and reports the largest
 * result. Add fills the newest page and links a fresh one in front of it, so the other methods
 * walk from newest to oldest. mCount runs beside the per-page mUsed counts, and GetHandle needs
 * the two to agree when it turns an index into a page and a slot.
 */
#include "Core/Job/JobHandleList.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"

bool JobHandleList::Add(LinearHeap& heap, const JobHandleBase& handle) {
    if (handle.IsEmpty()) {
        return true;
    }
    if (mpCurrent == nullptr || mpCurrent->mUsed == kHandlesPerPage) {
        // The heap destroys the page (and so releases its handles) when it resets.
        Page* page = heap.NewObject<Page>();
        if (page == nullptr) {
            return false;
        }
        page->mpPrevious = mpCurrent;
        mpCurrent = page;
    }
    mpCurrent->mHandles[mpCurrent->mUsed++] = handle;
    ++mCount;
    return true;
}

int32_t JobHandleList::WaitAll() const {
    int32_t result = 0;
    for (const Page* page = mpCurrent; page != nullptr; page = page->mpPrevious) {
        for (int32_t i = 0; i < page->mUsed; ++i) {
            const int32_t code = JobScheduler::WaitForJobs(page->mHandles[i]);
            // The walk goes on after a failure, so on return every job is complete; negative codes
            // leave the result at 0.
            result = code > result ? code : result;
        }
    }
    return result;
}

void JobHandleList::Clear() {
    for (Page* page = mpCurrent; page != nullptr; page = page->mpPrevious) {
        for (int32_t i = 0; i < page->mUsed; ++i) {
            page->mHandles[i].Release();
        }
        page->mUsed = 0;
    }
    // The emptied pages are no longer reachable from the list, so the next Add takes a new page.
    mpCurrent = nullptr;
    mCount = 0;
}

const JobHandleBase* JobHandleList::GetHandle(int32_t index) const {
    if (index < 0 || index >= mCount) {
        return nullptr;
    }
    // Pages are linked newest first; every page but the newest is full.
    const int32_t pages = (mCount + kHandlesPerPage - 1) / kHandlesPerPage;
    // With 70 handles there are 3 pages; index 40 lies in page 1, one step back from the newest,
    // at slot 8.
    const int32_t wantedPage = index / kHandlesPerPage;
    const Page* page = mpCurrent;
    for (int32_t p = pages - 1; p > wantedPage; --p) {
        page = page->mpPrevious;
    }
    return &page->mHandles[index % kHandlesPerPage];
}

void JobHandleList::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    int32_t count = 0;
    for (const Page* page = mpCurrent; page != nullptr; page = page->mpPrevious) {
        ENGINE_VALIDATE_CHECK(page->mUsed >= 0 && page->mUsed <= kHandlesPerPage,
                              "a page holds 0 to 32 handles");
        ENGINE_VALIDATE_CHECK(page == mpCurrent || page->mUsed == kHandlesPerPage,
                              "every page but the newest is full");
        for (int32_t i = 0; i < page->mUsed; ++i) {
            ENGINE_VALIDATE_CHECK(!page->mHandles[i].IsEmpty(), "a stored handle holds its job");
        }
        count += page->mUsed;
    }
    ENGINE_VALIDATE_CHECK(count == mCount, "the count is the number of handles held");
}
