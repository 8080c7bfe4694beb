// Fuzz target of the input-map reader with older layouts: every input is a set of layout files
// and an input map's file, read through them (InputMapFuzzCheck.h); a failed check aborts so
// the fuzzer keeps the input. The corpus in corpus/InputMap is replayed by the ordinary test
// build.
#include "InputMapFuzzCheck.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <cstdio>
#include <cstdlib>

// Compressed files decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = InputMapFuzzCheck(data, size)) {
        std::fprintf(stderr, "Input map read check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
