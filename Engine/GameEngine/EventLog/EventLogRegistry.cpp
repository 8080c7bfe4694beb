/*
 * Holds the registered logs in a growing array and calls them in order, combining their results
 * into one maximum. Add, Remove and both dispatches take mLock, so the array cannot change under
 * another thread's dispatch; FlushAll walks it without the lock and relies on running on the
 * thread that registers and removes logs.
 */
#include "GameEngine/EventLog/EventLogRegistry.h"

#include "Core/Thread/CriticalSectionScope.h"

#include <algorithm>
#include <new>
#include <utility>

std::atomic<EventLogRegistry*> EventLogRegistry::gpRegistry{nullptr};

EventLogRegistry::~EventLogRegistry() {
    CriticalSectionScope scope(&mLock);
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        // Only the count drops: PtrTraits<EventLog> deletes nothing, so the logs live on.
        mpLogs[i].Release();
    }
    mCount.store(0, std::memory_order_relaxed);
    mCapacity = 0;
    mpLogs.reset();
}

bool EventLogRegistry::Add(EventLog* log) {
    CriticalSectionScope scope(&mLock);
    const int32_t count = GetCount();
    if (count == mCapacity) {
        const int32_t capacity = mCapacity + std::max(kMinGrowth, mCapacity);
        // Allocated before any entry is moved, so a failure leaves the old array whole.
        std::unique_ptr<Ptr<EventLog>[]> logs(new (std::nothrow) Ptr<EventLog>[capacity]);
        if (logs == nullptr) {
            return false;
        }
        // Moving a Ptr hands its reference over without touching the count.
        for (int32_t i = 0; i < count; ++i) {
            logs[i] = std::move(mpLogs[i]);
        }
        mpLogs = std::move(logs);
        mCapacity = capacity;
    }
    mpLogs[count] = log;
    mCount.store(count + 1, std::memory_order_relaxed);
    return true;
}

void EventLogRegistry::Remove(EventLog* log) {
    CriticalSectionScope scope(&mLock);
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        if (mpLogs[i] == log) {
            // Shifting keeps the registration order that filling the gap with the last entry would
            // break. Removing the second of three logs moves the third to index 1.
            for (int32_t j = i; j + 1 < count; ++j) {
                mpLogs[j] = std::move(mpLogs[j + 1]);
            }
            mCount.store(count - 1, std::memory_order_relaxed);
            // When the last entry is the one removed, the loop moves nothing and this line is what
            // drops its reference.
            mpLogs[count - 1].Release();
            return;
        }
    }
}

void EventLogRegistry::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    CriticalSectionScope scope(&mLock);
    const int32_t count = GetCount();
    ENGINE_VALIDATE_CHECK(count >= 0 && count <= mCapacity, "the log count is within the capacity");
    ENGINE_VALIDATE_CHECK((mCapacity == 0) == (mpLogs == nullptr),
                          "an array exactly when there is a capacity");
    int32_t step = kMinGrowth;
    // A capacity of 40 is reached by 10, 20, 40 and passes; 30 is overshot by 40 and fails.
    while (step < mCapacity) {
        step *= 2;
    }
    ENGINE_VALIDATE_CHECK(mCapacity == 0 || step == mCapacity, "the capacity is 10 doubled some times");
    for (int32_t i = 0; i < mCapacity; ++i) {
        if (i < count) {
            ENGINE_VALIDATE_CHECK(mpLogs[i] != nullptr && mpLogs[i]->GetRefCount() >= 1,
                                  "each registered entry holds a counted log");
        } else {
            ENGINE_VALIDATE_CHECK(mpLogs[i] == nullptr, "no reference is held past the count");
        }
    }
}

int32_t EventLogRegistry::DispatchEndEvent(EventLoggerEvent& event) {
    int32_t result = 1;
    // Held across all callbacks, so a Remove on another thread waits until the whole dispatch is
    // over.
    CriticalSectionScope scope(&mLock);
    for (int32_t i = 0; i < GetCount(); ++i) {
        result = std::max(result, mpLogs[i]->OnEndEvent(event));
    }
    return result;
}

int32_t EventLogRegistry::DispatchAddData(EventLoggerEvent& event, EventValue& value) {
    int32_t result = 1;
    CriticalSectionScope scope(&mLock);
    for (int32_t i = 0; i < GetCount(); ++i) {
        // Starting from 1, results of 0 and 3 give 3, while a lone 0 still gives 1.
        result = std::max(result, mpLogs[i]->OnAddData(event, value));
    }
    return result;
}

void EventLogRegistry::FlushAll() {
    // With no lock taken, a slow Flush does not hold up events closing on other threads.
    for (int32_t i = 0; i < GetCount(); ++i) {
        mpLogs[i]->Flush();
    }
}
