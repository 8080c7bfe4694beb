/*
 * Tracks render resources in four locked intrusive lists and holds back a resource's deletion
 * until the frames and the GPU that used it are past it. Construction puts a resource in list 0;
 * QueueDelete then deletes it at once or moves it to list 2 or 3, depending on the calling thread
 * and the no-GPU flag. ProcessReleases empties list 3 by running the release hooks, and
 * ProcessDeferredDeletes empties list 2 as far as the stamps left by MarkUsed allow. The
 * destructor takes the resource out of the list that still holds it.
 */
#include "Render/Device/K4RenderResource.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "CriticalSection.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderThread.h"

#include <vector>

struct K4RenderResourceLists {
    // Has no lock of its own. The links live in the resources, so copying a List copies just its
    // ends and count: Take relies on this to carry a whole chain off by copying the list and
    // resetting the original.
    struct List {
        int32_t mCount = 0;
        K4RenderResource* mpFirst = nullptr;
        K4RenderResource* mpLast = nullptr;
        void Append(K4RenderResource* r) {
            r->mpNext = nullptr;
            r->mpPrev = mpLast;
            (mpLast != nullptr ? mpLast->mpNext : mpFirst) = r;
            mpLast = r;
            ++mCount;
        }
        void Remove(K4RenderResource* r) {
            (r->mpPrev != nullptr ? r->mpPrev->mpNext : mpFirst) = r->mpNext;
            (r->mpNext != nullptr ? r->mpNext->mpPrev : mpLast) = r->mpPrev;
            r->mpPrev = r->mpNext = nullptr;
            --mCount;
        }
    };
    CriticalSection mLocks[4];
    List mLists[4];

    static K4RenderResourceLists& Get() {
        static K4RenderResourceLists sLists;
        return sLists;
    }
    // Moves r from its list (if any) to list to, one lock at a time.
    void Move(K4RenderResource* r, int32_t to) {
        // Between the two locked blocks the resource is in no list and its index is -1. A target
        // of -1 only unlinks, which is what the destructor asks for.
        const int32_t from = r->mListIndex.load();
        if (from >= 0) {
            CriticalSectionScope lock(&mLocks[from]);
            mLists[from].Remove(r);
            r->mListIndex = -1;
        }
        if (to >= 0) {
            CriticalSectionScope lock(&mLocks[to]);
            mLists[to].Append(r);
            r->mListIndex = to;
        }
    }
    // Takes list i whole, marking each taken resource as in no list.
    List Take(int32_t i) {
        CriticalSectionScope lock(&mLocks[i]);
        List taken = mLists[i];
        mLists[i] = List();
        for (K4RenderResource* r = taken.mpFirst; r != nullptr; r = r->mpNext) {
            r->mListIndex = -1;
        }
        return taken;
    }
};

K4RenderResource::K4RenderResource() {
    K4RenderResourceLists::Get().Move(this, 0);
}

K4RenderResource::~K4RenderResource() {
    K4RenderResourceLists::Get().Move(this, -1);
}

void K4RenderResource::ReleaseAllDeviceObjects() {
    // Collected under each list's lock, released outside it: a release may drop references.
    K4RenderResourceLists& lists = K4RenderResourceLists::Get();
    std::vector<K4RenderResource*> resources;
    for (int32_t i = 0; i < 4; ++i) {
        CriticalSectionScope lock(&lists.mLocks[i]);
        for (K4RenderResource* r = lists.mLists[i].mpFirst; r != nullptr; r = r->mpNext) {
            resources.push_back(r);
        }
    }
    for (K4RenderResource* r : resources) {
        r->ReleaseDeviceObjects();
    }
}

void K4RenderResource::SetLastUsedFrame(K4RenderResource* resource, uint32_t frame) {
    if (resource == nullptr) {
        return;
    }
    // A failed exchange loads the newer value into current, so the loop stops once another thread
    // has stored the same or a later frame: with 12 stored, a late stamp of 10 changes nothing.
    uint32_t current = resource->mLastUsedFrame.load(std::memory_order_relaxed);
    while (current < frame &&
           !resource->mLastUsedFrame.compare_exchange_weak(current, frame, std::memory_order_relaxed)) {
    }
}

void K4RenderResource::MarkUsed(K4RenderResource* resource, GFXFrameContext* context) {
    if (resource == nullptr || context == nullptr) {
        return;
    }
    SetLastUsedFrame(resource, context->GetFrameNumber());
    if (RenderThread::CanUseDevice()) {
        resource->mLastUsedGpuFrame = GFXPlatformGetFrameCounter();
        return;
    }
    context->AddGpuFrameCallback(
        [](uint32_t gpuFrame, void* userData) {
            static_cast<K4RenderResource*>(userData)->mLastUsedGpuFrame = gpuFrame;
            // Kept: a frame that comes back for a retry is drawn again under a later GPU frame,
            // which the resource must then wait for before it may be deleted.
            return 2;
        },
        resource);
}

