// What the fuzz targets of stream readers share: the services a read needs (thread registry,
// event pool, a job scheduler for compressed chunks decoded as jobs, the loading heap, and for
// the targets whose checks keep objects in it the handle cache), made once for the whole run
// and never torn down, and the handling of a check's answer: a failed check prints what failed
// and aborts, so the fuzzer keeps the input.
#pragma once

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <cstdio>
#include <cstdlib>

inline void StartStreamReaderServices() {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
}

// The handle cache's table and manager, for the whole run: without the manager every lookup
// answers the empty handle and nothing can be kept in the cache.
inline void StartHandleCache() {
    if (HandleObjectCache::Get() == nullptr && HandleObjectCache::CreateTable()) {
        new HandleObjectCache();
    }
}

// failure is a check's answer: null when the input passed.
inline int AbortOnFailedCheck(const char* what, const char* failure) {
    if (failure != nullptr) {
        std::fprintf(stderr, "%s check failed: %s\n", what, failure);
        std::abort();
    }
    return 0;
}
