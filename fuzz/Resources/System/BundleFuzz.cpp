// Fuzz target of the resource bundle reader: every input is read as a serialized bundle, its
// members' bytes read, and a bundle that reads is written and read back (BundleFuzzCheck.h); a
// failed check aborts so the fuzzer keeps the input. The corpus in corpus/Bundle is replayed by
// the ordinary test build.
#include "BundleFuzzCheck.h"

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
    if (const char* failure = BundleFuzzCheck(data, size)) {
        std::fprintf(stderr, "Bundle reader check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