bool K4RenderResource::IsBusyOnGpu() const {
    if ((GetFlags() & kFlagNoGpu) != 0) {
        return false;
    }
    return !GFXPlatformIsFrameComplete(GetLastUsedGpuFrame(), false);
}

void K4RenderResource::WaitForGpu() const {
    if ((GetFlags() & kFlagNoGpu) == 0) {
        GFXPlatformWaitForFrame(GetLastUsedGpuFrame());
    }
}

void K4RenderResource::QueueDelete(K4RenderResource* resource) {
    if (resource == nullptr) {
        return;
    }
    K4RenderResourceLists& lists = K4RenderResourceLists::Get();
    // Deleted on the spot: the hook runs unless the released flag says it already did, then this
    // thread blocks until the GPU is past the last stamp. The destructor unlinks the resource.
    if (Thread::GetCurrentRole() == eThreadRole_Render || !RenderThread::IsStarted()) {
        if ((resource->GetFlags() & kFlagReleased) == 0) {
            resource->SetFlags(kFlagReleased);
            resource->OnRelease();
        }
        resource->WaitForGpu();
        delete resource;
        return;
    }
    if (!IsMainThread()) {
        lists.Move(resource, 3);
        return;
    }
    resource->SetFlags(kFlagReleased);
    resource->OnRelease();
    if ((resource->GetFlags() & kFlagNoGpu) != 0) {
        delete resource;
        return;
    }
    lists.Move(resource, 2);
}

void K4RenderResource::ProcessReleases() {
    K4RenderResourceLists& lists = K4RenderResourceLists::Get();
    // The list is taken whole so that the hooks run with no list lock held and may queue further
    // deletions. The next pointer is read before anything else, because the resource may be
    // deleted here and Append clears its link.
    K4RenderResourceLists::List taken = lists.Take(3);
    K4RenderResourceLists::List keep;
    for (K4RenderResource* r = taken.mpFirst; r != nullptr;) {
        K4RenderResource* next = r->mpNext;
        r->mpPrev = r->mpNext = nullptr;
        r->SetFlags(kFlagReleased);
        r->OnRelease();
        if ((r->GetFlags() & kFlagNoGpu) != 0) {
            delete r;
        } else {
            keep.Append(r);
        }
        r = next;
    }
    for (K4RenderResource* r = keep.mpFirst; r != nullptr;) {
        K4RenderResource* next = r->mpNext;
        lists.Move(r, 2);
        r = next;
    }
}

void K4RenderResource::ProcessDeferredDeletes(uint32_t h, uint32_t g) {
    K4RenderResourceLists& lists = K4RenderResourceLists::Get();
    K4RenderResourceLists::List taken = lists.Take(2);
    K4RenderResourceLists::List selected;
    K4RenderResourceLists::List back;
    for (K4RenderResource* r = taken.mpFirst; r != nullptr;) {
        K4RenderResource* next = r->mpNext;
        r->mpPrev = r->mpNext = nullptr;
        // Both stamps must have passed: with h 10 and g 7, a resource last used in frame 9 and GPU
        // frame 8 goes back to list 2. OnPreDelete runs for every selected resource before the
        // first of them is deleted.
        if (r->GetLastUsedGpuFrame() <= g && r->GetLastUsedFrame() <= h) {
            r->OnPreDelete();
            selected.Append(r);
        } else {
            back.Append(r);
        }
        r = next;
    }
    for (K4RenderResource* r = selected.mpFirst; r != nullptr;) {
        K4RenderResource* next = r->mpNext;
        r->mpPrev = r->mpNext = nullptr;
        r->WaitForGpu();
        delete r;
        r = next;
    }
    for (K4RenderResource* r = back.mpFirst; r != nullptr;) {
        K4RenderResource* next = r->mpNext;
        r->mpPrev = r->mpNext = nullptr;
        lists.Move(r, 2);
        r = next;
    }
}

int32_t K4RenderResource::GetListCount(int32_t list) {
    if (list < 0 || list > 3) {
        return 0;
    }
    K4RenderResourceLists& lists = K4RenderResourceLists::Get();
    CriticalSectionScope lock(&lists.mLocks[list]);
    return lists.mLists[list].mCount;
}
