// Fuzz target of reads through older layouts: every input is a set of layout files and the file
// of one object, read through them (LayoutObjectFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/LayoutObject is replayed by the ordinary test
// build.
#include "LayoutObjectFuzzCheck.h"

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
    if (const char* failure = LayoutObjectFuzzCheck(data, size)) {
        std::fprintf(stderr, "Older layout read check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
