// What the fuzz targets of stream readers share: the services a read needs (thread registry,
// event pool, a job scheduler for compressed chunks decoded as jobs, the loading heap), made
// once for the whole run and never torn down, and the handling of a check's answer: a failed
// check prints what failed and aborts, so the fuzzer keeps the input.
#pragma once

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <cstdio>
#include <cstdlib>

inline void StartStreamReaderServices() {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
}

// failure is a check's answer: null when the input passed.
inline int AbortOnFailedCheck(const char* what, const char* failure) {
    if (failure != nullptr) {
        std::fprintf(stderr, "%s check failed: %s\n", what, failure);
        std::abort();
    }
    return 0;
}
