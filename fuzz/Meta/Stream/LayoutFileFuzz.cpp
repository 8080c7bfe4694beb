// Fuzz target of the layout-file reader: every input is attached as a ".vers" file and its
// layout record read, then written back and read again (LayoutFileFuzzCheck.h); a failed check
// aborts so the fuzzer keeps the input. The corpus in corpus/LayoutFile is replayed by the
// ordinary test build.
#include "LayoutFileFuzzCheck.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <cstdio>
#include <cstdlib>

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = LayoutFileFuzzCheck(data, size)) {
        std::fprintf(stderr, "Layout file reader check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
