// RenderJobContext: the jobs of one frame being built and what runs once they are all done.
// The frame's render jobs count themselves on the context's counter; End waits for them and
// then calls the end callbacks, in the order they were added (a callback may add another,
// which still runs in the same End).
//
// Invariants: while the context is open (Begin without End yet) the counter holds one pending
// count of the context's own, so waiters cannot see the group finished before End. Callback
// records live on the frame-building heap and are never freed one by one.
//
// Lifetime: one per built frame, on that frame's heap; it must go before the heap is reset.
// The destructor closes a context left open and waits for the counted jobs.
// Threads: main thread; End blocks it until the counted jobs finish, and the callbacks run on it.
#pragma once

#include "Render/Effects/Binding/RenderJobCounter.h"

#include <cstdint>

class LinearHeap;

class RenderJobContext {
public:
    using EndCallback = void (*)(void* userData);

    explicit RenderJobContext(LinearHeap& heap);
    ~RenderJobContext();
    RenderJobContext(const RenderJobContext&) = delete;
    RenderJobContext& operator=(const RenderJobContext&) = delete;

    // Opens the counter (the first opening resets its event); nothing when already open.
    void Begin();
    // Appends a callback; false, adding nothing, when the heap cannot supply the record.
    bool AddEndCallback(EndCallback callback, void* userData);
    // Closes the context's own hold, waits for every counted job, then takes the callbacks
    // from the front one at a time and calls them.
    void End();

    RenderJobCounter& GetCounter() { return mCounter; }
    int32_t GetEndCallbackCount() const { return mEndCallbackCount; }

private:
    struct EndCallbackEntry {
        EndCallback mpCallback;
        void* mpUserData;
        EndCallbackEntry* mpNext;
    };

    LinearHeap& mHeap;
    int32_t mEndCallbackCount = 0;
    EndCallbackEntry* mpFirst = nullptr;
    EndCallbackEntry* mpLast = nullptr;
    RenderJobCounter mCounter;
    bool mbOpen = false;
};
