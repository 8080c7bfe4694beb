/*
 * Holds one pending count on the counter between Begin and End; End drops it, waits, then runs the
 * queued callbacks in the order they were added.
 */
#include "Render/Frame/RenderJobContext.h"

#include "Core/Memory/LinearHeap.h"

RenderJobContext::RenderJobContext(LinearHeap& heap) : mHeap(heap) {}

RenderJobContext::~RenderJobContext() {
    if (mbOpen) {
        mbOpen = false;
        mCounter.FinishOne(true);
    }
    // Callbacks still queued are not run here; only End runs them.
    mCounter.Wait();
}

void RenderJobContext::Begin() {
    // A repeated Begin adds no second count, since End drops just one.
    if (!mbOpen) {
        mbOpen = true;
        mCounter.AddPending();
    }
}

bool RenderJobContext::AddEndCallback(EndCallback callback, void* userData) {
    void* memory = mHeap.Alloc(sizeof(EndCallbackEntry), alignof(EndCallbackEntry));
    if (memory == nullptr) {
        return false;
    }
    auto* entry = new (memory) EndCallbackEntry{callback, userData, nullptr};
    if (mpLast != nullptr) {
        mpLast->mpNext = entry;
    } else {
        mpFirst = entry;
    }
    mpLast = entry;
    ++mEndCallbackCount;
    return true;
}

void RenderJobContext::End() {
    if (mbOpen) {
        mbOpen = false;
        mCounter.FinishOne(true);
    }
    mCounter.Wait();
    // Popped before the call, so a callback that adds another finds a consistent list and the
    // new one runs in this loop too.
    while (EndCallbackEntry* entry = mpFirst) {
        mpFirst = entry->mpNext;
        // Without this reset, a callback adding another would link it behind the popped entry,
        // where the loop never looks.
        if (mpFirst == nullptr) {
            mpLast = nullptr;
        }
        --mEndCallbackCount;
        if (entry->mpCallback != nullptr) {
            entry->mpCallback(entry->mpUserData);
        }
    }
}
