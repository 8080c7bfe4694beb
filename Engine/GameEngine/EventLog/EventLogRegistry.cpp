#include "GameEngine/EventLog/EventLogRegistry.h"

#include "Core/Thread/CriticalSectionScope.h"

#include <algorithm>
#include <new>
#include <utility>

std::atomic<EventLogRegistry*> EventLogRegistry::gpRegistry{nullptr};

EventLogRegistry::~EventLogRegistry() {
    CriticalSectionScope scope(&mLock);
    for (int32_t i = 0; i < mCount; ++i) {
        mpLogs[i].Release();
    }
    mCount = 0;
    mCapacity = 0;
    mpLogs.reset();
}

bool EventLogRegistry::Add(EventLog* log) {
    CriticalSectionScope scope(&mLock);
    if (mCount == mCapacity) {
        const int32_t capacity = mCapacity + std::max(kMinGrowth, mCapacity);
        std::unique_ptr<Ptr<EventLog>[]> logs(new (std::nothrow) Ptr<EventLog>[capacity]);
        if (logs == nullptr) {
            return false;
        }
        // Moving a Ptr hands its reference over without touching the count.
        for (int32_t i = 0; i < mCount; ++i) {
            logs[i] = std::move(mpLogs[i]);
        }
        mpLogs = std::move(logs);
        mCapacity = capacity;
    }
    mpLogs[mCount] = log;
    ++mCount;
    return true;
}

void EventLogRegistry::Remove(EventLog* log) {
    CriticalSectionScope scope(&mLock);
    for (int32_t i = 0; i < mCount; ++i) {
        if (mpLogs[i] == log) {
            for (int32_t j = i; j + 1 < mCount; ++j) {
                mpLogs[j] = std::move(mpLogs[j + 1]);
            }
            --mCount;
            mpLogs[mCount].Release();
            return;
        }
    }
}

int32_t EventLogRegistry::DispatchEndEvent(EventLoggerEvent& event) {
    int32_t result = 1;
    CriticalSectionScope scope(&mLock);
    for (int32_t i = 0; i < mCount; ++i) {
        result = std::max(result, mpLogs[i]->OnEndEvent(event));
    }
    return result;
}

int32_t EventLogRegistry::DispatchAddData(EventLoggerEvent& event, EventValue& value) {
    int32_t result = 1;
    CriticalSectionScope scope(&mLock);
    for (int32_t i = 0; i < mCount; ++i) {
        result = std::max(result, mpLogs[i]->OnAddData(event, value));
    }
    return result;
}

void EventLogRegistry::FlushAll() {
    for (int32_t i = 0; i < mCount; ++i) {
        mpLogs[i]->Flush();
    }
}
